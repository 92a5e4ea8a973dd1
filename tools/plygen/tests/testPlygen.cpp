// plygen: the shipped plays dump back to their descriptions, load with their
// sub-resources and play; broken descriptions are refused.
#include "PlayJobTypes.h"
#include "modelgenDevice.h"
#include "playDescription.h"
#include "qePlayJob.h"
#include "testRunTool.h"
#include "testTempFolder.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>


using namespace qe;

namespace {

// Each test runs against a fresh engine setup: the device, a resource system rooted at
// QE_RESOURCE_ROOT, a task system and a play system with the game job types registered. Plays
// built or loaded in a test look their job types up in that play system.
class Plygen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The device starts first; the resource system is created and initialised after it.
        ASSERT_TRUE(modelgen::startDevice());
        resources = new system::Resource();
        ASSERT_TRUE(resources->initWithRoot(QE_RESOURCE_ROOT));
        tasks = new system::Task();
        plays = new system::Play();
        ASSERT_TRUE(plays->init(nullptr));
        // Job types must be registered before any play is built or loaded, or its job types would
        // not be found.
        ASSERT_TRUE(playjob::registerGameJobTypes(*plays));
    }
    // Teardown runs in reverse order of SetUp. The play system ends before the task system is
    // cleared and deleted, and the resource system goes last.
    void TearDown() override
    {
        plays->term();
        tasks->clearAll();
        delete plays;
        delete tasks;
        resources->term();
        delete resources;
    }

    // Each "X.ply.json" in QE_PLAY_SOURCES gives the name "X.ply" by dropping the five characters
    // of ".json", e.g. "locator_orbit.ply.json" gives "locator_orbit.ply". The size test skips a
    // file named just ".ply.json". Names come in directory order, which is not sorted.
    static std::vector<std::string> shippedSources()
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(QE_PLAY_SOURCES)) {
            const std::string name = entry.path().filename().string();
            if (name.size() > 9 && name.ends_with(".ply.json")) names.push_back(name.substr(0, name.size() - 5));
        }
        return names;
    }

    // Runs plygen; its standard output goes to outPath.
    static int run(const std::vector<std::string>& arguments, const std::string& outPath)
    {
        return qetest::runTool(PLYGEN_PATH, arguments, outPath);
    }

    // One game frame is an update followed by lateUpdateTasks. The frame counts in the tests below
    // are counted in these steps.
    void frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            tasks->update();
            tasks->lateUpdateTasks();
        }
    }

    qetest::TempFolder folder;
    system::Resource* resources = nullptr;
    system::Task* tasks = nullptr;
    system::Play* plays = nullptr;
};

// For every shipped play, the built file under play/ is dumped and compared with its JSON source.
// The dump is then built again, and the bytes after the first 256 must match the shipped file
// exactly.
TEST_F(Plygen, ShippedPlaysDumpBackToTheirDescriptions)
{
    const std::vector<std::string> names = shippedSources();
    // At least two plays are required, so that an empty or misread source folder cannot pass with
    // no iterations.
    ASSERT_GE(names.size(), 2u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string dumped = folder / (name + ".json");
        ASSERT_EQ(run({"dump", std::string(QE_RESOURCE_ROOT) + "play/" + name}, dumped), 0);
        EXPECT_EQ(modelgen::readJsonFile(dumped), modelgen::readJsonFile(std::string(QE_PLAY_SOURCES) + name + ".json"));
        // The dump builds the same bytes again.
        const std::string rebuilt = folder / name;
        // The build's standard output is not checked; only its exit code and the file it writes
        // are.
        ASSERT_EQ(run({"build", dumped, rebuilt}, "/dev/null"), 0);
        EXPECT_EQ(qetest::readFile(rebuilt).substr(256),
                  qetest::readFile(std::string(QE_RESOURCE_ROOT) + "play/" + name).substr(256));
    }
}

// Job 2 of this play is a model with two resources. The test then plays it through three
// checkpoints: about half way in after 46 frames, fully in and partly faded after 131 frames, and
// finished after 161 frames.
TEST_F(Plygen, ModelWalksInAndFades)
{
    auto* play = resource::loadFromRoot<resource::Play>("play/model_walk_fade.ply");
    ASSERT_NE(play, nullptr);
    const play::JobData* modelJob = play->findJob(2);
    ASSERT_EQ(modelJob->resources.size(), 2u);
    for (const auto& [type, entry] : modelJob->resources) EXPECT_NE(entry.resource, nullptr) << entry.path;
    ASSERT_TRUE(plays->registerPlay(1, play));
    // The test drops its own reference right after registering the play. modelJob is still used
    // afterwards, so the registration must keep the play alive.
    play->release();

    const PlayHandle handle = plays->start(1, math::kVector3Zero);
    play::TaskPlayRoot* root = plays->findRoot(handle);
    frames(46);
    auto* model = static_cast<play::TaskModel*>(root->getJobTask(modelJob));
    ASSERT_NE(model, nullptr);
    EXPECT_NE(model->getModel(), nullptr);
    // The model must be playing the motion that the pack lists as motion 1.
    EXPECT_EQ(model->motionIndex, model->getMotionPack()->findMotionIndex(1));
    EXPECT_NEAR(model->worldMatrix._43, -150.0f, 5.0f);  // half way in
    frames(85);
    EXPECT_NEAR(model->worldMatrix._43, 0.0f, 1e-3f);
    EXPECT_LT(model->alpha, 0.5f);
    EXPECT_GT(model->alpha, 0.0f);
    // The faded alpha shows in the task's own material, while the model resource's material keeps
    // its original alpha.
    EXPECT_LT(model->getMaterial(0)->param.diffuse.a, model->getModel()->materials[0]->param.diffuse.a);
    frames(30);
    EXPECT_EQ(plays->findRoot(handle), nullptr);
}

// A locator rotates its children and loops. The play must survive 300 frames of looping without
// its time passing frame 60, and it must end within 160 frames once its loop is released.
TEST_F(Plygen, LocatorLoopsItsChildrenUntilReleased)
{
    auto* play = resource::loadFromRoot<resource::Play>("play/locator_orbit.ply");
    ASSERT_NE(play, nullptr);
    ASSERT_TRUE(plays->registerPlay(1, play));
    play->release();
    const PlayHandle handle = plays->start(1, math::kVector3Zero);
    play::TaskPlayRoot* root = plays->findRoot(handle);
    frames(16);  // a quarter turn: the child at +x swings to -z
    auto* right = static_cast<task::Locater*>(root->getJobTask(play->findJob(2)));
    ASSERT_NE(right, nullptr);
    EXPECT_NEAR(right->worldMatrix._41, 0.0f, 5.0f);
    // Only the magnitude of z is checked, so the direction of the turn is not fixed by this test.
    EXPECT_NEAR(std::abs(right->worldMatrix._43), 100.0f, 5.0f);
    frames(300);  // many loops later the play is still there, never past frame 60
    ASSERT_EQ(plays->findRoot(handle), root);
    EXPECT_LE(root->getPreviousTime(), 60 * play::kFrameMicroseconds);
    EXPECT_NE(root->getJobTask(play->findJob(3)), nullptr);
    EXPECT_TRUE(plays->releaseLoop(handle));
    frames(160);
    EXPECT_EQ(plays->findRoot(handle), nullptr);
}

// A value of the property's type for a description: integers, numbers or flags.
plygen::Json sampleValue(s32 type, int seed)
{
    // Vector types get 2, 3 or 4 components; every other type is treated as a scalar. "floating"
    // assumes that TypeFloat2 to TypeFloat4 are consecutive values in the enum. Examples:
    // TypeFloat3 with seed 1 gives [1.25, 2.25, 3.25], TypeInt2 with seed 2 gives [2, 3], TypeF32
    // with seed 4 gives 4.5, and TypeB32 gives true for seed 2 and false for seed 1. Fractions of
    // .25 and .5 are exact in binary floating point, so the values compare equal after a round
    // trip.
    const int count = type == play::TypeFloat2 || type == play::TypeInt2   ? 2
                      : type == play::TypeFloat3 || type == play::TypeInt3 ? 3
                      : type == play::TypeFloat4 || type == play::TypeInt4 ? 4
                                                                           : 0;
    const bool floating = type == play::TypeF32 || (type >= play::TypeFloat2 && type <= play::TypeFloat4);
    if (type == play::TypeB32) return seed % 2 == 0;
    if (count == 0) return floating ? plygen::Json(seed + 0.5) : plygen::Json(seed);
    plygen::Json out = plygen::Json::array();
    for (int i = 0; i < count; ++i) out.push_back(floating ? plygen::Json(seed + i + 0.25) : plygen::Json(seed + i));
    return out;
}

// Builds one job per listed type, numbered 1 to 8. Each property that takes an initial value gets
// seed 2. Each property that takes a timeline gets keys at frames 0 and 20, with seeds 1 and 4.
// The description must survive build and dump exactly, then save, load and dump up to list order.
TEST_F(Plygen, EveryPropertyOfEveryGameTypeDumpsBackAsWritten)
{
    const char* types[] = {"Billboard", "PointSpriteEmitter", "LightPoint", "Sprite2D",
                           "TrailParticle", "TrailLocator", "RingPrimitive", "SEPlayer"};
    plygen::Json jobs = plygen::Json::array();
    int number = 0;
    for (const char* typeName : types) {
        const play::JobTypeInfoAdapter* type = plays->findJobType(play::hashName(typeName));
        ASSERT_NE(type, nullptr) << typeName;
        plygen::Json initial = plygen::Json::array();
        plygen::Json timeLines = plygen::Json::array();
        for (const auto& [hash, property] : type->getTypeInfo()->getProperties()) {
            const s32 valueType = property.valueType->index;
            if (property.takesInitialValue()) {
                initial.push_back({{"property", property.key}, {"value", sampleValue(valueType, 2)}});
            }
            if (property.takesTimeline()) {
                timeLines.push_back({{"property", property.key},
                                     {"keys", {{{"frame", 0}, {"value", sampleValue(valueType, 1)}},
                                               {{"frame", 20}, {"value", sampleValue(valueType, 4)}}}}});
            }
        }
        plygen::Json job = {{"number", ++number}, {"type", typeName}, {"start", 0}, {"length", 60}};
        // Empty lists are left out, matching how a dump omits them.
        if (!initial.empty()) job["initial"] = initial;
        if (!timeLines.empty()) job["timelines"] = timeLines;
        jobs.push_back(job);
    }
    // As read from a file: non-negative integers are unsigned there.
    const plygen::Json description =
        plygen::Json::parse(plygen::Json({{"kind", "play"}, {"length", 60}, {"jobs", jobs}}).dump());
    // buildPlay returns the play with one reference owned by the test, which is dropped after the
    // save.
    resource::Play* play = plygen::buildPlay(description);
    EXPECT_EQ(plygen::dumpPlay(*play), description);
    // Saved, loaded and dumped again: the same description.
    const std::string path = folder / "every.ply";
    ASSERT_TRUE(play->saveFile(path.c_str()));
    play->release();
    resource::Play* loaded = resource::load<resource::Play>(path.c_str());
    ASSERT_NE(loaded, nullptr);
    // The file keeps the table's order of initial values: compare them as sets.
    const auto byProperty = [](plygen::Json play) {
        for (plygen::Json& job : play["jobs"]) {
            for (const char* list : {"initial", "timelines"}) {
                if (!job.contains(list)) continue;
                std::sort(job[list].begin(), job[list].end(), [](const plygen::Json& a, const plygen::Json& b) {
                    return a["property"].get<std::string>() < b["property"].get<std::string>();
                });
            }
        }
        return play;
    };
    EXPECT_EQ(byProperty(plygen::dumpPlay(*loaded)), byProperty(description));
    loaded->release();
}

// Each case changes one member of a valid description through a JSON pointer, and buildPlay must
// throw. release() is reached only if buildPlay returns.
TEST_F(Plygen, BrokenDescriptionsAreRefused)
{
    const plygen::Json valid = plygen::Json::parse(R"({"kind": "play", "length": 60, "jobs": [
        {"number": 1, "type": "Locater", "length": 60, "initial": [{"property": "Position", "value": [1, 2, 3]}]}]})");
    // Checking the valid description first ensures that each later throw comes from the patched
    // member.
    ASSERT_NO_THROW(plygen::buildPlay(valid)->release());
    const struct {
        const char* name;
        const char* pointer;
        plygen::Json value;
    } cases[] = {
        {"unknown job type", "/jobs/0/type", "Fireworks"},
        {"unknown property", "/jobs/0/initial/0/property", "Colour"},
        {"timeline-only property as initial value", "/jobs/0/initial/0/property", "RotationXYZ"},
        {"too few components", "/jobs/0/initial/0/value", plygen::Json::array({1, 2})},
        {"text for a number", "/jobs/0/initial/0/value", plygen::Json::array({1, "2", 3})},
        {"job number 0", "/jobs/0/number", 0},
        {"path out of the root", "/jobs/0/resources", plygen::Json::array({"../secret.mdl"})},
        {"path of no resource type", "/jobs/0/resources", plygen::Json::array({"model/notes.txt"})},
        {"parent missing", "/jobs/0/parent", 9},
        {"loop past the end", "/loops", plygen::Json::array({{{"end", 61}, {"length", 10}}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plygen::Json broken = valid;
        // Assigning through a JSON pointer creates members that the valid description lacks, such
        // as /jobs/0/parent, /jobs/0/resources and /loops.
        broken[plygen::Json::json_pointer(c.pointer)] = c.value;
        EXPECT_ANY_THROW(plygen::buildPlay(broken)->release());
    }
    // The program itself answers non-zero and writes nothing.
    plygen::Json broken = valid;
    broken["/jobs/0/type"_json_pointer] = "Fireworks";
    const std::string description = folder.write("broken.ply.json", broken.dump());
    EXPECT_NE(run({"build", description, folder / "broken.ply"}, "/dev/null"), 0);
    // A failed build must leave no output file behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "broken.ply"));
}

}  // namespace
