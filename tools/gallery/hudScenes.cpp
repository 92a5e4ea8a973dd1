// The game's heads-up display drawn by its own system: score, label,
// difficulty, hit sign, bonus strips, skill icons, a speech balloon with a
// face, title, tip and choice row, rising digit signs and the mini map.
#include "hudScenes.h"

#include "gameLinks.h"

#include "EffectZo.h"
#include "ModMinimap.h"
#include "SysItem.h"
#include "SysUI.h"
#include "TaskHUD.h"
#include "TaskItem.h"
#include "galleryLights.h"
#include "sysScript.h"
#include "TaskBalloon.h"
#include "TaskDigitSign.h"
#include "missionFuncsDouble.h"
#include "qeCamera.h"
#include "qeCommandBuffer.h"
#include "qeTask.h"
#include "qeView.h"

#include <utility>

namespace gallery {

using namespace qe;

namespace {

void setHudValues()
{
    const std::pair<const char*, f32> values[] = {
        {"hitCounterHold", 5.0f},     {"uiScoreX", 940.0f},         {"uiScroeY", 24.0f},
        {"uiScoreDigitCount", 8.0f},  {"uiScoreLabelX", 800.0f},    {"uiScoreLabelY", -28.0f},
        {"uiDiffX", 40.0f},           {"uiDiffY", 24.0f},           {"uiDiffWidth", 240.0f},
        {"uiDiffHeight", 60.0f},      {"uiHitSignX", 60.0f},        {"uiHitSignY", 190.0f},
        {"uiScoreBonusX", 1000.0f},   {"uiScoreBonusY", 80.0f},     {"uiScoreBonusWidth", 240.0f},
        {"uiSkillBonusX", 1000.0f},   {"uiSkillBonusY", 150.0f},    {"uiSkillBonusWidth", 240.0f},
        {"scoreBonus2x", 10.0f},      {"scoreBonus3x", 20.0f},      {"scoreBonus4x", 30.0f},
        {"scoreBonus5x", 40.0f},      {"skillBonus2x", 5.0f},       {"skillBonus3x", 50.0f},
        {"skillBonus4x", 80.0f},      {"skillBonus5x", 120.0f},
    };
    for (const auto& [name, value] : values) missionDouble::setGameValue(name, value);
    missionDouble::setDifficultyValue(2);
}

void drawBackdrop()
{
    const screen::GraphHandle white = hud::openSpriteFromFile("system/texture/default_white.dds");
    hud::drawSprite(white, -8, 0, 0, 1280, 720, 0, 0, 1, 1, ColorFloat(0.10f, 0.13f, 0.20f, 1.0f));
    hud::drawSprite(white, -8, 0, 560, 1280, 160, 0, 0, 1, 1, ColorFloat(0.16f, 0.20f, 0.16f, 1.0f));
    if (white) system::Screen::getInstance()->closeHandle(white);
}

void drawSkillRow(SysUI& ui)
{
    for (s32 icon = 0; icon < SysUI::kSkillIconCount; ++icon) {
        const s32 x = 40 + 100 * icon;
        ui.drawSkillFrame(ColorFloat(1, 1, 1, 1), 1, x - 6, 594, 92, 92);
        ui.drawSkillIcon(ColorFloat(1, 1, 1, icon == 3 ? 0.4f : 1.0f), icon, 2, x + 6, 606, 68, 68);
    }
}

void drawBalloonTask()
{
    BalloonParam param;
    param.pos = {400, 330};
    param.colorFrame = ColorFloat(1.0f, 1.0f, 1.0f, 1.0f);
    param.colorTitle = ColorFloat(1.0f, 0.75f, 0.3f, 1.0f);
    param.sizeFont = 28;
    param.sizeFrameBlock = 32;
    param.tipType = 1;
    param.balloonTipCardinal = 1;
    param.choice = 1;
    auto* balloon = new TaskBalloon("Welcome to the stage!\nShall we begin?", "Sefra", param, 0.0f, 0.05f, 0.05f,
                                    0.0f, 16 + 1);
    if (balloon == nullptr) return;
    balloon->elapsed = 1.0f;  // faded in
    balloon->render();
    balloon->release();
}

void drawDigitSigns()
{
    DigitLayout layout;
    layout.width = 40;
    layout.height = 48;
    layout.spacing = 30;
    layout.digitCount = 4;
    layout.layer = 4;
    layout.color = ColorFloat(1.0f, 0.9f, 0.6f, 1.0f);
    const struct {
        s32 value, x, y;
        f32 elapsed;
    } signs[] = {{250, 900, 300, 0.4f}, {1200, 960, 380, 0.85f}, {7, 840, 430, 0.05f}};
    for (const auto& s : signs) {
        auto* sign = new TaskDigitSign(s.value, 1.0f, 0.35f, 75.0f, layout);
        if (sign == nullptr) continue;
        sign->screenX = s.x;
        sign->screenY = s.y;
        sign->elapsed = s.elapsed;
        sign->render();
        sign->release();
    }
}

}  // namespace

void sceneHudGame(render::CommandBuffer&)
{
    setHudValues();
    auto* ui = new SysUI;
    ui->init(nullptr);
    auto* player = new task::Locater;
    math::QUATERNION facing;
    const math::Vector3 up(0.0f, 1.0f, 0.0f);
    d3dx::D3DXQuaternionRotationAxis(&facing, &up, 0.8f);
    player->setQuat(facing);
    ui->setMainPlayer(player);
    if (task::Camera* camera = render::getCurrentCamera()) {
        camera->target = math::Vector3(1200.0f, 0.0f, -600.0f);
        camera->aspect = 1280.0f / 720.0f;  // the HUD's own proportions, whatever the scene before set
    }
    ui->loadMinimap("hud/miniMap/demoStage.dds", -5000.0f, 5000.0f, -5000.0f, 5000.0f);
    ui->setMinimapParam(Point2{1040, 470}, 210, 210, 2500.0f);
    ui->setMinimapColor(ColorFloat(1.0f, 1.0f, 1.0f, 0.9f));
    ui->activateMinimap(true);
    ui->presetScore(1234560);
    for (int i = 0; i < 25; ++i) ui->addHit();
    for (int frame = 0; frame < 60; ++frame) ui->update();  // a second after the last hit

    drawBackdrop();
    ui->render();
    drawSkillRow(*ui);
    drawBalloonTask();
    drawDigitSigns();

    ui->setMainPlayer(nullptr);
    player->release();
    ui->term();
    delete ui;
}

namespace {

// The HUD tasks of a player and a boss as their owners make them, part way
// through a fight: life a bit low with its lagging part, three of five skill
// orbs with the extend signal on the newest, two of four spell points, the
// boss's gauge draining.
void pushPlayHud()
{
    if (auto* life = pushHUDTask<TaskValueIndicator>("HUD/sefa_indicator.bnt")) {
        life->setValue(0.62f);
        life->traced = 0.8f;
    }
    if (auto* skills = pushHUDTask<TaskValueHUD>("HUD/sefa_skillCounter.bnt")) {
        skills->initValue(3000.0f, 5000.0f);
        static_cast<TaskScriptBase*>(skills)->bootThread("threadExtendSignal", -1);
    }
    if (auto* spells = pushHUDTask<TaskValueHUD>("HUD/sefa_spellCounter.bnt")) spells->initValue(2000.0f, 4000.0f);
    if (auto* boss = pushHUDTask<TaskValueIndicator>("HUD/boss_indicator.bnt")) {
        boss->batchType = TaskValueIndicator::kBossGaugeEntry;
        boss->setValue(0.35f);
        boss->traced = 0.5f;
    }
}

}  // namespace

void sceneHudPlay(render::CommandBuffer&)
{
    setHudValues();
    // The score and difficulty where the game's values put them.
    const std::pair<const char*, f32> layout[] = {
        {"uiScoreX", 940.0f},  {"uiScroeY", 16.0f},    {"uiScoreLabelX", 800.0f}, {"uiScoreLabelY", -24.0f},
        {"uiDiffX", 16.0f},    {"uiDiffY", 16.0f},     {"uiDiffWidth", 128.0f},   {"uiDiffHeight", 32.0f},
        {"healSmall", 25.0f},
    };
    for (const auto& [name, value] : layout) missionDouble::setGameValue(name, value);
    lookFrom(math::Vector3(0.0f, 90.0f, 300.0f), math::Vector3(0.0f, 60.0f, 0.0f));
    if (task::Camera* camera = render::getCurrentCamera()) {
        camera->aspect = 1280.0f / 720.0f;  // the HUD's own proportions, as the game's screen has them
        camera->buildViewProjection();
    }
    installGameLinks();  // as the game's boot does: the HUD's script classes and the item maker
    auto* scripts = SysScript::getInstance() ? nullptr : new SysScript;
    if (scripts) scripts->init(nullptr);
    auto* tasks = system::Task::getInstance() ? nullptr : new system::Task;
    if (tasks) tasks->init(nullptr);
    EffectZo effects;
    effects.init(nullptr);
    auto* ui = new SysUI;
    ui->init(nullptr);
    auto* player = new task::Locater;
    ui->setMainPlayer(player);
    ui->presetScore(482150);
    auto* items = new SysItem;
    items->init(nullptr);

    pushPlayHud();
    items->createItem(0, math::Vector3(-20.0f, 50.0f, 0.0f));
    // Twenty frames: the scripts lay their tasks out, the traces and the
    // extend signal run, the orb gathers its sparks.
    for (int frame = 0; frame < 20; ++frame) system::Task::getInstance()->update();

    // No backdrop sprite: the gauges and the orb draw through the effect
    // slots, before the screen's sprites; the frame's clear colour is the sky.
    ui->render();
    system::Task::getInstance()->renderTasks();

    items->term();
    delete items;
    system::Task::getInstance()->clearAll();
    ui->setMainPlayer(nullptr);
    player->release();
    ui->term();
    delete ui;
    // The tags keep their textures; the slots go with the system.
    effects.clearTags();
    effects.term();
    delete tasks;
    if (scripts) scripts->term();
    delete scripts;
}

}  // namespace gallery
