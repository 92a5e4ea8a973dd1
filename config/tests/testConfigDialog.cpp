// The main dialog: what OK writes and in which order, the exit code for every
// way of closing, the always-config box, tabs, the about box and the game pad.
#include "DlgControl.h"
#include "DlgRender.h"
#include "QeConfigDlg.h"
#include "configFakes.h"
#include "guiApp.h"
#include "cfgGamePad.h"
#include "testFiles.h"
#include "winDebug.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <functional>

using namespace tolvik::test;

namespace {

// The control.ini expected from a fresh folder: the pad preset, one line per action in the order
// Attack to Left.
const char* const kDefaultControlIni =
    "Attack = Btn1\nJump = Btn0\nBullet = Btn2\nSkillChange = Btn5\nSpecial = Btn3\n"
    "Pause = Btn4\nUp = PovUp\nRight = PovRight\nDown = PovDown\nLeft = PovLeft\n";
// The render.ini expected when OK is pressed on a fresh folder with the default fake display.
const char* const kDefaultRenderIni =
    "ResolutionW = 1024\nResolutionH = 576\nFullScreen = false\nShadow = true\nWater = true\n"
    "EnvEffect = true\nGlare = true\nHDR = true\nSM30 = true\nManyLight = true\nManyShadow = false\n"
    "DispFPS = true\nDisableAero = true\nSMAA = false\nDOF = true\nStar = 1\nSSAO = 1\n";

class ConfigDialogTest : public ::testing::Test {
protected:
    ConfigDialogTest() { application(); }

    std::unique_ptr<CQeConfigDlg> makeDialog()
    {
        // Each dialog gets a new platform built from the fixture's display, so a test may change
        // display before calling this.
        return std::make_unique<CQeConfigDlg>(folder.path(), fakePlatform(display));
    }

    // Runs the dialog modally; `action` runs once it is shown.
    int runDialog(CQeConfigDlg& dialog, std::function<void(CQeConfigDlg&)> action)
    {
        // The zero-delay timer fires only once exec is running its event loop, so action runs
        // against the shown modal dialog. Because the dialog is the context object, the call is
        // dropped if the dialog is destroyed first.
        QTimer::singleShot(0, &dialog, [&dialog, action] { action(dialog); });
        dialog.exec();
        // exitCode is read after exec returns, so it reflects however the action closed the
        // dialog.
        return dialog.exitCode();
    }

    QPushButton* okButton(CQeConfigDlg& dialog) { return dialog.findChild<QPushButton*>("1"); }

    // Members are built in this order and destroyed in reverse. The fake input source is therefore
    // uninstalled before the folder is removed.
    SettingsFolder folder;
    FakeDisplay display;
    InstalledDevices input;
};

// Names of the files closed after writing in the folder, in order.
class WriteOrder {
public:
    // Watches the folder for files closed after writing. IN_NONBLOCK lets names() stop once no
    // event is left instead of blocking.
    explicit WriteOrder(const std::string& folder)
    {
        fd_ = inotify_init1(IN_NONBLOCK);
        inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE);
    }
    ~WriteOrder() { close(fd_); }

    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        // The buffer is aligned for inotify_event because events are read in place through a cast.
        alignas(inotify_event) char buffer[4096];
        ssize_t length;
        // Reads until the nonblocking descriptor has nothing left. One read may hold several
        // events, each a fixed header followed by len bytes of name, which is why p advances by
        // both.
        while ((length = read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                // An event with len zero carries no name and is recorded as an empty string.
                result.emplace_back(event->len ? event->name : "");
                p += sizeof(inotify_event) + event->len;
            }
        }
        return result;
    }

private:
    int fd_;
};

}  // namespace

// Watching starts before the dialog exists so that every file OK closes is recorded. The expected
// order is controls, then rendering, then main.
TEST_F(ConfigDialogTest, OkWritesTheThreeFilesInOrderAndExitsZero)
{
    const WriteOrder order(folder.path());
    auto dialog = makeDialog();
    const int exitCode = runDialog(*dialog, [this](CQeConfigDlg& d) { QTest::mouseClick(okButton(d), Qt::LeftButton); });
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(order.names(), (std::vector<std::string>{"control.ini", "render.ini", "main.ini"}));
    EXPECT_EQ(folder.read("control.ini"), kDefaultControlIni);
    EXPECT_EQ(folder.read("render.ini"), kDefaultRenderIni);
    EXPECT_EQ(folder.read("main.ini"), "AlwaysConfig = true\n");
}

TEST_F(ConfigDialogTest, EveryWayOfPressingOkExitsZero)
{
    struct Case {
        const char* name;
        std::function<void(CQeConfigDlg&, QPushButton*)> press;
    };
    // Each case uses its own folder and dialog. A file count of three then shows that this one way
    // of pressing OK saved all three files.
    const Case cases[] = {
        {"click", [](CQeConfigDlg&, QPushButton* ok) { QTest::mouseClick(ok, Qt::LeftButton); }},
        {"shift click", [](CQeConfigDlg&, QPushButton* ok) { QTest::mouseClick(ok, Qt::LeftButton, Qt::ShiftModifier); }},
        {"ctrl click", [](CQeConfigDlg&, QPushButton* ok) { QTest::mouseClick(ok, Qt::LeftButton, Qt::ControlModifier); }},
        {"enter", [](CQeConfigDlg& d, QPushButton*) { QTest::keyClick(&d, Qt::Key_Return); }},
        {"keypad enter", [](CQeConfigDlg& d, QPushButton*) { QTest::keyClick(&d, Qt::Key_Enter, Qt::KeypadModifier); }},
        {"space on ok", [](CQeConfigDlg&, QPushButton* ok) { QTest::keyClick(ok, Qt::Key_Space); }},
    };
    for (const Case& c : cases) {
        SettingsFolder caseFolder;
        CQeConfigDlg dialog(caseFolder.path(), fakePlatform(display));
        const int exitCode = runDialog(dialog, [&](CQeConfigDlg& d) { c.press(d, okButton(d)); });
        EXPECT_EQ(exitCode, 0) << c.name;
        EXPECT_EQ(caseFolder.fileCount(), 3) << c.name;
    }
}

TEST_F(ConfigDialogTest, ClosingWithoutOkWritesNothingAndExitsNonZero)
{
    struct Case {
        const char* name;
        std::function<void(CQeConfigDlg&)> close;
    };
    // Escape, the close box and reject must each give a nonzero exit code and leave the folder
    // empty.
    const Case cases[] = {
        {"escape", [](CQeConfigDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close box", [](CQeConfigDlg& d) { d.close(); }},
        {"cancel", [](CQeConfigDlg& d) { d.reject(); }},
    };
    for (const Case& c : cases) {
        SettingsFolder caseFolder;
        CQeConfigDlg dialog(caseFolder.path(), fakePlatform(display));
        EXPECT_NE(runDialog(dialog, c.close), 0) << c.name;
        EXPECT_EQ(caseFolder.fileCount(), 0) << c.name;
    }
}

TEST_F(ConfigDialogTest, FailedSaveExitsNonZeroAndWritesTheOtherFiles)
{
    // A directory named render.ini blocks only that file. OK must still write control.ini and
    // main.ini, while the exit code becomes nonzero.
    QDir(QString::fromStdString(folder.path())).mkdir("render.ini");  // cannot be created as a file
    auto dialog = makeDialog();
    EXPECT_NE(runDialog(*dialog, [this](CQeConfigDlg& d) { QTest::mouseClick(okButton(d), Qt::LeftButton); }), 0);
    EXPECT_EQ(folder.read("control.ini"), kDefaultControlIni);
    EXPECT_EQ(folder.read("main.ini"), "AlwaysConfig = true\n");
}

TEST_F(ConfigDialogTest, WithoutFilesTheBoxIsOnAndClearingItWritesFalse)
{
    auto dialog = makeDialog();
    // The always-config box is found by object name 1014. It starts checked when main.ini is
    // absent.
    auto* box = dialog->findChild<QCheckBox*>("1014");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "起動時に毎回開く");
    EXPECT_TRUE(box->isChecked());
    const int exitCode = runDialog(*dialog, [this, box](CQeConfigDlg& d) {
        // The click point is six pixels from the left edge at half the box's height.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        QTest::mouseClick(okButton(d), Qt::LeftButton);
    });
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(folder.read("main.ini"), "AlwaysConfig = false\n");
}

TEST_F(ConfigDialogTest, BoxShowsMainIni)
{
    // A main.ini written before the dialog is built decides the box's initial state.
    folder.write("main.ini", "AlwaysConfig = false\n");
    auto dialog = makeDialog();
    EXPECT_FALSE(dialog->findChild<QCheckBox*>("1014")->isChecked());
    EXPECT_FALSE(dialog->alwaysConfig());
}

TEST_F(ConfigDialogTest, CaptionTabsAndOnePageAtATime)
{
    auto dialog = makeDialog();
    dialog->show();
    EXPECT_EQ(dialog->windowTitle(), "コンフィグ");
    QTabWidget* tabs = dialog->tabControl();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "グラフィックス");
    EXPECT_EQ(tabs->tabText(1), "コントロール");
    EXPECT_EQ(tabs->currentIndex(), 0);
    // Only the current tab's page is visible. Switching to index 1 hides the rendering page and
    // shows the controls page.
    EXPECT_TRUE(dialog->renderPage()->isVisible());
    EXPECT_FALSE(dialog->controlPage()->isVisible());
    tabs->setCurrentIndex(1);
    EXPECT_FALSE(dialog->renderPage()->isVisible());
    EXPECT_TRUE(dialog->controlPage()->isVisible());
    EXPECT_FALSE(dialog->windowIcon().isNull());
    EXPECT_EQ(okButton(*dialog)->text(), "OK");
    EXPECT_TRUE(okButton(*dialog)->isDefault());
}

TEST_F(ConfigDialogTest, AboutBoxOpensModallyAndTheDialogStaysOpen)
{
    auto dialog = makeDialog();
    dialog->show();
    QString aboutTitle;
    // The about box runs its own modal loop, so this timer, queued before showAboutBox, reads its
    // title and closes it. showAboutBox returns only after that close.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal) {
            aboutTitle = modal->windowTitle();
            modal->close();
        }
    });
    dialog->showAboutBox();
    EXPECT_EQ(aboutTitle, "バージョン情報 QeConfig");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(CQeConfigDlg::kAboutMenuText, "バージョン情報 QeConfig(&A)...");
}

TEST_F(ConfigDialogTest, GamePadLivesWithTheDialog)
{
    using qe::system::GamePad;
    {
        // The GamePad singleton is registered while a dialog exists and unregistered when the
        // dialog is destroyed at the end of this block.
        auto dialog = makeDialog();
        GamePad* pad = GamePad::getInstance();
        ASSERT_NE(pad, nullptr);
        EXPECT_EQ(pad->initialized, 1);
    }
    EXPECT_EQ(GamePad::getInstance(), nullptr);
}

TEST(GamePad, DefaultBindingsOfBothBanks)
{
    using qe::system::GamePad;
    const GamePad pad;
    struct Case {
        int bank, control, kind, code, param1;
    };
    // In these cases, bank 0 expects pad buttons, stick axes and hats, and bank 1 expects keys and
    // mouse buttons. Controls 10 to 13 use two axis codes, each once with param1 0 and once with
    // param1 1.
    const Case cases[] = {
        {0, 0, GamePad::PadButton, 0, 0},   {0, 9, GamePad::PadButton, 9, 0},
        {0, 10, GamePad::StickAxis, 0, 0},  {0, 11, GamePad::StickAxis, 0, 1},
        {0, 12, GamePad::StickAxis, 1, 0},  {0, 13, GamePad::StickAxis, 1, 1},
        {0, 14, GamePad::Unbound, 0, 0},    {0, 16, GamePad::Hat, 0, 0},
        {0, 19, GamePad::Hat, 6, 0},        {1, 0, GamePad::Key, 57, 0},
        {1, 1, GamePad::MouseButton, 0, 0}, {1, 3, GamePad::MouseButton, 2, 0},
        {1, 4, GamePad::Unbound, 0, 0},     {1, 7, GamePad::Key, 28, 0},
        {1, 16, GamePad::Key, 17, 0},       {1, 17, GamePad::Key, 32, 0},
        {1, 18, GamePad::Key, 31, 0},       {1, 19, GamePad::Key, 30, 0},
    };
    for (const Case& c : cases) {
        const GamePad::Binding& binding = pad.binding(c.bank, c.control);
        EXPECT_EQ(binding.kind, c.kind) << c.bank << "/" << c.control;
        EXPECT_EQ(binding.code, c.code) << c.bank << "/" << c.control;
        EXPECT_EQ(binding.param1, c.param1) << c.bank << "/" << c.control;
    }
    EXPECT_FLOAT_EQ(pad.threshold0, 0.3f);
    EXPECT_FLOAT_EQ(pad.threshold1, 0.4f);
}

TEST(GamePad, SecondInstanceIsReportedOnTheDebuggerOutputOnly)
{
    using qe::system::GamePad;
    std::vector<std::string> lines;
    std::vector<std::string> boxes;
    // The listeners capture debugger lines and message boxes, so the test can show the reports
    // appear only as text lines.
    const int lineListener = win::addDebugOutputListener([&](const std::string& line) { lines.push_back(line); });
    const int boxListener = win::addMessageBoxListener([&](const win::MessageBoxRecord& box) { boxes.push_back(box.text); });
    {
        // By the singleton base, constructing second reports a duplicate and then overwrites the
        // registration, so getInstance returns second.
        GamePad first;
        GamePad second;
        EXPECT_EQ(GamePad::getInstance(), &second);
    }
    win::removeDebugOutputListener(lineListener);
    win::removeMessageBoxListener(boxListener);
    // Leaving the block destroys second first, which clears the registration to null. Destroying
    // first then finds a registration that is not itself and reports it as invalid. That yields
    // two lines, duplicate then invalid, and a null instance.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("qeSingleton.cpp("), std::string::npos);
    EXPECT_NE(lines[0].find(") ASSERT:シングルトンオブジェクトが複数作られようとしました\n"), std::string::npos);
    EXPECT_NE(lines[1].find("ASSERT:シングルトンオブジェクトが不正です"), std::string::npos);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(GamePad::getInstance(), nullptr);
}

TEST_F(ConfigDialogTest, ApplicationWritesIntoTheWorkingFolder)
{
    // The application writes relative to the current directory. The test switches into the
    // temporary folder and restores the previous directory before checking any result.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(folder.path())));
    // Presses Return on whatever modal dialog InitInstance opens, accepting its defaults.
    QTimer::singleShot(0, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            QTest::keyClick(dialog, Qt::Key_Return);
        }
    });
    CQeConfigApp app;
    const int exitCode = app.InitInstance(fakePlatform(display));
    QDir::setCurrent(previous);
    EXPECT_EQ(exitCode, 0);
    // settingsFolder is the relative "./", which points at the temporary folder only while that
    // folder is current.
    EXPECT_EQ(app.settingsFolder, "./");
    EXPECT_EQ(folder.read("main.ini"), "AlwaysConfig = true\n");
    EXPECT_EQ(folder.fileCount(), 3);
}
