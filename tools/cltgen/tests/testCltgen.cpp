// cltgen: a description builds a location file whose dump builds the same
// bytes again, and broken descriptions are refused without writing anything.
#include "testRunTool.h"
#include "testTempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// The last argument is where the tool's printed output lands. The dump step relies on this to get
// its description into a file.
int run(const std::vector<std::string>& arguments, const std::string& outPath)
{
    return qetest::runTool(CLTGEN_PATH, arguments, outPath);
}

TEST(Cltgen, DemoBuildsDumpsAndBuildsTheSameBytes)
{
    qetest::TempFolder folder;
    // Both built files and the dumped description share one folder, so script names resolve
    // against the same place each time.
    std::filesystem::create_directories(folder / "stage/demo");
    const std::string first = folder / "stage/demo/demo.clt";
    ASSERT_EQ(run({"build", QE_STAGE_SOURCES "demo/demo.clt.json", first}, folder / "out.txt"), 0);
    ASSERT_EQ(run({"dump", first}, folder / "stage/demo/dumped.clt.json"), 0);
    const std::string second = folder / "stage/demo/again.clt";
    ASSERT_EQ(run({"build", folder / "stage/demo/dumped.clt.json", second}, folder / "out.txt"), 0);
    const std::string bytes = qetest::readFile(first);
    // This lower bound stops a nearly empty file from passing the byte comparisons below.
    EXPECT_GT(bytes.size(), 256u + 116u + 172u);
    EXPECT_TRUE(qetest::readFile(second) == bytes);
    // The rebuilt file must also match the shipped resource byte for byte.
    EXPECT_TRUE(qetest::readFile(QE_STAGE_RESOURCE "demo/demo.clt") == bytes);
    // Scripts keep their folder below the location file.
    const std::string dumped = qetest::readFile(folder / "stage/demo/dumped.clt.json");
    // The dumped script names must still carry their subfolder.
    EXPECT_NE(dumped.find("\"script\": \"walker/"), std::string::npos);
}

// Each case breaks exactly one rule checked by buildLocation or entryFrom.
TEST(Cltgen, BrokenDescriptionsWriteNothing)
{
    qetest::TempFolder folder;
    const struct {
        const char* what;
        const char* json;
    } cases[] = {
        {"wrong kind", R"({"kind": "stage", "entries": []})"},
        {"unknown value", R"({"kind": "location", "entries": [{"type": 1, "speed": 3}]})"},
        {"no type", R"({"kind": "location", "entries": [{"position": [0, 0, 0]}]})"},
        {"script outside", R"({"kind": "location", "entries": [{"type": 1, "script": "../x.bnt"}]})"},
        {"drop type", R"({"kind": "location", "entries": [{"type": 1, "dropType": 5}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = folder.write("broken.clt.json", c.json);
        const std::string out = folder / "broken.clt";
        // A refused description must make the tool exit non-zero.
        EXPECT_NE(run({"build", source, out}, folder / "out.txt"), 0);
        // A refused description must leave no output file at all, not even a partial one.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

}  // namespace
