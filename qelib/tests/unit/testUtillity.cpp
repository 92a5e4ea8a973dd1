// Command-line switches, path functions, file enumeration, running programs,
// the named scoped lock and the microsecond timer.
#include "qeDebug.h"
#include "qeUtillity.h"
#include "testTempFolder.h"
#include "winCommandLine.h"
#include "winTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Saves and restores the process command line, so that the lines each test sets do not leak into
// other tests.
class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = win::GetCommandLineArguments(); }
    void TearDown() override { win::setCommandLine(saved_); }

private:
    std::vector<std::string> saved_;
};

TEST_F(CommandLineTest, SwitchesNeedAPrefixAndIgnoreCaseAndValue)
{
    // "/PS3Con=1" matches only the name before '=', so neither "PS3" nor the full text matches.
    // "-a=b=c" names only "a".
    win::setCommandLine({"-zidore", "nosound", "/PS3Con=1", "-LIGHT", "/", "-a=b=c"});
    const struct {
        const char* name;
        bool expected;
    } cases[] = {
        {"NoSound", false},  // no '/' or '-'
        {"PS3Con", true},    {"ps3con", true}, {"PS3", false}, {"PS3Con=1", false},
        {"light", true},     {"zidore", true},  // the program name counts too
        {"a", true},         {"", true},        // "/" alone carries the empty name
        {"b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qe::hasCommandLineSwitch(c.name), c.expected) << c.name;
    }
    // A null name is never found.
    EXPECT_FALSE(qe::hasCommandLineSwitch(nullptr));

    win::setCommandLine({"game", "/nosound"});
    EXPECT_TRUE(qe::hasCommandLineSwitch("NoSound"));
}

TEST_F(CommandLineTest, SwitchValuesComeAfterTheEqualsSignOrInTheNextArgument)
{
    const struct {
        std::vector<std::string> line;
        const char* value;  // null: no value
    } cases[] = {
        {{"game", "-replay", "run.txt"}, "run.txt"},
        {{"game", "/REPLAY=my run.txt"}, "my run.txt"},
        {{"game", "-replay", "/tmp/runs/a.txt"}, "/tmp/runs/a.txt"},  // an absolute path
        {{"game", "-replay", "-nosound"}, nullptr},  // the next switch is no file
        {{"game", "-replay", "/nosound"}, nullptr},
        {{"game", "-replay="}, nullptr},
        {{"game", "-replay"}, nullptr},
        {{"game", "run.txt"}, nullptr},
    };
    for (const auto& c : cases) {
        win::setCommandLine(c.line);
        // The sentinel shows that the value is left alone whenever no value is found.
        std::string value = "untouched";
        EXPECT_EQ(qe::getCommandLineSwitchValue("replay", value) != 0, c.value != nullptr) << c.line.back();
        EXPECT_EQ(value, c.value ? c.value : "untouched") << c.line.back();
    }
    std::string value;
    // A null switch name is refused.
    EXPECT_FALSE(qe::getCommandLineSwitchValue(nullptr, value));
}

TEST(PathFunctions, ExtensionsAndFileNames)
{
    const struct {
        const char* path;
        bool found;
        const char* extension;
    } extensions[] = {
        {"./resource/play/list", true, "/resource/play/list"},  // the last '.' is the one of ./
        {"model.mdl", true, "mdl"},
        {"a.b/c.tar.gz", true, "gz"},
        {"name.", true, ""},
        {"plain", false, "untouched"},
        {"", false, "untouched"},
    };
    for (const auto& c : extensions) {
        std::string target = "untouched";
        EXPECT_EQ(qe::getExtension(target, c.path), c.found) << c.path;
        EXPECT_EQ(target, c.extension) << c.path;
    }

    const struct {
        const char* path;
        const char* extension;
        bool replaced;
        const char* result;
    } replacements[] = {
        {"a/b.nut", "bnt", true, "a/b.bnt"},
        {"a/b", "bnt", false, "a/b"},
        {"./x/y", "z", true, ".z"},  // the last dot is the one of ./
        {"ms1.tar.gz", "bnt", true, "ms1.tar.bnt"},
    };
    for (const auto& c : replacements) {
        std::string path = c.path;
        EXPECT_EQ(qe::replaceExtension(path, c.extension), c.replaced) << c.path;
        EXPECT_EQ(path, c.result) << c.path;
    }

    const struct {
        const char* path;
        bool result;
        // '/', '\\' and ':' all act as separators, and the last one wins. An empty path gives
        // false and also empties the target.
        const char* name;
    } names[] = {
        {"data/x.col", true, "x.col"},
        {"c:x.col", true, "x.col"},
        {"c:/dir:odd/x.col", true, "x.col"},
        {"data\\sub\\x.col", true, "x.col"},
        {"folder/", true, ""},
        {"", false, ""},
    };
    for (const auto& c : names) {
        qe::diag::Capture capture;
        std::string target = "untouched";
        EXPECT_EQ(qe::getFileName(target, c.path), c.result) << c.path;
        EXPECT_EQ(target, c.name) << c.path;
        EXPECT_TRUE(capture.failedChecks().empty()) << c.path;
    }

    qe::diag::Capture capture;
    std::string target;
    // A name without any separator still succeeds but reports one failed check.
    EXPECT_TRUE(qe::getFileName(target, "x.col"));
    EXPECT_EQ(target, "x.col");
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"パス区切り文字が取れない。パスがおかしい？"});
}

TEST(PathFunctions, ResourceRelativePathsAreLowerCasedAndStayInsideTheRoot)
{
    qetest::TempFolder folder;
    const std::string root = folder.path() + "Resource";  // no closing '/': added
    qe::setResourceRootForPaths(root.c_str());
    // A closing '/' is added to the root.
    EXPECT_EQ(qe::getResourceRootForPaths(), root + "/");

    const std::string lowerRoot = [&] {
        std::string text = root;
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    }();
    const struct {
        std::string path;
        bool inside;
        const char* relative;
    } cases[] = {
        {root + "/Stage/Env01.SGE", true, "stage/env01.sge"},
        {lowerRoot + "/model/a.mdl", true, "model/a.mdl"},  // the root compares without case
        {root + "\\tex\\Sky.dds", true, "tex/sky.dds"},
        {root + "/stage/../Model/地形.mdl", true, "model/地形.mdl"},
        {root + "2/a.mdl", false, ""},  // a sibling whose name starts like the root
        {folder.path() + "a.mdl", false, ""},
        {root + "/" + std::string(600, 'x'), false, ""},  // longer than 511 when absolute
        {"", false, ""},
    };
    for (const auto& c : cases) {
        std::string target;
        EXPECT_EQ(qe::toResourceRelativePath(target, c.path.c_str()), c.inside) << c.path;
        EXPECT_EQ(target, c.relative) << c.path;
    }

    // Relative paths are taken from the working folder.
    const auto saved = std::filesystem::current_path();
    std::filesystem::create_directories(root);
    // With the working folder at the root, "./" paths resolve inside it, and "./" as the root
    // becomes the absolute folder plus '/'.
    std::filesystem::current_path(root);
    std::string target;
    EXPECT_TRUE(qe::toResourceRelativePath(target, "./mission/ms1.bnt"));
    EXPECT_EQ(target, "mission/ms1.bnt");
    qe::setResourceRootForPaths("./");
    EXPECT_EQ(qe::getResourceRootForPaths(), root + "/");
    std::filesystem::current_path(saved);

    // With no root set, every path is refused.
    qe::setResourceRootForPaths(nullptr);
    EXPECT_FALSE(qe::toResourceRelativePath(target, (root + "/a").c_str()));
}

TEST(EnumerateFiles, ListsMatchingFilesDepthFirstAndSkipsHiddenEntries)
{
    qetest::TempFolder folder;
    folder.write("a.bnt");
    folder.write("b.nut");
    folder.write("s/c.bnt");
    folder.write("s/t/d.bnt");
    folder.write("s/e.BNT");  // the pattern is case-sensitive
    folder.write(".h.bnt");
    folder.write(".git/f.bnt");
    folder.write("u/g.bnt");

    // Found paths are appended, and the return value counts only those added, so "kept" stays
    // first.
    std::vector<std::string> files{"kept"};
    // Of the .bnt-like files, "e.BNT" fails the case-sensitive pattern and both dot-named entries
    // are skipped, which leaves 4.
    EXPECT_EQ(qe::enumerateFiles(folder.path().c_str(), files, ".bnt", true), 4u);
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(files[0], "kept");
    std::vector<std::string> found(files.begin() + 1, files.end());
    std::vector<std::string> sorted = found;
    std::sort(sorted.begin(), sorted.end());
    const std::string root = folder.path();
    EXPECT_EQ(sorted, (std::vector<std::string>{root + "a.bnt", root + "s/c.bnt", root + "s/t/d.bnt", root + "u/g.bnt"}));
    // Depth first: the two files below s/ stand next to each other.
    const auto c = std::find(found.begin(), found.end(), root + "s/c.bnt");
    const auto d = std::find(found.begin(), found.end(), root + "s/t/d.bnt");
    EXPECT_EQ(std::abs(static_cast<int>(c - d)), 1);

    files.clear();
    // Without recursion, only files at the top level are listed.
    EXPECT_EQ(qe::enumerateFiles(root.c_str(), files, ".bnt", false), 1u);
    EXPECT_EQ(files, std::vector<std::string>{root + "a.bnt"});

    files.clear();
    EXPECT_EQ(qe::enumerateFiles((root + "missing/").c_str(), files, ".bnt", true), 0u);
    EXPECT_TRUE(files.empty());
}

TEST(EnumerateFiles, LinksBackToAnEnclosingFolderAreNotFollowed)
{
    qetest::TempFolder folder;
    folder.write("a.bnt");
    folder.write("s/c.bnt");
    const std::string root = folder.path();
    // Two links back up: followed blindly they would list without end.
    std::filesystem::create_directory_symlink(root, root + "s/up");
    std::filesystem::create_directory_symlink(root + "s", root + "s/self");
    folder.write("other/d.bnt");
    // side leads to a folder outside the chain, so d.bnt is listed under both of its paths.
    std::filesystem::create_directory_symlink(root + "other", root + "s/side");  // not a loop: listed

    std::vector<std::string> files;
    EXPECT_EQ(qe::enumerateFiles(root.c_str(), files, ".bnt", true), 4u);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{root + "a.bnt", root + "other/d.bnt", root + "s/c.bnt",
                                               root + "s/side/d.bnt"}));
}

TEST(RunProgram, WaitsForTheEndAndPassesArgumentsUnsplit)
{
    // true means started and waited for; a program that cannot start, or an empty list, gives
    // false.
    EXPECT_TRUE(qe::runProgram({"/bin/true"}));
    EXPECT_TRUE(qe::runProgram({"/bin/false"}));  // started and ended: the exit code is not asked
    EXPECT_FALSE(qe::runProgram({"/nonexistent/tool"}));
    EXPECT_FALSE(qe::runProgram({}));

    qetest::TempFolder folder;
    const std::string output = folder.path() + "out put.txt";
    const std::string script = folder.write("tool dir/write args.sh",
                                            "#!/bin/sh\nsleep 0.05\nfor a in \"$@\"; do echo \"[$a]\"; done > \"$1\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // Each argument, including the space, the shell characters and the empty one, must reach the
    // script as one unchanged argument.
    EXPECT_TRUE(qe::runProgram({script, output, "two words", "$HOME;*", ""}));

    // Read only after runProgram returned: the child must have ended by then.
    std::ifstream file(output);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "[" + output + "]\n[two words]\n[$HOME;*]\n[]\n");
}

TEST(NamedLock, SerialisesThreadsAndNestsOnOneThread)
{
    constexpr int Rounds = 20000;
    long counter = 0;  // deliberately not atomic: only the lock protects it
    // The read, yield and write would lose increments if both threads ran it together. The inner
    // lock with the same name must not block its own thread.
    const auto work = [&counter] {
        for (int i = 0; i < Rounds; ++i) {
            qe::Mutex outer("rtRegist");
            qe::Mutex inner("rtRegist");  // the same thread takes it again
            const long seen = counter;
            std::this_thread::yield();
            counter = seen + 1;
        }
    };
    std::thread first(work);
    std::thread second(work);
    first.join();
    second.join();
    // Two threads of 20000 rounds each.
    EXPECT_EQ(counter, 2L * Rounds);
}

TEST(NamedLock, HolderBlocksOthersUntilItEnds)
{
    std::atomic<int> step{0};
    std::thread holder;
    {
        qe::Mutex lock("testHold");
        holder = std::thread([&step] {
            step = 1;
            qe::Mutex waiting("testHold");
            // Reached only after the main thread leaves its scope and its lock ends.
            step = 2;
        });
        while (step.load() == 0) std::this_thread::yield();
        win::Sleep(30);
        EXPECT_EQ(step.load(), 1);
    }
    holder.join();
    EXPECT_EQ(step.load(), 2);
}

TEST(Timer, MeasuresMicrosecondsFromTheLastRestart)
{
    qe::Timer timer;
    win::Sleep(20);
    const qe::s64 first = timer.getMicroseconds();
    // Twenty milliseconds of sleep is at least 20000 microseconds; the upper bound only guards
    // against a wrong unit.
    EXPECT_GE(first, 20000);
    EXPECT_LT(first, 2000000);
    timer.restart();
    // restart measures again from zero, so the next reading is smaller.
    EXPECT_LT(timer.getMicroseconds(), first);
}

}  // namespace
