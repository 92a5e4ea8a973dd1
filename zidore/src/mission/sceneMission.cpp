#include "sceneMission.h"

#include "SquirrelBindClass.h"
#include "missionFuncs.h"
#include "qeDebug.h"
#include "sysScriptError.h"

namespace mission {

SceneScript::SceneScript() = default;

SceneScript::SceneScript(ResScript* script) : missionNo_(getPendingMission())
{
    if (missionNo_ < 0) QE_FAIL("スクリプト生成には必ずミッション番号が必要。");
    if (!script) QE_FAIL("ミッションスクリプトは必須");
    qe::b32 set = false;
    driver_.setScript(set, script);
}

SceneScript::~SceneScript() { releaseScript(); }

void SceneScript::releaseScript()
{
    driver_.releaseAllThreads();
    qe::b32 set = false;
    driver_.setScript(set, nullptr);
}

template <class Call>
void SceneScript::runHook(const char* hook, Call&& call)
{
    // The VM's error handler has printed the error with its call stack; the
    // rest of the frame, and the next frame, go on. A failed "setupProc" is
    // not run again: the mission goes on without it.
    try {
        call();
    } catch (const SquirrelError& error) {
        logScriptError(hook, error.desc());
    }
}

void SceneScript::onFinalRelease()
{
    // The end runs inside a scene change or the shutdown: a failing
    // "termProc" must not stop either.
    runHook("mission termProc", [this] { driver_.callTermProc(this); });
    releaseScript();
    // The mission's repeated errors and failed checks, counted since their
    // first report.
    qe::diag::summariseRepeats();
}

void SceneScript::update()
{
    runHook("mission setupProc", [this] { driver_.callSetupProc(this); });
    runHook("mission updateProc", [this] { driver_.callUpdateProc(this); });
    runHook("mission coroutines", [this] { driver_.wakeupThreads(this); });
}

void SceneScript::lateUpdate()
{
    runHook("mission main", [this] { driver_.callMain(this); });
}

void SceneScript::render()
{
    runHook("mission renderProc", [this] { driver_.callRenderProc(this); });
}

qe::s32 SceneScript::bootThread(const char* name, qe::s32 slot)
{
    if (!name) return -1;
    return driver_.bootThread(name, slot, this);
}

}  // namespace mission

void registerSceneClass(SQVM*)
{
    using mission::SceneScript;
    // Defined on the program's VM, whose root table holds every script class.
    SQClassDef<SceneScript>("Scene")
        .func(&SceneScript::bootThread, "bootThread")
        .func(&SceneScript::getMissionNo, "getMissionNo")
        .func(&qe::Object::getID, "getID");
}

qe::s32 bootInMissionScene(const char* name, qe::s32 slot)
{
    mission::SceneScript* scene = getMissionScene();
    return scene ? scene->bootThread(name, slot) : -1;
}
