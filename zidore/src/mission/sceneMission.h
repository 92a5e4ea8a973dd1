// mission::SceneScript: the scene of a running mission. The scene system holds
// it as its current scene and forwards update, late update and render to it;
// it forwards them to its mission script ("setupProc" once, "updateProc",
// "main", "renderProc") and wakes the script's eight coroutines. The same
// object is what the script sees as its "Scene" instance.
#pragma once

#include "ModScriptDriver.h"
#include "qeScene.h"

struct SQVM;

namespace mission {

class SceneScript : public qe::scene::SceneBase {
public:
    // A scene made by a script: no mission number (-1) and no script.
    SceneScript();
    // A mission's scene: its number is the pending mission request, and the
    // driver takes its own reference to the script.
    explicit SceneScript(ResScript* script);
    ~SceneScript() override;

    void onFinalRelease() override;
    qe::b32 start() override { return true; }
    void update() override;
    void lateUpdate() override;
    void render() override;

    // Starts the script function as a coroutine in the slot (negative: the
    // first free one); the slot while it is suspended, else -1.
    qe::s32 bootThread(const char* name, qe::s32 slot);
    qe::s32 getMissionNo() const { return missionNo_; }
    const ModScriptDriver<8>& getDriver() const { return driver_; }

private:
    // One entry point or the wake-up; a script error ends only that call.
    template <class Call>
    void runHook(const char* hook, Call&& call);
    void releaseScript();

    ModScriptDriver<8> driver_;
    qe::s32 missionNo_ = -1;
};

}  // namespace mission

// Defines the script class "Scene".
void registerSceneClass(SQVM* vm);

// Boots in the current mission scene; -1 when there is none.
qe::s32 bootInMissionScene(const char* name, qe::s32 slot);
