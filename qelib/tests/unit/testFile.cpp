/*
 * Tests file streams and path helpers: opening modes, reads, seeks and modification times on
 * qe::File; qe::writeFileSafely; qe::splitPath; and case-insensitive path lookup.
 * qe::writeFileSafely hands the caller's writer a stream and must leave the old file as it was,
 * with no leftover beside it, whenever the writer or the before-replace check fails. Each test
 * works in its own TempFolder under the system's temporary folder, so tests never see each other's
 * files. The safe-write failure cases lower the process's file-size limit with setrlimit so writes
 * fail partway, and restore it straight after each save.
 */
#include "qeDebug.h"
#include "qeFile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
struct TempFolder {
    // The folder name joins the process id and a per-process counter, so two TempFolders in one
    // run, or two test processes at once, never share a folder.
    TempFolder()
    {
        static int counter = 0;
        path = fs::temp_directory_path() / ("qe-file-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(path);
    }
    // remove_all also deletes nested folders and symbolic links left by a test, without following
    // the links.
    ~TempFolder() { fs::remove_all(path); }
    // Returns a std::string rather than a path, so the result passes straight to the c_str()
    // arguments of the qe file API.
    std::string operator/(const std::string& name) const { return (path / name).string(); }

    fs::path path;
};

void writeFile(const std::string& path, const std::string& bytes)
{
    // Parent folders are made first, so nested names such as "Model/Sub/Player.MDL" or
    // "outside/keep.txt" can be written in one call.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(File, WriteModeEmptiesAnExistingFileAndReadModeNeedsOne)
{
    TempFolder folder;
    const std::string path = folder / "data.bin";
    writeFile(path, "old contents");
    // Read mode needs an existing file: a missing name gives no stream.
    EXPECT_EQ(qe::File::create((folder / "missing.bin").c_str(), qe::eStreamRead), nullptr);
    {
        qe::diag::Capture capture;
        // Opening a folder fails quietly, without raising a failed check.
        EXPECT_EQ(qe::File::create(folder.path.c_str(), qe::eStreamRead), nullptr);  // a folder is no file
        EXPECT_TRUE(capture.failedChecks().empty());
    }

    {
        // Write mode truncates: the 12 bytes of "old contents" are gone before anything is
        // written. The inner scope closes this stream before the file is reopened for reading.
        auto file = qe::File::create(path.c_str(), qe::eStreamWrite);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->getSize(), 0u);
        EXPECT_TRUE(file->writeExact("abcdef", 6));
    }
    auto file = qe::File::create(path.c_str(), qe::eStreamRead);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->isFile());
    EXPECT_EQ(file->getName(), path);
    EXPECT_EQ(file->getSize(), 6u);

    char buffer[8] = {};
    qe::u64 got = 0;
    // Asking for 8 bytes of a 6-byte file is not an error: got reports the 6 bytes that were read,
    // and the stream is then at its end.
    EXPECT_TRUE(file->read(buffer, sizeof(buffer), &got));  // a short read at the end still succeeds
    EXPECT_EQ(got, 6u);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
    EXPECT_TRUE(file->isEOF());

    qe::diag::Capture capture;
    // Writing to a stream opened for reading fails and raises these two failed checks, in this
    // order.
    EXPECT_FALSE(file->writeExact("x", 1));
    EXPECT_EQ(capture.failedChecks(),
              (std::vector<std::string>{"Writeステートでない状態で読み込もうとしています", "書き込みサイズの不一致"}));
}

TEST(File, SeekReportsTheDistanceFromItsOrigin)
{
    TempFolder folder;
    const std::string path = folder / "ten.bin";
    writeFile(path, "0123456789");
    auto file = qe::File::create(path.c_str(), qe::eStreamRead);
    ASSERT_NE(file, nullptr);

    qe::s64 moved = 0;
    // The moved value is the offset as given, relative to the chosen origin, not the new absolute
    // position: seek(-3, current) from 4 reports -3 and lands at 1, and seek(-2, end) in a 10-byte
    // file lands at 8.
    EXPECT_TRUE(file->seek(4, qe::eSeekBegin, &moved));
    EXPECT_EQ(moved, 4);
    EXPECT_TRUE(file->seek(-3, qe::eSeekCurrent, &moved));
    EXPECT_EQ(moved, -3);
    EXPECT_EQ(file->getPosition(), 1u);
    EXPECT_TRUE(file->seek(-2, qe::eSeekEnd, &moved));
    EXPECT_EQ(moved, -2);
    EXPECT_EQ(file->getPosition(), 8u);
    // A seek that would land before the start fails and leaves the position where it was.
    EXPECT_FALSE(file->seek(-20, qe::eSeekCurrent, &moved));  // before the start
    EXPECT_EQ(file->getPosition(), 8u);

    // After close the stream has no mode, so both seek and getModifiedTime fail on it.
    file->close();
    EXPECT_EQ(file->getMode(), qe::eStreamNone);
    EXPECT_FALSE(file->seek(0, qe::eSeekBegin));
    qe::u64 seconds = 0;
    EXPECT_FALSE(file->getModifiedTime(seconds));
}

TEST(File, ModifiedTimeIsLocalSecondsSince1970)
{
    TempFolder folder;
    const std::string path = folder / "stamp.bin";
    writeFile(path, "x");
    auto file = qe::File::create(path.c_str(), qe::eStreamRead);
    ASSERT_NE(file, nullptr);
    qe::u64 seconds = 0;
    ASSERT_TRUE(file->getModifiedTime(seconds));

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The file's time is local: UTC seconds plus the zone offset tm_gmtoff. The file was written
    // just before, so five seconds of tolerance covers the gap.
    const qe::s64 expected = static_cast<qe::s64>(now) + local.tm_gmtoff;
    EXPECT_LE(std::llabs(static_cast<qe::s64>(seconds) - expected), 5);
}

// Names in the folder, sorted.
std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Sorted, so the comparison does not depend on the order in which directory_iterator lists
    // entries.
    std::sort(names.begin(), names.end());
    return names;
}

std::string contentsOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes `bytes` in blocks of ten, as a file writer does.
qe::b32 writeBlocks(qe::StreamBase& stream, const std::string& bytes)
{
    // Stops at the first failed writeExact and reports it. The last block may be short: the 14
    // bytes of "fresh contents" go as 10 then 4.
    for (std::size_t at = 0; at < bytes.size(); at += 10) {
        if (!stream.writeExact(bytes.data() + at, std::min<std::size_t>(10, bytes.size() - at))) return false;
    }
    return true;
}

// Every way a save can fail leaves the old file as it was and nothing beside it.
TEST(SafeWrite, AFailedSaveKeepsTheOldFileAndLeavesNothingBeside)
{
    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of ending the
    // test process.
    signal(SIGXFSZ, SIG_IGN);
    const std::string newer(100, 'n');
    struct Case {
        const char* name;
        std::function<qe::b32(qe::StreamBase&)> write;
        std::function<qe::b32()> beforeReplace;
        // The soft file-size limit in bytes for this case; RLIM_INFINITY leaves writes unlimited.
        // With 45 bytes, the 100-byte contents cannot all be written, so some writeExact call
        // fails.
        rlim_t sizeLimit;
    };
    const Case cases[] = {
        {"the writer gives up",
         [&](qe::StreamBase& s) {
             writeBlocks(s, newer.substr(0, 30));
             return qe::b32(false);
         },
         {}, RLIM_INFINITY},
        {"a size limit cuts the write", [&](qe::StreamBase& s) { return writeBlocks(s, newer); }, {}, 45},
        // A writer that overlooks a failed write still must not pass a cut file.
        {"a short write overlooked",
         [&](qe::StreamBase& s) {
             writeBlocks(s, newer);
             return qe::b32(true);
         },
         {}, 45},
        {"refused before the rename", [&](qe::StreamBase& s) { return writeBlocks(s, newer); },
         [] { return qe::b32(false); }, RLIM_INFINITY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder / "model.mdl";
        writeFile(path, "the good file");
        rlimit original{};
        getrlimit(RLIMIT_FSIZE, &original);
        rlimit limited = original;
        // The soft limit may not exceed the hard limit, hence the min with rlim_max.
        limited.rlim_cur = std::min(c.sizeLimit, original.rlim_max);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        qe::diag::Capture capture;
        const qe::b32 saved = qe::writeFileSafely(path, c.write, c.beforeReplace);
        // Restored right after the save and before any check, so a failing EXPECT cannot leave
        // later cases and tests with a lowered limit.
        setrlimit(RLIMIT_FSIZE, &original);
        EXPECT_FALSE(saved);
        EXPECT_EQ(contentsOf(path), "the good file");
        // Only the original name remains: the failed save left no temporary or partial file in the
        // folder.
        EXPECT_EQ(namesIn(folder.path), std::vector<std::string>{"model.mdl"});
    }
}

TEST(SafeWrite, ASaveReplacesTheFileWholeAndNeverFollowsALink)
{
    TempFolder folder;
    const std::string path = folder / "play.ply";
    writeFile(path, "old");
    // Things in the way under the names of temporaries: an older fixed name
    // and a link to a file outside the folder.
    const std::string outside = folder / "outside/keep.txt";
    writeFile(outside, "outside");
    // A link to a file outside the folder sits under the name "play.ply.saving". The save must
    // neither write through it nor remove it.
    fs::create_symlink(outside, path + ".saving");
    std::string beforeTheRename;
    // The before-replace callback runs while the target still holds its old contents, as checked
    // right after.
    ASSERT_TRUE(qe::writeFileSafely(path, [](qe::StreamBase& s) { return writeBlocks(s, "fresh contents"); },
                                    [&] {
                                        beforeTheRename = contentsOf(path);
                                        return qe::b32(true);
                                    }));
    EXPECT_EQ(beforeTheRename, "old");
    EXPECT_EQ(contentsOf(path), "fresh contents");
    EXPECT_EQ(contentsOf(outside), "outside");
    // The link is still listed and the outside file is unchanged, so the save wrote its temporary
    // somewhere else and then replaced play.ply.
    EXPECT_EQ(namesIn(folder.path), (std::vector<std::string>{"outside", "play.ply", "play.ply.saving"}));

    // An exclusive creation takes no name that is there, file or link.
    EXPECT_EQ(qe::File::createNew(path.c_str()), nullptr);
    // Exclusive creation refuses a name held by a link as well as one held by a file, and leaves
    // the link's target untouched.
    EXPECT_EQ(qe::File::createNew((path + ".saving").c_str()), nullptr);
    EXPECT_EQ(contentsOf(outside), "outside");
    EXPECT_EQ(contentsOf(path), "fresh contents");
    // A save into a folder that is not there fails and makes nothing.
    EXPECT_FALSE(qe::writeFileSafely(folder / "none/x.mdl", [](qe::StreamBase&) { return qe::b32(true); }));
}

TEST(SplitPath, SplitsAtTheLastSlashFirst)
{
    struct Case {
        const char* path;
        bool found;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"dir/sub\\x.mdl", true, "dir/", "sub\\x.mdl"},
        {"dir\\x.mdl", true, "dir\\", "x.mdl"},
        {"c:x.mdl", true, "c:", "x.mdl"},
        {"./resource/", true, "./resource/", ""},
        {"x.mdl", false, "untouched", "untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string folder = "untouched";
        std::string name = "untouched";
        // The outputs come in name-then-folder order. Without a separator the call returns false
        // and both strings keep "untouched".
        EXPECT_EQ(qe::splitPath(c.path, name, folder), c.found);
        EXPECT_EQ(folder, c.folder);
        EXPECT_EQ(name, c.name);
    }
}

TEST(PathIgnoringCase, FindsTheFileWhateverTheCaseOfTheAskedPath)
{
    TempFolder folder;
    writeFile(folder / "Model/Sub/Player.MDL", "m");
    writeFile(folder / "Ｆｕｌｌ.txt", "f");
    const std::string root = folder.path.string() + "/";

    EXPECT_EQ(qe::findPathIgnoringCase(root + "model/sub/player.mdl"), root + "Model/Sub/Player.MDL");
    // Backslashes in the asked path come back as '/', and the "." segment is kept. Each real
    // component is returned with the case it has on disk.
    EXPECT_EQ(qe::findPathIgnoringCase(root + "MODEL\\SUB\\./player.mdl"), root + "Model/Sub/./Player.MDL");
    // Full-width letters match their other case too: "ｆｕｌｌ.TXT" finds "Ｆｕｌｌ.txt".
    EXPECT_EQ(qe::findPathIgnoringCase(root + "ｆｕｌｌ.TXT"), root + "Ｆｕｌｌ.txt");
    EXPECT_EQ(qe::findPathIgnoringCase(root + "Model/Sub/Player.MDL"), root + "Model/Sub/Player.MDL");
    // No file matches, whatever the case, so the result is an empty string.
    EXPECT_EQ(qe::findPathIgnoringCase(root + "model/other/player.mdl"), "");
    // ASCII and full-width letters are lowered, while "Ä" and the slash stay as they are.
    EXPECT_EQ(qe::lowerCaseLetters("Ａｂ/ÄZ"), "ａｂ/Äz");  // other characters stay
}

}  // namespace
