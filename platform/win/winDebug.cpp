/*
 * Backs the debug output, debugger checks and message boxes with one mutex-guarded record holding
 * the log file, two listener maps and the close check. Listeners are copied under the lock and
 * called after it is released, so a listener may write output or change listeners without
 * deadlocking. MessageBoxA chooses between a QMessageBox on the application's thread and an
 * immediate headless answer, and both paths report the outcome to the box listeners.
 */
#include "winDebug.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

namespace win {
namespace {

// nextId is shared by both listener maps, so an id is unique across them.
struct DebugState {
    std::mutex lock;
    FILE* logFile = nullptr;
    int nextId = 1;
    std::map<int, DebugOutputListener> outputListeners;
    std::map<int, MessageBoxListener> boxListeners;
    MessageBoxCloseCheck closeDue = nullptr;
    std::string closeReason;
};

DebugState& state()
{
    static DebugState instance;
    return instance;
}

std::atomic<int> g_headlessAnswer{IDCANCEL};
std::atomic<bool> g_forceHeadless{false};

// Takes the headless path when it is forced, when there is no QApplication, when called off the
// application's thread, or when the platform plugin is offscreen or minimal.
bool canShowQtBox()
{
    if (g_forceHeadless.load(std::memory_order_relaxed)) {
        return false;
    }
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread()) {
        return false;
    }
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// How often a box on the screen asks whether it must close: well inside the
// few seconds a desktop that logs out waits after its terminate signal.
constexpr int kCloseCheckIntervalMs = 20;

struct BoxCloser {
    MessageBoxCloseCheck due = nullptr;
    std::string reason;
    bool holds() const { return due && due(); }
};

BoxCloser boxCloser()
{
    DebugState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // Copies the check and reason under the lock, so the check later runs without holding it.
    return BoxCloser{s.closeDue, s.closeReason};
}

// Nobody agreed: a question's Cancel changes nothing.
int unansweredAnswer(unsigned type) { return (type & 0xF) == MB_OKCANCEL ? IDCANCEL : IDOK; }

int closeUnanswered(const char* text, const char* caption, unsigned type, const std::string& reason)
{
    // Example: "a\nb\n" is logged as "a b".
    const int answer = unansweredAnswer(type);
    // One line, also for a text of several: nobody read it on the screen.
    std::string shown(text);
    while (!shown.empty() && shown.back() == '\n') shown.pop_back();
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    const std::string line = std::string("[MessageBox:") + caption + "] closed by " + reason + ", answered " +
                             (answer == IDOK ? "OK" : "Cancel") + ": " + shown + "\n";
    OutputDebugStringA(line.c_str());
    return answer;
}

int showQtBox(const char* text, const char* caption, unsigned type)
{
    const BoxCloser closer = boxCloser();
    // A box asked for while the check holds is never shown.
    if (closer.holds()) return closeUnanswered(text, caption, type, closer.reason);
    QMessageBox box;
    box.setWindowTitle(QString::fromUtf8(caption));
    box.setText(QString::fromUtf8(text));
    if ((type & 0xF0) == MB_ICONERROR) {
        box.setIcon(QMessageBox::Critical);
    } else if ((type & 0xF0) == MB_ICONWARNING) {
        box.setIcon(QMessageBox::Warning);
    }
    if ((type & 0xF) == MB_OKCANCEL) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    // `closed` tells a box closed by the timer apart from a person's Cancel, since both end exec
    // through reject.
    bool closed = false;
    QTimer closeCheck;
    if (closer.due) {
        QObject::connect(&closeCheck, &QTimer::timeout, &box, [&] {
            if (closed || !closer.holds()) return;
            closed = true;
            box.reject();
        });
        closeCheck.start(kCloseCheckIntervalMs);
    }
    const int result = box.exec();
    if (closed) return closeUnanswered(text, caption, type, closer.reason);
    // Anything but Ok, including closing the window, answers IDCANCEL.
    return result == QMessageBox::Ok ? IDOK : IDCANCEL;
}

}  // namespace

void OutputDebugStringA(const char* text)
{
    if (!text) {
        return;
    }
    const std::string line(text);
    std::map<int, DebugOutputListener> listeners;
    {
        DebugState& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        // Both writes happen under the lock, so lines from different threads do not interleave.
        std::fputs(text, stderr);
        if (s.logFile) {
            std::fputs(text, s.logFile);
            std::fflush(s.logFile);
        }
        listeners = s.outputListeners;
    }
    for (auto& [id, listener] : listeners) {
        listener(line);
    }
}

void setDebugLogFile(const char* path)
{
    DebugState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.logFile) {
        std::fclose(s.logFile);
        s.logFile = nullptr;
    }
    if (path) {
        // The file is opened for appending. If it cannot be opened, output goes to standard error
        // only.
        s.logFile = std::fopen(path, "a");
    }
}

int addDebugOutputListener(DebugOutputListener listener)
{
    DebugState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    const int id = s.nextId++;
    s.outputListeners[id] = std::move(listener);
    return id;
}

void removeDebugOutputListener(int id)
{
    DebugState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.outputListeners.erase(id);
}

bool IsDebuggerPresent()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("TracerPid:", 0) == 0) {
            // substr(10) skips "TracerPid:" and stoi skips the whitespace after it. Any value
            // other than 0 is the tracer's process id.
            return std::stoi(line.substr(10)) != 0;
        }
    }
    return false;
}

void DebugBreakIfAttached()
{
    if (IsDebuggerPresent()) {
        std::raise(SIGTRAP);
    }
}

namespace {

void notifyBoxListeners(const MessageBoxRecord& record)
{
    std::map<int, MessageBoxListener> listeners;
    {
        DebugState& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        listeners = s.boxListeners;
    }
    for (auto& [id, listener] : listeners) {
        listener(record);
    }
}

// The headless path: the text goes to standard error and the answer comes
// without waiting (OK, or the headless answer for OK/Cancel).
int answerWithoutShowing(const char* text, const char* caption, unsigned type)
{
    const char* safeText = text ? text : "";
    const char* safeCaption = caption ? caption : "";
    // Only the low nibble decides: MB_OKCANCEL takes the headless answer, every other type takes
    // IDOK.
    const int answer = (type & 0xF) == MB_OKCANCEL ? g_headlessAnswer.load() : IDOK;
    std::string logged = std::string("[MessageBox:") + safeCaption + "] " + safeText;
    // The prefix keeps `logged` non-empty, so back() is valid. A newline is added only when the
    // text has none.
    if (logged.back() != '\n') {
        logged += '\n';
    }
    std::fputs(logged.c_str(), stderr);
    notifyBoxListeners(MessageBoxRecord{safeText, safeCaption, type, answer});
    return answer;
}

}  // namespace

int MessageBoxA(const char* text, const char* caption, unsigned type)
{
    // Null text or caption becomes "" on the shown path before the box and the record use them.
    if (!canShowQtBox()) return answerWithoutShowing(text, caption, type);
    const char* safeText = text ? text : "";
    const char* safeCaption = caption ? caption : "";
    const int answer = showQtBox(safeText, safeCaption, type);
    notifyBoxListeners(MessageBoxRecord{safeText, safeCaption, type, answer});
    return answer;
}

// Every value other than IDOK is stored as IDCANCEL.
void setHeadlessAnswer(int answer) { g_headlessAnswer.store(answer == IDOK ? IDOK : IDCANCEL); }
int headlessAnswer() { return g_headlessAnswer.load(); }
void setMessageBoxesHeadless(bool headless) { g_forceHeadless.store(headless); }
bool messageBoxesHeadless() { return g_forceHeadless.load(); }

// Replaces any earlier check; a null `due` lets boxes wait again.
void closeMessageBoxesWhen(MessageBoxCloseCheck due, const char* reason)
{
    DebugState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.closeDue = due;
    s.closeReason = reason ? reason : "";
}

int addMessageBoxListener(MessageBoxListener listener)
{
    DebugState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    const int id = s.nextId++;
    s.boxListeners[id] = std::move(listener);
    return id;
}

void removeMessageBoxListener(int id)
{
    DebugState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.boxListeners.erase(id);
}

}  // namespace win
