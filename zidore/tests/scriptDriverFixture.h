// A script system over a temporary resource root whose compiled scripts the
// tests write from sources.
#pragma once

#include "ResScript.h"
#include "SquirrelBindArgs.h"
#include "qeDebug.h"
#include "qeResource.h"
#include "sysScript.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Each test gets a fresh resource root with a script folder. A test starts the script system
// itself and compiles or loads scripts into the root. TearDown stops the systems before it deletes
// the root.
class ScriptDriverFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name keep the roots of parallel runs and of different
        // tests apart.
        root_ = std::filesystem::temp_directory_path() /
                ("qe_driver_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Anything already at that path is removed first, so each test sees only its own files.
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "script");
        qe::diag::setHeadlessConfirmAnswer(false);
    }

    void TearDown() override
    {
        // Stopping is harmless when the systems never started, because stopScriptSystem checks
        // each pointer.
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
        // Scripts give back their references before the script system and the resources are
        // terminated.
        for (ResScript* script : loaded_) script->release();
        loaded_.clear();
        // Pointers are nulled after deletion, so a second call does nothing. A derived TearDown
        // followed by this one makes exactly that second call.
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

    // Compiles the source into <root>/script/<name>.bnt (the compiled-script
    // format, written by the VM's own closure writer, as the script compiler
    // does); returns its full path.
    std::string compile(const std::string& name, const std::string& source)
    {
        const std::filesystem::path nut = root_ / "script" / (name + ".nut");
        const std::filesystem::path bnt = std::filesystem::path(nut).replace_extension(".bnt");
        HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
        const bool ownVm = vm == nullptr;  // compiled before the script system starts
        if (ownVm) vm = sq_open(1024);
        // Restoring the top afterwards pops the compiled closure, or whatever a failed compile
        // left on the stack.
        const SQInteger top = sq_gettop(vm);
        EXPECT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(vm, source.c_str(), static_cast<SQInteger>(source.size()),
                                                  nut.string().c_str(), SQTrue)))
            << source;
        std::FILE* file = std::fopen(bnt.string().c_str(), "wb");
        EXPECT_NE(nullptr, file);
        if (file) {
            EXPECT_TRUE(SQ_SUCCEEDED(sq_writeclosure(vm, &writeToFile, file)));
            std::fclose(file);
        }
        sq_settop(vm, top);
        if (ownVm) sq_close(vm);
        return bnt.string();
    }

    // Compiles and loads; the fixture keeps the load's reference.
    ResScript* loadScript(const std::string& name, const std::string& source)
    {
        // A failed compile or load fails the test's expectations and returns null; only loaded
        // scripts are kept for release.
        ResScript* script = ResScript::loadFromPath(compile(name, source).c_str());
        EXPECT_NE(nullptr, script) << source;
        if (script) loaded_.push_back(script);
        return script;
    }

    static SQInteger writeToFile(SQUserPointer file, SQUserPointer data, SQInteger size)
    {
        // Answers the number of bytes written, as the VM's writer callback expects.
        return static_cast<SQInteger>(std::fwrite(data, 1, static_cast<std::size_t>(size), static_cast<std::FILE*>(file)));
    }

    // Reads from the root table of the running VM, so the script system must already be started.
    static SquirrelObject global(const char* name) { return SquirrelVM::GetRootTable().GetValue(name); }
    static SQInteger globalInt(const char* name) { return global(name).ToInteger(); }

    static std::string globalString(const char* name)
    {
        const SquirrelObject value = global(name);
        HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
        sq_pushobject(vm, value.GetObjectHandle());
        const SQChar* text = "";
        // A missing global, or one that is not a string, gives an empty result.
        if (sq_gettype(vm, -1) != OT_STRING || SQ_FAILED(sq_getstring(vm, -1, &text))) text = "";
        std::string result = text;
        sq_pop(vm, 1);
        return result;
    }

    std::filesystem::path root_;
    qe::system::Resource* resources_ = nullptr;
    SysScript* system_ = nullptr;
    // References taken by loadScript, released by stopScriptSystem.
    std::vector<ResScript*> loaded_;
    qe::diag::Capture capture_;
};
