// Records the input file the gauntlet's window test plays (mission 15, the
// ring of small enemies): a player at the pad plays the mission headless,
// frame by frame, through the game's own input path, and the game's own
// recording keeps every frame's input. The player breaks the pot, then walks
// to the nearest enemy, hops in over what it sends along the ground and
// swings combos. The game runs alike for alike input from a program's start,
// so the file plays back the same in the window from the same title.
// Not a check: run it by hand when the mission, its enemies or the player
// change, then look the new file over:
//   zidore_record_gauntlet   (writes replays/ms015_gauntlet.txt beside this
//                             file, or the file named by QE_GAUNTLET_OUT)
#include "headlessMissionFixture.h"
#include "SysCharacter.h"
#include "TaskCharacter.h"
#include "qeCamera.h"
#include "qeFile.h"
#include "qeInputReplay.h"
#include "qeTask.h"
#include "qeView.h"
#include "titleMission.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kMission = 15;
constexpr int kFrameLimit = 12000;

float flatLength(const qe::math::Vector3& v) { return std::sqrt(v.x * v.x + v.z * v.z); }

// The live characters of a group, nearest to the point first.
std::vector<TaskCharacter*> liveOfGroup(qe::s32 group, const qe::math::Vector3& from)
{
    std::vector<TaskCharacter*> found;
    const qe::system::Task* tasks = qe::system::Task::getInstance();
    if (!tasks) return found;
    for (int list = 0; list < qe::system::Task::kListCount; ++list) {
        for (const qe::system::Task::Node* node = tasks->firstNode(list); node; node = node->next) {
            auto* chara = node->removed ? nullptr : dynamic_cast<TaskCharacter*>(node->task);
            if (chara && chara->getCharaGroup() == group && chara->isCharaAlive() && chara->isAlive()) {
                found.push_back(chara);
            }
        }
    }
    std::sort(found.begin(), found.end(), [&from](TaskCharacter* a, TaskCharacter* b) {
        return flatLength(*a->getPos() - from) < flatLength(*b->getPos() - from);
    });
    return found;
}

// The left stick's words for a walk along the world direction, as the
// player reads the stick against the camera's view.
std::string stickToward(const qe::math::Vector3& to)
{
    qe::math::Vector3 forward(0.0f, 0.0f, -1.0f);
    if (const qe::task::Camera* camera = qe::render::getCurrentCamera()) {
        qe::math::Vector3 look = camera->target - camera->eye;
        look.y = 0.0f;
        qe::math::safeNormalize(forward, look);
    }
    const qe::math::Vector3 side(forward.z, 0.0f, -forward.x);
    const float length = flatLength(to);
    if (length < 1.0f) return "";
    const float x = (to.x * side.x + to.z * side.z) / length;
    const float y = (to.x * forward.x + to.z * forward.z) / length;
    return "axis x " + std::to_string(static_cast<int>(-1000.0f * x)) + " axis y " +
           std::to_string(static_cast<int>(-1000.0f * y));
}

// A player at the pad. Each decision is a short run of frames handed to the
// game as a replay, so its presses go in where a pad's would.
class GauntletPlayer {
public:
    explicit GauntletPlayer(std::string folder) : runFile_(std::move(folder) + "/run.txt") {}

    // Between frames: the next decision once the last one has been played.
    void step()
    {
        if (qe::input::isReplaying()) return;
        if (TaskCharacter* player = currentPlayer()) play(decide(*player));
    }

private:
    std::string decide(TaskCharacter& player)
    {
        const qe::math::Vector3 at = *player.getPos();
        std::vector<TaskCharacter*> targets = liveOfGroup(TaskCharacter::GroupGimmick, at);
        const bool pot = !targets.empty();
        if (!pot) targets = liveOfGroup(TaskCharacter::GroupZako, at);
        if (targets.empty()) return "10\n";
        const qe::math::Vector3 to = *targets.front()->getPos() - at;
        const qe::math::Vector3 away(-to.x, 0.0f, -to.z);
        const float distance = flatLength(to);
        if (distance > 110.0f) {
            combo_ = 0;
            // The last steps to an enemy in a hop, over what it sends along the ground.
            if (distance < 200.0f && !pot) return "1 " + stickToward(to) + " button 0\n8 " + stickToward(to) + "\n";
            return "4 " + stickToward(to) + "\n";
        }
        if (distance < 50.0f) return "4 " + stickToward(away) + "\n";
        // One on the wing: a jump and a swing.
        if (to.y > 60.0f) return "1 " + stickToward(to) + " button 0\n6\n1 button 1\n10\n";
        // A three-hit combo, one swing a decision, facing it before the first.
        static const char* const swings[] = {"1 button 1\n14\n", "1 button 1\n22\n", "1 button 1\n30\n"};
        const std::string swing = (combo_ == 0 ? "2 " + stickToward(to) + "\n" : std::string()) + swings[combo_];
        combo_ = (combo_ + 1) % 3;
        return swing;
    }

    void play(const std::string& runs)
    {
        std::ofstream(runFile_) << "DovaAction input replay 1\n" << runs;
        qe::input::startReplay(runFile_.c_str());
    }

    std::string runFile_;
    int combo_ = 0;
};

class RecordGauntlet : public HeadlessMissionFixture {};

TEST_F(RecordGauntlet, ThePlayerAtThePadClearsTheRing)
{
    namespace fs = std::filesystem;
    fs::remove(folder_ / "resource");
    ASSERT_TRUE(qetest::useTitleMission(folder_.path(), qetest::titleJumpingTo(kMission)));
    qetest::linkBuiltMissions(folder_.path(), {"ms015.bnt", "ms002.bnt"});

    const std::string recorded = folder_.path() + "/recorded.txt";
    ASSERT_TRUE(startAt(105, {"-record", recorded}));
    GauntletPlayer player(folder_.path());
    bool entered = false;
    const int frames = runUntil(
        [&] {
            entered = entered || missionIs(kMission);
            if (missionIs(kMission)) player.step();
            return entered && !missionIs(kMission);
        },
        kFrameLimit);
    shutdownGame();  // ends the recording, which is written then
    started_ = false;

    std::printf("%d frames\n", frames);
    for (const std::string& line : linesWith({"zako: killed", "pot broken", "ms015: "})) std::printf("%s\n", line.c_str());
    // A run that did not clear the ring leaves the file as it was.
    ASSERT_TRUE(capture_.contains("ms015: cleared"));
    ASSERT_FALSE(capture_.contains("ms015: player down"));

    std::ifstream in(recorded);
    std::string header;
    ASSERT_TRUE(std::getline(in, header)) << "nothing recorded";
    std::ostringstream body;
    body << in.rdbuf();
    const std::string text = header + "\n" +
                             "# Mission 15 on the default pad layout, from the program's start: the\n"
                             "# player breaks the pot, then walks to the nearest enemy of the ring,\n"
                             "# hops in over what it sends along the ground and swings combos\n"
                             "# (button 1), jumping (button 0) at the crow on the wing. Recorded by\n"
                             "# zidore_record_gauntlet.\n" +
                             body.str();
    const char* output = std::getenv("QE_GAUNTLET_OUT");
    EXPECT_TRUE(qe::writeFileSafely(output ? output : QE_REPLAY_DIR "/ms015_gauntlet.txt",
                                    [&text](qe::StreamBase& stream) { return stream.writeExact(text.data(), text.size()); }));
}

}  // namespace
