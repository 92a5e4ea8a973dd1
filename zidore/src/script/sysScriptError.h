// Script errors outside a debugger session. A script that fails every frame
// must not stop the game: its errors go to the debugger output as
// "Error: %s\n", at most once per site and frame, and no box is shown. In a
// debugger session the development recovery runs instead (the question box,
// the rebuild of changed scripts, the failed check and its break).
#pragma once

// True while a debugger is attached to the program (or a test says so).
bool isScriptDebugSession();
// Tests: 1 pretends a debugger session, 0 pretends none, -1 asks the system.
void overrideScriptDebugSession(int session);

// True the first time a site reports in this frame. A site is any address
// that stays put while it can fail (a coroutine slot, a binding function, a
// script's source name); line tells apart sites that share one address.
bool isFirstScriptErrorThisFrame(const void* site, unsigned line);
// "Error: %s\n" unless the site has already reported in this frame.
void logScriptError(const void* site, unsigned line, const char* message);
// The script frame ends: every site may report again. The script system
// calls this once per frame.
void advanceScriptErrorFrame();

// A check of a value that a script passed to a native accessor. In a debugger
// session a failed one is a failed check (box and break); otherwise it is
// logged once per call site and frame. Answers the condition. The call site
// comes from the compiler's built-ins (the fuzzers' clang has no
// std::source_location yet).
bool checkScriptArgument(bool condition, const char* message, const char* file = __builtin_FILE(),
                         unsigned line = __builtin_LINE());
