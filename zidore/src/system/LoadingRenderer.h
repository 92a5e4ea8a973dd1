// The loading screen: while a mission loads and the main thread records no
// frames, the render thread calls this with its special command buffer and
// it fades a grey cover over a black screen with the loading picture.
//
// Threads: begin and requestEnd run on the main thread, render on the render
// thread. Every field both touch is atomic; the render thread alone clears
// the special-draw switch when the cover is full again.
#pragma once

#include "qeCommandPump.h"
#include "qeTypes.h"

#include <atomic>

namespace qe::render {
namespace effect { class EffectParameter; }

class LoadingRenderer : public TinyRenderCallback {
public:
    static constexpr int kSpriteCount = 5;
    static constexpr const char* TextureNames[kSpriteCount] = {
        "system/texture/default_white.dds", "HUD/N_loading.dds", "HUD/T_loading.dds",
        "HUD/loadingRing.dds", "system/texture/default_white.dds"};

    LoadingRenderer() = default;
    ~LoadingRenderer() override;

    static constexpr s32 kSpritePass = 5;
    static constexpr s32 kSpriteBlendOp = 1;

    // The five sprites' parameters with their textures: background, the two
    // layers of the picture, the ring, the cover.
    void loadTextures();
    void releaseParameters();

    // Main thread.
    void begin();
    // False when the end was already requested.
    bool requestEnd();
    void setCoverColor(const f32 rgba[4]);

    // Render thread.
    void render(CommandBuffer* buffer, f32 frameTime) override;
    void update(f32 frameTime);
    void draw(CommandBuffer* buffer);

    f32 getTime() const { return time_.load(std::memory_order_relaxed); }
    f32 getCoverAlpha() const { return coverAlpha_.load(std::memory_order_relaxed); }
    bool isEnding() const { return ending_.load(std::memory_order_acquire); }
    f32 getFadeDuration() const { return fadeDuration_; }

    const effect::EffectParameter* getParameter(int index) const { return parameters_[index]; }

private:
    effect::EffectParameter* parameters_[kSpriteCount] = {};  // one reference each
    std::atomic<f32> time_{0.0f};
    std::atomic<bool> ending_{false};
    std::atomic<f32> coverAlpha_{0.0f};
    const f32 fadeDuration_ = 0.35f;
    std::atomic<f32> coverColour_[4] = {0.2f, 0.2f, 0.2f, 1.0f};
};

// The one callback the render thread is ever given for the loading screen. It
// lives for the whole process and forwards to the current LoadingRenderer,
// so the renderer can be deleted safely: detach() waits until the render
// thread has left it.
class LoadingCallbackGate : public TinyRenderCallback {
public:
    static LoadingCallbackGate& instance();

    void attach(LoadingRenderer* target);
    // Forgets the target and waits (at most timeoutMs) until no render-thread
    // call is inside it; false on a timeout.
    bool detach(u32 timeoutMs);
    void render(CommandBuffer* buffer, f32 frameTime) override;

private:
    std::atomic<LoadingRenderer*> target_{nullptr};
    std::atomic<int> inside_{0};
};

}  // namespace qe::render
