// Sound content for the SoundZo tests, written with sfxgen's own writers.
#pragma once

#include "SoundZo.h"
#include "qeEngine.h"
#include "sfxWrite.h"
#include "testTempFolder.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace soundzotest {

// Sets an environment variable while it lives; the value it had comes back after.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name)
    {
        if (const char* previous = std::getenv(name)) previous_ = previous;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        if (previous_) {
            setenv(name_.c_str(), previous_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// For a test that needs the sound device: SDL's dummy driver, on which FAudio
// starts on any machine, with an audio device or without one.
class DummyAudioDriver {
    ScopedEnvironment driver_{"SDL_AUDIODRIVER", "dummy"};
};

inline std::string toText(const std::vector<qe::u8>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Mono sine samples, -1..1.
inline std::vector<float> sine(int rate, double seconds, double frequency, double amplitude = 0.5)
{
    std::vector<float> samples(static_cast<size_t>(rate * seconds));
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>(amplitude * std::sin(6.283185307179586 * frequency * double(i) / rate));
    }
    return samples;
}

// A ".se" file of a mono 16-bit sine.
inline std::string seFile(double seconds, double frequency = 440.0)
{
    return toText(sfx::makeSEFile(1, 22050, sfx::toPcm16(sine(22050, seconds, frequency))));
}

// A looping Ogg track of a sine.
inline sfx::PackTrack sineTrack(qe::s32 key, double frequency, double seconds = 1.0)
{
    sfx::PackTrack track;
    track.key = key;
    track.loopStart = 0;
    track.ogg = sfx::encodeVorbis(1, 22050, sine(22050, seconds, frequency), 0.4f);
    return track;
}

inline qe::EngineInitParams paramsFor(const std::string& root)
{
    qe::EngineInitParams params = qe::defaultEngineInitParams();
    params.resourceRoot = root.c_str();
    return params;
}

}  // namespace soundzotest
