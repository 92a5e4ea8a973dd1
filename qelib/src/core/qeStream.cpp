/*
 * Carries out the streams declared alongside. StreamBase's defaults, its exact-size checks and the
 * string and line readers use only the virtual read, write and seek. Memory blocks take bytes from
 * the system heap when the memory system exists and from malloc otherwise. A MemoryStream holds
 * one reference on its block from open until close, and its read and write share one transfer that
 * moves at most the bytes left before the block's end.
 */
#include "qeStream.h"

#include "qeDebug.h"
#include "qeMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qe {
namespace {

// Memory blocks take their bytes from the memory system's system heap. It is
// the C runtime's heap, so blocks made before the memory system starts (or
// freed after it ended) use malloc and free directly.
memory::AllocaterBase* systemHeap()
{
    const system::Memory* memory = system::Memory::getInstance();
    return memory ? memory->systemHeap : nullptr;
}

void* allocateSystemMemory(u32 count)
{
    memory::AllocaterBase* heap = systemHeap();
    return heap ? heap->alloc(count) : std::malloc(count);
}

void freeSystemMemory(void* data)
{
    memory::AllocaterBase* heap = systemHeap();
    if (heap) {
        heap->free(data);
    } else {
        std::free(data);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// StreamBase

b32 StreamBase::isEOF() const { return getPosition() >= getSize(); }

u64 StreamBase::getRemaining() const
{
    const u64 size = getSize();
    const u64 position = getPosition();
    return position < size ? size - position : 0;
}

// The count is checked before read's result, so a short transfer fails even when read returned
// true; a full one passes read's result through.
b32 StreamBase::readExact(void* buffer, u64 count)
{
    u64 done = 0;
    const b32 ok = read(buffer, count, &done);
    if (done != count) {
        QE_FAIL("読み込みサイズの不一致");
        return false;
    }
    return ok;
}

b32 StreamBase::writeExact(const void* buffer, u64 count)
{
    u64 done = 0;
    const b32 ok = write(buffer, count, &done);
    if (done != count) {
        QE_FAIL("書き込みサイズの不一致");
        return false;
    }
    return ok;
}

// moved counts from the origin, so a clamped seek fails: from position 4, offset -10 with
// eSeekCurrent lands on 0 and reports -4.
b32 StreamBase::seekExact(s64 offset, u32 origin)
{
    s64 moved = 0;
    const b32 ok = seek(offset, origin, &moved);
    if (moved != offset) {
        QE_FAIL("シーク距離の不一致");
        return false;
    }
    return ok;
}

u64 StreamBase::clampedSeekTarget(u64 base, s64 offset, u64 size)
{
    if (offset < 0) {
        // Negating offset + 1 and adding 1 back avoids overflow on the most negative s64: offset
        // -3 gives back 3, so base 10 lands on 7 and base 2 on 0.
        const u64 back = u64(-(offset + 1)) + 1;
        return back >= base ? 0 : std::min(base - back, size);
    }
    // Comparing offset with size - base avoids overflowing base + offset: base 8, size 10, offset
    // 5 ends at 10.
    return base >= size || u64(offset) >= size - base ? size : base + u64(offset);
}

// ---------------------------------------------------------------------------
// String field and lines

u32 readString(StreamBase& stream, std::string& target)
{
    target.clear();
    u32 length = 0;
    if (!stream.readExact(&length, sizeof(length))) {
        return 0;
    }
    // The length comes from the file: never trust it beyond the bytes present.
    const u64 fieldSize = u64(length) + 1;
    if (fieldSize > stream.getRemaining()) {
        QE_FAIL("読み込みサイズの不一致");
        // Going to the end leaves later reads with nothing, instead of parsing the refused field's
        // bytes as data.
        stream.seek(0, eSeekEnd);
        return 0;
    }
    std::vector<char> bytes(fieldSize);
    if (!stream.readExact(bytes.data(), fieldSize)) {
        return 0;
    }
    // The text ends at its first NUL, and at the field's end when it has none.
    target.assign(bytes.data(), strnlen(bytes.data(), length));
    // The declared length is returned even when a NUL ends the text earlier: length 5 holding
    // "ab", NUL, "cd" yields "ab" and 5.
    return length;
}

b32 writeString(const char* text, StreamBase& stream)
{
    if (!text) {
        text = "";
    }
    const u32 length = static_cast<u32>(std::strlen(text));
    // The +1 writes the terminator readString expects; the text is not written when the length
    // write fails.
    return stream.writeExact(&length, sizeof(length)) && stream.writeExact(text, u64(length) + 1);
}

b32 writeString(const std::string& text, StreamBase& stream) { return writeString(text.c_str(), stream); }

u32 readLine(std::string& target, StreamBase& stream)
{
    target.clear();
    // Read in blocks: on a file every read is a system call. The bytes read
    // past the end of the line are given back, so the stream stands right
    // after the line's first CR or LF.
    char block[256];
    u64 remaining = stream.getRemaining();
    while (remaining > 0) {
        const u64 wanted = std::min<u64>(sizeof(block), remaining);
        u64 got = 0;
        stream.read(block, wanted, &got);
        if (got != wanted) {
            QE_FAIL("読み込みサイズの不一致");
        }
        if (got == 0) {
            break;  // a stream that stops delivering must not loop forever
        }
        remaining -= got;
        for (u64 i = 0; i < got; ++i) {
            const char byte = block[i];
            if (byte != '\r' && byte != '\n') {
                target.push_back(byte);
            } else if (!target.empty()) {
                // With a block "ab\r\ncd", the CR at i = 2 gives back 3 bytes, leaving the stream
                // on the LF, which the next call skips.
                const u64 unread = got - i - 1;
                if (unread > 0) {
                    stream.seek(-static_cast<s64>(unread), eSeekCurrent);
                }
                return static_cast<u32>(target.size());
            }
        }
        // A short read means the stream delivered less than it claimed; the text gathered so far
        // is returned as the line.
        if (got != wanted) {
            break;
        }
    }
    return static_cast<u32>(target.size());
}

// ---------------------------------------------------------------------------
// MemoryBlock

MemoryBlock::~MemoryBlock() { freeData(); }

// freeData nulls the pointer, so the destructor's later call after a final release frees nothing
// twice.
void MemoryBlock::onFinalRelease() { freeData(); }

void MemoryBlock::freeData()
{
    if (data_) {
        freeSystemMemory(data_);
    }
    data_ = nullptr;
    size_ = 0;
}

b32 MemoryBlock::loadFile(MemoryBlock* block, StreamBase& stream, u64 count)
{
    if (!QE_CHECK(block != nullptr, "確保異常")) {
        return false;
    }
    // A count beyond the stream would allocate memory that no byte fills.
    if (count > stream.getRemaining()) {
        QE_FAIL("読み込みサイズの不一致");
        return false;
    }
    // size_ is u32, so a count beyond 32 bits cannot be held even when the stream has the bytes.
    if (count > 0xFFFFFFFFull) {
        QE_FAIL("確保異常");
        return false;
    }
    // A block already of the right size is reused and overwritten; any other size is reallocated,
    // losing its old bytes.
    if (block->getSize() != count && !block->allocate(static_cast<u32>(count))) {
        QE_FAIL("確保異常");
        return false;
    }
    return stream.readExact(block->getData(), count);
}

b32 MemoryBlockT<0>::allocate(u32 count)
{
    // Freeing first means a failed allocation leaves the block empty, and count 0 gives an empty
    // block with success.
    freeData();
    if (count == 0) {
        return true;
    }
    data_ = allocateSystemMemory(count);
    if (!data_) {
        return false;
    }
    size_ = count;
    return true;
}

// ---------------------------------------------------------------------------
// MemoryStream

MemoryStream::~MemoryStream() { close(); }

b32 MemoryStream::open(MemoryBlock* block, StreamMode mode, const char* name)
{
    if (block) {
        block->addRef();  // before close: reopening over the same block keeps it alive
    }
    close();
    if (!block) {
        return false;
    }
    block_ = block;
    mode_ = mode;
    name_ = name ? name : "";
    return true;
}

void MemoryStream::close()
{
    if (block_) {
        block_->release();
        block_ = nullptr;
    }
    position_ = 0;
    mode_ = eStreamRead;
    name_ = "NoSet";
}

u64 MemoryStream::getSize() const { return block_ ? block_->getSize() : 0; }

u64 MemoryStream::transferableFrom(u64 count) const
{
    const u64 size = getSize();
    // A position beyond the size gives 0 instead of a wrapped count; size 10, position 7, count 5
    // gives 3.
    if (position_ >= size) {
        return 0;
    }
    return std::min(count, size - position_);
}

template <typename Copy>
b32 MemoryStream::transfer(StreamMode mode, u64 count, u64* transferred, const void* buffer, Copy copy)
{
    if (transferred) {
        *transferred = 0;
    }
    if (!block_) {
        return false;
    }
    if (mode_ != mode) {
        QE_FAIL("%s", mode == eStreamRead ? "Readステートでない状態で読み込もうとしています"
                                          : "Writeステートでない状態で読み込もうとしています");
    }
    if (position_ > getSize()) {
        QE_FAIL("現在位置がサイズを超えている");
    }
    const u64 n = transferableFrom(count);
    if (n > 0) {
        // A null buffer fails only when bytes would move, so a zero-byte transfer at the end
        // succeeds with nothing copied.
        if (!buffer) {
            return false;
        }
        copy(static_cast<u8*>(block_->getData()) + position_, n);
    }
    position_ += n;
    if (transferred) {
        *transferred = n;
    }
    return true;
}

b32 MemoryStream::read(void* buffer, u64 count, u64* bytesRead)
{
    return transfer(eStreamRead, count, bytesRead, buffer,
                    [buffer](const u8* at, u64 n) { std::memcpy(buffer, at, n); });
}

b32 MemoryStream::write(const void* buffer, u64 count, u64* bytesWritten)
{
    return transfer(eStreamWrite, count, bytesWritten, buffer,
                    [buffer](u8* at, u64 n) { std::memcpy(at, buffer, n); });
}

b32 MemoryStream::seek(s64 offset, u32 origin, s64* moved)
{
    if (moved) {
        *moved = 0;
    }
    if (!block_) {
        return false;
    }
    const u64 size = getSize();
    if (position_ > size) {
        QE_FAIL("現在位置がサイズを超えている");
    }
    u64 base = 0;
    switch (origin) {
    case eSeekBegin: base = 0; break;
    case eSeekCurrent: base = position_; break;
    case eSeekEnd: base = size; break;
    default:
        QE_FAIL("switch default");
        base = position_;
        break;
    }
    const u64 target = clampedSeekTarget(base, offset, size);
    // For moved, the u64 difference wraps when the target lies before the base, and the s64
    // conversion restores the negative: base 10, target 6 gives -4.
    position_ = target;
    if (moved) {
        *moved = static_cast<s64>(target - base);
    }
    return true;
}

}  // namespace qe
