// Where the start of the program spends its time: named steps, each the
// wall time since the step before it. Only recorded between begin and end,
// so engine starts in tests leave nothing behind.
#pragma once

#include <string>
#include <vector>

namespace qe::startup {

struct Step {
    std::string name;
    double seconds = 0.0;
};

// Forgets earlier steps and starts the clock.
void begin();
// Closes the step that ran since the last mark under the name.
void mark(const char* name);
// Stops recording; the steps stay readable.
void end();
bool isRecording();
const std::vector<Step>& steps();

}  // namespace qe::startup
