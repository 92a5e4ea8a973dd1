// Ogg Vorbis encoding of interleaved samples with libvorbisenc: the game's
// music tracks (sfxgen) and the sound tests' fixtures.
#pragma once

#include <cstdint>
#include <vector>

namespace sfx {

// An Ogg Vorbis stream of interleaved samples (-1..1); quality -0.1..1.
// Empty when the encoder refuses the channel count, rate or quality.
std::vector<std::uint8_t> encodeVorbis(int channels, int rate, const std::vector<float>& samples, float quality);

}  // namespace sfx
