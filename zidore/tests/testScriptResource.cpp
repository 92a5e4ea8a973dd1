// Compiled scripts: sqc output loaded as ResScript, function maps, load
// failures and the development rebuild.
#include "ResScript.h"
#include "SquirrelBindCall.h"
#include "qeDebug.h"
#include "qeResource.h"
#include "qeStream.h"
#include "qeUtillity.h"
#include "sysScript.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ScriptResource : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / ("qe_script_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        // The space, ampersand and pipe in this directory name mean a script path only arrives
        // intact when it is handed to a program as a single argument; the rebuild test checks
        // exactly that argument.
        fs::create_directories(root_ / "script with space&|");
        resources_ = new qe::system::Resource();
        resources_->initWithRoot((root_.string() + "/").c_str());
        script_ = new SysScript();
        script_->init(nullptr);
        capture_.clear();  // the start-up's report of this root's missing resident scripts
        // The build's sqc is the compiler, and an empty runner restores the default way of running
        // it.
        setScriptCompilerPath(QE_SQC_PATH);
        setScriptCompilerRunner({});
        // A headless confirm question answers false, which is cancel, unless a test switches it.
        qe::diag::setHeadlessConfirmAnswer(false);
    }

    void TearDown() override
    {
        // Loaded scripts are released first, while the VM that holds their functions is still
        // running.
        for (ResScript* loaded : loaded_) loaded->release();
        script_->term();
        delete script_;
        resources_->term();
        delete resources_;
        // Runners in these tests capture test locals by reference, so the runner is cleared rather
        // than left pointing at locals that are gone.
        setScriptCompilerRunner({});
        qe::diag::setHeadlessConfirmAnswer(false);
        fs::remove_all(root_);
    }

    // Writes the source and compiles it with sqc; returns the .bnt path.
    std::string compile(const std::string& name, const std::string& source)
    {
        const fs::path nut = root_ / "script with space&|" / (name + ".nut");
        writeText(nut, source);
        const fs::path bnt = fs::path(nut).replace_extension(".bnt");
        // EXPECT rather than ASSERT because gtest's fatal assertions only work in functions
        // returning void; a failed compile also shows up as a null load in the caller.
        EXPECT_TRUE(qe::runProgram({QE_SQC_PATH, nut.string(), bnt.string()}));
        EXPECT_TRUE(fs::exists(bnt)) << bnt;
        return bnt.string();
    }

    static void writeText(const fs::path& path, const std::string& text)
    {
        // trunc lets a test overwrite a file with shorter content, as
        // CorruptOrMissingFilesFailSafely does twice on the same path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }

    // Moves a file's modification time by whole seconds.
    static void shiftTime(const std::string& path, int seconds)
    {
        // A positive shift makes a file newer than its neighbour without sleeping, and a negative
        // one makes a source older than its .bnt.
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(seconds));
    }

    ResScript* load(const std::string& path)
    {
        // Only non-null scripts are recorded. A second load of the same path returns the same
        // pointer and is recorded again, matching the extra reference it holds, so TearDown
        // releases once per load.
        ResScript* script = ResScript::loadFromPath(path.c_str());
        if (script) loaded_.push_back(script);
        return script;
    }

    SquirrelObject global(const char* name) { return SquirrelVM::GetRootTable().GetValue(name); }

    // Counts closures in the root table; the tests expect zero, which shows a script's functions
    // are kept by the script rather than left as globals.
    static int rootClosureCount()
    {
        HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
        // The top is saved and restored with sq_settop so the root table and iterator pushed below
        // never stay on the VM stack.
        const SQInteger top = sq_gettop(vm);
        int count = 0;
        sq_pushroottable(vm);
        sq_pushnull(vm);
        // With the table at -2 and the iterator on top, sq_next pushes the key and the value;
        // popping both leaves the iterator for the next step.
        while (SQ_SUCCEEDED(sq_next(vm, -2))) {
            if (sq_gettype(vm, -1) == OT_CLOSURE) ++count;
            sq_pop(vm, 2);
        }
        sq_settop(vm, top);
        return count;
    }

    fs::path root_;
    qe::system::Resource* resources_ = nullptr;
    SysScript* script_ = nullptr;
    std::vector<ResScript*> loaded_;
    // It is built with the fixture, before SetUp, so it collects every report, failed check and
    // message box from start-up on.
    qe::diag::Capture capture_;
};

TEST_F(ScriptResource, CompiledScriptLoadsWithItsEntryPoints)
{
    const std::string path = compile("actor", "::setupCount <- 0;\n"
                                              "function setupProc(o) { ::setupCount += 1; }\n"
                                              "function updateProc(o) { return 5; }\n"
                                              "function helper() { return 2; }\n");
    ResScript* script = load(path);
    ASSERT_NE(nullptr, script);
    // The source defines no main and no renderProc, so only the setupProc and updateProc entries
    // are filled.
    EXPECT_EQ(nullptr, script->getEntryPoint(ResScript::EntryMain));
    ASSERT_NE(nullptr, script->getEntryPoint(ResScript::EntrySetupProc));
    ASSERT_NE(nullptr, script->getEntryPoint(ResScript::EntryUpdateProc));
    EXPECT_EQ(nullptr, script->getEntryPoint(ResScript::EntryRenderProc));
    EXPECT_NE(nullptr, script->findClosure("helper"));
    EXPECT_EQ(nullptr, script->findClosure("unknown"));
    // Loading logs the name of helper, a function that is not an entry point.
    EXPECT_TRUE(capture_.contains("\tclosure name:helper"));

    SquirrelFunction<> setup(*script->getEntryPoint(ResScript::EntrySetupProc));
    // The top-level code ran at load and set setupCount to 0, so one call to setupProc leaves 1.
    setup(SQUserPointer(nullptr));
    EXPECT_EQ(1, global("setupCount").ToInteger());
    // The same path is shared with one more reference.
    ResScript* again = load(path);
    EXPECT_EQ(script, again);
    // Even after two loads, none of the script's functions is in the root table.
    EXPECT_EQ(0, rootClosureCount());

    // An index past the entry names gives an empty string and exactly one failed check.
    EXPECT_STREQ("", ResScript::entryName(6));
    EXPECT_EQ(std::vector<std::string>{"インデックス外"}, capture_.failedChecks());
}

TEST_F(ScriptResource, BuiltDataScriptLoadsThroughTheTypeRegistry)
{
    // The script built with the game data is loaded through the type registry, which finds its
    // type from the path.
    const std::string path = std::string(QE_BUILT_RESOURCES) + "/script/selfTest.bnt";
    const qe::resource::ResourceTypeInfo* type = resources_->findTypeInfo(path.c_str());
    ASSERT_NE(nullptr, type);
    EXPECT_STREQ("ResScript", type->getTypeName());
    EXPECT_TRUE(type->isHeaderless());
    qe::resource::ResourceBase* loaded = type->load(path.c_str());
    ASSERT_NE(nullptr, loaded);
    auto* script = dynamic_cast<ResScript*>(loaded);
    ASSERT_NE(nullptr, script);
    // type->load bypasses the fixture's load(), so the script is recorded here for TearDown to
    // release.
    loaded_.push_back(script);
    ASSERT_NE(nullptr, script->getEntryPoint(ResScript::EntrySetupProc));
    ASSERT_NE(nullptr, script->getEntryPoint(ResScript::EntryUpdateProc));
    SquirrelFunction<>(*script->getEntryPoint(ResScript::EntrySetupProc))(SQUserPointer(nullptr));
    SquirrelFunction<>(*script->getEntryPoint(ResScript::EntryUpdateProc))(SQUserPointer(nullptr));
    // The expected 11 is what the built selfTest script leaves after one setup call and one update
    // call.
    EXPECT_EQ(11, global("selfTestCount").ToInteger());
}

TEST_F(ScriptResource, ScriptsKeepTheirOwnFunctions)
{
    ResScript* first = load(compile("first", "function updateProc(o) { return 1; }"));
    ResScript* second = load(compile("second", "function updateProc(o) { return 2; }\n::shared <- 7;"));
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    // Both scripts define updateProc, and each entry runs its own script's version, returning 1
    // and 2.
    EXPECT_EQ(1, SquirrelFunction<int>(*first->getEntryPoint(ResScript::EntryUpdateProc))(SQUserPointer(nullptr)));
    EXPECT_EQ(2, SquirrelFunction<int>(*second->getEntryPoint(ResScript::EntryUpdateProc))(SQUserPointer(nullptr)));
    EXPECT_EQ(0, rootClosureCount());
    EXPECT_EQ(7, global("shared").ToInteger());  // non-function globals are shared
}

TEST_F(ScriptResource, ErrorInTopLevelCodeFailsTheRequest)
{
    // early is defined before the top-level code fails on a field write to null.
    const std::string path = compile("broken", "function early() {}\nlocal t = null;\nt.x = 1;\n");
    EXPECT_EQ(nullptr, load(path));
    EXPECT_TRUE(capture_.contains("Runtime Error:"));
    // A failed load leaves no resource registered under its path.
    EXPECT_EQ(nullptr, resources_->find(path));
    // Nothing it defined is left for the next script to collect.
    EXPECT_EQ(0, rootClosureCount());
    ResScript* next = load(compile("next", "function updateProc(o) {}"));
    ASSERT_NE(nullptr, next);
    // The failed script's function cannot be found by name through a later script either.
    EXPECT_EQ(nullptr, next->findClosure("early"));
}

TEST_F(ScriptResource, CorruptOrMissingFilesFailSafely)
{
    // There are three failing inputs: a short binary stub, plain text and a path that does not
    // exist; none reaches loaded_.
    const fs::path bad = root_ / "bad.bnt";
    writeText(bad, std::string("\xFA\xFA" "RIQS\x01\x00\x00\x00", 10));
    EXPECT_EQ(nullptr, load(bad.string()));
    writeText(bad, "not a script");
    EXPECT_EQ(nullptr, load(bad.string()));
    EXPECT_EQ(nullptr, load((root_ / "missing.bnt").string()));
}

// Every cut of a valid compiled script, and lengths and counts raised far
// beyond the file, are refused before the library allocates by them.
TEST_F(ScriptResource, DamagedClosureStreamsAreRefusedBeforeReading)
{
    const std::string path = compile("damaged", "local s = \"text\"; function updateProc(o) { return [1, 2.5, s]; }\n"
                                                "function nested() { return function(x = 3) { return x; }; }");
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 100u);
    HSQUIRRELVM vm = SquirrelVM::GetVMPtr();
    const SQInteger top = sq_gettop(vm);
    // Runs readClosure over an in-memory copy of the given bytes and reports whether it succeeded.
    auto readBytes = [vm](const std::string& data) {
        auto* block = new qe::MemoryBlockT<0>();
        block->allocate(static_cast<qe::u32>(data.size()));
        // memcpy is skipped for the empty cut, where there is nothing to copy.
        if (!data.empty()) std::memcpy(block->getData(), data.data(), data.size());
        qe::MemoryStream stream;
        stream.open(block, qe::eStreamRead, "memory");
        block->release();
        qe::b32 success = false;
        SquirrelObject closure;
        readClosure(vm, success, closure, &stream);
        return success != 0;
    };
    // The whole file must read, so the failures below come from the damage alone.
    EXPECT_TRUE(readBytes(bytes));
    // Every prefix, from empty up to one byte short, must fail; a 150-byte file gives 150 reads.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        EXPECT_FALSE(readBytes(bytes.substr(0, cut))) << cut;
    }
    // Every 8-byte field raised to a huge value.
    int refused = 0;
    // Writes 2^56 in native byte order at every offset from 2 up to the last whole 8-byte window;
    // with 150 bytes that is offsets 2 to 142, or 141 patches.
    for (std::size_t at = 2; at + 8 <= bytes.size(); ++at) {
        std::string patched = bytes;
        const std::int64_t huge = std::int64_t(1) << 56;
        std::memcpy(patched.data() + at, &huge, sizeof(huge));
        if (!readBytes(patched)) ++refused;
    }
    // Only one refusal is required, and every patched read must still return.
    EXPECT_GT(refused, 0);
    // Successful and failed reads alike must leave the VM stack where it started.
    EXPECT_EQ(top, sq_gettop(vm));
}

TEST_F(ScriptResource, RebuildRunsOnlyForANewerSource)
{
    std::vector<std::vector<std::string>> runs;
    // The runner records each argument list and still runs the real compiler, so the rebuilt file
    // is genuine.
    setScriptCompilerRunner([&runs](const std::vector<std::string>& arguments) {
        runs.push_back(arguments);
        return qe::runProgram(arguments);
    });
    const std::string path = compile("rebuild", "function updateProc(o) { return 1; }");
    const std::string source = (fs::path(path).replace_extension(".nut")).string();
    // success starts true, so each false below shows the call set it.
    qe::b32 success = true;

    // No source beside the compiled file.
    const fs::path lone = root_ / "lone.bnt";
    fs::copy_file(path, lone);
    // lone.bnt has no source beside it, so there is nothing to rebuild from.
    rebuildScript(success, lone.string().c_str(), true);
    EXPECT_FALSE(success);

    // An older source.
    shiftTime(source, -100);
    // The source is now 100 seconds older than its .bnt, so nothing is rebuilt and the runner is
    // never called.
    rebuildScript(success, path.c_str(), true);
    EXPECT_FALSE(success);
    EXPECT_TRUE(runs.empty());

    // A newer source: the compiler runs with the path as one argument and the
    // loaded script takes the new functions.
    ResScript* script = load(path);
    ASSERT_NE(nullptr, script);
    writeText(source, "function updateProc(o) { return 2; }");
    // Rewriting gives the source a fresh time, and the extra 100 seconds keeps it clearly newer
    // than the .bnt.
    shiftTime(source, 100);
    // One script is rebuilt, the one loaded above.
    EXPECT_EQ(1, rebuildAllScripts());
    ASSERT_EQ(1u, runs.size());
    ASSERT_EQ(2u, runs[0].size());
    EXPECT_EQ(QE_SQC_PATH, runs[0][0]);
    EXPECT_EQ(fs::absolute(source).string(), runs[0][1]);
    // The same ResScript pointer now runs the new source's updateProc.
    EXPECT_EQ(2, SquirrelFunction<int>(*script->getEntryPoint(ResScript::EntryUpdateProc))(SQUserPointer(nullptr)));
}

TEST_F(ScriptResource, AlwaysFailingRebuildStopsAtTheAttemptLimit)
{
    const std::string path = compile("failing", "function updateProc(o) {}");
    const std::string source = (fs::path(path).replace_extension(".nut")).string();
    writeText(source, "function updateProc(o) { return ; ; }}}");
    shiftTime(source, 100);
    int runs = 0;
    // This runner compiles nothing and reports success, so every attempt meets the broken source
    // again.
    setScriptCompilerRunner([&runs](const std::vector<std::string>&) {
        ++runs;
        return true;
    });
    qe::diag::setHeadlessConfirmAnswer(true);
    qe::b32 success = true;
    rebuildScript(success, path.c_str(), true);
    EXPECT_FALSE(success);
    // There are twelve runs but eleven questions: each failed attempt before the limit asks
    // whether to retry, and the twelfth ends with the single failed check instead.
    EXPECT_EQ(12, runs);
    int questions = 0;
    for (const auto& box : capture_.boxes()) {
        if (box.text.find("Compile Error: (") == 0) ++questions;
    }
    EXPECT_EQ(11, questions);
    EXPECT_EQ(std::vector<std::string>{"試行上限を超えました。終了します"}, capture_.failedChecks());

    // Cancel ends after the first compile.
    capture_.clear();
    runs = 0;
    qe::diag::setHeadlessConfirmAnswer(false);
    // With cancel as the answer, the first failure ends the rebuild after one run.
    rebuildScript(success, path.c_str(), true);
    EXPECT_FALSE(success);
    EXPECT_EQ(1, runs);
}

TEST_F(ScriptResource, ScriptErrorRecoveryAsksAndRebuilds)
{
    // A loaded script whose source was fixed after it was compiled.
    const std::string path = compile("recover", "function updateProc(o) { return 1; }");
    const std::string source = (fs::path(path).replace_extension(".nut")).string();
    ResScript* script = load(path);
    ASSERT_NE(nullptr, script);
    writeText(source, "function updateProc(o) { return 2; }");
    shiftTime(source, 100);
    int compilerRuns = 0;
    setScriptCompilerRunner([&compilerRuns](const std::vector<std::string>& arguments) {
        ++compilerRuns;
        return qe::runProgram(arguments);
    });

    struct Case {
        const char* what;
        bool answerOk;
        bool withResource;
        std::vector<std::string> failedChecks;
        int compilerRuns;
        int updateResult;  // what the loaded script's update returns afterwards
    };
    // The OK case comes last because it rebuilds the script, after which update returns 2, while
    // the earlier cases expect the untouched 1.
    const Case cases[] = {
        {"cancel breaks", false, true, {"スクリプト例外ブレイク"}, 0, 1},
        {"no script resource", false, false, {"例外補足したリソースがスクリプトではない", "スクリプト例外ブレイク"}, 0, 1},
        {"OK rebuilds and reloads", true, true, {}, 1, 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        capture_.clear();
        compilerRuns = 0;
        qe::diag::setHeadlessConfirmAnswer(test.answerOk);
        qe::b32 out = false;
        // Passing no resource produces the extra failed check of the second case.
        onScriptError(out, SquirrelError("boom"), test.withResource ? script : nullptr);
        // out is true in all three cases, whatever the answer.
        EXPECT_TRUE(out);
        EXPECT_EQ(test.failedChecks, capture_.failedChecks());
        std::vector<std::string> questions;
        for (const auto& box : capture_.boxes()) {
            if (box.kind == qe::MessageKind::Confirm) questions.push_back(box.text);
        }
        // The same single question is asked in every case, before the answer decides the rest.
        EXPECT_EQ(std::vector<std::string>{"Runtime Script Error:(boom)\n修正して継続しますか？"}, questions);
        EXPECT_EQ(test.compilerRuns, compilerRuns);
        EXPECT_EQ(test.updateResult,
                  SquirrelFunction<int>(*script->getEntryPoint(ResScript::EntryUpdateProc))(SQUserPointer(nullptr)));
    }
}

}  // namespace
