// modelgen: every shipped file loads through the engine and its dump builds
// the same bytes again (also through the program itself); primitives face
// outwards; descriptions that cannot be built are refused.
#include "modelDescription.h"
#include "modelGeometry.h"
#include "motionDescription.h"
#include "qeModel.h"
#include "qeMotion.h"
#include "renderDeviceFixture.h"
#include "testRunTool.h"
#include "testTempFolder.h"


#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace qe;
using modelgen::Json;


namespace {

namespace fs = std::filesystem;

// Each test gets a freshly created render device and its own temporary folder.
class Modelgen : public RenderDeviceFixture {
protected:
    void SetUp() override
    {
        RenderDeviceFixture::SetUp();
        ASSERT_TRUE(createDevice());
    }

    // The directory order is unspecified, so sorting keeps the order of checks and failure reports
    // the same from run to run.
    static std::vector<std::string> shippedFiles(const char* extension)
    {
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(QE_MODEL_RESOURCE)) {
            if (entry.path().extension() == extension) files.push_back(entry.path().string());
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    // Runs modelgen with the arguments, its output going to outPath; the exit status.
    static int run(const std::vector<std::string>& arguments, const std::string& outPath)
    {
        // Output written by the program lands in outPath; passing "/dev/null" throws it away.
        return qetest::runTool(MODELGEN_PATH, arguments, outPath);
    }

    qetest::TempFolder folder;
};

TEST_F(Modelgen, ShippedModelsLoadAndTheirDumpsBuildTheSameBytes)
{
    const std::vector<std::string> files = shippedFiles(".mdl");
    ASSERT_GE(files.size(), 4u);  // box, sphere, stage floor, humanoid
    for (const std::string& path : files) {
        // Collects the failed checks raised while loading, so a shipped file that loads only with
        // complaints still fails the test.
        diag::Capture capture;
        resource::Model* model = resource::load<resource::Model>(path.c_str());
        ASSERT_NE(model, nullptr) << path;
        EXPECT_TRUE(capture.failedChecks().empty()) << path;
        EXPECT_GT(model->getNodeCount(), 0u) << path;
        const Json dumped = modelgen::dumpModel(*model);
        // The temp folder serves as the description path, so any paths resolved against it stay
        // inside the folder.
        resource::Model* rebuilt = modelgen::makeModel(dumped, folder.path());
        const std::string copy = folder / fs::path(path).filename().string();
        ASSERT_TRUE(rebuilt->saveFile(copy.c_str())) << path;
        // Saving the rebuilt model must reproduce the shipped file byte for byte, which shows the
        // dump carries every field.
        EXPECT_EQ(qetest::readFile(copy), qetest::readFile(path)) << path;
        rebuilt->release();
        model->release();
    }
    resource::Model* sphere = resource::load<resource::Model>(QE_MODEL_RESOURCE "sphere.mdl");
    ASSERT_NE(sphere, nullptr);
    // Slot 0 of the sphere's first material must hold a texture that actually loaded.
    ASSERT_NE(sphere->getMaterial(0)->texSet.get(0), nullptr);
    EXPECT_NE(sphere->getMaterial(0)->texSet.get(0)->getTexture(), nullptr);  // the generated checker board
    sphere->release();
}

TEST_F(Modelgen, ShippedMotionsLoadAndTheirDumpsBuildTheSameBytes)
{
    const std::vector<std::string> files = shippedFiles(".mot");
    ASSERT_GE(files.size(), 1u);
    for (const std::string& path : files) {
        resource::MotionPack* pack = resource::load<resource::MotionPack>(path.c_str());
        ASSERT_NE(pack, nullptr) << path;
        const Json dumped = modelgen::dumpMotionPack(*pack);
        // The dump is given a description path inside the temp folder, the place a "skeleton"
        // member would be resolved from.
        resource::MotionPack* rebuilt = modelgen::makeMotionPack(dumped, folder / "dump.json");
        const std::string copy = folder / fs::path(path).filename().string();
        ASSERT_TRUE(rebuilt->saveFile(copy.c_str()));
        EXPECT_EQ(qetest::readFile(copy), qetest::readFile(path)) << path;
        rebuilt->release();
        pack->release();
    }
    resource::MotionPack* humanoid = resource::load<resource::MotionPack>(QE_MODEL_RESOURCE "humanoid.mot");
    ASSERT_NE(humanoid, nullptr);
    ASSERT_EQ(humanoid->getMotionCount(), 3u);  // idle, walk, attack
    // Motion numbers 0, 1 and 2 must map to indices 0, 1 and 2.
    for (s32 number = 0; number < 3; ++number) EXPECT_EQ(humanoid->findMotionIndex(number), number);
    EXPECT_EQ(humanoid->getMotion(2)->loop, 0u);  // the attack plays once
    humanoid->release();
}

TEST_F(Modelgen, ProgramDumpsAndBuildsBackTheSameFile)
{
    // The same round trip as the tests above, this time through the program's dump and build
    // commands: one model and one motion pack.
    for (const char* name : {"box.mdl", "humanoid.mot"}) {
        const std::string original = std::string(QE_MODEL_RESOURCE) + name;
        const std::string json = folder / (std::string(name) + ".json");
        const std::string copy = folder / name;
        // "dump" prints the description, and runTool sends that output into the .json file.
        ASSERT_EQ(run({"dump", original}, json), 0) << name;
        ASSERT_EQ(run({"build", json, copy}, "/dev/null"), 0) << name;
        EXPECT_EQ(qetest::readFile(copy), qetest::readFile(original)) << name;
    }
    // A description of an unknown kind is refused with an exit status.
    const std::string odd = folder.write("odd.json", R"({"kind": "sound"})");
    // A kind the program does not build gives a nonzero exit status, and no output file may
    // appear.
    EXPECT_NE(run({"build", odd, folder / "odd.mdl"}, "/dev/null"), 0);
    EXPECT_FALSE(fs::exists(folder / "odd.mdl"));
}

// A texture whose file is not there keeps its name through a load: the dump
// names it, and building the dump gives the same file again.
TEST_F(Modelgen, DumpKeepsTheNameOfAMissingTexture)
{
    // The model names a texture file, gone.dds, that does not exist, so the load cannot find it.
    const Json description = Json::parse(R"({"kind": "model",
        "meshes": [{"parts": [{"shape": "box"}]}],
        "materials": [{"name": "m", "textures": {"diffuse": "gone.dds"}}],
        "nodes": [{"mesh": 0, "material": 0}]})");
    const std::string path = folder / "gone.mdl";
    modelgen::buildModel(description, path);
    diag::Capture capture;  // the missing file is reported on loading
    resource::Model* model = resource::load<resource::Model>(path.c_str());
    ASSERT_NE(model, nullptr);
    const Json dumped = modelgen::dumpModel(*model);
    model->release();
    // With value() a missing "diffuse" key yields "", which makes the check fail instead of
    // throwing.
    EXPECT_EQ(dumped["materials"][0]["textures"].value("diffuse", ""), "gone.dds") << dumped.dump();
    const std::string json = folder.write("gone.mdl.json", dumped.dump());
    const std::string copy = folder / "copy.mdl";
    ASSERT_EQ(run({"build", json, copy}, "/dev/null"), 0);
    // The copy built by the program from the dump must match the file that named the missing
    // texture.
    EXPECT_EQ(qetest::readFile(copy), qetest::readFile(path));
}

// A build cut short by a file-size limit fails with an exit status and
// leaves the file that was there untouched, with nothing beside it.
TEST_F(Modelgen, BuildCutByAFileSizeLimitKeepsTheOldFile)
{
    const std::string json = folder / "humanoid.mdl.json";
    const std::string target = folder / "humanoid.mdl";
    ASSERT_EQ(run({"dump", std::string(QE_MODEL_RESOURCE) + "humanoid.mdl"}, json), 0);
    // A first build with no limit gives the reference bytes that later, cut builds must leave in
    // place.
    ASSERT_EQ(run({"build", json, target}, "/dev/null"), 0);
    const std::string good = qetest::readFile(target);
    // Cut in the meshes, and in the last joint's name at the very end.
    for (const rlim_t limit : {rlim_t(good.size() / 2), rlim_t(good.size() - 1)}) {
        SCOPED_TRACE(limit);
        // runTool runs the build under the file-size limit. The build must fail rather than leave
        // a truncated file at the target.
        EXPECT_NE(qetest::runTool(MODELGEN_PATH, {"build", json, target}, "/dev/null", &limit), 0);
        EXPECT_EQ(qetest::readFile(target), good);
        std::vector<std::string> names;
        // Only the two files written before the cut builds may remain, so a failed build leaves no
        // file of its own in the folder.
        for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"humanoid.mdl", "humanoid.mdl.json"}));
    }
}

// Each primitive sits around the origin, so a triangle faces outwards when its normal points the
// same way as its centroid. For example a = (1,-1,-1), b = (1,1,-1), c = (1,-1,1) gives a cross
// product of (4,0,0) and a centroid x of 1, so the dot product is 4, which is greater than 0.
TEST(ModelgenGeometry, PrimitivesFaceOutwards)
{
    for (const char* shape : {"box", "sphere", "capsule", "cylinder", "cone"}) {
        modelgen::Geometry geometry;
        // Every field except the shape keeps its default value.
        modelgen::PrimitiveShape description;
        description.shape = shape;
        modelgen::appendPrimitive(geometry, description);
        ASSERT_FALSE(geometry.indices.empty()) << shape;
        for (size_t i = 0; i < geometry.indices.size(); i += 3) {
            const math::Vector3& a = geometry.vertices[geometry.indices[i]].position;
            const math::Vector3& b = geometry.vertices[geometry.indices[i + 1]].position;
            const math::Vector3& c = geometry.vertices[geometry.indices[i + 2]].position;
            math::Vector3 face;
            math::Vector3::Cross(face, b - a, c - a);
            const math::Vector3 centroid = (a + b + c) / 3.0f;
            EXPECT_GT(math::Vector3::Dot(face, centroid), 0.0f) << shape << " triangle " << i / 3;
        }
    }
}

// Each model or pack below must throw DescriptionError and leave no file. Among them are an
// unknown shape, a negative radius, a box with zero height, an index past the only vertex, two
// indices that cannot make a triangle, and a parent listed after its child. Node mesh 1 refers to
// a model that has only one mesh, and a diffuse colour has two numbers.
TEST_F(Modelgen, DescriptionsThatCannotBeBuiltAreRefused)
{
    const char* models[] = {
        R"({"meshes": [{"parts": [{"shape": "torus"}]}]})",
        R"({"meshes": [{"parts": [{"shape": "sphere", "radius": -20}]}]})",
        R"({"meshes": [{"parts": [{"shape": "box", "size": [1, 0, 1]}]}]})",
        R"({"meshes": [{"vertices": [{"position": [0, 0, 0]}], "indices": [0, 0, 1]}]})",
        R"({"meshes": [{"vertices": [{"position": [0, 0, 0]}], "indices": [0, 0]}]})",
        R"({"skeleton": [{"name": "a", "parent": "b"}, {"name": "b"}]})",
        R"({"skeleton": [{"name": "r"}, {"name": "a", "parent": "r"}, {"name": "b"}, {"name": "c", "parent": "a"}]})",
        R"({"meshes": [{"skinned": true, "parts": [{"shape": "box"}]}]})",
        R"({"meshes": [{"parts": [{"shape": "box"}]}], "materials": [{}], "nodes": [{"mesh": 1, "material": 0}]})",
        R"({"materials": [{"param": {"reserved": "zz"}}]})",
        R"({"materials": [{"param": {"diffuse": [1, 2]}}]})",
    };
    for (const char* text : models) {
        EXPECT_THROW(modelgen::buildModel(Json::parse(text), folder / "bad.mdl"), modelgen::DescriptionError) << text;
        EXPECT_FALSE(fs::exists(folder / "bad.mdl")) << text;
    }
    // Packs with a frame rate of 0, two frames with one key, two motions both numbered 1, and
    // frames with neither tracks nor curves.
    const char* packs[] = {
        R"({"motions": [{"frameRate": 0, "frames": 1, "tracks": [{"keys": [{}]}]}]})",
        R"({"motions": [{"frames": 2, "tracks": [{"keys": [{}]}]}]})",
        R"({"motions": [{"number": 1, "frames": 1, "tracks": []}, {"number": 1, "frames": 1, "tracks": []}]})",
        R"({"motions": [{"frames": 4}]})",
    };
    for (const char* text : packs) {
        EXPECT_THROW(modelgen::buildMotionPack(Json::parse(text), folder / "d.json", folder / "bad.mot"),
                     modelgen::DescriptionError)
            << text;
        EXPECT_FALSE(fs::exists(folder / "bad.mot")) << text;
    }
}

}  // namespace
