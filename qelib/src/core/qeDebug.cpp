#include "qeDebug.h"

#include "winDebug.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace qe {
namespace {

// Formats into a 512-byte buffer. vsnprintf truncates; the cut is then moved
// back so that no UTF-8 character is split.
void formatInto(char (&buffer)[kFormatBufferSize], const char* format, va_list args)
{
    if (!format) {
        buffer[0] = '\0';
        return;
    }
    const int needed = std::vsnprintf(buffer, sizeof(buffer), format, args);
    if (needed < 0) {
        buffer[0] = '\0';
        return;
    }
    if (needed >= kFormatBufferSize) {
        // Find where the last (possibly cut) character starts; drop it when
        // its bytes do not all fit.
        const std::size_t length = kFormatBufferSize - 1;
        std::size_t start = length - 1;
        while (start > 0 && (static_cast<unsigned char>(buffer[start]) & 0xC0) == 0x80) {
            --start;
        }
        const unsigned char lead = static_cast<unsigned char>(buffer[start]);
        const std::size_t size = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (start + size > length) {
            buffer[start] = '\0';
        }
    }
}

unsigned boxType(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Warning: return win::MB_OK | win::MB_ICONWARNING;
    case MessageKind::Error: return win::MB_OK | win::MB_ICONERROR;
    case MessageKind::Confirm: return win::MB_OKCANCEL;
    case MessageKind::Report: break;
    }
    return win::MB_OK;
}

const char* boxCaption(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Report: return "Report";
    case MessageKind::Warning: return "Warning";
    case MessageKind::Error: return "Error";
    case MessageKind::Confirm: return "";
    }
    return "";
}

std::atomic<bool> g_gameRunning{false};
std::atomic<bool> g_unattended{false};
// Frame steps are on the main thread; reports may come from the render thread.
std::atomic<int> g_frameStepDepth{0};

// Reports counted by site and message since the last summary. Reports come
// from the main and the render thread.
struct RepeatTable {
    std::mutex lock;
    struct Site {
        std::map<std::string, unsigned> repeats;  // message -> repeats after its first report
        unsigned overflow = 0;                    // reports of messages past the per-site limit
    };
    std::map<std::string, Site> sites;
};

RepeatTable& repeatTable()
{
    static RepeatTable table;
    return table;
}

b32 showBox(MessageKind kind, const char* text)
{
    return win::MessageBoxA(text, boxCaption(kind), boxType(kind)) == win::IDOK;
}

// A notice raised by the running game's own frame step: nobody asked for it,
// and a box would stop every frame until someone answers it.
bool isUnaskedNotice(unsigned type)
{
    return (type & 0xF) != win::MB_OKCANCEL && g_gameRunning.load(std::memory_order_relaxed) &&
           g_frameStepDepth.load(std::memory_order_relaxed) > 0;
}

b32 showNotice(const char* text, const char* caption, unsigned type)
{
    if (!isUnaskedNotice(type)) return win::MessageBoxA(text, caption, type) == win::IDOK;
    // A line of the log, not a box: nobody is asked, nothing waits.
    const std::string site = std::string("[MessageBox:") + (caption ? caption : "") + "]";
    if (diag::isFirstReport(site, text)) {
        const std::size_t length = std::strlen(text);
        debugPrintf("%s %s%s", site.c_str(), text, length > 0 && text[length - 1] == '\n' ? "" : "\n");
    }
    return true;
}

}  // namespace

int debugPrintf(const char* format, ...)
{
    char buffer[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    formatInto(buffer, format, args);
    va_end(args);
    win::OutputDebugStringA(buffer);
    return 1;
}

b32 messageBox(MessageKind kind, const char* format, ...)
{
    char buffer[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    formatInto(buffer, format, args);
    va_end(args);
    return showNotice(buffer, boxCaption(kind), boxType(kind));
}

b32 messageBoxText(MessageKind kind, const char* text) { return showNotice(text, boxCaption(kind), boxType(kind)); }

b32 noticeBox(const char* text, const char* caption, unsigned type) { return showNotice(text, caption, type); }

void formatString(std::string& target, const char* format, ...)
{
    char buffer[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    formatInto(buffer, format, args);
    va_end(args);
    target = buffer;
}

namespace {

std::string siteOf(const char* source, int line)
{
    char site[kFormatBufferSize];
    std::snprintf(site, sizeof(site), "%s(%d)", source, line);
    return site;
}

// The failed check's line, and while booting its box; with `firstOnly`, only
// the first time its site reports the message.
void reportFailedCheckWith(bool firstOnly, const char* source, int line, const char* format, va_list args)
{
    // The message's own placeholders take the values that follow.
    char message[kFormatBufferSize];
    formatInto(message, format, args);
    if (firstOnly && !diag::isFirstReport(siteOf(source, line), message)) return;
    debugPrintf("%s(%d) ASSERT:%s\n", source, line, message);
    if (!diag::isGameRunning()) showBox(MessageKind::Error, message);
    win::DebugBreakIfAttached();
}

}  // namespace

void reportFailedCheck(const char* source, int line, const char* format, ...)
{
    // The running game goes on along the check's fallback: the line once per
    // site and message, no box.
    va_list args;
    va_start(args, format);
    reportFailedCheckWith(diag::isGameRunning(), source, line, format, args);
    va_end(args);
}

void reportFailedCheckOnce(const char* source, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    reportFailedCheckWith(true, source, line, format, args);
    va_end(args);
}

void reportWarning(const char* source, int line, const char* message)
{
    debugPrintf("%s(%d) WARNING:%s\n", source, line, message ? message : "");
}

void reportWarningOnce(const char* source, int line, const char* message)
{
    if (diag::isFirstReport(siteOf(source, line), message ? message : "")) reportWarning(source, line, message);
}

namespace diag {

void setGameRunning(bool running) { g_gameRunning.store(running); }
bool isGameRunning() { return g_gameRunning.load(std::memory_order_relaxed); }
void setUnattended(bool unattended)
{
    // Every box of the platform takes its headless path, also those raised
    // past this sink; the earlier setting comes back afterwards.
    static bool headlessBefore = false;
    if (unattended == g_unattended.load()) return;
    if (unattended) {
        headlessBefore = win::messageBoxesHeadless();
        win::setMessageBoxesHeadless(true);
    } else {
        win::setMessageBoxesHeadless(headlessBefore);
    }
    g_unattended.store(unattended);
}

FrameStepScope::FrameStepScope() { ++g_frameStepDepth; }
FrameStepScope::~FrameStepScope() { --g_frameStepDepth; }

bool isFirstReport(const std::string& site, const std::string& message)
{
    RepeatTable& table = repeatTable();
    std::lock_guard<std::mutex> guard(table.lock);
    RepeatTable::Site& entry = table.sites[site];
    const auto found = entry.repeats.find(message);
    if (found != entry.repeats.end()) {
        ++found->second;
        return false;
    }
    if (entry.repeats.size() >= static_cast<std::size_t>(kDistinctMessagesPerSite)) {
        ++entry.overflow;
        return false;
    }
    entry.repeats.emplace(message, 0u);
    return true;
}

void summariseRepeats()
{
    std::map<std::string, RepeatTable::Site> sites;
    {
        RepeatTable& table = repeatTable();
        std::lock_guard<std::mutex> guard(table.lock);
        sites.swap(table.sites);
    }
    // Written outside the lock: a listener may report in turn.
    for (const auto& [site, entry] : sites) {
        for (const auto& [message, repeats] : entry.repeats) {
            if (repeats == 0) continue;
            const std::string shown = message.substr(0, message.find_last_not_of('\n') + 1);
            debugPrintf("Repeated %u more times: %s %s\n", repeats, site.c_str(), shown.c_str());
        }
        if (entry.overflow > 0) {
            debugPrintf("Repeated %u more times: %s (further messages)\n", entry.overflow, site.c_str());
        }
    }
}

void setHeadlessConfirmAnswer(bool ok) { win::setHeadlessAnswer(ok ? win::IDOK : win::IDCANCEL); }
bool headlessConfirmAnswer() { return win::headlessAnswer() == win::IDOK; }

struct Capture::Impl {
    mutable std::mutex lock;
    std::vector<std::string> lines;
    std::vector<Box> boxes;
    int outputId = 0;
    int boxId = 0;
};

namespace {
MessageKind kindOf(const win::MessageBoxRecord& record)
{
    if ((record.type & 0xF) == win::MB_OKCANCEL) return MessageKind::Confirm;
    if ((record.type & 0xF0) == win::MB_ICONERROR) return MessageKind::Error;
    if ((record.type & 0xF0) == win::MB_ICONWARNING) return MessageKind::Warning;
    return MessageKind::Report;
}

std::vector<std::string> linesAfter(const std::vector<std::string>& lines, const char* marker)
{
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        const std::size_t at = line.find(marker);
        if (at != std::string::npos) {
            std::string rest = line.substr(at + std::strlen(marker));
            if (!rest.empty() && rest.back() == '\n') rest.pop_back();
            found.push_back(rest);
        }
    }
    return found;
}
}  // namespace

Capture::Capture() : impl_(std::make_shared<Impl>())
{
    win::setMessageBoxesHeadless(true);
    impl_->outputId = win::addDebugOutputListener([impl = impl_](const std::string& line) {
        std::lock_guard<std::mutex> guard(impl->lock);
        impl->lines.push_back(line);
    });
    impl_->boxId = win::addMessageBoxListener([impl = impl_](const win::MessageBoxRecord& record) {
        std::lock_guard<std::mutex> guard(impl->lock);
        impl->boxes.push_back(Box{kindOf(record), record.text, record.answer == win::IDOK});
    });
}

Capture::~Capture()
{
    win::removeDebugOutputListener(impl_->outputId);
    win::removeMessageBoxListener(impl_->boxId);
}

std::vector<std::string> Capture::lines() const
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->lines;
}

std::vector<Capture::Box> Capture::boxes() const
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->boxes;
}

std::vector<std::string> Capture::failedChecks() const { return linesAfter(lines(), " ASSERT:"); }
std::vector<std::string> Capture::warnings() const { return linesAfter(lines(), " WARNING:"); }

bool Capture::contains(const std::string& text) const
{
    for (const std::string& line : lines()) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

std::string Capture::text() const
{
    std::string all;
    for (const std::string& line : lines()) all += line;
    return all;
}

void Capture::clear()
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->lines.clear();
    impl_->boxes.clear();
}

}  // namespace diag
}  // namespace qe
