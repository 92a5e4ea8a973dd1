// Collision models from their JSON description and back: the shipped stage
// floor builds into a model the collision world stands on, a dump builds the
// same file again, and bad descriptions write nothing.
#include "collisionDescription.h"

#include "qeCollision.h"
#include "qeCollisionModel.h"
#include "qeDebug.h"
#include "testTempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>

using nlohmann::json;
using qe::math::Vector3;

namespace {

// Reads the whole file for byte-by-byte comparisons; a file that cannot be opened reads as an
// empty vector.
std::vector<char> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// json::parse throws when the file is missing or not valid JSON, which fails the test rather than
// returning a value.
json readJson(const std::string& path)
{
    std::ifstream in(path);
    return json::parse(in);
}

TEST(CollisionDescription, TheShippedStageFloorBuildsLoadsAndRoundTrips)
{
    qetest::TempFolder folder;
    const std::string built = folder.path() + "stage_floor.col";
    std::string error;
    ASSERT_TRUE(modelgen::writeCollisionFromJson(readJson(QE_SOURCE_DIR "/data/model/stage_floor.col.json"), built,
                                                 error))
        << error;

    auto* model = new qe::resource::ModelCollision();
    ASSERT_TRUE(model->loadFile(built.c_str()));
    auto* world = new qe::collision::World();
    // The world box spans ±250000 on x and z and ±100000 on y, so the stage floor lies wholly
    // inside it.
    world->build(Vector3(-250000.0f, -100000.0f, -250000.0f), Vector3(250000.0f, 100000.0f, 250000.0f));
    auto* stage = new qe::collision::Object();
    stage->setShape(model->getMesh());
    ASSERT_TRUE(world->registerObject(stage, 1));
    // The floor faces up and the wall faces into the stage.
    qe::collision::RayHit hit;
    // A ray straight down at (100, 100) from y = 200 to y = -200 must meet the floor at y = 0 with
    // a normal pointing up.
    ASSERT_TRUE(world->rayTest(hit, Vector3(100.0f, 200.0f, 100.0f), Vector3(100.0f, -200.0f, 100.0f)));
    EXPECT_NEAR(hit.position.y, 0.0f, 0.01f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-5f);
    // A ray along +z at height 100 must meet the wall at z = 1500, whose normal points back along
    // -z toward the origin.
    ASSERT_TRUE(world->rayTest(hit, Vector3(0.0f, 100.0f, 0.0f), Vector3(0.0f, 100.0f, 3000.0f)));
    EXPECT_NEAR(hit.position.z, 1500.0f, 0.05f);
    EXPECT_NEAR(hit.normal.z, -1.0f, 1e-5f);
    world->release();
    stage->release();
    model->release();

    json dumped;
    ASSERT_TRUE(modelgen::dumpCollisionToJson(built, dumped, error)) << error;
    const std::string again = folder.path() + "again.col";
    ASSERT_TRUE(modelgen::writeCollisionFromJson(dumped, again, error)) << error;
    // The dump builds the very same bytes, so it lost nothing the file format holds.
    EXPECT_EQ(readBytes(again), readBytes(built));
}

TEST(CollisionDescription, EveryFieldSurvivesBuildAndDump)
{
    // The record words hit the edges of 32 bits: 4294967295 for all bits set, then 2147483647 and
    // -2147483648 for the s32 maximum and minimum.
    const json description = {
        {"kind", "collision"},
        {"vertices", {{0.1, -2.5, 3.0}, {100.0, 0.0, 1e-3}, {0.0, 7.25, 100.0}}},
        {"triangles", {{0, 1, 2}, {2, 1, 0}}},
        {"vertexRecords", {{-1, 0, 0, 0}, {1, 2, 3, 4}, {4294967295u, 2147483647, -2147483647 - 1, 0}}},
    };
    qetest::TempFolder folder;
    const std::string path = folder.path() + "fields.col";
    std::string error;
    ASSERT_TRUE(modelgen::writeCollisionFromJson(description, path, error)) << error;
    json dumped;
    ASSERT_TRUE(modelgen::dumpCollisionToJson(path, dumped, error)) << error;

    json expected = description;
    // 4294967295 and -1 share the same 32 bits, so the stored word dumps as -1.
    expected["vertexRecords"][2][0] = -1;  // words read back as signed
    for (json& vertex : expected["vertices"]) {
        // Positions are stored as f32, so for example 0.1 dumps as 0.100000001490116. The expected
        // values are rounded through float the same way.
        for (json& value : vertex) value = static_cast<double>(value.get<float>());
    }
    EXPECT_EQ(dumped, expected);

    // Records left out are made new.
    json plain = description;
    plain.erase("vertexRecords");
    ASSERT_TRUE(modelgen::writeCollisionFromJson(plain, path, error)) << error;
    ASSERT_TRUE(modelgen::dumpCollisionToJson(path, dumped, error)) << error;
    // Each of the three vertices gets the record {-1, 0, 0, 0}.
    EXPECT_EQ(dumped["vertexRecords"], json({{-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}}));
}

TEST(CollisionDescription, BadDescriptionsWriteNothing)
{
    const json good = {
        {"vertices", {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}},
        {"triangles", {{0, 1, 2}}},
    };
    struct Case {
        const char* what;
        std::function<void(json&)> damage;
    };
    // Each case breaks exactly one thing in an otherwise good description, so the failure can be
    // pinned on that one change.
    const Case cases[] = {
        {"not an object", [](json& d) { d = json::array(); }},
        {"another kind", [](json& d) { d["kind"] = "model"; }},
        {"no vertices", [](json& d) { d.erase("vertices"); }},
        {"a vertex of two numbers", [](json& d) { d["vertices"][1] = {0, 1}; }},
        {"a vertex that is text", [](json& d) { d["vertices"][1] = {0, "1", 2}; }},
        {"no triangles", [](json& d) { d["triangles"] = json::array(); }},
        {"a triangle of two corners", [](json& d) { d["triangles"][0] = {0, 1}; }},
        {"a corner past the vertices", [](json& d) { d["triangles"][0][2] = 3; }},
        {"a negative corner", [](json& d) { d["triangles"][0][0] = -1; }},
        {"a fractional corner", [](json& d) { d["triangles"][0][0] = 0.5; }},
        {"records not one per vertex", [](json& d) { d["vertexRecords"] = {{-1, 0, 0, 0}}; }},
        {"a record word beyond 32 bits", [](json& d) {
             // 4294967296 is 2^32, one past the largest 32-bit word.
             d["vertexRecords"] = {{-1, 0, 0, 0}, {-1, 0, 0, 0}, {4294967296ull, 0, 0, 0}};
         }},
    };
    qetest::TempFolder folder;
    const std::string path = folder.path() + "bad.col";
    for (const Case& c : cases) {
        json description = good;
        c.damage(description);
        std::string error;
        EXPECT_FALSE(modelgen::writeCollisionFromJson(description, path, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        // A refused description must leave no file behind, not even a partial one.
        EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
    }
    std::string error;
    // The same path then takes a good description, showing that the failures above came from the
    // descriptions and not from the path.
    ASSERT_TRUE(modelgen::writeCollisionFromJson(good, path, error)) << error;
}

TEST(CollisionDescription, DumpRefusesMissingAndDamagedFiles)
{
    qetest::TempFolder folder;
    json out;
    std::string error;
    // The error must name the file that could not be read.
    EXPECT_FALSE(modelgen::dumpCollisionToJson(folder.path() + "missing.col", out, error));
    EXPECT_NE(error.find("missing.col"), std::string::npos);

    const std::string path = folder.path() + "cut.col";
    ASSERT_TRUE(modelgen::writeCollisionFromJson(
        {{"vertices", {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}}, {"triangles", {{0, 1, 2}}}}, path, error));
    std::vector<char> bytes = readBytes(path);
    // Cutting 20 bytes off the end leaves fewer bytes than the file's own sizes call for, so the
    // read fails with the loader's size-mismatch message.
    bytes.resize(bytes.size() - 20);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    error.clear();
    EXPECT_FALSE(modelgen::dumpCollisionToJson(path, out, error));
    EXPECT_NE(error.find("読み込みサイズの不一致"), std::string::npos) << error;
}

}  // namespace
