// Script errors outside a debugger session. A script that fails every frame
// must neither stop the game nor fill the log, and every distinct error must
// still be seen. One rule for all of them (a coroutine's, an entry point's,
// a native accessor's, the VM's report with its call stack): the first
// report of an error, by its site and its message, goes to the log in full;
// a repeat is only counted, and the counts are summarised at the end of the
// mission and at exit (qe::diag::summariseRepeats), after which every error
// is new again. No box is shown. In a debugger session the development
// recovery runs instead (the question box, the rebuild of changed scripts,
// the failed check and its break).
#pragma once

// True while a debugger is attached to the program (or a test says so).
bool isScriptDebugSession();
// Tests: 1 pretends a debugger session, 0 pretends none, -1 asks the system.
void overrideScriptDebugSession(int session);

// True the first time the site reports the message. A site is any address
// that stays put while it can fail (a binding function, a source file's
// name) with a line that tells apart sites sharing one address, or a name.
bool isFirstScriptError(const void* site, unsigned line, const char* message);
bool isFirstScriptError(const char* siteName, const char* message);
// "Error: %s\n" the first time the site reports the message.
void logScriptError(const void* site, unsigned line, const char* message);
void logScriptError(const char* siteName, const char* message);

// A check of a value that a script passed to a native accessor. In a debugger
// session a failed one is a failed check (box and break); otherwise it is a
// script error of the call site. Answers the condition. The call site comes
// from the compiler's built-ins (the fuzzers' clang has no
// std::source_location yet).
bool checkScriptArgument(bool condition, const char* message, const char* file = __builtin_FILE(),
                         unsigned line = __builtin_LINE());
