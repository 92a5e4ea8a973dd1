// Number pop-ups and speech balloons as tasks: ids, the fade and rise
// timeline, the reveal per frame, following an anchor, killing by id, and
// registries that hold their tasks weakly.
#include "hudFixture.h"

#include "TaskBalloon.h"
#include "TaskDigitSign.h"

using namespace qe;

namespace {

using HudSigns = HudFixture;

DigitLayout signLayout()
{
    DigitLayout layout;
    layout.width = 24;
    layout.height = 32;
    layout.spacing = 20;
    layout.digitCount = 4;
    layout.layer = 2;
    return layout;
}

TEST_F(HudSigns, IdsCountUpAcrossSignsAndBalloons)
{
    EXPECT_EQ(ui->issueDigitSign(5, 1.0f, 0.3f, 10.0f, signLayout()), 1);
    EXPECT_EQ(ui->issueBalloon("hello", nullptr, -1, BalloonParam(), 0.0f), 2);
    EXPECT_EQ(ui->issueDigitSign(7, 1.0f, 0.3f, 10.0f, signLayout()), 3);
    EXPECT_TRUE(ui->killBalloon(2));
    EXPECT_FALSE(ui->killBalloon(2));
    EXPECT_FALSE(ui->killBalloon(99));
    EXPECT_EQ(ui->issueBalloon("again", nullptr, -1, BalloonParam(), 0.0f), 4);  // never reused
    EXPECT_EQ(tasks->countTasks(1), 4u);
    EXPECT_NE(ui->getBalloon(1), nullptr);
    EXPECT_EQ(ui->getBalloon(2), nullptr);
}

TEST_F(HudSigns, DigitSignRisesWhileItFadesOut)
{
    // Life 1.0, fade-out 0.35, rise 75: still until 0.65 s, then 75 pixels
    // up by the end while the alpha falls to 0.
    const s32 id = ui->issueDigitSign(123, 1.0f, 0.35f, 75.0f, signLayout());
    TaskBalloonBase* sign = ui->getBalloon(id);
    ASSERT_NE(sign, nullptr);
    sign->screenX = 400;
    sign->screenY = 300;
    struct Sample {
        int frame;  // rendered after this many frames
        s32 y;
        f32 alpha;
    } const samples[] = {{3, 300, 0.5f},    {6, 300, 1.0f},    {39, 300, 1.0f},
                         {45, 279, 0.714f}, {51, 258, 0.429f}, {59, 229, 0.048f}};
    int done = 0;
    for (const Sample& s : samples) {
        while (done < s.frame) {
            gameFrame();
            ++done;
        }
        const std::vector<QueuedSprite> digits = queued(ui->getDigitFont(0), 2);
        ASSERT_EQ(digits.size(), 3u) << s.frame;
        EXPECT_EQ(digits[0].x, 400 + 20) << "right-aligned in four cells";
        EXPECT_NEAR(digits[0].y, s.y, 1) << s.frame;
        EXPECT_NEAR(digits[0].color.a, s.alpha, 0.02f) << s.frame;
    }
    // It ends itself and the registry lets go of it.
    for (int i = 0; i < 4; ++i) gameFrame();
    EXPECT_EQ(ui->getBalloon(id), nullptr);
    EXPECT_EQ(ui->signCount(), 0u);
    EXPECT_EQ(countQueued(ui->getDigitFont(0)), 0u);
}

TEST_F(HudSigns, BalloonRevealsPerFrameAndStaysWithoutLifeTime)
{
    ui->balloonFadeIn = 0.05f;
    ui->balloonMessageSpeed = 0.3f;
    BalloonParam param;
    param.pos = {200, 150};
    const std::string text = "ちょうど三十文字の吹き出しのテキストです。これで二十八文字、あと二つ。";
    ASSERT_EQ(text.size() % 3, 0u);
    const s32 id = ui->issueBalloon(text.c_str(), "名前", 16, param, 0.0f);
    auto* balloon = dynamic_cast<TaskBalloon*>(ui->getBalloon(id));
    ASSERT_NE(balloon, nullptr);
    EXPECT_EQ(balloon->param.progressString, 0.0f);  // a speed raises "all" to 0
    EXPECT_EQ(balloon->title, "名前");
    int frames = 0;
    while (balloon->isExpanding() && frames < 1000) {
        gameFrame();
        ++frames;
    }
    const s32 characters = 35;
    EXPECT_EQ(frames, int(std::ceil(characters / 0.3f - 1e-3f))) << "characters, not bytes";
    EXPECT_FLOAT_EQ(balloon->getAlpha(), 1.0f);
    EXPECT_EQ(balloon->screenX, 200);
    // Life time 0: it stays until killed.
    for (int i = 0; i < 600; ++i) gameFrame();
    EXPECT_EQ(ui->getBalloon(id), balloon);
    EXPECT_FALSE(balloon->isExpanding());
    EXPECT_GT(countQueued(ui->getSprite(SysUI::Sprite::BalloonFrame)), 0u);
    ui->killAllBalloons();
    EXPECT_EQ(ui->signCount(), 0u);
    gameFrame();
    gameFrame();
    EXPECT_EQ(tasks->countTasks(1), 0u);
    EXPECT_EQ(countQueued(ui->getSprite(SysUI::Sprite::BalloonFrame)), 0u);
}

TEST_F(HudSigns, FollowsItsAnchorUntilTheAnchorGoes)
{
    camera->eye = math::Vector3(0.0f, 0.0f, -500.0f);
    camera->target = math::Vector3(0.0f, 0.0f, 0.0f);
    camera->aspect = 1280.0f / 720.0f;
    camera->buildViewProjection();
    auto* anchor = new task::Locater;
    anchor->setPos(math::Vector3(100.0f, 50.0f, 0.0f));
    tasks->push(anchor, 2);
    const s32 id = ui->issueDigitSign(9, 0.0f, 0.1f, 0.0f, signLayout());
    TaskBalloonBase* sign = ui->getBalloon(id);
    sign->setAnchor(anchor);
    sign->anchorOffset[1] = 20.0f;
    sign->screenOffsetX = -5;
    gameFrame();
    const Point2 expected = screen::toScreenPos(camera, math::Vector3(100.0f, 70.0f, 0.0f));
    EXPECT_EQ(sign->screenX, expected.x - 5);
    EXPECT_EQ(sign->screenY, expected.y);
    EXPECT_NE(expected.x, 640);

    // The anchor dies and is removed: the sign stays where it was.
    anchor->kill();
    for (int i = 0; i < 3; ++i) gameFrame();
    EXPECT_EQ(sign->getAnchor(), nullptr);
    EXPECT_EQ(sign->screenX, expected.x - 5);
    EXPECT_NE(ui->getBalloon(id), nullptr);
}

TEST_F(HudSigns, RegistryHoldsItsTasksWeakly)
{
    const s32 sign = ui->issueDigitSign(1, 1.0f, 0.1f, 0.0f, signLayout());
    const s32 balloon = ui->issueBalloon("x", nullptr, -1, BalloonParam(), 0.0f);
    auto* player = new task::Locater;
    ui->setMainPlayer(player);
    // The task system lets go of every task at once (a mission change).
    tasks->clearAll();
    player->release();
    EXPECT_EQ(ui->getBalloon(sign), nullptr);
    EXPECT_EQ(ui->getBalloon(balloon), nullptr);
    EXPECT_EQ(ui->getMainPlayer(), nullptr);
    EXPECT_TRUE(ui->killBalloon(sign));  // still registered; nothing touched
    ui->lateUpdate();
    EXPECT_EQ(ui->signCount(), 0u);
    ui->render();
    ui->killAllBalloons();
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

}  // namespace
