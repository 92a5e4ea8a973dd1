/*
 * Draws the ice boss posed in its shooting motion, then makes its attacks through the game's own
 * shooting methods and draws each set a different number of frames along. PosedVobbi overrides
 * launch, so the attacks are kept in its own list. stepAndDrawAttacks steps, draws and releases
 * them, then empties the list. An EffectZo is set up around the whole scene, and its ice model
 * gives the block drawn over the boss's head.
 */
#include "bossVobbiScene.h"

#include "EffectZo.h"
#include "TaskBulletVobbi.h"
#include "TaskVobbi.h"
#include "galleryContent.h"
#include "galleryLights.h"
#include "qeModel.h"
#include "qeMotion.h"
#include "qeRandom.h"
#include "qeTaskModel.h"

#include <vector>

namespace gallery {

using namespace qe;

namespace {

constexpr s32 kShootingMotion = 51;
constexpr f32 kPoseTime = 0.2f;
// The ice block part-way through its growth.
constexpr f32 kIceScale = 1.1f;

// The boss as the game makes it, its attacks kept for the picture instead
// of going to the attacks' list.
class PosedVobbi : public TaskVobbi {
public:
    ~PosedVobbi() override
    {
        // Releases only the attacks launched but never passed to stepAndDrawAttacks.
        for (TaskAttackBase* attack : made) attack->release();
    }
    void launch(TaskAttackBase* attack) override { made.push_back(attack); }

    // Every attack made so far stepped the frames, then drawn.
    void stepAndDrawAttacks(int frames)
    {
        for (TaskAttackBase* attack : made) {
            attack->hitRecord.needOwner = false;
            for (int frame = 0; frame < frames; ++frame) attack->update();
            attack->render();
            // Each attack is released here once, and the clear below keeps the destructor from
            // releasing it again.
            attack->release();
        }
        made.clear();
    }

    std::vector<TaskAttackBase*> made;
};

void drawIceBlock(const math::Vector3& position)
{
    EffectZo* effects = EffectZo::getInstance();
    // Nothing is drawn when there is no effects instance or no ice model.
    if (!effects || !effects->getIceModel()) return;
    auto* block = new task::Model();
    if (block->setModel(effects->getIceModel())) {
        block->setPos(position);
        block->setScale(math::Vector3(kIceScale, kIceScale, kIceScale));
        block->setup();
        block->update();
        block->lateUpdate();
        block->renderModel(nullptr, block, block->worldMatrix);
    }
    block->release();
}

}  // namespace

void sceneBossVobbi(render::CommandBuffer& buffer)
{
    lookFrom(math::Vector3(220.0f, 330.0f, 820.0f), math::Vector3(0.0f, 170.0f, 0.0f));
    drawFloor();
    EffectZo effects;
    effects.init(nullptr);
    // A fixed seed keeps the attacks' random parts the same on every run.
    qe::srand(20);
    auto* body = loadResource<resource::Model>(TaskVobbi::kModelPath);
    auto* motions = loadResource<resource::MotionPack>(TaskVobbi::kMotionPackPath);
    auto* boss = new PosedVobbi();
    if (body && motions && boss->setModel(body) && boss->setMotionPack(motions)) {
        boss->playMotion(kShootingMotion, kPoseTime);
        // The qualified calls run task::Model's own setup, update and lateUpdate, not any
        // TaskVobbi override.
        boss->qe::task::Model::setup();
        boss->qe::task::Model::update();
        boss->qe::task::Model::lateUpdate();
        boss->renderModel(nullptr, boss, boss->worldMatrix);
        // A fan some frames out, the icicles mid-slide, the big bullets rolling.
        boss->shootFan(1);
        // Each volley is drawn before the next is fired, so each shows at its own count: the fan
        // at 16 frames, the icicles at 18 and the big bullets at 5.
        boss->stepAndDrawAttacks(16);
        boss->shootIcicles(4);
        boss->stepAndDrawAttacks(18);
        boss->shootBigBullets(0);
        boss->stepAndDrawAttacks(5);
        // The block is drawn 300 units above the boss's position.
        drawIceBlock(*boss->getPos() + math::Vector3(0.0f, 300.0f, 0.0f));
    }
    // Released even when setup failed; the destructor then releases any attacks still held.
    boss->release();
    if (motions) motions->release();
    if (body) body->release();
    effects.clearTags();
    effects.term();
    pushSunAndSky(buffer);
}

}  // namespace gallery
