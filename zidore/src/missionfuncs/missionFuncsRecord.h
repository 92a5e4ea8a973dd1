// The global functions of the mission and menu scripts for the record of a
// played stage, the rankings and one line of a ranking table. Without the
// record system every question answers false, 0 or an empty record.
#pragma once

#include "SysStageRecord.h"
#include "missionFuncsBind.h"
#include "sysScriptValue.h"

// "GetRanking"'s result: a view of ranking entry `index` of the current mode
// (not a copy), or null for an index outside the list.
struct RankingEntryResult {
    qe::s32 index = -1;
    static SQInteger pushResult(HSQUIRRELVM vm, const RankingEntryResult& result);
};

template <>
struct ScriptKind<RankingEntryResult> {
    static const char* name() { return ClassType<StageRecord>::name ? ClassType<StageRecord>::name : "?"; }
};

namespace globalFunc {

using qe::f32;
using qe::s32;

bool IsRecording();
bool BeginRecord(s32 missionId);
bool EndRecord();
bool StopRecord();
// True when the save file was written; a save that must wait for another
// game's lock answers false and is tried again later.
bool SaveRecord();
void ReloadRecord();
s32 GetRankingCount();
RankingEntryResult GetRanking(s32 index);
s32 PushRanking(const StageRecord& record);
// The total record, named as the newest ranking entry (when there is one).
s32 PushRankingCurrent();
// True when the current mode's ranking file was written.
bool SaveRanking();
bool IsExMode();
void SetExMode(bool on);
void AddDeadCount();
void AddFallCount();
s32 GetRecordCount();
// Empties the mission records and sets the score display to 0.
void ClearRecord();
void JumpContinue();
void AddScore(s32 points);
// The hit count shown ends half a second later at the most.
void ResetHitCount();
// The running record with every saved one before it, or the sum of all
// saved ones; stamped with the current time.
StageRecord GetTotalRecord();
// One line of a ranking table: label, name, cursor, score, date, difficulty.
void _drawScoreLine(const char* label, bool hasRecord, const StageRecord& record, const script::Point& pos,
                    s32 layer, f32 alpha, s32 cursor, const script::S64& cursorHandle);

}  // namespace globalFunc
