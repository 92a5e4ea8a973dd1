// The mission runtime over a temporary resource root: the script system, the
// scene system and mission scripts compiled from sources into "mission/".
#pragma once

#include "missionFuncs.h"
#include "qeScene.h"
#include "scriptDriverFixture.h"
#include "zidore.h"

#include <filesystem>
#include <string>

class MissionFixture : public ScriptDriverFixture {
protected:
    void SetUp() override
    {
        ScriptDriverFixture::SetUp();
        std::filesystem::create_directories(root_ / "mission");
        setGamePause(false);
    }

    void TearDown() override
    {
        endMissionScene();
        if (scenes_) {
            scenes_->term();
            delete scenes_;
            scenes_ = nullptr;
        }
        setGamePause(false);
        ScriptDriverFixture::TearDown();
    }

    // The script system and the scene system, then the mission globals.
    void boot()
    {
        startScriptSystem();
        scenes_ = new qe::system::Scene();
        loadMissionGlobals();
    }

    // Compiles the source into <root>/mission/<name>.bnt.
    void writeMission(const std::string& name, const std::string& source)
    {
        const std::filesystem::path compiled = compile("mission_" + name, source);
        std::filesystem::rename(compiled, root_ / "mission" / (name + ".bnt"));
    }

    // One frame of the game's own table (the systems that exist here: the
    // scene system, the script system and the mission step).
    void frame() { stepFrameWith(gameSystemTable(), 16); }

    // The entries of the root table's array ::log, as text.
    static std::vector<std::string> logOf(const char* name = "log")
    {
        std::vector<std::string> entries;
        const SquirrelObject log = global(name);
        HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
        for (SQInteger i = 0; i < log.Len(); ++i) {
            sq_pushobject(vm, log.GetValue(i).GetObjectHandle());
            sq_tostring(vm, -1);
            const SQChar* text = "";
            sq_getstring(vm, -1, &text);
            entries.emplace_back(text);
            sq_pop(vm, 2);
        }
        return entries;
    }

    qe::system::Scene* scenes_ = nullptr;
};
