// run-on-own-display leaves nothing behind, however it ends and at whatever
// moment: not its work folder (records, server log), not its X server, not
// the program it ran.
// ctest ends a test that ran out of time with SIGKILL, to the test's whole
// process tree, so no trap of the script can run then.
#include "testTempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// What the wrapper or its keeper fails to clear up stays for good, so the
// wait for it to go is far longer than clearing up takes on a busy machine,
// a deaf server's five seconds of grace included.
constexpr std::chrono::seconds kClearUpLimit{60};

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

// Processes still running (not zombies) with the test's TMPDIR: whatever the
// wrapper started, the keeper and its server included, wherever they run.
std::vector<Process> processesRunningWith(const qetest::TempFolder& temp)
{
    const std::string wanted = "TMPDIR=" + temp.path();
    std::vector<Process> found;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream file(entry.path() / "environ", std::ios::binary);
        const std::string environment{std::istreambuf_iterator<char>(file), {}};
        std::istringstream variables(environment);
        for (std::string variable; std::getline(variables, variable, '\0');) {
            if (variable != wanted) continue;
            const Process process = processOf(std::stoi(name));
            if (isAlive(process)) found.push_back(process);
            break;
        }
    }
    return found;
}

bool isStopped(const Process& process)
{
    const std::vector<std::string> fields = statFields(process.pid);
    return isAlive(process) && fields[0] == "T";
}

// Their command lines, for a failure's message.
std::string commandsOf(const std::vector<Process>& processes)
{
    std::string commands;
    for (const Process& process : processes) {
        std::ifstream file("/proc/" + std::to_string(process.pid) + "/cmdline", std::ios::binary);
        std::string command{std::istreambuf_iterator<char>(file), {}};
        std::replace(command.begin(), command.end(), '\0', ' ');
        commands += (commands.empty() ? "" : "; ") + command;
    }
    return commands;
}

bool contains(const std::vector<Process>& processes, const Process& wanted)
{
    for (const Process& process : processes) {
        if (process.pid == wanted.pid && process.started == wanted.started) return true;
    }
    return false;
}

std::string nameOf(const std::string& variable)
{
    return variable.substr(0, variable.find('='));
}

// The wrapper running a shell command, with its work folder under `temp` and
// the given variables set in its environment, in place of the test's own
// (none: pid 0).
pid_t spawnWrapper(const qetest::TempFolder& temp, const std::string& command,
                   const std::vector<std::string>& added = {})
{
    std::vector<std::string> environment{"TMPDIR=" + temp.path()};
    environment.insert(environment.end(), added.begin(), added.end());
    std::set<std::string> replaced;
    for (const std::string& variable : environment) replaced.insert(nameOf(variable));
    for (char** variable = environ; *variable; ++variable) {
        if (replaced.count(nameOf(*variable)) == 0) environment.push_back(*variable);
    }
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const char* argv[] = {OWN_DISPLAY_RUN, "/bin/sh", "-c", command.c_str(), nullptr};
    pid_t wrapper = 0;
    if (posix_spawn(&wrapper, OWN_DISPLAY_RUN, nullptr, nullptr, const_cast<char**>(argv), envp.data()) != 0) {
        ADD_FAILURE() << "cannot start " << OWN_DISPLAY_RUN;
        return 0;
    }
    return wrapper;
}

// A run of the wrapper whose program has started. The program learns where it
// runs from $DISPLAY and writes it, with its own process number, to
// <temp>/started, then runs the command.
struct WrappedRun {
    pid_t wrapper = 0;
    Process program;
    Process server;
    std::vector<Process> tree;  // the wrapper's descendants once the program runs
};

WrappedRun startWrapped(const qetest::TempFolder& temp, const std::string& command)
{
    const std::string started = temp / "started";
    WrappedRun run;
    run.wrapper = spawnWrapper(temp, "echo \"$$ ${DISPLAY#:}\" > '" + started + ".part' && mv '" + started +
                                         ".part' '" + started + "' && " + command);
    if (run.wrapper == 0) return run;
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

// A pipe whose read end the wrapped program inherits: the program waits on it
// until the test has looked at the run, and goes on at the test's end at the
// latest.
class GoAhead {
public:
    GoAhead()
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe";
        readEnd_ = ends[0];
        writeEnd_ = ends[1];
        fcntl(readEnd_, F_SETFD, 0);
    }
    ~GoAhead()
    {
        closeEnd(readEnd_);
        closeEnd(writeEnd_);
    }
    GoAhead(const GoAhead&) = delete;
    GoAhead& operator=(const GoAhead&) = delete;

    // A shell command that waits for the go-ahead.
    std::string waitCommand() const { return "read -r _ <&" + std::to_string(readEnd_); }
    // Once the wrapper has started: the test no longer holds the read end.
    void started() { closeEnd(readEnd_); }
    void give()
    {
        EXPECT_EQ(1, write(writeEnd_, "\n", 1));
        closeEnd(writeEnd_);
    }

private:
    static void closeEnd(int& end)
    {
        if (end >= 0) close(end);
        end = -1;
    }

    int readEnd_ = -1;
    int writeEnd_ = -1;
};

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
void endLeftovers(const qetest::TempFolder& temp, const WrappedRun& run)
{
    for (const Process& process : run.tree) {
        if (isAlive(process)) kill(process.pid, SIGKILL);
    }
    if (isAlive(run.server)) kill(run.server.pid, SIGKILL);
    for (const Process& process : processesRunningWith(temp)) kill(process.pid, SIGKILL);
}

// How ctest ends a test past its time: the process stopped, everything below
// it killed, then the process itself, all with SIGKILL.
void killTreeLikeCtest(pid_t root)
{
    kill(root, SIGSTOP);
    for (const Process& process : descendantsOf(root)) kill(process.pid, SIGKILL);
    kill(root, SIGKILL);
}

void killAlone(pid_t wrapper)
{
    kill(wrapper, SIGKILL);
}

struct KillWay {
    const char* name;
    void (*kill)(pid_t wrapper);
};
const KillWay kKillWays[] = {
    {"the whole tree, as ctest on a timeout", killTreeLikeCtest},
    {"the wrapper alone", killAlone},
};

int exitStatus(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An "Xvfb" in `tools` that ignores SIGTERM: it writes its process number to
// the returned file, a display number on descriptor 4 (the keeper passes
// -displayfd 4), and sleeps. No client connects to it.
std::string writeServerDeafToTerm(const qetest::TempFolder& tools)
{
    const std::string started = tools / "server";
    const std::string server = tools.write("Xvfb",
                                           "#!/bin/sh\n"
                                           "trap '' TERM\n"
                                           "echo $$ > '" + started + ".part' && mv '" + started + ".part' '" +
                                               started + "'\n"
                                               "echo 0 >&4\n"
                                               "exec sleep 600 4>&-\n");
    fs::permissions(server, fs::perms::owner_exec, fs::perm_options::add);
    return started;
}

TEST(OwnDisplay, AProgramThatEndsLeavesNothingWhenTheWrapperReturns)
{
    const qetest::TempFolder temp;
    GoAhead goAhead;
    // The program waits for the go-ahead, so that the test looks at a run in
    // progress however fast the machine.
    const WrappedRun run = startWrapped(temp, goAhead.waitCommand() + "; exit 3");
    goAhead.started();
    ASSERT_NE(0, run.server.pid) << "no X server answered";
    // The program runs below the wrapper, to die with it; the server outside
    // its tree, to outlive a SIGKILL of the tree and be stopped by the keeper.
    EXPECT_TRUE(contains(run.tree, run.program)) << "the program is not the wrapper's";
    EXPECT_FALSE(contains(run.tree, run.server)) << "the X server is the wrapper's";
    goAhead.give();
    EXPECT_EQ(3, exitStatus(run.wrapper));
    // At once: the next test may start right after.
    EXPECT_EQ(std::vector<std::string>{}, workFolders(temp));
    EXPECT_FALSE(isAlive(run.server)) << "the X server still runs";
    EXPECT_FALSE(isAlive(run.program)) << "the program still runs";
    endLeftovers(temp, run);
}

TEST(OwnDisplay, AKilledWrapperLeavesNothing)
{
    for (const KillWay& way : kKillWays) {
        SCOPED_TRACE(way.name);
        const qetest::TempFolder temp;
        const WrappedRun run = startWrapped(temp, "exec sleep 600");
        ASSERT_NE(0, run.server.pid) << "no X server answered";
        way.kill(run.wrapper);
        exitStatus(run.wrapper);
        const auto nothingLeft = [&] { return workFolders(temp).empty() && processesRunningWith(temp).empty(); };
        EXPECT_TRUE(waitFor(nothingLeft, kClearUpLimit));
        EXPECT_EQ(std::vector<std::string>{}, workFolders(temp));
        EXPECT_FALSE(isAlive(run.server)) << "the X server still runs";
        EXPECT_FALSE(isAlive(run.program)) << "the program still runs";
        EXPECT_EQ("", commandsOf(processesRunningWith(temp))) << "still running";
        endLeftovers(temp, run);
    }
}

// The keeper runs outside the test's process tree, where no test timeout
// reaches it: a server that ignores SIGTERM gets a few seconds, then SIGKILL,
// instead of keeping itself, the keeper and the folder forever.
TEST(OwnDisplay, AServerDeafToTermIsKilledAndLeavesNothing)
{
    const qetest::TempFolder temp;
    const qetest::TempFolder tools;
    const std::string started = writeServerDeafToTerm(tools);
    GoAhead goAhead;
    const pid_t wrapper =
        spawnWrapper(temp, goAhead.waitCommand(), {"PATH=" + tools.path() + ":" + std::getenv("PATH")});
    ASSERT_NE(0, wrapper);
    goAhead.started();
    EXPECT_TRUE(waitFor([&] { return fs::exists(started); }, std::chrono::seconds(60))) << "the server never ran";
    pid_t pid = 0;
    std::ifstream(started) >> pid;
    const Process server = processOf(pid);
    EXPECT_TRUE(isAlive(server)) << "the server does not run";
    goAhead.give();
    EXPECT_EQ(0, exitStatus(wrapper));
    const auto nothingLeft = [&] { return workFolders(temp).empty() && processesRunningWith(temp).empty(); };
    EXPECT_TRUE(waitFor(nothingLeft, kClearUpLimit));
    EXPECT_EQ(std::vector<std::string>{}, workFolders(temp));
    EXPECT_FALSE(isAlive(server)) << "the server still runs";
    EXPECT_EQ("", commandsOf(processesRunningWith(temp))) << "still running";
    endLeftovers(temp, WrappedRun{});
}

// Killed at any moment of its start, the wrapper leaves nothing either. The
// wrapper and its keeper stop themselves at the points named in
// QE_OWN_DISPLAY_TEST_STOP; the wrapper is killed once every one of them is
// reached, then the keeper goes on.
TEST(OwnDisplay, AWrapperKilledWhileItStartsLeavesNothing)
{
    struct Case {
        const char* name;
        std::vector<std::string> stops;
    };
    const Case cases[] = {
        {"before the keeper is started", {"before-keeper"}},
        {"the keeper started, not yet told to go on", {"before-go", "keeper-start"}},
        {"the keeper's folder made, the wrapper not yet told where", {"before-report"}},
    };
    for (const Case& test : cases) {
        for (const KillWay& way : kKillWays) {
            SCOPED_TRACE(std::string(test.name) + "; killed: " + way.name);
            const qetest::TempFolder temp;
            std::string stops;
            for (const std::string& stop : test.stops) stops += stop + " ";
            const pid_t wrapper = spawnWrapper(temp, "exec sleep 600", {"QE_OWN_DISPLAY_TEST_STOP=" + stops});
            ASSERT_NE(0, wrapper);
            const auto allStopped = [&] {
                std::size_t stopped = 0;
                for (const Process& process : processesRunningWith(temp)) stopped += isStopped(process);
                return stopped == test.stops.size();
            };
            EXPECT_TRUE(waitFor(allStopped, std::chrono::seconds(60))) << "never stopped at " << stops;
            way.kill(wrapper);
            exitStatus(wrapper);
            for (const Process& process : processesRunningWith(temp)) kill(process.pid, SIGCONT);
            const auto nothingLeft = [&] { return workFolders(temp).empty() && processesRunningWith(temp).empty(); };
            EXPECT_TRUE(waitFor(nothingLeft, kClearUpLimit));
            EXPECT_EQ(std::vector<std::string>{}, workFolders(temp));
            EXPECT_EQ("", commandsOf(processesRunningWith(temp))) << "still running";
            endLeftovers(temp, WrappedRun{});
        }
    }
}

}  // namespace
