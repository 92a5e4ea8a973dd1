// What the mission scripts keep for the whole game: the pending mission
// request, the game values and the difficulty of the game-values script.
#include "missionValues.h"

#include "ResScript.h"
#include "SquirrelBindCall.h"
#include "globalScriptDriver.h"

#include <climits>
#include <cmath>
#include <string>

namespace {

using qe::s32;

constexpr s32 kNoRequest = kNoMissionRequest;
constexpr s32 kEndRequest = kEndMissionRequest;

s32 g_pendingMissionNo = kNoRequest;

// The game-values script's function of that name; null after a failed check.
const SquirrelObject* gameValueFunction(const char* name)
{
    const ResScript* script = gameValueDriver().getScript();
    if (!script) {
        MISSION_FAIL_ONCE("game value script is not exists");
        return nullptr;
    }
    const SquirrelObject* function = script->findClosure(name);
    if (!function) MISSION_FAIL_ONCE("game value getter is not exists");
    return function;
}

s32 truncateToInt(qe::f32 value)
{
    if (std::isnan(value)) return 0;
    // Truncation toward zero, saturated where the value leaves the range.
    if (value >= 2147483648.0f) return INT_MAX;
    if (value <= -2147483648.0f) return INT_MIN;
    return static_cast<s32>(value);
}

}  // namespace

// ---------------------------------------------------------------- requests

void requestMission(s32 missionNo)
{
    if (missionNo < kEndRequest) {
        MISSION_FAIL_ONCE("ミッション番号が不正です(%d)", missionNo);
        return;
    }
    g_pendingMissionNo = missionNo;
}

s32 getPendingMission() { return g_pendingMissionNo; }

void clearMissionRequest() { g_pendingMissionNo = kNoRequest; }

// ---------------------------------------------------------------- game values

qe::f32 getGameValue(const char* name)
{
    const SquirrelObject* function = gameValueFunction("getValue");
    if (!function) return 0.0f;
    return SquirrelFunction<qe::f32>(*function)(name ? name : "");
}

qe::f32 getGameValueFloat(const char* name) { return getGameValue(name); }

s32 getGameValueInt(const char* name) { return truncateToInt(getGameValue(name)); }

qe::f32 readGameValue(const char* name)
{
    try {
        return getGameValue(name);
    } catch (const SquirrelError& error) {
        // Read every frame: one line per name and error, the repeats counted.
        const std::string site = std::string("Game value \"") + (name ? name : "") + "\"";
        std::string message;
        qe::formatString(message, "cannot be read (%s); 0 is used", error.desc());
        if (qe::diag::isFirstReport(site, message)) qe::debugPrintf("%s %s\n", site.c_str(), message.c_str());
        return 0.0f;
    }
}

s32 getDifficulty()
{
    const SquirrelObject* function = gameValueFunction("getDifficulty");
    if (!function) return 0;
    return static_cast<s32>(SquirrelFunction<SQInteger>(*function)());
}

void setDifficulty(s32 difficulty)
{
    const SquirrelObject* function = gameValueFunction("setDifficulty");
    if (!function) return;
    SquirrelFunction<void> call(*function);
    call(difficulty);
}
