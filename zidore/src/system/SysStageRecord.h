// The 128-byte record of one played stage, identical in memory and in the
// record files; also a script value class.
#pragma once

#include "SquirrelTypeTag.h"
#include "qeTypes.h"

#include <cstddef>

struct StageRecord {
    static constexpr int kNameLength = 8;

    qe::s64 score = 0;
    qe::s64 playTime = 0;  // nanoseconds of game time
    qe::s32 missionID = 0;
    qe::s32 difficulty = 0;
    qe::s32 maxHitCount = 0;
    qe::s32 skillOrbCount = 0;
    qe::s32 damageEnemy = 0;
    qe::s32 damagePlayer = 0;
    qe::s32 deadCount = 0;
    qe::s32 killCount = 0;
    qe::s32 fallCount = 0;
    qe::s32 breakCount = 0;
    qe::s32 level = 0;
    qe::s32 nameCount = 0;  // 0..8
    qe::s32 name[kNameLength] = {};
    qe::s64 endTime = 0;
    qe::u8 reserved[24] = {};

    // Low 32 bits of the score.
    qe::s32 getScore() const { return static_cast<qe::s32>(static_cast<qe::u64>(score)); }
    // Whole seconds of play, low 32 bits.
    qe::s32 getSecond() const { return static_cast<qe::s32>(static_cast<qe::u64>(playTime / 1000000000LL)); }

    static bool isNameIndex(qe::s32 index) { return index >= 0 && index < kNameLength; }
    static bool isNameCount(qe::s32 count) { return count >= 0 && count <= kNameLength; }

    // Name entry i (0..7); another index is a failed check and answers 0.
    qe::s32 getName(qe::s32 index) const;
    // Entries before i that hold 0 become spaces, then entry i = code; another
    // index is a failed check and changes nothing.
    void setName(qe::s32 index, qe::s32 code);
    // The name count; a stored count outside 0..8 is a failed check and is
    // answered clamped, so no reader goes past the eighth entry.
    qe::s32 getNameCount() const;
    // A count outside 0..8 is a failed check and changes nothing.
    void setNameCount(qe::s32 count);

    // The sum of two records: score, play time and the counters added
    // (two's-complement wrap-around, as the stored widths carry it), mission
    // id, highest hit count and end time the larger, difficulty a's; no name.
    static StageRecord combine(const StageRecord& a, const StageRecord& b);
};
static_assert(sizeof(StageRecord) == 128);
static_assert(offsetof(StageRecord, name) == 64);
static_assert(offsetof(StageRecord, endTime) == 96);

QE_SCRIPT_TAG(StageRecord);
