// Byte streams with 64-bit sizes and positions, the exact-size helpers on top
// of them, the length-prefixed string field of record files, a line reader and
// reference-counted memory blocks with a stream over them.
#pragma once

#include "qeObject.h"
#include "qeTypes.h"

#include <string>

namespace qe {

enum StreamMode : u32 {
    eStreamNone = 0,
    eStreamRead = 1,
    eStreamWrite = 2,
};

// Seek origins.
enum SeekOrigin : u32 {
    eSeekBegin = 0,
    eSeekCurrent = 1,
    eSeekEnd = 2,
};

class StreamBase {
public:
    StreamBase() = default;
    StreamBase(const StreamBase&) = delete;
    StreamBase& operator=(const StreamBase&) = delete;
    virtual ~StreamBase() = default;

    virtual b32 isFile() const = 0;
    virtual StreamMode getMode() const = 0;
    virtual u64 getSize() const = 0;
    virtual u64 getPosition() const = 0;
    // moved: the new position minus the position of the origin.
    virtual b32 seek(s64 offset, u32 origin, s64* moved = nullptr) = 0;
    virtual b32 read(void* buffer, u64 count, u64* bytesRead = nullptr) = 0;
    virtual b32 write(const void* buffer, u64 count, u64* bytesWritten = nullptr) = 0;
    virtual std::string getName() const = 0;
    virtual b32 isEOF() const;
    // Never below zero, even when the position lies beyond the size.
    virtual u64 getRemaining() const;

    // True only when exactly the asked amount was transferred or moved; a
    // mismatch is also a failed check.
    b32 readExact(void* buffer, u64 count);
    b32 writeExact(const void* buffer, u64 count);
    b32 seekExact(s64 offset, u32 origin);

protected:
    // base + offset, clamped to [0, size] without overflowing either way.
    static u64 clampedSeekTarget(u64 base, s64 offset, u64 size);
};

// String field: u32 length n, then the n bytes of the text and a NUL.
// Returns n. A field that claims more bytes than the stream still holds is
// refused: failed check, empty target, the stream left at its end, result 0.
u32 readString(StreamBase& stream, std::string& target);
b32 writeString(const std::string& text, StreamBase& stream);
b32 writeString(const char* text, StreamBase& stream);

// One line of text without its CR/LF; empty lines are passed over.
// Returns the line's length, 0 at the end of the stream.
u32 readLine(std::string& target, StreamBase& stream);

// A reference-counted block of bytes.
class MemoryBlock : public Object {
public:
    ~MemoryBlock() override;

    void onFinalRelease() override;
    // Replaces the contents by count uninitialised bytes; false (and empty)
    // when no memory could be had.
    virtual b32 allocate(u32 count) = 0;

    void* getData() const { return data_; }
    u32 getSize() const { return size_; }

    // Fills the block with the next count bytes of the stream.
    static b32 loadFile(MemoryBlock* block, StreamBase& stream, u64 count);

protected:
    void freeData();

    void* data_ = nullptr;
    u32 size_ = 0;
};

template <int Kind>
class MemoryBlockT;

// Blocks from the memory system's system heap.
template <>
class MemoryBlockT<0> : public MemoryBlock {
public:
    b32 allocate(u32 count) override;
};

// A stream over a memory block; it never grows, it reads and overwrites
// within the block.
class MemoryStream : public StreamBase {
public:
    MemoryStream() = default;
    ~MemoryStream() override;

    // Attaches the block (one reference is taken) at position 0.
    b32 open(MemoryBlock* block, StreamMode mode, const char* name);
    void close();
    MemoryBlock* getBlock() const { return block_; }

    b32 isFile() const override { return false; }
    StreamMode getMode() const override { return mode_; }
    u64 getSize() const override;
    u64 getPosition() const override { return position_; }
    b32 seek(s64 offset, u32 origin, s64* moved = nullptr) override;
    b32 read(void* buffer, u64 count, u64* bytesRead = nullptr) override;
    b32 write(const void* buffer, u64 count, u64* bytesWritten = nullptr) override;
    std::string getName() const override { return name_; }

private:
    u64 transferableFrom(u64 count) const;
    // Read and write share their checks; `copy(at, n)` moves n bytes to or from `at` in the block.
    template <typename Copy>
    b32 transfer(StreamMode mode, u64 count, u64* transferred, const void* buffer, Copy copy);

    MemoryBlock* block_ = nullptr;
    u64 position_ = 0;
    StreamMode mode_ = eStreamRead;
    std::string name_ = "NotSet";
};

}  // namespace qe
