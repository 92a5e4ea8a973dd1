/*
 * Reads and writes RIFF WAVE data through the mmio calls. open tries the named file, then a
 * case-insensitive match of it, then a program resource copied into memory and opened as a memory
 * mmio. readHeader checks the RIFF/WAVE header and loads "fmt " into waveFormat_, and reset seeks
 * back into the RIFF body to find "data" and counts the bytes left to read. In write mode,
 * openForWrite stores the format, writeHeader emits RIFF, "fmt " and a placeholder "fact", and
 * reset starts "data"; close then ascends out of the open chunks and patches "fact". Both opens
 * call close first.
 */
#include "qeSoundWave.h"

#include "qeFile.h"
#include "winmmResource.h"

#include <algorithm>
#include <cstring>

namespace qe::sound {

using namespace winmm;

namespace {

// FOURCC codes of the WAVE form type and of the chunks this reader searches for or creates.
constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
constexpr FOURCC kFormat = mmioFOURCC('f', 'm', 't', ' ');
constexpr FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');
constexpr FOURCC kFact = mmioFOURCC('f', 'a', 'c', 't');
constexpr u32 kPcmFormatSize = 16;  // the format record without its extra size
// The full record including cbSize; bytes of a non-PCM "fmt " chunk past this size are the
// format's extra data.
constexpr u32 kFormatSize = sizeof(WAVEFORMATEX);

// A short read counts as failure, so a truncated chunk fails instead of leaving part of the buffer
// unfilled.
bool readExact(HMMIO mmio, void* buffer, u32 count)
{
    return mmioRead(mmio, buffer, static_cast<std::int32_t>(count)) == static_cast<std::int32_t>(count);
}

bool writeExact(HMMIO mmio, const void* buffer, u32 count)
{
    return mmioWrite(mmio, buffer, static_cast<std::int32_t>(count)) == static_cast<std::int32_t>(count);
}

// With MMIO_CREATE the first result is final, even null, so a new file is never redirected to an
// existing path that differs in case.
HMMIO openFile(const char* name, std::uint32_t flags)
{
    HMMIO mmio = mmioOpen(name, nullptr, flags);
    if (mmio || (flags & MMIO_CREATE)) {
        return mmio;
    }
    // Loose resource files are found without regard to case.
    const std::string other = findPathIgnoringCase(name);
    return other.empty() ? nullptr : mmioOpen(other.c_str(), nullptr, flags);
}

}  // namespace

// close finishes a file in write mode and drops the resource copy; the format is kept by close, so
// it is freed here.
WaveReader::~WaveReader()
{
    close();
    freeFormat();
}

const WAVEFORMATEX* WaveReader::getFormat() const
{
    // Whenever the vector is not empty it holds at least kFormatSize bytes (both opens store that
    // much), so the cast reads a whole record.
    return waveFormat_.empty() ? nullptr : reinterpret_cast<const WAVEFORMATEX*>(waveFormat_.data());
}

HRESULT WaveReader::open(const char* name)
{
    close();
    mode_ = eModeRead;
    if (!name) {
        return E_INVALIDARG;
    }
    // The earlier format is dropped only after the name check, so a null name leaves it in place.
    freeFormat();
    mmio_ = openFile(name, MMIO_ALLOCBUF | MMIO_READ);
    // Neither the name nor a case-insensitive match opened as a file: look for a resource of that
    // name.
    if (!mmio_) {
        const HRESULT hr = openResource(name);
        if (FAILED(hr)) {
            return hr;
        }
    }
    HRESULT hr = readHeader();
    if (SUCCEEDED(hr)) {
        hr = reset();
    }
    if (FAILED(hr)) {
        close();
        // close leaves the mode at none; it is set back so a failed open still reports read mode.
        mode_ = eModeRead;
        return hr;
    }
    return S_OK;
}

HRESULT WaveReader::openResource(const char* name)
{
    // A null module searches the running program itself, first under type "WAVE", then "WAV".
    HRSRC resource = FindResourceA(nullptr, name, "WAVE");
    if (!resource) {
        resource = FindResourceA(nullptr, name, "WAV");
    }
    if (!resource) {
        return E_FAIL;
    }
    const HGLOBAL loaded = LoadResource(nullptr, resource);
    const u32 size = SizeofResource(nullptr, resource);
    const void* bytes = LockResource(loaded);
    if (size == 0 || !bytes) {
        return E_FAIL;
    }
    // The reader owns its copy of the bytes, so the memory mmio reads from a buffer that lives
    // until close clears it.
    const auto* first = static_cast<const u8*>(bytes);
    resourceCopy_.assign(first, first + size);
    mmioInfo_ = MMIOINFO{};
    // FOURCC_MEM with a caller buffer makes mmio read the copy as a file of exactly size bytes.
    mmioInfo_.fccIOProc = FOURCC_MEM;
    mmioInfo_.cchBuffer = size;
    mmioInfo_.pchBuffer = reinterpret_cast<char*>(resourceCopy_.data());
    mmio_ = mmioOpen(nullptr, &mmioInfo_, MMIO_READ);
    if (!mmio_) {
        resourceCopy_.clear();
        return E_FAIL;
    }
    return S_OK;
}

// True when cksize bytes from dwDataOffset end within the size mmioSize reports; the sum is taken
// in 64 bits so a huge cksize cannot wrap. Offset 20 and size 16 in a 30-byte file give 36 > 30,
// rejected.
b32 WaveReader::chunkFits(const MMCKINFO& chunk) const
{
    return u64{chunk.dwDataOffset} + chunk.cksize <= mmioSize(mmio_);
}

HRESULT WaveReader::readHeader()
{
    if (!mmio_) {
        return CO_E_NOTINITIALIZED;
    }
    // Every failure clears the format, so a failed header leaves getFormat returning null.
    const auto fail = [this] {
        freeFormat();
        return E_FAIL;
    };
    riffChunk_ = MMCKINFO{};
    // With no parent, mmio descends into the first chunk, which must be RIFF with form type WAVE.
    if (mmioDescend(mmio_, &riffChunk_, nullptr, 0) != MMSYSERR_NOERROR) {
        return fail();
    }
    if (riffChunk_.ckid != FOURCC_RIFF || riffChunk_.fccType != kWave) {
        return fail();
    }
    chunk_ = MMCKINFO{};
    chunk_.ckid = kFormat;
    if (mmioDescend(mmio_, &chunk_, &riffChunk_, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) {
        return fail();
    }
    // A "fmt " chunk under 16 bytes or running past the end is rejected before any byte of it is
    // read.
    if (chunk_.cksize < kPcmFormatSize || !chunkFits(chunk_)) {
        return fail();
    }
    if (FAILED(readFormat(chunk_))) {
        return fail();
    }
    if (mmioAscend(mmio_, &chunk_, 0) != MMSYSERR_NOERROR) {
        return fail();
    }
    return S_OK;
}

// Stores kFormatSize plus extra bytes with cbSize set. A non-PCM chunk of 20 bytes allows at most
// 2 extra bytes, so a stated cbSize of 4 is refused.
HRESULT WaveReader::readFormat(const MMCKINFO& formatChunk)
{
    u8 head[kPcmFormatSize];
    if (!readExact(mmio_, head, kPcmFormatSize)) {
        return E_FAIL;
    }
    WAVEFORMATEX format{};
    std::memcpy(&format, head, kPcmFormatSize);
    u16 extraSize = 0;
    if (format.wFormatTag != WAVE_FORMAT_PCM) {
        // The extra bytes must lie inside the "fmt " chunk.
        if (formatChunk.cksize < kFormatSize || !readExact(mmio_, &extraSize, sizeof(extraSize)) ||
            extraSize > formatChunk.cksize - kFormatSize) {
            return E_FAIL;
        }
    }
    // PCM keeps cbSize 0 whatever else the chunk holds.
    format.cbSize = extraSize;
    waveFormat_.assign(kFormatSize + extraSize, 0);
    std::memcpy(waveFormat_.data(), &format, kFormatSize);
    if (extraSize > 0 && !readExact(mmio_, waveFormat_.data() + kFormatSize, extraSize)) {
        return E_FAIL;
    }
    return S_OK;
}

// In write mode starts "data" at the current position. In read mode it rewinds to just after the
// form type (dwDataOffset + 4) and searches again, so reset can restart a read.
HRESULT WaveReader::reset()
{
    if (!mmio_) {
        return CO_E_NOTINITIALIZED;
    }
    if (mode_ == eModeWrite) {
        chunk_ = MMCKINFO{};
        chunk_.ckid = kData;
        return mmioCreateChunk(mmio_, &chunk_, 0) == MMSYSERR_NOERROR ? S_OK : E_FAIL;
    }
    // mmioSeek takes a signed 32-bit offset, so a larger one fails here.
    if (u64{riffChunk_.dwDataOffset} + 4 > INT32_MAX ||
        mmioSeek(mmio_, static_cast<std::int32_t>(riffChunk_.dwDataOffset + 4), SEEK_SET) < 0) {
        return E_FAIL;
    }
    chunk_ = MMCKINFO{};
    chunk_.ckid = kData;
    if (mmioDescend(mmio_, &chunk_, &riffChunk_, MMIO_FINDCHUNK) != MMSYSERR_NOERROR) {
        return E_FAIL;
    }
    const u32 fileSize = mmioSize(mmio_);
    dataSize_ = chunk_.cksize;
    // The stated size is capped at the bytes left in the file: data at offset 44 with cksize 1000
    // in a 544-byte file gives 500 present; an offset at or past the end gives 0.
    dataPresent_ = chunk_.dwDataOffset >= fileSize ? 0 : std::min(dataSize_, fileSize - chunk_.dwDataOffset);
    remaining_ = dataPresent_;
    return S_OK;
}

// A short read is no error; once remaining_ reaches 0 every read returns S_OK with 0 bytes.
HRESULT WaveReader::read(void* destination, u32 size, u32* bytesRead)
{
    if (!mmio_) {
        return CO_E_NOTINITIALIZED;
    }
    if (!destination || !bytesRead) {
        return E_INVALIDARG;
    }
    *bytesRead = 0;
    const u32 wanted = std::min(size, remaining_);
    const std::int32_t got = mmioRead(mmio_, destination, static_cast<std::int32_t>(wanted));
    if (got < 0) {
        return E_FAIL;
    }
    remaining_ -= static_cast<u32>(got);
    *bytesRead = static_cast<u32>(got);
    return S_OK;
}

HRESULT WaveReader::openForWrite(const char* name, const WAVEFORMATEX* format)
{
    close();
    mode_ = eModeWrite;
    if (!name || !format) {
        return E_INVALIDARG;
    }
    // Extra bytes are copied only for non-PCM formats, so writeHeader writes from the reader's own
    // copy.
    const u32 formatBytes = kFormatSize + (format->wFormatTag == WAVE_FORMAT_PCM ? 0 : format->cbSize);
    const auto* first = reinterpret_cast<const u8*>(format);
    waveFormat_.assign(first, first + formatBytes);
    mmio_ = openFile(name, MMIO_CREATE | MMIO_READWRITE);
    if (!mmio_) {
        return E_FAIL;
    }
    HRESULT hr = writeHeader();
    if (SUCCEEDED(hr)) {
        hr = reset();
    }
    return hr;
}

HRESULT WaveReader::writeHeader()
{
    const WAVEFORMATEX* format = getFormat();
    if (!mmio_ || !format) {
        return CO_E_NOTINITIALIZED;
    }
    riffChunk_ = MMCKINFO{};
    riffChunk_.fccType = kWave;
    if (mmioCreateChunk(mmio_, &riffChunk_, MMIO_CREATERIFF) != MMSYSERR_NOERROR) {
        return E_FAIL;
    }
    chunk_ = MMCKINFO{};
    chunk_.ckid = kFormat;
    // PCM writes only the 16-byte record, other formats 18 bytes plus cbSize extra.
    const u32 formatBytes = format->wFormatTag == WAVE_FORMAT_PCM ? kPcmFormatSize : kFormatSize + format->cbSize;
    if (mmioCreateChunk(mmio_, &chunk_, 0) != MMSYSERR_NOERROR || !writeExact(mmio_, format, formatBytes) ||
        mmioAscend(mmio_, &chunk_, 0) != MMSYSERR_NOERROR) {
        return E_FAIL;
    }
    factChunk_ = MMCKINFO{};
    factChunk_.ckid = kFact;
    // A placeholder in "fact"; close seeks back and writes over it.
    const u32 unknownSamples = 0xFFFFFFFFu;
    if (mmioCreateChunk(mmio_, &factChunk_, 0) != MMSYSERR_NOERROR ||
        !writeExact(mmio_, &unknownSamples, sizeof(unknownSamples)) ||
        mmioAscend(mmio_, &factChunk_, 0) != MMSYSERR_NOERROR) {
        return E_FAIL;
    }
    return S_OK;
}

HRESULT WaveReader::write(const void* source, u32 size, u32* bytesWritten)
{
    if (!mmio_) {
        return CO_E_NOTINITIALIZED;
    }
    if (!source || !bytesWritten) {
        return E_INVALIDARG;
    }
    *bytesWritten = 0;
    // Writing needs write mode, and a partial write is a failure that reports 0 bytes.
    if (mode_ != eModeWrite || !writeExact(mmio_, source, size)) {
        return E_FAIL;
    }
    *bytesWritten = size;
    return S_OK;
}

HRESULT WaveReader::close()
{
    HRESULT hr = S_OK;
    if (mmio_ && mode_ == eModeWrite) {
        // Close the "data" and "RIFF" chunks, then set the sample count of "fact".
        MMCKINFO riff{};
        MMCKINFO fact{};
        fact.ckid = kFact;
        const u32 samples = 0;
        // The chain stops at the first failing step; the file is still closed below but E_FAIL is
        // returned.
        const bool written = mmioAscend(mmio_, &chunk_, 0) == MMSYSERR_NOERROR &&
                             mmioAscend(mmio_, &riffChunk_, 0) == MMSYSERR_NOERROR &&
                             mmioSeek(mmio_, 0, SEEK_SET) == 0 &&
                             mmioDescend(mmio_, &riff, nullptr, 0) == MMSYSERR_NOERROR &&
                             mmioDescend(mmio_, &fact, &riff, MMIO_FINDCHUNK) == MMSYSERR_NOERROR &&
                             writeExact(mmio_, &samples, sizeof(samples));
        hr = written ? S_OK : E_FAIL;
    }
    if (mmio_ && mmioClose(mmio_, 0) != MMSYSERR_NOERROR) {
        hr = E_FAIL;
    }
    // The handle, the resource copy and the unread count are dropped whatever happened; the format
    // stays until freeFormat or the next open.
    mmio_ = nullptr;
    resourceCopy_.clear();
    remaining_ = 0;
    mode_ = eModeNone;
    return hr;
}

}  // namespace qe::sound
