// A music cross-fade heard through SDL's disk driver: the mixed output is
// written to a file and each track's loudness is measured in it, frame by
// frame of samples written.
#include "SoundZo.h"
#include "soundZoFixtures.h"
#include "winCommandLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

using namespace qe;
using namespace soundzotest;

namespace {

constexpr double kTrackAFrequency = 440.0;
constexpr double kTrackBFrequency = 1000.0;
constexpr int kFramesPerSecond = 60;

// Points SDL's disk driver at a file of the folder while it lives.
class DiskOutput {
public:
    explicit DiskOutput(const std::string& path) : path_(path), file_("SDL_DISKAUDIOFILE", path) {}

    u64 bytesWritten() const
    {
        std::error_code error;
        const auto size = std::filesystem::file_size(path_, error);
        return error ? 0 : size;
    }

private:
    std::string path_;
    ScopedEnvironment driver_{"SDL_AUDIODRIVER", "disk"};
    ScopedEnvironment file_;
    // Output at a quarter of real time: the frames keep pace with it on a
    // loaded machine too.
    ScopedEnvironment delay_{"SDL_DISKAUDIODELAY", "40"};
};

// Amplitude of one frequency in a run of samples (Goertzel).
double amplitudeAt(const std::vector<float>& samples, size_t first, size_t count, u32 stride, double frequency,
                   double rate)
{
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * frequency / rate);
    double previous = 0.0;
    double beforePrevious = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double current = samples[(first + i) * stride] + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / double(count);
}

TEST(SoundZoCapture, CrossFadeLowersOneTrackWhileTheOtherRises)
{
    win::setCommandLine({"test"});
    qetest::TempFolder folder;
    folder.write("pack01.pak", toText(sfx::makeSoundPack({sineTrack(1, kTrackAFrequency), sineTrack(2, kTrackBFrequency)})));
    folder.write("sound/listSE.csv", "");
    const std::string capturePath = folder / "out.raw";
    DiskOutput output(capturePath);

    u32 channels = 0;
    u32 rate = 0;
    u64 bytesPerFrame = 0;
    u64 crossFadeStart = 0;  // in sample frames of the output
    {
        SoundZo sound;
        const std::string root = folder.path();
        const EngineInitParams params = paramsFor(root);
        ASSERT_TRUE(sound.init(&params));
        ASSERT_NE(sound.getEngine(), nullptr);
        xaudio2::XAUDIO2_VOICE_DETAILS details{};
        sound.getDevice()->masteringVoice->GetVoiceDetails(&details);
        channels = details.InputChannels;
        rate = details.InputSampleRate;
        const u64 bytesPerSample = channels * sizeof(float);
        bytesPerFrame = rate / kFramesPerSecond * bytesPerSample;

        // One game frame per 1/60 s of output written, whatever the wall clock does.
        auto runFrames = [&](int count) {
            const u64 start = output.bytesWritten();
            for (int frame = 0; frame < count; ++frame) {
                const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                while (output.bytesWritten() < start + frame * bytesPerFrame &&
                       std::chrono::steady_clock::now() < limit) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                sound.lateUpdate();
            }
        };
        ASSERT_TRUE(sound.playBGM(1));
        for (int step = 0; step < 121; ++step) {
            sound.lateUpdate();  // track 1 faded in at once
        }
        runFrames(30);
        crossFadeStart = output.bytesWritten() / bytesPerSample;
        ASSERT_TRUE(sound.playBGM(2));
        runFrames(121 + 30);
        sound.term();
    }

    const std::string bytes = qetest::readFile(capturePath);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    const u64 frameSamples = rate / kFramesPerSecond;
    const u64 totalFrames = samples.size() / channels;
    ASSERT_GT(totalFrames, crossFadeStart + 140 * frameSamples) << "the capture ended early";
    ASSERT_GE(crossFadeStart, 25 * frameSamples);

    // Loudness of each track in each game frame's worth of output, from the cross-fade's start.
    auto level = [&](double frequency, int frame) {
        return amplitudeAt(samples, crossFadeStart + frame * frameSamples, frameSamples, channels, frequency, rate);
    };
    auto meanLevel = [&](double frequency, int firstFrame, int lastFrame) {
        double sum = 0.0;
        for (int frame = firstFrame; frame < lastFrame; ++frame) {
            sum += level(frequency, frame);
        }
        return sum / (lastFrame - firstFrame);
    };
    const double fullA = meanLevel(kTrackAFrequency, -25, -2);
    ASSERT_GT(fullA, 0.05) << "track 1 is not heard before the cross-fade";
    EXPECT_LT(meanLevel(kTrackBFrequency, -25, -2), fullA * 0.05);

    // Four quarters of the 121 steps: A falls and B rises through each of them.
    double previousA = fullA * 1.05;
    double previousB = 0.0;
    for (int quarter = 0; quarter < 4; ++quarter) {
        const double a = meanLevel(kTrackAFrequency, quarter * 30 + 2, quarter * 30 + 28);
        const double b = meanLevel(kTrackBFrequency, quarter * 30 + 2, quarter * 30 + 28);
        EXPECT_LT(a, previousA) << "quarter " << quarter;
        EXPECT_GT(b, previousB) << "quarter " << quarter;
        previousA = a;
        previousB = b;
    }
    // Halfway through, both tracks sound at about half their full loudness.
    EXPECT_NEAR(meanLevel(kTrackAFrequency, 55, 66) / fullA, 0.5, 0.15);
    EXPECT_NEAR(meanLevel(kTrackBFrequency, 55, 66) / fullA, 0.5, 0.15);
    // After the switch only track 2 is heard, at the full channel volume.
    EXPECT_LT(meanLevel(kTrackAFrequency, 126, 140), fullA * 0.05);
    EXPECT_NEAR(meanLevel(kTrackBFrequency, 126, 140) / fullA, 1.0, 0.15);
}

}  // namespace
