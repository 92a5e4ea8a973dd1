/*
 * Runs programs with posix_spawn and wraps each child's pid in a ProcessObject handle. The object
 * reaps the child through waitpid once, behind its own mutex, and caches the exit code. wait,
 * exitCode and the destructor all go through that one collection step. Timed waits poll, INFINITE
 * blocks, and GetExitCodeProcess reports the cached code.
 */
#include "winProcess.h"

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace win {
namespace {

class ProcessObject final : public KernelObject {
public:
    explicit ProcessObject(pid_t pid) : pid_(pid) {}

    ~ProcessObject() override
    {
        // A closed handle does not stop the program; someone must still
        // collect its end so that no zombie stays behind.
        if (!hasEnded(false)) {
            // The detached thread holds only a copy of the pid, so it outlives the deleted object
            // and blocks in waitpid until the child ends.
            std::thread([pid = pid_] {
                int status = 0;
                while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        }
    }

    DWORD wait(DWORD milliseconds) override
    {
        if (milliseconds == INFINITE) {
            return hasEnded(true) ? WAIT_OBJECT_0 : WAIT_FAILED;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        // Timed waits poll without blocking once a millisecond, so the lock is held only briefly
        // and the deadline is met to about a millisecond.
        while (!hasEnded(false)) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return WAIT_TIMEOUT;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return WAIT_OBJECT_0;
    }

    DWORD exitCode()
    {
        return hasEnded(false) ? exitCode_ : STILL_ACTIVE;
    }

private:
    // Collects the end of the program once; blocking waits until it ends.
    bool hasEnded(bool block)
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (ended_) {
            return true;
        }
        int status = 0;
        pid_t result;
        do {
            result = waitpid(pid_, &status, block ? 0 : WNOHANG);
        } while (result < 0 && errno == EINTR);
        if (result == pid_) {
            ended_ = true;
            // A normal exit gives its status and a signal gives 128 plus its number, e.g. 128 + 9
            // = 137 for a kill; anything else gives 1.
            exitCode_ = WIFEXITED(status)   ? static_cast<DWORD>(WEXITSTATUS(status))
                        : WIFSIGNALED(status) ? static_cast<DWORD>(128 + WTERMSIG(status))
                                              : 1;
        } else if (result < 0) {
            // Collected elsewhere (or never ours): nothing will signal it any more.
            ended_ = true;
            exitCode_ = 1;
        }
        return ended_;
    }

    std::mutex lock_;
    pid_t pid_;
    bool ended_ = false;
    DWORD exitCode_ = STILL_ACTIVE;
};

}  // namespace

BOOL CreateProcessA(const std::vector<std::string>& arguments, PROCESS_INFORMATION* information)
{
    if (information) {
        *information = PROCESS_INFORMATION{};
    }
    if (arguments.empty() || arguments[0].empty()) {
        return FALSE;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Closes every descriptor from 3 up in the child, leaving only standard input, output and
    // error.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    // posix_spawn returns an error number rather than setting errno; argv[0] serves both as the
    // path and as the child's first argument.
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        return FALSE;
    }
    auto* process = new ProcessObject(pid);
    if (information) {
        information->hProcess = process;
        information->dwProcessId = static_cast<DWORD>(pid);
    } else {
        // With nowhere to return the handle it is closed at once; the destructor then reaps the
        // child in the background.
        CloseHandle(process);
    }
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode)
{
    auto* object = isUsableHandle(process) ? dynamic_cast<ProcessObject*>(process) : nullptr;
    if (!object || !exitCode) {
        return FALSE;
    }
    *exitCode = object->exitCode();
    return TRUE;
}

}  // namespace win
