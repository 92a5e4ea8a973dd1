// The sound system's effects and device on a scripted XAudio2 engine:
// voice pools, volumes, stop and resume, failures and the no-device paths.
#include "qeDebug.h"
#include "sysSound.h"
#include "winCommandLine.h"
#include "xaudio2Fake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace qe;
using xaudio2::fake::FakeBackend;
using xaudio2::fake::FakeSourceVoice;

namespace {

// Builds a 16-bit mono PCM effect of the given length whose bytes all hold one value. The caller
// ends its hold with release(), as every test here does.
sound::SourceSE* makeEffect(u32 bytes = 400)
{
    // Fields in WAVEFORMATEX order: format tag 1 (PCM), one channel, 22050 samples per second,
    // 44100 bytes per second (22050 × a 2-byte block), block align 2, 16 bits per sample, no extra
    // bytes.
    const xaudio2::WAVEFORMATEX format{1, 1, 22050, 44100, 2, 16, 0};
    auto pcm = std::make_unique<u8[]>(bytes);
    std::memset(pcm.get(), 0x11, bytes);
    return new sound::SourceSE(format, std::move(pcm), bytes);
}

// Gives each test a fresh fake backend, a Sound initialised on it and one 400-byte effect.
// TearDown terminates first, then checks that no voice or engine outlives term and that no call
// reached a destroyed voice.
class SoundSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A command line without a no-sound switch, so init builds an engine through the fake
        // backend.
        win::setCommandLine({"test"});
        ASSERT_TRUE(sound_.init(nullptr));
        effect_ = makeEffect();
    }
    void TearDown() override
    {
        sound_.term();
        effect_->release();
        EXPECT_EQ(backend_->callsOnDestroyedVoices, 0);
        EXPECT_EQ(backend_->liveVoices(), 0);
        EXPECT_EQ(backend_->enginesAlive, 0);
        win::setCommandLine({"test"});
    }

    const std::vector<FakeSourceVoice*>& voices() { return backend_->voices; }

    // Declared before sound_, so the backend is built first and destroyed last, after sound_ has
    // let go of everything.
    FakeBackend backend_;
    system::Sound sound_;
    sound::SourceSE* effect_ = nullptr;
};

}  // namespace

TEST_F(SoundSystemTest, VoicesAreReusedOnceFreeAndAddedWhenAllAreBusy)
{
    ASSERT_TRUE(sound_.registerSE(7, effect_));
    ASSERT_EQ(voices().size(), 1u);

    // Three plays in one frame: two more voices, each with the whole effect.
    for (int play = 0; play < 3; ++play) {
        // While every voice is busy, each play adds a voice; the loop count 2 lands in the
        // buffer's LoopCount.
        EXPECT_TRUE(sound_.playSE(7, 0.5f, 2));
    }
    ASSERT_EQ(voices().size(), 3u);
    for (FakeSourceVoice* voice : voices()) {
        ASSERT_EQ(voice->submitted.size(), 1u);
        const xaudio2::XAUDIO2_BUFFER& buffer = voice->submitted[0];
        EXPECT_EQ(buffer.Flags, xaudio2::XAUDIO2_END_OF_STREAM);
        EXPECT_EQ(buffer.AudioBytes, effect_->size);
        EXPECT_EQ(buffer.pAudioData, effect_->data.get());
        EXPECT_EQ(buffer.LoopCount, 2u);
        EXPECT_TRUE(voice->started);
    }
    EXPECT_TRUE(sound_.isPlayingSE(7));

    // After they finished, the first voice plays again; no voice is added.
    backend_->finishAll();
    EXPECT_FALSE(sound_.isPlayingSE(7));
    EXPECT_TRUE(sound_.playSE(7, 1.0f, 0));
    EXPECT_EQ(voices().size(), 3u);
    EXPECT_EQ(voices()[0]->submitted.size(), 2u);

    // With the first busy, the next free one in creation order is taken.
    EXPECT_TRUE(sound_.playSE(7, 1.0f, 0));
    EXPECT_EQ(voices()[1]->submitted.size(), 2u);
    EXPECT_EQ(voices()[2]->submitted.size(), 1u);

    // Replacing the effect destroys its voices, cutting off what plays.
    sound::SourceSE* other = makeEffect(100);
    // Re-registering id 7 replaces the entry: its three voices are destroyed and the new effect
    // gets one voice of its own, so one voice stays live.
    ASSERT_TRUE(sound_.registerSE(7, other));
    other->release();
    EXPECT_EQ(backend_->liveVoices(), 1);
    EXPECT_EQ(sound_.findSE(7)->source, other);
    sound_.unregisterSE(7);
    EXPECT_EQ(backend_->liveVoices(), 0);
    EXPECT_EQ(sound_.findSE(7), nullptr);
}

TEST_F(SoundSystemTest, VolumeIsClampedToZeroToOne)
{
    ASSERT_TRUE(sound_.registerSE(1, effect_));
    const struct {
        f32 asked;
        f32 played;
    } cases[] = {{-0.5f, 0.0f}, {0.0f, 0.0f}, {0.25f, 0.25f}, {1.0f, 1.0f}, {2.0f, 1.0f}, {std::nanf(""), 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        // Freeing every voice first makes each play reuse voice 0, so its volume is the one just
        // asked.
        backend_->finishAll();
        ASSERT_TRUE(sound_.playSE(1, c.asked, 0));
        EXPECT_EQ(voices()[0]->volume, c.played);
    }
}

TEST_F(SoundSystemTest, StopKeepsQueuedSoundUnlessFlushed)
{
    ASSERT_TRUE(sound_.registerSE(3, effect_));
    ASSERT_TRUE(sound_.playSE(3, 1.0f, 0));
    ASSERT_TRUE(sound_.playSE(3, 1.0f, 0));
    voices()[1]->finishAll();  // the second has played out: it stays untouched

    // A stop without flush calls Stop only on voices that are still busy, so the played-out second
    // voice is skipped. The buffer still queued on voice 0 keeps isPlayingSE true.
    sound_.stopSE(3, false);
    EXPECT_FALSE(voices()[0]->started);
    EXPECT_EQ(voices()[0]->stopCalls, 1);
    EXPECT_EQ(voices()[1]->stopCalls, 0);
    EXPECT_TRUE(sound_.isPlayingSE(3));

    sound_.resumeSE(3);
    EXPECT_TRUE(voices()[0]->started);
    EXPECT_EQ(voices()[1]->startCalls, 1);  // only its first play

    // A flushing stop also drops the queued buffers, so nothing is left to play and the resume
    // that follows starts nothing.
    sound_.stopSE(3, true);
    EXPECT_EQ(voices()[0]->flushCalls, 1);
    EXPECT_EQ(voices()[1]->flushCalls, 0);
    EXPECT_FALSE(sound_.isPlayingSE(3));
    sound_.resumeSE(3);
    EXPECT_FALSE(voices()[0]->started);

    // Ids without an entry are no error.
    diag::Capture capture;
    EXPECT_FALSE(sound_.playSE(99, 1.0f, 0));
    EXPECT_FALSE(sound_.isPlayingSE(99));
    sound_.stopSE(99, true);
    sound_.resumeSE(99);
    sound_.unregisterSE(99);
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(SoundSystemTest, VoicesThatCannotBeCreatedNeverEnterThePool)
{
    diag::Capture capture;
    // A null effect is refused and reported as the failed check named after its condition.
    EXPECT_FALSE(sound_.registerSE(5, nullptr));
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"arg == NULL"});

    capture.clear();
    // The next source-voice creation fails, yet registration still succeeds with an empty pool.
    backend_->failNextSourceVoices = 1;
    EXPECT_TRUE(sound_.registerSE(5, effect_));
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"pVoice == NULL"});
    ASSERT_NE(sound_.findSE(5), nullptr);
    EXPECT_TRUE(sound_.findSE(5)->voices.empty());
    EXPECT_FALSE(sound_.isPlayingSE(5));

    // The first play makes the voice the registration could not.
    capture.clear();
    EXPECT_TRUE(sound_.playSE(5, 1.0f, 0));
    EXPECT_EQ(sound_.findSE(5)->voices.size(), 1u);

    // Voice 0 is still busy with the last play, so this play needs a new voice. Its creation
    // fails, the play returns false and the pool keeps its one voice.
    backend_->failNextSourceVoices = 1;
    EXPECT_FALSE(sound_.playSE(5, 1.0f, 0));
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"pTarget == NULL"});
    EXPECT_EQ(sound_.findSE(5)->voices.size(), 1u);
    sound_.stopSE(5, true);
    sound_.resumeSE(5);
}

TEST_F(SoundSystemTest, SecondInitRebuildsDeviceAndEmptiesEffects)
{
    // Calling init again without term builds a second engine and destroys the first, and the
    // registered effects are dropped with it.
    ASSERT_TRUE(sound_.registerSE(1, effect_));
    sound::Device* first = sound_.getDevice();
    ASSERT_TRUE(sound_.init(nullptr));
    EXPECT_NE(sound_.getDevice(), nullptr);
    EXPECT_EQ(sound_.findSE(1), nullptr);
    EXPECT_EQ(backend_->enginesCreated, 2);
    EXPECT_EQ(backend_->enginesAlive, 1);
    EXPECT_EQ(backend_->masteringVoicesAlive, 1);
    (void)first;
}

// Each case fails one step of init. Init returns false with that case's message and leaves no
// engine alive, and registerSE then refuses without creating a voice.
TEST(SoundDeviceTest, FailuresTakeTheNoDevicePath)
{
    win::setCommandLine({"test"});
    FakeBackend backend;
    sound::SourceSE* effect = makeEffect();
    const struct {
        const char* name;
        xaudio2::HRESULT initialize;
        xaudio2::HRESULT mastering;
        const char* message;
    } cases[] = {
        {"engine", xaudio2::E_FAIL, xaudio2::S_OK, "XAudio2: デバイス作成に失敗"},
        {"mastering voice", xaudio2::S_OK, xaudio2::E_FAIL, "XAudio2: マスタボイス作成に失敗"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend->initializeResult = c.initialize;
        backend->masteringResult = c.mastering;
        // A capture and a Sound per case, so the failed checks and engine state of each case are
        // seen alone.
        diag::Capture capture;
        system::Sound sound;
        EXPECT_FALSE(sound.init(nullptr));
        EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{c.message});
        EXPECT_EQ(sound.getEngine(), nullptr);
        EXPECT_EQ(backend->enginesAlive, 0);
        EXPECT_FALSE(sound.registerSE(1, effect));
        EXPECT_EQ(sound.findSE(1), nullptr);
        EXPECT_EQ(backend->voices.size(), 0u);
    }
    effect->release();
}

TEST(SoundDeviceTest, NoSoundCreatesNothingAndEveryOperationAnswersFalse)
{
    // Both the dash form and the slash form with a value turn sound off.
    for (const char* argument : {"-NoSound", "/nosound=1"}) {
        SCOPED_TRACE(argument);
        win::setCommandLine({"test", argument});
        // A fresh backend for each pass, so enginesCreated counts only this pass.
        FakeBackend backend;
        sound::SourceSE* effect = makeEffect();
        diag::Capture capture;
        {
            system::Sound sound;
            ASSERT_TRUE(sound.init(nullptr));
            ASSERT_NE(sound.getDevice(), nullptr);
            EXPECT_EQ(sound.getEngine(), nullptr);
            EXPECT_EQ(backend->enginesCreated, 0);

            EXPECT_FALSE(sound.registerSE(1, effect));
            EXPECT_EQ(sound.findSE(1), nullptr);
            EXPECT_FALSE(sound.playSE(1, 1.0f, 0));
            EXPECT_FALSE(sound.isPlayingSE(1));
            sound.stopSE(1, true);
            sound.resumeSE(1);
            // Without an engine, every stream slot answers false or null.
            for (int slot = 0; slot < system::Sound::kStreamSlotCount; ++slot) {
                EXPECT_FALSE(sound.playStream(slot, -1));
                EXPECT_FALSE(sound.stopStream(slot));
                EXPECT_FALSE(sound.setStreamVolume(slot, 1.0f));
                EXPECT_EQ(sound.getStream(slot), nullptr);
            }
            sound.lateUpdate();
        }
        EXPECT_TRUE(capture.failedChecks().empty());
        effect->release();
    }
    win::setCommandLine({"test"});
}
