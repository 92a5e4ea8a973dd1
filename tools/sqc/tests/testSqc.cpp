// The script compiler's exit status, as the build and the game's development
// rebuild read it: 0 written, 1 compile error, 2 usage or I/O.
#include "testTempFolder.h"
#include "winHandle.h"
#include "winProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

win::DWORD runSqc(std::vector<std::string> arguments)
{
    // The program path goes first, as the child's argv[0].
    arguments.insert(arguments.begin(), QE_SQC_PATH);
    win::PROCESS_INFORMATION process;
    // A process that cannot start reports 0xFFFFFFFF, which matches no expected status, so that
    // case fails.
    if (!win::CreateProcessA(arguments, &process)) return 0xFFFFFFFF;
    // Waits up to 30000 ms for the compiler to finish before its exit code is read.
    win::WaitForSingleObject(process.hProcess, 30000);
    win::DWORD code = 0xFFFFFFFF;
    win::GetExitCodeProcess(process.hProcess, &code);
    win::CloseHandle(process.hProcess);
    return code;
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(ScriptCompiler, ExitStatusNamesWhatWentWrong)
{
    qetest::TempFolder folder;
    const std::string good = folder.root() + "/good.nut";
    const std::string bad = folder.root() + "/bad.nut";
    writeText(good, "local a = 1;\n");
    // A missing expression after "=" is a syntax error, so this source gives status 1.
    writeText(bad, "local a = ;\n");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        win::DWORD status;
    };
    // The missing source gives 2 because sqc checks readability before compiling; a missing output
    // folder gives 2 because the file cannot be opened.
    const Case cases[] = {
        {"written", {good, folder.root() + "/good.bnt"}, 0},
        {"compile error", {bad, folder.root() + "/bad.bnt"}, 1},
        {"no arguments", {}, 2},
        {"missing source", {folder.root() + "/missing.nut", folder.root() + "/missing.bnt"}, 2},
        {"output folder missing", {good, folder.root() + "/no/such/folder/good.bnt"}, 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(runSqc(test.arguments), test.status);
    }
    // Only the good source leaves an output; a failed compile or an unreadable source writes
    // nothing at the target path.
    EXPECT_TRUE(std::filesystem::exists(folder.root() + "/good.bnt"));
    EXPECT_FALSE(std::filesystem::exists(folder.root() + "/bad.bnt"));
    EXPECT_FALSE(std::filesystem::exists(folder.root() + "/missing.bnt"));
}

}  // namespace
