// The game sound system's late update while two Ogg Vorbis music streams
// cross-fade, as a share of the 16.67 ms frame budget. Frames are paced at
// 60 a second so the streams are refilled as often as in the game (the
// device plays on SDL's dummy driver); only the late update is timed. A new
// cross-fade starts whenever the last one finished.
#include "SoundZo.h"
#include "qeEngine.h"
#include "sfxWrite.h"
#include "winCommandLine.h"

#include "benchRatio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameBudgetSeconds = 1.0 / 60.0;
constexpr int kRate = 44100;

// Stereo chords, longer than a cross-fade, so both streams decode all along.
std::vector<float> chord(double root, double seconds)
{
    std::vector<float> samples(static_cast<size_t>(kRate * seconds) * 2);
    for (size_t frame = 0; frame < samples.size() / 2; ++frame) {
        const double time = double(frame) / kRate;
        double value = 0.0;
        for (const double ratio : {1.0, 1.25, 1.5, 2.0}) {
            value += 0.2 * std::sin(2.0 * M_PI * root * ratio * time);
        }
        samples[frame * 2] = static_cast<float>(value);
        samples[frame * 2 + 1] = static_cast<float>(value * 0.8);
    }
    return samples;
}

struct MusicFixture {
    std::filesystem::path root;
    SoundZo sound;

    MusicFixture()
    {
        root = std::filesystem::temp_directory_path() / ("benchSoundZo-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "sound");
        sfx::writeBytes((root / "sound/listSE.csv").string(), {});
        std::vector<sfx::PackTrack> tracks;
        for (const auto& [key, frequency] : {std::pair{1, 220.0}, std::pair{2, 330.0}}) {
            tracks.push_back({key, 0, sfx::encodeVorbis(2, kRate, chord(frequency, 6.0), 0.4f)});
        }
        sfx::writeBytes((root / "pack01.pak").string(), sfx::makeSoundPack(tracks));
        const std::string rootText = root.string() + "/";
        qe::EngineInitParams params = qe::defaultEngineInitParams();
        params.resourceRoot = rootText.c_str();
        sound.init(&params);
    }
    ~MusicFixture()
    {
        sound.term();
        std::filesystem::remove_all(root);
    }
};

void BM_SoundZoLateUpdateCrossFade(benchmark::State& state)
{
    MusicFixture fixture;
    SoundZo& sound = fixture.sound;
    if (!sound.getEngine() || !sound.playBGM(1)) {
        state.SkipWithError("no sound device or no music");
        return;
    }
    int nextKey = 2;
    double worst = 0.0;
    auto nextFrame = Clock::now();
    for (auto _ : state) {
        nextFrame += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(nextFrame);
        if (sound.getChannelB().slot < 0) {
            sound.playBGM(nextKey);  // the next cross-fade
            nextKey = 3 - nextKey;
        }
        const auto start = Clock::now();
        sound.lateUpdate();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["worstFrameShare%"] = 100.0 * worst / kFrameBudgetSeconds;
}
BENCHMARK(BM_SoundZoLateUpdateCrossFade)->UseManualTime()->Iterations(360)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);  // a real device when one is chosen
    win::setCommandLine({"benchSoundZo"});
    return bench::runBudget(argc, argv, "goal below 3%");
}
