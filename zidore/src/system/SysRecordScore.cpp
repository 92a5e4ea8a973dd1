// Score keeping of SysRecord: the running record, score with the hit-count
// bonus, play time, levels, skill orbs, the score display's feed and the
// campaign's continue.
#include "SysRecord.h"

#include "missionValues.h"
#include "qeDebug.h"
#include "qeGame.h"
#include "qeMain.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

using qe::b32;
using qe::f32;
using qe::s32;
using qe::s64;

namespace {

constexpr f32 kBonusRates[5] = {1.0f, 1.5f, 2.0f, 2.5f, 5.0f};
constexpr const char* ScoreBonusNames[4] = {"scoreBonus2x", "scoreBonus3x", "scoreBonus4x", "scoreBonus5x"};
constexpr const char* SkillBonusNames[4] = {"skillBonus2x", "skillBonus3x", "skillBonus4x", "skillBonus5x"};
constexpr s32 kMissionSequence[] = {10, 20, 30, 40, 50, 60};
constexpr s32 kPlayerLevelBase = 4;
constexpr s32 kPlayerLevelMax = 6;
// Threads started by the skill orb that makes the campaign's count c, by c modulo 3.
constexpr const char* SkillOrbThreads[3] = {"threadSkillFilled", "threadSkillOrb1", "threadSkillOrb2"};
constexpr s32 kFirstFreeSlot = -1;

ScoreDisplay* (*g_scoreDisplaySource)() = nullptr;

// A float truncated toward zero into the integer's range: values beyond it
// saturate and NaN is 0, where a plain conversion would be undefined.
template <class Int>
Int truncateSaturating(double value)
{
    if (std::isnan(value)) return 0;
    constexpr double low = static_cast<double>(std::numeric_limits<Int>::min());
    // 2^63 (or 2^31): the first value above the range.
    constexpr double beyond = -low;
    if (value <= low) return std::numeric_limits<Int>::min();
    if (value >= beyond) return std::numeric_limits<Int>::max();
    return static_cast<Int>(value);
}

s64 saturatingSum(s64 a, s64 b)
{
    s64 sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<s64>::max() : std::numeric_limits<s64>::min();
}

// Counters wrap around as their stored width carries them.
s32 wrappingSum(s32 a, s32 b) { return static_cast<s32>(static_cast<qe::u32>(a) + static_cast<qe::u32>(b)); }

// A tuning value read afresh, truncated toward zero.
s32 gameValueInt(const char* name) { return truncateSaturating<s32>(readGameValue(name)); }

BonusRate bonusRate(const char* const (&thresholds)[4], s32 hitCount)
{
    BonusRate result;
    while (result.bracket < 4 && hitCount >= gameValueInt(thresholds[result.bracket])) ++result.bracket;
    result.rate = kBonusRates[result.bracket];
    return result;
}

// The step of one frame in game time: the frame time times the time scale
// (a float product in seconds), as nanoseconds.
s64 frameNanoseconds()
{
    const qe::system::Game* game = qe::system::Game::getInstance();
    const qe::system::Main* main = qe::system::Main::getInstance();
    const f32 seconds = game ? game->getScaledFrameTime() : main ? main->frameTime : 1.0f / 60.0f;
    return truncateSaturating<s64>(static_cast<double>(seconds) * 1000000000.0);
}

// The record's death and fall counts, nothing else.
StageRecord lossesOnly(const StageRecord& record)
{
    StageRecord losses;
    losses.deadCount = record.deadCount;
    losses.fallCount = record.fallCount;
    return losses;
}

}  // namespace

BonusRate scoreBonusRate(s32 hitCount) { return bonusRate(ScoreBonusNames, hitCount); }
BonusRate skillBonusRate(s32 hitCount) { return bonusRate(SkillBonusNames, hitCount); }

s32 recordLevel(s64 score)
{
    return (score >= gameValueInt("levelUpBorder1") ? 1 : 0) + (score >= gameValueInt("levelUpBorder2") ? 1 : 0);
}

s32 nextMissionId(s32 missionId)
{
    const s32* end = std::end(kMissionSequence);
    const s32* at = std::find(std::begin(kMissionSequence), end, missionId);
    if (at == end) return -1;
    return at + 1 == end ? *at : at[1];
}

void SysRecord::setScoreDisplaySource(ScoreDisplay* (*source)()) { g_scoreDisplaySource = source; }

ScoreDisplay* SysRecord::scoreDisplay() { return g_scoreDisplaySource ? g_scoreDisplaySource() : nullptr; }

ScorePlayer* SysRecord::mainPlayer() const { return dynamic_cast<ScorePlayer*>(mainPlayer_.get()); }

StageRecord SysRecord::runningTotal() const
{
    return StageRecord::combine(current, sumRecordsBefore(current.missionID));
}

StageRecord SysRecord::unkeptLosses() const
{
    StageRecord losses = unkeptLosses_[mode_];
    // Counted while no record runs: the next record to begin sets them aside.
    if (!recording_) losses = StageRecord::combine(losses, lossesOnly(current));
    return losses;
}

void SysRecord::setAsideLosses()
{
    unkeptLosses_[mode_] = StageRecord::combine(unkeptLosses_[mode_], lossesOnly(current));
}

void SysRecord::clearRecords()
{
    records().clear();
    unkeptLosses_[mode_] = StageRecord{};
}

b32 SysRecord::beginStageRecord(s32 missionId)
{
    QE_CHECK(missionId >= 1, "無効ID");
    if (recording_) qe::debugPrintf("レコード開始済みなので、破棄されます\n");
    setAsideLosses();
    current = StageRecord{};
    current.missionID = missionId;
    current.difficulty = getDifficulty();
    recording_ = true;
    if (mode_ == kExMode && missionId == kExStartMission) current.level = 2;
    // The display starts from the campaign so far instead of counting up from 0.
    if (ScoreDisplay* display = scoreDisplay()) display->presetScore(sumRecordsBefore(missionId).score);
    return true;
}

b32 SysRecord::endRecord(b32 keep)
{
    if (!recording_) return false;
    recording_ = false;
    if (keep) {
        current.endTime = static_cast<s64>(std::time(nullptr));
        // The losses set aside so far go with the record kept: saved with
        // it, they outlive a restart, and the results count them once.
        current.deadCount = wrappingSum(current.deadCount, unkeptLosses_[mode_].deadCount);
        current.fallCount = wrappingSum(current.fallCount, unkeptLosses_[mode_].fallCount);
        unkeptLosses_[mode_] = StageRecord{};
        records()[current.missionID] = current;
    } else {
        setAsideLosses();
    }
    current = StageRecord{};
    return true;
}

b32 SysRecord::discardRecord()
{
    if (!recording_) return false;
    recording_ = false;
    current = StageRecord{};
    return true;
}

b32 SysRecord::stopRecord()
{
    if (!recording_) return false;
    recording_ = false;
    setAsideLosses();
    current = StageRecord{};
    return true;
}

void SysRecord::addScore(s32 points)
{
    const ScoreDisplay* display = scoreDisplay();
    const f32 rate = scoreBonusRate(display ? display->getActiveHitCount() : 0).rate;
    const s32 added = truncateSaturating<s32>(rate * static_cast<f32>(points));
    current.score = std::max<s64>(saturatingSum(current.score, added), 0);

    const StageRecord total = runningTotal();
    const s64 gained = static_cast<s64>(recordLevel(total.score)) - total.level;
    if (gained > 0) addLevel(static_cast<s32>(gained));
}

void SysRecord::addLevel(s32 levels)
{
    current.level = static_cast<s32>(static_cast<qe::u32>(current.level) + static_cast<qe::u32>(levels));
    ScorePlayer* player = mainPlayer();
    if (!player) return;
    const s64 level = std::min<s64>(static_cast<s64>(runningTotal().level) + kPlayerLevelBase, kPlayerLevelMax);
    if (!player->setLevelValue(static_cast<s32>(level))) return;
    bootGlobalThread("threadLevelUp", kFirstFreeSlot);
}

void SysRecord::addSkillOrb()
{
    current.skillOrbCount = static_cast<s32>(static_cast<qe::u32>(current.skillOrbCount) + 1u);
    const s32 count = runningTotal().skillOrbCount;
    // Counts read from a file may be negative: the index stays in the table.
    bootGlobalThread(SkillOrbThreads[((count % 3) + 3) % 3], kFirstFreeSlot);
}

void SysRecord::update()
{
    if (!recording_) return;
    const ScorePlayer* player = mainPlayer();
    if (!player) return;
    ScoreDisplay* display = scoreDisplay();
    if (player->isControllable() && player->hasLife()) {
        current.maxHitCount = std::max(current.maxHitCount, display ? display->getActiveHitCount() : 0);
        current.playTime = saturatingSum(current.playTime, frameNanoseconds());
    }
    if (display) display->setScoreTarget(runningTotal().score);
}

b32 SysRecord::continueFromLastRecord()
{
    if (records().empty()) return false;
    const StageRecord& last = records().rbegin()->second;
    const s32 next = nextMissionId(last.missionID);
    if (next < 0) return false;
    setDifficulty(last.difficulty);
    if (ScoreDisplay* display = scoreDisplay()) display->presetScore(sumRecordsBefore(next).score);
    requestMission(next);
    return true;
}
