// The Win32 message box on a real display: when the program must end, a box
// on the screen closes and one asked for afterwards is never shown; both
// answer as if nobody agreed. A box whose check does not hold waits for its
// person.
#include "winDebug.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The person's patience: a box that the end leaves up would wait forever,
// so this only has to be far more than a box ever takes to come up and
// close, also under a sanitizer with every core busy.
constexpr int kBoxLimitMs = 90000;

std::atomic<bool> g_ending{false};
std::atomic<int> g_checks{0};

bool ending()
{
    ++g_checks;
    return g_ending.load();
}

enum class EndComes { WhileTheBoxIsUp, BeforeTheBoxIsAsked, Never };

struct CloseCase {
    const char* name;
    unsigned type;
    EndComes end;
    int answer;
    const char* logged;  // the line that says the box was closed, or ""
};

const CloseCase kCases[] = {
    {"NoticeUpWhenTheEndComesAnswersOk", win::MB_OK | win::MB_ICONERROR, EndComes::WhileTheBoxIsUp, win::IDOK,
     "[MessageBox:Boot] closed by the program's end, answered OK: a notice on two lines\n"},
    {"QuestionUpWhenTheEndComesAnswersCancel", win::MB_OKCANCEL, EndComes::WhileTheBoxIsUp, win::IDCANCEL,
     "[MessageBox:Boot] closed by the program's end, answered Cancel: a notice on two lines\n"},
    {"QuestionAskedAfterTheEndIsNeverShown", win::MB_OKCANCEL, EndComes::BeforeTheBoxIsAsked, win::IDCANCEL,
     "[MessageBox:Boot] closed by the program's end, answered Cancel: a notice on two lines\n"},
    // The person's OK counts: the check alone closes nothing.
    {"QuestionWaitsForItsPersonWhileTheEndDoesNotCome", win::MB_OKCANCEL, EndComes::Never, win::IDOK, ""},
};

void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

bool onScreen(const QMessageBox& box)
{
    return box.isVisible() && box.windowHandle() && box.windowHandle()->isExposed();
}

class WinMessageBoxClose : public ::testing::TestWithParam<CloseCase> {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
        application_ = std::make_unique<QApplication>(argc_, argv_);
        win::setMessageBoxesHeadless(false);
        win::closeMessageBoxesWhen(&ending, "the program's end");
        listener_ = win::addDebugOutputListener([this](const std::string& line) {
            std::lock_guard<std::mutex> guard(lock_);
            lines_.push_back(line);
        });
    }
    void TearDown() override
    {
        win::removeDebugOutputListener(listener_);
        win::closeMessageBoxesWhen(nullptr, nullptr);
        win::setMessageBoxesHeadless(true);
        g_ending = false;
        application_.reset();
    }
    std::vector<std::string> closedLines()
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<std::string> closed;
        std::copy_if(lines_.begin(), lines_.end(), std::back_inserter(closed),
                     [](const std::string& line) { return line.find("closed by") != std::string::npos; });
        return closed;
    }

private:
    int argc_ = 1;
    char name_[20] = "platform_win_boxes";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
    int listener_ = 0;
    std::mutex lock_;
    std::vector<std::string> lines_;
};

TEST_P(WinMessageBoxClose, AnswersAsNobodyAgreed)
{
    const CloseCase& c = GetParam();
    g_ending = c.end == EndComes::BeforeTheBoxIsAsked;
    bool shown = false;
    int checksWhenShown = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer person;
    QObject::connect(&person, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && clock.elapsed() > kBoxLimitMs) {
            ADD_FAILURE() << "the box stayed up for " << kBoxLimitMs << " ms";
            box->button(QMessageBox::Ok)->click();
            return;
        }
        if (!box || !onScreen(*box)) return;
        if (!shown) {
            shown = true;
            checksWhenShown = g_checks;
        }
        if (c.end == EndComes::WhileTheBoxIsUp) g_ending = true;
        // Answered only once the box asked its check a few times, in vain.
        if (c.end == EndComes::Never && g_checks >= checksWhenShown + 3) box->button(QMessageBox::Ok)->click();
    });
    person.start(10);

    EXPECT_EQ(c.answer, win::MessageBoxA("a notice\non two lines\n", "Boot", c.type));
    EXPECT_EQ(c.end != EndComes::BeforeTheBoxIsAsked, shown);
    const std::vector<std::string> expected =
        *c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{};
    EXPECT_EQ(expected, closedLines());
}

INSTANTIATE_TEST_SUITE_P(Cases, WinMessageBoxClose, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

}  // namespace
