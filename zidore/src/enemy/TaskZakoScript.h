// The script classes of the small enemies: "TaskZakoBase" and its five
// subclasses. Each repeats the scripted enemy's methods, then the small
// enemy's four, then its own.
#pragma once

#include "TaskEnemyScript.h"
#include "TaskZako.h"

// These names are the ones scripts see, and they match the C++ class names.
template <>
struct ScriptClassName<TaskZakoBase> {
    static constexpr const char* value = "TaskZakoBase";
};
template <>
struct ScriptClassName<TaskAmagaeru> {
    static constexpr const char* value = "TaskAmagaeru";
};
template <>
struct ScriptClassName<TaskKinoko> {
    static constexpr const char* value = "TaskKinoko";
};
template <>
struct ScriptClassName<TaskHima> {
    static constexpr const char* value = "TaskHima";
};
template <>
struct ScriptClassName<TaskCrowAir> {
    static constexpr const char* value = "TaskCrowAir";
};
template <>
struct ScriptClassName<TaskCrowLand> {
    static constexpr const char* value = "TaskCrowLand";
};

namespace zakoScript {

using qe::f32;
using qe::s32;
using script::Vec3;

// Walk angles and line sizes that are not finite are refused; the attack
// makers' numbers that are not finite count as 0.
template <class T>
struct SmallEnemyMethods {
    static void procMoving(T& e, f32 angleDegrees, f32 distanceFactor, bool useY)
    {
        // The angle and the distance factor are checked; useY is passed straight on.
        if (acceptFinite("procMoving", angleDegrees, distanceFactor)) e.procMoving(angleDegrees, distanceFactor, useY);
    }
    static void makeTackle(T& e, f32 radius, f32 damage, f32 lifeTime, f32 forward, f32 height, f32 unused)
    {
        // The five measures are cleaned in place, and the last argument is passed on unchanged.
        cleanFinite("makeTackle", radius, damage, lifeTime, forward, height);
        e.makeTackle(radius, damage, lifeTime, forward, height, unused);
    }
    static void beginEffectLine(T& e, f32 width, f32 height)
    {
        // A refused call leaves effectLineOn and the earlier streak settings as they were.
        if (acceptFinite("beginEffectLine", width, height)) e.beginEffectLine(width, height);
    }
};

template <class T>
struct HimaMethods {
    static void makeBullet(T& e, f32 yaw1, f32 yaw2, f32 speed1, f32 speed2, f32 switchTime, f32 radius, s32 tile,
                           f32 damage)
    {
        // tile is an integer and is passed on without a check.
        cleanFinite("makeBullet", yaw1, yaw2, speed1, speed2, switchTime, radius, damage);
        e.makeBullet(yaw1, yaw2, speed1, speed2, switchTime, radius, tile, damage);
    }
    static void makeBulletS(T& e, f32 yaw1, f32 yaw2, f32 speed1, f32 speed2, f32 switchTime, f32 radius, s32 tile,
                            f32 damage)
    {
        cleanFinite("makeBulletS", yaw1, yaw2, speed1, speed2, switchTime, radius, damage);
        e.makeBulletS(yaw1, yaw2, speed1, speed2, switchTime, radius, tile, damage);
    }
    static void makeBullet2(T& e, f32 yaw, f32 speed, f32 speedFactor, f32 radius, f32 reach, f32 startDelay,
                            f32 damage)
    {
        cleanFinite("makeBullet2", yaw, speed, speedFactor, radius, reach, startDelay, damage);
        e.makeBullet2(yaw, speed, speedFactor, radius, reach, startDelay, damage);
    }
    static void makeHoming(T& e, f32 damage, f32 yaw, Vec3 speed, f32 accelWait, Vec3 homing, f32 radius,
                           f32 lifeTime, f32 spinRate)
    {
        // The Vec3 arguments are cleaned as a whole and then passed to makeHoming's Vector3
        // parameters.
        cleanFinite("makeHoming", damage, yaw, speed, accelWait, homing, radius, lifeTime, spinRate);
        e.makeHoming(damage, yaw, speed, accelWait, homing, radius, lifeTime, spinRate);
    }
};

}  // namespace zakoScript

template <>
struct MethodList<TaskZakoBase> {
    template <class T>
    static void bind(SQClassDef<T>& def)
    {
        // bindMethods with TaskScriptEnemy binds the scripted enemy's list for T, so the functions
        // that follow act on T itself.
        bindMethods<T, TaskScriptEnemy>(def);
        using M = zakoScript::SmallEnemyMethods<T>;
        def.func(&M::procMoving, "procMoving")
            .func(&M::makeTackle, "makeTackle")
            .func(&M::beginEffectLine, "beginEffectLine")
            .func(&T::endEffectLine, "endEffectLine");
    }
};

template <>
struct MethodList<TaskAmagaeru> {
    template <class T>
    static void bind(SQClassDef<T>& def)
    {
        bindMethods<T, TaskZakoBase>(def);
        // The frog makers are bound directly, so their numbers reach AmagaeruAttacks without the
        // finite checks.
        def.func(&T::makeWater, "makeWater")
            .func(&T::makeWater2, "makeWater2")
            .func(&T::makeAttack, "makeAttack")
            .func(&T::makeAttack2, "makeAttack2")
            .func(&T::makeShock, "makeShock");
    }
};

template <>
struct MethodList<TaskKinoko> {
    template <class T>
    static void bind(SQClassDef<T>& def)
    {
        // This class adds nothing of its own and gets only the inherited list.
        bindMethods<T, TaskZakoBase>(def);
    }
};

template <>
struct MethodList<TaskHima> {
    template <class T>
    static void bind(SQClassDef<T>& def)
    {
        bindMethods<T, TaskZakoBase>(def);
        using M = zakoScript::HimaMethods<T>;
        def.func(&M::makeBullet, "makeBullet")
            .func(&M::makeBulletS, "makeBulletS")
            .func(&M::makeBullet2, "makeBullet2")
            .func(&M::makeHoming, "makeHoming");
    }
};

template <>
struct MethodList<TaskCrowAir> {
    template <class T>
    static void bind(SQClassDef<T>& def)
    {
        bindMethods<T, TaskZakoBase>(def);
        // Neither crow method takes arguments, so both are bound without a wrapper.
        def.func(&T::procReturn, "procReturn").func(&T::adjustYPos, "adjustYPos");
    }
};

template <>
struct MethodList<TaskCrowLand> {
    template <class T>
    static void bind(SQClassDef<T>& def)
    {
        // Like TaskKinoko, this class gets only the inherited list.
        bindMethods<T, TaskZakoBase>(def);
    }
};
