// Failed checks, warnings, debugger output and message boxes: the reports
// every module raises, the engine's and the form library's alike.
//
//   QE_FAIL("msg %s", name);            a failed check; execution continues
//   if (!QE_CHECK(p != nullptr, "msg")) return;   reports when the condition is false
//   QE_WARNING("msg");                  a warning line
// The source of a report is the file name of the code that raised it.
#pragma once

#include "qeTypes.h"

#include <string>

namespace qe {

enum class MessageKind : int {
    Report = 0,
    Warning = 1,
    Error = 2,
    Confirm = 3,
};

// Every formatting service formats into one 512-byte buffer: text longer than
// 511 bytes is cut at a character boundary.
constexpr int kFormatBufferSize = 512;

int debugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
b32 messageBox(MessageKind kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same box with the text as it stands: nothing is formatted, so a long
// notice (several paths) is never cut.
b32 messageBoxText(MessageKind kind, const char* text);
// A box with the caller's own caption and platform type, under the same rule
// as messageBox: a notice the running game raises in its frame step becomes
// one log line instead.
b32 noticeBox(const char* text, const char* caption, unsigned type);
void formatString(std::string& target, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The failed-check report: "%s(%d) ASSERT:<message>\n" to the debugger output,
// an "Error" box with the message, a break when a debugger is attached.
void reportFailedCheck(const char* source, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The warning report: "%s(%d) WARNING:%s\n".
void reportWarning(const char* source, int line, const char* message);

}  // namespace qe

#define QE_FAIL(...) ::qe::reportFailedCheck(__FILE_NAME__, __LINE__, __VA_ARGS__)
#define QE_CHECK(condition, ...) \
    ((condition) ? true : (::qe::reportFailedCheck(__FILE_NAME__, __LINE__, __VA_ARGS__), false))
#define QE_WARNING(message) ::qe::reportWarning(__FILE_NAME__, __LINE__, message)
