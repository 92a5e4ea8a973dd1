#include "qeDebug.h"
#include "qeFile.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
struct TempFolder {
    TempFolder()
    {
        static int counter = 0;
        path = fs::temp_directory_path() / ("qe-file-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(path);
    }
    ~TempFolder() { fs::remove_all(path); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }

    fs::path path;
};

void writeFile(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(File, WriteModeEmptiesAnExistingFileAndReadModeNeedsOne)
{
    TempFolder folder;
    const std::string path = folder / "data.bin";
    writeFile(path, "old contents");
    EXPECT_EQ(qe::File::create((folder / "missing.bin").c_str(), qe::eStreamRead), nullptr);
    {
        qe::diag::Capture capture;
        EXPECT_EQ(qe::File::create(folder.path.c_str(), qe::eStreamRead), nullptr);  // a folder is no file
        EXPECT_TRUE(capture.failedChecks().empty());
    }

    {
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
    EXPECT_TRUE(file->read(buffer, sizeof(buffer), &got));  // a short read at the end still succeeds
    EXPECT_EQ(got, 6u);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
    EXPECT_TRUE(file->isEOF());

    qe::diag::Capture capture;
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
    EXPECT_TRUE(file->seek(4, qe::eSeekBegin, &moved));
    EXPECT_EQ(moved, 4);
    EXPECT_TRUE(file->seek(-3, qe::eSeekCurrent, &moved));
    EXPECT_EQ(moved, -3);
    EXPECT_EQ(file->getPosition(), 1u);
    EXPECT_TRUE(file->seek(-2, qe::eSeekEnd, &moved));
    EXPECT_EQ(moved, -2);
    EXPECT_EQ(file->getPosition(), 8u);
    EXPECT_FALSE(file->seek(-20, qe::eSeekCurrent, &moved));  // before the start
    EXPECT_EQ(file->getPosition(), 8u);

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
    const qe::s64 expected = static_cast<qe::s64>(now) + local.tm_gmtoff;
    EXPECT_LE(std::llabs(static_cast<qe::s64>(seconds) - expected), 5);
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
    EXPECT_EQ(qe::findPathIgnoringCase(root + "MODEL\\SUB\\./player.mdl"), root + "Model/Sub/./Player.MDL");
    EXPECT_EQ(qe::findPathIgnoringCase(root + "ｆｕｌｌ.TXT"), root + "Ｆｕｌｌ.txt");
    EXPECT_EQ(qe::findPathIgnoringCase(root + "Model/Sub/Player.MDL"), root + "Model/Sub/Player.MDL");
    EXPECT_EQ(qe::findPathIgnoringCase(root + "model/other/player.mdl"), "");
    EXPECT_EQ(qe::lowerCaseLetters("Ａｂ/ÄZ"), "ａｂ/Äz");  // other characters stay
}

}  // namespace
