// The Win32 stand-ins: handles, mutexes, threads, processes, file search,
// shell folders, counters and the command line.
#include "testTempFolder.h"
#include "winCommandLine.h"
#include "winFind.h"
#include "winMutex.h"
#include "winProcess.h"
#include "winShell.h"
#include "winThread.h"
#include "winTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace win;

// Keep first: before any setter ran, the arguments are the process's own.
TEST(WinCommandLine, StartsWithTheProcessArgumentsAndCanBeReplaced)
{
    const auto started = GetCommandLineArguments();
    ASSERT_FALSE(started.empty());
    // argv[0] of the running test binary carries its name.
    EXPECT_NE(started[0].find("platform_win_tests"), std::string::npos) << started[0];

    const char* argv[] = {"game", "-NoSound", "/x=1"};
    setCommandLine(3, argv);
    EXPECT_EQ(GetCommandLineArguments(), (std::vector<std::string>{"game", "-NoSound", "/x=1"}));
    // Restores the process's own arguments so that later tests start from them.
    setCommandLine(started);
}

TEST(WinMutex, RecursiveOnOneThreadAndSharedByName)
{
    // Both handles on "testShared" open one shared mutex, while "testOther" is a separate mutex.
    HANDLE first = CreateMutexA(nullptr, FALSE, "testShared");
    HANDLE second = CreateMutexA(nullptr, FALSE, "testShared");
    HANDLE other = CreateMutexA(nullptr, FALSE, "testOther");
    ASSERT_TRUE(first && second && other);

    // Owned twice through two handles of one name on this thread.
    EXPECT_EQ(WaitForSingleObject(first, INFINITE), WAIT_OBJECT_0);
    // Taking it again through the second handle adds a second level of ownership on this thread.
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);

    // Empty until the thread assigns a result, so a missing result shows as nullopt rather than as
    // any wait code.
    std::optional<DWORD> sharedSeen, otherSeen;
    BOOL foreignRelease = TRUE;
    // On another thread, the shared mutex owned here times out after 20 ms, while the free mutex
    // is taken. Releasing a mutex owned by this thread must fail.
    std::thread([&] {
        sharedSeen = WaitForSingleObject(second, 20);
        otherSeen = WaitForSingleObject(other, 0);
        foreignRelease = ReleaseMutex(first);
        ReleaseMutex(other);
    }).join();
    EXPECT_EQ(sharedSeen, WAIT_TIMEOUT);
    EXPECT_EQ(otherSeen, WAIT_OBJECT_0);
    EXPECT_FALSE(foreignRelease);

    // Free only after both levels are given back.
    EXPECT_TRUE(ReleaseMutex(second));
    // One level is still held, so another thread still cannot take it.
    std::thread([&] { sharedSeen = WaitForSingleObject(second, 0); }).join();
    EXPECT_EQ(sharedSeen, WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(first));
    // Both levels are given back, so a third release finds nothing to release.
    EXPECT_FALSE(ReleaseMutex(first));
    std::thread([&] {
        sharedSeen = WaitForSingleObject(second, 0);
        ReleaseMutex(second);
    }).join();
    EXPECT_EQ(sharedSeen, WAIT_OBJECT_0);

    EXPECT_TRUE(CloseHandle(first));
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_TRUE(CloseHandle(other));
    // A null handle cannot be closed, and waiting on INVALID_HANDLE_VALUE fails.
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_EQ(WaitForSingleObject(INVALID_HANDLE_VALUE, 0), WAIT_FAILED);
}

// Holds the thread routine in its loop until the test has seen the handle unsignalled.
std::atomic<bool> g_threadMayEnd{false};
// Marks the atomic passed as its argument, then polls g_threadMayEnd every millisecond and returns
// 0 once it is set.
DWORD waitForPermission(void* ran)
{
    static_cast<std::atomic<bool>*>(ran)->store(true);
    while (!g_threadMayEnd.load()) Sleep(1);
    return 0;
}

TEST(WinThread, HandleIsSignalledWhenTheRoutineReturns)
{
    std::atomic<bool> ran{false};
    HANDLE thread = CreateThread(&waitForPermission, &ran);
    ASSERT_NE(thread, nullptr);
    // g_threadMayEnd is still false, so the routine cannot have returned.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    g_threadMayEnd = true;
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(ran.load());
    EXPECT_TRUE(CloseHandle(thread));
    // A null routine starts no thread and gives a null handle.
    EXPECT_EQ(CreateThread(nullptr, nullptr), nullptr);
}

TEST(WinProcess, ExitCodesAndPollingWithoutWaiting)
{
    PROCESS_INFORMATION info;
    // The shell exits with 3, and the code is read only after the wait has seen the process end.
    ASSERT_TRUE(CreateProcessA({"/bin/sh", "-c", "exit 3"}, &info));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 3u);
    CloseHandle(info.hProcess);

    // A 0.3 s sleep is still running at the immediate poll, so the exit code reads STILL_ACTIVE
    // until the 5000 ms wait sees it end with 0.
    ASSERT_TRUE(CreateProcessA({"/bin/sleep", "0.3"}, &info));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(info.hProcess);

    // A failed start leaves hProcess null. An empty argument list fails as well.
    EXPECT_FALSE(CreateProcessA({"/nonexistent/program"}, &info));
    EXPECT_EQ(info.hProcess, nullptr);
    EXPECT_FALSE(CreateProcessA({}, &info));
    // No search path: a bare name is a file in the working folder.
    EXPECT_FALSE(CreateProcessA({"true"}, &info));
}

TEST(WinFind, ReportsDotEntriesAttributesAndMatchesWithoutCase)
{
    qetest::TempFolder folder;
    folder.write("a.TXT", "12345");
    folder.write("b.dat");
    folder.write(".hidden.txt");
    folder.write("sub/c.txt");

    std::map<std::string, WIN32_FIND_DATAA> seen;
    WIN32_FIND_DATAA data;
    // "*.*" matches every entry, including names without a dot and the "." and ".." entries.
    HANDLE search = FindFirstFileA((folder.path() + "*.*").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do {
        seen[data.cFileName] = data;
    } while (FindNextFileA(search, &data));
    EXPECT_TRUE(FindClose(search));

    ASSERT_EQ(seen.size(), 6u);  // . .. a.TXT b.dat .hidden.txt sub
    EXPECT_TRUE(seen["."].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    // "." is not hidden although it begins with a dot, while ".hidden.txt" is.
    EXPECT_FALSE(seen["."].dwFileAttributes & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(seen[".."].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(seen["sub"].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(seen[".hidden.txt"].dwFileAttributes & FILE_ATTRIBUTE_HIDDEN);
    // A plain file carries FILE_ATTRIBUTE_NORMAL alone, and its low size word is the 5 bytes of
    // "12345".
    EXPECT_EQ(seen["a.TXT"].dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(seen["a.TXT"].nFileSizeLow, 5u);

    // Written after the first listing, so the count of six above does not include it.
    folder.write("[x].txt");
    // Matching ignores case ("?.DAT" finds b.dat), and "?" stands for exactly one character.
    const struct {
        const char* pattern;
        std::vector<std::string> names;
    } patterns[] = {
        {"*.txt", {".hidden.txt", "[x].txt", "a.TXT"}},
        {"?.DAT", {"b.dat"}},
        {"[x]*", {"[x].txt"}},  // brackets are plain characters
        {"*b*", {"b.dat", "sub"}},
        {"a.txt", {"a.TXT"}},
    };
    for (const auto& p : patterns) {
        std::vector<std::string> names;
        search = FindFirstFileA((folder.path() + p.pattern).c_str(), &data);
        ASSERT_NE(search, INVALID_HANDLE_VALUE) << p.pattern;
        do {
            names.push_back(data.cFileName);
        } while (FindNextFileA(search, &data));
        FindClose(search);
        // Sorted before comparing, because the order of the listing is not checked.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, p.names) << p.pattern;
    }

    // Both a missing folder and a pattern with no match give INVALID_HANDLE_VALUE.
    EXPECT_EQ(FindFirstFileA((folder.path() + "missing/*.*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(FindFirstFileA((folder.path() + "*.none").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(FindNextFileA(INVALID_HANDLE_VALUE, &data));
}

// Saves an environment variable at construction and restores it, or unsets it if it was unset, at
// destruction. Only the name pointer is kept, so the name must outlive the object, as the string
// literals used here do.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const char* name) : name_(name)
    {
        if (const char* value = std::getenv(name)) saved_ = value;
    }
    ~ScopedEnvironment()
    {
        if (saved_) setenv(name_, saved_->c_str(), 1);
        else unsetenv(name_);
    }
    // A null value unsets the variable.
    void set(const char* value) { value ? setenv(name_, value, 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(WinShell, AppDataFolderFollowsXdgDataHome)
{
    ScopedEnvironment dataHome("XDG_DATA_HOME");
    ScopedEnvironment home("HOME");
    home.set("/home/tester");
    char path[MAX_PATH];

    // A trailing slash is dropped. An unset or relative XDG_DATA_HOME falls back to HOME plus
    // "/.local/share".
    const struct {
        const char* dataHome;
        const char* expected;
    } cases[] = {
        {"/data/home/", "/data/home"},
        {nullptr, "/home/tester/.local/share"},
        {"relative/ignored", "/home/tester/.local/share"},
    };
    for (const auto& c : cases) {
        dataHome.set(c.dataHome);
        ASSERT_EQ(SHGetFolderPathA(0, CSIDL_APPDATA, nullptr, 0, path), S_OK);
        EXPECT_STREQ(path, c.expected);
    }
    // Folder id 0x0005 is refused with E_FAIL.
    EXPECT_EQ(SHGetFolderPathA(0, 0x0005, nullptr, 0, path), E_FAIL);
    // One slash and MAX_PATH letters do not fit in the MAX_PATH buffer, so the call fails instead
    // of writing past it.
    const std::string tooLong = "/" + std::string(MAX_PATH, 'x');
    dataHome.set(tooLong.c_str());
    EXPECT_EQ(SHGetFolderPathA(0, CSIDL_APPDATA, nullptr, 0, path), E_FAIL);
}

TEST(WinShell, CreateDirectoryMakesEveryMissingLevel)
{
    qetest::TempFolder folder;
    const std::string deep = folder.path() + "TolvikHouse/Zidore";
    // Both missing levels are created by one call. The second call reports that the folder exists.
    EXPECT_EQ(SHCreateDirectoryExA(0, deep.c_str(), nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_EQ(SHCreateDirectoryExA(0, deep.c_str(), nullptr), ERROR_ALREADY_EXISTS);
    const std::string file = folder.write("plain");
    // A plain file in the way gives ERROR_FILE_EXISTS, whether it is the target itself or a level
    // above it.
    EXPECT_EQ(SHCreateDirectoryExA(0, file.c_str(), nullptr), ERROR_FILE_EXISTS);
    EXPECT_EQ(SHCreateDirectoryExA(0, (file + "/below").c_str(), nullptr), ERROR_FILE_EXISTS);
    EXPECT_EQ(SHCreateDirectoryExA(0, "", nullptr), ERROR_BAD_PATHNAME);
}

TEST(WinTime, CountersAdvanceWithSleep)
{
    LARGE_INTEGER frequency{}, before{}, after{};
    EXPECT_TRUE(QueryPerformanceFrequency(&frequency));
    // 10,000,000 counts per second, so one count is 100 ns.
    EXPECT_EQ(frequency.QuadPart, 10'000'000);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    const DWORD startMs = timeGetTime();
    QueryPerformanceCounter(&before);
    Sleep(20);
    QueryPerformanceCounter(&after);
    const DWORD elapsedMs = timeGetTime() - startMs;
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    // 20 ms at 10,000,000 counts per second is 200,000 counts.
    EXPECT_GE(after.QuadPart - before.QuadPart, 20 * frequency.QuadPart / 1000);
    EXPECT_GE(elapsedMs, 19u);
    // A sleep counted in seconds would take 20 s; 20 ms never comes near
    // that, however loaded the machine.
    EXPECT_LT(elapsedMs, 20000u);
}

}  // namespace
