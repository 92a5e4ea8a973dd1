/*
 * Parses text descriptions of sound effects and music tracks, one line at a time, and renders them
 * to float samples at kSampleRate. Each "effect" or "track" header line is followed by "layer"
 * lines for the last effect or "part" lines for the last track; a layer or part before any header
 * is an error. An effect sums its layers, each an oscillator or noise source passed through an
 * optional sweeping low-pass filter, an optional high-pass filter and an attack-and-decay
 * envelope. A track's parts all start at beat 0 and play their notes one after another. Both
 * results are scaled down only when their peak exceeds a limit, and loopStartSample turns the loop
 * beat into a sample offset using the same tempo.
 */
#include "sfxSynth.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

namespace sfx {

namespace {

constexpr float kTwoPi = 6.28318530718f;

// Wave names are case-sensitive. For an unknown name the function returns false and leaves wave
// unchanged.
bool parseWave(const std::string& name, Wave& wave)
{
    static const std::map<std::string, Wave> waves = {
        {"sine", Wave::Sine}, {"square", Wave::Square}, {"saw", Wave::Saw},
        {"triangle", Wave::Triangle}, {"noise", Wave::Noise}};
    const auto found = waves.find(name);
    if (found == waves.end()) {
        return false;
    }
    wave = found->second;
    return true;
}

bool parseNumber(const std::string& text, float& value)
{
    std::istringstream in(text);
    // The whole text must be one number: "1.5x" fails because characters remain, and an empty
    // string fails because nothing can be read.
    return static_cast<bool>(in >> value) && in.peek() == std::char_traits<char>::eof();
}

// "a" or "a:b"; a single value stands for both.
bool parseRange(const std::string& text, float& from, float& to)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        // The comma expression copies from into to and then yields true. For example, "440" gives
        // 440 to 440, while "100:800" gives 100 to 800.
        return parseNumber(text, from) && (to = from, true);
    }
    return parseNumber(text.substr(0, colon), from) && parseNumber(text.substr(colon + 1), to);
}

// key=value words into a map; false on a word without '='.
bool parseSettings(std::istringstream& words, std::map<std::string, std::string>& settings, std::string& stopWord)
{
    std::string word;
    // Parsing stops at a lone ":" word and leaves the rest of the words, such as notes, in the
    // stream. A key given twice keeps its last value.
    while (words >> word) {
        if (word == ":") {
            stopWord = word;
            return true;
        }
        const size_t equal = word.find('=');
        if (equal == std::string::npos) {
            return false;
        }
        settings[word.substr(0, equal)] = word.substr(equal + 1);
    }
    return true;
}

// Note names: C4 = 261.63 Hz, A4 = 440 Hz; "#" raises, "b" lowers a semitone.
bool parseNoteName(const std::string& name, float& frequency)
{
    if (name == "R") {
        frequency = 0.0f;
        return true;
    }
    // Each step is the number of semitones from A in the same octave. For example, "C#5" gives -9
    // + 1 + 12 = 4, so 440 × 2^(4/12) ≈ 554.37 Hz, and "Eb3" gives -5 - 1 - 12 = -18, about 155.56
    // Hz.
    static const std::map<char, int> steps = {{'C', -9}, {'D', -7}, {'E', -5}, {'F', -4},
                                               {'G', -2}, {'A', 0},  {'B', 2}};
    if (name.size() < 2 || !steps.count(name[0])) {
        return false;
    }
    int semitone = steps.at(name[0]);
    size_t at = 1;
    if (name[at] == '#' || name[at] == 'b') {
        semitone += name[at] == '#' ? 1 : -1;
        ++at;
    }
    // Exactly one octave digit from 0 to 8 must end the name, so "C" and "C10" are rejected.
    if (at + 1 != name.size() || name[at] < '0' || name[at] > '8') {
        return false;
    }
    semitone += (name[at] - '4') * 12;
    frequency = 440.0f * std::pow(2.0f, semitone / 12.0f);
    return true;
}

bool parseLayer(std::istringstream& words, Layer& layer, std::string& error)
{
    std::string waveName;
    std::map<std::string, std::string> settings;
    std::string stop;
    if (!(words >> waveName) || !parseWave(waveName, layer.wave)) {
        error = "unknown wave '" + waveName + "'";
        return false;
    }
    // A ":" on a layer line is refused; only parts take notes after a colon.
    if (!parseSettings(words, settings, stop) || !stop.empty()) {
        error = "a layer takes key=value settings only";
        return false;
    }
    // Keys that are not set keep the Layer defaults. An unknown key leaves ok false and fails like
    // a bad value.
    for (const auto& [key, value] : settings) {
        bool ok = false;
        if (key == "freq") ok = parseRange(value, layer.freqFrom, layer.freqTo);
        else if (key == "lowpass") ok = parseRange(value, layer.lowpassFrom, layer.lowpassTo);
        else if (key == "amp") ok = parseNumber(value, layer.amp);
        else if (key == "start") ok = parseNumber(value, layer.start);
        else if (key == "attack") ok = parseNumber(value, layer.attack);
        else if (key == "decay") ok = parseNumber(value, layer.decay);
        else if (key == "highpass") ok = parseNumber(value, layer.highpass);
        if (!ok) {
            error = "bad setting " + key + "=" + value;
            return false;
        }
    }
    // These bounds keep the envelope from dividing by a zero decay and limit a layer to 10 seconds
    // of samples.
    if (layer.attack < 0.0f || layer.decay <= 0.0f || layer.start < 0.0f || layer.attack + layer.decay > 10.0f) {
        error = "a layer needs 0 <= attack, 0 < decay, attack + decay <= 10 s";
        return false;
    }
    return true;
}

bool parsePart(std::istringstream& words, Part& part, std::string& error)
{
    std::string waveName;
    std::map<std::string, std::string> settings;
    std::string stop;
    if (!(words >> waveName) || !parseWave(waveName, part.wave)) {
        error = "unknown wave '" + waveName + "'";
        return false;
    }
    // A part line must have the form <wave> key=value ... ":", followed by notes written as
    // "name:beats", such as "A4:0.5" or "R:1".
    if (!parseSettings(words, settings, stop) || stop != ":") {
        error = "a part is <wave> key=value ... : notes";
        return false;
    }
    for (const auto& [key, value] : settings) {
        const bool ok = (key == "amp" && parseNumber(value, part.amp)) || (key == "decay" && parseNumber(value, part.decay));
        if (!ok) {
            error = "bad setting " + key + "=" + value;
            return false;
        }
    }
    std::string word;
    while (words >> word) {
        const size_t colon = word.find(':');
        Note note;
        if (colon == std::string::npos || !parseNoteName(word.substr(0, colon), note.frequency) ||
            !parseNumber(word.substr(colon + 1), note.beats) || note.beats <= 0.0f) {
            error = "bad note '" + word + "'";
            return false;
        }
        part.notes.push_back(note);
    }
    return true;
}

// The caller passes only "effect" or "track" as kind, so every kind other than "effect" is read as
// a track.
bool parseHeader(std::istringstream& words, const std::string& kind, Descriptions& out, std::string& error)
{
    if (kind == "effect") {
        EffectDesc effect;
        if (!(words >> effect.number >> effect.identifier >> effect.file)) {
            error = "effect <number> <identifier> <file>";
            return false;
        }
        out.effects.push_back(effect);
        return true;
    }
    TrackDesc track;
    std::map<std::string, std::string> settings;
    std::string stop;
    // tempo and loop are both required. A missing one is read through settings[] as an empty
    // string, which parseNumber rejects.
    if (!(words >> track.key >> track.name) || !parseSettings(words, settings, stop) ||
        !parseNumber(settings["tempo"], track.tempo) || !parseNumber(settings["loop"], track.loopBeats) ||
        track.tempo <= 0.0f || track.loopBeats < 0.0f) {
        error = "track <key> <name> tempo=<bpm> loop=<beat>";
        return false;
    }
    out.tracks.push_back(track);
    return true;
}

// phase is in [0, 1). Square is +1 for the first half of the cycle. Saw ramps from -1 to +1.
// Triangle goes from -1 at 0 up to +1 at 0.5 and back to -1. Noise yields 0 here because
// renderLayer draws noise from a Noise object instead.
float oscillator(Wave wave, float phase)
{
    switch (wave) {
    case Wave::Sine: return std::sin(kTwoPi * phase);
    case Wave::Square: return phase < 0.5f ? 1.0f : -1.0f;
    case Wave::Saw: return 2.0f * phase - 1.0f;
    case Wave::Triangle: return phase < 0.5f ? 4.0f * phase - 1.0f : 3.0f - 4.0f * phase;
    case Wave::Noise: break;
    }
    return 0.0f;
}

// Reproducible noise: every effect sounds the same on every build.
class Noise {
public:
    float next()
    {
        // This is a linear congruential step; unsigned arithmetic wraps modulo 2^32, which is well
        // defined.
        state_ = state_ * 214013u + 2531011u;
        // The 15 bits from 0 to 32767 map onto -1 to +1: 0 gives -1 and 32767 gives exactly +1.
        // Each Noise object starts from state 1, so every noise layer plays the same sequence.
        return static_cast<float>((state_ >> 16) & 0x7FFF) / 16383.5f - 1.0f;
    }

private:
    qe::u32 state_ = 1;
};

// When both ends are positive, the glide is geometric, so 100 to 400 Hz reaches 200 at progress
// 0.5, not 250. If either end is zero or negative, the glide falls back to linear.
float sweep(float from, float to, float progress)
{
    if (from > 0.0f && to > 0.0f) {
        return from * std::pow(to / from, progress);
    }
    return from + (to - from) * progress;
}

void renderLayer(const Layer& layer, std::vector<float>& out)
{
    const float length = layer.attack + layer.decay;
    const size_t first = static_cast<size_t>(layer.start * kSampleRate);
    const size_t count = static_cast<size_t>(length * kSampleRate);
    // The buffer only grows, so later layers add onto earlier ones wherever they overlap.
    out.resize(std::max(out.size(), first + count), 0.0f);
    Noise noise;
    float phase = 0.0f;
    float low = 0.0f;
    float high = 0.0f;
    const float highCoefficient = 1.0f - std::exp(-kTwoPi * layer.highpass / kSampleRate);
    for (size_t i = 0; i < count; ++i) {
        const float time = static_cast<float>(i) / kSampleRate;
        const float progress = time / length;
        float value = layer.wave == Wave::Noise ? noise.next() : oscillator(layer.wave, phase);
        // Phase adds the current frequency each sample, rather than using frequency × time, so a
        // sweep stays continuous; the floor wraps phase back into [0, 1).
        phase += sweep(layer.freqFrom, layer.freqTo, progress) / kSampleRate;
        phase -= std::floor(phase);
        if (layer.lowpassFrom > 0.0f) {
            const float cutoff = sweep(layer.lowpassFrom, layer.lowpassTo, progress);
            // This is a one-pole low-pass filter. Its coefficient is recomputed every sample
            // because the cutoff can sweep; a lowpassFrom of 0 switches the filter off.
            low += (1.0f - std::exp(-kTwoPi * cutoff / kSampleRate)) * (value - low);
            value = low;
        }
        if (layer.highpass > 0.0f) {
            high += highCoefficient * (value - high);
            // The high-pass is the input minus a one-pole low-pass of it, with a fixed coefficient
            // computed before the loop.
            value -= high;
        }
        // The envelope ramps linearly from 0 to 1 over the attack, then follows exp(-5·t/decay) ×
        // (1 - progress) and reaches 0 at the end. For example, with attack 0.01 s and decay 0.5
        // s, at time 0.26 s this is exp(-2.5) × 0.49 ≈ 0.04. With attack 0 the ramp is skipped.
        const float envelope = time < layer.attack ? time / layer.attack
                                                   : std::exp(-5.0f * (time - layer.attack) / layer.decay) *
                                                         (1.0f - progress);
        out[first + i] += value * envelope * layer.amp;
    }
}

void normalise(std::vector<float>& samples, float peakLimit)
{
    float peak = 0.0f;
    for (const float sample : samples) {
        peak = std::max(peak, std::fabs(sample));
    }
    // Only loud buffers are scaled down; quieter ones and empty ones are left unchanged.
    if (peak > peakLimit) {
        for (float& sample : samples) {
            sample *= peakLimit / peak;
        }
    }
}

}  // namespace

bool parseDescriptions(const std::string& text, const std::string& sourceName, Descriptions& out, std::string& error)
{
    std::istringstream lines(text);
    std::string line;
    // Line numbers count from 1 for the error text. Blank lines and lines whose first word begins
    // with '#' are skipped.
    for (int number = 1; std::getline(lines, line); ++number) {
        std::istringstream words(line);
        std::string kind;
        if (!(words >> kind) || kind[0] == '#') {
            continue;
        }
        bool ok = false;
        if (kind == "effect" || kind == "track") {
            ok = parseHeader(words, kind, out, error);
        } else if (kind == "layer" && !out.effects.empty()) {
            out.effects.back().layers.emplace_back();
            ok = parseLayer(words, out.effects.back().layers.back(), error);
        } else if (kind == "part" && !out.tracks.empty()) {
            out.tracks.back().parts.emplace_back();
            ok = parsePart(words, out.tracks.back().parts.back(), error);
        } else {
            error = "unexpected '" + kind + "'";
        }
        // Parsing stops at the first bad line with a "source:line: " prefix; out keeps whatever
        // was appended before that line.
        if (!ok) {
            error = sourceName + ":" + std::to_string(number) + ": " + error;
            return false;
        }
    }
    return true;
}

std::vector<float> renderEffect(const EffectDesc& effect)
{
    std::vector<float> out;
    for (const Layer& layer : effect.layers) {
        renderLayer(layer, out);
    }
    // The effect is as long as its latest layer end, and its peak is kept at 0.9 or below.
    normalise(out, 0.9f);
    return out;
}

std::vector<float> renderTrack(const TrackDesc& track)
{
    // For example, at 120 bpm a beat lasts 0.5 s, so a 1-beat note spans kSampleRate / 2 samples.
    const float secondsPerBeat = 60.0f / track.tempo;
    std::vector<float> out;
    for (const Part& part : track.parts) {
        float beat = 0.0f;
        for (const Note& note : part.notes) {
            const size_t first = static_cast<size_t>(beat * secondsPerBeat * kSampleRate);
            const size_t count = static_cast<size_t>(note.beats * secondsPerBeat * kSampleRate);
            out.resize(std::max(out.size(), first + count), 0.0f);
            beat += note.beats;
            // A rest (frequency 0) still advances the beat and lengthens the buffer, but adds no
            // sound.
            if (note.frequency <= 0.0f) {
                continue;
            }
            // A short release at the end keeps note boundaries click-free.
            const size_t release = std::min<size_t>(count, kSampleRate / 100);
            for (size_t i = 0; i < count; ++i) {
                const float time = static_cast<float>(i) / kSampleRate;
                const float phase = std::fmod(note.frequency * time, 1.0f);
                // The note rises to full level over 5 ms, then decays as exp(-time/decay). Phase
                // restarts at 0 for every note.
                float envelope = std::min(1.0f, time / 0.005f) * std::exp(-time / part.decay);
                if (i + release >= count) {
                    envelope *= static_cast<float>(count - i) / static_cast<float>(release);
                }
                out[first + i] += oscillator(part.wave, phase) * envelope * part.amp;
            }
        }
    }
    normalise(out, 0.8f);
    return out;
}

qe::s32 loopStartSample(const TrackDesc& track)
{
    // For example, loop=8 at 120 bpm gives 4 s, which is 4 × kSampleRate samples; the result is
    // truncated.
    return static_cast<qe::s32>(track.loopBeats * 60.0f / track.tempo * kSampleRate);
}

}  // namespace sfx
