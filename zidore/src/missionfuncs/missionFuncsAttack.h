// The global functions of the mission scripts that issue attacks without an
// owning character.
#pragma once

#include "TaskAttackParam.h"
#include "missionFuncsBind.h"

namespace globalFunc {

// Each refuses, with a script error, a record that still needs an owner (an
// owner-less attack with needOwner set would end before it could hit) and a
// record of another kind. The records' numbers that are not finite count as 0.
TaskRef<TaskAttackFound> IssuePlain(AttackPlain record, AttackCollision collision);
TaskRef<TaskAttackFound> IssueSlash(AttackSlash record, AttackCollision collision);
// Without an owner the attack starts from the world's origin facing +Z.
TaskRef<TaskAttackFound> IssueForward(AttackForward record, AttackCollision collision);

}  // namespace globalFunc
