// Post filters: the shader filter family's base (one compiled effect drawn as
// full-screen passes from a source texture into a destination), the render
// states a filter runs under, and the requests with which the main thread
// queues filter calls into the frame's post-filter stage lists.
#pragma once

#include "qeObject.h"
#include "qePostFilterParam.h"
#include "qeRenderTag.h"
#include "qeShader.h"

namespace qe::module { class Texture; }

namespace qe::render {

class CommandBuffer;
struct View;

namespace post {

// The five render states every filter sets and puts back.
struct FilterState {
    u32 zEnable = 0;
    u32 zWriteEnable = 0;
    u32 alphaBlendEnable = 0;
    u32 alphaTestEnable = 0;
    u32 cullMode = 0;

    // Reads the five states, then sets no depth, no blending, no alpha test
    // and clockwise culling.
    void save();
    // Writes the saved values back in the same order.
    void restore() const;
};

// The arguments of one filter draw, handed to a filter call's callback.
struct FilterDrawArgs {
    module::Texture* source = nullptr;
    module::Texture* destination = nullptr;
    const void* param = nullptr;
    View* view = nullptr;
    b32 drawn = 0;  // set by the callback: the destination was written
};

class ShaderFilter : public Object {
public:
    // The handles every filter looks up, in lookup order.
    enum BaseParam { SourceSize, DestSize, TexSource, TexDepth, ParamMatrix0, ParamMatrix1, UseYCbCr,
                     BaseParamCount };

    ShaderFilter() = default;
    ~ShaderFilter() override = default;
    // Unloads the effect.
    void onFinalRelease() override;

    // Loads the kind's effect file from the resource root.
    virtual b32 load() = 0;
    // The base handles, then the kind's own (each kind calls the base first).
    // Without a loaded effect nothing is looked up: its load failure was the report.
    virtual void fetchHandles();
    // Draws from the source into the destination with the kind's parameter
    // record; true when the destination was written.
    virtual b32 draw(module::Texture* source, module::Texture* destination, const void* param, View* view) = 0;

    // Level 0 of the texture as render target 0, "DestSize" from it.
    b32 setDestination(module::Texture* destination);
    // "SourceSize" and "TexSource"; false when the texture holds no device texture.
    b32 setSource(module::Texture* source);
    // Index 0: "ParamMatrix0", 1: "ParamMatrix1"; a higher index touches nothing.
    b32 setParamMatrix(u32 index, const math::Matrix& matrix);
    b32 setParamMatrix(u32 index, const f32 (&elements)[16]);
    // One pass of the current technique over the whole of render target 0.
    b32 drawFullScreen(u32 pass);

    b32 isLoaded() const { return shader_.getEffect() != nullptr; }
    ShaderInterface& shader() { return shader_; }
    d3dx::D3DXHANDLE baseParam(BaseParam which) const { return baseParams_[which]; }

protected:
    // Loads root + path.
    b32 loadEffect(const char* path);
    // A technique or parameter handle of a loaded effect (null without one).
    d3dx::D3DXHANDLE technique(const char* name);
    d3dx::D3DXHANDLE parameter(const char* name);

    ShaderInterface shader_;
    d3dx::D3DXHANDLE baseParams_[BaseParamCount] = {};
};

// Calls load (its failure is reported) and fetchHandles in any case.
b32 loadFilterShader(ShaderFilter* filter);

// "SourceSize"/"DestSize" value of a texture: (w, h, 1/w, 1/h).
d3dx::D3DXVECTOR4 textureSizeVector(const module::Texture& texture);

// A callback made from a shader filter holds one reference on it.
struct Callback {
    Object* object = nullptr;
    void (*function)(Object* object, void* context) = nullptr;
};
// A null filter is the failed check "無効なコールバック" and gives an empty callback.
Callback makeFilterCallback(ShaderFilter* filter);
// Calls the function with the object and the draw arguments; an incomplete
// callback is the failed check "無効なコールバック".
void invokeCallback(const Callback& callback, FilterDrawArgs& args);
void releaseCallback(Callback& callback);

// A post-filter request (filter tag) in the given stage with the order key,
// made in the buffer's draw memory (the current buffer when none).
FilterRequest* requestFilter(s32 stage, s32 key, CommandBuffer* buffer = nullptr);
FilterRequest* allocFilterTag(s32 key, s32 stage);
// Copies the record (size bytes) into the buffer's draw memory and appends a
// call with its own reference on the callback's object; the callback handed
// in is released.
FilterCall* addFilterCall(FilterRequest* request, Callback& callback, const void* record, u32 size,
                          CommandBuffer* buffer = nullptr);
template <class P>
FilterCall* addFilterCall(FilterRequest* request, Callback& callback, const P* record, CommandBuffer* buffer = nullptr)
{
    return addFilterCall(request, callback, record, sizeof(P), buffer);
}

// Stages and order keys of the requests.
constexpr s32 kStageAmbientOcclusion = 3;
constexpr s32 kStageFog = 3;
constexpr s32 kStageGlare = 6;
constexpr s32 kKeySSAO = 512;
constexpr s32 kKeyHeightFog = 768;
constexpr s32 kKeyDepthFog = 1024;
constexpr s32 kKeyDOFBeforeGlare = 2303;
constexpr s32 kKeyGlare = 2304;
constexpr s32 kKeyDOFAfterGlare = 2384;

// Requests on the filter system's shader of each kind; they return the tag.
FilterRequest* requestSSAO(const ParamSSAO& param);
FilterRequest* requestHeightFog(const ParamHeightFog& param);
FilterRequest* requestDepthFog(const ParamDepthFog& param);
FilterRequest* requestGlare(const ParamGlare& param);
FilterRequest* requestDOF(s32 key, const ParamDOF& param);

}  // namespace post
}  // namespace qe::render
