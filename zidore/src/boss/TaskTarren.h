// TaskTarren: the sword-and-shield boss. Its script decides everything it
// does; the native side gives it a shield that swallows hits while raised, a
// trail on its sword, a shield model of its own whose motion the script picks,
// a damage stack that counts the player's slashes once and everything else
// twice (at half the harm), a tackle and a thrown ring, and the burst of its
// defeat. TaskBulletNono is the thrown ring.
#pragma once

#include "ModTrail.h"
#include "TaskBoss.h"
#include "TaskBullet.h"

class TaskObjectBase;

class TaskBulletNono : public TaskBulletBase {
public:
    static constexpr int kEffectSlot = 30;

    void render() override;

    qe::render::effect::SpritePointElement sprite;
};

class TaskTarren : public ScriptEnemyHooksAs<TaskTarren, TaskBossBaseT<TaskScriptEnemy>> {
public:
    static constexpr const char* kScriptPath = "game/chara/chara0010/tarren.bnt";
    static constexpr const char* kShieldModel = "game/chara/tarr_EF/tateEF.mdl";
    static constexpr const char* kShieldMotions = "game/chara/tarr_EF/motPack.mot";
    static constexpr qe::s32 kSwordJoint = 310;
    static constexpr float kBladeLength = 150.0f;
    static constexpr int kTrailEffectSlot = 28;
    static constexpr int kShieldTaskList = 1;
    static constexpr int kFinishTaskList = 2;
    // Closer than this (on the ground plane) the player's hits count as guarded.
    static constexpr float kGuardRange = 300.0f;
    static constexpr qe::u32 kGuardSound = 43;
    static constexpr qe::u32 kDeathSound = 21;
    // The player's combo slashes.
    static constexpr qe::s32 kSlashAttackType = 1;

    TaskTarren();
    ~TaskTarren() override;

    void update() override;
    void lateUpdate() override;
    void render() override;
    void buildForm(qe::gui::FormInfo* form) override;
    void clearParent() override;
    qe::b32 setModel(qe::resource::Model* newModel) override;
    bool isGuardEnable() const override { return guardOn != 0; }
    void applyHit(const HitRecord& record) override;
    void onDeath() override;
    void killLifebar() override;

    // What the script calls (the names are the script's).
    void setEnableTrail(qe::s32 unusedIndex, bool on);
    void clearTrail(qe::s32 unusedIndex);
    void guardEnable(bool on) { guardOn = on ? 1 : 0; }
    qe::s32 getGuardDamage() const { return guardDamage; }
    void clearGuardDamage() { guardDamage = 0; }
    void setDamageStack(qe::s32 value) { damageStack = value; }
    // A negative index names no motion: refused with a script error.
    void playEffectMotion(qe::s32 index);
    qe::s32 getEffectMotionIndex() const { return effectMotionIndex; }
    void makeTackle(float radius, float hitBackPower, float hitBackUp, float activeWait, float forward,
                    float lifeTime, float down, float damage);
    void makeNono(float radius, float lifeTime, float yaw, float distance, float direction, float speed,
                  float unused, float damage);

    TaskObjectBase* getShield() const { return shield.get(); }

    ModTrail trail;
    qe::WeakRef<TaskObjectBase> shield;
    qe::s32 effectMotionIndex = 0;
    qe::b32 guardOn = 0;
    qe::s32 guardDamage = 0;

private:
    void makeShield();
    void placeShield();
    void killShield();
    void leaveCamera();
    // Guarded: counted when the player stands close, the life kept.
    void absorbHit(const HitRecord& record);
    void sufferHit(const HitRecord& record);
    void creditAttacker(const HitRecord& record);
};

template <>
void defineScriptClass<TaskTarren>();
