// Reports of the configuration program: debugger output only, never a box.
// The program keeps its own small engine layer, apart from the game's.
#pragma once

namespace qe::inline config {

// Formats into a 512-byte buffer and writes the text to the debugger output.
int debugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "<source>(<line>) ASSERT:<message>\n" on the debugger output; execution goes on.
void reportFailedCheck(const char* source, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace qe::config

#define QE_CONFIG_FAIL(...) ::qe::config::reportFailedCheck(__FILE_NAME__, __LINE__, __VA_ARGS__)
