// Test data for the sound tests: RIFF WAVE bytes written field by field and
// Ogg Vorbis tracks encoded with libvorbisenc.
#pragma once

#include "qeTypes.h"

#include <string>
#include <vector>

namespace soundtest {

// Interleaved 16-bit samples of a sine of the frequency.
std::vector<qe::s16> sine(int channels, int rate, int frames, double frequency, double amplitude = 0.5);
std::vector<qe::u8> toBytes(const std::vector<qe::s16>& samples);

// A RIFF WAVE image. extraBytes are written after a non-PCM format's extra
// size field; dataSizeField, when not ~0u, replaces the "data" size written.
struct WaveLayout {
    qe::u16 formatTag = 1;
    qe::u16 channels = 1;
    qe::u32 rate = 22050;
    qe::u16 bits = 16;
    std::vector<qe::u8> extraBytes;
    qe::u32 extraSizeField = ~0u;   // non-PCM: the extra size written (default: extraBytes' size)
    qe::u32 formatChunkSize = ~0u;  // default: 16 for PCM, 18 + extra otherwise
    std::vector<qe::u8> pcm;
    qe::u32 dataSizeField = ~0u;
    std::string riffTag = "RIFF";
    std::string formType = "WAVE";
    bool junkBeforeFormat = false;
};
std::vector<qe::u8> makeWave(const WaveLayout& layout);

// Encodes interleaved samples (-1..1 as s16) to an Ogg Vorbis stream.
std::vector<qe::u8> encodeOgg(int channels, int rate, const std::vector<qe::s16>& samples);

bool writeFile(const std::string& path, const std::vector<qe::u8>& bytes);
std::vector<qe::u8> readFile(const std::string& path);
// A fresh, empty folder under the temporary folder.
std::string makeTempFolder();

}  // namespace soundtest
