// A script system over a temporary resource root whose scripts the tests
// write as sources and compile with the real script compiler.
#pragma once

#include "ResScript.h"
#include "SquirrelBind.h"
#include "qeDebug.h"
#include "qeResource.h"
#include "qeUtillity.h"
#include "sysScript.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class ScriptDriverFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = std::filesystem::temp_directory_path() /
                ("qe_driver_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "script");
        qe::diag::setHeadlessConfirmAnswer(false);
    }

    void TearDown() override
    {
        stopScriptSystem();
        std::filesystem::remove_all(root_);
    }

    // The resource system over the root, then the script system's start-up.
    void startScriptSystem()
    {
        resources_ = new qe::system::Resource();
        resources_->initWithRoot((root_.string() + "/").c_str());
        system_ = new SysScript();
        system_->init(nullptr);
    }

    void stopScriptSystem()
    {
        for (ResScript* script : loaded_) script->release();
        loaded_.clear();
        if (system_) {
            system_->term();
            delete system_;
            system_ = nullptr;
        }
        if (resources_) {
            resources_->term();
            delete resources_;
            resources_ = nullptr;
        }
    }

    // Compiles the source into <root>/script/<name>.bnt; returns its full path.
    std::string compile(const std::string& name, const std::string& source)
    {
        const std::filesystem::path nut = root_ / "script" / (name + ".nut");
        std::ofstream(nut, std::ios::binary | std::ios::trunc) << source;
        const std::filesystem::path bnt = std::filesystem::path(nut).replace_extension(".bnt");
        EXPECT_TRUE(qe::runProgram({QE_SQC_PATH, nut.string(), bnt.string()}));
        return bnt.string();
    }

    // Compiles and loads; the fixture keeps the load's reference.
    ResScript* loadScript(const std::string& name, const std::string& source)
    {
        ResScript* script = ResScript::loadFromPath(compile(name, source).c_str());
        EXPECT_NE(nullptr, script) << source;
        if (script) loaded_.push_back(script);
        return script;
    }

    static SquirrelObject global(const char* name) { return SquirrelVM::GetRootTable().GetValue(name); }
    static SQInteger globalInt(const char* name) { return global(name).ToInteger(); }

    static std::string globalString(const char* name)
    {
        const SquirrelObject value = global(name);
        HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
        sq_pushobject(vm, value.GetObjectHandle());
        const SQChar* text = "";
        if (sq_gettype(vm, -1) != OT_STRING || SQ_FAILED(sq_getstring(vm, -1, &text))) text = "";
        std::string result = text;
        sq_pop(vm, 1);
        return result;
    }

    std::filesystem::path root_;
    qe::system::Resource* resources_ = nullptr;
    SysScript* system_ = nullptr;
    std::vector<ResScript*> loaded_;
    qe::diag::Capture capture_;
};
