#include "sfxWrite.h"

#include "SoundZo.h"
#include "qeFile.h"

#include <vorbis/vorbisenc.h>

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
    const auto* bytes = reinterpret_cast<const u8*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

void appendPage(std::vector<u8>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// Moves every finished packet of the encoder into pages of the output.
void drainEncoder(vorbis_dsp_state& dsp, vorbis_block& block, ogg_stream_state& stream, std::vector<u8>& out)
{
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
        vorbis_analysis(&block, nullptr);
        vorbis_bitrate_addblock(&block);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
            ogg_stream_packetin(&stream, &packet);
            ogg_page page;
            while (ogg_stream_pageout(&stream, &page) != 0) {
                appendPage(out, page);
            }
        }
    }
}

}  // namespace

std::vector<s16> toPcm16(const std::vector<float>& samples)
{
    std::vector<s16> pcm(samples.size());
    std::transform(samples.begin(), samples.end(), pcm.begin(), [](float sample) {
        return static_cast<s16>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
    });
    return pcm;
}

std::vector<u8> makeSEFile(int channels, int rate, const std::vector<s16>& pcm)
{
    SEFileHeader header;
    SoundZo::initSEHeader(header);
    header.pcmSize = static_cast<qe::u32>(pcm.size() * sizeof(s16));
    header.formatTag = 1;  // PCM
    header.channels = static_cast<qe::u16>(channels);
    header.samplesPerSec = static_cast<qe::u32>(rate);
    header.blockAlign = static_cast<qe::u16>(channels * sizeof(s16));
    header.avgBytesPerSec = header.samplesPerSec * header.blockAlign;
    header.bitsPerSample = 16;
    std::vector<u8> out;
    append(out, header);
    const auto* bytes = reinterpret_cast<const u8*>(pcm.data());
    out.insert(out.end(), bytes, bytes + header.pcmSize);
    return out;
}

std::vector<u8> encodeVorbis(int channels, int rate, const std::vector<float>& samples, float quality)
{
    vorbis_info info;
    vorbis_info_init(&info);
    std::vector<u8> out;
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x7a6f);

    ogg_packet header, commentPacket, codePacket;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codePacket);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentPacket);
    ogg_stream_packetin(&stream, &codePacket);
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0) {
        appendPage(out, page);
    }

    constexpr size_t chunk = 1024;
    const size_t frames = samples.size() / channels;
    for (size_t start = 0; start < frames; start += chunk) {
        const size_t count = std::min(chunk, frames - start);
        float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
        for (size_t frame = 0; frame < count; ++frame) {
            for (int channel = 0; channel < channels; ++channel) {
                buffer[channel][frame] = samples[(start + frame) * channels + channel];
            }
        }
        vorbis_analysis_wrote(&dsp, static_cast<int>(count));
        drainEncoder(dsp, block, stream, out);
    }
    vorbis_analysis_wrote(&dsp, 0);  // end of data
    drainEncoder(dsp, block, stream, out);
    while (ogg_stream_flush(&stream, &page) != 0) {
        appendPage(out, page);
    }
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

std::vector<u8> makeSoundPack(const std::vector<PackTrack>& tracks)
{
    SoundPackHeader header{};
    std::memcpy(header.magic, SoundPack::Magic, std::strlen(SoundPack::Magic) + 1);
    header.count = static_cast<qe::u32>(tracks.size());
    std::vector<u8> out;
    append(out, header);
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
    for (const PackTrack& track : tracks) {
        out.insert(out.end(), track.ogg.begin(), track.ogg.end());
    }
    return out;
}

bool writeBytes(const std::string& path, const std::vector<u8>& bytes)
{
    const std::filesystem::path file(path);
    if (file.has_parent_path()) {
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path(), ignored);
    }
    return qe::writeFileSafely(path, [&](qe::StreamBase& stream) { return stream.writeExact(bytes.data(), bytes.size()); });
}

}  // namespace sfx
