// The character location file: round trips, old and damaged files, and the
// script paths it keeps beside itself.
#include "ResCharaLocation.h"
#include "qeDebug.h"
#include "qeResource.h"
#include "testTempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using Bytes = std::string;

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates any missing parent folders first, so cases can write into new subfolders.
void writeFile(const std::string& path, const Bytes& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Appends the value's raw bytes in host byte order, the same order the loader reads on this
// platform.
template <class T>
void put(Bytes& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof(T));
}

// Starts from the header a fresh ResCharaLocation writes for itself, then overwrites only its
// 4-byte version field. The other header bytes stay valid, so a case can vary the version alone.
Bytes header(qe::u32 version)
{
    auto* prototype = new ResCharaLocation();
    qe::u8 bytes[qe::resource::kHeaderSize];
    prototype->fillHeader(bytes);
    prototype->release();
    std::memcpy(bytes + qe::resource::kHeaderVersionOffset, &version, 4);
    return Bytes(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The three 4-byte fields plus 104 zero bytes make the 116-byte block the size check in the round
// trip counts.
Bytes locationHeader(qe::s32 count, qe::s32 floorSwitch, float floorY)
{
    Bytes out;
    put(out, count);
    put(out, floorSwitch);
    put(out, floorY);
    out.append(104, '\0');
    return out;
}

// 4 + 5 * 4 + 3 * 4 + 136 = 172 bytes per record, matching the 2 * 172 in the round trip's size
// check.
Bytes record(qe::s32 type, qe::s32 dropType, qe::s32 unique)
{
    Bytes out;
    put(out, type);
    for (float value : {1.0f, 2.0f, 3.0f, 250.0f, 0.5f}) put(out, value);
    put(out, qe::s32(7));
    put(out, dropType);
    put(out, unique);
    out.append(136, '\0');
    return out;
}

// A name is stored as a u32 length, its characters and a terminating NUL: 4 + length + 1 bytes, so
// the empty name takes 5.
Bytes scriptName(const std::string& name)
{
    Bytes out;
    put(out, static_cast<qe::u32>(name.size()));
    out += name;
    out += '\0';
    return out;
}

class CharaLocationFile : public ::testing::Test {
protected:
    // The resource system's root is the temporary folder, so load takes paths relative to it.
    void SetUp() override { resources_.initWithRoot(folder_.path().c_str()); }

    ResCharaLocation* load(const std::string& relative) { return qe::resource::loadFromRoot<ResCharaLocation>(relative.c_str()); }

    qe::diag::Capture capture_;
    qetest::TempFolder folder_;
    qe::system::Resource resources_;
};

// The round trip keeps every field except destroyed, which loads as 0 whatever was saved.
TEST_F(CharaLocationFile, SaveAndLoadKeepEveryFieldButDestroyed)
{
    auto* location = new ResCharaLocation();
    location->deathFloor = 1;
    location->deathFloorY = -512.5f;
    CharaLocationEntry first;
    first.type = 13;
    first.position = {10.0f, -20.0f, 30.5f};
    first.actionRange = 123.0f;
    first.yAngle = 1.5707964f;
    first.reserved = 42;
    first.dropType = 2;
    first.unique = 1;
    first.destroyed = 1;
    // The full path below the file's folder is saved relative to it, as "sub/walk.bnt", which the
    // byte search just below confirms.
    first.scriptPath = folder_ / "stage/area/sub/walk.bnt";
    CharaLocationEntry second;  // every default but the row, no script
    second.type = kCharaTypeCount - 1;
    location->entries = {first, second};
    std::filesystem::create_directories(folder_ / "stage/area");
    ASSERT_TRUE(location->saveFile((folder_ / "stage/area/a.clt").c_str()));
    location->release();

    const std::string bytes = readFile(folder_ / "stage/area/a.clt");
    // The expected size is 256 header bytes + 116 + two 172-byte records + (4 + 12 + 1) for
    // "sub/walk.bnt" + 5 for the second entry's empty name.
    EXPECT_EQ(bytes.size(), 256u + 116u + 2 * 172u + (4 + 12 + 1) + 5);
    EXPECT_NE(bytes.find("sub/walk.bnt"), std::string::npos);

    ResCharaLocation* loaded = load("stage/area/a.clt");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->deathFloor, 1);
    EXPECT_EQ(loaded->deathFloorY, -512.5f);
    ASSERT_EQ(loaded->entries.size(), 2u);
    const CharaLocationEntry& back = loaded->entries[0];
    EXPECT_EQ(back.type, 13);
    EXPECT_EQ(back.position.x, 10.0f);
    EXPECT_EQ(back.position.y, -20.0f);
    EXPECT_EQ(back.position.z, 30.5f);
    EXPECT_EQ(back.actionRange, 123.0f);
    EXPECT_EQ(back.yAngle, 1.5707964f);
    EXPECT_EQ(back.reserved, 42);
    EXPECT_EQ(back.dropType, 2);
    EXPECT_EQ(back.unique, 1);
    EXPECT_EQ(back.destroyed, 0);
    EXPECT_EQ(back.scriptPath, folder_ / "stage/area/sub/walk.bnt");
    EXPECT_EQ(loaded->entries[1].type, kCharaTypeCount - 1);
    EXPECT_EQ(loaded->entries[1].scriptPath, "");
    // An entry left at its defaults loads with an action range of 300 and no script.
    EXPECT_EQ(loaded->entries[1].actionRange, 300.0f);

    // Moved with its scripts, the file still finds them beside itself.
    loaded->release();
    std::filesystem::create_directories(folder_ / "moved");
    std::filesystem::copy_file(folder_ / "stage/area/a.clt", folder_ / "moved/b.clt");
    ResCharaLocation* moved = load("moved/b.clt");
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->entries[0].scriptPath, folder_ / "moved/sub/walk.bnt");
    // Returns 2 for this two-entry file.
    EXPECT_EQ(moved->resetDestroyedFlags(), 2);
    // Saved where the script is not below it, only its name can be kept.
    ASSERT_TRUE(moved->saveFile((folder_ / "stage/c.clt").c_str()));
    // With no path below the new file's folder, only the 8-character name "walk.bnt" is written
    // behind its length. That costs one warning and no failed check.
    EXPECT_NE(readFile(folder_ / "stage/c.clt").find(std::string("\x08\0\0\0walk.bnt", 12)), std::string::npos);
    EXPECT_EQ(capture_.warnings().size(), 1u);
    moved->release();
    EXPECT_TRUE(capture_.failedChecks().empty());
}

TEST_F(CharaLocationFile, VersionOneLoadsWithoutScriptsAndOffersTheUpgrade)
{
    // The version 1 layout has no script names after its records. The floor switch is 2, the drop
    // type 9 and the unique value 5 in the first record.
    writeFile(folder_ / "old.clt", header(1) + locationHeader(2, 2, -77.0f) + record(3, 9, 5) + record(4, -1, 1));
    ResCharaLocation* loaded = load("old.clt");
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->entries.size(), 2u);
    // Switch 2 is no death floor; out-of-range drops and unique values read as none.
    EXPECT_EQ(loaded->deathFloor, 0);
    // Since switch 2 is not a death floor, the stored -77 is dropped and the floor Y reads as
    // -10000.
    EXPECT_EQ(loaded->deathFloorY, -10000.0f);
    EXPECT_EQ(loaded->entries[0].dropType, -1);
    EXPECT_EQ(loaded->entries[0].unique, 0);
    EXPECT_EQ(loaded->entries[1].unique, 1);
    EXPECT_EQ(loaded->entries[1].scriptPath, "");
    ASSERT_EQ(capture_.boxes().size(), 1u);
    // A version 1 load raises a single message box whose text names the upgrade from version 1 to
    // 2.
    EXPECT_NE(capture_.boxes()[0].text.find("Version:1 -> 2"), std::string::npos);
    loaded->release();

    auto* empty = new ResCharaLocation();
    EXPECT_EQ(empty->resetDestroyedFlags(), 0);
    empty->release();
}

TEST_F(CharaLocationFile, DamagedFilesFailTheLoad)
{
    // A good version 2 body: two entries, the first with the script "x.bnt" and the second with an
    // empty name.
    const Bytes body = locationHeader(2, 0, 0.0f) + record(1, -1, 0) + scriptName("x.bnt") + record(22, -1, 0) +
                       scriptName("");
    const Bytes good = header(2) + body;
    const struct {
        const char* what;
        Bytes bytes;
        const char* report;  // the failed check
    } cases[] = {
        {"no location header", header(2) + Bytes(40, '\0'), "読み込みサイズの不一致"},
        {"count beyond the file", header(2) + locationHeader(3, 0, 0.0f) + record(1, -1, 0) + scriptName(""),
         "読み込みサイズの不一致"},
        {"huge count", header(2) + locationHeader(-1, 0, 0.0f), "読み込みサイズの不一致"},
        {"record cut", good.substr(0, 256 + 116 + 100), "読み込みサイズの不一致"},
        {"string cut", good.substr(0, good.size() - 3), "読み込みサイズの不一致"},
        {"string longer than the file", header(2) + locationHeader(1, 0, 0.0f) + record(1, -1, 0) +
                                            Bytes("\xff\xff\xff\x7f", 4) + Bytes(8, 'a'),
         "読み込みサイズの不一致"},
        {"version 0", header(0) + body, "リソースヘッダが不正です。"},
        {"version 0 of the first layout", header(0) + locationHeader(1, 0, 0.0f) + record(1, -1, 0),
         "リソースヘッダが不正です。"},
        {"type past the table", header(2) + locationHeader(1, 0, 0.0f) + record(kCharaTypeCount, -1, 0) +
                                    scriptName(""),
         "キャラクタ種別が範囲外です:23"},
        {"negative type", header(1) + locationHeader(1, 0, 0.0f) + record(-1, -1, 0), "キャラクタ種別が範囲外です:-1"},
        {"bytes after the last entry", good + Bytes(1, '\0'), "読み込みサイズの不一致"},
        {"second layout labelled 1", header(1) + body, "読み込みサイズの不一致"},
        {"second layout labelled 1, no scripts",
         header(1) + locationHeader(1, 0, 0.0f) + record(1, -1, 0) + scriptName(""), "読み込みサイズの不一致"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        capture_.clear();
        // A file of its own each: a loaded one stays registered under its path.
        const std::string name = "bad" + std::to_string(++number) + ".clt";
        writeFile(folder_ / name, c.bytes);
        ResCharaLocation* loaded = load(name);
        EXPECT_EQ(loaded, nullptr);
        // Released only if a damaged file loaded anyway, so the failing case does not leak it.
        if (loaded) loaded->release();
        EXPECT_TRUE(capture_.contains(c.report));
    }
    // The untouched good bytes still load with both entries, so each case above fails only for its
    // own damage.
    writeFile(folder_ / "good.clt", good);
    ResCharaLocation* loaded = load("good.clt");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->entries.size(), 2u);
    loaded->release();
}

// Stored script paths are resolved against the file's folder. Parent escapes, absolute paths and
// drive-relative paths are refused with one failed check, yet the file still loads with an empty
// path for that entry.
TEST_F(CharaLocationFile, ScriptPathsStayInsideTheFilesFolder)
{
    const struct {
        const char* stored;
        std::string expected;  // full path after the load
        bool refused;
    } cases[] = {
        {"", "", false},
        {"sub/x.bnt", folder_ / "area/sub/x.bnt", false},
        {"../../x.bnt", "", true},
        {"/tmp/x.bnt", "", true},
        {"c:x.bnt", "", true},
        {"sub/../../x.bnt", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        capture_.clear();
        // The same file is rewritten for each case and released at the end of it, before the next
        // case loads it again.
        writeFile(folder_ / "area/p.clt", header(2) + locationHeader(1, 0, 0.0f) + record(4, -1, 0) + scriptName(c.stored));
        ResCharaLocation* loaded = load("area/p.clt");
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->entries[0].scriptPath, c.expected);
        EXPECT_EQ(capture_.failedChecks().size(), c.refused ? 1u : 0u);
        loaded->release();
    }
}

}  // namespace
