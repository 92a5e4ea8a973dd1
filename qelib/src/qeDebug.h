// Failed checks, warnings, debugger output and message boxes.
//
// Every check of the engine and the game reports through here:
//   QE_FAIL("msg %s", name);            a failed check; execution continues
//   if (!QE_CHECK(p != nullptr, "msg")) return;   reports when the condition is false
//   QE_WARNING("msg");                  a warning line
// The source of a report is the file name of the code that raised it.
#pragma once

#include "qeTypes.h"

#include <memory>
#include <string>
#include <vector>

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
void formatString(std::string& target, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The failed-check report: "%s(%d) ASSERT:<message>\n" to the debugger output,
// an "Error" box with the message, a break when a debugger is attached.
void reportFailedCheck(const char* source, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The warning report: "%s(%d) WARNING:%s\n".
void reportWarning(const char* source, int line, const char* message);

namespace diag {

// Answer of OK/Cancel questions when no user can be asked (headless runs and
// tests). Default false (Cancel): the answer that writes and changes nothing.
void setHeadlessConfirmAnswer(bool ok);
bool headlessConfirmAnswer();

// Records every debugger line and message box while it lives. Boxes never
// block while a capture exists.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    struct Box {
        MessageKind kind;
        std::string text;
        bool answer;
    };

    std::vector<std::string> lines() const;
    std::vector<Box> boxes() const;
    // Lines of failed checks / warnings, text after "ASSERT:" / "WARNING:".
    std::vector<std::string> failedChecks() const;
    std::vector<std::string> warnings() const;
    // True when any debugger line contains the text.
    bool contains(const std::string& text) const;
    std::string text() const;  // every line joined
    void clear();

private:
    struct Impl;
    // Shared with the listeners: another thread may still be delivering a
    // line to them after this capture ended.
    std::shared_ptr<Impl> impl_;
};

}  // namespace diag
}  // namespace qe

#define QE_FAIL(...) ::qe::reportFailedCheck(__FILE_NAME__, __LINE__, __VA_ARGS__)
#define QE_CHECK(condition, ...) \
    ((condition) ? true : (::qe::reportFailedCheck(__FILE_NAME__, __LINE__, __VA_ARGS__), false))
#define QE_WARNING(message) ::qe::reportWarning(__FILE_NAME__, __LINE__, message)
