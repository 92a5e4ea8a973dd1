/*
 * Multimedia file I/O over either a stdio file or a caller-owned memory block, with RIFF chunk
 * navigation on top. mmioOpen picks the backend, and read, write, seek and size choose their path
 * by whether file is set. mmioDescend scans chunk headers forward from the current position.
 * mmioCreateChunk writes a header with a placeholder size and marks the chunk dirty, and
 * mmioAscend patches that size from the current position and moves past the chunk, so a new
 * chunk's data must be written between those two calls.
 */
#include "winmmIO.h"

#include <algorithm>
#include <cstring>

namespace winmm {

struct MmioFile {
    std::FILE* file = nullptr;  // file mode
    char* memory = nullptr;     // memory mode: the caller's block
    std::uint32_t memorySize = 0;
    std::uint32_t memoryPosition = 0;
};

namespace {

constexpr std::uint32_t kChunkHeaderSize = 8;

const char* fileModeFor(std::uint32_t flags)
{
    // Create truncates the file; write or read-write without create opens an existing file for
    // update.
    if (flags & MMIO_CREATE) {
        return (flags & MMIO_READWRITE) ? "w+b" : "wb";
    }
    if (flags & (MMIO_WRITE | MMIO_READWRITE)) {
        return "r+b";
    }
    return "rb";
}

std::int64_t tell(HMMIO h)
{
    if (h->file) {
        return std::ftell(h->file);
    }
    return h->memoryPosition;
}

bool readExact(HMMIO h, void* buffer, std::int32_t count)
{
    // A short read and an error (-1) both count as failure.
    return mmioRead(h, buffer, count) == count;
}

bool writeU32At(HMMIO h, std::int64_t offset, std::uint32_t value)
{
    // The position is restored afterwards even when the write failed, so callers keep writing
    // where they were.
    const std::int64_t back = tell(h);
    if (offset > INT32_MAX || mmioSeek(h, static_cast<std::int32_t>(offset), SEEK_SET) < 0) {
        return false;
    }
    const bool written = mmioWrite(h, &value, 4) == 4;
    return mmioSeek(h, static_cast<std::int32_t>(back), SEEK_SET) >= 0 && written;
}

bool chunkMatches(const MMCKINFO& wanted, FOURCC id, FOURCC type, std::uint32_t flags)
{
    if (flags & MMIO_FINDCHUNK) {
        return id == wanted.ckid;
    }
    if (flags & MMIO_FINDRIFF) {
        return id == FOURCC_RIFF && type == wanted.fccType;
    }
    if (flags & MMIO_FINDLIST) {
        return id == FOURCC_LIST && type == wanted.fccType;
    }
    // With no find flag the first chunk found matches.
    return true;
}

}  // namespace

HMMIO mmioOpen(const char* name, MMIOINFO* info, std::uint32_t flags)
{
    if (info) {
        info->wErrorRet = MMSYSERR_NOERROR;
    }
    if (info && info->fccIOProc == FOURCC_MEM) {
        if (!info->pchBuffer) {
            info->wErrorRet = MMSYSERR_INVALPARAM;
            return nullptr;
        }
        auto* h = new MmioFile;
        h->memory = info->pchBuffer;
        h->memorySize = info->cchBuffer;
        return h;
    }
    if (!name) {
        if (info) {
            info->wErrorRet = MMSYSERR_INVALPARAM;
        }
        return nullptr;
    }
    std::FILE* file = std::fopen(name, fileModeFor(flags));
    if (!file) {
        if (info) {
            info->wErrorRet = MMIOERR_CANNOTOPEN;
        }
        return nullptr;
    }
    auto* h = new MmioFile;
    h->file = file;
    return h;
}

MMRESULT mmioClose(HMMIO h, std::uint32_t)
{
    if (!h) {
        return MMSYSERR_INVALPARAM;
    }
    MMRESULT result = MMSYSERR_NOERROR;
    if (h->file && std::fclose(h->file) != 0) {
        result = MMIOERR_CANNOTWRITE;
    }
    delete h;
    return result;
}

std::int32_t mmioRead(HMMIO h, void* buffer, std::int32_t count)
{
    if (!h || !buffer || count < 0) {
        return -1;
    }
    if (h->file) {
        const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(count), h->file);
        return std::ferror(h->file) ? -1 : static_cast<std::int32_t>(got);
    }
    // The read is clipped to what is left: with 10 bytes, position 8 and count 5, two bytes are
    // copied and 2 is returned.
    const std::uint32_t available = h->memorySize - h->memoryPosition;
    const std::uint32_t got = std::min<std::uint32_t>(available, static_cast<std::uint32_t>(count));
    std::memcpy(buffer, h->memory + h->memoryPosition, got);
    h->memoryPosition += got;
    return static_cast<std::int32_t>(got);
}

std::int32_t mmioWrite(HMMIO h, const void* buffer, std::int32_t count)
{
    if (!h || !buffer || count < 0) {
        return -1;
    }
    if (h->file) {
        const std::size_t put = std::fwrite(buffer, 1, static_cast<std::size_t>(count), h->file);
        return put == static_cast<std::size_t>(count) ? count : -1;
    }
    // A memory file never grows.
    const std::uint32_t room = h->memorySize - h->memoryPosition;
    // Writes here are all or nothing, unlike reads.
    if (static_cast<std::uint32_t>(count) > room) {
        return -1;
    }
    std::memcpy(h->memory + h->memoryPosition, buffer, static_cast<std::size_t>(count));
    h->memoryPosition += static_cast<std::uint32_t>(count);
    return count;
}

std::int32_t mmioSeek(HMMIO h, std::int32_t offset, int origin)
{
    if (!h) {
        return -1;
    }
    if (h->file) {
        if (std::fseek(h->file, offset, origin) != 0) {
            return -1;
        }
        const long position = std::ftell(h->file);
        return (position < 0 || position > INT32_MAX) ? -1 : static_cast<std::int32_t>(position);
    }
    std::int64_t base = 0;
    if (origin == SEEK_CUR) {
        base = h->memoryPosition;
    } else if (origin == SEEK_END) {
        base = h->memorySize;
    } else if (origin != SEEK_SET) {
        return -1;
    }
    const std::int64_t target = base + offset;
    // The target may equal the size but not pass it; e.g. size 100, position 40 and offset -50
    // from SEEK_CUR give -10, which fails and leaves the position unchanged.
    if (target < 0 || target > h->memorySize) {
        return -1;
    }
    h->memoryPosition = static_cast<std::uint32_t>(target);
    return static_cast<std::int32_t>(target);
}

std::uint32_t mmioSize(HMMIO h)
{
    if (!h) {
        return 0;
    }
    if (!h->file) {
        return h->memorySize;
    }
    // The current position is saved and restored, so asking for the size does not move the stream.
    const long back = std::ftell(h->file);
    std::fseek(h->file, 0, SEEK_END);
    const long size = std::ftell(h->file);
    std::fseek(h->file, back, SEEK_SET);
    return (size < 0 || size > INT32_MAX) ? 0 : static_cast<std::uint32_t>(size);
}

MMRESULT mmioDescend(HMMIO h, MMCKINFO* ck, const MMCKINFO* parent, std::uint32_t flags)
{
    if (!h || !ck) {
        return MMSYSERR_INVALPARAM;
    }
    const std::int64_t fileEnd = mmioSize(h);
    std::int64_t end = fileEnd;
    if (parent) {
        // A parent limits the search to its data; e.g. a parent with data at 12 and size 100 stops
        // it at 112.
        end = std::min<std::int64_t>(end, std::int64_t{parent->dwDataOffset} + parent->cksize);
    }
    std::int64_t start = tell(h);
    while (start >= 0 && start + kChunkHeaderSize <= end) {
        std::uint32_t header[2] = {};
        if (!readExact(h, header, sizeof(header))) {
            return MMIOERR_CHUNKNOTFOUND;
        }
        const FOURCC id = header[0];
        const std::uint32_t size = header[1];
        const bool hasFormType = id == FOURCC_RIFF || id == FOURCC_LIST;
        FOURCC type = 0;
        // RIFF and LIST chunks carry a form type after the header, read here so it can be matched;
        // dwDataOffset still points at the form type.
        if (hasFormType && !readExact(h, &type, 4)) {
            return MMIOERR_CHUNKNOTFOUND;
        }
        const std::int64_t dataOffset = start + kChunkHeaderSize;
        if (chunkMatches(*ck, id, type, flags)) {
            ck->ckid = id;
            ck->cksize = size;
            ck->fccType = type;
            ck->dwDataOffset = static_cast<std::uint32_t>(dataOffset);
            ck->dwFlags = 0;
            // On a match the position is left just after the header (and form type).
            return MMSYSERR_NOERROR;
        }
        // Skip the chunk and its pad byte; every step moves forward.
        start = dataOffset + size + (size & 1);
        if (start > fileEnd || mmioSeek(h, static_cast<std::int32_t>(start), SEEK_SET) < 0) {
            return MMIOERR_CHUNKNOTFOUND;
        }
    }
    return MMIOERR_CHUNKNOTFOUND;
}

MMRESULT mmioAscend(HMMIO h, MMCKINFO* ck, std::uint32_t)
{
    if (!h || !ck) {
        return MMSYSERR_INVALPARAM;
    }
    if (ck->dwFlags & MMIO_DIRTY) {
        // Everything written since the data offset becomes the size; for a created RIFF or LIST
        // this includes the four form-type bytes.
        const std::int64_t written = tell(h) - ck->dwDataOffset;
        // The size field sits in the four bytes just before the data offset.
        if (written < 0 || !writeU32At(h, std::int64_t{ck->dwDataOffset} - 4, static_cast<std::uint32_t>(written))) {
            return MMIOERR_CANNOTWRITE;
        }
        ck->cksize = static_cast<std::uint32_t>(written);
        ck->dwFlags &= ~MMIO_DIRTY;
        // An odd size gets a zero pad byte at the end of the file; e.g. data at 20 and position 27
        // give size 7, and the field at 16 is patched.
        if ((ck->cksize & 1) && mmioSeek(h, 0, SEEK_END) >= 0) {
            const char pad = 0;
            if (mmioWrite(h, &pad, 1) != 1) {
                return MMIOERR_CANNOTWRITE;
            }
        }
    }
    // In that example the next chunk starts at 20 + 7 + 1 = 28, past the pad.
    const std::int64_t next = std::int64_t{ck->dwDataOffset} + ck->cksize + (ck->cksize & 1);
    if (next > INT32_MAX || mmioSeek(h, static_cast<std::int32_t>(next), SEEK_SET) < 0) {
        return MMIOERR_CANNOTSEEK;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT mmioCreateChunk(HMMIO h, MMCKINFO* ck, std::uint32_t flags)
{
    if (!h || !ck) {
        return MMSYSERR_INVALPARAM;
    }
    const std::int64_t start = tell(h);
    if (flags & MMIO_CREATERIFF) {
        ck->ckid = FOURCC_RIFF;
    } else if (flags & MMIO_CREATELIST) {
        ck->ckid = FOURCC_LIST;
    }
    // The size written now is whatever ck->cksize holds; mmioAscend replaces it because the chunk
    // is marked dirty.
    const std::uint32_t header[2] = {ck->ckid, ck->cksize};
    if (mmioWrite(h, header, sizeof(header)) != static_cast<std::int32_t>(sizeof(header))) {
        return MMIOERR_CANNOTWRITE;
    }
    if ((flags & (MMIO_CREATERIFF | MMIO_CREATELIST)) && mmioWrite(h, &ck->fccType, 4) != 4) {
        return MMIOERR_CANNOTWRITE;
    }
    // The data offset lies right after the eight-byte header, before any form type.
    ck->dwDataOffset = static_cast<std::uint32_t>(start + kChunkHeaderSize);
    ck->dwFlags = MMIO_DIRTY;
    return MMSYSERR_NOERROR;
}

}  // namespace winmm
