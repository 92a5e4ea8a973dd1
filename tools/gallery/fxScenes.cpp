// The game's effect tasks stepped for a while with a fixed seed, then drawn
// through the resident effect slots as the game draws them.
#include "fxScenes.h"

#include "EffectZo.h"
#include "ModTrail.h"
#include "TaskAttackIssue.h"
#include "TaskBullet.h"
#include "TaskBulletVobbi.h"
#include "TaskEffectLocater.h"
#include "TaskEffectTexAnim.h"
#include "TaskFinishEffect.h"
#include "TaskLumet.h"
#include "galleryContent.h"
#include "galleryLights.h"
#include "qeCommandBuffer.h"
#include "qeModel.h"
#include "qeMotion.h"
#include "qeRandom.h"
#include "qeTaskModel.h"

#include <cmath>

namespace gallery {

using namespace qe;

namespace {

constexpr f32 kFrame = 1.0f / 60.0f;

// The game's effect system for one scene: the resident slots filled, their
// tags let go before the system ends.
class SceneEffects {
public:
    SceneEffects() { effects_.init(nullptr); }
    ~SceneEffects()
    {
        effects_.clearTags();
        effects_.term();
    }

private:
    EffectZo effects_;
};

// The humanoid twenty frames into its attack at the position, with a trail
// behind its right hand fading toward the start of the swing.
void drawSwingWithTrail(const math::Vector3& position, const ColorFloat& colour)
{
    if (!content().humanoid || !content().motions) return;
    const s32 attack = content().motions->findMotionIndex(2);
    auto* model = new task::Model();
    model->transform.translation = position;
    if (attack >= 0 && model->setModel(content().humanoid) && model->setMotionPack(content().motions)) {
        model->playMotionIndex(u32(attack), 0.0f);
        model->setup();
        model->update();
        ModTrail trail;
        trail.fadePerFrame = -0.03f;
        trail.colour = colour;
        trail.baseOffset = math::Vector3(0.0f, -10.0f, 0.0f);
        if (trail.attach(model, 13, math::Vector3(0.0f, -60.0f, 0.0f))) {
            trail.setEnable(1);
            for (int frame = 0; frame < 20; ++frame) {
                model->update();
                model->lateUpdate();
                trail.update(kFrame);
            }
            trail.render(4);
        }
        model->renderModel(nullptr, model, model->worldMatrix);
    }
    model->release();
}

ParamRandumParticle fountain(const ColorFloat& from, const ColorFloat& to)
{
    ParamRandumParticle param;
    param.color0 = from;
    param.color1 = to;
    param.radius = 0.35f;
    param.atten = 0.985f;
    param.life0 = 0.8f;
    param.life1 = 1.4f;
    param.speed0 = 5.0f;
    param.speed1 = 8.0f;
    param.size0 = 14.0f;
    param.size1 = 30.0f;
    return param;
}

}  // namespace

// Two locators spraying for a second and a half: warm sparks falling back
// from a line on the left, a cool column rising straight on the right.
void sceneFxLocator(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(0.0f, 170.0f, 520.0f), math::Vector3(0.0f, 110.0f, 0.0f));
    drawFloor();
    SceneEffects effects;
    qe::srand(105);
    struct Spray {
        f32 x;
        f32 gravity;
        f32 lineLength;
        s32 slot;
        ColorFloat from;
        ColorFloat to;
    };
    const Spray sprays[] = {
        {-130.0f, 0.1f, 80.0f, 0, {1.0f, 0.8f, 0.3f, 0.9f}, {1.0f, 0.3f, 0.1f, 0.6f}},
        {140.0f, 0.0f, 10.0f, 1, {0.3f, 0.7f, 1.0f, 0.8f}, {0.6f, 0.3f, 1.0f, 0.5f}},
    };
    for (const Spray& spray : sprays) {
        auto* locater = new TaskEffectLocater();
        locater->transform.translation = math::Vector3(spray.x, 0.0f, 0.0f);
        locater->transform.rotation.rotationAxis(math::AXIS_X, -1.5707964f);  // +Z points up
        locater->initDriverDir(0, 512);
        const ParamRandumParticle param = fountain(spray.from, spray.to);
        for (int frame = 0; frame < 60; ++frame) {
            locater->launchRandomDirLine(0, 4, math::Vector3(spray.lineLength, 0.0f, 0.0f), param, spray.gravity);
            locater->drivers[0].update(kFrame, locater->gravity[0]);
        }
        locater->drawDirParticle(0, spray.slot);
        locater->release();
    }
    pushSunAndSky(buffer);
}

// The two boss finish bursts a third of a second in, seen from above: the tinted and white cells of
// the Ruk burst on the left, the Vobbi burst on the right.
void sceneFxFinish(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(0.0f, 900.0f, 1300.0f), math::Vector3(0.0f, 90.0f, 0.0f));
    drawFloor();
    SceneEffects effects;
    qe::srand(26);
    TaskFinishEffect* bursts[] = {new TaskRukFinish(), new TaskVobbiFinish()};
    const f32 xs[] = {-450.0f, 450.0f};
    for (int i = 0; i < 2; ++i) {
        TaskFinishEffect* burst = bursts[i];
        burst->transform.translation = math::Vector3(xs[i], 90.0f, 0.0f);
        if (burst->setup()) {
            for (int frame = 0; frame < 20; ++frame) burst->update();
            burst->render();
        }
        burst->terminate();
        burst->release();
    }
    pushSunAndSky(buffer);
}

// Hit flashes part way through their cells: the growing, fading damage
// flash at three moments, a spark and a bullet cancel, and a spinning flash
// whose cell is fixed.
void sceneFxTexAnim(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(0.0f, 100.0f, 330.0f), math::Vector3(0.0f, 100.0f, 0.0f));
    drawFloor();
    SceneEffects effects;
    struct Flash {
        f32 x;
        f32 y;
        s32 slot;
        int frames;
        s32 sizeMode;
        f32 sizeRate;
        f32 alphaRate;
        b32 byTime;
    };
    const Flash flashes[] = {
        {-130.0f, 150.0f, 12, 2, 1, 1.05f, -0.02f, 1}, {-10.0f, 150.0f, 12, 6, 1, 1.05f, -0.02f, 1},
        {110.0f, 150.0f, 12, 12, 1, 1.05f, -0.02f, 1}, {-110.0f, 55.0f, 8, 6, 1, 1.05f, 0.0f, 1},
        {0.0f, 55.0f, 7, 10, 2, 0.1f, 0.0f, 1},        {110.0f, 55.0f, 13, 12, 0, 0.0f, 0.0f, 0},
    };
    for (const Flash& flash : flashes) {
        auto* task = new TaskEffectTexAnim();
        task->effectSlot = flash.slot;
        task->frameTime = 2.0f;
        task->sizeMode = flash.sizeMode;
        task->sizeRate = flash.sizeRate;
        task->alphaRate = flash.alphaRate;
        task->playByTime = flash.byTime;
        task->fixedFrame = 1;
        task->spinRate = flash.byTime ? 0.0f : 0.05f;
        task->baseSize = 90.0f;
        task->transform.translation = math::Vector3(flash.x, flash.y, 0.0f);
        task->setup();
        for (int frame = 0; frame < flash.frames; ++frame) task->update();
        task->render();
        task->terminate();
        task->release();
    }
    pushSunAndSky(buffer);
}

// The humanoid half way through its attack with a trail behind its right
// hand: the last half second of the swing, fading toward its start.
void sceneFxBladeTrail(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(40.0f, 140.0f, 240.0f), math::Vector3(0.0f, 90.0f, 0.0f));
    drawFloor();
    SceneEffects effects;
    drawSwingWithTrail(math::Vector3(0.0f, 0.0f, 0.0f), ColorFloat(0.6f, 0.85f, 1.0f, 1.0f));
    pushSunAndSky(buffer);
}

namespace {

// Steps a bullet made outside the task system and draws it.
void stepAndDraw(TaskBulletBase* bullet, int frames)
{
    bullet->hitRecord.needOwner = false;
    for (int frame = 0; frame < frames; ++frame) bullet->update();
    bullet->render();
    bullet->release();
}

// The ice boss's bullets at the back: a fan of streaks, a big rolling ball
// and two icicles turned to fly after their slide.
void drawIceBullets()
{
    // A fan toward +X, spread as the boss fires it, some frames out.
    const math::Vector3 muzzle(-160.0f, 120.0f, -250.0f);
    for (int i = 0; i <= 6; ++i) {
        const f32 a = -1.0471976f + f32(i) * 0.3490659f;  // 60 degrees either side of +X
        const math::Vector3 dir(std::cos(a), 0.0f, std::sin(a));
        auto* streak = new TaskBulletVobbi();
        streak->setPos(muzzle + dir * 50.0f);
        streak->setVelocity(dir * 13.0f);
        stepAndDraw(streak, 14);
    }
    auto* ball = new TaskRollingBullet();
    ball->setPos(math::Vector3(-420.0f, 90.0f, -700.0f));
    stepAndDraw(ball, 3);
    for (int side = -1; side <= 1; side += 2) {
        auto* icicle = new TaskIcicleFall();
        icicle->setDirection(math::Vector3(f32(side), 0.0f, 0.0f));
        icicle->slideDistance = 120.0f;
        icicle->turnAngle = -f32(side) * 1.2f;
        icicle->setPos(math::Vector3(40.0f, 230.0f, -250.0f));
        stepAndDraw(icicle, 36);
    }
}

}  // namespace

// The attacks' looks: a bomb's arc traced by the small enemies' shots (their
// three images in turn), a swing's slash trail beside it, the hit spark
// where the arc comes down and the ice boss's bullets behind.
void sceneAttacks(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(0.0f, 160.0f, 420.0f), math::Vector3(0.0f, 110.0f, 0.0f));
    drawFloor();
    SceneEffects effects;

    // The bomb flies by its own update; a shot marks every fourth frame.
    auto* bomb = new TaskAttackBomb();
    bomb->hitRecord.needOwner = false;
    bomb->hitRecord.lifeTime = 10.0f;
    bomb->setPos(math::Vector3(-200.0f, 40.0f, 0.0f));
    bomb->velocity = math::Vector3(4.5f, 9.0f, 0.0f);
    bomb->gravity = 0.3f;
    for (int frame = 0; frame < 63; ++frame) {  // down to the floor
        bomb->update();
        if (frame % 4 != 0) continue;
        auto* mark = new TaskBulletZako();
        mark->image = frame / 4;
        mark->setPos(*bomb->getPos());
        mark->render();
        mark->release();
    }
    const math::Vector3 landing = *bomb->getPos();
    bomb->release();

    // The hit spark where the arc comes down, some frames into its cells.
    auto* spark = new TaskEffectTexAnim();
    spark->effectSlot = 12;
    spark->baseSize = 140.0f;
    spark->frameTime = 2.0f;
    spark->sizeMode = TaskEffectTexAnim::SizeScaled;
    spark->sizeRate = 1.05f;
    spark->fixedFrame = 1;
    spark->color = ColorFloat(0.9f, 0.9f, 0.7f, 1.0f);
    spark->transform.translation = landing;
    spark->setup();
    for (int frame = 0; frame < 4; ++frame) spark->update();
    spark->render();
    spark->terminate();
    spark->release();

    // The slash: a swing with its trail beside the arc.
    drawSwingWithTrail(math::Vector3(170.0f, 0.0f, -80.0f), ColorFloat(1.0f, 0.7f, 0.4f, 1.0f));
    drawIceBullets();
    pushSunAndSky(buffer);
}

// The main player a third of the way through the first swing of its combo,
// its sword trail sweeping behind the blade, and its companion spirit
// drifting in from where it appeared beside the player.
void scenePlayerCombo(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(120.0f, 190.0f, 330.0f), math::Vector3(0.0f, 110.0f, 0.0f));
    drawFloor();
    SceneEffects effects;
    qe::srand(31);
    auto* body = loadResource<resource::Model>("game/chara/chara0000/sefra.mdl");
    auto* motions = loadResource<resource::MotionPack>("game/chara/chara0000/motPack.mot");
    auto* player = new task::Model();
    player->transform.rotation.rotationAxis(math::AXIS_Y, 0.5f);
    const s32 swing = motions ? motions->findMotionIndex(40) : -1;
    if (body && swing >= 0 && player->setModel(body) && player->setMotionPack(motions)) {
        player->playMotionIndex(u32(swing), 0.0f);
        player->setup();
        player->update();
        // The first trail of the player: the blade's length from the sword joint.
        ModTrail trail;
        trail.subStepTime = 1.0f / 360.0f;
        trail.fadePerFrame = -0.055f;
        trail.shrinkPerFrame = 1.0f;
        auto* spirit = new TaskLumet();
        spirit->setOwner(player);
        spirit->resetPosition();
        spirit->setup();
        if (trail.attach(player, 305, math::Vector3(0.0f, 0.0f, 120.0f))) {
            trail.setEnable(1);
            for (int frame = 0; frame < 14; ++frame) {
                player->update();
                player->lateUpdate();
                trail.update(kFrame);
            }
        }
        for (int frame = 0; frame < 40; ++frame) spirit->update();
        trail.render(4);
        spirit->render();
        spirit->release();
        player->renderModel(nullptr, player, player->worldMatrix);
    }
    player->release();
    if (motions) motions->release();
    if (body) body->release();
    pushSunAndSky(buffer);
}

}  // namespace gallery
