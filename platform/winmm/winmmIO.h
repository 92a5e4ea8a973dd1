// Multimedia file I/O (mmio) over RIFF files and memory blocks, with the
// WinMM vocabulary: mmioOpen, mmioDescend, mmioRead, mmioAscend, mmioClose ...
// Files and memory are read and written directly; there is no I/O buffer.
#pragma once

#include <cstdint>
#include <cstdio>  // SEEK_SET, SEEK_CUR, SEEK_END for mmioSeek

namespace winmm {

using HRESULT = std::int32_t;
using FOURCC = std::uint32_t;
using MMRESULT = std::uint32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

constexpr FOURCC mmioFOURCC(char a, char b, char c, char d)
{
    return static_cast<FOURCC>(static_cast<std::uint8_t>(a)) |
           (static_cast<FOURCC>(static_cast<std::uint8_t>(b)) << 8) |
           (static_cast<FOURCC>(static_cast<std::uint8_t>(c)) << 16) |
           (static_cast<FOURCC>(static_cast<std::uint8_t>(d)) << 24);
}

constexpr FOURCC FOURCC_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC FOURCC_LIST = mmioFOURCC('L', 'I', 'S', 'T');
constexpr FOURCC FOURCC_MEM = mmioFOURCC('M', 'E', 'M', ' ');

// The wave format record, 18 bytes as in the files (extra bytes follow it).
#pragma pack(push, 1)
struct WAVEFORMATEX {
    std::uint16_t wFormatTag;
    std::uint16_t nChannels;
    std::uint32_t nSamplesPerSec;
    std::uint32_t nAvgBytesPerSec;
    std::uint16_t nBlockAlign;
    std::uint16_t wBitsPerSample;
    std::uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

constexpr std::uint16_t WAVE_FORMAT_PCM = 1;

// Chunk record filled by mmioDescend / mmioCreateChunk.
struct MMCKINFO {
    FOURCC ckid = 0;
    std::uint32_t cksize = 0;
    FOURCC fccType = 0;        // form type of "RIFF" and "LIST" chunks
    std::uint32_t dwDataOffset = 0;  // file offset of the chunk's data
    std::uint32_t dwFlags = 0;
};

// Open information. For a memory file: fccIOProc = FOURCC_MEM, pchBuffer and
// cchBuffer give the block (not copied; it must outlive the handle).
struct MMIOINFO {
    std::uint32_t dwFlags = 0;
    FOURCC fccIOProc = 0;
    std::uint32_t wErrorRet = 0;
    std::uint32_t cchBuffer = 0;
    char* pchBuffer = nullptr;
};

struct MmioFile;
using HMMIO = MmioFile*;

// mmioOpen flags.
constexpr std::uint32_t MMIO_READ = 0x00000000;
constexpr std::uint32_t MMIO_WRITE = 0x00000001;
constexpr std::uint32_t MMIO_READWRITE = 0x00000002;
constexpr std::uint32_t MMIO_CREATE = 0x00001000;
constexpr std::uint32_t MMIO_ALLOCBUF = 0x00010000;
// mmioDescend / mmioCreateChunk flags.
constexpr std::uint32_t MMIO_FINDCHUNK = 0x0010;
constexpr std::uint32_t MMIO_FINDRIFF = 0x0020;
constexpr std::uint32_t MMIO_FINDLIST = 0x0040;
constexpr std::uint32_t MMIO_CREATERIFF = 0x0020;
constexpr std::uint32_t MMIO_CREATELIST = 0x0040;
constexpr std::uint32_t MMIO_DIRTY = 0x10000000;  // dwFlags of MMCKINFO
// Results.
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT MMIOERR_FILENOTFOUND = 257;
constexpr MMRESULT MMIOERR_CANNOTOPEN = 259;
constexpr MMRESULT MMIOERR_CANNOTREAD = 261;
constexpr MMRESULT MMIOERR_CANNOTWRITE = 262;
constexpr MMRESULT MMIOERR_CANNOTSEEK = 263;
constexpr MMRESULT MMIOERR_CHUNKNOTFOUND = 265;

// Opens a file (name) or, with info->fccIOProc == FOURCC_MEM, a memory block.
// Null on failure (the reason goes to info->wErrorRet when info is given).
HMMIO mmioOpen(const char* name, MMIOINFO* info, std::uint32_t flags);
MMRESULT mmioClose(HMMIO h, std::uint32_t flags);
// Bytes read or written; -1 on failure.
std::int32_t mmioRead(HMMIO h, void* buffer, std::int32_t count);
std::int32_t mmioWrite(HMMIO h, const void* buffer, std::int32_t count);
// New position; -1 on failure (also for a position outside a memory file).
std::int32_t mmioSeek(HMMIO h, std::int32_t offset, int origin);
// Size in bytes of the whole file or memory block.
std::uint32_t mmioSize(HMMIO h);

// Reads the next chunk header at the current position. With MMIO_FINDCHUNK
// (ckid), MMIO_FINDRIFF or MMIO_FINDLIST (fccType) chunks are skipped until one
// matches, without passing the end of the parent chunk. On success the
// position is the chunk's data (after the form type for RIFF and LIST).
MMRESULT mmioDescend(HMMIO h, MMCKINFO* ck, const MMCKINFO* parent, std::uint32_t flags);
// Moves past the end of the chunk (and its pad byte). A chunk created for
// writing (MMIO_DIRTY) gets its size field rewritten from the bytes written.
MMRESULT mmioAscend(HMMIO h, MMCKINFO* ck, std::uint32_t flags);
// Writes a chunk header (and form type for MMIO_CREATERIFF / MMIO_CREATELIST).
MMRESULT mmioCreateChunk(HMMIO h, MMCKINFO* ck, std::uint32_t flags);

}  // namespace winmm
