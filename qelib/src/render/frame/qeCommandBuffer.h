// One frame of recorded drawing: pass lists, lights, view copies, capture and
// projection requests and post-filter requests, all in the buffer's own
// linear draw memory. The main thread records it, the render thread draws it.
#pragma once

#include "qeRenderTag.h"
#include "qeTypes.h"

#include <atomic>
#include <utility>
#include <vector>

namespace qe::render {

struct View;
namespace effect { class EffectParameter; }
struct DirLightParam;
struct LightParam;
struct AmbientLightParam;

constexpr int kPassCount = 6;
constexpr int kFilterStageCount = 8;

class CommandBuffer {
public:
    CommandBuffer() = default;
    virtual ~CommandBuffer();
    CommandBuffer(const CommandBuffer&) = delete;
    CommandBuffer& operator=(const CommandBuffer&) = delete;

    // Frees the old block, takes a new 16-byte aligned one and clears it.
    bool initDrawMemory(u32 size);
    // Aligned up to 16; null (failed check) when it does not fit.
    void* allocate(u32 size);
    template <class T, class... Args>
    T* construct(Args&&... args)
    {
        void* memory = allocate(sizeof(T));
        return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
    }

    void pushTag(TagBase* tag, s32 pass);
    void pushPrimitiveTag(TagPrimitive* tag) { primitives_.push_back(tag); }
    void pushMainLight(DirLightParam* light) { mainLights_.push_back(light); }
    void pushLight(LightParam* light) { lights_.push_back(light); }
    void pushAmbientLight(AmbientLightParam* light) { ambientLights_.push_back(light); }
    void pushRenderToTexture(RenderToTexture2D* request) { textureRequests_.push_back(request); }
    void pushRenderToCube(RenderToCube* request) { cubeRequests_.push_back(request); }
    void pushFilterRequest(s32 stage, post::FilterRequest* request);
    bool registerProjection(s32 key, ProjectionRecord* record);
    ProjectionRecord* findProjection(s32 key) const;

    void setView(const View* view, u32 index);
    // A view whose parameters are already filled (the render thread's copy
    // of the default camera's view).
    void setViewCopy(const View& prepared, u32 index);

    // Finishing steps run when the frame's recording ends.
    void sortFilterRequests();
    void bindTagLights();
    void computeLightRanges();
    void bindMeshLights(TagMesh* tag);
    void bindProjections();

    // Render thread: projected light positions for the view, lights re-sorted.
    void projectLights(const View& view);
    // Render thread: the pass list in drawing order (comparePassTags), stable
    // so that tags of equal key and depth keep their push order.
    void sortPassList(int pass);
    virtual void draw();

    void reset();
    void releaseReferences();

    // Draw lock: 1 from submission until the render thread moved past it.
    std::atomic<u8> drawLock{0};
    // Next buffer in whichever queue holds this one.
    std::atomic<CommandBuffer*> link{nullptr};

    // Made with the draw memory and kept across resets: pass 5, blend
    // operation 0, no alpha test.
    effect::EffectParameter* defaultEffectParameter() const { return defaultEffectParameter_; }

    u8* memoryBase() const { return memory_; }
    u32 memoryCapacity() const { return capacity_; }
    u32 memoryUsed() const { return used_; }
    const std::vector<TagBase*>& passList(int pass) const { return passes_[pass]; }
    const std::vector<TagPrimitive*>& primitives() const { return primitives_; }
    const std::vector<DirLightParam*>& mainLights() const { return mainLights_; }
    const std::vector<LightParam*>& lights() const { return lights_; }
    const std::vector<AmbientLightParam*>& ambientLights() const { return ambientLights_; }
    const std::vector<RenderToTexture2D*>& textureRequests() const { return textureRequests_; }
    const std::vector<RenderToCube*>& cubeRequests() const { return cubeRequests_; }
    const std::vector<post::FilterRequest*>& filterRequests(int stage) const { return filters_[stage]; }
    std::size_t projectionCount() const { return projections_.size(); }
    View* viewCopy(int index) const { return views_[index]; }

private:
    struct LightDistance {
        LightParam* light;
        f32 distance;
    };

    View* allocateViewCopy(u32 index);
    void releaseDefaultEffectParameter();
    void finishViewCopy(View* copy, const View& source);

    u8* memory_ = nullptr;
    u32 capacity_ = 0;
    u32 used_ = 0;
    std::vector<TagBase*> passes_[kPassCount];
    std::vector<TagPrimitive*> primitives_;
    std::vector<DirLightParam*> mainLights_;
    std::vector<LightParam*> lights_;
    std::vector<AmbientLightParam*> ambientLights_;
    std::vector<RenderToCube*> cubeRequests_;
    std::vector<RenderToTexture2D*> textureRequests_;
    std::vector<std::pair<s32, ProjectionRecord*>> projections_;  // sorted by key
    std::vector<post::FilterRequest*> filters_[kFilterStageCount];
    View* views_[4] = {};
    effect::EffectParameter* defaultEffectParameter_ = nullptr;
    std::vector<LightDistance> lightScratch_;  // kept between frames
};

// a before b: smaller key, then (equal keys) greater depth.
bool comparePassTags(const TagBase* a, const TagBase* b);

// Draw memory of the given buffer; a null buffer is a failed check.
void* allocDrawMemory(u32 size, CommandBuffer* buffer);

// Light range for the attenuation (a, b, c) at the 0.05 threshold; false
// when the light has no finite reach.
bool computeLightRange(f32 a, f32 b, f32 c, f32& range);

// The frame draw of a buffer with its view copy 0; installed by the frame
// draw's module. Without it the render thread clears the back buffer.
using FrameDrawHook = void (*)(CommandBuffer* buffer, View* view);
void setFrameDrawHook(FrameDrawHook hook);

// Texture references held by records.
void holdTexture(module::Texture* texture);
void releaseTexture(module::Texture*& texture);

}  // namespace qe::render
