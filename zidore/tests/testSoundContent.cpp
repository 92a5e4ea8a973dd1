// The build's own sound content (made by sfxgen from data/sound/) as the game
// loads it: every listed effect registers without a failed check, the numbers
// the game plays exist, every music track plays and is longer than its loop.
#include "SoundZo.h"
#include "qeDebug.h"
#include "qeFile.h"
#include "soundZoFixtures.h"
#include "winCommandLine.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <gtest/gtest.h>

#include <filesystem>

using namespace qe;

namespace {

// The built resources root gets a trailing slash before paramsFor receives it.
const std::string kBuiltRoot = std::string(QE_BUILT_RESOURCES) + "/";

TEST(SoundContent, EveryEffectTheGamePlaysIsListedAndLoads)
{
    // The command line carries no -NoSound, so init must bring up the engine rather than the
    // silent mode.
    win::setCommandLine({"test"});
    // The dummy driver lives for the whole test, so FAudio can start without a sound device.
    const soundzotest::DummyAudioDriver audioDriver;
    SoundZo sound;
    diag::Capture capture;
    const EngineInitParams params = soundzotest::paramsFor(kBuiltRoot);
    ASSERT_TRUE(sound.init(&params));
    ASSERT_NE(sound.getEngine(), nullptr);
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
    EXPECT_TRUE(capture.boxes().empty()) << capture.text();
    // These are the numbers the game plays, plus 10 to 25 added below: 28 effects that must all
    // resolve through findSE.
    std::vector<u32> played = {0, 7, 8, 30, 31, 32, 43, 45, 65, 74, 76, 102};
    for (u32 number = 10; number <= 25; ++number) {
        played.push_back(number);
    }
    for (const u32 number : played) {
        EXPECT_NE(sound.findSE(number), nullptr) << number;
    }
    // Every member of the specific-effect set must resolve as well.
    for (const u32 number : sound.getSpecificSESet()) {
        EXPECT_NE(sound.findSE(number), nullptr) << number;
    }
    EXPECT_TRUE(sound.playSE(16, 1.0f, 0));
}

TEST(SoundContent, EveryTrackPlaysAndIsLongerThanItsLoopStart)
{
    win::setCommandLine({"test"});
    const soundzotest::DummyAudioDriver audioDriver;
    SoundZo sound;
    diag::Capture capture;
    const EngineInitParams params = soundzotest::paramsFor(kBuiltRoot);
    ASSERT_TRUE(sound.init(&params));
    const SoundPack& pack = sound.getPack();
    // The build's pack must hold at least three tracks.
    ASSERT_GE(pack.getEntryCount(), 3u);
    for (u32 index = 0; index < pack.getEntryCount(); ++index) {
        const SoundPackEntry& entry = *pack.getEntry(index);
        // Each entry is read by opening the pack file afresh and seeking to its offset. The
        // entry's size bytes then form the source stream.
        std::unique_ptr<File> file = File::create(pack.getPath().c_str(), eStreamRead);
        ASSERT_TRUE(file && file->seekExact(static_cast<s64>(entry.offset), eSeekBegin));
        sound::SourceStream* source = sound::SourceStream::create(nullptr, *file, entry.size);
        ASSERT_NE(source, nullptr) << entry.key;
        std::unique_ptr<MemoryStream> ogg = source->openMemoryStream();
        OggVorbis_File decoder;
        ASSERT_EQ(sound::openOggStream(&decoder, ogg.get()), 0);
        // ov_pcm_total with -1 gives the whole stream's sample count, which must exceed the loop
        // start.
        EXPECT_GT(ov_pcm_total(&decoder, -1), entry.loopStart) << entry.key;  // in samples
        // The decoder is cleared while ogg still holds its memory stream. The source is released
        // after that, and ogg goes at the end of the iteration.
        ov_clear(&decoder);
        source->release();
        EXPECT_TRUE(sound.playBGM(entry.key)) << entry.key;
    }
    EXPECT_TRUE(capture.failedChecks().empty()) << capture.text();
}

}  // namespace
