// The small enemies of the game in its window, played from recorded input
// files. The fairy mission: both fairy classes come with their own models
// and motions, stroll and rest while the player is far, fire volleys and
// charge with a trailing tackle as the player comes nearer, and fall to the
// player's combos; the mission then keeps its record and goes on. The
// gauntlet: the player walks the ring of every small enemy kind by itself,
// breaks the pot on the way and cuts each one down.
#include "SoundZo.h"
#include "TaskYosei.h"
#include "missionWindowFixture.h"
#include "qeTask.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

class SmallEnemyWindow : public MissionWindowFixture {
protected:
    // What the running game shows of the fairies, looked at between frames.
    void watchFairies()
    {
        if (auto* sound = dynamic_cast<SoundZo*>(qe::system::Sound::getInstance())) {
            for (const qe::u32 number : {16u, 17u, 18u}) {
                if (sound->countPlayingVoices(number) > 0) soundsHeard_.insert(number);
            }
        }
        const qe::system::Task* tasks = qe::system::Task::getInstance();
        if (!tasks) return;
        for (int list = 0; list < qe::system::Task::kListCount; ++list) {
            for (const qe::system::Task::Node* node = tasks->firstNode(list); node; node = node->next) {
                const auto* fairy = node->removed ? nullptr : dynamic_cast<const TaskYosei*>(node->task);
                if (!fairy) continue;
                if (!fairy->trail.getSegments().empty()) trailSeen_ = true;
                if (fairy->getModel()) modelled_ = true;
            }
        }
    }

    // The second word of each line that contains the text: "ms013: spawned
    // TaskYosei 12" gives TaskYosei.
    std::multiset<std::string> namesAfter(const std::string& text) const
    {
        std::multiset<std::string> names;
        for (const std::string& line : linesWith({text})) {
            std::istringstream words(line.substr(line.find(text) + text.size()));
            std::string name;
            words >> name;
            names.insert(name);
        }
        return names;
    }

    std::set<qe::u32> soundsHeard_;
    bool trailSeen_ = false;
    bool modelled_ = false;
};

TEST_F(SmallEnemyWindow, TheFairyMissionPlayedFromRecordedInput)
{
    startAtMission(13, {"ms013.bnt", "ms002.bnt"});
    const int status = runGame({"-replay", QE_REPLAY_DIR "/ms013_fairies.txt", "-demoexit"}, [&](CQeBaseApp&) {
        qetest::whenReady(
            "the mission after the fairies",
            [this] {
                watchFairies();
                return missionIs(2);
            },
            [] {}, quit());
    });
    EXPECT_EQ(0, status);
    EXPECT_LT(frames_, kFrameLimit) << "the fairy mission did not end by itself";

    const std::multiset<std::string> both = {"TaskYosei", "TaskYoseiW"};
    EXPECT_EQ(both, namesAfter("ms013: spawned "));
    EXPECT_EQ(both, namesAfter("ms013: killed "));
    EXPECT_EQ(both, namesAfter("ms013: removed "));
    EXPECT_TRUE(modelled_) << "the fairies came without their models";

    // Strolling and resting far off, volleys and tackles nearer: every action
    // state of the fairies was seen in the log.
    std::set<int> states;
    for (const std::string& line : linesWith({"ms013: "})) {
        if (line.find(" state ") != std::string::npos) states.insert(std::stoi(line.substr(line.rfind(' ') + 1)));
    }
    for (const int state : {2, 3, 4, 5}) EXPECT_TRUE(states.count(state)) << "no fairy in state " << state;
    EXPECT_TRUE(soundsHeard_.count(16)) << "no volley was heard";
    EXPECT_TRUE(soundsHeard_.count(17)) << "no tackle was heard";
    EXPECT_TRUE(soundsHeard_.count(18)) << "no fairy's death was heard";
    EXPECT_TRUE(trailSeen_) << "no tackle left a trail";

    // The player's own swings brought both down: nothing was left to the mission.
    EXPECT_TRUE(linesWith({"ms013: left over"}).empty());
    EXPECT_EQ((std::vector<std::string>{"ms013: mission 13", "ms013: placed 2", "ms013: player at 700",
                                        "ms013: player at 400", "ms013: player at 200", "ms013: fairies cleared",
                                        "ms013: kills 2, record kept", "ms002: mission 2"}),
              linesWith({"ms013: mission", "ms013: placed", "ms013: player at", "ms013: fairies", "ms013: kills",
                         "ms002: mission"}));
    EXPECT_FALSE(capture_.contains("Error:"));
}

// The file was recorded headless by zidore_record_gauntlet from a program
// just started; the game runs alike for alike input, so the same frames
// come out here.
TEST_F(SmallEnemyWindow, TheGauntletPlayedFromRecordedInput)
{
    startAtMission(15, {"ms015.bnt", "ms002.bnt"});
    const int status = runGame({"-replay", QE_REPLAY_DIR "/ms015_gauntlet.txt", "-demoexit"}, [&](CQeBaseApp&) {
        qetest::whenReady("the mission after the gauntlet", [] { return missionIs(2); }, [] {}, quit());
    }, 4 * kFrameLimit);
    EXPECT_EQ(0, status);
    EXPECT_LT(frames_, 4 * kFrameLimit) << "the gauntlet did not end by itself";

    // Every kind of the ring came and fell to the player's own swings, and
    // the pot in its first steps broke.
    const std::multiset<std::string> everyRow = {"TaskAmagaeru", "TaskAmagaeru", "TaskAmagaeru", "TaskKinoko",
                                                 "TaskKinoko",   "TaskHima",     "TaskHima",     "TaskCrowLand",
                                                 "TaskCrowAir",  "TaskZakoBase"};
    EXPECT_EQ(everyRow, namesAfter("zako: spawned "));
    EXPECT_EQ(everyRow, namesAfter("zako: killed "));
    EXPECT_EQ(1u, linesWith({": pot broken"}).size());
    EXPECT_TRUE(linesWith({"ms015: left over", "ms015: player down"}).empty());
    EXPECT_EQ((std::vector<std::string>{"ms015: player ready", "ms015: placed 11", "ms015: enemies 10",
                                        "ms015: cleared", "ms002: mission 2"}),
              linesWith({"ms015: player", "ms015: placed", "ms015: enemies", "ms015: cleared", "ms002: mission"}));
    EXPECT_FALSE(capture_.contains("Error:"));
}

}  // namespace
