// The character method list of the script classes: "TaskCharacter" and
// every character class after it register it, each for itself.
#pragma once

#include "SquirrelBindClass.h"
#include "TaskCharacter.h"
#include "missionFuncsBind.h"
#include "qeCollision.h"
#include "sysScriptFinite.h"
#include "sysScriptValue.h"

#include <climits>

// Effects placed on a character and its 2D sprites.
qe::s32 characterPlayAttach(TaskCharacter& character, qe::s32 playId, const script::Vec3& pos);
// Starts the effect at a place given relative to the character and leaves it there in world space.
// A failure of any step returns 0.
qe::s32 characterPlayAdjust(TaskCharacter& character, qe::s32 playId, const script::Vec3& pos);
qe::s64 characterSpriteHandle(TaskCharacter& character, const char* path, qe::s32 pass, bool stateFlag,
                              qe::s32 blendOp, qe::f32 scale);

namespace characterScript {

// The result of "enemy": a "TaskEnemy" instance for the same object, or one
// that holds no object for a character that is no enemy.
struct EnemyRef {
    // Null for a character that is no enemy. The pusher still creates a script instance for that
    // case.
    TaskEnemy* enemy = nullptr;

    // Through the pusher the enemy's script class registers.
    static SQInteger pushResult(HSQUIRRELVM vm, const EnemyRef& result);
};

// Pushes an enemy (or, for null, an instance that holds none) as a
// "TaskEnemy" instance. The enemy folder registers it at boot and the
// shutdown clears it (null); while it is missing, "enemy" is a script error.
using EnemyPusher = SQInteger (*)(HSQUIRRELVM vm, TaskEnemy* enemy);
// Passing null clears the pusher, and pushResult then throws until a new one is registered.
void registerEnemyPusher(EnemyPusher pusher);

using qe::f32;
using qe::s32;
using script::Vec3;

// Scripts speak degrees and the character keeps some angles in radians: 90 degrees times this
// value is about 1.5708.
constexpr f32 kDegToRad = 0.017453292f;
constexpr f32 kRadToDeg = 57.295776f;
// Works as a "no collision" value. getCollisionPriority returns it for a character without
// collision, and setCollisionPriority ignores it, so writing back what the getter read never
// changes anything.
constexpr s32 kNoPriority = INT_MAX;

// The members that are more than a call of a member function of the same
// name, written once for every class that registers the list. Places,
// motions, turns, speeds and rates that are not finite are refused.
template <class T>
struct CharacterMethods {
    // Hands the script a reference typed as the TaskCharacter base, whatever class T is.
    static TaskRef<TaskCharacter> castToCharacter(T& c) { return {static_cast<TaskCharacter*>(&c)}; }
    // The character's enemy() may be null, and EnemyRef::pushResult then pushes an instance that
    // holds no object.
    static EnemyRef enemy(T& c) { return {c.enemy()}; }
    static void setCameraAdjust(T& c, bool on) { c.setCameraAdjust(on); }
    // The script integer is reinterpreted as unsigned, so a negative state reaches setMotionState
    // as a large value.
    static bool setMotionState(T& c, s32 state, bool force) { return c.setMotionState(static_cast<qe::u32>(state), force); }
    static s32 getMotionState(T& c) { return static_cast<s32>(c.motionState); }
    static s32 getMotionStatePrev(T& c) { return static_cast<s32>(c.motionStatePrev); }
    static s32 getActionState(T& c) { return c.actionState; }
    static f32 getActionTime(T& c) { return c.actionTime; }
    static s32 getActionStatePrev(T& c) { return c.actionStatePrev; }
    static void setEnableAdjust(T& c, bool pushed, bool pushes)
    {
        // Without a collision object there is nothing to flag, and the call does nothing.
        if (!c.collision) return;
        c.collision->pushable = pushed ? 1 : 0;
        c.collision->pushesOthers = pushes ? 1 : 0;
    }
    static void setCheckWall(T& c, bool on)
    {
        // This flag lives on the collision object, so it is silently dropped for a character
        // without collision.
        if (c.collision) c.collision->deferredMove = on ? 1 : 0;
    }
    static s32 getCollisionPriority(T& c) { return c.collision ? c.collision->pushPriority : kNoPriority; }
    static void setCollisionPriority(T& c, s32 priority)
    {
        // Besides the sentinel, a character without collision also ignores the value.
        if (c.collision && priority != kNoPriority) c.collision->pushPriority = priority;
    }
    static void setEnableGravity(T& c, bool on) { c.gravityEnabled = on ? 1 : 0; }
    static bool loadExtScript(T& c, const char* path) { return c.loadExtScript(path); }
    static void setInitialLife(T& c, s32 life) { c.setInitialLife(life); }
    static void setLife(T& c, s32 life) { c.setLife(life); }
    static void setLifeMin(T& c, s32 life) { c.lifeMin = life; }
    static s32 getLifeMin(T& c) { return c.lifeMin; }
    static Vec3 calcBulletVec(T& c, f32 pitch, f32 yaw) { return c.calcBulletVec(pitch, yaw); }
    static f32 getMoveSpeed(T& c) { return c.moveSpeed; }
    static void setMoveSpeed(T& c, f32 speed)
    {
        // acceptFinite takes the method name, and a speed that is not finite leaves the old speed
        // in place.
        if (acceptFinite("setMoveSpeed", speed)) c.moveSpeed = speed;
    }
    static bool isInvincible(T& c) { return c.isInvincible(); }
    static bool isAlive(T& c) { return c.isCharaAlive(); }
    static bool isDamaged(T& c) { return c.isDamaged(); }
    static void setInvincible(T& c, bool on) { c.setInvincible(on); }
    static bool isProtection(T& c) { return c.protection != 0; }
    static void setProtection(T& c, bool on) { c.protection = on ? 1 : 0; }
    static s32 getDamageCount(T& c) { return c.getDamageCount(); }
    static s32 getLife(T& c) { return c.life; }
    static f32 getLifeRatio(T& c) { return c.getLifeRatio(); }
    static s32 resetLife(T& c) { return c.resetLife(); }
    static void setTraceAttitudeTargetYAngle(T& c, f32 degrees)
    {
        // The angle is checked for being finite and passed on still in degrees; no conversion
        // happens here.
        if (acceptFinite("setTraceAttitudeTargetYAngle", degrees)) c.setTraceAttitudeTargetYAngle(degrees);
    }
    static bool isTraceAttitude(T& c) { return c.traceAttitude != 0; }
    static void setTraceAttitude(T& c, bool on) { c.traceAttitude = on ? 1 : 0; }
    static f32 getTraceAttitudeSpeed(T& c) { return c.traceSpeed; }
    static void setTraceAttitudeSpeed(T& c, f32 speed)
    {
        if (acceptFinite("setTraceAttitudeSpeed", speed)) c.traceSpeed = speed;
    }
    static f32 getAttenuation(T& c) { return c.attenuation; }
    static void setAttenuation(T& c, f32 value)
    {
        if (acceptFinite("setAttenuation", value)) c.attenuation = value;
    }
    static bool isExistAttackTypeInDamageQueue(T& c, s32 type) { return c.isExistAttackTypeInDamageQueue(type); }
    static Vec3 getVelocity(T& c) { return c.velocity; }
    static void setVelocity(T& c, const Vec3& v)
    {
        // The whole vector is refused if any component is not finite, so a partial update never
        // happens.
        if (acceptFinite("setVelocity", v)) c.velocity = v;
    }
    static void addVelocity(T& c, const Vec3& v)
    {
        // The sum is added only when every component of v is finite, keeping the stored velocity
        // finite.
        if (acceptFinite("addVelocity", v)) c.velocity += v;
    }
    static void setVelocityOnFloor(T& c, const Vec3& v)
    {
        if (acceptFinite("setVelocityOnFloor", v)) c.floorVelocity = v;
    }
    static bool isGuardEnable(T& c) { return c.isGuardEnable(); }
    static bool isActiveAI(T& c) { return c.activeAI != 0; }
    static void setActiveAI(T& c, bool on) { c.activeAI = on ? 1 : 0; }
    static bool isGaze(T& c) { return c.gaze != 0; }
    static void setGaze(T& c, bool on) { c.gaze = on ? 1 : 0; }
    static void setTargetPos(T& c, const Vec3& pos, bool useY)
    {
        if (!acceptFinite("setTargetPos", pos)) return;
        // When useY is false the target takes the character's current height, and targetYValid
        // records that the y was not chosen by the script.
        c.targetPos = Vec3(pos.x, useY ? pos.y : c.getPos()->y, pos.z);
        c.targetYValid = useY ? 1 : 0;
    }
    static bool isGoingToTarget(T& c) { return c.goingToTarget != 0; }
    static void setGoingToTarget(T& c, bool on)
    {
        c.goingToTarget = on ? 1 : 0;
        // Stopping resets the progress to 0, so the next approach starts from the beginning.
        // Starting leaves the progress as it is.
        if (!on) c.targetProgress = 0.0f;
    }
    static bool isEnableTargetPosAdjust(T& c) { return c.targetPosAdjust != 0; }
    static void setEnableTargetPosAdjust(T& c, bool on) { c.targetPosAdjust = on ? 1 : 0; }
    static f32 getTargetMargin(T& c) { return c.targetMargin; }
    static void setTargetMargin(T& c, f32 margin)
    {
        if (acceptFinite("setTargetMargin", margin)) c.targetMargin = margin;
    }
    static void killLifebar(T& c) { c.killLifebar(); }
    // True once copyMaterial has made the per-character copies, while materialCopies is not null.
    static bool isCopiedMaterial(T& c) { return c.materialCopies != nullptr; }
    static void copyMaterial(T& c) { c.copyMaterial(); }
    static void setModelAlpha(T& c, f32 alpha)
    {
        if (acceptFinite("setModelAlpha", alpha)) c.setModelAlpha(alpha);
    }
    static s32 getDropType(T& c) { return c.dropType; }
    static void setDropType(T& c, s32 type) { c.dropType = type; }
    static bool isAutoDrop(T& c) { return c.autoDrop != 0; }
    static void setAutoDrop(T& c, bool on) { c.autoDrop = on ? 1 : 0; }
    // An item has no old place to keep: an offset that is not finite drops it at the character.
    static s32 dropItem(T& c, s32 kind, Vec3 offset)
    {
        // Unlike the setters, an offset that is not finite still lets the drop happen, after
        // cleanFinite has dealt with the bad components.
        cleanFinite("dropItem", offset);
        return c.dropItem(kind, offset);
    }
    static bool isEnableDamageHitback(T& c) { return c.damageHitback != 0; }
    static void setEnableDamageHitback(T& c, bool on) { c.damageHitback = on ? 1 : 0; }
    static f32 getTargetAngleRelative(T& c) { return c.getTargetAngleRelative(); }
    static void rotateY(T& c, f32 degrees, bool body)
    {
        // The angle goes to rotateY in degrees, and body is passed through unchanged.
        if (acceptFinite("rotateY", degrees)) c.rotateY(degrees, body);
    }
    static Vec3 getLocalPos(T& c, const Vec3& world) { return c.getLocalPos(world); }
    // getLocalAngleRadian works in radians, and the script receives degrees.
    static f32 getLocalAngle(T& c, const Vec3& world) { return c.getLocalAngleRadian(world) * kRadToDeg; }
    static bool isLand(T& c) { return c.landed != 0; }
    // Forward motion is active while forwardTime stays above zero, so endForward clears it by
    // setting it to 0.
    static bool isForward(T& c) { return c.forwardTime > 0.0f; }
    static bool beginForward(T& c, f32 time)
    {
        // Forward motion cannot start while the character is heading to a target, and a time that
        // is not finite also returns false without changing forwardTime.
        if (c.goingToTarget || !acceptFinite("beginForward", time)) return false;
        c.forwardTime = time;
        return true;
    }
    static void endForward(T& c) { c.forwardTime = 0.0f; }
    static f32 getMotionTransRate(T& c) { return c.moveScale; }
    static void setMotionTransRate(T& c, f32 rate)
    {
        if (acceptFinite("setMotionTransRate", rate)) c.moveScale = rate;
    }
    static void setEnableLifeBar(T& c, bool on) { c.setEnableLifeBar(on ? 1 : 0); }
    static f32 getGravity(T& c) { return c.gravity; }
    static void setGravity(T& c, f32 gravity)
    {
        if (acceptFinite("setGravity", gravity)) c.gravity = gravity;
    }
    static s32 playAttach(T& c, s32 playId, const Vec3& pos) { return characterPlayAttach(c, playId, pos); }
    static s32 playAdjust(T& c, s32 playId, const Vec3& pos) { return characterPlayAdjust(c, playId, pos); }
    // gazeAngle is stored in radians, and both accessors convert at the boundary: a
    // setGazeAngle(45) stores about 0.785 and reads back as about 45.
    static f32 getGazeAngle(T& c) { return c.gazeAngle * kRadToDeg; }
    static void setGazeAngle(T& c, f32 degrees)
    {
        if (acceptFinite("setGazeAngle", degrees)) c.gazeAngle = degrees * kDegToRad;
    }
    static script::S64 makeSpriteHandle(T& c, const char* path, s32 pass, bool stateFlag, s32 blendOp, f32 scale)
    {
        // Wraps the 64-bit sprite handle so the script receives the full value and not a truncated
        // integer. A failure arrives as 0.
        return script::S64{characterSpriteHandle(c, path, pass, stateFlag, blendOp, scale)};
    }
};

}  // namespace characterScript

// The name under which defineScriptClass registers TaskCharacter with the script side.
template <>
struct ScriptClassName<TaskCharacter> {
    static constexpr const char* value = "TaskCharacter";
};

template <>
struct MethodList<TaskCharacter> {
    // Templated on the registering class, so each character class binds the same list onto its own
    // class definition.
    template <class T>
    static void bind(SQClassDef<T>& def)
    {
        // The base object methods come first, so a script instance of any character class also has
        // every TaskObjectBase method.
        bindMethods<T, TaskObjectBase>(def);
        using M = characterScript::CharacterMethods<T>;
        // "castToCharacter" and "chara" are two names for the same function. addMotionInfo,
        // addMotionInfoEx and setActionState are bound straight from T with no wrapper.
        def.func(&M::castToCharacter, "castToCharacter")
            .func(&M::castToCharacter, "chara")
            .func(&M::enemy, "enemy")
            .func(&M::setCameraAdjust, "setCameraAdjust")
            .func(&M::setMotionState, "setMotionState")
            .func(&M::getMotionState, "getMotionState")
            .func(&M::getMotionStatePrev, "getMotionStatePrev")
            .func(&T::addMotionInfo, "addMotionInfo")
            .func(&T::addMotionInfoEx, "addMotionInfoEx")
            .func(&T::setActionState, "setActionState")
            .func(&M::getActionState, "getActionState")
            .func(&M::getActionTime, "getActionTime")
            .func(&M::getActionStatePrev, "getActionStatePrev")
            .func(&M::setEnableAdjust, "setEnableAdjust")
            .func(&M::setCheckWall, "setCheckWall")
            .func(&M::getCollisionPriority, "getCollisionPriority")
            .func(&M::setCollisionPriority, "setCollisionPriority")
            .func(&M::setEnableGravity, "setEnableGravity")
            .func(&M::loadExtScript, "loadExtScript")
            .func(&M::setInitialLife, "setInitialLife")
            .func(&M::setLife, "setLife")
            .func(&M::setLifeMin, "setLifeMin")
            .func(&M::getLifeMin, "getLifeMin")
            .func(&M::calcBulletVec, "calcBulletVec")
            .func(&M::getMoveSpeed, "getMoveSpeed")
            .func(&M::setMoveSpeed, "setMoveSpeed")
            .func(&M::isInvincible, "isInvincible")
            .func(&M::isAlive, "isAlive")
            .func(&M::isDamaged, "isDamaged")
            .func(&M::setInvincible, "setInvincible")
            .func(&M::isProtection, "isProtection")
            .func(&M::setProtection, "setProtection")
            .func(&M::getDamageCount, "getDamageCount")
            .func(&M::getLife, "getLife")
            .func(&M::getLifeRatio, "getLifeRatio")
            .func(&M::resetLife, "resetLife")
            .func(&M::setTraceAttitudeTargetYAngle, "setTraceAttitudeTargetYAngle")
            .func(&M::isTraceAttitude, "isTraceAttitude")
            .func(&M::setTraceAttitude, "setTraceAttitude")
            .func(&M::getTraceAttitudeSpeed, "getTraceAttitudeSpeed")
            .func(&M::setTraceAttitudeSpeed, "setTraceAttitudeSpeed")
            .func(&M::getAttenuation, "getAttenuation")
            .func(&M::setAttenuation, "setAttenuation")
            .func(&M::isExistAttackTypeInDamageQueue, "isExistAttackTypeInDamageQueue")
            .func(&M::getVelocity, "getVelocity")
            .func(&M::setVelocity, "setVelocity")
            .func(&M::addVelocity, "addVelocity")
            .func(&M::setVelocityOnFloor, "setVelocityOnFloor")
            .func(&M::isGuardEnable, "isGuardEnable")
            .func(&M::isActiveAI, "isActiveAI")
            .func(&M::setActiveAI, "setActiveAI")
            .func(&M::isGaze, "isGaze")
            .func(&M::setGaze, "setGaze")
            .func(&M::setTargetPos, "setTargetPos")
            .func(&M::isGoingToTarget, "isGoingToTarget")
            .func(&M::setGoingToTarget, "setGoingToTarget")
            .func(&M::isEnableTargetPosAdjust, "isEnableTargetPosAdjust")
            .func(&M::setEnableTargetPosAdjust, "setEnableTargetPosAdjust")
            .func(&M::getTargetMargin, "getTargetMargin")
            .func(&M::setTargetMargin, "setTargetMargin")
            .func(&M::killLifebar, "killLifebar")
            .func(&M::isCopiedMaterial, "isCopiedMaterial")
            .func(&M::copyMaterial, "copyMaterial")
            .func(&M::setModelAlpha, "setModelAlpha")
            .func(&M::getDropType, "getDropType")
            .func(&M::setDropType, "setDropType")
            .func(&M::isAutoDrop, "isAutoDrop")
            .func(&M::setAutoDrop, "setAutoDrop")
            .func(&M::dropItem, "dropItem")
            .func(&M::isEnableDamageHitback, "isEnableDamageHitback")
            .func(&M::setEnableDamageHitback, "setEnableDamageHitback")
            .func(&M::getTargetAngleRelative, "getTargetAngleRelative")
            .func(&M::rotateY, "rotateY")
            .func(&M::getLocalPos, "getLocalPos")
            .func(&M::getLocalAngle, "getLocalAngle")
            .func(&M::isLand, "isLand")
            .func(&M::isForward, "isForward")
            .func(&M::beginForward, "beginForward")
            .func(&M::endForward, "endForward")
            .func(&M::getMotionTransRate, "getMotionTransRate")
            .func(&M::setMotionTransRate, "setMotionTransRate")
            .func(&M::setEnableLifeBar, "setEnableLifeBar")
            .func(&M::getGravity, "getGravity")
            .func(&M::setGravity, "setGravity")
            .func(&M::playAttach, "playAttach")
            .func(&M::playAdjust, "playAdjust")
            .func(&M::getGazeAngle, "getGazeAngle")
            .func(&M::setGazeAngle, "setGazeAngle")
            .func(&M::makeSpriteHandle, "makeSpriteHandle");
    }
};
