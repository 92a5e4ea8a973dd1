// TaskGaldor: the giant robot boss. Its body carries sub-collisions of which
// two are its arms, each with a life and a small life bar of its own, and a
// third an armoured part that only rings when struck; its own life falls only
// from hits on its body capsule. The script decides when an arm is lost (it
// releases the arm's volume, and the arm's mesh vanishes) and how the fight
// ends. It attacks with a shock wave along the ground, a punch on a joint, a
// laser from its face, a laser at its feet that lasts while it stays in its
// focus state, and a flash at the player that leaves burning embers where the
// player stood.
#pragma once

#include "TaskAttackArea.h"
#include "TaskEnemyMultiCollision.h"
#include "TaskHUD.h"
#include "sysScriptValue.h"

class TaskGaldor : public ScriptEnemyHooksAs<TaskGaldor, TaskEnemyMultiCollision> {
public:
    static constexpr const char* kModelPath = "game/chara/galdor/galdor.mdl";
    static constexpr const char* kMotionPackPath = "game/chara/galdor/motPack.mot";
    static constexpr const char* kScriptPath = "game/chara/galdor/galdor.bnt";
    static constexpr qe::s32 kArmCount = 2;
    // Sub-collision ids: 0 and 1 the arms, 2 the armour.
    static constexpr qe::s32 kArmourCollision = 2;
    static constexpr qe::s32 kHeadNode = 4;
    static constexpr qe::s32 kArmMeshNodes[kArmCount] = {11, 21};
    static constexpr qe::s32 kArmJoints[kArmCount] = {13, 23};
    // The action state in which the head follows the player and the foot laser lives.
    static constexpr qe::s32 kFocusState = 7;
    static constexpr qe::u32 kArmourSound = 43;
    static constexpr qe::f32 kArmBarTime = 5.0f;
    // The scale that hides a lost arm's mesh.
    static constexpr qe::f32 kHiddenScale = 1.1920929e-7f;

    struct Arm {
        qe::s32 life = 0;
        qe::s32 maxLife = 0;
    };

    TaskGaldor();
    ~TaskGaldor() override;

    void update() override;
    void lateUpdate() override;
    void render() override;
    void clearParent() override;
    qe::b32 setModel(qe::resource::Model* model) override;
    void createCollision() override;
    void setEnableLifeBar(qe::b32 on) override;
    qe::s32 getCharaGroup() const override { return GroupBoss; }
    void applyHit(const HitRecord& record) override;
    void showDamageNumber(const HitRecord& record, qe::s32 lost) override;
    qe::b32 isTargetable() override { return true; }

    // --- attack makers: every attack aims at the player group, draws its
    // collision and is pushed on the attacks' list; damages lose their fraction.
    void makeWave(float damage, const qe::math::Vector3& direction, const qe::math::Vector3& halfExtents,
                  const qe::math::Vector3& offset, float lifeTime, float hitBackUp, float hitBackPower);
    void makePunch(float damage, qe::s32 joint, const qe::math::Vector3& offset, float radius, float lifeTime,
                   float hitBackPower, float hitBackUp, float activeWait);
    // Nothing without a main player.
    void makeFlash(float damage, const qe::math::Vector3& offset, const qe::math::Vector3& sidePush, float lifeTime,
                   float activeWait, float radius, float length);
    void makeBottomLaser(float damage, const qe::math::Vector3& offset, const qe::math::Vector3& sidePush,
                         float lifeTime, float activeWait, float radius, float length);
    // Nothing when the model has no head node.
    void makeFaceLaser(float damage, qe::s32 play, const qe::math::Vector3& jointOffset,
                       const qe::math::Vector3& sidePush, float lifeTime, float activeWait, float radius,
                       float length);

    // --- arms -----------------------------------------------------------------
    void setMinibarOffset(const script::Point& pixels, const qe::math::Vector3& worldOffset);
    // An arm other than 0 or 1 is the failed check "index over": 0, nothing changed.
    qe::s32 getArmLife(qe::s32 arm) const;
    qe::s32 getDamageStack(qe::s32 arm) const;
    void clearDamageStack(qe::s32 arm);
    // The glow of every material goes out; the number of materials changed.
    qe::s32 offEmissive();

    TaskValueIndicator* getLifeBar() const { return lifeBar.get(); }

    // The gauge belongs to task list 1; the boss only refers to it.
    qe::WeakRef<TaskValueIndicator> lifeBar;
    Arm arms[kArmCount];
    Minibar armBars[kArmCount];
    qe::s32 armDamageStacks[kArmCount] = {0, 0};
    qe::f32 headLook = 0.0f;

private:
    static bool isArm(qe::s32 arm);
    void loadResources();
    void hideLostArms();
    void turnHead();
    void countDownArmBars();
    void killLifeBar();
    void closeArmBars();
    // The arm a struck sub-collision belongs to, or -1.
    qe::s32 struckArm(const HitRecord& record) const;
};

// The foot laser: it ends as soon as its boss leaves the focus state.
class TaskGaldorBottomLaser : public TaskLaserHitback {
public:
    void update() override;
};

// The face laser follows the boss's head node, and its play with it.
class TaskFaceLaser : public TaskLaserHitback {
public:
    qe::b32 setup() override;
    void update() override;
    void clearParent() override;

    qe::u64 playHandle = 0;
    qe::s32 joint = -1;
    qe::math::Vector3 jointOffset{0.0f, 0.0f, 0.0f};

private:
    void followJoint();
};

// The flash: once emberDelay has passed it leaves embers at emberPos.
class TaskLaserGaldor : public TaskLaserHitback {
public:
    void update() override;

    qe::math::Vector3 emberPos{0.0f, 0.0f, 0.0f};
    qe::s32 emberPlay = -1;
    qe::s32 emberDamage = 0;
    qe::f32 emberRadius = 10.0f;
    qe::f32 emberLifeTime = 1.0f;
    qe::f32 emberDelay = 0.1f;
    qe::b32 embersMade = 0;

private:
    void makeEmbers();
};

// Burning embers on the ground; their play stops looping when they end.
class TaskAttackEmbers : public TaskAttackBase {
public:
    void clearParent() override;

    qe::u64 playHandle = 0;
};

template <>
void defineScriptClass<TaskGaldor>();
