// The motion viewer's FBX rules without a window: motion numbers from file
// names, which file wins when numbers repeat, and the bounded report.
#include "toolMotionViewer.h"
#include "fbxMotionFixture.h"
#include "qeDebug.h"
#include "qeModel.h"
#include "qeMotion.h"

#include "testTempFolder.h"

#include <gtest/gtest.h>

namespace {

using namespace qe;

// Traced cases: in "aM1_M7" the last capital M gives 7; "M3x9" takes only the digits right after
// M, giving 3; a bare M gives 0; lowercase m, no dot, or an M only after the first dot give -1;
// and the eleven-digit number is expected as 999999999.
TEST(FbxMotionNames, TheNumberFollowsTheLastCapitalMOfTheStem)
{
    const std::pair<const char*, s32> cases[] = {
        {"run_M012.mot.fbx", 12}, {"runM.mot.fbx", 0},     {"run.mot.fbx", -1},  {"walk.mot.fbx", -1},
        {"walkM.mot.fbx", 0},     {"aM1_M7.mot.fbx", 7},   {"M3x9.mot.fbx", 3},  {"run_m012.mot.fbx", -1},
        {"noDotM5", -1},          {"x.M5.mot.fbx", -1},    {"big_M99999999999.mot.fbx", 999999999},
    };
    for (const auto& [name, number] : cases) EXPECT_EQ(fbxMotionNumber(name), number) << name;
}

// The FBX files written below key only a joint named "hips", so one joint is enough; the
// destructor releases the skeleton.
struct Rig {
    Rig()
    {
        auto* hips = new module::Joint();
        hips->setName("hips");
        hips->number = 1;
        skeleton->addJoint(hips, true);
    }
    ~Rig() { skeleton->release(); }
    module::Skeleton* skeleton = new module::Skeleton();
};

// One motion per file whose hips sit at x = marker.
std::string writeMarked(const qetest::TempFolder& folder, const std::string& name, float marker)
{
    // Both keys carry the marker in x, so markerOf can later tell which file a kept motion came
    // from.
    fbxtest::JointKeys hips{"hips", "", {math::Transform(), math::Transform()}};
    for (math::Transform& key : hips.keys) key.translation.x = marker;
    const std::string path = folder / name;
    EXPECT_TRUE(fbxtest::writeFbxMotion(path, {hips}, 30.0));
    return path;
}

float markerOf(const module::Motion& motion)
{
    math::Transform key;
    motion.getKey(0, 0, key);
    return key.translation.x;
}

TEST(FbxMotionImports, RepeatedNumbersKeepTheFirstInANewPackAndTheLastInAnAddition)
{
    qetest::TempFolder folder;
    const std::vector<std::string> files = {writeMarked(folder, "a_M003.mot.fbx", 1.0f),
                                            writeMarked(folder, "b_M001.mot.fbx", 2.0f),
                                            writeMarked(folder, "c_M003.mot.fbx", 3.0f)};
    Rig rig;
    FbxMotionImport imports(CToolMotionViewMain::kNewPackReportCapacity);
    imports.importFiles(files, *rig.skeleton);
    EXPECT_EQ(imports.report(), "以下のファイルがパック化されました。\na_M003.mot.fbx\nb_M001.mot.fbx\nc_M003.mot.fbx");
    EXPECT_EQ(imports.folder(), folder.path());

    struct Case {
        bool replace;
        float motion3;
    };
    // Marker 1 came from a_M003 and marker 3 from c_M003, so addMotion with replace false keeps
    // the first file's motion and with true the later one.
    for (const Case c : {Case{false, 1.0f}, Case{true, 3.0f}}) {
        auto* pack = new resource::MotionPack();
        for (module::Motion* motion : imports.motions()) pack->addMotion(motion, c.replace);
        ASSERT_EQ(pack->getMotionCount(), 2u);
        // The files came in the order 3, 1, 3, yet the pack is expected in ascending number order.
        EXPECT_EQ(pack->motions[0]->number, 1);
        EXPECT_EQ(pack->motions[1]->number, 3);
        EXPECT_EQ(markerOf(*pack->motions[1]), c.motion3) << "replace " << c.replace;
        pack->release();
    }
}

TEST(FbxMotionImports, TheReportStopsAtItsCapacity)
{
    qetest::TempFolder folder;
    std::vector<std::string> files;
    for (int i = 0; i < 40; ++i) {
        // Each name runs to about 35 characters, so forty of them far exceed the 300-byte
        // capacity.
        files.push_back(writeMarked(folder, "motion_with_a_long_name_" + std::to_string(i) + "_M" + std::to_string(i) + ".mot.fbx", 0.0f));
    }
    Rig rig;
    const size_t capacity = 300;
    FbxMotionImport imports(capacity);
    imports.importFiles(files, *rig.skeleton);
    EXPECT_EQ(imports.motions().size(), 40u) << "every motion is imported, whatever the report holds";
    // Together these bounds expect the report to be cut within 40 bytes below capacity, not well
    // before it.
    EXPECT_LT(imports.report().size(), capacity);
    EXPECT_GT(imports.report().size(), capacity - 40);
}

}  // namespace
