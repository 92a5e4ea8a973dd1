// Under ThreadSanitizer: the suppressions leave out what Qt does by itself,
// never a race in our own code that Qt called. The test runs its own program
// again with a race planted in a Qt timer callback and reads the report.
#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr const char* PlantedRaceSwitch = "QE_TSAN_PLANTED_RACE";

int g_planted = 0;

__attribute__((noinline)) void writtenFromQtCallback() { g_planted = 2; }

// Another thread writes the same int, with nothing ordering the two writes,
// while a Qt timer callback writes it on the main thread. The value is read
// at the end so that neither write can be left out.
[[maybe_unused]] int runPlantedRace()
{
    int argc = 1;
    char name[] = "planted";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    std::thread other([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        g_planted = 1;
    });
    QTimer::singleShot(200, &application, [&application] {
        writtenFromQtCallback();
        application.quit();
    });
    application.exec();
    other.join();
    return g_planted;
}

struct ChildRun {
    int status = -1;
    std::string errors;
};

// This program once more, this test only, with the planted race switched on;
// the suppression file reaches it through the inherited TSAN_OPTIONS.
[[maybe_unused]] ChildRun runPlantedChild()
{
    const std::string errorsPath = ::testing::TempDir() + "planted-race.txt";
    std::string filter = "--gtest_filter=" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) + ".*";
    std::vector<char*> argv{const_cast<char*>("/proc/self/exe"), filter.data(), nullptr};
    std::vector<std::string> variables{std::string(PlantedRaceSwitch) + "=1"};
    for (char** entry = environ; *entry; ++entry) variables.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ChildRun run;
    pid_t child = 0;
    const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errorsPath);
    run.errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    unlink(errorsPath.c_str());
    return run;
}

TEST(TsanQtSuppressions, RaceInOurCodeCalledFromQtIsReported)
{
#if !defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "only a ThreadSanitizer build reports races";
#else
    if (std::getenv(PlantedRaceSwitch)) {
        EXPECT_NE(runPlantedRace(), 0);
        return;
    }
    const ChildRun run = runPlantedChild();
    EXPECT_EQ(run.status, 66) << run.errors;  // ThreadSanitizer's exit code after a report
    EXPECT_NE(run.errors.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("writtenFromQtCallback"), std::string::npos) << run.errors;
#endif
}

}  // namespace
