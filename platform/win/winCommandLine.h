// The process command line as an argument vector (argument 0: the program).
#pragma once

#include <string>
#include <vector>

namespace win {

// The arguments stored by setCommandLine; until it is called, the ones this
// process was started with.
std::vector<std::string> GetCommandLineArguments();

// Stores the arguments (main's argc/argv at start; tests set their own).
void setCommandLine(int argc, const char* const* argv);
void setCommandLine(std::vector<std::string> arguments);

}  // namespace win
