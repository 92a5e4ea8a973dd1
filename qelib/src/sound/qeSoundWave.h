// qe::sound::WaveReader: RIFF WAVE files and the program's "WAVE"/"WAV"
// resources through mmio. Chunk sizes are checked against the bytes present
// before anything is allocated or read.
#pragma once

#include "qeTypes.h"
#include "winmmIO.h"

#include <memory>
#include <vector>

namespace qe::sound {

using HRESULT = winmm::HRESULT;

class WaveReader {
public:
    enum Mode : u32 { eModeNone = 0, eModeRead = 1, eModeWrite = 2 };

    WaveReader() = default;
    ~WaveReader();
    WaveReader(const WaveReader&) = delete;
    WaveReader& operator=(const WaveReader&) = delete;

    // Opens a WAVE file, or else the program's resource of that name (type
    // "WAVE", then "WAV"), and stands at the start of the "data" chunk.
    HRESULT open(const char* name);
    // Creates the file with the format and writes the header (write mode).
    HRESULT openForWrite(const char* name, const winmm::WAVEFORMATEX* format);

    HRESULT readHeader();
    HRESULT reset();
    // Reads at most the data that remains of the "data" chunk.
    HRESULT read(void* destination, u32 size, u32* bytesRead);
    HRESULT write(const void* source, u32 size, u32* bytesWritten);
    HRESULT writeHeader();
    HRESULT close();

    // The format read or written (18 bytes plus its extra bytes), or null.
    const winmm::WAVEFORMATEX* getFormat() const;
    // Size the "data" chunk states.
    u32 getSize() const { return dataSize_; }
    // Bytes of the "data" chunk actually present (a truncated file has fewer).
    u32 getSizePresent() const { return dataPresent_; }

private:
    HRESULT openResource(const char* name);
    HRESULT readFormat(const winmm::MMCKINFO& formatChunk);
    void freeFormat() { waveFormat_.clear(); }
    b32 chunkFits(const winmm::MMCKINFO& chunk) const;

    std::vector<u8> waveFormat_;   // WAVEFORMATEX and its extra bytes; empty when none
    winmm::HMMIO mmio_ = nullptr;
    winmm::MMCKINFO chunk_{};      // the current chunk ("data" after reset)
    winmm::MMCKINFO riffChunk_{};
    winmm::MMCKINFO factChunk_{};  // write mode
    u32 dataSize_ = 0;
    u32 dataPresent_ = 0;
    u32 remaining_ = 0;            // bytes of the data chunk not read yet
    winmm::MMIOINFO mmioInfo_{};
    Mode mode_ = eModeNone;
    std::vector<u8> resourceCopy_;
};

}  // namespace qe::sound
