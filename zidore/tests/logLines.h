// Reading a captured log as lines.
#pragma once

#include "qeDebug.h"

#include <algorithm>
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

}  // namespace qetest
