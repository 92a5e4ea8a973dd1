// libFuzzer target: the input is a replay text (the "-replay" switch's file).
// Whatever parses writes back to a text that parses to the same runs.
#include "qeInputReplay.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<qe::input::InputRun> runs;
    std::string error;
    if (!qe::input::parseReplay(text, runs, error)) return 0;
    std::vector<qe::input::InputRun> again;
    if (!qe::input::parseReplay(qe::input::formatReplay(runs), again, error) || again.size() != runs.size()) {
        std::abort();
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        if (again[i].frames != runs[i].frames || !(again[i].input == runs[i].input)) std::abort();
    }
    return 0;
}
