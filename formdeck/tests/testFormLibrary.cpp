// The deliverable as the game meets it: libformdeck.so loaded with the game's
// loader, exporting exactly the eight functions of qe::gui and linking
// nothing of the engine; a form built across the two modules.
#include "formdeckExports.h"
#include "qeDebug.h"
#include "qeFormdeck.h"
#include "showcase.h"

#include <QApplication>
#include <QDialog>
#include <QAbstractButton>
#include <QLineEdit>
#include <QSlider>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

// Declared here so run can hand the parent's own environment to the spawned program, followed by
// the extra entries.
extern char** environ;

namespace {

// The folder is fixed when the test is compiled through the FORMDECK_FOLDER macro; the library
// file is always looked for there.
const std::string kLibraryFolder = FORMDECK_FOLDER;
const std::string kLibraryFile = kLibraryFolder + "/libformdeck.so";

// Kept as a set so the comparison with nm's output ignores order, and a name listed twice counts
// once.
const std::set<std::string> Exports(std::begin(formdeck::exports::All), std::end(formdeck::exports::All));

// Runs a program with its arguments (and extra environment entries) and
// answers what it wrote to stdout; status receives its exit status.
std::string run(std::vector<std::string> arguments, std::vector<std::string> extraEnvironment = {},
                int* status = nullptr)
{
    int pipeEnds[2];
    // When no pipe can be made, the answer is empty and status is left untouched.
    if (pipe(pipeEnds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe's write end; its stderr is not captured.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    // The child has no use for the read end, so it is closed on its side.
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry) envp.push_back(*entry);
    for (std::string& entry : extraEnvironment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    // posix_spawnp searches PATH for argv[0], so a bare "nm" works as well as the full path of a
    // copied program.
    const int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copy of the write end, or the read loop below would never see end
    // of file after the child exits.
    close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeEnds[0], buffer, sizeof(buffer))) > 0) output.append(buffer, static_cast<std::size_t>(got));
    close(pipeEnds[0]);
    int exitStatus = -1;
    // The child is reaped only when the spawn succeeded; otherwise status reports -1.
    if (started == 0) waitpid(child, &exitStatus, 0);
    if (status) *status = exitStatus;
    return output;
}

// The symbol names of "nm -D" lines (the last column).
std::set<std::string> dynamicSymbols(const char* which)
{
    std::set<std::string> names;
    std::istringstream lines(run({"nm", "-D", which, kLibraryFile}));
    std::string line;
    while (std::getline(lines, line)) {
        // The name is whatever follows the last space, such as "foo" in "                 U foo";
        // a line with no space is taken whole.
        const std::size_t at = line.find_last_of(' ');
        names.insert(line.substr(at == std::string::npos ? 0 : at + 1));
    }
    return names;
}

TEST(FormLibrary, ExportsExactlyTheEightFunctions)
{
    // The defined dynamic symbols must be exactly the export list, with none missing and none
    // extra.
    EXPECT_EQ(dynamicSymbols("--defined-only"), Exports);
    // Everything it needs comes from itself, Qt and the system libraries.
    for (const std::string& name : dynamicSymbols("--undefined-only")) {
        // rfind with position 0 tests for a prefix; these prefixes are the Itanium mangling of
        // names in the qe and win namespaces, so no engine symbol may be left for the game to
        // supply.
        EXPECT_EQ(name.rfind("_ZN2qe", 0), std::string::npos) << name;
        EXPECT_EQ(name.rfind("_ZN3win", 0), std::string::npos) << name;
    }
    // RTLD_NOW resolves every undefined symbol at load time, so a missing dependency fails here
    // rather than at first call.
    void* handle = dlopen(kLibraryFile.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    for (const std::string& name : Exports) {
        EXPECT_NE(dlsym(handle, name.c_str()), nullptr) << name;
    }
    dlclose(handle);
}

// One QApplication per process, shared by every test and never deleted; argc and argv are static
// because Qt keeps referring to them for the application's lifetime.
QApplication& application()
{
    static int argc = 1;
    static char name[] = "formdeck_library_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Only visible top-level dialogs count, so hidden or already closed windows are ignored.
std::vector<QDialog*> openDialogs()
{
    std::vector<QDialog*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) found.push_back(dialog);
    }
    return found;
}

qe::task::Locater* g_current = nullptr;
// The callback given to init answers whatever task the test last set, or null once it is cleared.
qe::gui::FormSubject* currentLocater() { return g_current; }

TEST(FormLibrary, GameLoadsItAndItsFormsFollowTheTask)
{
    application();
    qe::gui::FormLibrary library;
    ASSERT_TRUE(qe::gui::loadFormLibraryFrom(kLibraryFolder, library));
    ASSERT_TRUE(library.init && library.update && library.term && library.createForm &&
                library.createFormByCurrentLocater);

    auto* task = new formtest::Showcase;
    g_current = task;
    EXPECT_TRUE(library.init(&currentLocater));
    EXPECT_TRUE(library.createFormByCurrentLocater());
    // A second form for the same task is refused while the first one is listed.
    EXPECT_FALSE(library.createForm(task, nullptr));
    library.update();

    // The library told every kind apart across the two modules.
    const std::vector<QDialog*> dialogs = openDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0]->windowTitle(), QStringLiteral("class formtest::Showcase"));
    QStringList texts;
    for (QLineEdit* field : dialogs[0]->findChildren<QLineEdit*>()) texts << field->text();
    for (QAbstractButton* button : dialogs[0]->findChildren<QAbstractButton*>()) texts << button->text();
    for (const char* shown : {"有効", "ビット", "-------------------------", "個数", "5", "0.500000", "再生中ID", "42",
                              "強度", "0.250000", "色", "Alpha", "------ 位置 ------", "別のフォーム", "押す",
                              "テクスチャ[]"}) {
        EXPECT_TRUE(texts.contains(QString::fromUtf8(shown))) << shown;
    }
    EXPECT_EQ(dialogs[0]->findChildren<QSlider*>().size(), 3);  // two sliders and the alpha row

    // Released without a kill: the form goes in the next pass.
    g_current = nullptr;
    // The task is released without being killed, so the next update pass has to notice on its own
    // that the object has ended.
    task->release();
    library.update();
    // Delivering the deferred deletions makes the window that update removed actually disappear
    // before it is counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(openDialogs().empty());
    library.term();
}

TEST(FormLibrary, MissingLibraryIsAnErrorNamingTheFile)
{
    // Messages are captured instead of shown, so the two error boxes can be checked below.
    qe::diag::Capture capture;
    // The process id in the folder name keeps concurrent runs from sharing a folder.
    const std::filesystem::path empty =
        std::filesystem::temp_directory_path() / ("formdeck-missing-" + std::to_string(getpid()));
    std::filesystem::create_directories(empty);
    qe::gui::FormLibrary library;
    EXPECT_FALSE(qe::gui::loadFormLibraryFrom(empty.string(), library));
    EXPECT_EQ(library.init, nullptr);
    // The game looks beside its own executable, where this test has none.
    EXPECT_FALSE(qe::gui::loadFormLibrary(library));
    const std::vector<qe::diag::Capture::Box> boxes = capture.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& box : boxes) EXPECT_EQ(box.kind, qe::MessageKind::Error);
    EXPECT_NE(boxes[0].text.find((empty / "libformdeck.so").string()), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[1].text.find(qe::gui::executableFolder() + "libformdeck.so"), std::string::npos)
        << boxes[1].text;
    // The executable's folder is its canonical directory with a trailing slash, which is why it is
    // joined to the file name without a separator.
    EXPECT_EQ(qe::gui::executableFolder(),
              std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/");
    std::filesystem::remove_all(empty);
}

// Run only as the copy of this program made by the next test.
TEST(FormLibrary, ChildLoadsTheLibraryBesideItself)
{
    // The env variable is set only by LoadsFromTheExecutablesFolder, so a normal run reports this
    // test as skipped.
    if (!std::getenv("FORMDECK_LOADER_CHILD")) GTEST_SKIP() << "run by LoadsFromTheExecutablesFolder";
    qe::gui::FormLibrary library;
    EXPECT_TRUE(qe::gui::loadFormLibrary(library));
    EXPECT_NE(library.update, nullptr);
}

TEST(FormLibrary, LoadsFromTheExecutablesFolder)
{
    // A program and the library side by side in a folder of their own.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("formdeck-beside-" + std::to_string(getpid()));
    // Leftovers from an earlier run with the same pid are cleared so copy_file does not fail on an
    // existing file.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path program = folder / "game";
    std::filesystem::copy_file("/proc/self/exe", program);
    // owner_all gives the copy execute permission for its owner.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    std::filesystem::copy_file(kLibraryFile, folder / "libformdeck.so");
    int status = -1;
    // The filter makes the copy run only the child test, and the env entry keeps that test from
    // skipping itself.
    const std::string output = run({program.string(), "--gtest_filter=FormLibrary.ChildLoadsTheLibraryBesideItself"},
                                   {"FORMDECK_LOADER_CHILD=1"}, &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    // Together with the passed line, finding no SKIPPED proves the child really loaded the library
    // instead of skipping.
    EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
    std::filesystem::remove_all(folder);
}

}  // namespace
