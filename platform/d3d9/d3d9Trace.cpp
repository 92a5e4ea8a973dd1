/*
 * Keeps trace lines in one process-wide list: record appends a formatted line only while the
 * atomic flag is on, and every read or change of the list holds one mutex.
 */
#include "d3d9Trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace d3d9::trace {
namespace {
std::atomic<bool> g_enabled{false};
std::mutex g_mutex;
std::vector<std::string> g_lines;
}  // namespace

void enable(bool on) { g_enabled.store(on, std::memory_order_relaxed); }
bool enabled() { return g_enabled.load(std::memory_order_relaxed); }

void clear()
{
    std::lock_guard lock(g_mutex);
    g_lines.clear();
}

std::vector<std::string> lines()
{
    std::lock_guard lock(g_mutex);
    return g_lines;
}

bool containsPrefix(const std::string& prefix)
{
    std::lock_guard lock(g_mutex);
    for (const std::string& line : g_lines) {
        // A line shorter than the prefix never matches, and an empty prefix matches any line.
        if (line.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

void record(const char* format, ...)
{
    if (!enabled()) return;
    char buffer[512];
    va_list args;
    va_start(args, format);
    // Text past 511 characters is cut off, and vsnprintf still ends the buffer with a null.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::lock_guard lock(g_mutex);
    g_lines.emplace_back(buffer);
}

}  // namespace d3d9::trace
