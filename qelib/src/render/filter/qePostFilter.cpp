// The shader filter base, the filter render states and the filter requests.
#include "qePostFilter.h"

#include "qeCommandBuffer.h"
#include "qeDebug.h"
#include "qeFilterSystem.h"
#include "qeModTexture.h"
#include "qeRender.h"
#include "qeRenderDevice.h"
#include "qeRenderRequest.h"
#include "qeResource.h"

#include <cstring>

namespace qe::render::post {

namespace {

d3d9::IDirect3DDevice9* device() { return findDevice(); }

// Entries are in BaseParam order, because fetchHandles indexes this array by the enum value.
const char* const BaseParamNames[ShaderFilter::BaseParamCount] = {
    "SourceSize", "DestSize", "TexSource", "TexDepth", "ParamMatrix0", "ParamMatrix1", "bUseYCbCr",
};

// Position (x, y, z) and one texture coordinate: 20 bytes.
struct FullScreenVertex {
    f32 x, y, z;
    f32 u, v;
};
// The vertex stride passed to DrawPrimitiveUP has to match D3DFVF_XYZ | D3DFVF_TEX1.
static_assert(sizeof(FullScreenVertex) == 20);

// Calls the shader filter's draw with the call's arguments.
void drawFilterCallback(Object* object, void* context)
{
    // makeFilterCallback is the only place that pairs this function with an object, and the object
    // it pairs is a ShaderFilter.
    auto* filter = static_cast<ShaderFilter*>(object);
    auto* args = static_cast<FilterDrawArgs*>(context);
    args->drawn = filter->draw(args->source, args->destination, args->param, args->view);
}

}  // namespace

// --- FilterState ---------------------------------------------------------------------

void FilterState::save()
{
    // Without a device, nothing is saved or changed, and restore does nothing either.
    d3d9::IDirect3DDevice9* d = device();
    if (!d) return;
    d3d9::DWORD value = 0;
    d->GetRenderState(d3d9::D3DRS_ZENABLE, &value);
    zEnable = value;
    d->GetRenderState(d3d9::D3DRS_ZWRITEENABLE, &value);
    zWriteEnable = value;
    d->GetRenderState(d3d9::D3DRS_ALPHABLENDENABLE, &value);
    alphaBlendEnable = value;
    d->GetRenderState(d3d9::D3DRS_ALPHATESTENABLE, &value);
    alphaTestEnable = value;
    d->GetRenderState(d3d9::D3DRS_CULLMODE, &value);
    cullMode = value;
    d->SetRenderState(d3d9::D3DRS_ZENABLE, 0);
    d->SetRenderState(d3d9::D3DRS_ZWRITEENABLE, 0);
    d->SetRenderState(d3d9::D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(d3d9::D3DRS_ALPHATESTENABLE, 0);
    d->SetRenderState(d3d9::D3DRS_CULLMODE, d3d9::D3DCULL_CW);
}

void FilterState::restore() const
{
    d3d9::IDirect3DDevice9* d = device();
    if (!d) return;
    d->SetRenderState(d3d9::D3DRS_ZENABLE, zEnable);
    d->SetRenderState(d3d9::D3DRS_ZWRITEENABLE, zWriteEnable);
    d->SetRenderState(d3d9::D3DRS_ALPHABLENDENABLE, alphaBlendEnable);
    d->SetRenderState(d3d9::D3DRS_ALPHATESTENABLE, alphaTestEnable);
    d->SetRenderState(d3d9::D3DRS_CULLMODE, cullMode);
}

// --- ShaderFilter --------------------------------------------------------------------

void ShaderFilter::onFinalRelease() { shader_.unload(); }

b32 ShaderFilter::loadEffect(const char* path)
{
    const system::Resource* resources = system::Resource::getInstance();
    // Without a resource instance, the path is used as given.
    std::string full = resources ? resources->getRootPath() : std::string();
    full += path;
    return shader_.load(full, false);
}

d3dx::D3DXHANDLE ShaderFilter::technique(const char* name)
{
    return isLoaded() ? shader_.getTechniqueHandle(name) : nullptr;
}

d3dx::D3DXHANDLE ShaderFilter::parameter(const char* name)
{
    return isLoaded() ? shader_.getParameterHandle(name) : nullptr;
}

void ShaderFilter::fetchHandles()
{
    // Without a loaded effect, parameter gives null, so every base handle is set to null.
    for (int i = 0; i < BaseParamCount; ++i) baseParams_[i] = parameter(BaseParamNames[i]);
}

d3dx::D3DXVECTOR4 textureSizeVector(const module::Texture& texture)
{
    const f32 w = f32(texture.getWidth());
    const f32 h = f32(texture.getHeight());
    // A 1280x720 texture gives (1280, 720, 1/1280, 1/720).
    return d3dx::D3DXVECTOR4(w, h, 1.0f / w, 1.0f / h);
}

b32 ShaderFilter::setDestination(module::Texture* destination)
{
    if (!destination || !device()) return false;
    const SurfaceInterface surface(destination);
    if (!surface.getSurface()) return false;
    // "DestSize" is set even when SetRenderTarget then fails.
    shader_.setVector(baseParams_[DestSize], textureSizeVector(*destination));
    return d3d9::SUCCEEDED(device()->SetRenderTarget(0, surface.getSurface()));
}

b32 ShaderFilter::setSource(module::Texture* source)
{
    if (!source || !source->getTexture()) return false;
    shader_.setVector(baseParams_[SourceSize], textureSizeVector(*source));
    return shader_.setTexture(baseParams_[TexSource], source);
}

b32 ShaderFilter::setParamMatrix(u32 index, const math::Matrix& matrix)
{
    // Only two parameter matrices exist, 0 and 1.
    if (index > 1) {
        QE_FAIL("インデックスオーバー");
        return false;
    }
    return shader_.setMatrix(baseParams_[index == 0 ? ParamMatrix0 : ParamMatrix1], matrix);
}

b32 ShaderFilter::setParamMatrix(u32 index, const f32 (&elements)[16])
{
    math::Matrix matrix;
    // The 16 floats are copied in order as the matrix's 64 bytes.
    std::memcpy(&matrix, elements, sizeof elements);
    return setParamMatrix(index, matrix);
}

b32 ShaderFilter::drawFullScreen(u32 pass)
{
    d3d9::IDirect3DDevice9* d = device();
    if (!d) return false;
    d3d9::IDirect3DSurface9* target = nullptr;
    d->GetRenderTarget(0, &target);
    // With no render target bound there is no size to cover, so nothing is drawn.
    if (!target) return false;
    d3d9::D3DSURFACE_DESC desc{};
    target->GetDesc(&desc);
    target->Release();
    // One triangle over the whole viewport, half a pixel to the upper left.
    const f32 dx = 1.0f / f32(desc.Width);
    const f32 dy = 1.0f / f32(desc.Height);
    // The triangle spans -1..3 on both axes, so it covers the clip square. Its texture coordinates
    // run 0..2, so the visible part maps u from 0 to 1 and v from 1 at the bottom to 0 at the top.
    const FullScreenVertex triangle[3] = {
        {-1.0f - dx, dy - 1.0f, 0.5f, 0.0f, 1.0f},
        {3.0f - dx, dy - 1.0f, 0.5f, 2.0f, 1.0f},
        {-1.0f - dx, 3.0f + dy, 0.5f, 0.0f, -1.0f},
    };
    // If the effect cannot begin the pass, the result is false and nothing is drawn.
    if (!shader_.begin(pass)) return false;
    d->SetFVF(d3d9::D3DFVF_XYZ | d3d9::D3DFVF_TEX1);
    // A fan of one primitive uses the three vertices.
    d->DrawPrimitiveUP(d3d9::D3DPT_TRIANGLEFAN, 1, triangle, sizeof(FullScreenVertex));
    shader_.end();
    return true;
}

b32 loadFilterShader(ShaderFilter* filter)
{
    if (!filter) return false;
    const b32 loaded = filter->load();
    if (!loaded) QE_FAIL("フィルタシェーダロード失敗");
    // Handles are fetched even after a failed load, so the filter holds null handles and not stale
    // ones.
    filter->fetchHandles();
    return loaded;
}

// --- callbacks and requests ----------------------------------------------------------

Callback makeFilterCallback(ShaderFilter* filter)
{
    if (!filter) {
        QE_FAIL("無効なコールバック");
        return {};
    }
    // This is the callback's own reference, and releaseCallback gives it back.
    filter->addRef();
    return Callback{filter, &drawFilterCallback};
}

void invokeCallback(const Callback& callback, FilterDrawArgs& args)
{
    if (!callback.object || !callback.function) {
        QE_FAIL("無効なコールバック");
        return;
    }
    callback.function(callback.object, &args);
}

void releaseCallback(Callback& callback)
{
    if (callback.object) callback.object->release();
    callback = {};
}

FilterRequest* requestFilter(s32 stage, s32 key, CommandBuffer* buffer)
{
    CommandBuffer* target = buffer ? buffer : getCurrentCommandBuffer();
    if (!target) return nullptr;
    // Casting to unsigned makes a negative stage a huge value, so it is rejected as well.
    if (static_cast<u32>(stage) >= kFilterStageCount) {
        QE_FAIL("未知のフィルタステージ指定です");
        return nullptr;
    }
    void* memory = allocDrawMemory(sizeof(FilterRequest), target);
    if (!memory) return nullptr;
    // The request is built in place in the buffer's draw memory.
    auto* request = new (memory) FilterRequest();
    request->stage = stage;
    request->orderKey = key;
    // The request is queued before any call is added to it, so it is in the stage list even when
    // no call is added.
    target->pushFilterRequest(stage, request);
    return request;
}

// The order of the arguments is swapped from requestFilter's.
FilterRequest* allocFilterTag(s32 key, s32 stage) { return requestFilter(stage, key, nullptr); }

FilterCall* addFilterCall(FilterRequest* request, Callback& callback, const void* record, u32 size,
                          CommandBuffer* buffer)
{
    // The callback handed in is consumed on every path: each failure releases it, so its reference
    // never leaks.
    if (!request) {
        QE_FAIL("arg == NULL");
        releaseCallback(callback);
        return nullptr;
    }
    if (!record) {
        QE_FAIL("arg==NULL");
        releaseCallback(callback);
        return nullptr;
    }
    if (!callback.object || !callback.function) {
        QE_FAIL("無効なコールバック");
        releaseCallback(callback);
        return nullptr;
    }
    CommandBuffer* target = buffer ? buffer : getCurrentCommandBuffer();
    void* copy = target ? allocDrawMemory(size, target) : nullptr;
    // Both the record copy and the node have to be allocated; when the buffer or either allocation
    // is missing, the call is dropped.
    void* node = copy ? allocDrawMemory(sizeof(FilterCall), target) : nullptr;
    if (!node) {
        releaseCallback(callback);
        return nullptr;
    }
    std::memcpy(copy, record, size);
    auto* call = new (node) FilterCall();
    call->object = callback.object;
    // The call takes its own reference before the callback's reference is released, so the object
    // stays alive through the handover.
    call->object->addRef();
    call->callback = callback.function;
    call->param = copy;
    releaseCallback(callback);
    // Calls are appended at the tail, so they keep the order in which they were added.
    if (request->tail) request->tail->next = call;
    else request->head = call;
    request->tail = call;
    ++request->count;
    return call;
}

namespace {

template <class P>
FilterRequest* requestOn(ShaderFilter* shader, s32 stage, s32 key, const P& param)
{
    // A missing shader gives an empty callback, and no request is made.
    Callback callback = makeFilterCallback(shader);
    if (!callback.object) return nullptr;
    FilterRequest* request = requestFilter(stage, key);
    // If the request cannot be made, addFilterCall reports the null request and releases the
    // callback; the record size comes from P.
    addFilterCall(request, callback, &param);
    return request;
}

system::Filter* filterSystem() { return system::Filter::getInstance(); }

template <class Get>
ShaderFilter* shaderOf(Get get)
{
    system::Filter* filters = filterSystem();
    // Calls the filter system's getter through a pointer to member; without a filter system the
    // result is null.
    return filters ? (filters->*get)() : nullptr;
}

}  // namespace

FilterRequest* requestSSAO(const ParamSSAO& param)
{
    system::Filter* filters = filterSystem();
    // SSAO shares stage 3 with the fogs, and its key 512 puts it before the height fog (768) and
    // the depth fog (1024).
    return requestOn(filters ? filters->getSSAOShader() : nullptr, kStageAmbientOcclusion, kKeySSAO, param);
}

FilterRequest* requestHeightFog(const ParamHeightFog& param)
{
    return requestOn(shaderOf(&system::Filter::getHeightFogShader), kStageFog, kKeyHeightFog, param);
}

FilterRequest* requestDepthFog(const ParamDepthFog& param)
{
    return requestOn(shaderOf(&system::Filter::getDepthFogShader), kStageFog, kKeyDepthFog, param);
}

FilterRequest* requestGlare(const ParamGlare& param)
{
    return requestOn(shaderOf(&system::Filter::getGlareShader), kStageGlare, kKeyGlare, param);
}

FilterRequest* requestDOF(s32 key, const ParamDOF& param)
{
    // DOF runs in the glare stage with the caller's key: 2303 places it before the glare (2304),
    // and 2384 places it after.
    return requestOn(shaderOf(&system::Filter::getDOFShader), kStageGlare, key, param);
}

}  // namespace qe::render::post
