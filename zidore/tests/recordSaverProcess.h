// A second game process: the saver program (recordSaver.cpp), its standard
// input and output piped to the test. It says "ready" once it has read the
// record files (or, holding, once it holds the folder's lock), and goes on
// only once it is told to.
#pragma once

#include "qeTypes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

class SaverProcess {
public:
    // Saves its own missions `rounds` times once told to go.
    SaverProcess(qe::s32 firstId, int missions, int rounds, int rankingOffset)
        : SaverProcess({std::to_string(firstId), std::to_string(missions), std::to_string(rounds),
                        std::to_string(rankingOffset)})
    {
    }
    // A game that hangs holding the record folder's lock until told to go.
    static std::vector<std::string> holdingTheLock() { return {"hold"}; }

    explicit SaverProcess(const std::vector<std::string>& arguments)
    {
        int input[2], output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        std::vector<std::string> words = {RECORD_SAVER_PATH};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, RECORD_SAVER_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        toChild_ = input[1];
        fromChild_ = output[0];
    }
    ~SaverProcess()
    {
        ::close(toChild_);
        ::close(fromChild_);
        if (pid_ > 0) exitStatus();
    }
    SaverProcess(const SaverProcess&) = delete;
    SaverProcess& operator=(const SaverProcess&) = delete;

    bool ready()
    {
        std::string said;
        char c = 0;
        while (::read(fromChild_, &c, 1) == 1 && c != '\n') said += c;
        return said == "ready";
    }
    void go() { EXPECT_EQ(::write(toChild_, "g", 1), 1); }
    // The number of its saves that failed; -1 when it did not end normally.
    int exitStatus()
    {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
};
