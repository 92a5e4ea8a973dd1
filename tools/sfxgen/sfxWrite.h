// Writers of the game's sound files: ".se" sound effects, Ogg Vorbis tracks
// and the music pack. Used by sfxgen and by the tests' fixtures.
#pragma once

#include "qeTypes.h"
#include "vorbisEncode.h"

#include <string>
#include <vector>

namespace sfx {

// Interleaved 16-bit PCM of -1..1 samples (clipped).
std::vector<qe::s16> toPcm16(const std::vector<float>& samples);

// A whole ".se" file: the 64-byte header for 16-bit PCM, then the samples.
std::vector<qe::u8> makeSEFile(int channels, int rate, const std::vector<qe::s16>& pcm);

struct PackTrack {
    qe::s32 key = 0;
    qe::s32 loopStart = 0;   // in samples
    std::vector<qe::u8> ogg;
};
// The music pack: header, one 32-byte entry per track, the tracks' data.
std::vector<qe::u8> makeSoundPack(const std::vector<PackTrack>& tracks);

bool writeBytes(const std::string& path, const std::vector<qe::u8>& bytes);

}  // namespace sfx
