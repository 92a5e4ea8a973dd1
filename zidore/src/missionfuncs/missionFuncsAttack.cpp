/*
 * Lets mission scripts issue attacks that have no owning character. Each of the three functions
 * first requires a record that does not need an owner and is of its own kind, throwing
 * SquirrelError otherwise. It then passes the record and collision to cleanFinite and on to the
 * matching creator with a null owner. Position, joint and sync time are set by the function
 * itself, because no owner supplies them.
 */
#include "missionFuncsAttack.h"

#include "SquirrelObject.h"
#include "TaskAttackIssue.h"

#include <string>

namespace globalFunc {

namespace {

// needOwner is checked first, so a record that fails both checks reports the owner message.
void requireOwnerless(const char* function, const AttackDescription& record, qe::s32 kind)
{
    if (record.needOwner) {
        throw SquirrelError(std::string(function) +
                            ": an attack without an owner ends at once; set needOwner = false in the record");
    }
    if (record.recordKind != kind) throw SquirrelError(std::string(function) + ": the record is of another kind");
}

}  // namespace

TaskRef<TaskAttackFound> IssuePlain(AttackPlain record, AttackCollision collision)
{
    requireOwnerless("IssuePlain", record, AttackDescription::KindPlain);
    cleanFinite("IssuePlain", record, collision);
    TaskAttackFound* attack = createPlainAttack(record, collision, nullptr);
    // A null from the creator is passed back as an empty reference.
    if (attack) attack->setPos(record.pos);
    return {attack};
}

TaskRef<TaskAttackFound> IssueSlash(AttackSlash record, AttackCollision collision)
{
    requireOwnerless("IssueSlash", record, AttackDescription::KindSlash);
    cleanFinite("IssueSlash", record, collision);
    TaskAttackAttach* attack = createSlashAttack(record, collision, nullptr);
    if (attack) {
        // Copied onto the attack after creation, only when it was made.
        attack->joint = record.joint;
        attack->syncTime = record.syncTime;
    }
    return {attack};
}

TaskRef<TaskAttackFound> IssueForward(AttackForward record, AttackCollision collision)
{
    requireOwnerless("IssueForward", record, AttackDescription::KindForward);
    cleanFinite("IssueForward", record, collision);
    return {launchForwardAttack(record, nullptr, collision)};
}

}  // namespace globalFunc
