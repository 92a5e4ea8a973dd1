// The engine's debug output (see qeDebugOutput.h) and its test capture.
#pragma once

#include "qeDebugOutput.h"

#include <memory>
#include <string>
#include <vector>

namespace qe {

namespace diag {

// When a report may hold the game up with a modal box (no frame runs while
// one is up):
// - Booting: a failed check shows its "Error" box and every box is shown, so
//   a start that fails tells the person why.
// - Running (the boot has finished): a failed check only writes its line,
//   the first time its site reports that message; repeats are counted and
//   summarised. A notice (a Report, Warning or Error box) raised inside the
//   game's frame step (scripts, content, the machine) goes the same way, as
//   its "[MessageBox:...]" line. Still shown: questions (OK/Cancel) and
//   notices that answer a person's own command (tool windows, menus, drops),
//   which run outside the frame step.
// - Unattended (-autoplay): no box at all; notices are logged and questions
//   take the headless answer (every box of the platform takes its headless
//   path while it is set).
void setGameRunning(bool running);
bool isGameRunning();
void setUnattended(bool unattended);

// Marks the game's own frame step while it lives (nests).
class FrameStepScope {
public:
    FrameStepScope();
    ~FrameStepScope();
    FrameStepScope(const FrameStepScope&) = delete;
    FrameStepScope& operator=(const FrameStepScope&) = delete;
};

// The one rule for reports that can repeat every frame: true the first time
// a site reports a message since the last summary; a repeat is counted and
// answers false. A site that keeps reporting new messages is quiet after
// kDistinctMessagesPerSite of them (the rest are counted under the site).
constexpr int kDistinctMessagesPerSite = 16;
bool isFirstReport(const std::string& site, const std::string& message);
// One line per report that was repeated ("Repeated %u more times: ..."),
// then every report is new again. At the end of a mission and at exit.
void summariseRepeats();

}  // namespace diag

// Reports that code can reach on every frame, whether the game runs or still
// boots: the first report of its site ("<source>(<line>)") and message is
// made as reportFailedCheck / reportWarning make it, a repeat is counted
// under the rule above (QE_FAIL_ONCE, QE_WARNING_ONCE).
void reportFailedCheckOnce(const char* source, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void reportWarningOnce(const char* source, int line, const char* message);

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

#define QE_FAIL_ONCE(...) ::qe::reportFailedCheckOnce(__FILE_NAME__, __LINE__, __VA_ARGS__)
#define QE_WARNING_ONCE(message) ::qe::reportWarningOnce(__FILE_NAME__, __LINE__, message)
