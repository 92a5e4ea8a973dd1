// Mission flow: requests and switches through the game's frame table, the
// mission scene and its "Scene" class, the per-mission slots and the list of
// mission scripts.
#include "SquirrelBindCall.h"
#include "globalScriptDriver.h"
#include "missionFixture.h"
#include "qePack.h"
#include "qeRender.h"
#include "sceneMission.h"
#include "scriptTestRun.h"

#include <algorithm>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// A mission script that notes its hooks in ::log (made by the global script).
std::string missionSource(int number, const std::string& extra = "")
{
    // The number goes into every log entry so a test can tell which mission's hook ran. setupProc
    // also appends the scene's own number, so mission 1 logs "ms1 setup 1". termProc prints as
    // well as logs, so its position among the captured lines can be found.
    const std::string n = std::to_string(number);
    return "function setupProc(scene) { ::log.append(\"ms" + n + " setup \" + scene.getMissionNo()); }\n"
           "function termProc(scene) { print(\"ms" + n + " term\\n\"); ::log.append(\"ms" + n + " term\"); }\n" +
           extra;
}

class MissionFlow : public MissionFixture {
protected:
    void bootWithMissions()
    {
        // The "mission" script creates the ::log array that every mission hook appends to.
        writeMission("mission", "::log <- [];\n");
        writeMission("gameValues", "function getValue(name) { return 0.0; }\n");
        // Names come from missionName, so 1, 2 and 7 give ms001, ms002 and ms007; %03d pads only
        // up to three digits, so 1234 gives ms1234.
        for (int number : {1, 2, 7}) writeMission(missionName(number), missionSource(number));
        writeMission("ms1234", missionSource(1234));
        boot();
        // Output from booting is dropped so that later contains and lineIndex checks see only what
        // the test itself causes.
        capture_.clear();
    }

    static std::string missionName(int number)
    {
        // Sixteen bytes hold "ms", the sign and digits of any int and the terminator; 99 gives
        // "ms099", the name the not-found message below reports.
        char name[16];
        std::snprintf(name, sizeof(name), "ms%03d", number);
        return name;
    }

    // Runs mission n from the frame's switch on.
    void enter(int number)
    {
        // A request only takes effect at the next frame, so the frame call comes before the scene
        // is checked.
        requestMission(number);
        frame();
        ASSERT_NE(nullptr, getMissionScene());
        ASSERT_EQ(number, getMissionScene()->getMissionNo());
    }

    // -1 stands for no mission scene, the same value Case::runningAfter uses.
    static int runningMission() { return getMissionScene() ? getMissionScene()->getMissionNo() : -1; }

    // Gives the index of the first captured line containing text, or the line count when none
    // does. A missing line therefore sorts after every found one, which is why the last ordering
    // check compares against the size.
    std::size_t lineIndex(const std::string& text) const
    {
        const auto lines = capture_.lines();
        const auto found = std::find_if(lines.begin(), lines.end(),
                                        [&](const std::string& line) { return line.find(text) != std::string::npos; });
        return static_cast<std::size_t>(found - lines.begin());
    }
};

TEST_F(MissionFlow, RequestsAreAppliedByTheNextFrame)
{
    bootWithMissions();
    struct Case {
        const char* name;
        std::vector<int> requests;
        bool paused;
        int runningAfter;  // -1: no mission scene
        bool sameScene;    // the mission that ran before goes on
    };
    // Every case starts from mission 1, so "changes nothing" and "a missing script" leave 1
    // running in the same scene object. A refused -3 leaves the earlier request for 7 in force.
    const Case cases[] = {
        {"7 loads ms007", {7}, false, 7, false},
        {"1234 loads ms1234", {1234}, false, 1234, false},
        {"-1 changes nothing", {-1}, false, 1, true},
        {"-2 ends the mission", {-2}, false, -1, false},
        {"a missing script leaves the mission running", {99}, false, 1, true},
        {"the last of two requests wins", {7, 2}, false, 2, false},
        {"a request is consumed while paused", {7}, true, 7, false},
        {"a number below -2 is refused", {7, -3}, false, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setGamePause(false);
        enter(1);
        // The scene pointer is kept to tell a new scene object from the one already running, which
        // is what sameScene compares.
        const mission::SceneScript* before = getMissionScene();
        capture_.clear();
        for (int request : c.requests) requestMission(request);
        setGamePause(c.paused);
        frame();
        // No request is left pending after the frame in any case, the paused and refused ones
        // included.
        EXPECT_EQ(-1, getPendingMission());
        EXPECT_EQ(c.runningAfter, runningMission());
        EXPECT_EQ(c.sameScene, before == getMissionScene());
        // The scene system runs exactly the mission scene.
        EXPECT_EQ(static_cast<qe::scene::SceneBase*>(getMissionScene()), scenes_->getCurrentScene());
    }
    setGamePause(false);
    enter(1);
    capture_.clear();
    // A request for a missing script is reported with the zero-padded file name, here ms099.
    requestMission(99);
    frame();
    EXPECT_TRUE(capture_.contains("Mission script \"mission/ms099.bnt\" not found"));
    // Refused three times in this mission, reported once; the repeats are
    // summed up at its end.
    capture_.clear();
    // With no earlier request, the refused -3 leaves nothing pending.
    for (int i = 0; i < 3; ++i) requestMission(-3);
    EXPECT_EQ(-1, getPendingMission());
    EXPECT_EQ(std::vector<std::string>{"ミッション番号が不正です(-3)"}, capture_.failedChecks());
    // Ending the mission with -2 writes the summary: of the three refusals one was reported, and
    // two are counted as repeats.
    requestMission(-2);
    frame();
    EXPECT_EQ(-1, runningMission());
    EXPECT_TRUE(capture_.contains("Repeated 2 more times: missionValues.cpp(")) << capture_.text();
}

TEST_F(MissionFlow, TheOldMissionEndsBeforeTheCleanUpAndTheNewStart)
{
    bootWithMissions();
    enter(1);
    frame();  // ms1's setupProc
    // Stage resources in all four slots, each held by its slot alone.
    for (int slot = 0; slot < kStageResourceSlots; ++slot) {
        // The script compiled under the name stageN is loaded back from script/stageN.bnt.
        compile("stage" + std::to_string(slot), "::unused <- 0;\n");
        ResScript* stage = qe::resource::loadFromRoot<ResScript>(("script/stage" + std::to_string(slot) + ".bnt").c_str());
        ASSERT_NE(nullptr, stage);
        // The slot takes a reference of its own, so once the loader's reference is released the
        // count is 1 and emptying the slot frees the script.
        setStageResource(slot, stage);
        stage->release();
        EXPECT_EQ(1, getStageResource(slot)->getRefCount());
    }
    // Taking the request here resets it, so the check after the switch sees only a request made by
    // the switch.
    qe::render::takeClearTexturePoolRequest();
    capture_.clear();

    enter(2);
    frame();  // ms2's setupProc
    EXPECT_EQ((std::vector<std::string>{"ms1 setup 1", "ms1 term", "ms2 setup 2"}), logOf());
    // Each index is the first line with that text. The four checks fix this order: scene end,
    // termProc, stage slot 0 freed, new scene start.
    const std::size_t ended = lineIndex("シーン終了：class mission::SceneScript");
    const std::size_t terminated = lineIndex("ms1 term");
    const std::size_t stageFreed = lineIndex("stage0.bnt) ●●");
    const std::size_t started = lineIndex("シーン開始：class mission::SceneScript");
    EXPECT_LT(ended, terminated);
    EXPECT_LT(terminated, stageFreed);
    EXPECT_LT(stageFreed, started);
    EXPECT_LT(started, capture_.lines().size());
    EXPECT_TRUE(qe::render::takeClearTexturePoolRequest());
    // Only slot 0 belongs to the mission.
    EXPECT_EQ(nullptr, getStageResource(0));
    for (int slot = 1; slot < kStageResourceSlots; ++slot) EXPECT_EQ(1, getStageResource(slot)->getRefCount());

    // Ending the mission scene directly runs ms2's termProc and empties all four stage slots, slot
    // 3 included. It also leaves the global and game-value drivers without scripts.
    endMissionScene();
    EXPECT_EQ(nullptr, scenes_->getCurrentScene());
    EXPECT_EQ(nullptr, getMissionScene());
    EXPECT_EQ((std::vector<std::string>{"ms1 setup 1", "ms1 term", "ms2 setup 2", "ms2 term"}), logOf());
    for (int slot = 0; slot < kStageResourceSlots; ++slot) EXPECT_EQ(nullptr, getStageResource(slot));
    EXPECT_TRUE(capture_.contains("stage3.bnt) ●●"));
    EXPECT_EQ(nullptr, globalScriptDriver().getScript());
    EXPECT_EQ(nullptr, gameValueDriver().getScript());
}

TEST_F(MissionFlow, ScriptErrorsEndOnlyTheirHookAndAFailingTermProcStillLetsTheNextMissionStart)
{
    // ms003 fails in every hook except main. setupProc boots a coroutine that throws after its
    // first suspend, and updateProc and termProc throw. main succeeds and is counted in ::mains.
    writeMission("mission", "::log <- [];\n::mains <- 0;\n");
    writeMission("gameValues", "function getValue(name) { return 0.0; }\n");
    writeMission("ms003", "function setupProc(scene) { scene.bootThread(\"broken\", 0); }\n"
                          "function updateProc(scene) { throw \"update failed\"; }\n"
                          "function main(scene) { ::mains += 1; }\n"
                          "function termProc(scene) { throw \"term failed\"; }\n"
                          "function broken(scene, slot) { suspend(); throw \"thread failed\"; }\n");
    writeMission("ms001", missionSource(1));
    boot();
    capture_.clear();
    enter(3);
    // this->frame is needed because the loop variable named frame hides the member function.
    for (int frame = 0; frame < 5; ++frame) this->frame();
    EXPECT_EQ(5, globalInt("mains"));  // "main" ran in every frame after the switch
    EXPECT_TRUE(capture_.contains("Error: SquirrelFunction<> call failed"));
    // Five frames give the coroutine enough resumes to fail three times and be stopped.
    EXPECT_TRUE(capture_.contains("Script coroutine \"broken\" stopped after 3 failures"));

    capture_.clear();
    // Switching away runs ms003's termProc, whose error is logged, and ms1 still starts. The log
    // shows only ms1 because ms003's hooks never append to it.
    enter(1);
    frame();
    EXPECT_TRUE(capture_.contains("Error: SquirrelFunction<> call failed"));  // the old "termProc"
    EXPECT_EQ((std::vector<std::string>{"ms1 setup 1"}), logOf());
}

TEST_F(MissionFlow, TheSceneRunsItsHooksInFrameOrderAndOnlyMainWhilePaused)
{
    writeMission("mission", "::log <- [];\n");
    writeMission("gameValues", "function getValue(name) { return 0.0; }\n");
    // bootThread returns the slot it was given, here 3, and tick logs its slot on every resume.
    writeMission("ms012", "function setupProc(scene) { ::log.append(\"setup\"); ::log.append(scene.bootThread(\"tick\", 3)); }\n"
                          "function updateProc(scene) { ::log.append(\"update\"); }\n"
                          "function main(scene) { ::log.append(\"main\"); }\n"
                          "function tick(scene, slot) { while (true) { ::log.append(\"tick \" + slot); suspend(); } }\n");
    boot();
    enter(12);
    // The first frame runs setupProc, where bootThread already runs tick once before returning,
    // then updateProc, a resume of tick and main. The paused frame runs main alone, and the next
    // frame again runs update, tick and main.
    frame();
    setGamePause(true);
    frame();
    setGamePause(false);
    frame();
    EXPECT_EQ((std::vector<std::string>{"setup", "tick 3", "3", "update", "tick 3", "main",  // first frame
                                        "main",                                           // paused
                                        "update", "tick 3", "main"}),
              logOf());
}

TEST_F(MissionFlow, ScenesMadeByScriptsHaveNoNumberAndStoredScenesDieWithTheirMission)
{
    bootWithMissions();
    // ms005 is written after boot yet found by enter, so the script file is read when the request
    // is applied.
    writeMission("ms005", "function setupProc(scene) { ::stored <- scene; ::id <- scene.getID(); }\n");
    enter(5);
    frame();
    const mission::SceneScript* running = getMissionScene();
    EXPECT_EQ(static_cast<SQInteger>(running->getID()), globalInt("id"));
    // runScriptSource returns an empty string when the source runs without error, and the error
    // text otherwise.
    EXPECT_EQ("", runScriptSource("::n <- ::stored.getMissionNo();"));
    EXPECT_EQ(5, globalInt("n"));

    // A Scene made by a script has no mission number and cannot boot threads, both giving -1. It
    // does not replace the running mission scene.
    EXPECT_EQ("", runScriptSource("local made = Scene(); ::made <- made.getMissionNo(); "
                                  "::boot <- made.bootThread(\"setupProc\", -1);"));
    EXPECT_EQ(-1, globalInt("made"));
    EXPECT_EQ(-1, globalInt("boot"));
    EXPECT_EQ(running, getMissionScene());
    EXPECT_EQ(static_cast<const qe::scene::SceneBase*>(running), scenes_->getCurrentScene());

    // Once the mission ends, the stored script instance outlives its native scene, and each method
    // call on it fails with this error.
    requestMission(-2);
    frame();
    EXPECT_EQ("Native object of the instance no longer exists", runScriptSource("::stored.getMissionNo();"));
    EXPECT_EQ("Native object of the instance no longer exists", runScriptSource("::stored.bootThread(\"x\", -1);"));
}

// isAlive follows the alive field, so a test can make a character dead without freeing it.
class Character : public qe::Object {
public:
    qe::b32 isAlive() const override { return alive; }
    bool alive = true;
};

TEST_F(MissionFlow, SpecificCharacterSlotsForgetDeadAndFreedCharacters)
{
    bootWithMissions();
    auto* boss = new Character;
    auto* dying = new Character;
    auto* freed = new Character;
    setSpecificCharacter(0, boss);
    setSpecificCharacter(1, dying);
    setSpecificCharacter(2, freed);
    setSpecificCharacter(4, boss);  // out of range: nothing
    // Freeing clears the slot at once, while a character that is only dead stays until the next
    // frame checks it.
    freed->release();
    EXPECT_EQ(nullptr, getSpecificCharacter(2));  // at once, not only at the next frame
    dying->alive = false;
    EXPECT_EQ(dying, getSpecificCharacter(1));
    frame();
    EXPECT_EQ(nullptr, getSpecificCharacter(1));
    EXPECT_EQ(boss, getSpecificCharacter(0));
    EXPECT_EQ(nullptr, getSpecificCharacter(4));
    // The slots keep no reference of their own: releasing boss empties slot 0, and releasing dying
    // frees the test's own object.
    boss->release();
    dying->release();
    EXPECT_EQ(nullptr, getSpecificCharacter(0));
}

class MissionList : public MissionFixture {
protected:
    void SetUp() override
    {
        MissionFixture::SetUp();
        startScriptSystem();
    }
    void touch(const std::string& relative)
    {
        // The parent folders are created first. The one-byte content does not matter, since only
        // the path is listed.
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << "x";
    }
};

TEST_F(MissionList, AFolderGivesTheNumbersOfItsMissionScriptsAndTheCallerBoundsTheCopy)
{
    // Counted are ms1, ms010 and old/ms5, giving 1, 10 and 5, so subfolders of mission are
    // searched. readme, msx, the eleven-digit ms99999999999 and script/ms3 are not counted.
    for (const char* file : {"mission/ms1.bnt", "mission/ms010.bnt", "mission/readme.bnt", "mission/msx.bnt",
                             "mission/old/ms5.bnt", "mission/ms99999999999.bnt", "script/ms3.bnt"}) {
        touch(file);
    }
    // A null buffer with zero capacity only counts.
    EXPECT_EQ(3, getMissionList(nullptr, 0));
    std::vector<int> numbers(4, -9);
    EXPECT_EQ(3, getMissionList(numbers.data(), 4));
    std::vector<int> found(numbers.begin(), numbers.begin() + 3);
    // The order of the numbers is not fixed, so they are sorted before comparing. numbers[3] keeps
    // -9 because only three are written.
    std::sort(found.begin(), found.end());
    EXPECT_EQ((std::vector<int>{1, 5, 10}), found);
    EXPECT_EQ(-9, numbers[3]);
    // Capacity 1: one number written, the count still told.
    std::vector<int> one{-9, -9};
    EXPECT_EQ(3, getMissionList(one.data(), 1));
    EXPECT_NE(-9, one[0]);
    EXPECT_EQ(-9, one[1]);
}

TEST_F(MissionList, MountedPacksAreWalkedInKeyOrderAndLooseFilesAreLeftOut)
{
    touch("mission/ms4.bnt");  // loose: not consulted while a pack is mounted
    touch("payload");
    const std::string payload = (root_ / "payload").string();
    // Of the five keys, only those under mission/ with a number count, sub/ms3 included.
    const std::vector<qe::PackSource> sources = {
        {"mission/ms020.bnt", payload}, {"mission/ms7.bnt", payload},   {"mission/readme.bnt", payload},
        {"mission/sub/ms3.bnt", payload}, {"script/ms9.bnt", payload},
    };
    const std::string archive = (root_ / "rpack01.dat").string();
    ASSERT_TRUE(qe::writePackArchive(archive.c_str(), sources));
    qe::system::Pack packs;
    ASSERT_TRUE(packs.mount(archive.c_str()));
    std::vector<int> numbers(8, -9);
    // Keys are compared as strings, giving 20, 7, 3. "mission/ms020" comes before "mission/ms7"
    // because '0' < '7', and both come before "mission/sub/ms3" because 'm' < 's'.
    ASSERT_EQ(3, getMissionList(numbers.data(), 8));
    EXPECT_EQ((std::vector<int>{20, 7, 3}), std::vector<int>(numbers.begin(), numbers.begin() + 3));
    // Capacity 1 still returns the full count of 3.
    EXPECT_EQ(3, getMissionList(numbers.data(), 1));
    packs.term();
}

}  // namespace
