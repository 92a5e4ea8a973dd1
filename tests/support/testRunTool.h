// Runs one of the project's command-line tools for a test: its standard
// output goes to outPath, its diagnostics are dropped.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace qetest {

// The tool's exit status; -1 when it could not start or did not exit (a
// signal ended it). With `fileSizeLimit` the tool runs under that limit of
// the size of the files it writes, with the limit's signal at its default
// action (the end of the program), as a shell would start it.
inline int runTool(const char* program, const std::vector<std::string>& arguments, const std::string& outPath,
                   const rlim_t* fileSizeLimit = nullptr)
{
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    // The child takes the limit over from this process at its start: set
    // here for that moment only, with the signal ignored meanwhile.
    rlimit original{};
    getrlimit(RLIMIT_FSIZE, &original);
    struct sigaction ignore{}, previous{};
    ignore.sa_handler = SIG_IGN;
    if (fileSizeLimit) {
        sigaction(SIGXFSZ, &ignore, &previous);
        rlimit limited = original;
        limited.rlim_cur = *fileSizeLimit;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program, &actions, &attributes, argv.data(), environ);
    if (fileSizeLimit) {
        setrlimit(RLIMIT_FSIZE, &original);
        sigaction(SIGXFSZ, &previous, nullptr);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qetest
