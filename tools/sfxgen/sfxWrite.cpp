/*
 * Turns float samples into 16-bit PCM and packs byte vectors into the game's sound formats. A
 * ".se" file is a header filled by SoundZo::initSEHeader, then the raw samples. The music pack is
 * a header, a table of entries, then each track's Ogg bytes in the same order. Every structure is
 * appended as its in-memory bytes, so the output follows the host's byte order and the structures'
 * layout. writeBytes creates missing folders and then leaves the write to qe::writeFileSafely.
 */
#include "sfxWrite.h"

#include "SoundZo.h"
#include "qeFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace sfx {

using qe::s16;
using qe::u8;

namespace {

template <class T>
void append(std::vector<u8>& out, const T& value)
{
    // Copies the value's bytes exactly as they lie in memory, padding included, with no conversion
    // of byte order.
    const auto* bytes = reinterpret_cast<const u8*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

}  // namespace

std::vector<s16> toPcm16(const std::vector<float>& samples)
{
    std::vector<s16> pcm(samples.size());
    std::transform(samples.begin(), samples.end(), pcm.begin(), [](float sample) {
        // Clamping before scaling keeps out-of-range input from wrapping: 1.5 becomes 32767, -0.5
        // gives -16383.5 which lround takes away from zero to -16384, and -1 gives -32767, so
        // -32768 is never produced.
        return static_cast<s16>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
    });
    return pcm;
}

std::vector<u8> makeSEFile(int channels, int rate, const std::vector<s16>& pcm)
{
    SEFileHeader header;
    SoundZo::initSEHeader(header);
    // Size in bytes, not samples: 1000 samples give 2000.
    header.pcmSize = static_cast<qe::u32>(pcm.size() * sizeof(s16));
    header.formatTag = 1;  // PCM
    header.channels = static_cast<qe::u16>(channels);
    header.samplesPerSec = static_cast<qe::u32>(rate);
    // Bytes per frame, for example 4 for stereo, so avgBytesPerSec at 22050 Hz is 88200.
    header.blockAlign = static_cast<qe::u16>(channels * sizeof(s16));
    header.avgBytesPerSec = header.samplesPerSec * header.blockAlign;
    header.bitsPerSample = 16;
    std::vector<u8> out;
    append(out, header);
    const auto* bytes = reinterpret_cast<const u8*>(pcm.data());
    out.insert(out.end(), bytes, bytes + header.pcmSize);
    return out;
}

std::vector<u8> makeSoundPack(const std::vector<PackTrack>& tracks)
{
    SoundPackHeader header{};
    std::memcpy(header.magic, SoundPack::Magic, std::strlen(SoundPack::Magic) + 1);
    header.count = static_cast<qe::u32>(tracks.size());
    std::vector<u8> out;
    append(out, header);
    // Offsets count from the start of the pack, so the first track's data begins after the header
    // and the whole entry table; each next offset adds the previous track's size, e.g. tracks of
    // 100 and 50 bytes start at X and X + 100.
    qe::u64 offset = sizeof(SoundPackHeader) + tracks.size() * sizeof(SoundPackEntry);
    for (const PackTrack& track : tracks) {
        SoundPackEntry entry{};
        entry.offset = offset;
        entry.size = track.ogg.size();
        entry.key = track.key;
        entry.loopStart = track.loopStart;
        append(out, entry);
        offset += track.ogg.size();
    }
    // Data goes out in the same order as the entries, which is what makes the offsets computed
    // above correct.
    for (const PackTrack& track : tracks) {
        out.insert(out.end(), track.ogg.begin(), track.ogg.end());
    }
    return out;
}

bool writeBytes(const std::string& path, const std::vector<u8>& bytes)
{
    const std::filesystem::path file(path);
    // A folder that cannot be created is not reported here; the result comes from the write alone.
    if (file.has_parent_path()) {
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path(), ignored);
    }
    return qe::writeFileSafely(path, [&](qe::StreamBase& stream) { return stream.writeExact(bytes.data(), bytes.size()); });
}

}  // namespace sfx
