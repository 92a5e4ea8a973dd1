// The mission state of the process: the pending request, the running mission
// scene, the per-mission slots, the resident mission scripts, and their
// place in the boot, the frame and the shutdown.
#include "missionFuncs.h"

#include "SysCharacter.h"
#include "SysItem.h"
#include "SysStage.h"
#include "TaskAttack.h"
#include "SysUI.h"

#include "ResScript.h"
#include "SquirrelBindArgs.h"
#include "globalScriptDriver.h"
#include "qeDebug.h"
#include "qePack.h"
#include "qePlay.h"
#include "qeRender.h"
#include "qeResource.h"
#include "qeScene.h"
#include "qeUtillity.h"
#include "sceneMission.h"
#include "sysScript.h"
#include "sysScriptError.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using qe::s32;

constexpr const char* GlobalScriptPath = "mission/mission.bnt";
constexpr const char* GameValueScriptPath = "mission/gameValues.bnt";
constexpr const char* MissionFolder = "mission/";
constexpr s32 kNoRequest = kNoMissionRequest;
constexpr s32 kEndRequest = kEndMissionRequest;

mission::SceneScript* g_missionScene = nullptr;  // one owning reference
qe::resource::ResourceBase* g_stageResources[kStageResourceSlots] = {};
qe::WeakRef<qe::Object> g_specificCharacters[kSpecificCharacterSlots];

// A script error raised by one call of the frame or the shutdown ends that
// call only: it is reported (see sysScriptError.h) and the next call runs.
template <class Call>
void contained(const char* call, Call&& step)
{
    try {
        step();
    } catch (const SquirrelError& error) {
        logScriptError(call, error.desc());
    }
}

void releaseMissionScene()
{
    mission::SceneScript* scene = g_missionScene;
    g_missionScene = nullptr;
    if (scene) scene->release();
}

void releaseStageResource(s32 slot)
{
    qe::resource::ResourceBase* resource = g_stageResources[slot];
    g_stageResources[slot] = nullptr;
    if (resource) resource->release();
}

// Loads the resident script into the driver; false when the driver holds none.
template <int N>
bool loadResident(ModScriptDriver<N>& driver, const char* path)
{
    ResScript* script = qe::resource::loadFromRoot<ResScript>(path);
    qe::b32 set = false;
    driver.setScript(set, script);
    if (script) script->release();
    return set;
}

std::string missionScriptPath(s32 missionNo)
{
    std::string path;
    qe::formatString(path, "mission/ms%03d.bnt", missionNo);
    return path;
}

// The number of a file name "ms<number>..." ("ms%d.bnt": what follows the
// number is not looked at); -1 for any other name or a number out of range.
s32 missionNumberOf(const std::string& fileName)
{
    if (fileName.compare(0, 2, "ms") != 0) return -1;
    const char* digits = fileName.c_str() + 2;
    if (*digits < '0' || *digits > '9') return -1;
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(digits, &end, 10);
    if (errno == ERANGE || number > INT_MAX) return -1;
    return static_cast<s32>(number);
}

std::string fileNameOf(const std::string& path, const char* separators)
{
    const std::size_t cut = path.find_last_of(separators);
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::vector<s32> listMissionNumbers()
{
    const auto* resources = qe::system::Resource::getInstance();
    const std::string prefix = (resources ? resources->getRootPath() : std::string()) + MissionFolder;
    std::vector<s32> numbers;
    auto take = [&numbers](const std::string& fileName) {
        const s32 number = missionNumberOf(fileName);
        if (number >= 0) numbers.push_back(number);
    };
    const auto* pack = qe::system::Pack::getInstance();
    if (pack && pack->isMounted()) {
        // Loose files are not consulted while archives are mounted.
        for (const auto& entry : pack->getEntries()) {
            if (entry.first.compare(0, prefix.size(), prefix) == 0) take(fileNameOf(entry.first, "/\\:"));
        }
        return numbers;
    }
    std::vector<std::string> files;
    qe::enumerateFiles(prefix.c_str(), files, ".bnt", true);
    for (const std::string& path : files) {
        take(path.find('/') != std::string::npos ? fileNameOf(path, "/") : fileNameOf(path, ":"));
    }
    return numbers;
}

}  // namespace

// ---------------------------------------------------------------- boot, frame, shutdown

namespace {

MissionFunctionDefiner g_missionFunctionDefiner = nullptr;

void defineMissionFunctions(SQVM* vm)
{
    if (g_missionFunctionDefiner) {
        g_missionFunctionDefiner(vm);
    } else {
        qe::debugPrintf("No mission functions registered: the mission scripts run without them\n");
    }
}

}  // namespace

void registerMissionFunctionDefiner(MissionFunctionDefiner definer) { g_missionFunctionDefiner = definer; }

void loadMissionGlobals()
{
    clearMissionRequest();
    for (auto& slot : g_specificCharacters) slot.reset();
    if (SQVM* vm = SquirrelVM::GetVMPtr()) defineMissionFunctions(vm);
    if (!loadResident(globalScriptDriver(), GlobalScriptPath)) QE_FAIL("ミッショングローバルスクリプトのロードに失敗");
    if (!loadResident(gameValueDriver(), GameValueScriptPath)) QE_FAIL("ゲームバリューのロードに失敗");
}

void updateMissionGlobals()
{
    if (getPendingMission() != kNoRequest) {
        changeMission();
        if (SysScript* system = SysScript::getInstance()) system->collectGarbage();
        clearMissionRequest();
    }
    contained("global setupProc", [] { callGlobalSetupProc(); });
    contained("global updateProc", [] { callGlobalUpdateProc(); });
    contained("global coroutines", [] { wakeupGlobalThreads(); });
    for (auto& slot : g_specificCharacters) {
        const qe::Object* character = slot.get();
        if (character && !character->isAlive()) slot.reset();
    }
}

bool changeMission()
{
    auto* scenes = qe::system::Scene::getInstance();
    if (getPendingMission() == kNoRequest) return false;
    if (getPendingMission() == kEndRequest) {
        releaseMissionScene();
        if (scenes) {
            scenes->changeScene(nullptr, &clearMissionObjects);
        } else {
            clearMissionObjects();
        }
        return true;
    }

    const std::string path = missionScriptPath(getPendingMission());
    ResScript* script = qe::resource::loadFromRoot<ResScript>(path.c_str());
    if (!script) {
        qe::debugPrintf("Mission script \"%s\" not found; the running mission goes on\n", path.c_str());
        return false;
    }
    releaseMissionScene();
    g_missionScene = new mission::SceneScript(script);
    script->release();
    if (scenes) {
        // The scene system's own reference; the current scene (an old
        // mission's included) ends before the clean-up and the new start.
        g_missionScene->addRef();
        scenes->changeScene(g_missionScene, &clearMissionObjects);
    } else {
        clearMissionObjects();
    }
    return true;
}

bool changeMissionNow()
{
    const bool changed = changeMission();
    clearMissionRequest();
    return changed;
}

void clearMissionObjects()
{
    qe::render::requestClearTexturePool();
    if (auto* plays = qe::system::Play::getInstance()) plays->clearAll();
    // The characters of the player, enemy, boss and gimmick groups.
    if (SysCharacter* characters = SysCharacter::getInstance()) characters->killByGroup(58);
    // Attacks, owned or not, even those pushed this frame.
    killAllAttacks();
    releaseStageResource(0);
    if (SysStage* stage = SysStage::getInstance()) stage->clearElementTasks();
    if (SysUI* ui = SysUI::getInstance()) ui->killAllBalloons();
    if (SysItem* items = SysItem::getInstance()) items->clearItems();
}

void endMissionScene()
{
    if (g_missionScene) {
        auto* scenes = qe::system::Scene::getInstance();
        if (scenes && scenes->getCurrentScene()) scenes->changeScene(nullptr);
        releaseMissionScene();
    }
    for (s32 slot = 0; slot < kStageResourceSlots; ++slot) releaseStageResource(slot);
    contained("game values termProc", [] { callGameValueTermProc(); });
    contained("global termProc", [] { callGlobalTermProc(); });
    // Emptied as at the start: a later load runs the scripts' setup again.
    gameValueDriver().reset();
    globalScriptDriver().reset();
}

// ---------------------------------------------------------------- the mission scene and the mission list

mission::SceneScript* getMissionScene() { return g_missionScene; }

s32 getMissionList(s32* numbers, s32 capacity)
{
    const std::vector<s32> found = listMissionNumbers();
    if (numbers && capacity > 0) {
        const std::size_t written = std::min(found.size(), static_cast<std::size_t>(capacity));
        std::copy_n(found.begin(), written, numbers);
    }
    return static_cast<s32>(found.size());
}

// ---------------------------------------------------------------- slots

qe::resource::ResourceBase* getStageResource(s32 slot)
{
    if (slot < 0 || slot >= kStageResourceSlots) return nullptr;
    return g_stageResources[slot];
}

void setStageResource(s32 slot, qe::resource::ResourceBase* resource)
{
    if (slot < 0 || slot >= kStageResourceSlots) return;
    if (resource) resource->addRef();
    releaseStageResource(slot);
    g_stageResources[slot] = resource;
}

qe::Object* getSpecificCharacter(s32 slot)
{
    if (slot < 0 || slot >= kSpecificCharacterSlots) return nullptr;
    return g_specificCharacters[slot].get();
}

void setSpecificCharacter(s32 slot, qe::Object* character)
{
    if (slot < 0 || slot >= kSpecificCharacterSlots) return;
    g_specificCharacters[slot].reset(character);
}
