// Small shared services: command-line switches, path and file names, file
// enumeration, running a program, a named scoped lock and a microsecond timer.
// (Debugger output, message boxes and formatString live in qeDebug.h.)
#pragma once

#include "qeTypes.h"
#include "winTypes.h"

#include <string>
#include <vector>

namespace qe {

// True when an argument starting with '/' or '-' names the switch (without
// regard to case; "=value" is ignored): -nosound and /NoSound=1 are "NoSound".
b32 hasCommandLineSwitch(const char* name);
// The value of a switch that names something: the text after '=' in the
// same argument ("-replay=run.txt"), else the next argument when it is not a
// switch itself ("-replay run.txt"). False (value untouched) when the switch
// is absent or has no value.
b32 getCommandLineSwitchValue(const char* name, std::string& value);

// Text after the last '.' of the whole path; false (target untouched) without one.
b32 getExtension(std::string& target, const char* path);
// Replaces the text after the last '.'; false (path untouched) without one.
b32 replaceExtension(std::string& path, const char* extension);
// Text after the last separator ('/' or '\'), else after the last ':'; a path
// with neither is a failed check and is taken whole. False for an empty path.
b32 getFileName(std::string& target, const char* path);

// The resource root that toResourceRelativePath compares with. The resource
// system sets it when its root is set; it is stored absolute.
void setResourceRootForPaths(const char* root);
const std::string& getResourceRootForPaths();  // absolute, "" while unset

// The path made absolute and lower-cased, with the part up to the resource
// root cut off; false when it lies outside the root (or no root is set).
b32 toResourceRelativePath(std::string& target, const char* path);

// Appends folder + name of every file whose name contains the pattern
// (case-sensitive), depth first into sub-folders when recurse is set; hidden
// and system entries are skipped. The folder path ends in '/'. Returns the
// number appended.
u32 enumerateFiles(const char* folder, std::vector<std::string>& files, const char* pattern, b32 recurse);

// Starts the program (arguments[0] is its path; no shell, nothing re-split)
// and polls every 10 ms until it ended. False when it could not start.
b32 runProgram(const std::vector<std::string>& arguments);

// A scoped lock on a named mutex shared by every thread of the program that
// uses the same name; recursive on one thread. The name is not copied.
class Mutex {
public:
    explicit Mutex(const char* name);
    virtual ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

private:
    const char* name_;
    win::HANDLE handle_ = nullptr;  // null when not held
};

// Microseconds since construction or the last restart.
class Timer {
public:
    Timer();
    void restart();
    s64 getMicroseconds();

private:
    s64 frequency_ = 0;
    s64 startCount_ = 0;
    s64 lastMicroseconds_ = 0;
};

}  // namespace qe
