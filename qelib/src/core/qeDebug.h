// The engine's debug output (see qeDebugOutput.h) and its test capture.
#pragma once

#include "qeDebugOutput.h"

#include <memory>
#include <string>
#include <vector>

namespace qe {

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
