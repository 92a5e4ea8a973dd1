/*
 * Keeps one process-wide timeline, made on first use, that begin clears and arms, mark appends to
 * and end disarms, while isRecording and steps read it.
 */
#include "qeStartupTimes.h"

#include <chrono>

namespace qe::startup {
namespace {

using Clock = std::chrono::steady_clock;

struct Timeline {
    bool recording = false;
    Clock::time_point last;
    std::vector<Step> steps;
};

Timeline& timeline()
{
    static Timeline instance;
    return instance;
}

}  // namespace

void begin()
{
    Timeline& t = timeline();
    t.steps.clear();
    t.recording = true;
    t.last = Clock::now();
}

void mark(const char* name)
{
    Timeline& t = timeline();
    if (!t.recording) return;
    const Clock::time_point now = Clock::now();
    // A null name is stored as empty, and each step's seconds run from the previous mark, or from
    // begin for the first one.
    t.steps.push_back({name ? name : "", std::chrono::duration<double>(now - t.last).count()});
    t.last = now;
}

void end() { timeline().recording = false; }

bool isRecording() { return timeline().recording; }

const std::vector<Step>& steps() { return timeline().steps; }

}  // namespace qe::startup
