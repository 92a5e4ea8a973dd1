/*
 * Stores the argument vector behind one mutex. If setCommandLine has not been called, the first
 * GetCommandLineArguments reads it from /proc/self/cmdline and caches it. Any setCommandLine
 * replaces the stored vector, and every caller gets its own copy.
 */
#include "winCommandLine.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

namespace win {
namespace {

std::mutex g_lock;
std::optional<std::vector<std::string>> g_arguments;

std::vector<std::string> startArguments()
{
    // Arguments are separated by NUL bytes, and the trailing NUL does not add an empty argument:
    // "a\0b\0" gives {"a", "b"}. An unreadable file gives an empty vector.
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::string::size_type start = 0;
    while (start < all.size()) {
        std::string::size_type end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

}  // namespace

std::vector<std::string> GetCommandLineArguments()
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_arguments) {
        g_arguments = startArguments();
    }
    return *g_arguments;
}

void setCommandLine(int argc, const char* const* argv)
{
    std::vector<std::string> arguments;
    // A null argv gives an empty vector; null entries become empty strings.
    for (int i = 0; argv && i < argc; ++i) {
        arguments.push_back(argv[i] ? argv[i] : "");
    }
    setCommandLine(std::move(arguments));
}

void setCommandLine(std::vector<std::string> arguments)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_arguments = std::move(arguments);
}

}  // namespace win
