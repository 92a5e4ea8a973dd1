/*
 * Builds the inputs for the sound tests: interleaved 16-bit sine samples, RIFF WAVE images
 * assembled field by field in little-endian order, and Ogg Vorbis streams from the vorbis encoder,
 * plus whole-file reads and writes and a new temporary folder. In makeWave a size field left at
 * ~0u is computed from the data, and any other value is written as given, so a test can build
 * files whose headers disagree with their contents.
 */
#include "testSoundFixtures.h"

#include "vorbisEncode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace soundtest {

using namespace qe;

namespace {

// Least significant byte first, as RIFF stores numbers: 44100 (0xAC44) becomes 44 AC 00 00.
void put32(std::vector<u8>& out, u32 value)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<u8>(value >> (8 * i)));
    }
}

void put16(std::vector<u8>& out, u16 value)
{
    out.push_back(static_cast<u8>(value));
    out.push_back(static_cast<u8>(value >> 8));
}

// Copies exactly four characters, with no size or terminator.
void putTag(std::vector<u8>& out, const std::string& tag) { out.insert(out.end(), tag.begin(), tag.begin() + 4); }

}  // namespace

std::vector<s16> sine(int channels, int rate, int frames, double frequency, double amplitude)
{
    std::vector<s16> samples(static_cast<size_t>(frames) * channels);
    for (int frame = 0; frame < frames; ++frame) {
        const double value = amplitude * std::sin(2.0 * M_PI * frequency * frame / rate);
        for (int channel = 0; channel < channels; ++channel) {
            // Scaled by 32767, so the default amplitude 0.5 peaks at lround(16383.5) = 16384;
            // every channel of a frame gets the same value.
            samples[static_cast<size_t>(frame) * channels + channel] = static_cast<s16>(std::lround(value * 32767.0));
        }
    }
    return samples;
}

std::vector<u8> toBytes(const std::vector<s16>& samples)
{
    std::vector<u8> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

std::vector<u8> makeWave(const WaveLayout& layout)
{
    const bool pcm = layout.formatTag == 1;
    // Only a non-PCM tag writes the extra size field and extraBytes; tag 1 gets the bare 16-byte
    // record.
    const u32 extraSize = layout.extraSizeField != ~0u ? layout.extraSizeField : static_cast<u32>(layout.extraBytes.size());
    std::vector<u8> format;
    put16(format, layout.formatTag);
    put16(format, layout.channels);
    put32(format, layout.rate);
    // Integer division: 1 channel of 16 bits gives 2, but 1 channel of 7 bits gives 0, which also
    // makes the average byte rate 0.
    const u16 blockAlign = static_cast<u16>(layout.channels * layout.bits / 8);
    put32(format, layout.rate * blockAlign);
    put16(format, blockAlign);
    put16(format, layout.bits);
    if (!pcm) {
        put16(format, static_cast<u16>(extraSize));
        format.insert(format.end(), layout.extraBytes.begin(), layout.extraBytes.end());
    }
    // A stated size above the built length only changes the field; a smaller one cuts the bytes to
    // match.
    const u32 formatChunkSize = layout.formatChunkSize != ~0u ? layout.formatChunkSize : static_cast<u32>(format.size());
    // A short "fmt " chunk holds only the bytes its size states.
    format.resize(std::min<size_t>(format.size(), formatChunkSize), 0);

    std::vector<u8> body;
    putTag(body, layout.formType);
    if (layout.junkBeforeFormat) {
        putTag(body, "JUNK");
        put32(body, 3);
        body.insert(body.end(), {1, 2, 3, 0});  // odd size: one pad byte
    }
    putTag(body, "fmt ");
    put32(body, formatChunkSize);
    body.insert(body.end(), format.begin(), format.end());
    // Chunks start on even offsets; this pad byte is not counted in the size field.
    if (format.size() & 1) {
        body.push_back(0);
    }
    putTag(body, "data");
    put32(body, layout.dataSizeField != ~0u ? layout.dataSizeField : static_cast<u32>(layout.pcm.size()));
    body.insert(body.end(), layout.pcm.begin(), layout.pcm.end());

    std::vector<u8> out;
    putTag(out, layout.riffTag);
    // The RIFF size counts everything after its own eight-byte header, form type included.
    put32(out, static_cast<u32>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<u8> encodeOgg(int channels, int rate, const std::vector<s16>& samples)
{
    std::vector<float> normalized(samples.size());
    // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.
    std::transform(samples.begin(), samples.end(), normalized.begin(),
                   [](s16 sample) { return sample / 32768.0f; });
    return sfx::encodeVorbis(channels, rate, normalized, 0.4f);
}

bool writeFile(const std::string& path, const std::vector<u8>& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

std::vector<u8> readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // An unopened or missing file gives an empty vector.
    return std::vector<u8>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string makeTempFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qesound.XXXXXX";
    // mkdtemp replaces the XXXXXX in place and creates the folder; on failure the result is an
    // empty string.
    const char* made = mkdtemp(pattern.data());
    return made ? std::string(made) : std::string();
}

}  // namespace soundtest
