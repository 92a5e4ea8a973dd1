// FBX motions through the asset library: keys resampled to the motion rate
// and matched to the skeleton by joint name, and the files that give nothing.
#include "fbxMotionFixture.h"
#include "qeFbxMotion.h"
#include "qeModel.h"

#include "testTempFolder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qe;

namespace {

// hips (1) > spine (2) > arm (3); the files animate hips and spine only.
struct Skeleton3 {
    Skeleton3()
    {
        add("hips", 1, -1, math::Vector3(0.0f, 95.0f, 0.0f));
        add("spine", 2, 0, math::Vector3(0.0f, 12.0f, 0.0f));
        add("arm", 3, 1, math::Vector3(10.0f, 0.0f, 0.0f));
    }
    ~Skeleton3() { skeleton->release(); }
    void add(const char* name, s32 number, s32 parent, const math::Vector3& rest)
    {
        auto* joint = new module::Joint();
        joint->setName(name);
        joint->number = number;
        joint->transform.translation = rest;
        skeleton->addJoint(joint, parent < 0);
        if (parent >= 0) {
            joint->parent = skeleton->joints[u32(parent)];
            joint->parent->addChild(joint);
        }
    }
    module::Skeleton* skeleton = new module::Skeleton();
};

math::Transform key(f32 x, f32 y, f32 angle)
{
    math::Transform out;
    out.translation = math::Vector3(x, y, 0.0f);
    const math::Vector3 axisX(1.0f, 0.0f, 0.0f);
    d3dx::D3DXQuaternionRotationAxis(&out.rotation, &axisX, angle);
    return out;
}

// 11 keys at 30 frames a second: hips moves 10 units in x and turns 0.1 rad
// about x per key; spine keeps its height and moves in y.
std::vector<fbxtest::JointKeys> walkKeys(const char* hips = "hips", const char* spine = "spine")
{
    std::vector<fbxtest::JointKeys> joints{{hips, "", {}}, {spine, hips, {}}};
    for (int k = 0; k <= 10; ++k) {
        joints[0].keys.push_back(key(10.0f * f32(k), 95.0f, 0.1f * f32(k)));
        joints[1].keys.push_back(key(0.0f, 12.0f + f32(k), 0.0f));
    }
    return joints;
}

TEST(FbxMotion, KeysAreResampledToTheMotionRateAndFoundByJointNumber)
{
    qetest::TempFolder folder;
    const std::string path = folder / "walk_M012.mot.fbx";
    ASSERT_TRUE(fbxtest::writeFbxMotion(path, walkKeys(), 30.0));
    Skeleton3 rig;
    std::string why;
    module::Motion* motion = resource::importFbxMotion(path.c_str(), *rig.skeleton, why);
    ASSERT_NE(motion, nullptr) << why;

    EXPECT_EQ(motion->frameRate, 60.0f);
    EXPECT_EQ(motion->getFrameCount(), 21u);  // 1/3 s at 60, both ends
    EXPECT_EQ(motion->getTrackCount(), 3u);
    // Tracks in skeleton order, the map in ascending joint numbers.
    ASSERT_EQ(motion->getMapCount(), 3u);
    EXPECT_EQ(motion->findTrack(1), 0);
    EXPECT_EQ(motion->findTrack(2), 1);
    EXPECT_EQ(motion->findTrack(3), 2);

    math::Transform out;
    struct Case {
        u32 frame;
        f32 hipsX;
        f32 spineY;
        f32 hipsAngle;
    };
    // Even frames land on the file's keys, odd frames halfway between.
    for (const Case& c : {Case{0, 0.0f, 12.0f, 0.0f}, Case{2, 10.0f, 13.0f, 0.1f}, Case{3, 15.0f, 13.5f, 0.15f},
                          Case{20, 100.0f, 22.0f, 1.0f}}) {
        ASSERT_TRUE(motion->sampleJoint(c.frame, 1, 99, out));
        EXPECT_NEAR(out.translation.x, c.hipsX, 1e-3f) << "frame " << c.frame;
        EXPECT_NEAR(out.translation.y, 95.0f, 1e-3f);
        EXPECT_NEAR(2.0f * std::atan2(out.rotation.x, out.rotation.w), c.hipsAngle, 1e-4f) << "frame " << c.frame;
        ASSERT_TRUE(motion->sampleJoint(c.frame, 2, 99, out));
        EXPECT_NEAR(out.translation.y, c.spineY, 1e-3f) << "frame " << c.frame;
    }
    // The joint the file does not name keeps its rest transform.
    ASSERT_TRUE(motion->sampleJoint(7, 3, 99, out));
    EXPECT_EQ(out.translation.x, 10.0f);
    EXPECT_EQ(out.rotation.w, 1.0f);
    motion->release();
}

TEST(FbxMotion, FilesThatGiveNoMotionAreReportedWithTheirReason)
{
    qetest::TempFolder folder;
    const std::string noAnimation = folder / "still_M001.mot.fbx";
    ASSERT_TRUE(fbxtest::writeFbxWithoutAnimation(noAnimation, walkKeys()));
    const std::string otherRig = folder / "other_M002.mot.fbx";
    ASSERT_TRUE(fbxtest::writeFbxMotion(otherRig, walkKeys("pelvis", "torso"), 30.0));
    const std::string empty = folder.write("empty_M003.mot.fbx");
    const std::string text = folder.write("text_M004.mot.fbx", "not an fbx file\n");

    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {noAnimation, "no animation"},
        {otherRig, "none of the model's joints"},
        {empty, "cannot be read"},
        {text, "cannot be read"},
        {folder / "missing_M005.mot.fbx", "cannot be read"},
    };
    Skeleton3 rig;
    for (const Case& c : cases) {
        std::string why;
        module::Motion* motion = resource::importFbxMotion(c.path.c_str(), *rig.skeleton, why);
        EXPECT_EQ(motion, nullptr) << c.path;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.path << ": " << why;
        if (motion) motion->release();
    }
}

}  // namespace
