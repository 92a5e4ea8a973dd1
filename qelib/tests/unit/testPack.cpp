/*
 * Tests the archive system: a writer owned by the test builds archives straight from the format,
 * with knobs to corrupt the header, and qe::system::Pack mounts them and serves each entry as a
 * bounded read-only proxy stream. Header and entry table are XOR-masked with kPackMask, and the
 * data follows unmasked. Keys join the archive's folder to each entry name. While an archive is
 * mounted, qe::openStream reads through it, and otherwise it reads loose files. The engine's
 * writer and the qepack tool are round-tripped through the same mount.
 */
#include "qeDebug.h"
#include "qeFile.h"
#include "qePack.h"

#include "testRunTool.h"
#include "testTempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>


namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

// Keys hold the archive's folder and lookups are lower-cased: the folder's
// path must be lower case.
struct TempFolder : qetest::TempFolder {
    TempFolder() : qetest::TempFolder(qetest::TempFolder::lowerCase("qe-pack-")) {}
};

using qetest::readFile;
using qetest::writeFile;

// An archive writer of the test's own, written from the format description
// (not the engine's writer), with knobs to break the header.
struct FixtureArchive {
    struct Entry {
        std::string name;
        Bytes bytes;
    };
    std::vector<Entry> entries;
    // Only the first 8 characters are written, the trailing NUL included.
    std::string magic = std::string("qebpack") + '\0';
    qe::u32 version = 1;
    qe::u32 headerSize = 64;
    // These deltas are added to the true entry count and table size before they go into the
    // header, so the header can lie.
    qe::s64 entryCountDelta = 0;
    qe::s64 tableSizeDelta = 0;
    qe::u64 offsetDelta = 0;  // added to the first entry's data offset
    // ~0 means no truncation, since no archive is that large.
    qe::u64 truncateTo = ~0ull;

    // The layout is a 64-byte header (magic, version, header size, entry count, table size, zero
    // padding), then one table record per entry (u32 name length, name, NUL, u64 data offset, u64
    // size), then the data. Offsets count from the start of the data area: "abc" and "defg" get 0
    // and 3.
    Bytes build() const
    {
        Bytes table;
        Bytes data;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            putU32(table, static_cast<qe::u32>(e.name.size()));
            table += e.name;
            table += '\0';
            putU64(table, data.size() + (i == 0 ? offsetDelta : 0));
            putU64(table, e.bytes.size());
            data += e.bytes;
        }
        Bytes header = magic.substr(0, 8);
        putU32(header, version);
        putU32(header, headerSize);
        // The sum is taken in 64 bits and then cut to 32. A delta of 0xFFFFFFF0 on 2 entries
        // writes 0xFFFFFFF2.
        putU32(header, static_cast<qe::u32>(static_cast<qe::s64>(entries.size()) + entryCountDelta));
        putU32(header, static_cast<qe::u32>(static_cast<qe::s64>(table.size()) + tableSizeDelta));
        header.resize(64, '\0');
        Bytes masked = header + table;
        // Only header and table are masked, byte by byte, and entry data is appended as is.
        for (char& c : masked) {
            c = static_cast<char>(c ^ qe::kPackMask);
        }
        Bytes archive = masked + data;
        if (truncateTo < archive.size()) {
            archive.resize(truncateTo);
        }
        return archive;
    }

    // Values are written in host byte order.
    static void putU32(Bytes& out, qe::u32 value) { out.append(reinterpret_cast<const char*>(&value), 4); }
    static void putU64(Bytes& out, qe::u64 value) { out.append(reinterpret_cast<const char*>(&value), 8); }
};

// Sizes the buffer from getSize and requires the whole stream to be read.
Bytes readAll(qe::StreamBase& stream)
{
    Bytes bytes(stream.getSize(), '\0');
    EXPECT_TRUE(stream.readExact(bytes.data(), bytes.size()));
    return bytes;
}

class PackTest : public ::testing::Test {
protected:
    void SetUp() override { pack = new qe::system::Pack(); }
    // Each test's Pack is terminated before deletion, after the test's own streams have gone out
    // of scope.
    void TearDown() override
    {
        pack->term();
        delete pack;
    }

    std::string writeArchive(const std::string& name, const FixtureArchive& archive)
    {
        const std::string path = folder / name;
        writeFile(path, archive.build());
        return path;
    }

    TempFolder folder;
    qe::system::Pack* pack = nullptr;
};

// Both archives hold model/a.mdl. The later mount wins and logs exactly one override line naming
// the key and the new archive. Mounting the same path again returns false, and the unique keys
// stay at 2.
TEST_F(PackTest, LaterArchiveOverridesAnEarlierKey)
{
    FixtureArchive first;
    first.entries = {{"model/a.mdl", "first"}, {"model/b.mdl", "only first"}};
    FixtureArchive second;
    second.entries = {{"model/a.mdl", "second!"}};
    const std::string firstPath = writeArchive("rpack01.dat", first);
    const std::string secondPath = writeArchive("rpack02.dat", second);

    qe::diag::Capture capture;
    EXPECT_TRUE(pack->mount(firstPath.c_str()));
    EXPECT_TRUE(pack->mount(secondPath.c_str()));
    EXPECT_FALSE(pack->mount(secondPath.c_str()));  // the same path twice adds nothing
    EXPECT_EQ(pack->getEntries().size(), 2u);

    const std::string key = folder.root() + "model/a.mdl";
    const std::string line =
        "----------->パックデータの位置情報がオーバーライトされました。key(" + key + "), pack(" + secondPath + ")\n";
    EXPECT_EQ(capture.lines(), std::vector<std::string>{line});

    auto stream = pack->openFile(key.c_str());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(readAll(*stream), "second!");
    auto other = pack->openFile((folder.root() + "model/b.mdl").c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(readAll(*other), "only first");
}

// Lookups lower-case the requested path, full-width letters too, so "ＦＵＬＬ.TXT" finds "ｆｕｌｌ.txt".
// Stored keys are not lowered, so "Model/Upper.mdl" matches no lookup at all. The stream keeps the
// path as the caller wrote it.
TEST_F(PackTest, LookupsFoldCaseButKeysDoNot)
{
    FixtureArchive archive;
    archive.entries = {{"model/a.mdl", "lower"}, {"Model/Upper.mdl", "never found"}, {"ｆｕｌｌ.txt", "wide"}};
    ASSERT_TRUE(pack->mount(writeArchive("rpack01.dat", archive).c_str()));

    auto stream = pack->openFile((folder.root() + "Model/A.MDL").c_str());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->getName(), folder.root() + "Model/A.MDL");  // the path as asked
    EXPECT_EQ(readAll(*stream), "lower");
    EXPECT_NE(pack->openFile((folder.root() + "ＦＵＬＬ.TXT").c_str()), nullptr);
    EXPECT_EQ(pack->openFile((folder.root() + "Model/Upper.mdl").c_str()), nullptr);
    EXPECT_EQ(pack->openFile((folder.root() + "model/upper.mdl").c_str()), nullptr);
}

// Byte-by-byte alternate reads show each proxy keeps its own position in the shared archive.
// closeStreams returns the number of archive handles it closed: 0 right after mounting, 1 once the
// two proxies have opened it.
TEST_F(PackTest, InterleavedProxiesEachReadTheirOwnEntry)
{
    FixtureArchive archive;
    archive.entries = {{"a.bin", "ABCDEFGH"}, {"b.bin", "12345678"}};
    ASSERT_TRUE(pack->mount(writeArchive("rpack01.dat", archive).c_str()));
    EXPECT_EQ(pack->closeStreams(), 0u);  // mounting leaves the archive closed

    auto a = pack->openFile((folder.root() + "a.bin").c_str());
    auto b = pack->openFile((folder.root() + "b.bin").c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Bytes readA;
    Bytes readB;
    for (int i = 0; i < 8; ++i) {
        char byte = 0;
        ASSERT_TRUE(a->readExact(&byte, 1));
        readA += byte;
        ASSERT_TRUE(b->readExact(&byte, 1));
        readB += byte;
    }
    EXPECT_EQ(readA, "ABCDEFGH");
    EXPECT_EQ(readB, "12345678");

    // Closing the archive's handle does not break a later open.
    EXPECT_EQ(pack->closeStreams(), 1u);
    a.reset();
    b.reset();
    auto again = pack->openFile((folder.root() + "b.bin").c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(readAll(*again), "12345678");
}

// Seeks clamp to [0, 100] and return true, and moved reports the clamped offset measured from the
// chosen origin. From 10, -200 from current stops at 0 (moved -10), and 500 from the start stops
// at 100 (moved 100).
TEST_F(PackTest, ProxyStaysInsideItsEntry)
{
    FixtureArchive archive;
    archive.entries = {{"first.bin", Bytes(100, 'x')}, {"second.bin", Bytes(50, 'y')}};
    ASSERT_TRUE(pack->mount(writeArchive("rpack01.dat", archive).c_str()));
    auto proxy = pack->openFile((folder.root() + "first.bin").c_str());
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->getSize(), 100u);
    EXPECT_EQ(proxy->getMode(), qe::eStreamRead);

    struct Case {
        qe::s64 offset;
        qe::u32 origin;
        qe::u64 position;
        qe::s64 moved;
    };
    const Case cases[] = {
        {5, qe::eSeekBegin, 5, 5},     {-10, qe::eSeekEnd, 90, -10}, {-200, qe::eSeekCurrent, 0, -10},
        {500, qe::eSeekBegin, 100, 100}, {20, qe::eSeekEnd, 100, 0},  {-1, qe::eSeekBegin, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " origin " << c.origin);
        proxy->seek(10, qe::eSeekBegin);
        qe::s64 moved = 0;
        EXPECT_TRUE(proxy->seek(c.offset, c.origin, &moved));
        EXPECT_EQ(proxy->getPosition(), c.position);
        EXPECT_EQ(moved, c.moved);
    }

    proxy->seek(90, qe::eSeekBegin);
    char buffer[64] = {};
    qe::u64 got = 0;
    // A read of 64 bytes at position 90 returns only the 10 left in this entry.
    EXPECT_TRUE(proxy->read(buffer, sizeof(buffer), &got));
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(Bytes(buffer, got), Bytes(10, 'x'));  // nothing of the next entry
    EXPECT_TRUE(proxy->isEOF());
    EXPECT_EQ(proxy->getRemaining(), 0u);

    qe::diag::Capture capture;
    // The Exact forms fail when clamping shortens the seek or the read, and each raises its own
    // mismatch check.
    EXPECT_FALSE(proxy->seekExact(20, qe::eSeekEnd));
    EXPECT_FALSE(proxy->readExact(buffer, 1));
    EXPECT_EQ(capture.failedChecks(), (std::vector<std::string>{"シーク距離の不一致", "読み込みサイズの不一致"}));
}

// Each case changes one knob of a valid two-entry archive. Mounting must fail and leave nothing
// mounted and no entries, with exactly the listed failed checks: none for a bad magic or a file
// shorter than the header.
TEST_F(PackTest, BrokenArchivesAreNotMounted)
{
    const auto valid = [] {
        FixtureArchive archive;
        archive.entries = {{"a.bin", "abc"}, {"b.bin", "defg"}};
        return archive;
    };
    struct Case {
        const char* what;
        FixtureArchive archive;
        std::vector<std::string> checks;
    };
    std::vector<Case> cases;
    {
        Case c{"wrong magic, no entries", valid(), {}};
        c.archive.entries.clear();
        c.archive.magic = std::string("qebpacX") + '\0';
        cases.push_back(c);
    }
    {
        Case c{"wrong magic", valid(), {}};
        c.archive.magic = std::string("QEBPACK") + '\0';
        cases.push_back(c);
    }
    {
        Case c{"version 2", valid(), {"バージョン不正"}};
        c.archive.version = 2;
        cases.push_back(c);
    }
    {
        Case c{"header size 32", valid(), {"ヘッダサイズ異常"}};
        c.archive.headerSize = 32;
        cases.push_back(c);
    }
    {
        Case c{"entry count beyond the table", valid(), {"ヘッダサイズ異常"}};
        c.archive.entryCountDelta = 1;
        cases.push_back(c);
    }
    {
        Case c{"entry count of 4 billion", valid(), {"ヘッダサイズ異常"}};
        c.archive.entryCountDelta = 0xFFFFFFF0ll;
        cases.push_back(c);
    }
    {
        Case c{"table beyond the file", valid(), {"ヘッダサイズ異常"}};
        c.archive.tableSizeDelta = 4096;
        cases.push_back(c);
    }
    {
        Case c{"table cut inside a record", valid(), {"ヘッダサイズ異常"}};
        // The table then ends 5 bytes early, inside the last record.
        c.archive.tableSizeDelta = -5;
        cases.push_back(c);
    }
    {
        Case c{"entry data beyond the file", valid(), {"パック要素一個あたりのサイズがオーバー"}};
        c.archive.offsetDelta = 1000;
        cases.push_back(c);
    }
    {
        Case c{"entry offset wraps around", valid(), {"パック要素一個あたりのサイズがオーバー"}};
        // The first offset becomes 2^64 - 2, so adding the size 3 wraps past zero. The bounds
        // check must not accept the wrapped sum.
        c.archive.offsetDelta = ~0ull - 1;
        cases.push_back(c);
    }
    {
        Case c{"file shorter than the header", valid(), {}};
        c.archive.truncateTo = 40;
        cases.push_back(c);
    }
    {
        Case c{"data area cut", valid(), {"パック要素一個あたりのサイズがオーバー"}};
        // Dropping 2 bytes leaves "defg" running past the end of the file.
        c.archive.truncateTo = c.archive.build().size() - 2;
        cases.push_back(c);
    }

    writeFile(folder / "loose.txt", "loose");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = writeArchive("broken.dat", c.archive);
        qe::diag::Capture capture;
        EXPECT_FALSE(pack->mount(path.c_str()));
        EXPECT_FALSE(pack->isMounted());
        EXPECT_TRUE(pack->getEntries().empty());
        EXPECT_EQ(capture.failedChecks(), c.checks);
        // Loose files stay visible.
        auto stream = qe::openStream((folder / "loose.txt").c_str(), qe::eStreamRead);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(readAll(*stream), "loose");
    }
    EXPECT_FALSE(pack->mount((folder / "missing.dat").c_str()));
    EXPECT_FALSE(pack->mount(nullptr));
}

// With nothing mounted, loose files are found without regard to case, and a name that exists only
// in the archive is not. Once an archive is mounted, reads go only to it: the loose file
// disappears and the packed one is found case-insensitively.
TEST_F(PackTest, OpenStreamReadsArchivesWhileOneIsMountedElseLooseFiles)
{
    writeFile(folder / "Loose/Only.TXT", "loose");
    FixtureArchive archive;
    archive.entries = {{"packed.txt", "packed"}};
    const std::string archivePath = writeArchive("rpack01.dat", archive);

    // No archive: loose files, found without regard to case.
    auto loose = qe::openStream((folder / "loose/only.txt").c_str(), qe::eStreamRead);
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(readAll(*loose), "loose");
    EXPECT_EQ(qe::openStream((folder / "packed.txt").c_str(), qe::eStreamRead), nullptr);

    ASSERT_TRUE(pack->mount(archivePath.c_str()));
    EXPECT_EQ(qe::openStream((folder / "Loose/Only.TXT").c_str(), qe::eStreamRead), nullptr);
    auto packed = qe::openStream((folder / "PACKED.txt").c_str(), qe::eStreamRead);
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(readAll(*packed), "packed");

    // Writing always goes to a file.
    auto written = qe::openStream((folder / "out.bin").c_str(), qe::eStreamWrite);
    ASSERT_NE(written, nullptr);
    EXPECT_TRUE(written->writeExact("w", 1));
}

// The sources include a 70000-byte file and an empty one. The archive sits in out/, so its keys
// start with out/.
TEST_F(PackTest, EngineWriterRoundTrips)
{
    writeFile(folder / "src/a.txt", "alpha");
    writeFile(folder / "src/sub/b.txt", Bytes(70000, 'b'));
    writeFile(folder / "src/empty.txt", "");
    const std::vector<qe::PackSource> sources = {
        {"a.txt", folder / "src/a.txt"}, {"sub/b.txt", folder / "src/sub/b.txt"}, {"empty.txt", folder / "src/empty.txt"}};
    const std::string archivePath = folder / "out/rpack01.dat";
    fs::create_directories(folder / "out");
    ASSERT_TRUE(qe::writePackArchive(archivePath.c_str(), sources));

    ASSERT_TRUE(pack->mount(archivePath.c_str()));
    EXPECT_EQ(pack->getEntries().size(), 3u);
    for (const qe::PackSource& source : sources) {
        SCOPED_TRACE(source.name);
        auto stream = pack->openFile((folder / ("out/" + source.name)).c_str());
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(readAll(*stream), readFile(source.path));
    }

    // A source that cannot be read leaves no archive behind.
    const std::string failedPath = folder / "out/failed.dat";
    EXPECT_FALSE(qe::writePackArchive(failedPath.c_str(), {{"x", folder / "src/missing.txt"}}));
    EXPECT_FALSE(fs::exists(failedPath));
}

// The writer packs 128 files with the open-file limit lowered to 64, or to the current limit if
// that is lower. It must not hold every source open at once. The limit is restored before the
// assertion, so a failure does not leave it lowered.
TEST_F(PackTest, EngineWriterPacksMoreFilesThanMayBeOpenAtOnce)
{
    rlimit limits{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limits), 0);
    const rlim_t openLimit = 64;
    std::vector<qe::PackSource> sources;
    for (int i = 0; i < 2 * static_cast<int>(openLimit); ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        writeFile(folder / ("src/" + name), name);
        sources.push_back({name, folder / ("src/" + name)});
    }
    const std::string archivePath = folder / "many.dat";

    rlimit lowered = limits;
    lowered.rlim_cur = std::min(limits.rlim_cur, openLimit);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const qe::b32 written = qe::writePackArchive(archivePath.c_str(), sources);
    setrlimit(RLIMIT_NOFILE, &limits);
    ASSERT_TRUE(written);

    ASSERT_TRUE(pack->mount(archivePath.c_str()));
    EXPECT_EQ(pack->getEntries().size(), sources.size());
    auto last = pack->openFile((folder / sources.back().name).c_str());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(readAll(*last), sources.back().name);
}

// ---------------------------------------------------------------------------
// The qepack tool

struct ToolResult {
    int status = -1;
    Bytes out;
};

// Runs the qepack binary with its standard output sent to outputPath, and returns the exit status
// with the output bytes.
ToolResult runQepack(const std::vector<std::string>& arguments, const std::string& outputPath)
{
    ToolResult result;
    result.status = qetest::runTool(QEPACK_PATH, arguments, outputPath);
    result.out = readFile(outputPath);
    return result;
}

// list prints each distinct key once across both archives. extract takes the archives and then a
// key, with the later archive winning and the lookup folding case. Binary bytes, NUL and 0xff
// included, pass through unchanged.
TEST(Qepack, ListsAndExtractsArchivesOfAnotherWriter)
{
    TempFolder folder;
    FixtureArchive first;
    first.entries = {{"model/a.mdl", "first a"}, {"script/ms1.bnt", Bytes("\0\1\2\xff", 4)}};
    FixtureArchive second;
    second.entries = {{"model/a.mdl", "second a"}};
    const std::string firstPath = folder / "rpack01.dat";
    const std::string secondPath = folder / "rpack02.dat";
    writeFile(firstPath, first.build());
    writeFile(secondPath, second.build());
    const std::string out = folder / "stdout.bin";

    ToolResult listed = runQepack({"list", firstPath, secondPath}, out);
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, folder.root() + "model/a.mdl\n" + folder.root() + "script/ms1.bnt\n");

    ToolResult extracted = runQepack({"extract", firstPath, secondPath, folder.root() + "MODEL/A.mdl"}, out);
    EXPECT_EQ(extracted.status, 0);
    EXPECT_EQ(extracted.out, "second a");
    extracted = runQepack({"extract", firstPath, folder.root() + "script/ms1.bnt"}, out);
    EXPECT_EQ(extracted.out, Bytes("\0\1\2\xff", 4));

    // A missing key, or an archive that does not mount, fails without output.
    EXPECT_EQ(runQepack({"extract", firstPath, folder.root() + "nothing"}, out).status, 1);
    writeFile(folder / "loose.txt", "loose");
    // A loose text file given as archives does not mount, so extract exits with status 1 and
    // writes nothing.
    const ToolResult broken = runQepack({"extract", folder / "loose.txt", folder / "loose.txt"}, out);
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.out, "");
}

// create names entries relative to the given folder and lower-cases them, and the mount roots them
// at the archive's folder. Because keys are not folded on lookup, only lower-case keys can be
// found. The test expects this key order and then reads a file through qe::openStream while the
// pack is mounted.
TEST(Qepack, CreateStoresEveryFileUnderTheFolder)
{
    TempFolder folder;
    writeFile(folder / "data/Model/Player.mdl", "player");
    writeFile(folder / "data/top.txt", "top");
    const std::string archive = folder / "rpack01.dat";
    const std::string out = folder / "stdout.bin";
    ASSERT_EQ(runQepack({"create", archive, folder / "data"}, out).status, 0);

    qe::system::Pack pack;
    ASSERT_TRUE(pack.mount(archive.c_str()));
    std::vector<std::string> keys;
    for (const auto& [key, entry] : pack.getEntries()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{folder.root() + "model/player.mdl", folder.root() + "top.txt"}));
    auto stream = qe::openStream((folder / "Model/Player.mdl").c_str(), qe::eStreamRead);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(readAll(*stream), "player");
    pack.term();
}

}  // namespace
