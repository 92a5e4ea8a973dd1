// Debugger output, debugger detection and break, message boxes.
// The Win32 vocabulary the engine uses, on POSIX and Qt.
#pragma once

#include <functional>
#include <string>

namespace win {

// Debugger output: one line per message to standard error, to the log file
// when one is set, and to every listener (tests capture reports this way).
void OutputDebugStringA(const char* text);
void setDebugLogFile(const char* path);  // null closes it

using DebugOutputListener = std::function<void(const std::string&)>;
int addDebugOutputListener(DebugOutputListener listener);
void removeDebugOutputListener(int id);

// True when a tracer (debugger) is attached to this process.
bool IsDebuggerPresent();
// Breaks into the debugger; does nothing when none is attached.
void DebugBreakIfAttached();

// Message box types and answers, with Win32's values.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Shows a modal box. With a Qt application on the calling (GUI) thread this
// is a QMessageBox; otherwise the box is logged and answered without waiting:
// OK for boxes with only an OK button, the headless answer for OK/Cancel.
int MessageBoxA(const char* text, const char* caption, unsigned type);

// The answer an OK/Cancel box gives when nobody can be asked. Default IDCANCEL:
// questions ask before writing or changing something, Cancel changes nothing.
void setHeadlessAnswer(int answer);
int headlessAnswer();

// Forces the headless path even when a Qt application exists (tests, and
// runs that nobody watches).
void setMessageBoxesHeadless(bool headless);
bool messageBoxesHeadless();

// When the program must end (a terminate signal), a box cannot wait for a
// person. `due` says when that is: a box on the screen polls it every few
// milliseconds and closes, one asked for while it holds is never shown. Such
// a box answers as if nobody agreed: OK for an OK-only box, Cancel for
// OK/Cancel; one log line names the box and `reason`. `due` runs on the GUI
// thread; null (the default) lets boxes wait for their answer.
using MessageBoxCloseCheck = bool (*)();
void closeMessageBoxesWhen(MessageBoxCloseCheck due, const char* reason);

struct MessageBoxRecord {
    std::string text;
    std::string caption;
    unsigned type;
    int answer;
};
using MessageBoxListener = std::function<void(const MessageBoxRecord&)>;
int addMessageBoxListener(MessageBoxListener listener);
void removeMessageBoxListener(int id);

}  // namespace win
