// TaskMerrow: the butterfly boss whose behaviour is her script
// "game/chara/merrow/merrow.bnt" ("updateAI", "updateMotionState"). The
// native side keeps an aura on her (the play follows her joint 0), her life
// bar, a damage stack of every hit, the three sprite textures of her shots,
// and her attack makers: butterflies and bullets flying out, homing or
// circling, two kinds of turning laser and a shock wave.
#pragma once

#include "TaskBoss.h"
#include "qeScreen.h"
#include "sysScriptValue.h"

class TaskHomingButterfly;
class TaskLaserHitback;
class TaskLaserRot;
class TaskLaserVelmor;
class TaskShockWave;
class TaskVelmorcho;

class TaskMerrow : public ScriptEnemyHooksAs<TaskMerrow, TaskBossBaseT<TaskScriptEnemy>> {
public:
    static constexpr const char* kModelPath = "game/chara/merrow/merrow.mdl";
    static constexpr const char* kMotionPackPath = "game/chara/merrow/motPack.mot";
    static constexpr const char* kScriptPath = "game/chara/merrow/merrow.bnt";
    static constexpr const char* kSpritePaths[3] = {"effect/merrow/tyou_taile.dds", "effect/merrow/bullet.dds",
                                                    "effect/merrow/bigBullet.dds"};
    enum Sprite { SpriteButterfly, SpriteBullet, SpriteBigBullet, SpriteCount };
    static constexpr qe::s32 kAuraPlay = 174;
    static constexpr qe::s32 kAuraJoint = 0;
    static constexpr float kAuraDrop = 130.0f;
    // Shots one maker call may make: a script's count beyond it is broken data.
    static constexpr qe::s32 kShotLimit = 256;

    TaskMerrow();

    void onFinalRelease() override;
    void update() override;
    void clearParent() override;
    void setEnableLifeBar(qe::b32 on) override;

    void addDamageStack(qe::s32 amount);
    // Degrees about Y from her to the player (to the origin without one).
    qe::f32 getShotAngle();
    // Hides the joint of the model task by that number (scaled to almost
    // nothing); a number the model lacks changes nothing.
    static void hideJoint(qe::task::Model& model, qe::s32 jointNumber);

    // --- attack makers (null when nothing was made) -----------------------------
    // With a player about, the ring and the swarm are turned so one of their
    // butterflies crosses where the player stands.
    TaskHomingButterfly* makeHoming(qe::s32 kind, const qe::math::Vector3& offset, const script::Vec4& motion,
                                    const qe::math::Vector3& homing, const script::Vec4& look,
                                    const qe::math::Vector3& shape, qe::f32 lifeTime, qe::f32 damage);
    void makeRadial(qe::s32 type, qe::s32 count, const script::Vec4& motion, qe::f32 height, qe::f32 startAngle,
                    qe::f32 radius, qe::f32 size, qe::f32 damage);
    void makeRing(qe::s32 kind, const script::Vec4& centre, const script::Vec4& motion, const script::Vec4& ring,
                  const script::Vec4& look, const script::Vec4& shape, qe::f32 lifeTime, qe::f32 damage);
    void makeVelmor(qe::s32 count, qe::f32 size, const script::Vec4& orbit, qe::f32 startAngle,
                    const script::Vec4& spin, qe::f32 lifeTime, qe::f32 height, qe::f32 damage);
    TaskLaserRot* makeLaser(const qe::math::Vector3& offset, qe::f32 yaw, qe::f32 turnRate, qe::f32 lifeTime,
                            qe::f32 activeWait, qe::f32 radius, qe::f32 length, qe::f32 damage);
    TaskLaserVelmor* makeLaserH(qe::s32 kind, qe::f32 lifeTime, qe::f32 releaseTime, qe::f32 activeWait,
                                qe::f32 radius, const script::Vec4& sweep, qe::f32 beamDistance, qe::f32 damage);
    TaskShockWave* makeShock(qe::f32 damage, qe::s32 ignored, qe::f32 maxRadius, qe::f32 radiusGrowth,
                             qe::f32 maxHeight, qe::f32 lifeTime, qe::f32 pushH, qe::f32 pushV);

    qe::screen::GraphHandle spriteHandles[SpriteCount] = {};
    qe::u64 aura = 0;

private:
    void loadContent();
    void openSprites();
    void followWithAura();
    void killAura();
    TaskHomingButterfly* shootButterfly(TaskHomingButterfly* shot, qe::s32 kind, const qe::math::Vector3& offset,
                                        const script::Vec4& motion, const qe::math::Vector3& homing,
                                        const script::Vec4& look, const qe::math::Vector3& shape, qe::f32 lifeTime,
                                        qe::f32 damage);
    void dressButterfly(TaskHomingButterfly& shot, qe::s32 kind);
    float turnRingOntoPlayer(const qe::math::Vector3& centre, const script::Vec4& ring, qe::f32 yawDegrees);
    float leadSwarmOntoPlayer(const TaskVelmorcho& first);
    void armLaser(TaskLaserHitback& laser, qe::f32 damage, qe::f32 lifeTime, qe::f32 activeWait, qe::f32 radius);
    qe::math::Matrix worldMatrix();
};

template <>
void defineScriptClass<TaskMerrow>();
