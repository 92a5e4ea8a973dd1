/*
 * Encodes interleaved float samples into an in-memory Ogg Vorbis stream with libvorbis and libogg.
 * encodeVorbis sets up VBR encoding and puts the three header packets on flushed pages of their
 * own. It then feeds the samples in chunks of 1024 frames, and after each chunk drainEncoder turns
 * every block the analysis has ready into packets and appends every full page. Marking the end of
 * data and a final flush emit the last partial page, and all library state is cleared before the
 * bytes are returned.
 */
#include "vorbisEncode.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstddef>

namespace sfx {

namespace {

// A page in the file is its header bytes followed directly by its body bytes.
void appendPage(std::vector<std::uint8_t>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// Moves every finished packet of the encoder into pages of the output.
void drainEncoder(vorbis_dsp_state& dsp, vorbis_block& block, ogg_stream_state& stream, std::vector<std::uint8_t>& out)
{
    // blockout returns 1 while a block of analysed audio is ready; each block passes through
    // bitrate management, which may hand back zero or more packets.
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
        vorbis_analysis(&block, nullptr);
        vorbis_bitrate_addblock(&block);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
            ogg_stream_packetin(&stream, &packet);
            ogg_page page;
            // pageout returns only full pages; a partial page waits for more packets or for a
            // flush.
            while (ogg_stream_pageout(&stream, &page) != 0) {
                appendPage(out, page);
            }
        }
    }
}

}  // namespace

std::vector<std::uint8_t> encodeVorbis(int channels, int rate, const std::vector<float>& samples, float quality)
{
    vorbis_info info;
    vorbis_info_init(&info);
    std::vector<std::uint8_t> out;
    // A refused setup gives an empty result; only info exists yet, so only it is cleared.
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
    // Every page of the stream carries this serial number.
    ogg_stream_init(&stream, 0x7a6f);

    ogg_packet header, commentPacket, codePacket;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codePacket);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentPacket);
    ogg_stream_packetin(&stream, &codePacket);
    ogg_page page;
    // Flushing here puts the headers on their own pages, so audio data starts on a fresh page.
    while (ogg_stream_flush(&stream, &page) != 0) {
        appendPage(out, page);
    }

    constexpr size_t chunk = 1024;
    // Frames are whole groups of one sample per channel; leftover samples that do not fill a frame
    // are ignored, e.g. 2501 stereo samples give 1250 frames.
    const size_t frames = samples.size() / channels;
    for (size_t start = 0; start < frames; start += chunk) {
        // The last chunk may be shorter: 2500 frames go in as 1024, 1024 and 452.
        const size_t count = std::min(chunk, frames - start);
        float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
        for (size_t frame = 0; frame < count; ++frame) {
            for (int channel = 0; channel < channels; ++channel) {
                // The library takes one buffer per channel, so the interleaved input is split by
                // channel here.
                buffer[channel][frame] = samples[(start + frame) * channels + channel];
            }
        }
        vorbis_analysis_wrote(&dsp, static_cast<int>(count));
        drainEncoder(dsp, block, stream, out);
    }
    // Writing zero frames tells the encoder the input has ended, so it emits its remaining blocks
    // and marks the end of the stream.
    vorbis_analysis_wrote(&dsp, 0);  // end of data
    drainEncoder(dsp, block, stream, out);
    // Pushes out the partial last page that pageout held back.
    while (ogg_stream_flush(&stream, &page) != 0) {
        appendPage(out, page);
    }
    // Cleared in the reverse order of setup.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

}  // namespace sfx
