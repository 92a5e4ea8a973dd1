// Sound effects and music pieces from short text descriptions.
//
//   effect <number> <identifier> <file of the list>
//     layer <sine|square|saw|triangle|noise> freq=<from>[:<to>] amp=<a>
//           [start=<s>] [attack=<s>] decay=<s> [lowpass=<hz>[:<hz>]] [highpass=<hz>]
//   track <key> <name> tempo=<beats a minute> loop=<beat the loop starts at>
//     part <wave> amp=<a> [decay=<s>] : <note>:<beats> ...   (note C4, F#3, Bb2 or R for a rest)
//
// A layer sweeps its frequency (and its low-pass cut-off) exponentially from
// the first to the second value over its length, attack + decay seconds.
#pragma once

#include "qeTypes.h"

#include <string>
#include <vector>

namespace sfx {

constexpr int kSampleRate = 22050;

enum class Wave { Sine, Square, Saw, Triangle, Noise };

struct Layer {
    Wave wave = Wave::Sine;
    float freqFrom = 440.0f;
    float freqTo = 440.0f;
    float amp = 0.5f;
    float start = 0.0f;
    float attack = 0.002f;
    float decay = 0.1f;
    float lowpassFrom = 0.0f;  // 0: off
    float lowpassTo = 0.0f;
    float highpass = 0.0f;     // 0: off
};

struct EffectDesc {
    qe::u32 number = 0;
    std::string identifier;
    std::string file;
    std::vector<Layer> layers;
};

struct Note {
    float frequency = 0.0f;  // 0: rest
    float beats = 1.0f;
};

struct Part {
    Wave wave = Wave::Square;
    float amp = 0.2f;
    float decay = 0.4f;
    std::vector<Note> notes;
};

struct TrackDesc {
    qe::s32 key = 0;
    std::string name;
    float tempo = 120.0f;
    float loopBeats = 0.0f;
    std::vector<Part> parts;
};

struct Descriptions {
    std::vector<EffectDesc> effects;
    std::vector<TrackDesc> tracks;
};

// Parses one description text into out; false with a message naming the line.
bool parseDescriptions(const std::string& text, const std::string& sourceName, Descriptions& out,
                       std::string& error);

// Mono samples -1..1 at kSampleRate.
std::vector<float> renderEffect(const EffectDesc& effect);
std::vector<float> renderTrack(const TrackDesc& track);
// The sample the track's loop starts at.
qe::s32 loopStartSample(const TrackDesc& track);

}  // namespace sfx
