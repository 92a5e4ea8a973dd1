// Reading a captured log as lines.
#pragma once

#include "qeDebug.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace qetest {

// Lines of the capture that contain one of the texts, in order, without
// their line end.
inline std::vector<std::string> linesWith(const qe::diag::Capture& capture, const std::vector<std::string>& texts)
{
    std::vector<std::string> found;
    for (const std::string& line : capture.lines()) {
        for (const std::string& text : texts) {
            if (line.find(text) == std::string::npos) continue;
            found.push_back(line.substr(0, line.find_last_not_of('\n') + 1));
        }
    }
    return found;
}

// Where the line stands among the lines, or their count when it is missing.
inline std::ptrdiff_t indexOf(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
}

// Where the first line that starts with the text stands, or the lines' count.
inline std::ptrdiff_t indexOfFirstStarting(const std::vector<std::string>& lines, const std::string& start)
{
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(start); }) -
           lines.begin();
}

// Success when a line starts with each text and the first such line of each
// stands after the first of the text before it.
inline ::testing::AssertionResult inOrder(const std::vector<std::string>& lines, const std::vector<std::string>& starts)
{
    const auto count = static_cast<std::ptrdiff_t>(lines.size());
    std::ptrdiff_t previous = -1;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::ptrdiff_t at = indexOfFirstStarting(lines, starts[i]);
        if (at == count) return ::testing::AssertionFailure() << "no line \"" << starts[i] << "\"";
        if (at <= previous) {
            return ::testing::AssertionFailure()
                   << "\"" << starts[i] << "\" (line " << at << ") before \"" << starts[i - 1] << "\" (line "
                   << previous << ")";
        }
        previous = at;
    }
    return ::testing::AssertionSuccess();
}

// The functions named by the warnings that a script passed a number that is
// not finite, one entry per warning, in order.
inline std::vector<std::string> notFiniteWarnings(const qe::diag::Capture& capture)
{
    std::vector<std::string> functions;
    for (const std::string& warning : capture.warnings()) {
        if (warning.find("not a finite number") == std::string::npos) continue;
        functions.push_back(warning.substr(0, warning.find(':')));
    }
    return functions;
}

// The summary of the repeated not-finite warnings: function -> repeats, from
// the lines "Repeated <n> more times: <site> <function>: not a finite number...".
inline std::map<std::string, unsigned> notFiniteRepeats(const qe::diag::Capture& capture)
{
    std::map<std::string, unsigned> repeats;
    const std::string start = "Repeated ";
    for (const std::string& line : capture.lines()) {
        if (!line.starts_with(start) || line.find(": not a finite number") == std::string::npos) continue;
        const std::size_t site = line.find(": ") + 2;
        const std::size_t function = line.find(' ', site) + 1;
        repeats[line.substr(function, line.find(':', function) - function)] +=
            static_cast<unsigned>(std::stoul(line.substr(start.size())));
    }
    return repeats;
}

}  // namespace qetest
