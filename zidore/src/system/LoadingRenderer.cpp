/*
 * Draws the loading screen on the render thread: a black background, the two layers of the loading
 * picture, a spinning ring, and a coloured cover whose alpha fades out after begin and back in
 * after requestEnd. The main thread talks to it only through atomics. LoadingCallbackGate sits
 * between the render thread and the renderer and counts calls in progress, so detach can wait
 * until none is running.
 */
#include "LoadingRenderer.h"

#include "qeEffect.h"
#include "qeRender.h"
#include "winTime.h"

#include <thread>

namespace qe::render {

LoadingRenderer::~LoadingRenderer() { releaseParameters(); }

// Drops any earlier parameters first. Each sprite's parameter has render flags 1, pass 5 and blend
// op 1.
void LoadingRenderer::loadTextures()
{
    releaseParameters();
    for (int index = 0; index < kSpriteCount; ++index) {
        auto* parameter = new effect::EffectParameter;
        // A missing texture reports itself; the sprite draws untextured.
        parameter->loadTexture(TextureNames[index]);
        parameter->pass = kSpritePass;
        parameter->blendOp = kSpriteBlendOp;
        parameter->renderFlags = 1;
        parameters_[index] = parameter;
    }
}

void LoadingRenderer::releaseParameters()
{
    // Releases in reverse order and nulls each entry, so draw skips that sprite.
    for (int index = kSpriteCount - 1; index >= 0; --index) {
        if (parameters_[index]) parameters_[index]->release();
        parameters_[index] = nullptr;
    }
}

// The ending flag is stored last, with release order, after the time and full-cover alpha have
// been reset.
void LoadingRenderer::begin()
{
    time_.store(0.0f, std::memory_order_relaxed);
    coverAlpha_.store(1.0f, std::memory_order_relaxed);
    ending_.store(false, std::memory_order_release);
}

// Changes false to true once; any later call returns false until begin resets the flag.
bool LoadingRenderer::requestEnd()
{
    bool expected = false;
    return ending_.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
}

void LoadingRenderer::setCoverColor(const f32 rgba[4])
{
    for (int i = 0; i < 4; ++i) coverColour_[i].store(rgba[i], std::memory_order_relaxed);
}

void LoadingRenderer::render(CommandBuffer* buffer, f32 frameTime)
{
    update(frameTime);
    draw(buffer);
}

// Alpha moves by frameTime / 0.35 each frame: at 1/60 s that is about 0.048, so going from 1 to 0
// after begin, or from 0 to 1 after the end request, takes about 21 frames.
void LoadingRenderer::update(f32 frameTime)
{
    time_.store(time_.load(std::memory_order_relaxed) + frameTime, std::memory_order_relaxed);
    f32 alpha = coverAlpha_.load(std::memory_order_relaxed);
    const bool ending = ending_.load(std::memory_order_acquire);
    alpha += ending ? frameTime / fadeDuration_ : -frameTime / fadeDuration_;
    coverAlpha_.store(alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha), std::memory_order_relaxed);
    // The cover is full: the game's own frames take over after this one. The
    // switch is cleared after the cover is stored, so whoever sees it cleared
    // sees the full cover.
    if (ending && alpha >= 1.0f) setEnableTinyRender(0);
}

// Sprites are requested in index order, so the cover at index 4 is drawn after the picture. A
// sprite whose parameter is null is skipped.
void LoadingRenderer::draw(CommandBuffer* buffer)
{
    effect::Sprite2DElem sprites[kSpriteCount];
    sprites[0].color = ColorFloat(0.0f, 0.0f, 0.0f, 1.0f);
    // A size of 100 is far larger than the screen, so this sprite, like the cover, fills it.
    sprites[0].size[0] = sprites[0].size[1] = 100.0f;
    for (int layer = 1; layer <= 2; ++layer) {
        effect::Sprite2DElem& picture = sprites[layer];
        picture.position[0] = 0.6f;
        picture.position[1] = 0.28888887f;
        picture.size[0] = 0.4f;
        picture.size[1] = 0.7111111f;
        picture.uvOffset[0] = picture.uvOffset[1] = 0.01f;
        picture.uvSize[0] = picture.uvSize[1] = 0.99f;
    }
    effect::Sprite2DElem& ring = sprites[3];
    ring.position[0] = 0.515f;
    ring.position[1] = 0.75f;
    ring.size[0] = 0.1f;
    ring.size[1] = 0.17777778f;
    // The ring turns 2 radians per second of loading time.
    ring.rotation = 2.0f * getTime();
    effect::Sprite2DElem& cover = sprites[4];
    cover.color = ColorFloat(coverColour_[0].load(std::memory_order_relaxed),
                             coverColour_[1].load(std::memory_order_relaxed),
                             coverColour_[2].load(std::memory_order_relaxed), getCoverAlpha());
    cover.size[0] = cover.size[1] = 100.0f;

    for (int index = 0; index < kSpriteCount; ++index) {
        if (!parameters_[index]) continue;
        effect::TagEffect* tag = effect::requestEffectTag(*parameters_[index], effect::Effect2DSprite, buffer);
        if (tag) effect::addEffectInstance(tag, &sprites[index], buffer);
    }
}

LoadingCallbackGate& LoadingCallbackGate::instance()
{
    static LoadingCallbackGate gate;
    return gate;
}

void LoadingCallbackGate::attach(LoadingRenderer* target) { target_.store(target, std::memory_order_seq_cst); }

bool LoadingCallbackGate::detach(u32 timeoutMs)
{
    // The target is cleared before waiting, so any call that starts after this finds nothing to
    // forward to.
    target_.store(nullptr, std::memory_order_seq_cst);
    const win::DWORD start = win::timeGetTime();
    while (inside_.load(std::memory_order_seq_cst) != 0) {
        if (win::timeGetTime() - start >= timeoutMs) return false;
        // Busy-waits by yielding; when the timeout passes it returns false and the renderer must
        // not be freed.
        std::this_thread::yield();
    }
    return true;
}

void LoadingCallbackGate::render(CommandBuffer* buffer, f32 frameTime)
{
    // Entering before reading the target: detach either sees this call
    // inside, or this call sees the target already gone.
    inside_.fetch_add(1, std::memory_order_seq_cst);
    if (LoadingRenderer* target = target_.load(std::memory_order_seq_cst)) target->render(buffer, frameTime);
    // The count drops only after target->render returns, so detach cannot report the renderer free
    // while it is still drawing.
    inside_.fetch_sub(1, std::memory_order_seq_cst);
}

}  // namespace qe::render
