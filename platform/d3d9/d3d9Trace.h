// A trace of device calls: tests switch it on and read what was asked for.
#pragma once

#include <string>
#include <vector>

namespace d3d9::trace {

void enable(bool on);
bool enabled();
void clear();
std::vector<std::string> lines();
// True when some recorded line starts with the text.
bool containsPrefix(const std::string& prefix);

// Records one line ("SetRenderState(22, 1)") when the trace is on.
void record(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace d3d9::trace
