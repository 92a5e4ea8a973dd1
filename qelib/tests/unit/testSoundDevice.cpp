// Real FAudio on SDL's disk audio driver: what the sound system plays is
// captured (32-bit float frames, written at a fixed pace) and measured. Every
// wait is counted in frames written to the capture, never in wall time, so a
// loaded machine only makes the tests slower.
#include "qeDebug.h"
#include "sysSound.h"
#include "testSoundFixtures.h"
#include "winCommandLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

using namespace qe;
using namespace soundtest;

namespace {

constexpr double kWindowSeconds = 0.005;
constexpr double kHeardLevel = 0.02;  // RMS of a window that counts as sound

struct Measured {
    double first = -1.0;     // start of the first window heard, seconds
    double last = -1.0;      // end of the last window heard
    double longestGap = 0.0;  // longest silence between them
    double span() const { return last - first; }
};

class DiskCapture {
public:
    DiskCapture()
    {
        folder_ = makeTempFolder();
        path_ = folder_ + "/out.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
        // The driver takes output at a quarter of real time: the frames that
        // refill the streams then keep ahead of it on a loaded machine too.
        setenv("SDL_DISKAUDIODELAY", "40", 1);
    }
    ~DiskCapture()
    {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
        std::filesystem::remove_all(folder_);
    }

    const std::string& folder() const { return folder_; }

    // Call while the device lives: the layout of the frames written.
    void readLayout(const system::Sound& sound)
    {
        xaudio2::XAUDIO2_VOICE_DETAILS details{};
        sound.getDevice()->masteringVoice->GetVoiceDetails(&details);
        channels_ = details.InputChannels;
        rate_ = details.InputSampleRate;
    }

    // Seconds of output written so far (call after readLayout).
    double secondsWritten() const
    {
        std::error_code error;
        const auto bytes = std::filesystem::file_size(path_, error);
        return error ? 0.0 : double(bytes / (sizeof(float) * channels_)) / rate_;
    }

    // Call after the device ended (the file is complete then).
    Measured measure() const
    {
        const std::vector<u8> bytes = readFile(path_);
        std::vector<float> samples(bytes.size() / sizeof(float));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
        const size_t window = static_cast<size_t>(rate_ * kWindowSeconds) * channels_;
        Measured result;
        double gapStart = -1.0;
        for (size_t start = 0; window > 0 && start + window <= samples.size(); start += window) {
            double sum = 0.0;
            for (size_t i = start; i < start + window; ++i) {
                sum += double(samples[i]) * samples[i];
            }
            const double time = double(start / channels_) / rate_;
            const bool heard = std::sqrt(sum / window) > kHeardLevel;
            if (heard) {
                if (result.first < 0.0) {
                    result.first = time;
                }
                if (gapStart >= 0.0) {
                    result.longestGap = std::max(result.longestGap, time - gapStart);
                }
                gapStart = -1.0;
                result.last = time + kWindowSeconds;
            } else if (result.first >= 0.0 && gapStart < 0.0) {
                gapStart = time;
            }
        }
        return result;
    }

private:
    std::string folder_;
    std::string path_;
    u32 channels_ = 2;
    u32 rate_ = 48000;
};

void pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Only a guard against a hang: the tests wait for frames written, and a
// stalled machine fails them here rather than blocking the suite.
constexpr double kWallLimitSeconds = 20.0;

// Runs late updates every 5 ms, as frames would, until done().
template <class Done>
void runFrames(system::Sound& sound, Done done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kWallLimitSeconds);
    while (!done() && std::chrono::steady_clock::now() < end) {
        sound.lateUpdate();
        pause(0.005);
    }
}

// Keeps the frames running until the capture holds the given seconds more
// output: what was mixed before now has reached the file.
void runUntilWritten(system::Sound& sound, const DiskCapture& capture, double seconds)
{
    const double target = capture.secondsWritten() + seconds;
    runFrames(sound, [&] { return capture.secondsWritten() >= target; });
}

class SoundDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { win::setCommandLine({"test"}); }
};

}  // namespace

TEST_F(SoundDeviceTest, WaveEffectIsHeardForItsLength)
{
    DiskCapture capture;
    WaveLayout setup;
    setup.rate = 22050;
    setup.pcm = toBytes(sine(1, 22050, 22050 * 4 / 10, 440.0));  // 0.4 s
    const std::string path = capture.folder() + "/effect.wav";
    ASSERT_TRUE(writeFile(path, makeWave(setup)));
    {
        system::Sound sound;
        ASSERT_TRUE(sound.init(nullptr));
        ASSERT_NE(sound.getEngine(), nullptr);
        capture.readLayout(sound);
        sound::SourceSE* effect = sound.createSEFromWave(path.c_str());
        ASSERT_NE(effect, nullptr);
        ASSERT_TRUE(sound.registerSE(1, effect));
        effect->release();
        ASSERT_TRUE(sound.playSE(1, 1.0f, 0));
        runFrames(sound, [&] { return !sound.isPlayingSE(1); });
        EXPECT_FALSE(sound.isPlayingSE(1));
        runUntilWritten(sound, capture, 0.1);
        sound.term();
    }
    const Measured heard = capture.measure();
    ASSERT_GE(heard.first, 0.0) << "the capture is silent";
    EXPECT_NEAR(heard.span(), 0.4, 0.03);
    EXPECT_LT(heard.longestGap, 0.011);
}

TEST_F(SoundDeviceTest, TrackWithoutLoopIsHeardToItsLastSamples)
{
    DiskCapture capture;
    // 0.6 s: two quarter-second buffers and a last piece of 0.1 s.
    const std::string path = capture.folder() + "/track.ogg";
    ASSERT_TRUE(writeFile(path, encodeOgg(1, 22050, sine(1, 22050, 22050 * 6 / 10, 440.0))));
    {
        system::Sound sound;
        ASSERT_TRUE(sound.init(nullptr));
        capture.readLayout(sound);
        sound::SourceStream* source = sound.createStreamSource(path.c_str());
        ASSERT_NE(source, nullptr);
        const int slot = sound.openStream(source, -1);
        source->release();
        ASSERT_EQ(slot, 0);
        ASSERT_TRUE(sound.playStream(slot, -1));
        runFrames(sound, [&] { return sound.getStream(slot)->isFinished(); });
        EXPECT_TRUE(sound.getStream(slot)->isFinished());
        runUntilWritten(sound, capture, 0.1);
        sound.term();
    }
    const Measured heard = capture.measure();
    ASSERT_GE(heard.first, 0.0) << "the capture is silent";
    EXPECT_NEAR(heard.span(), 0.6, 0.03);
    EXPECT_LT(heard.longestGap, 0.011);
}

TEST_F(SoundDeviceTest, LoopingTrackContinuesAcrossItsEndWithoutAGap)
{
    DiskCapture capture;
    const std::string path = capture.folder() + "/loop.ogg";
    ASSERT_TRUE(writeFile(path, encodeOgg(2, 44100, sine(2, 44100, 44100 / 2, 330.0))));  // 0.5 s
    {
        system::Sound sound;
        ASSERT_TRUE(sound.init(nullptr));
        capture.readLayout(sound);
        sound::SourceStream* source = sound.createStreamSource(path.c_str());
        ASSERT_NE(source, nullptr);
        const int slot = sound.openStream(source, 4);
        source->release();
        ASSERT_TRUE(sound.playStream(slot, 0));
        runUntilWritten(sound, capture, 1.3);
        EXPECT_FALSE(sound.getStream(slot)->isEndReached());
        EXPECT_TRUE(sound.stopStream(slot));
        runUntilWritten(sound, capture, 0.1);
        sound.term();
    }
    const Measured heard = capture.measure();
    ASSERT_GE(heard.first, 0.0) << "the capture is silent";
    EXPECT_GT(heard.span(), 1.1);  // more than two rounds of the track
    EXPECT_LT(heard.longestGap, 0.011);
}

TEST_F(SoundDeviceTest, NoAudioDeviceTakesTheNoDevicePath)
{
    // A driver that does not exist: SDL has no device to open.
    setenv("SDL_AUDIODRIVER", "qe-no-such-driver", 1);
    diag::Capture capture;
    {
        system::Sound sound;
        EXPECT_FALSE(sound.init(nullptr));
        EXPECT_EQ(sound.getEngine(), nullptr);
        EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"XAudio2: マスタボイス作成に失敗"});
        const xaudio2::WAVEFORMATEX format{1, 1, 22050, 44100, 2, 16, 0};
        auto* effect = new sound::SourceSE(format, std::make_unique<u8[]>(100), 100);
        EXPECT_FALSE(sound.registerSE(1, effect));
        EXPECT_FALSE(sound.playSE(1, 1.0f, 0));
        effect->release();
    }
    unsetenv("SDL_AUDIODRIVER");
}

TEST_F(SoundDeviceTest, StoppedEffectStaysQueuedUntilFlushed)
{
    DiskCapture capture;
    {
        system::Sound sound;
        ASSERT_TRUE(sound.init(nullptr));
        const std::vector<u8> pcm = toBytes(sine(1, 22050, 22050, 440.0));
        const xaudio2::WAVEFORMATEX format{1, 1, 22050, 44100, 2, 16, 0};
        auto data = std::make_unique<u8[]>(pcm.size());
        std::memcpy(data.get(), pcm.data(), pcm.size());
        auto* effect = new sound::SourceSE(format, std::move(data), static_cast<u32>(pcm.size()));
        ASSERT_TRUE(sound.registerSE(2, effect));
        effect->release();
        ASSERT_TRUE(sound.playSE(2, 1.0f, 0));
        sound.stopSE(2, false);
        pause(0.05);
        EXPECT_TRUE(sound.isPlayingSE(2));
        sound.resumeSE(2);
        sound.stopSE(2, true);
        pause(0.05);
        EXPECT_FALSE(sound.isPlayingSE(2));
        sound.term();
    }
}

TEST_F(SoundDeviceTest, EffectOfADamagedWaveFormatGetsNoVoice)
{
    // Formats the mixer cannot play: each used to crash it or divide by zero.
    struct Case {
        const char* what;
        u16 formatTag;
        u16 channels;
        u32 rate;
        u16 bits;
        std::vector<u8> extraBytes;
    };
    const Case cases[] = {
        {"odd sample size", 1, 1, 22050, 7, {}},
        {"no channels", 1, 0, 22050, 16, {}},
        {"too many channels", 1, 64, 22050, 16, {}},
        {"no sample rate", 1, 1, 0, 16, {}},
        {"compressed tag without its record", 2, 1, 22050, 4, {0x40, 0x00}},
        {"unknown tag", 0x55, 1, 22050, 16, {}},
    };
    DiskCapture capture;
    system::Sound sound;
    ASSERT_TRUE(sound.init(nullptr));
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        WaveLayout setup;
        setup.formatTag = test.formatTag;
        setup.channels = test.channels;
        setup.rate = test.rate;
        setup.bits = test.bits;
        setup.extraBytes = test.extraBytes;
        setup.pcm.assign(4000, 0x11);
        const std::string path = capture.folder() + "/damaged.wav";
        ASSERT_TRUE(writeFile(path, makeWave(setup)));
        sound::SourceSE* effect = sound.createSEFromWave(path.c_str());
        ASSERT_NE(effect, nullptr);
        diag::Capture diagnostics;
        sound.registerSE(3, effect);
        effect->release();
        EXPECT_FALSE(sound.playSE(3, 1.0f, 0));
        EXPECT_EQ(diagnostics.failedChecks(), (std::vector<std::string>{"pVoice == NULL", "pTarget == NULL"}));
        sound.lateUpdate();
    }
    sound.term();
}
