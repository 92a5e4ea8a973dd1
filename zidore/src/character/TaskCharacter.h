// TaskCharacter: the base of everything that has life and can be hit. On top
// of the object physics it keeps life and its limits, invincibility, the
// damage queue that attacks fill and its per-frame application, the motion
// table chained by motion states, the script's action state, the Y-attitude
// tracer, the floating mini life bar and the character system's registry.
#pragma once

#include "TaskObject.h"
#include "qeMath.h"

#include <string>
#include <vector>

class ResCharaLocation;
class ResScript;
class TaskCharacter;
class TaskEnemy;

// What the main player character takes over from the stage records played
// so far when a mission creates or reuses it.
class RecordPlayer {
public:
    virtual void setSkillUnitCount(qe::s32 count) = 0;
    virtual bool setLevelValue(qe::s32 level) = 0;

protected:
    ~RecordPlayer() = default;
};

// What an attack copies into the damage queue of a character it hits.
struct HitRecord {
    qe::s32 groupTarget = 2;
    qe::s32 attackType = 0;
    qe::s32 damage = 1;
    qe::f32 lifeTime = 60.0f;
    qe::f32 activeWait = 0.0f;
    qe::s32 cancelTarget = 0;
    qe::f32 hitStopTime = 0.0f;
    qe::f32 hitStopRatio = 0.3f;
    qe::s32 hitCountMax = 1;
    bool needOwner = true;
    bool damageSelf = false;
    bool hitSerial = false;
    bool eraseByChara = true;
    bool allowCancel = true;
    bool down = false;
    bool hitLimit = false;
    bool hitBackground = true;
    // The attacking character, held weakly: it may die before the hit is applied.
    qe::WeakRef<TaskCharacter> owner;
    qe::math::Vector3 attackPos{0.0f, 0.0f, 0.0f};
    qe::math::Vector3 hitPos{0.0f, 0.0f, 0.0f};
    qe::f32 elapsed = 0.0f;
    qe::f32 reactionTime = 0.5f;
    qe::math::Vector3 hitBack{0.0f, 0.0f, 0.0f};
    const void* hitCollision = nullptr;  // identity only, never dereferenced
};

// One entry of a character's motion table.
struct MotionInfo {
    using Callback = qe::b32 (TaskCharacter::*)(qe::s32, qe::s32);

    qe::s32 motionNumber = 0;
    qe::f32 blendTime = 0.0f;
    qe::b32 hold = 0;
    qe::b32 startAtZero = 0;
    TaskCharacter* callbackObject = nullptr;  // the character itself when set
    Callback callback = nullptr;
    qe::s32 callbackArg0 = 0;
    qe::s32 callbackArg1 = 0;
    qe::s32 next = -1;  // -1: entry 0
};

// The pull of a hit character in front of its attacker.
struct HitBackFollow {
    qe::WeakRef<qe::task::Locater> source;
    qe::f32 duration = 0.25f;
    qe::f32 elapsed = 0.0f;
    qe::f32 distance = 60.0f;
    qe::f32 rate = 0.3f;
};

struct Minibar {
    qe::s64 handle = 0;  // screen graph handle, 0 until first drawn
    qe::f32 showTime = 0.0f;
    qe::s32 screenOffsetX = -32;
    qe::s32 screenOffsetY = 16;
    qe::math::Vector3 worldOffset{0.0f, 0.0f, 0.0f};
};

class TaskCharacter : public ScriptHooksAs<TaskCharacter, TaskObject> {
public:
    static constexpr qe::f32 kEpsilon = 1.1920929e-7f;
    // Character groups, one bit each.
    enum Group : qe::s32 { GroupPlayer = 2, GroupCompanion = 4, GroupZako = 8, GroupBoss = 16, GroupGimmick = 32 };

    TaskCharacter();
    ~TaskCharacter() override;

    void onFinalRelease() override;
    qe::b32 setup() override;
    void update() override;
    void postUpdate() override;
    void lateUpdate() override;
    void render() override;
    void terminate() override;
    qe::b32 isUpdateEnable() const override;
    void buildForm(qe::gui::FormInfo* form) override;
    void createCollision() override;
    void followFloor(const qe::collision::Contact& contact) override;

    virtual void setEnableLifeBar(qe::b32) {}
    virtual void setupMotionTable() {}
    virtual void updateMotionState();
    virtual qe::s32 getCharaGroup() const { return 0; }
    virtual qe::f32 getDamageReactionTime(const HitRecord& record) const { return record.reactionTime; }
    virtual bool isGuardEnable() const { return false; }
    virtual void processDamageQueue();
    virtual void applyHit(const HitRecord& record);
    virtual void showDamageNumber(const HitRecord& record, qe::s32 lost);
    virtual void onDeath();
    virtual void onAttackHit(TaskCharacter*, const HitRecord&) {}
    virtual void killLifebar() {}

    // --- life and damage -------------------------------------------------
    // The script's "isAlive": invincible or life left (the task's own isAlive is its state).
    bool isCharaAlive() const { return invincible != 0 || life > 0; }
    bool isInvincible() const { return invincible != 0; }
    void setInvincible(bool on) { invincible = on ? 1 : 0; }
    qe::s32 getLife() const { return life; }
    void setInitialLife(qe::s32 value) { initialLife = life = value; }
    void setLife(qe::s32 value) { life = value < initialLife ? value : initialLife; }
    qe::s32 resetLife() { return life = initialLife; }
    // life / initialLife; 0 while the initial life is 0.
    qe::f32 getLifeRatio() const;
    bool isDamaged() const { return damageTime > kEpsilon; }
    qe::s32 getDamageCount() const { return static_cast<qe::s32>(damageQueue.size()); }
    bool isExistAttackTypeInDamageQueue(qe::s32 type) const;
    void pushDamage(const HitRecord& record) { damageQueue.push_back(record); }

    // --- motion and action states ------------------------------------------
    qe::s32 addMotionInfo(qe::s32 number, qe::f32 blendTime, bool hold);
    qe::s32 addMotionInfoEx(qe::s32 number, qe::f32 blendTime, bool hold, bool startAtZero, qe::s32 next);
    bool setMotionState(qe::u32 state, bool force);
    void setActionState(qe::s32 state);
    // Motion-end callbacks: the action ends (and with it the invincibility).
    qe::b32 endAction(qe::s32, qe::s32);
    qe::b32 endActionVulnerable(qe::s32, qe::s32);

    // --- orientation -------------------------------------------------------
    void setTraceAttitudeTargetYAngle(qe::f32 degrees);
    void rotateY(qe::f32 degrees, bool self);
    qe::math::Vector3 calcBulletVec(qe::f32 pitch, qe::f32 yaw) const;
    qe::f32 getTargetAngleRelative();

    // --- other systems -----------------------------------------------------------
    // The character as an enemy, null when it is none (the enemy class
    // answers itself).
    virtual TaskEnemy* enemy() { return nullptr; }
    // A body of several volumes: a hit lands on one part of it, so the
    // effects of a hit go where it struck (the many-part enemy answers true).
    virtual bool hasManyParts() const { return false; }
    // Whether the game camera may keep this enemy as a target (asked of
    // enemies only). Every class that can become a target answers for
    // itself; this default reports the missing answer once per class and
    // says true.
    virtual qe::b32 isTargetable();
    // The circle an enemy acts in, as its location entry places it; other
    // characters have none.
    virtual void setActionCircle(const qe::math::Vector3&, qe::f32) {}
    // On: the game camera adjusts its distance to keep this character in
    // view; off: it stops adjusting and forgets all its targets.
    void setCameraAdjust(bool on);
    // The main player character's skill units and level from the records of
    // the current mode so far; nothing for any other character or when no
    // record runs.
    void applyRecordToPlayer();

    // --- scripts, items, effects ---------------------------------------------
    // Keeps a compiled script below the resource root for the character's life.
    bool loadExtScript(const char* path);
    // The request of every held sub-script again (the form's reload button).
    void reloadSubScripts(int, int);
    qe::s32 dropItem(qe::s32 kind, const qe::math::Vector3& offset);
    // Where dropped items are made (the boot registers the item system's,
    // the shutdown clears it): the new item's id, 0 when none was made.
    // Without one nothing drops.
    using ItemMaker = qe::s32 (*)(qe::s32 kind, const qe::math::Vector3& position);
    static void setItemMaker(ItemMaker maker);
    void setModelAlpha(qe::f32 alpha);
    // The unique character's location entry, marked destroyed at its death.
    void setLocation(ResCharaLocation* resource, qe::u32 index);
    ResCharaLocation* getLocation() const { return location; }

    // --- fields, in the order scripts and forms know them ----------------------
    qe::u32 motionState = 0;
    qe::u32 motionStatePrev = 0;
    std::vector<MotionInfo> motionTable;
    qe::b32 motionChanged = 0;
    qe::f32 moveSpeed = 2.0f;
    qe::s32 actionState = 0;
    qe::s32 actionStatePrev = 0;
    qe::f32 actionTime = 0.0f;
    qe::s32 actionStep = 0;
    qe::math::Vector3 moveVector{0.0f, 0.0f, 0.0f};
    qe::s32 life = 150;
    qe::s32 initialLife = 150;
    qe::s32 lifeMin = -300;
    qe::b32 invincible = 0;
    qe::u32 maxHitsPerFrame = 1;
    qe::f32 damageTime = 0.0f;
    qe::f32 damageTimeDefault = 0.5f;
    qe::b32 protection = 0;
    qe::b32 deathHandled = 0;
    qe::b32 gaze = 1;
    qe::f32 gazeAngle = 0.0f;
    qe::math::Vector3 targetPos{0.0f, 0.0f, 0.0f};
    qe::b32 goingToTarget = 0;
    qe::f32 targetProgress = 0.0f;
    qe::f32 targetMargin = 5.0f;
    qe::b32 targetYValid = 0;
    HitBackFollow hitBack;
    std::vector<qe::f32> aiTimers{0.0f};
    std::vector<HitRecord> damageQueue;
    qe::b32 traceAttitude = 1;
    qe::math::QUATERNION traceTarget{0.0f, 0.0f, 0.0f, 1.0f};
    qe::f32 traceSpeed = 0.3f;
    qe::b32 activeAI = 1;
    std::vector<ResScript*> subScripts;
    qe::s32 dropType = -1;
    qe::b32 autoDrop = 1;
    ResCharaLocation* location = nullptr;
    qe::u32 locationIndex = 0;
    qe::b32 targetPosAdjust = 0;
    qe::b32 damageHitback = 1;
    qe::f32 numberStagger = 0.0f;
    qe::f32 forwardTime = 0.0f;
    std::vector<qe::s64> spriteHandles;
    Minibar minibar;

protected:
    // A mini life bar filled to ratio at the anchor plus the bar's world
    // offset; its screen handle is opened at the first draw.
    static void drawMinibar(Minibar& bar, const qe::math::Vector3& anchor, qe::f32 ratio);

private:
    bool switchMotion(qe::u32 state);
    void followHitBack();
    void releaseHeldResources();
    void renderMinibar();
};

// The task that owns the collision object the object stands on: the one of
// its first floor contact that pushed it out; null without a collision object
// or such a contact.
qe::task::ObjectBase* getStandingObject(const qe::task::ObjectBase& object);

// The script class "TaskCharacter" with the character method list.
template <>
void defineScriptClass<TaskCharacter>();
