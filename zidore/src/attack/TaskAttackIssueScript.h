// The attack-issue method list that the script classes of issuing
// characters register after their character list: "issueSlash",
// "issueForward" and "issueBomb", and for enemies "checkCircleDistance".
// Every issue uses the calling character as the owner and hands the attack
// out as a "TaskAttackFound" that refers to the task without owning it.
#pragma once

#include "SquirrelBindClass.h"
#include "TaskAttackIssue.h"
#include "missionFuncsBind.h"

// The records' numbers that are not finite count as 0.
template <class T>
struct AttackIssueMethods {
    static TaskRef<TaskAttackFound> issueSlash(T& c, AttackSlash record, AttackCollision collision)
    {
        cleanFinite("issueSlash", record, collision);
        return {c.issueSlash(record, collision)};
    }
    static TaskRef<TaskAttackFound> issueForward(T& c, AttackForward record, AttackCollision collision)
    {
        cleanFinite("issueForward", record, collision);
        return {c.issueForward(record, collision)};
    }
    static TaskRef<TaskAttackFound> issueBomb(T& c, AttackBomb record, AttackCollision collision)
    {
        cleanFinite("issueBomb", record, collision);
        return {c.issueBomb(record, collision)};
    }
    static float checkCircleDistance(T& c, float degrees) { return c.checkCircleDistance(degrees); }
};

// The player form of the list for classes without an action circle, the
// enemy form (with "checkCircleDistance") for those that have one.
template <class T>
void bindAttackIssueMethods(SQClassDef<T>& def)
{
    using M = AttackIssueMethods<T>;
    def.func(&M::issueSlash, "issueSlash").func(&M::issueForward, "issueForward").func(&M::issueBomb, "issueBomb");
    if constexpr (requires(T& c, float degrees) { c.checkCircleDistance(degrees); }) {
        def.func(&M::checkCircleDistance, "checkCircleDistance");
    }
}
