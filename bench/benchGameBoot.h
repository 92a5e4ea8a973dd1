// Shared by the game-loop benchmarks: the game booted headless (the
// surfaceless device) in a folder of its own whose resource/ is the build's
// content, with idle tasks spread over the task lines, and the main
// thread's CPU clock.
#pragma once

#include "QeBase.h"
#include "qeTask.h"
#include "zidore.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace bench {

inline double mainThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// False when the game did not boot.
inline bool bootGameWithIdleTasks(const char* name, int idleTasks)
{
    std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    const std::string folder = made ? made : "/tmp";
    std::error_code exists;
    std::filesystem::create_directory_symlink(QE_BENCH_RESOURCE, folder + "/resource", exists);
    std::filesystem::current_path(folder);
    RenderSettings render;
    ControlSettings control;
    setDefaultPadAssign(control);
    SoundSettings sound;
    const char* const packs[3] = {nullptr, nullptr, nullptr};
    if (!initLibrary(0, 0, render, control, sound, packs)) return false;
    auto* tasks = qe::system::Task::getInstance();
    for (int i = 0; i < idleTasks; ++i) tasks->push(new qe::task::TaskBase, i % qe::system::Task::kListCount);
    stepFrame(16);  // sets the tasks up
    return true;
}

}  // namespace bench
