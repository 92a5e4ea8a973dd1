/*
 * Draws the sword boss part-way into its swing, with a trail following the blade tip, the shield
 * model in its raised pose, a translucent sphere ahead of him and five rings in a fan. Both models
 * turn kFacing radians about Y, which the sphere and the ring fan use too, so everything lines up.
 * The EffectZo lives for the whole scene: init runs before the models and the trail, and clearTags
 * and term run after everything is drawn.
 */
#include "bossScenesTarren.h"

#include "EffectZo.h"
#include "ModTrail.h"
#include "TaskTarren.h"
#include "galleryContent.h"
#include "galleryLights.h"
#include "qeModel.h"
#include "qeMotion.h"
#include "qeRenderRequest.h"
#include "qeTaskModel.h"

#include <cmath>

namespace gallery {

using namespace qe;

namespace {

constexpr f32 kFrame = 1.0f / 60.0f;
constexpr s32 kSwingMotion = 2;
constexpr s32 kShieldRaised = 1;
constexpr int kSwingFrames = 12;
// Turned a little toward the camera, so the shield and the blade both show.
constexpr f32 kFacing = 0.6f;

// A model task of the pair of files, playing the motion of that number.
task::Model* posedModel(const char* modelPath, const char* motionPath, s32 motion)
{
    auto* body = loadResource<resource::Model>(modelPath);
    auto* motions = loadResource<resource::MotionPack>(motionPath);
    // Stays null if either file fails to load, and callers then skip that model.
    task::Model* task = nullptr;
    if (body && motions) {
        task = new task::Model();
        task->transform.rotation.rotationAxis(math::AXIS_Y, kFacing);
        const s32 index = motions->findMotionIndex(motion);
        // Even if a step fails, the task is still set up and returned. The motion then starts at
        // time 0.
        if (task->setModel(body) && task->setMotionPack(motions) && index >= 0) task->playMotionIndex(u32(index), 0.0f);
        task->setup();
    }
    if (motions) motions->release();
    if (body) body->release();
    return task;
}

void step(task::Model* task)
{
    // A null task is allowed, as the shield may fail to load.
    if (!task) return;
    task->update();
    task->lateUpdate();
}

// Five rings thrown in a fan, some frames out from the boss's hand.
void drawRingFan()
{
    for (int i = -2; i <= 2; ++i) {
        // Neighbouring rings are 0.26 radians apart, centred on the facing; for example, i = -2
        // gives 0.6 - 0.52 = 0.08.
        const f32 yaw = kFacing + f32(i) * 0.26f;
        auto* ring = new TaskBulletNono();
        ring->setCollisionSphere(24.0f);
        // The outer rings sit further out: 230 at i = 0, 255 at i = ±1 and 330 at i = ±2.
        const f32 out = 230.0f + 25.0f * f32(i * i);
        ring->setPos(math::Vector3(std::sin(yaw) * out, 60.0f, std::cos(yaw) * out));
        ring->render();
        ring->release();
    }
}

}  // namespace

void sceneBossTarren(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(260.0f, 260.0f, 560.0f), math::Vector3(60.0f, 90.0f, 60.0f));
    drawFloor();
    EffectZo effects;
    effects.init(nullptr);
    task::Model* boss = posedModel("game/chara/chara0010/tarren.mdl", "game/chara/chara0010/motPack.mot", kSwingMotion);
    task::Model* shield = posedModel(TaskTarren::kShieldModel, TaskTarren::kShieldMotions, kShieldRaised);
    if (boss) {
        ModTrail trail;
        // One sixth of kFrame.
        trail.subStepTime = 1.0f / 360.0f;
        trail.fadePerFrame = -0.055f;
        step(boss);
        if (trail.attach(boss, TaskTarren::kSwordJoint, math::Vector3(0.0f, 0.0f, TaskTarren::kBladeLength))) {
            trail.setEnable(1);
            // Both models are stepped before each trail update, so the trail reads the sword joint
            // at that frame's pose.
            for (int frame = 0; frame < kSwingFrames; ++frame) {
                step(boss);
                step(shield);
                trail.update(kFrame);
            }
        }
        // Rendered even if attach failed.
        trail.render(TaskTarren::kTrailEffectSlot);
        boss->renderModel(nullptr, boss, boss->worldMatrix);
        if (shield) shield->renderModel(nullptr, shield, shield->worldMatrix);
    }
    // The tackle's reach ahead of him, as its debug sphere shows it.
    const math::Vector3 reach(std::sin(kFacing) * 70.0f, 70.0f, std::cos(kFacing) * 70.0f);
    render::requestSphere(reach, 90.0f, Color(255, 80, 40, 90), 65539, 1);
    drawRingFan();
    const Point2 position{8, 8};
    render::requestString2D("boss tarren: charge, shield, rings", &position, Color(255, 255, 255, 255), 0, 1, nullptr);
    // Released only after their render requests are made.
    if (shield) shield->release();
    if (boss) boss->release();
    pushSunAndSky(buffer);
    effects.clearTags();
    effects.term();
}

}  // namespace gallery
