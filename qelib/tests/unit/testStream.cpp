/*
 * Checks byte streams over memory blocks and files: length-prefixed string fields, line reading,
 * and MemoryStream seeking, reading and writing, which clamp at the block's ends. Each test fills
 * a MemoryBlockT<0> through Block, opens a MemoryStream on it in read or write mode, then checks
 * the returned counts, the positions and the failed checks that a diag::Capture gathers. A string
 * field is a four-byte little-endian length, then the text, then one terminating byte, so "" takes
 * 5 bytes and "abc" takes 8. Exact operations transfer what they can, then report a mismatch and
 * return false.
 */
#include "qeDebug.h"
#include "qeFile.h"
#include "qeStream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<qe::u8>;

// A block holding the bytes, released when the test ends.
struct Block {
    // Allocates exactly the vector's size and copies it in. The copy is skipped for an empty
    // vector, whose data() may be null.
    explicit Block(const Bytes& bytes)
    {
        block->allocate(static_cast<qe::u32>(bytes.size()));
        if (!bytes.empty()) {
            std::memcpy(block->getData(), bytes.data(), bytes.size());
        }
    }
    explicit Block(qe::u32 size) { block->allocate(size); }
    ~Block() { block->release(); }

    Bytes bytes() const
    {
        const auto* data = static_cast<const qe::u8*>(block->getData());
        return Bytes(data, data + block->getSize());
    }

    // Starts with one reference, which the destructor gives back; an open stream takes a second
    // one, as the close test shows.
    qe::MemoryBlockT<0>* block = new qe::MemoryBlockT<0>();
};

TEST(StringField, WritesTheGoldenBytes)
{
    Block memory(13u);
    qe::MemoryStream stream;
    ASSERT_TRUE(stream.open(memory.block, qe::eStreamWrite, "field"));
    EXPECT_TRUE(qe::writeString("", stream));
    EXPECT_TRUE(qe::writeString(std::string("abc"), stream));
    EXPECT_EQ(stream.getPosition(), 13u);
    EXPECT_EQ(memory.bytes(), (Bytes{0, 0, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c', 0}));

    qe::MemoryStream reader;
    reader.open(memory.block, qe::eStreamRead, "field");
    std::string text = "stale";
    // An empty field yields 0 and also clears what the string held before.
    EXPECT_EQ(qe::readString(reader, text), 0u);
    EXPECT_EQ(text, "");
    EXPECT_EQ(qe::readString(reader, text), 3u);
    EXPECT_EQ(text, "abc");
    EXPECT_TRUE(reader.isEOF());
}

TEST(StringField, LengthBeyondTheStreamIsRefusedWithoutAllocating)
{
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Each length exceeds what is left: 10 against 4 bytes, 0xFFFFFFFF against 3, and 3 that needs
    // a fourth byte for the terminator. readString returns 0, empties the text, moves to the end
    // of the stream and reports one mismatch.
    const Case cases[] = {
        {"claims 10, holds 4", {10, 0, 0, 0, 'a', 'b', 'c', 'd'}},
        {"claims 4 GiB", {0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 0}},
        {"NUL of the field missing", {3, 0, 0, 0, 'a', 'b', 'c'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Block memory(c.bytes);
        qe::MemoryStream stream;
        stream.open(memory.block, qe::eStreamRead, "truncated");
        qe::diag::Capture capture;
        std::string text = "stale";
        EXPECT_EQ(qe::readString(stream, text), 0u);
        EXPECT_EQ(text, "");
        EXPECT_TRUE(stream.isEOF());
        EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"読み込みサイズの不一致"});
    }
}

TEST(StringField, TextEndsAtItsFirstNulAndNeverRunsPastTheField)
{
    // The stored "NUL" byte is not a NUL and the next field follows directly.
    Block memory(Bytes{2, 0, 0, 0, 'x', 'y', 'z', 1, 0, 0, 0, 'a', 0, 0, 0, 0, 0});
    qe::MemoryStream stream;
    stream.open(memory.block, qe::eStreamRead, "unterminated");
    std::string text;
    // The length 2 decides the text even though the terminator slot holds 'z'. The next field's
    // length starts right after that byte.
    EXPECT_EQ(qe::readString(stream, text), 2u);
    EXPECT_EQ(text, "xy");
    EXPECT_EQ(qe::readString(stream, text), 1u);
    EXPECT_EQ(text, "a");

    Block embedded(Bytes{4, 0, 0, 0, 'a', 0, 'b', 'c', 0});
    stream.open(embedded.block, qe::eStreamRead, "embedded");
    // The 4 returned is the field's length, while the text stops at the embedded NUL.
    EXPECT_EQ(qe::readString(stream, text), 4u);
    EXPECT_EQ(text, "a");
    EXPECT_TRUE(stream.isEOF());
}

TEST(ReadLine, SkipsEmptyLinesAndLineEnds)
{
    Block memory(Bytes{'a', '\r', '\n', '\r', '\n', 'b', 'c'});
    qe::MemoryStream stream;
    stream.open(memory.block, qe::eStreamRead, "lines");
    std::string line;
    // The CRLF ends "a" and the empty line after it is skipped. "bc" is returned without a line
    // end, and at the end 0 comes back with an emptied line.
    EXPECT_EQ(qe::readLine(line, stream), 1u);
    EXPECT_EQ(line, "a");
    EXPECT_EQ(qe::readLine(line, stream), 2u);
    EXPECT_EQ(line, "bc");
    EXPECT_EQ(qe::readLine(line, stream), 0u);
    EXPECT_EQ(line, "");
}

// A memory stream that counts the reads asked of it.
class CountingStream : public qe::MemoryStream {
public:
    qe::b32 read(void* buffer, qe::u64 count, qe::u64* bytesRead = nullptr) override
    {
        ++reads;
        return MemoryStream::read(buffer, count, bytesRead);
    }
    int reads = 0;
};

TEST(ReadLine, ReadsLongLinesInBlocksAndStopsRightAfterTheLineEnd)
{
    const std::string longLine(1000, 'x');
    const std::string text = longLine + "\r\nnext\n\n" + longLine + "tail";
    Block memory(Bytes(text.begin(), text.end()));
    CountingStream stream;
    stream.open(memory.block, qe::eStreamRead, "lines");
    std::string line;
    // (line, position after it)
    const std::pair<std::string, qe::u64> expected[] = {
        {longLine, 1001}, {"next", 1007}, {longLine + "tail", text.size()}, {"", text.size()}};
    for (const auto& [content, position] : expected) {
        EXPECT_EQ(qe::readLine(line, stream), content.size());
        EXPECT_EQ(line, content);
        EXPECT_EQ(stream.getPosition(), position);
    }
    // Not one read per byte: a file stream makes a system call for each.
    EXPECT_LT(stream.reads, 20);
}

TEST(ReadLine, AFileStandsRightAfterEachLine)
{
    // The process id keeps parallel runs from sharing the file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("qe-readline-" + std::to_string(::getpid()) + ".txt");
    {
        std::unique_ptr<qe::File> file = qe::File::createNew(path.c_str());
        ASSERT_NE(file, nullptr);
        // 12 bytes: the 11 characters plus the literal's terminating NUL.
        ASSERT_TRUE(file->writeExact("ab\r\ncd\nrest", 12));
    }
    std::unique_ptr<qe::File> file = qe::File::create(path.c_str(), qe::eStreamRead);
    ASSERT_NE(file, nullptr);
    std::string line;
    EXPECT_EQ(qe::readLine(line, *file), 2u);
    // The file's own position is 3, just past '\r', so a direct readExact after readLine sees the
    // bytes that follow.
    EXPECT_EQ(file->getPosition(), 3u);
    EXPECT_EQ(qe::readLine(line, *file), 2u);
    EXPECT_EQ(line, "cd");
    char rest[4] = {};
    EXPECT_TRUE(file->readExact(rest, 4));
    EXPECT_EQ(std::string(rest, 4), "rest");
    file.reset();
    std::filesystem::remove(path);
}

TEST(MemoryStream, SeekAndReadClampToTheBlock)
{
    struct Case {
        qe::u64 start;
        qe::s64 offset;
        qe::u32 origin;
        qe::u64 position;
        qe::s64 moved;
    };
    // On a 10-byte block, targets clamp into 0..10. moved reports the offset actually applied from
    // the origin, not the change of position: from 4, eSeekEnd −3 lands on 7 and reports −3.
    // INT64_MIN and INT64_MAX clamp as well.
    const Case cases[] = {
        {0, 15, qe::eSeekBegin, 10, 10},   {4, -3, qe::eSeekBegin, 0, 0},   {4, 3, qe::eSeekCurrent, 7, 3},
        {4, -9, qe::eSeekCurrent, 0, -4},  {4, -3, qe::eSeekEnd, 7, -3},    {4, 5, qe::eSeekEnd, 10, 0},
        {4, INT64_MIN, qe::eSeekEnd, 0, -10}, {4, INT64_MAX, qe::eSeekCurrent, 10, 6},
    };
    Block memory(10u);
    qe::MemoryStream stream;
    stream.open(memory.block, qe::eStreamRead, "ten");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.offset << " origin " << c.origin);
        stream.seek(static_cast<qe::s64>(c.start), qe::eSeekBegin);
        qe::s64 moved = 0;
        EXPECT_TRUE(stream.seek(c.offset, c.origin, &moved));
        EXPECT_EQ(stream.getPosition(), c.position);
        EXPECT_EQ(moved, c.moved);
    }

    char buffer[20];
    stream.seek(4, qe::eSeekBegin);
    qe::u64 got = 0;
    // A plain read from 4 that asks for 20 bytes gets the 6 that are left and still returns true.
    EXPECT_TRUE(stream.read(buffer, sizeof(buffer), &got));
    EXPECT_EQ(got, 6u);
    EXPECT_EQ(stream.getRemaining(), 0u);
}

TEST(MemoryStream, PositionBeyondAShrunkBlockTransfersNothing)
{
    Block memory(10u);
    qe::MemoryStream stream;
    stream.open(memory.block, qe::eStreamWrite, "shrinks");
    stream.seek(8, qe::eSeekBegin);
    memory.block->allocate(4);  // the block shrinks under the stream

    qe::diag::Capture capture;
    EXPECT_EQ(stream.getRemaining(), 0u);
    EXPECT_TRUE(stream.isEOF());
    char buffer[8] = {};
    qe::u64 done = 99;
    // With the position 8 past the new size 4, the write moves nothing and keeps the position. It
    // still returns true and reports one failed check.
    EXPECT_TRUE(stream.write(buffer, sizeof(buffer), &done));
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(stream.getPosition(), 8u);
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"現在位置がサイズを超えている"});

    qe::s64 moved = 0;
    // Seeking clamps to the new size: the target 7 becomes 4, reported as −4 from the current
    // position.
    stream.seek(-1, qe::eSeekCurrent, &moved);
    EXPECT_EQ(stream.getPosition(), 4u);
    EXPECT_EQ(moved, -4);
}

TEST(MemoryStream, ExactOperationsFailOnShortTransfers)
{
    Block memory(40u);
    qe::MemoryStream stream;
    stream.open(memory.block, qe::eStreamRead, "forty");
    qe::diag::Capture capture;
    // The seek is clamped and still moves to the end, 40, then reports failure.
    EXPECT_FALSE(stream.seekExact(100, qe::eSeekBegin));
    EXPECT_EQ(stream.getPosition(), 40u);
    EXPECT_TRUE(stream.seekExact(-10, qe::eSeekEnd));

    char buffer[16];
    // From 30 only 10 of the 16 bytes exist; they are read and the exact read fails.
    EXPECT_FALSE(stream.readExact(buffer, sizeof(buffer)));
    EXPECT_EQ(stream.getPosition(), 40u);
    EXPECT_EQ(capture.failedChecks(), (std::vector<std::string>{"シーク距離の不一致", "読み込みサイズの不一致"}));

    // Mode violations are reported and the transfer still happens.
    capture.clear();
    stream.seek(0, qe::eSeekBegin);
    char large[41] = {};
    EXPECT_FALSE(stream.writeExact(large, sizeof(large)));
    EXPECT_EQ(capture.failedChecks(),
              (std::vector<std::string>{"Writeステートでない状態で読み込もうとしています", "書き込みサイズの不一致"}));
}

TEST(MemoryStream, ClosedStreamRefusesEverything)
{
    qe::MemoryStream stream;
    EXPECT_EQ(stream.getName(), "NotSet");
    char byte = 0;
    EXPECT_FALSE(stream.read(&byte, 1));
    EXPECT_FALSE(stream.seek(0, qe::eSeekBegin));
    EXPECT_EQ(stream.getSize(), 0u);

    Block memory(4u);
    stream.open(memory.block, qe::eStreamRead, "held");
    // Opening takes a reference on the block, and closing gives it back.
    EXPECT_EQ(memory.block->getRefCount(), 2);
    stream.close();
    EXPECT_EQ(memory.block->getRefCount(), 1);
    EXPECT_EQ(stream.getName(), "NoSet");
}

TEST(MemoryBlock, LoadFileReadsTheNextBytesAndRefusesMoreThanTheStreamHolds)
{
    Block source(Bytes{1, 2, 3, 4, 5, 6});
    qe::MemoryStream stream;
    stream.open(source.block, qe::eStreamRead, "source");
    stream.seek(2, qe::eSeekBegin);

    Block target(0u);
    // Reads the 3 bytes after the position (3, 4 and 5) and leaves the stream at 5.
    EXPECT_TRUE(qe::MemoryBlock::loadFile(target.block, stream, 3));
    EXPECT_EQ(target.bytes(), (Bytes{3, 4, 5}));

    qe::diag::Capture capture;
    // Asking for far more than the one byte left is refused before anything is read or allocated.
    EXPECT_FALSE(qe::MemoryBlock::loadFile(target.block, stream, 0xFFFFFFFFull));
    EXPECT_EQ(target.bytes(), (Bytes{3, 4, 5}));  // nothing allocated or read
    EXPECT_EQ(stream.getPosition(), 5u);
    EXPECT_FALSE(capture.failedChecks().empty());
}

}  // namespace
