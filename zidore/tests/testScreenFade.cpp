// The game clock and the screen fade at exact 1/60 s frames.
#include "GameZo.h"

#include <gtest/gtest.h>

namespace {

using qe::system::GameZo;
using qe::system::ScreenFade;

// Each test gets a fresh GameZo; lateFrames runs only the late phase, and the fade cases below
// advance on that alone.
class GameClock : public ::testing::Test {
protected:
    void lateFrames(int count)
    {
        for (int i = 0; i < count; ++i) game.lateUpdate();
    }
    GameZo game;
};

TEST_F(GameClock, FadeTable)
{
    struct Case {
        const char* name;
        bool out;          // FadeOut, else FadeIn from full cover
        float seconds, hold, timeScale;
        int frames;
        int level;
        int state;
    };
    // A 1 s fade steps 16666 per frame, so 60 frames give 60 × 16666 = 999960, still Rising, and
    // frame 61 reaches the 1000000 cap as Covered. At time scale 0.3 the step becomes 4999, and 60
    // × 4999 = 299940. A 0.5 s hold keeps the level at 0 for 30 frames while the state is already
    // Rising.
    const Case cases[] = {
        {"out over 1 s, 60 frames", true, 1.0f, 0.0f, 1.0f, 60, 999960, ScreenFade::Rising},
        {"out over 1 s, 61 frames", true, 1.0f, 0.0f, 1.0f, 61, 1000000, ScreenFade::Covered},
        {"held 0.5 s for 30 frames", true, 1.0f, 0.5f, 1.0f, 30, 0, ScreenFade::Rising},
        {"at time scale 0.3", true, 1.0f, 0.0f, 0.3f, 60, 299940, ScreenFade::Rising},
        {"out in 0 s covers at once", true, 0.0f, 0.0f, 1.0f, 1, 1000000, ScreenFade::Covered},
        {"out in 1 ns covers at once", true, 1e-9f, 0.0f, 1.0f, 1, 1000000, ScreenFade::Covered},
        {"out with negative time", true, -1.0f, 0.0f, 1.0f, 1, 1000000, ScreenFade::Covered},
        {"in in 0 s uncovers at once", false, 0.0f, 0.0f, 1.0f, 1, 0, ScreenFade::Clear},
        {"in over 1 s, 61 frames", false, 1.0f, 0.0f, 1.0f, 61, 0, ScreenFade::Clear},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's game is shared by every case, so the fade is reset before each one.
        game.fade.reset();
        game.timeScale = c.timeScale;
        if (c.out) {
            game.fade.startFadeOut(c.seconds, c.hold);
        } else {
            // A fade-in starts from full cover, so the level is raised first.
            game.fade.setLevel(1.0f);
            game.fade.startFadeIn(c.seconds, c.hold);
        }
        lateFrames(c.frames);
        EXPECT_EQ(game.fade.level, c.level);
        EXPECT_EQ(game.fade.getState(), c.state);
    }
}

TEST_F(GameClock, FadeOutOfOneSecondStepsBy16666)
{
    game.fade.startFadeOut(1.0f, 0.0f);
    EXPECT_EQ(game.fade.stepPerFrame, 16666);
    lateFrames(31);
    // After 31 frames with a hold of 0, the level has already moved.
    EXPECT_GT(game.fade.level, 0);  // the hold of 0 did not delay it
}

TEST_F(GameClock, LevelLayerAndQuadAlphaAreBounded)
{
    // Layers are clamped to the range -8..7.
    for (auto [in, out] : {std::pair{-100, -8}, {-8, -8}, {3, 3}, {7, 7}, {100, 7}}) {
        game.fade.setLayer(in);
        EXPECT_EQ(game.fade.getLayer(), out) << in;
    }
    game.fade.startFadeOut(1.0f, 0.0f);
    // setLevel clamps to 0..1 and sets the state from the clamped level.
    game.fade.setLevel(1.5f);
    EXPECT_EQ(game.fade.level, ScreenFade::kFullLevel);
    EXPECT_EQ(game.fade.getState(), ScreenFade::Covered);
    game.fade.setLevel(-0.5f);
    EXPECT_EQ(game.fade.getState(), ScreenFade::Clear);
    // A level of a single unit still gives a quad alpha of about 0.005.
    game.fade.level = 1;
    EXPECT_GT(game.fade.quadAlpha(), 0.005f);
    EXPECT_LT(game.fade.quadAlpha(), 0.0051f);
}

TEST_F(GameClock, PauseStopsGameTimeButNotTheLatePhase)
{
    for (int i = 0; i < 3; ++i) {
        game.update();
        game.lateUpdate();
    }
    const auto gameTime = game.totalNanoseconds;
    // Frames that skip update() stand for a pause.
    lateFrames(60);  // paused frames run only the late phase
    EXPECT_EQ(game.totalNanoseconds, gameTime);
    EXPECT_EQ(game.updateCount, 3u);
    EXPECT_EQ(game.lateUpdateCount, 63u);
    // hourSeconds counts all 63 late frames at 1/60 s each, pause included.
    EXPECT_NEAR(game.hourSeconds, 63.0f / 60.0f, 1e-4f);
}

TEST_F(GameClock, SlowMotionRunsElevenUpdatesAtPointThree)
{
    game.slowMotionTime = 0.2f;
    for (int update = 1; update <= 11; ++update) {
        game.update();
        EXPECT_FLOAT_EQ(game.timeScale, 0.3f) << update;
    }
    const auto before = game.totalNanoseconds;
    // This is the twelfth update, and slow motion is over by now.
    game.update();
    EXPECT_FLOAT_EQ(game.timeScale, 1.0f);
    EXPECT_NEAR(static_cast<double>(game.totalNanoseconds - before), 1e9 / 60.0, 1.0);
}

}  // namespace
