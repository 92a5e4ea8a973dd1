// stagegen: a description builds a stage whose dump builds the same bytes
// again, and broken descriptions are refused without writing anything.
#include "ResStageEnv.h"
#include "qeResource.h"
#include "testRunTool.h"
#include "testTempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

int run(const std::vector<std::string>& arguments, const std::string& outPath)
{
    return qetest::runTool(STAGEGEN_PATH, arguments, outPath);
}

TEST(Stagegen, DemoBuildsDumpsAndBuildsTheSameBytes)
{
    qetest::TempFolder folder;
    const std::string first = folder / "stage/demo/demo.sge";
    std::filesystem::create_directories(folder / "stage/demo");
    ASSERT_EQ(run({"build", QE_STAGE_SOURCES "demo/demo.sge.json", first}, folder / "build.txt"), 0);
    ASSERT_EQ(run({"dump", first}, folder / "stage/demo/dumped.sge.json"), 0);
    const std::string second = folder / "stage/demo/again.sge";
    ASSERT_EQ(run({"build", folder / "stage/demo/dumped.sge.json", second}, folder / "build.txt"), 0);
    const std::string bytes = qetest::readFile(first);
    EXPECT_GT(bytes.size(), 256u + 64u + 19u * 32u);
    // Compared whole, not printed: the files are a few kilobytes of binary.
    EXPECT_TRUE(qetest::readFile(second) == bytes);
    // The build's own resource tree holds the same stage.
    EXPECT_TRUE(qetest::readFile(QE_STAGE_RESOURCE "demo/demo.sge") == bytes);

    // The dump names the references as file names beside the stage.
    const std::string dumped = qetest::readFile(folder / "stage/demo/dumped.sge.json");
    EXPECT_NE(dumped.find("\"model\": \"ground.mdl\""), std::string::npos);
    EXPECT_NE(dumped.find("\"texture\": \"cubeEnvMap/default.dds\""), std::string::npos);
}

TEST(Stagegen, BrokenDescriptionsWriteNothing)
{
    qetest::TempFolder folder;
    const struct {
        const char* what;
        const char* json;
    } cases[] = {
        {"unknown type", R"({"kind": "stage", "elements": [{"type": "ElementFoo"}]})"},
        {"unknown value", R"({"kind": "stage", "elements": [{"type": "ElementGlare", "glow": 1}]})"},
        {"wrong count", R"({"kind": "stage", "elements": [{"type": "ElementLightPoint", "color": [1, 1]}]})"},
        {"wrong kind", R"({"kind": "play", "elements": []})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = folder.write("broken.sge.json", c.json);
        const std::string out = folder / "broken.sge";
        EXPECT_NE(run({"build", source, out}, folder / "out.txt"), 0);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

}  // namespace
