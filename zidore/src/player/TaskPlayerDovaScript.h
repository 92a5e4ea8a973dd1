// The script class "TaskPlayerDova": every list of the script class
// "TaskPlayer", then the second player's tackle, skill points and move ratio.
#pragma once

#include "TaskPlayerDova.h"
#include "TaskPlayerScript.h"

namespace dovaScript {

template <class T>
struct DovaMethods {
    // The tackle's numbers that are not finite count as 0.
    static void makeTackle(T& c, script::Vec3 offset, qe::f32 radius, qe::s32 hitEffect, qe::f32 damage,
                           qe::f32 lifeTime, bool knockBack, qe::f32 knockSpeed, qe::f32 knockHeight)
    {
        cleanFinite("makeTackle", offset, radius, damage, lifeTime, knockSpeed, knockHeight);
        c.makeTackle(offset, radius, hitEffect, damage, lifeTime, knockBack, knockSpeed, knockHeight);
    }
    // The script's integer whole: a count past 32 bits is never cut down to a small one.
    static bool useSkillPoint(T& c, qe::s64 units) { return c.useSkillPoint(units); }
    static void setMoveRatio(T& c, qe::f32 ratio)
    {
        if (acceptFinite("setMoveRatio", ratio)) c.setMoveRatio(ratio);
    }
};

}  // namespace dovaScript

template <>
struct ScriptClassName<TaskPlayerDova> {
    static constexpr const char* value = "TaskPlayerDova";
};

template <>
struct MethodList<TaskPlayerDova> {
    template <class T>
    static void bind(SQClassDef<T>& def)
    {
        bindMethods<T, TaskPlayer>(def);
        using M = dovaScript::DovaMethods<T>;
        def.func(&M::makeTackle, "makeTackle")
            .func(&M::useSkillPoint, "useSkillPoint")
            .func(&M::setMoveRatio, "setMoveRatio");
    }
};

template <>
void defineScriptClass<TaskPlayerDova>();
