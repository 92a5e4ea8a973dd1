// The sound-effect job: each passed key plays its sound once, through the
// game's sound system on FAudio's dummy driver.
#include "PlayJobTypes.h"
#include "SoundZo.h"
#include "qeDebug.h"
#include "soundZoFixtures.h"
#include "winCommandLine.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace qe;

namespace {

// Looks the property up on the job's type by the hash of its key and adds a fresh timeline for it
// to the job, so the caller only has to set keys. An unknown key passes a null property straight
// into the TimeLine constructor.
play::TimeLine* timeLineOf(play::JobData& job, const char* key)
{
    const play::TypeInfo::Property* property = job.type->getTypeInfo()->findProperty(play::hashName(key));
    auto* timeLine = new play::TimeLine(job.type, property, 0);
    job.timeLines.push_back(timeLine);
    return timeLine;
}

TEST(PlaySoundEffectJob, EachKeyPlaysItsSoundOnce)
{
    win::setCommandLine({"test"});
    qetest::TempFolder folder;
    // The list gives the two effects the ids 12 and 13; the keys below and countPlayingVoices both
    // refer to the effects by these ids, not by file name.
    folder.write("sound/SE/data/tone.se", soundzotest::seFile(2.0));
    folder.write("sound/SE/data/click.se", soundzotest::seFile(2.0, 880.0));
    folder.write("sound/listSE.csv", "12,tone,tone.wav,\n13,click,click.wav,\n");
    const std::string root = folder.path();
    const EngineInitParams params = soundzotest::paramsFor(root);
    SoundZo sound;
    ASSERT_TRUE(sound.init(&params));
    ASSERT_NE(sound.getEngine(), nullptr);

    auto* tasks = new system::Task();
    auto* plays = new system::Play();
    ASSERT_TRUE(plays->init(nullptr));
    ASSERT_TRUE(playjob::registerGameJobTypes(*plays));

    auto* play = new resource::Play();
    play->totalLength = 60;
    auto* job = new play::JobData();
    job->number = 1;
    job->start = 0;
    job->length = 60;
    job->type = plays->findJobType(play::hashName("SEPlayer"));
    ASSERT_NE(job->type, nullptr);
    // The three values follow the PlayEx label's order (num, vol, loop): effect 12 at volume 50,
    // looped. Volume 50 is later read back from the voice as 0.5.
    const std::array<s32, 3> halfLooped{12, 50, 1};
    play::TimeLine* ex = timeLineOf(*job, "PlayEx");
    // Keys at frames 0 and 30 each start one looped voice of effect 12. The first voice is still
    // playing when the second starts, so the count is 1 at frame 28 and 2 at frame 39.
    ex->setKey(0, play::Value::of(halfLooped), false);
    ex->setKey(30, play::Value::of(halfLooped), false);
    // A single PlaySimple key at frame 10 starts effect 13 once, so there is no click at frame 8
    // and exactly one voice by frame 39.
    timeLineOf(*job, "PlaySimple")->setKey(10, play::Value::of(u32(13)), false);
    ASSERT_TRUE(play->addJob(job));
    ASSERT_TRUE(play->rebuildTree());
    ASSERT_TRUE(plays->registerPlay(7, play));
    // Once the play is registered, this test drops its own reference and does not touch the play
    // again.
    play->release();

    ASSERT_NE(plays->start(7, math::kVector3Zero), 0u);
    std::array<u32, 40> voices{};
    std::array<u32, 40> clicks{};
    // Each step runs the task update and then the late update, and only then samples the voice
    // counts. The array index is therefore the frame whose keys have just been handled.
    for (size_t frame = 0; frame < voices.size(); ++frame) {
        tasks->update();
        tasks->lateUpdateTasks();
        voices[frame] = sound.countPlayingVoices(12);
        clicks[frame] = sound.countPlayingVoices(13);
    }
    EXPECT_EQ(voices[0], 1u);
    EXPECT_EQ(voices[28], 1u);
    EXPECT_EQ(voices[39], 2u);
    EXPECT_EQ(clicks[8], 0u);
    EXPECT_EQ(clicks[39], 1u);
    f32 volume = 0.0f;
    sound.findSE(12)->voices.front()->GetVolume(&volume);
    EXPECT_FLOAT_EQ(volume, 0.5f);

    // The properties read back as their fixed values.
    const play::TypeInfo::Property* exProperty = job->type->getTypeInfo()->findProperty(play::hashName("PlayEx"));
    play::Value shown;
    // Called with a null task, PlayEx still reads back {0, 100, 0}, not the keyed {12, 50, 1}. The
    // getter does not report the last value that was played.
    exProperty->getter(nullptr, 0, &shown, *exProperty);
    EXPECT_EQ((shown.as<std::array<s32, 3>>()), (std::array<s32, 3>{0, 100, 0}));

    // The play system is terminated before the task list is cleared. The sound system is shut down
    // last, after everything that could start a voice is gone.
    plays->term();
    tasks->clearAll();
    delete plays;
    delete tasks;
    sound.term();
}

}  // namespace
