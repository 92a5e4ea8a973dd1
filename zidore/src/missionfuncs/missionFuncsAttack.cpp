#include "missionFuncsAttack.h"

#include "SquirrelObject.h"
#include "TaskAttackIssue.h"

#include <string>

namespace globalFunc {

namespace {

void requireOwnerless(const char* function, const AttackDescription& record, qe::s32 kind)
{
    if (record.needOwner) {
        throw SquirrelError(std::string(function) +
                            ": an attack without an owner ends at once; set needOwner = false in the record");
    }
    if (record.recordKind != kind) throw SquirrelError(std::string(function) + ": the record is of another kind");
}

}  // namespace

TaskRef<TaskAttackFound> IssuePlain(const AttackPlain& record, const AttackCollision& collision)
{
    requireOwnerless("IssuePlain", record, AttackDescription::KindPlain);
    TaskAttackFound* attack = createPlainAttack(record, collision, nullptr);
    if (attack) attack->setPos(record.pos);
    return {attack};
}

TaskRef<TaskAttackFound> IssueSlash(const AttackSlash& record, const AttackCollision& collision)
{
    requireOwnerless("IssueSlash", record, AttackDescription::KindSlash);
    TaskAttackAttach* attack = createSlashAttack(record, collision, nullptr);
    if (attack) {
        attack->joint = record.joint;
        attack->syncTime = record.syncTime;
    }
    return {attack};
}

TaskRef<TaskAttackFound> IssueForward(const AttackForward& record, const AttackCollision& collision)
{
    requireOwnerless("IssueForward", record, AttackDescription::KindForward);
    return {launchForwardAttack(record, nullptr, collision)};
}

}  // namespace globalFunc
