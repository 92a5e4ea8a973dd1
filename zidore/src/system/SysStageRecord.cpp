/*
 * Implements the checked name accessors of StageRecord and the merge of two records. Each accessor
 * tests its index or count with QE_CHECK before it touches the name array, so a bad value ends in
 * a failed check and a neutral answer instead of an access past the eighth entry.
 */
#include "SysStageRecord.h"

#include "qeDebug.h"

#include <algorithm>

namespace {

// Sums of stored values wrap as the record's widths do; values read from a
// file may be anything, so the sum never relies on signed overflow.
qe::s64 wrappingSum(qe::s64 a, qe::s64 b) { return static_cast<qe::s64>(static_cast<qe::u64>(a) + static_cast<qe::u64>(b)); }
// The 32-bit counterpart for the counters: 0x7FFFFFFF plus 1 goes through the unsigned add and
// comes back as -0x80000000.
qe::s32 wrappingSum(qe::s32 a, qe::s32 b) { return static_cast<qe::s32>(static_cast<qe::u32>(a) + static_cast<qe::u32>(b)); }

}  // namespace

qe::s32 StageRecord::getName(qe::s32 index) const
{
    if (!QE_CHECK(isNameIndex(index), "over index")) return 0;
    return name[index];
}

void StageRecord::setName(qe::s32 index, qe::s32 code)
{
    if (!QE_CHECK(isNameIndex(index), "over index")) return;
    // Earlier entries that still hold 0 become spaces, so the name has no 0 gaps: setting entry 3
    // of an empty name gives three spaces followed by the code.
    for (qe::s32 i = 0; i < index; ++i) {
        if (name[i] == 0) name[i] = ' ';
    }
    name[index] = code;
}

qe::s32 StageRecord::getNameCount() const
{
    // A negative stored count answers 0 and one above 8 answers 8; a stored 12 reads as 8.
    if (!QE_CHECK(isNameCount(nameCount), "size over")) return nameCount < 0 ? 0 : kNameLength;
    return nameCount;
}

void StageRecord::setNameCount(qe::s32 count)
{
    if (!QE_CHECK(isNameCount(count), "size over")) return;
    nameCount = count;
}

StageRecord StageRecord::combine(const StageRecord& a, const StageRecord& b)
{
    StageRecord sum;
    sum.score = wrappingSum(a.score, b.score);
    sum.playTime = wrappingSum(a.playTime, b.playTime);
    sum.missionID = std::max(a.missionID, b.missionID);
    sum.difficulty = a.difficulty;
    sum.maxHitCount = std::max(a.maxHitCount, b.maxHitCount);
    sum.skillOrbCount = wrappingSum(a.skillOrbCount, b.skillOrbCount);
    sum.damageEnemy = wrappingSum(a.damageEnemy, b.damageEnemy);
    sum.damagePlayer = wrappingSum(a.damagePlayer, b.damagePlayer);
    sum.deadCount = wrappingSum(a.deadCount, b.deadCount);
    sum.killCount = wrappingSum(a.killCount, b.killCount);
    sum.fallCount = wrappingSum(a.fallCount, b.fallCount);
    sum.breakCount = wrappingSum(a.breakCount, b.breakCount);
    sum.level = wrappingSum(a.level, b.level);
    sum.endTime = std::max(a.endTime, b.endTime);
    return sum;
}
