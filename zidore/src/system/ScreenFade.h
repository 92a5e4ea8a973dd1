// The full-screen fade: a coloured quad over the 2D screen whose coverage
// moves from clear (0) to fully covered (1,000,000) at a step per 1/60 s.
#pragma once

#include "qeTypes.h"

namespace qe::system {

class ScreenFade {
public:
    static constexpr s32 kFullLevel = 1000000;
    static constexpr s32 kMinLayer = -8;
    static constexpr s32 kMaxLayer = 7;
    static constexpr s32 kFadePass = 5;
    static constexpr s32 kFadeBlendOp = 1;

    // States answered by getState.
    enum State : s32 { Rising = 0, Falling = 1, Clear = 2, Covered = 3, Between = 4 };

    // Covers over the seconds after waiting hold seconds. A duration below
    // one step's time covers at once.
    void startFadeOut(f32 seconds, f32 hold);
    // Uncovers over the seconds after waiting hold seconds; likewise at once
    // for a duration below one step's time.
    void startFadeIn(f32 seconds, f32 hold);
    s32 getState() const;
    // The coverage as a fraction; outside 0..1 it is clamped and stops the fade.
    void setLevel(f32 fraction);
    void clampLevel(b32& clamped);
    void reset();
    // The fade's share of the game's late update: dts is the scaled frame time.
    void step(f32 dts);

    void setColor(f32 red, f32 green, f32 blue);
    void setAlpha(f32 value) { alpha = value; }
    void setLayer(s32 value);
    s32 getLayer() const { return layer; }

    // The quad's alpha at the current level (nothing is drawn at level 0).
    f32 quadAlpha() const;
    // The quad over the whole logical 1280 x 720 screen, at the layer as
    // priority; nothing at level 0 or without a handle.
    void draw() const;
    // The screen batch of the quad: the shader system's white texture, 2D
    // sprites, pass 5, blend operation 1.
    void openHandle();
    void closeHandle();

    u64 handle = 0;
    f32 colour[3] = {0.2f, 0.2f, 0.2f};
    f32 alpha = 1.0f;
    s32 layer = 5;
    f32 holdTime = 0.0f;
    s32 level = 0;
    s32 stepPerFrame = 0;

private:
    void start(f32 seconds, f32 hold, s32 target);
};

}  // namespace qe::system
