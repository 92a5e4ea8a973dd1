// run-on-own-display leaves nothing behind, however it ends: not its work
// folder (records, server log), not its X server, not the program it ran.
// ctest ends a test that ran out of time with SIGKILL, to the test's whole
// process tree, so no trap of the script can run then.
#include "testTempFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// True once the condition holds, false when the time ran out first.
bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    const Clock::time_point end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A process of this machine, told apart from a later one with the same
// number by its start time.
struct Process {
    pid_t pid = 0;
    unsigned long long started = 0;
};

// Fields of /proc/<pid>/stat after the command's name: state, parent, ...
std::vector<std::string> statFields(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(file, line);
    const std::size_t nameEnd = line.rfind(')');
    std::vector<std::string> fields;
    if (nameEnd == std::string::npos) return fields;
    std::istringstream rest(line.substr(nameEnd + 1));
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

Process processOf(pid_t pid)
{
    const std::vector<std::string> fields = statFields(pid);
    return fields.size() > 19 ? Process{pid, std::stoull(fields[19])} : Process{};
}

// Running or stopped: neither gone nor a zombie.
bool isAlive(const Process& process)
{
    const std::vector<std::string> fields = statFields(process.pid);
    return fields.size() > 19 && fields[0] != "Z" && fields[0] != "X" && std::stoull(fields[19]) == process.started;
}

// Every process below the given one, children before grandchildren.
std::vector<Process> descendantsOf(pid_t root)
{
    std::vector<Process> found;
    std::vector<pid_t> parents{root};
    for (std::size_t next = 0; next < parents.size(); ++next) {
        for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const pid_t pid = std::stoi(name);
            const std::vector<std::string> fields = statFields(pid);
            if (fields.size() > 19 && std::stoi(fields[1]) == parents[next]) {
                found.push_back(Process{pid, std::stoull(fields[19])});
                parents.push_back(pid);
            }
        }
    }
    return found;
}

// The X server that accepts connections on the display (none: pid 0).
Process serverOf(int display)
{
    const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0) return Process{};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "/tmp/.X11-unix/X%d", display);
    ucred peer{};
    socklen_t size = sizeof(peer);
    const bool answered = connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                          getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
    close(connection);
    return answered ? processOf(peer.pid) : Process{};
}

// The wrapper running a shell command, with its work folder under `temp`.
// The command learns where it runs from $DISPLAY and writes it, with its own
// process number, to <temp>/started.
struct WrappedRun {
    pid_t wrapper = 0;
    Process program;
    Process server;
    std::vector<Process> tree;  // the wrapper's descendants once the program runs
};

WrappedRun startWrapped(const qetest::TempFolder& temp, const std::string& command)
{
    const std::string started = temp / "started";
    const std::string script = "echo \"$$ ${DISPLAY#:}\" > '" + started + ".part' && mv '" + started + ".part' '" +
                               started + "' && " + command;
    std::vector<std::string> environment{"TMPDIR=" + temp.path()};
    for (char** variable = environ; *variable; ++variable) {
        if (std::strncmp(*variable, "TMPDIR=", 7) != 0) environment.push_back(*variable);
    }
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const char* argv[] = {OWN_DISPLAY_RUN, "/bin/sh", "-c", script.c_str(), nullptr};

    WrappedRun run;
    if (posix_spawn(&run.wrapper, OWN_DISPLAY_RUN, nullptr, nullptr, const_cast<char**>(argv), envp.data()) != 0) {
        ADD_FAILURE() << "cannot start " << OWN_DISPLAY_RUN;
        return run;
    }
    EXPECT_TRUE(waitFor([&] { return fs::exists(started); }, std::chrono::seconds(60)))
        << "the program never ran";
    std::ifstream file(started);
    pid_t program = 0;
    int display = -1;
    file >> program >> display;
    run.program = processOf(program);
    run.server = serverOf(display);
    run.tree = descendantsOf(run.wrapper);
    fs::remove(started);
    return run;
}

// The names left in the folder: the wrapper's work folders.
std::vector<std::string> workFolders(const qetest::TempFolder& temp)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(temp.path())) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Ends what a run left behind, so that a failing case does not leave it on
// the machine either.
void endLeftovers(const WrappedRun& run)
{
    for (const Process& process : run.tree) {
        if (isAlive(process)) kill(process.pid, SIGKILL);
    }
    if (isAlive(run.server)) kill(run.server.pid, SIGKILL);
}

// How ctest ends a test past its time: the process stopped, everything below
// it killed, then the process itself, all with SIGKILL.
void killTreeLikeCtest(pid_t root)
{
    kill(root, SIGSTOP);
    for (const Process& process : descendantsOf(root)) kill(process.pid, SIGKILL);
    kill(root, SIGKILL);
}

int exitStatus(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OwnDisplay, AProgramThatEndsLeavesNothingWhenTheWrapperReturns)
{
    const qetest::TempFolder temp;
    const WrappedRun run = startWrapped(temp, "exit 3");
    ASSERT_NE(0, run.server.pid) << "no X server answered";
    EXPECT_EQ(3, exitStatus(run.wrapper));
    // At once: the next test may start right after.
    EXPECT_EQ(std::vector<std::string>{}, workFolders(temp));
    EXPECT_FALSE(isAlive(run.server));
    endLeftovers(run);
}

TEST(OwnDisplay, AKilledWrapperLeavesNothing)
{
    struct Case {
        const char* name;
        std::function<void(pid_t)> kill;
    };
    const Case cases[] = {
        {"the whole tree, as ctest on a timeout", killTreeLikeCtest},
        {"the wrapper alone", [](pid_t wrapper) { kill(wrapper, SIGKILL); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const qetest::TempFolder temp;
        const WrappedRun run = startWrapped(temp, "exec sleep 600");
        ASSERT_NE(0, run.server.pid) << "no X server answered";
        test.kill(run.wrapper);
        exitStatus(run.wrapper);
        const auto nothingLeft = [&] {
            return workFolders(temp).empty() && !isAlive(run.server) && !isAlive(run.program);
        };
        EXPECT_TRUE(waitFor(nothingLeft, std::chrono::seconds(20)));
        EXPECT_EQ(std::vector<std::string>{}, workFolders(temp));
        EXPECT_FALSE(isAlive(run.server)) << "the X server still runs";
        EXPECT_FALSE(isAlive(run.program)) << "the program still runs";
        endLeftovers(run);
    }
}

}  // namespace
