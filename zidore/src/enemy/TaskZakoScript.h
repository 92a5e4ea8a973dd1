// The script classes of the small enemies: "TaskZakoBase" and its five
// subclasses. Each repeats the scripted enemy's methods, then the small
// enemy's four, then its own.
#pragma once

#include "TaskEnemyScript.h"
#include "TaskZako.h"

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

template <>
struct MethodList<TaskZakoBase> {
    template <class T>
    static void bind(SQClassDef<T>& def)
    {
        bindMethods<T, TaskScriptEnemy>(def);
        def.func(&T::procMoving, "procMoving")
            .func(&T::makeTackle, "makeTackle")
            .func(&T::beginEffectLine, "beginEffectLine")
            .func(&T::endEffectLine, "endEffectLine");
    }
};

template <>
struct MethodList<TaskAmagaeru> {
    template <class T>
    static void bind(SQClassDef<T>& def)
    {
        bindMethods<T, TaskZakoBase>(def);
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
        bindMethods<T, TaskZakoBase>(def);
    }
};

template <>
struct MethodList<TaskHima> {
    template <class T>
    static void bind(SQClassDef<T>& def)
    {
        bindMethods<T, TaskZakoBase>(def);
        def.func(&T::makeBullet, "makeBullet")
            .func(&T::makeBulletS, "makeBulletS")
            .func(&T::makeBullet2, "makeBullet2")
            .func(&T::makeHoming, "makeHoming");
    }
};

template <>
struct MethodList<TaskCrowAir> {
    template <class T>
    static void bind(SQClassDef<T>& def)
    {
        bindMethods<T, TaskZakoBase>(def);
        def.func(&T::procReturn, "procReturn").func(&T::adjustYPos, "adjustYPos");
    }
};

template <>
struct MethodList<TaskCrowLand> {
    template <class T>
    static void bind(SQClassDef<T>& def)
    {
        bindMethods<T, TaskZakoBase>(def);
    }
};
