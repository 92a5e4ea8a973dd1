// Music streams on a scripted XAudio2 engine: buffer sizes, what is submitted
// up to the end of a track and across its loop, the stream slots' rules.
#include "qeDebug.h"
#include "qeFile.h"
#include "sysSound.h"
#include "testSoundFixtures.h"
#include "winCommandLine.h"
#include "xaudio2Fake.h"

#include <gtest/gtest.h>

#include <vorbis/vorbisfile.h>

#include <filesystem>

using namespace qe;
using namespace soundtest;
using xaudio2::fake::FakeBackend;
using xaudio2::fake::FakeSourceVoice;

namespace {

// The PCM the decoder gives for the whole file: what a stream must submit.
std::vector<u8> decodeWhole(const std::string& path)
{
    OggVorbis_File decoder;
    std::vector<u8> pcm;
    if (ov_fopen(path.c_str(), &decoder) != 0) {
        return pcm;
    }
    char chunk[4096];
    int section = 0;
    long got = 0;
    // ov_read is asked for little-endian (0), 16-bit (2), signed (1) samples; the loop stops at
    // end of file (0) or on a decoding error (negative), keeping what was read so far.
    while ((got = ov_read(&decoder, chunk, sizeof(chunk), 0, 2, 1, &section)) > 0) {
        pcm.insert(pcm.end(), chunk, chunk + got);
    }
    ov_clear(&decoder);
    return pcm;
}

std::vector<u8> joined(const FakeSourceVoice& voice)
{
    std::vector<u8> all;
    // Concatenates the submissions in order, so comparisons check content and order but not where
    // buffers were split.
    for (const auto& bytes : voice.submittedBytes) {
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    return all;
}

// Each test gets a Sound initialized over a new FakeBackend; backend_ is declared before sound_,
// so it is built first and destroyed last, outliving every voice the sound makes.
class SoundStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::setCommandLine({"test"});
        folder_ = makeTempFolder();
        ASSERT_TRUE(sound_.init(nullptr));
    }
    void TearDown() override
    {
        // term must leave no live voice and must not have called into a voice after destroying it.
        sound_.term();
        EXPECT_EQ(backend_->callsOnDestroyedVoices, 0);
        EXPECT_EQ(backend_->liveVoices(), 0);
        std::filesystem::remove_all(folder_);
    }

    std::string writeTrack(const std::string& name, int channels, int rate, int frames)
    {
        // Reusing a name overwrites the earlier file.
        const std::string path = folder_ + "/" + name;
        EXPECT_TRUE(writeFile(path, encodeOgg(channels, rate, sine(channels, rate, frames, 440.0))));
        return path;
    }

    sound::SourceStream* makeSource(const std::string& path)
    {
        sound::SourceStream* source = sound_.createStreamSource(path.c_str());
        EXPECT_NE(source, nullptr);
        return source;
    }

    // Plays buffers out one at a time, as XAudio2 would, with a late update
    // after each; stops when the stream finished or after the limit.
    int playOut(int slot, int limit)
    {
        sound::StreamContext* context = sound_.getStream(slot);
        auto* voice = static_cast<FakeSourceVoice*>(context->getVoice());
        int frames = 0;
        // The first update lets the stream queue its opening buffers; after that each pass marks
        // one buffer played and updates once, and the count returned equals limit when the stream
        // never finished.
        sound_.lateUpdate();
        while (!context->isFinished() && frames < limit) {
            voice->finishBuffer();
            sound_.lateUpdate();
            ++frames;
        }
        return frames;
    }

    FakeSourceVoice* voiceOf(int slot) { return static_cast<FakeSourceVoice*>(sound_.getStream(slot)->getVoice()); }

    FakeBackend backend_;
    system::Sound sound_;
    std::string folder_;
};

}  // namespace

TEST_F(SoundStreamTest, BufferSizeIsAQuarterSecondOfWholeFrames)
{
    // The buffer is a quarter of nAvgBytesPerSec rounded down to a whole block: 176400 / 4 = 44100
    // is already a multiple of 4; 44100 / 4 = 11025 drops to 11024 for blocks of 2 or 4; 22050 is
    // not a multiple of 4, which is reported, and its quarter is 5512.
    const struct {
        int channels;
        int rate;
        u16 blockAlign;
        u32 averageBytes;
        u32 bufferSize;
        bool reported;
    } cases[] = {
        {2, 44100, 4, 176400, 44100, false},
        {1, 11025, 2, 22050, 5512, true},   // not a multiple of 4
        {1, 22050, 2, 44100, 11024, false},  // a quarter would split a frame
        {2, 11025, 4, 44100, 11024, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        // A tenth of a second is enough to open the track; every case reuses the same file name.
        sound::SourceStream* source = makeSource(writeTrack("size.ogg", c.channels, c.rate, c.rate / 10));
        ASSERT_NE(source, nullptr);
        const xaudio2::WAVEFORMATEX& format = source->waveFormat;
        EXPECT_EQ(format.wFormatTag, 1);
        EXPECT_EQ(format.nChannels, c.channels);
        EXPECT_EQ(format.nSamplesPerSec, static_cast<u32>(c.rate));
        EXPECT_EQ(format.wBitsPerSample, 16);
        EXPECT_EQ(format.nBlockAlign, c.blockAlign);
        EXPECT_EQ(format.nAvgBytesPerSec, c.averageBytes);
        EXPECT_EQ(format.cbSize, 0);

        diag::Capture capture;
        const int slot = sound_.openStream(source, -1);
        source->release();
        ASSERT_EQ(slot, 0);
        EXPECT_EQ(sound_.getStream(slot)->getBufferSize(), c.bufferSize);
        EXPECT_EQ(capture.failedChecks(),
                  c.reported ? std::vector<std::string>{"割り切れないとまずい"} : std::vector<std::string>{});
        EXPECT_EQ(sound_.getStream(slot)->getLoopSample(), 0);  // opening sets it
        EXPECT_FALSE(sound_.getStream(slot)->isPlaying());
        // Frees slot 0 so the next case opens into it again.
        EXPECT_TRUE(sound_.stopStream(slot));
    }
}

TEST_F(SoundStreamTest, TrackWithoutLoopIsSubmittedToItsLastSampleAndFinishes)
{
    // 0.6 s at 22050 Hz: two full quarter-second buffers and a shorter piece.
    const std::string path = writeTrack("once.ogg", 1, 22050, 22050 * 6 / 10);
    // 0.6 s of mono 16-bit is 26460 bytes; with 11024-byte buffers that is 11024 + 11024 + 4412,
    // the three submissions checked below.
    const std::vector<u8> expected = decodeWhole(path);
    sound::SourceStream* source = makeSource(path);
    // Asks for slot 2 explicitly; the returned slot must match.
    const int slot = sound_.openStream(source, 2);
    source->release();
    ASSERT_EQ(slot, 2);
    ASSERT_TRUE(sound_.playStream(slot, -1));

    diag::Capture capture;
    playOut(slot, 100);
    sound::StreamContext* context = sound_.getStream(slot);
    ASSERT_NE(context, nullptr);  // a finished stream stays in its slot
    EXPECT_TRUE(context->isFinished());
    EXPECT_FALSE(context->isPlaying());
    FakeSourceVoice* voice = voiceOf(slot);
    EXPECT_EQ(joined(*voice), expected);
    ASSERT_EQ(voice->submitted.size(), 3u);
    EXPECT_LT(voice->submitted.back().AudioBytes, context->getBufferSize());
    // The test expects the end-of-stream flag and the stream context on every buffer of a track
    // without a loop, not just on the last.
    for (const auto& buffer : voice->submitted) {
        EXPECT_EQ(buffer.Flags, xaudio2::XAUDIO2_END_OF_STREAM);
        EXPECT_EQ(buffer.pContext, context);
    }
    EXPECT_TRUE(capture.failedChecks().empty());
    EXPECT_TRUE(capture.contains("QE.XAudio2: StreamSound Last Buffering"));
    EXPECT_TRUE(capture.contains("QE.XAudio2: StreamSound is Finished"));

    // Nothing more happens to a finished stream.
    const size_t submitted = voice->submitted.size();
    // A further update of a finished stream submits nothing.
    sound_.lateUpdate();
    EXPECT_EQ(voice->submitted.size(), submitted);
    EXPECT_TRUE(sound_.stopStream(slot));
    // Stopping frees the slot and destroys the voice, as the message checked next shows.
    EXPECT_EQ(sound_.getStream(slot), nullptr);
    EXPECT_TRUE(capture.contains("QE.XAudio2: Stream Voice Destroy."));
}

TEST_F(SoundStreamTest, LoopContinuesFromTheLoopSampleWithoutAGap)
{
    const int frames = 22050 * 6 / 10;
    const std::string path = writeTrack("loop.ogg", 1, 22050, frames);
    const std::vector<u8> once = decodeWhole(path);
    for (const s32 loopSample : {0, 5000}) {
        SCOPED_TRACE(loopSample);
        sound::SourceStream* source = makeSource(path);
        const int slot = sound_.openStream(source, 0);
        source->release();
        ASSERT_TRUE(sound_.playStream(slot, loopSample));

        diag::Capture capture;
        // Twelve 11024-byte buffers are 132288 bytes, about five rounds of the 26460-byte track,
        // so the loop point is crossed several times; a looping stream never finishes, so playOut
        // uses its full limit.
        EXPECT_EQ(playOut(slot, 12), 12);
        EXPECT_FALSE(sound_.getStream(slot)->isEndReached());
        FakeSourceVoice* voice = voiceOf(slot);
        std::vector<u8> expected = once;
        // Expected output is one whole track followed by repeats from the loop sample, cut to the
        // length actually played.
        while (expected.size() < joined(*voice).size()) {
            // Mono 16-bit data has 2 bytes per sample, so loop sample 5000 starts each repeat at
            // byte 10000.
            expected.insert(expected.end(), once.begin() + loopSample * 2, once.end());
        }
        const std::vector<u8> played = joined(*voice);
        expected.resize(played.size());
        EXPECT_EQ(played, expected);
        for (const auto& buffer : voice->submitted) {
            // A looping stream never flags end of stream, and every buffer is full even where it
            // spans the loop point.
            EXPECT_EQ(buffer.Flags, 0u);
            EXPECT_EQ(buffer.AudioBytes, sound_.getStream(slot)->getBufferSize());
        }
        EXPECT_TRUE(capture.contains("QE.XAudio2: Now Seek To Loop. Sample(" + std::to_string(loopSample) + ")"));
        EXPECT_TRUE(capture.failedChecks().empty());
    }
}

TEST_F(SoundStreamTest, ARefusedPieceIsSentAgainBeforeDecodingFurther)
{
    // 1.1 s at 22050 Hz: four full quarter-second buffers and a shorter piece.
    // The first update queues pieces 0 and 1, each later one a single piece.
    const std::string path = writeTrack("refused.ogg", 1, 22050, 22050 * 11 / 10);
    // 1.1 s of mono 16-bit is 48510 bytes: four 11024-byte pieces and a last one of 4414.
    const std::vector<u8> once = decodeWhole(path);
    struct Case {
        const char* what;
        s32 loopSample;
        size_t refused;  // index of the submission XAudio2 refuses
    };
    const Case cases[] = {
        {"first piece", -1, 0},
        {"a middle piece", -1, 2},
        {"the last, shorter piece", -1, 4},
        {"a piece of a looping stream", 0, 3},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        sound::SourceStream* source = makeSource(path);
        const int slot = sound_.openStream(source, 0);
        source->release();
        ASSERT_TRUE(sound_.playStream(slot, test.loopSample));
        sound::StreamContext* context = sound_.getStream(slot);
        FakeSourceVoice* voice = voiceOf(slot);

        diag::Capture capture;
        bool refused = false;
        // Stops after 20 frames, at the end of the stream, or at nine submissions, enough to pass
        // the refused index and, when looping, the loop point.
        for (int frame = 0; frame < 20 && !context->isFinished() && voice->submitted.size() < 9; ++frame) {
            // Arms one refusal just before the update that would send the chosen piece.
            if (!refused && voice->submitted.size() == test.refused) {
                voice->submitResult = xaudio2::E_FAIL;
            }
            sound_.lateUpdate();
            // submitResult is still set after the refused update, so this branch runs on that
            // frame; the extra update then has to resend the same piece before any buffer is
            // marked played.
            if (voice->submitResult != xaudio2::S_OK) {
                voice->submitResult = xaudio2::S_OK;
                refused = true;
                sound_.lateUpdate();  // the next frame, before anything played
            }
            voice->finishBuffer();
        }
        ASSERT_TRUE(refused);
        // Exactly one warning, from the single refused update.
        EXPECT_EQ(capture.warnings(), std::vector<std::string>{"ストリームサウンドの更新に失敗"});

        std::vector<u8> expected = once;
        // With loop sample 0 the repeats start at byte 0, so expected is whole tracks back to
        // back, cut to what was sent; a piece sent twice or skipped would break the equality.
        if (test.loopSample == 0) {
            while (expected.size() < joined(*voice).size()) expected.insert(expected.end(), once.begin(), once.end());
            expected.resize(joined(*voice).size());
        } else {
            EXPECT_TRUE(context->isFinished());
        }
        EXPECT_EQ(joined(*voice), expected);
        EXPECT_TRUE(sound_.stopStream(slot));
    }
}

TEST_F(SoundStreamTest, LoopThatCannotContinueEndsTheStreamWithAReport)
{
    const int frames = 22050 * 6 / 10;
    const std::string path = writeTrack("badloop.ogg", 1, 22050, frames);
    const std::vector<u8> once = decodeWhole(path);
    // A loop at the last frame leaves nothing to decode, ten times the length cannot be sought to,
    // and -2 is reported twice as a bad loop sample before the buffer check; each case must still
    // end the stream.
    const struct {
        s32 loopSample;
        std::vector<std::string> checks;
    } cases[] = {
        {frames, {"ループ指定時にはバッファは必ず埋まるはず"}},           // at the end: nothing to play
        {frames * 10, {"ループ指定時にはバッファは必ず埋まるはず"}},      // seek fails
        {-2, {"ループサンプル指定が異常", "ループサンプル指定が異常", "ループ指定時にはバッファは必ず埋まるはず"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loopSample);
        sound::SourceStream* source = makeSource(path);
        const int slot = sound_.openStream(source, 1);
        source->release();
        diag::Capture capture;
        ASSERT_TRUE(sound_.playStream(slot, c.loopSample));
        EXPECT_EQ(sound_.getStream(slot)->getLoopSample(), c.loopSample);  // stored in any case
        // Fewer than 50 updates means the stream finished instead of looping.
        EXPECT_LT(playOut(slot, 50), 50);
        EXPECT_TRUE(sound_.getStream(slot)->isFinished());
        EXPECT_EQ(capture.failedChecks(), c.checks);
        // Everything up to the end was submitted once, nothing after it.
        EXPECT_EQ(joined(*voiceOf(slot)), once);
    }
}

TEST_F(SoundStreamTest, DamagedTrackEndsWithoutHanging)
{
    const std::string path = writeTrack("damaged.ogg", 1, 22050, 22050 * 2);
    std::vector<u8> bytes = readFile(path);
    // Past the headers, inside the audio pages.
    for (size_t i = bytes.size() * 3 / 4; i < bytes.size() * 3 / 4 + 64; ++i) {
        // XORs 64 bytes three quarters into a two-second track, past the headers, so the source
        // still opens.
        bytes[i] ^= 0x5A;
    }
    ASSERT_TRUE(writeFile(path, bytes));
    sound::SourceStream* source = makeSource(path);
    ASSERT_NE(source, nullptr);
    const int slot = sound_.openStream(source, -1);
    source->release();
    ASSERT_TRUE(sound_.playStream(slot, -1));
    // Fewer than 200 updates: the damaged data ends the stream rather than stalling it.
    EXPECT_LT(playOut(slot, 200), 200);
    EXPECT_TRUE(sound_.getStream(slot)->isFinished());
}

TEST_F(SoundStreamTest, SlotRules)
{
    const std::string path = writeTrack("slots.ogg", 1, 22050, 2205);
    sound::SourceStream* source = makeSource(path);
    diag::Capture capture;
    const std::vector<std::string> over{"スロットオーバー"};
    const std::vector<std::string> none;

    // Slots run from 0 to 7: asking for 8 is reported, and a null source is reported as a bad
    // argument.
    EXPECT_EQ(sound_.openStream(source, 8), -1);
    EXPECT_EQ(capture.failedChecks(), over);
    capture.clear();
    EXPECT_EQ(sound_.openStream(nullptr, -1), -1);
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"arg == NULL"});
    capture.clear();

    // -1 takes the lowest free slot, so eight opens fill 0 to 7 in order.
    for (int expected = 0; expected < 8; ++expected) {
        EXPECT_EQ(sound_.openStream(source, -1), expected);
    }
    EXPECT_EQ(sound_.openStream(source, -5), -1);  // all in use, no message
    EXPECT_EQ(capture.failedChecks(), none);

    // Opening an occupied, playing slot stops the old stream first.
    ASSERT_TRUE(sound_.playStream(3, -1));
    FakeSourceVoice* old = voiceOf(3);
    // Reopening slot 3 while it plays stops the old voice once, destroys it and gives the slot a
    // new voice.
    EXPECT_EQ(sound_.openStream(source, 3), 3);
    EXPECT_EQ(old->stopCalls, 1);
    EXPECT_TRUE(old->destroyed);
    EXPECT_NE(voiceOf(3), old);

    // Volume: only an occupied slot answers true; only a playing stream changes.
    EXPECT_TRUE(sound_.setStreamVolume(4, 0.3f));
    // The slot is open but not playing, so the voice keeps its full volume.
    EXPECT_EQ(voiceOf(4)->volume, 1.0f);
    ASSERT_TRUE(sound_.playStream(4, 0));
    EXPECT_TRUE(sound_.setStreamVolume(4, 1.5f));
    EXPECT_EQ(voiceOf(4)->volume, 1.5f);  // not clamped
    EXPECT_EQ(capture.failedChecks(), none);

    const struct {
        int slot;
        bool reported;
    } outside[] = {{-1, false}, {-2, true}, {8, true}, {100, true}};
    for (const auto& c : outside) {
        SCOPED_TRACE(c.slot);
        capture.clear();
        EXPECT_FALSE(sound_.playStream(c.slot, -1));
        EXPECT_FALSE(sound_.setStreamVolume(c.slot, 1.0f));
        EXPECT_EQ(capture.failedChecks().size(), c.reported ? 2u : 0u);
        capture.clear();
        EXPECT_FALSE(sound_.stopStream(c.slot));  // -1 is out of range here too
        EXPECT_EQ(capture.failedChecks(), over);
    }

    capture.clear();
    // Stopping an open slot succeeds once; after that the empty slot refuses stop, play and volume
    // without a report.
    EXPECT_TRUE(sound_.stopStream(5));
    EXPECT_FALSE(sound_.stopStream(5));
    EXPECT_FALSE(sound_.playStream(5, -1));
    EXPECT_FALSE(sound_.setStreamVolume(5, 1.0f));
    EXPECT_EQ(capture.failedChecks(), none);
    // Slot 5 is the only free one here, since every other slot is still open.
    EXPECT_EQ(sound_.openStream(source, -1), 5);  // the first free slot
    source->release();
}

TEST(SoundStreamSourceTest, OggSeekCallbackAndOpenFailures)
{
    // A 10-byte memory stream drives the decoder callbacks: a seek returns 0 only when the
    // position lands where it was asked, and -1 otherwise.
    auto* block = new MemoryBlockT<0>;
    ASSERT_TRUE(block->allocate(10));
    MemoryStream stream;
    ASSERT_TRUE(stream.open(block, eStreamRead, "NotSet"));
    block->release();

    EXPECT_EQ(sound::oggSeek(&stream, 3, SEEK_SET), 0);
    EXPECT_EQ(sound::oggTell(&stream), 3);
    EXPECT_EQ(sound::oggSeek(&stream, 0, SEEK_END), -1);  // moved, but not to 0
    EXPECT_EQ(stream.getPosition(), 10u);
    EXPECT_EQ(sound::oggSeek(&stream, 20, SEEK_SET), -1);  // clamped to 10
    diag::Capture capture;
    // An unknown origin reaches the switch default check.
    EXPECT_EQ(sound::oggSeek(&stream, 0, 7), -1);
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"switch default"});
    EXPECT_EQ(sound::oggClose(&stream), 0);

    // Data the decoder cannot open gives no source.
    capture.clear();
    // Bytes that are not Ogg and a missing file both give a null source without a failed check;
    // only the null argument to openOggStream is reported.
    const std::string folder = makeTempFolder();
    const std::string notOgg = folder + "/not.ogg";
    ASSERT_TRUE(writeFile(notOgg, std::vector<u8>(300, 0x42)));
    EXPECT_EQ(sound::SourceStream::createFromPath(nullptr, notOgg.c_str()), nullptr);
    EXPECT_EQ(sound::SourceStream::createFromPath(nullptr, (folder + "/missing.ogg").c_str()), nullptr);
    EXPECT_EQ(sound::openOggStream(nullptr, &stream), -1);
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"arg == NULL"});

    // A default-constructed source has no data, so opening a memory stream from it fails with a
    // check.
    sound::SourceStream empty;
    capture.clear();
    EXPECT_EQ(empty.openMemoryStream(), nullptr);
    EXPECT_EQ(capture.failedChecks(), std::vector<std::string>{"無効オブジェクト"});
    std::filesystem::remove_all(folder);
}

TEST(SoundStreamSourceTest, NoSoundOpensNoStream)
{
    // With -NoSound, init still succeeds, but no engine is created and every open, at any slot,
    // returns -1 without a report.
    win::setCommandLine({"test", "-NoSound"});
    // Declared before sound, so it outlives it and can be asked afterwards how many engines were
    // created.
    FakeBackend backend;
    const std::string folder = makeTempFolder();
    const std::string path = folder + "/track.ogg";
    ASSERT_TRUE(writeFile(path, encodeOgg(1, 22050, sine(1, 22050, 2205, 440.0))));
    {
        system::Sound sound;
        ASSERT_TRUE(sound.init(nullptr));
        sound::SourceStream* source = sound.createStreamSource(path.c_str());
        ASSERT_NE(source, nullptr);  // the data is still read
        diag::Capture capture;
        EXPECT_EQ(sound.openStream(source, -1), -1);
        EXPECT_EQ(sound.openStream(source, 2), -1);
        EXPECT_EQ(sound.getStream(2), nullptr);
        EXPECT_TRUE(capture.failedChecks().empty());
        source->release();
    }
    EXPECT_EQ(backend->enginesCreated, 0);
    std::filesystem::remove_all(folder);
    // Restores the plain command line so later tests do not run with -NoSound.
    win::setCommandLine({"test"});
}
