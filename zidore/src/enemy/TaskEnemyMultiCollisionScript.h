// The sub-collision method list: "TaskEnemyMultiCollision" and the classes of
// bosses with sub-collisions register it after the scripted-enemy lists.
#pragma once

#include "TaskEnemyMultiCollision.h"
#include "TaskEnemyScript.h"

namespace multiCollisionScript {

using qe::f32;
using qe::s32;
using script::Vec3;

// Script-side wrappers for the two make methods. The enemy comes first as T&, and the script's
// arguments follow in their bound order.
template <class T>
struct SubCollisionMethods {
    static bool makeSubCollisionCapsule(T& e, s32 id, f32 radius, f32 height, s32 joint, const Vec3& localOffset,
                                        const Vec3& worldOffset, bool syncRotation)
    {
        // A non-finite radius, height or offset component is refused here, before the enemy sees
        // it: the call answers false and no volume is made.
        if (!acceptFinite("makeSubCollisionCapsule", radius, height, localOffset, worldOffset)) return false;
        return e.makeSubCollisionCapsule(id, radius, height, joint, localOffset, worldOffset, syncRotation);
    }
    static bool makeSubCollisionBox(T& e, s32 id, const Vec3& halfExtents, s32 joint, const Vec3& localOffset,
                                    const Vec3& worldOffset, bool syncRotation)
    {
        // The same check for the box: non-finite half extents or offsets give false without
        // reaching the enemy.
        if (!acceptFinite("makeSubCollisionBox", halfExtents, localOffset, worldOffset)) return false;
        return e.makeSubCollisionBox(id, halfExtents, joint, localOffset, worldOffset, syncRotation);
    }
};

}  // namespace multiCollisionScript

template <>
struct ScriptClassName<TaskEnemyMultiCollision> {
    static constexpr const char* value = "TaskEnemyMultiCollision";
};

// The scripted-enemy lists, then the five sub-collision names.
template <>
struct MethodList<TaskEnemyMultiCollision> {
    template <class T>
    static void bind(SQClassDef<T>& def)
    {
        // The scripted-enemy names are bound before the sub-collision ones.
        bindMethods<T, TaskScriptEnemy>(def);
        using M = multiCollisionScript::SubCollisionMethods<T>;
        // The two make names go through the finite checks of SubCollisionMethods. The other three
        // bind the enemy's members directly.
        def.func(&M::makeSubCollisionCapsule, "makeSubCollisionCapsule")
            .func(&M::makeSubCollisionBox, "makeSubCollisionBox")
            .func(&T::setActiveAllSubCollision, "setActiveAllSubCollision")
            .func(&T::isExistSubCollision, "isExistSubCollision")
            .func(&T::releaseSubCollision, "releaseSubCollision");
    }
};
