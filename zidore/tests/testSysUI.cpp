// The HUD system: hit counter and score count-up timelines, digit drawing,
// the panels of a frame with and without a player, skill icons, and start-up
// without the HUD textures.
#include "hudFixture.h"

#include "ModMinimap.h"

#include <climits>
#include <filesystem>

using namespace qe;

namespace {

using HudSystem = HudFixture;

const ColorFloat White(1.0f, 1.0f, 1.0f, 1.0f);

// One game frame of the system: update, late update, then a fresh frame
// drawn by render.
void step(SysUI& ui, int frames = 1)
{
    // The helpers pass the frame count straight through, so the timelines below count frames of
    // this loop. At 60 frames per second each pass moves the hit counter timer by 1/60 s.
    for (int i = 0; i < frames; ++i) {
        ui.update();
        ui.lateUpdate();
    }
}

TEST_F(HudSystem, StartsWithEveryTextureOfTheResourceTree)
{
    // The fixture has already started the system. Anything loading reported is printed through
    // capture.text() when a check fails.
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
    EXPECT_TRUE(capture.warnings().empty()) << capture.text();
    for (s32 font = 0; font < SysUI::kDigitFontCount; ++font) EXPECT_NE(ui->getDigitFont(font), 0) << font;
    using S = SysUI::Sprite;
    for (S sprite : {S::BalloonFrame, S::SkillIcons, S::SkillFrame, S::ScoreLabel, S::Difficulty, S::ScoreBonus,
                     S::SkillBonus})
        EXPECT_NE(ui->getSprite(sprite), 0) << int(sprite);
    // The keys looked up are 31, 47, … 127, and each finds an icon. -1 and 128 find none; 128
    // stays free until it is registered below.
    for (s32 key = 16; key <= 112; key += 16) EXPECT_NE(ui->getFaceIcon(key + 15), nullptr) << key;
    EXPECT_EQ(ui->getFaceIcon(-1), nullptr);
    EXPECT_EQ(ui->getFaceIcon(128), nullptr);
    EXPECT_NE(ui->getMinimap()->cursorHandle, 0);
    // Keys: negative, present already, or a texture that does not exist.
    EXPECT_FALSE(ui->registerFaceIcon(-16, "hud/balloonIcon/face_Ruk.dds"));
    // Key 16 is refused because lookups in its block already succeed.
    EXPECT_FALSE(ui->registerFaceIcon(16, "hud/balloonIcon/face_Ruk.dds"));
    EXPECT_FALSE(ui->registerFaceIcon(128, "hud/balloonIcon/nobody.dds"));
    // A free key with a texture that loads is accepted.
    EXPECT_TRUE(ui->registerFaceIcon(128, "hud/balloonIcon/face_Ruk.dds"));
}

TEST_F(HudSystem, HitCounterTimeline)
{
    // Hold 5 s at 60 frames per second. Each row: hits landed, then frames
    // stepped; the count shown, whether the counter is up, its timer.
    struct Row {
        const char* what;
        int hits;
        int frames;
        s32 shown;
        bool active;
        // The timer counts up from the last hit and stops at the hold. While the counter is down,
        // shown is 0.
        f32 timer;
    } const rows[] = {
        {"first hit", 1, 1, 1, true, 1.0f / 60},
        {"a second later", 0, 59, 1, true, 1.0f},
        {"second hit restarts the timer", 1, 1, 2, true, 1.0f / 60},
        {"4.98 s after it", 0, 298, 2, true, 299.0f / 60},
        {"5 s after it: down", 0, 1, 0, false, 5.0f},
        {"stays down", 0, 60, 0, false, 5.0f},
        {"a new combo starts at 1", 1, 1, 1, true, 1.0f / 60},
        {"three more hits in one frame", 3, 1, 4, true, 1.0f / 60},
    };
    // Hits land before the frames are stepped, so the hit's own frame counts. For example, the
    // fourth row leaves 1/60 + 298/60 = 299/60 ≈ 4.983 s. One more frame reaches 300/60 = 5.0 s,
    // the hold, and the counter goes down with its timer held at 5.0.
    for (const Row& row : rows) {
        for (int i = 0; i < row.hits; ++i) ui->addHit();
        step(*ui, row.frames);
        EXPECT_EQ(ui->getActiveHitCount(), row.shown) << row.what;
        EXPECT_EQ(bool(ui->isHitCounterActive()), row.active) << row.what;
        EXPECT_NEAR(ui->getHitCounter().timer, row.timer, 1e-3f) << row.what;
    }

    // ResetHitCount's cut leaves half a second.
    ui->cutHitCounter(0.5f);
    // The cut sets the timer so that 0.5 s of the 5 s hold remain, whatever it was before.
    EXPECT_NEAR(ui->getHitCounter().timer, 4.5f, 1e-5f);
    // 29 frames add about 0.483 s, giving 4.983 s, still under the hold.
    step(*ui, 29);
    EXPECT_TRUE(ui->isHitCounterActive());
    step(*ui, 2);  // 30 frames of 1/60 s add up to a hair below 0.5 s
    EXPECT_FALSE(ui->isHitCounterActive());

    // The hold is the game value of every frame.
    setGameValue("hitCounterHold", 1.0f);
    ui->addHit();
    step(*ui, 59);
    EXPECT_TRUE(ui->isHitCounterActive());
    step(*ui, 2);
    EXPECT_FALSE(ui->isHitCounterActive());
}

TEST_F(HudSystem, HitSignGrowsInAndFadesOut)
{
    // The sign is anchored at (100, 200). The label and digit columns are offset from this point.
    setGameValue("uiHitSignX", 100.0f);
    setGameValue("uiHitSignY", 200.0f);
    // Font 1 is the only font whose sprites this test reads.
    const screen::GraphHandle font = ui->getDigitFont(1);
    struct Row {
        int hits;
        int framesAfterHit;  // frames stepped since the last hit
        s32 digits;          // digit sprites
        s32 size;            // of one digit
        f32 alpha;
    } const rows[] = {
        {1, 0, 1, 192, 0.3f},        // just hit: double size, faint
        {12, 4, 2, 170, 0.4556f},    // 1/15 s: shrinking, fading in
        {123, 60, 3, 96, 1.0f},      // settled
        {1234, 60, 3, 96, 1.0f},     // shown as 999
        {1, 284, 1, 51, 0.5333f},    // 4.73 s: fading out
    };
    for (const Row& row : rows) {
        ui->cutHitCounter(0.0f);  // the last combo ends; `hits` start a new one
        for (int i = 0; i < row.hits; ++i) ui->addHit();
        step(*ui, row.framesAfterHit);
        nextFrame();
        ui->render();
        const std::vector<QueuedSprite> sprites = queued(font, 0);
        // Each digit gets one sprite, plus one label sprite queued last.
        ASSERT_EQ(sprites.size(), std::size_t(row.digits + 1)) << row.hits;
        for (s32 i = 0; i < row.digits; ++i) {
            const QueuedSprite& digit = sprites[i];
            // With two digits the columns are 1 and 2; with three they are 0, 1 and 2.
            const s32 column = 3 - row.digits + i;  // hundreds, tens, ones
            EXPECT_EQ(digit.w, row.size);
            // Each digit is centred on its 64-wide column, shifted a further 64. For 12 at size
            // 170, the first digit is at 100 + 64 − 85 + 64 = 143.
            EXPECT_EQ(digit.x, 100 + column * 64 - row.size / 2 + 64) << row.hits << " digit " << i;
            // The digit is centred vertically on the anchor: 200 − 170 / 2 = 115 for the second
            // row.
            EXPECT_EQ(digit.y, 200 - row.size / 2);
            EXPECT_NEAR(digit.color.a, row.alpha, 2e-2f) << row.hits;
        }
        // 1234 is clamped to 999. In the 4×4 digit sheet 9 sits at u = 0.25 × (9 & 3) = 0.25, v =
        // 0.25 × (9 >> 2) = 0.5.
        if (row.hits == 1234) {
            for (s32 i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(sprites[i].u, 0.25f) << "9 is cell (1, 2)";
        }
        // The label keeps a fixed 96 size, centred 256 to the right of the anchor, whatever the
        // count or alpha.
        const QueuedSprite& label = sprites.back();
        EXPECT_EQ(label.x, 100 + 256 - 48);
        EXPECT_EQ(label.y, 200 - 48);
        EXPECT_EQ(label.w, 96);
        // The label uses sheet cell 10, just after the ten digit cells.
        EXPECT_FLOAT_EQ(label.u, 0.5f);
        EXPECT_FLOAT_EQ(label.v, 0.5f);
    }
}

TEST_F(HudSystem, ScoreCountUpTimelines)
{
    struct Run {
        s64 from, to;
        int frames;                  // until the display shows the target
        std::vector<s64> firstSteps;
        // This is the change on the frame that reaches the target, e.g. −490 from 1000 down to 0.
        s64 lastStep;
    } const runs[] = {
        {0, 1000, 42, {50, 40, 40, 40, 40, 30}, 190},
        {1000, 0, 51, {-20, -10, -10}, -490},
        {5, 6, 1, {1}, 1},
        {0, 0, 0, {}, 0},
    };
    for (const Run& run : runs) {
        ui->presetScore(run.from);
        std::vector<s64> steps;
        int frames = 0;
        // The 1000-frame cap turns a display that never arrives into a wrong frame count instead
        // of a hang.
        while (ui->scoreDisplayed != run.to && frames < 1000) {
            const s64 before = ui->scoreDisplayed;
            ui->setScoreTarget(run.to);  // as the score keeping does every frame
            step(*ui);
            steps.push_back(ui->scoreDisplayed - before);
            ++frames;
        }
        EXPECT_EQ(frames, run.frames) << run.from << " -> " << run.to;
        for (std::size_t i = 0; i < run.firstSteps.size(); ++i) EXPECT_EQ(steps.at(i), run.firstSteps[i]) << i;
        if (!steps.empty()) {
            EXPECT_EQ(steps.back(), run.lastStep);
        }
        // Every step but the arriving one moves by a multiple of 10. 5 → 6 is a single step of 1.
        for (s64 change : steps) EXPECT_TRUE(change % 10 == 0 || change == steps.back());
    }
    // Extreme scores count without overflow and still arrive.
    ui->presetScore(INT64_MIN + 1);
    // The span from INT64_MIN + 1 to INT64_MAX is 2^64 − 2, beyond any s64. The loop allows 2000
    // frames to close it.
    ui->setScoreTarget(INT64_MAX);
    for (int i = 0; i < 2000 && ui->scoreDisplayed != INT64_MAX; ++i) {
        ui->setScoreTarget(INT64_MAX);
        step(*ui);
    }
    EXPECT_EQ(ui->scoreDisplayed, INT64_MAX);
}

TEST_F(HudSystem, DigitsAreRightAlignedInTheirCells)
{
    const screen::GraphHandle font = ui->getDigitFont(0);
    DigitLayout layout;
    layout.x = 10;
    layout.y = 20;
    layout.width = 30;
    layout.height = 40;
    // Spacing is the pitch between cell origins, separate from the sprite width of 30.
    layout.spacing = 25;
    // This is the layer the queued lookups below ask for.
    layout.layer = 4;
    layout.color = ColorFloat(0.5f, 0.6f, 0.7f, 0.8f);
    struct Case {
        const char* what;
        s32 cells;
        s32 zeroFill;
        u64 value;
        std::vector<s32> shown;  // digit of each sprite, left to right
        s32 firstCell;           // cell of the leftmost sprite
    } const cases[] = {
        {"42 in six cells", 6, 0, 42, {4, 2}, 4},
        {"42 zero filled", 6, 1, 42, {0, 0, 0, 0, 4, 2}, 0},
        {"seven digits in six", 6, 0, 1234567, {2, 3, 4, 5, 6, 7}, 0},
        {"zero", 3, 0, 0, {0}, 2},
        {"no cells count as one", 0, 0, 98, {8}, 0},
        {"negative cells count as one", -5, 1, 7, {7}, 0},
        {"at most twenty cells", 1000, 0, UINT64_MAX, {1, 8, 4, 4, 6, 7, 4, 4, 0, 7, 3, 7, 0, 9, 5, 5, 1, 6, 1, 5}, 0},
    };
    // Each case starts a fresh frame so only its own sprites are counted.
    for (const Case& c : cases) {
        nextFrame();
        layout.digitCount = c.cells;
        layout.zeroFill = c.zeroFill;
        EXPECT_TRUE(drawDigits(layout, c.value, font)) << c.what;
        const std::vector<QueuedSprite> sprites = queued(font, 4);
        ASSERT_EQ(sprites.size(), c.shown.size()) << c.what;
        for (std::size_t i = 0; i < sprites.size(); ++i) {
            const s32 d = c.shown[i];
            // In "42 in six cells" the first digit sits in cell 4, so the sprites land at x = 110
            // and 135.
            EXPECT_EQ(sprites[i].x, 10 + 25 * (c.firstCell + s32(i))) << c.what;
            EXPECT_EQ(sprites[i].y, 20);
            EXPECT_EQ(sprites[i].w, 30);
            EXPECT_EQ(sprites[i].h, 40);
            // Digit d maps to a 4×4 sheet: u = 0.25 × (d & 3), v = 0.25 × (d >> 2). For 7 that is
            // u 0.75, v 0.25.
            EXPECT_FLOAT_EQ(sprites[i].u, 0.25f * (d & 3)) << c.what << " " << i;
            EXPECT_FLOAT_EQ(sprites[i].v, 0.25f * (d >> 2)) << c.what << " " << i;
            EXPECT_FLOAT_EQ(sprites[i].uw, 0.25f);
            EXPECT_FLOAT_EQ(sprites[i].color.a, 0.8f);
        }
    }
    // Only the two fonts there are.
    nextFrame();
    // Index 1 is the second of the two digit fonts. Its handle is looked up inside the call.
    EXPECT_TRUE(drawDigitsWithFont(layout, 5, 1));
    for (s32 index : {-1, 2, INT_MAX, INT_MIN}) EXPECT_FALSE(drawDigitsWithFont(layout, 5, index)) << index;
    // A zero handle draws nothing and returns false without a failed check.
    EXPECT_FALSE(drawDigits(layout, 5, 0));  // no handle: nothing drawn
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

struct PanelValues {
    void set() const
    {
        // Each pair is written through the mission game values, which the HUD reads every frame.
        for (const auto& [name, value] : values) missionDouble::setGameValue(name, value);
    }
    // Score bonus thresholds are 10/20/30/40 hits and skill bonus thresholds are 5/100/200/300. A
    // width of 201.9 is later drawn as 201.
    std::vector<std::pair<const char*, f32>> values = {
        {"uiScoreX", 900.0f},         {"uiScroeY", 30.0f},        {"uiScoreDigitCount", 8.0f},
        {"uiScoreLabelX", 780.0f},    {"uiScoreLabelY", -20.0f},  {"uiDiffX", 40.0f},
        {"uiDiffY", 640.0f},          {"uiDiffWidth", 200.0f},    {"uiDiffHeight", 50.0f},
        {"uiScoreBonusX", 1000.0f},   {"uiScoreBonusY", 80.0f},   {"uiScoreBonusWidth", 201.9f},
        {"uiSkillBonusX", 1000.0f},   {"uiSkillBonusY", 140.0f},  {"uiSkillBonusWidth", 160.0f},
        {"uiHitSignX", 60.0f},        {"uiHitSignY", 300.0f},     {"scoreBonus2x", 10.0f},
        {"scoreBonus3x", 20.0f},      {"scoreBonus4x", 30.0f},    {"scoreBonus5x", 40.0f},
        {"skillBonus2x", 5.0f},       {"skillBonus3x", 100.0f},   {"skillBonus4x", 200.0f},
        {"skillBonus5x", 300.0f},
    };
};

TEST_F(HudSystem, PanelsOfAFrameWithAPlayer)
{
    PanelValues().set();
    // Difficulty 2 picks the third of four strips, giving v 0.5 with vh 0.25.
    missionDouble::setDifficultyValue(2);
    auto* player = new task::Locater;
    ui->setMainPlayer(player);
    ui->presetScore(1234);
    for (int i = 0; i < 25; ++i) ui->addHit();
    step(*ui);
    nextFrame();
    ui->render();

    const std::vector<QueuedSprite> score = queued(ui->getDigitFont(0), 3);
    // uiScoreDigitCount gives eight cells, so 1234 is drawn as 00001234.
    ASSERT_EQ(score.size(), 8u);  // zero filled
    EXPECT_EQ(score[0].x, 900);
    // Cells are 24 apart although each digit is 32 wide.
    EXPECT_EQ(score[7].x, 900 + 7 * 24);
    EXPECT_EQ(score[0].y, 30);
    EXPECT_EQ(score[0].w, 32);
    EXPECT_FLOAT_EQ(score[0].color.r, 0.7f);
    EXPECT_FLOAT_EQ(score[0].color.a, 0.35f);
    // The last digit is 4: u = 0.25 × (4 & 3) = 0, v = 0.25 × (4 >> 2) = 0.25.
    EXPECT_FLOAT_EQ(score[7].u, 0.0f);  // 4
    EXPECT_FLOAT_EQ(score[7].v, 0.25f);

    using S = SysUI::Sprite;
    // The lambda returns a default sprite when none is queued, so the field checks below fail
    // instead of indexing an empty vector.
    const auto one = [&](S sprite) {
        const std::vector<QueuedSprite> sprites = queued(ui->getSprite(sprite), 2);
        EXPECT_EQ(sprites.size(), 1u) << int(sprite);
        return sprites.empty() ? QueuedSprite{} : sprites[0];
    };
    const QueuedSprite label = one(S::ScoreLabel);
    EXPECT_EQ(label.x, 780);
    EXPECT_EQ(label.y, -20);
    EXPECT_EQ(label.w, 128);
    const QueuedSprite difficulty = one(S::Difficulty);
    EXPECT_EQ(difficulty.w, 200);
    EXPECT_EQ(difficulty.h, 50);
    EXPECT_FLOAT_EQ(difficulty.v, 0.5f);
    EXPECT_FLOAT_EQ(difficulty.vh, 0.25f);
    // 25 hits pass the thresholds at 10 and 20 but not 30, picking the strip at v 0.25.
    const QueuedSprite scoreBonus = one(S::ScoreBonus);  // 25 hits: bracket 2
    EXPECT_EQ(scoreBonus.w, 201);
    EXPECT_EQ(scoreBonus.h, 50);
    EXPECT_FLOAT_EQ(scoreBonus.v, 0.25f);
    // 25 hits pass only the skill threshold at 5, so the first strip is used.
    const QueuedSprite skillBonus = one(S::SkillBonus);  // bracket 1
    EXPECT_EQ(skillBonus.h, 40);
    EXPECT_FLOAT_EQ(skillBonus.v, 0.0f);
    // For the hit sign, 25 needs two digit sprites plus the label.
    EXPECT_EQ(queued(ui->getDigitFont(1), 0).size(), 3u);  // the hit sign: 2 digits and the label

    // A difficulty outside the four strips draws no strip; fewer hits than
    // the first threshold draw no bonus.
    missionDouble::setDifficultyValue(4);
    // The cut ends the 25-hit combo, so the single hit after it is below the first bonus threshold
    // of 10.
    ui->cutHitCounter(0.0f);
    ui->addHit();
    step(*ui);
    nextFrame();
    ui->render();
    for (S sprite : {S::Difficulty, S::ScoreBonus}) EXPECT_EQ(countQueued(ui->getSprite(sprite)), 0u) << int(sprite);
    EXPECT_EQ(countQueued(ui->getSprite(S::ScoreLabel)), 1u);

    // The player goes: the system holds it weakly and draws only the hit sign.
    player->release();
    // Releasing the player clears the system's pointer, so the system held no reference that kept
    // it alive.
    EXPECT_EQ(ui->getMainPlayer(), nullptr);
    nextFrame();
    ui->render();
    EXPECT_EQ(countQueued(ui->getDigitFont(0)), 0u);
    EXPECT_EQ(countQueued(ui->getSprite(S::ScoreLabel)), 0u);
    // One hit is left: one digit and the label.
    EXPECT_EQ(queued(ui->getDigitFont(1), 0).size(), 2u);
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

TEST_F(HudSystem, MissingGameValuesAreZeroAndReportedOncePerName)
{
    // With no game values set, every lookup reads as 0 and is reported.
    missionDouble::clearGameValues();
    ui->setMainPlayer(nullptr);
    auto* player = new task::Locater;
    ui->setMainPlayer(player);
    for (int frame = 0; frame < 3; ++frame) {
        step(*ui);
        nextFrame();
        ui->render();
    }
    // Three frames of update and render read at least twenty distinct names.
    const int reported = missionDouble::missingReports();
    EXPECT_GE(reported, 20);
    step(*ui, 5);
    ui->render();
    // Five more frames and a render add no reports, since each name is reported once.
    EXPECT_EQ(missionDouble::missingReports(), reported);
    // With every value 0 the counter is never up and the score sits at (0, 0).
    EXPECT_EQ(ui->addHit(), 1);
    step(*ui);
    // With a hold of 0, one frame is enough to take the counter down.
    EXPECT_FALSE(ui->isHitCounterActive());
    player->release();
}

TEST_F(HudSystem, SkillIconsAndFrame)
{
    const screen::GraphHandle icons = ui->getSprite(SysUI::Sprite::SkillIcons);
    const screen::GraphHandle frame = ui->getSprite(SysUI::Sprite::SkillFrame);
    // The third argument is the layer read back by queued(icons, 1). Icons 0 to 3 fill a 2×2
    // sheet.
    for (s32 icon = 0; icon < 4; ++icon) EXPECT_TRUE(ui->drawSkillIcon(White, icon, 1, 10 * icon, 5, 64, 64));
    // Out-of-range icons return false and queue nothing, which leaves the count below at four.
    for (s32 icon : {-1, 4, INT_MAX, INT_MIN}) EXPECT_FALSE(ui->drawSkillIcon(White, icon, 1, 0, 0, 64, 64)) << icon;
    ui->drawSkillFrame(ColorFloat(1, 0, 0, 1), 2, 7, 8, 70, 72);
    const std::vector<QueuedSprite> drawn = queued(icons, 1);
    ASSERT_EQ(drawn.size(), 4u);
    // Icon i is at u = 0.5 × (i & 1), v = 0.5 × (i >> 1).
    const f32 expected[4][2] = {{0, 0}, {0.5f, 0}, {0, 0.5f}, {0.5f, 0.5f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(drawn[i].u, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(drawn[i].v, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(drawn[i].uw, 0.5f);
    }
    const std::vector<QueuedSprite> frames = queued(frame, 2);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].w, 70);
    EXPECT_FLOAT_EQ(frames[0].uw, 1.0f);
    EXPECT_FLOAT_EQ(frames[0].color.g, 0.0f);
}

TEST_F(HudSystem, MinimapShowsTheWorldAroundTheLookAtPoint)
{
    ModMinimap& map = *ui->getMinimap();
    auto* player = new task::Locater;
    ui->setMainPlayer(player);
    // Hidden and without a picture: nothing.
    ui->render();
    EXPECT_EQ(countQueued(map.cursorHandle), 0u);
    // A texture that is missing makes the load fail.
    EXPECT_FALSE(ui->loadMinimap("hud/miniMap/nothing.dds", -10000, 10000, -10000, 10000));
    ui->activateMinimap(true);
    ui->render();
    // Active, but with no picture loaded, still nothing is drawn.
    EXPECT_EQ(countQueued(map.cursorHandle), 0u);

    ASSERT_TRUE(ui->loadMinimap("hud/miniMap/demoStage.dds", -10000, 10000, -10000, 10000));
    camera->target = math::Vector3(2000.0f, 0.0f, -1000.0f);
    struct Case {
        s32 w, h;
        f32 u, v, uw, vh;
    } const cases[] = {
        {200, 200, 0.55f, 0.40f, 0.1f, 0.1f},
        {200, 100, 0.55f, 0.425f, 0.1f, 0.05f},
    };
    math::QUATERNION facingX;
    const math::Vector3 up(0.0f, 1.0f, 0.0f);
    d3dx::D3DXQuaternionRotationAxis(&facingX, &up, 3.14159265f / 2.0f);
    player->setQuat(facingX);
    // Each world axis spans 20000. The target lies at 12000/20000 = 0.6 and 9000/20000 = 0.45. A
    // view range of 1000 on a 200-wide map covers 2000 units, a uw of 0.1, so u = 0.55 and v =
    // 0.40. At 100 high the vh halves to 0.05, so v = 0.425.
    for (const Case& c : cases) {
        nextFrame();
        ui->setMinimapParam(Point2{1000, 20}, c.w, c.h, 1000.0f);
        ui->setMinimapColor(ColorFloat(1.0f, 1.0f, 1.0f, 0.5f));
        ui->render();
        const std::vector<QueuedSprite> picture = queued(map.mapHandle, ModMinimap::kMapPriority);
        ASSERT_EQ(picture.size(), 1u);
        EXPECT_EQ(picture[0].x, 1000);
        EXPECT_EQ(picture[0].w, c.w);
        EXPECT_EQ(picture[0].h, c.h);
        EXPECT_NEAR(picture[0].u, c.u, 1e-5f);
        EXPECT_NEAR(picture[0].v, c.v, 1e-5f);
        EXPECT_NEAR(picture[0].uw, c.uw, 1e-5f);
        EXPECT_NEAR(picture[0].vh, c.vh, 1e-5f);
        EXPECT_FLOAT_EQ(picture[0].color.a, 0.5f);
        const std::vector<QueuedSprite> cursor = queued(map.cursorHandle, ModMinimap::kCursorPriority);
        ASSERT_EQ(cursor.size(), 1u);
        // The 16-wide cursor is centred on the picture: 1000 + 100 − 8.
        EXPECT_EQ(cursor[0].x, 1000 + c.w / 2 - 8);
        EXPECT_EQ(cursor[0].y, 20 + c.h / 2 - 8);
        EXPECT_EQ(cursor[0].w, 16);
        EXPECT_NEAR(cursor[0].rotation, -3.14159265f / 2.0f, 1e-4f);  // facing +X turns it a quarter back
    }
    // No player: the picture without the cursor. A world rectangle of no
    // width gives no picture at all, and no report.
    player->release();
    nextFrame();
    ui->render();
    EXPECT_EQ(countQueued(map.mapHandle), 1u);
    EXPECT_EQ(countQueued(map.cursorHandle), 0u);
    // A world rectangle with equal bounds still loads, but yields nothing to draw.
    ASSERT_TRUE(ui->loadMinimap("hud/miniMap/demoStage.dds", 5.0f, 5.0f, -10, 10));
    nextFrame();
    ui->render();
    EXPECT_EQ(countQueued(map.mapHandle), 0u);
    ui->activateMinimap(false);
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

class HudWithoutTextures : public HudFixture {
protected:
    void SetUp() override
    {
        // The process id keeps concurrent runs from sharing the folder.
        root = std::filesystem::temp_directory_path() / ("hudEmpty" + std::to_string(::getpid()));
        std::filesystem::create_directories(root);
        // The root is passed with a trailing slash.
        start(root.string() + "/");
    }
    void TearDown() override
    {
        // The system stops before the folder it started from is removed.
        stop();
        std::filesystem::remove_all(root);
    }
    std::filesystem::path root;
};

TEST_F(HudWithoutTextures, ReportsEachTextureOnceAndNeverDrawsAMissingOne)
{
    std::vector<std::string> expected;
    // The order is checked exactly, since the whole vectors are compared.
    for (int row = 0; row < 7; ++row) expected.push_back("アイコンテクスチャの失敗:" + std::to_string(row));
    expected.insert(expected.end(), {"コンボテクスチャのロードに失敗", "コンボテクスチャのロードに失敗",
                                     "スキルアイコンのロードに失敗", "スキルアイコンのロードに失敗"});
    EXPECT_EQ(capture.failedChecks(), expected);
    // Balloon frame, label, difficulty, the two bonus strips, the mini map's cursor.
    EXPECT_EQ(capture.warnings().size(), 6u) << capture.text();
    // Clearing here means the checks at the end see only reports from the drawing frames.
    capture.clear();

    PanelValues().set();
    auto* player = new task::Locater;
    ui->setMainPlayer(player);
    for (int i = 0; i < 30; ++i) ui->addHit();
    // A default balloon parameter set is used.
    BalloonParam param;
    for (int frame = 0; frame < 3; ++frame) {
        step(*ui);
        nextFrame();
        ui->render();
        ui->drawSkillIcon(White, 1, 0, 0, 0, 32, 32);
        ui->drawSkillFrame(White, 0, 0, 0, 32, 32);
        const BalloonSize size = ui->drawBalloon(param, "text", "title", 16);
        EXPECT_GT(size.width, 0);  // laid out all the same
    }
    // Three frames of every panel with each texture missing add no report beyond the ones made at
    // start-up.
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
    EXPECT_TRUE(capture.warnings().empty()) << capture.text();
    player->release();
}

}  // namespace
