// Motions and motion packs: frame sampling with looping and clamping, pose
// blending against hand-computed poses, the pack's order and look-ups, the
// ".mot" round trip and a table of damaged files.
#include "qeDebug.h"
#include "qeModel.h"
#include "qeMotion.h"

#include "testTempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using namespace qe;
using qe::module::FramePair;
using qe::module::Motion;
using qe::module::Pose;

namespace {

// A motion whose key (track, frame) has translation (100 x track + frame, 0, 0).
Motion* makeMotion(u32 tracks, u32 frames, f32 rate, u32 loop, std::initializer_list<Motion::MapEntry> map = {})
{
    auto* motion = new Motion();
    motion->frameRate = rate;
    motion->loop = loop;
    // The map count comes from the initializer list. Callers pass entries in ascending joint
    // numbers, because the file loader refuses a map in any other order.
    EXPECT_TRUE(motion->allocate(tracks, frames, u32(map.size())));
    for (u32 t = 0; t < tracks; ++t) {
        for (u32 f = 0; f < frames; ++f) motion->getKeys(t)[f].translation.x = f32(100 * t + f);
        // Each track gets its own word, so a round trip that swapped tracks would show up in the
        // key-block comparison.
        motion->getTrackWords()[t] = 0xA0 + t;
    }
    u32 e = 0;
    // Map entries are copied in the order given, with no sorting.
    for (const Motion::MapEntry& entry : map) motion->getMap()[e++] = entry;
    return motion;
}

// The sample is pre-set to -1, so a sampler that writes nothing is visible. A joint of -1 leaves
// the choice of track to the fallback.
f32 sampledX(const Motion& motion, f32 time, s32 joint = -1, u32 fallback = 0)
{
    FramePair frames;
    motion.timeToFrames(time, frames);
    math::Transform out;
    out.translation.x = -1.0f;
    motion.sampleJointAtTime(frames, joint, fallback, out);
    return out.translation.x;
}

// At 32 frames per second, 0.5 s is exactly frame 16 with fraction 0. 1.015625 s is frame 32.5, so
// frame0 is 32 and the fraction 0.5. In the 30-frame loop frames 32 and 33 wrap to 2 and 3, and x
// blends to 2.5. frame1 is frame0 + 1 before any wrap.
TEST(MotionSampling, FramePairsFollowTheFrameRateInSinglePrecision)
{
    Motion* motion = makeMotion(1, 30, 32.0f, 1);
    struct Case {
        f32 time;
        u32 frame0;
        f32 fraction;
        f32 x;  // after wrapping in the 30-frame loop
    };
    const Case cases[] = {
        {0.5f, 16, 0.0f, 16.0f},
        {1.015625f, 32, 0.5f, 2.5f},  // frames 32 and 33 wrap to 2 and 3
    };
    for (const Case& c : cases) {
        FramePair frames;
        motion->timeToFrames(c.time, frames);
        EXPECT_EQ(frames.frame0, c.frame0) << c.time;
        EXPECT_EQ(frames.frame1, c.frame0 + 1) << c.time;
        EXPECT_FLOAT_EQ(frames.fraction, c.fraction) << c.time;
        EXPECT_FLOAT_EQ(sampledX(*motion, c.time), c.x) << c.time;
    }
    motion->release();

    // 1/60 rounds to 0.016666668 first: 0.75 s is frame 44.999996, not 45.
    Motion* sixty = makeMotion(1, 30, 60.0f, 1);
    FramePair frames;
    sixty->timeToFrames(0.75f, frames);
    // Frame 44.999996 wraps to 14 in the 30-frame loop, so x is 14 + 0.999996.
    EXPECT_EQ(frames.frame0, 44u);
    EXPECT_NEAR(frames.fraction, 0.999996f, 1e-6f);
    EXPECT_NEAR(sampledX(*sixty, 0.75f), 14.999996f, 1e-5f);
    sixty->release();
}

// The non-looping motion has 2 tracks and 10 frames at 10 fps. 5 s is frame 50, past the end, so
// it clamps to frame 9 (x = 9) with one warning. The 60 further samples add no warning, so the
// total stays at 1. A negative time clamps to frame 0 with its own warning.
TEST(MotionSampling, EndsNegativeTimesAndMissingTracks)
{
    Motion* once = makeMotion(2, 10, 10.0f, 0, {{7, 1}});
    diag::Capture capture;
    EXPECT_FLOAT_EQ(sampledX(*once, 5.0f), 9.0f);  // holds the last frame
    EXPECT_TRUE(capture.contains("モーション：指定されたフレームはモーションのフレーム数を超えています"));
    // Held there frame after frame, the motion says so once, not every time.
    for (int frame = 0; frame < 60; ++frame) EXPECT_FLOAT_EQ(sampledX(*once, 5.0f + frame / 60.0f), 9.0f);
    EXPECT_EQ(capture.warnings().size(), 1u);

    capture.clear();
    EXPECT_FLOAT_EQ(sampledX(*once, -0.5f), 0.0f);
    EXPECT_TRUE(capture.contains("指定時間がマイナスです。クランプします"));

    // Joint 7 is mapped to track 1; an absent number falls back to the pose position.
    EXPECT_FLOAT_EQ(sampledX(*once, 0.2f, 7, 0), 102.0f);
    EXPECT_FLOAT_EQ(sampledX(*once, 0.2f, 8, 0), 2.0f);
    capture.clear();
    Pose pose;
    pose.entries.resize(3);
    pose.entries[0].jointNumber = 7;
    pose.entries[1].jointNumber = 3;
    pose.entries[2].jointNumber = 4;  // fallback 2 is past the two tracks
    // At 0.3 s (frame 3), joint 7 maps to track 1 (103). Joint 3 is unmapped and falls back to its
    // pose position 1, which is track 1 (103). Joint 4 falls back to position 2, with no track
    // there, so its entry is marked invalid and the mismatch warning appears.
    EXPECT_TRUE(once->evaluate(0.3f, pose));
    EXPECT_EQ(pose.entries[0].valid, 1u);
    EXPECT_FLOAT_EQ(pose.entries[0].transform.translation.x, 103.0f);
    EXPECT_EQ(pose.entries[1].valid, 1u);
    EXPECT_FLOAT_EQ(pose.entries[1].transform.translation.x, 103.0f);
    EXPECT_EQ(pose.entries[2].valid, 0u);
    EXPECT_TRUE(capture.contains("モーションと、モデルのジョイントが合いません。正常に再生されない可能性があります"));

    Motion empty;
    // A motion with no tracks allocated refuses to evaluate.
    EXPECT_FALSE(empty.evaluate(0.0f, pose));
    once->release();
}

// 10000 s at 1e30 frames per second is about 1e34 frames. frame0 comes out as 4294967040 (2^32 -
// 256), the largest f32 below 2^32, rather than an out-of-range conversion.
TEST(MotionSampling, TimesBeyondTheFrameRangeStayFinite)
{
    // A frame number larger than a u32 holds must not convert out of range.
    Motion* motion = makeMotion(1, 4, 1.0e30f, 1);
    FramePair frames;
    motion->timeToFrames(10000.0f, frames);
    EXPECT_EQ(frames.frame0, 4294967040u);
    EXPECT_TRUE(std::isfinite(sampledX(*motion, 10000.0f)));
    motion->release();
}

// Entries are {transform {scale, rotation, translation}, jointNumber, valid}. Halfway, scale 1 to
// 3 gives 2, and translation (0,0,0) to (10,-4,2) gives (5,-2,1). Identity to a quarter turn about
// Y, with components sqrt(0.5), gives y = sin(pi/8) and w = cos(pi/8).
TEST(PoseBlend, LerpMatchesHandComputedPoses)
{
    Pose from, to, out;
    from.entries.resize(2);
    to.entries.resize(2);
    out.entries.resize(2);
    from.entries[0] = {{math::Vector3(1, 1, 1), math::kQuaternionIdentity, math::Vector3(0, 0, 0)}, 0, 1};
    // A quarter turn about Y, halfway: an eighth turn.
    const f32 s = std::sqrt(0.5f);
    to.entries[0] = {{math::Vector3(3, 1, 1), math::QUATERNION(0, s, 0, s), math::Vector3(10, -4, 2)}, 0, 1};
    from.entries[1].valid = 1;
    to.entries[1].valid = 0;
    ASSERT_TRUE(Pose::lerp(out, from, to, 0.5f));
    const math::Transform& t = out.entries[0].transform;
    EXPECT_FLOAT_EQ(t.scale.x, 2.0f);
    EXPECT_FLOAT_EQ(t.translation.x, 5.0f);
    EXPECT_FLOAT_EQ(t.translation.y, -2.0f);
    EXPECT_FLOAT_EQ(t.translation.z, 1.0f);
    EXPECT_NEAR(t.rotation.y, std::sin(3.14159265f / 8.0f), 1e-6f);
    EXPECT_NEAR(t.rotation.w, std::cos(3.14159265f / 8.0f), 1e-6f);
    EXPECT_EQ(out.entries[0].valid, 1u);
    EXPECT_EQ(out.entries[1].valid, 0u);  // valid only when both ends are

    Pose shorter;
    shorter.entries.resize(1);
    // An output pose with fewer entries than its inputs makes lerp fail.
    EXPECT_FALSE(Pose::lerp(shorter, from, to, 0.5f));
}

// Assignment copies only as many entries as both poses hold and never resizes the target. Copying
// 12 into 10 fills indices 0 to 9 (the last is 109) and warns. Copying 8 then overwrites indices 0
// to 7 and leaves 8 and 9 from the earlier copy.
TEST(PoseBlend, AssignmentKeepsTheTargetSize)
{
    Pose ten, twelve, eight;
    ten.entries.resize(10);
    twelve.entries.resize(12);
    eight.entries.resize(8);
    for (size_t i = 0; i < 12; ++i) twelve.entries[i].jointNumber = s32(100 + i);
    for (size_t i = 0; i < 8; ++i) eight.entries[i].jointNumber = s32(200 + i);
    diag::Capture capture;
    ten = twelve;
    EXPECT_EQ(ten.entries.size(), 10u);
    EXPECT_EQ(ten.entries[9].jointNumber, 109);
    EXPECT_TRUE(capture.contains("Pose代入:要素数が異なります"));
    ten = eight;
    EXPECT_EQ(ten.entries[7].jointNumber, 207);
    EXPECT_EQ(ten.entries[8].jointNumber, 108);  // untouched
}

// --- the pack ------------------------------------------------------------------

Motion* numbered(s32 number)
{
    Motion* motion = makeMotion(1, 2, 30.0f, 1);
    motion->number = number;
    return motion;
}

// addMotion keeps the pack sorted by number, so 5, 2, 9 become 2, 5, 9. The test drops its own
// reference right after each add; the later look-ups rely on the pack keeping the motions alive.
TEST(MotionPack, KeepsMotionsSortedAndFindsThemByNumber)
{
    resource::MotionPack pack;
    for (s32 number : {5, 2, 9}) {
        Motion* motion = numbered(number);
        EXPECT_TRUE(pack.addMotion(motion, false));
        motion->release();
    }
    ASSERT_EQ(pack.getMotionCount(), 3u);
    EXPECT_EQ(pack.getMotion(0)->number, 2);
    EXPECT_EQ(pack.getMotion(2)->number, 9);
    EXPECT_EQ(pack.findMotionIndex(9), 2);
    EXPECT_EQ(pack.findMotionIndex(4), -1);
    EXPECT_EQ(pack.findMotionIndex(-1), -1);

    Motion* again = numbered(5);
    // A duplicate number is refused unless replacement is asked for, and then the new motion takes
    // the old one's index (1).
    EXPECT_FALSE(pack.addMotion(again, false));
    EXPECT_TRUE(pack.addMotion(again, true));
    EXPECT_EQ(pack.getMotion(1), again);
    again->release();

    diag::Capture capture;
    EXPECT_EQ(pack.getMotion(3), nullptr);
    EXPECT_TRUE(capture.contains("モーションインデックスがオーバーしています"));
    // removeMotion takes an index, not a number. Removing index 0 drops number 2, which leaves 5
    // and 9 at indices 0 and 1, so index 5 does not exist.
    EXPECT_TRUE(pack.removeMotion(0));
    EXPECT_FALSE(pack.removeMotion(5));
    EXPECT_EQ(pack.findMotionIndex(5), 0);
}

// --- files ---------------------------------------------------------------------

class MotionFile : public ::testing::Test {
protected:
    // Saves the pack into the temporary folder and returns the path, so load can read it back.
    std::string save(resource::MotionPack& pack, const std::string& name = "pack.mot")
    {
        const std::string path = folder / name;
        EXPECT_TRUE(pack.saveFile(path.c_str()));
        return path;
    }
    // A fresh (unshared) pack loaded from the path.
    bool load(const std::string& path, resource::MotionPack& pack) { return pack.loadFile(path.c_str()); }

    qetest::TempFolder folder;
};

// The block bytes 0 to 255, a non-identity rotation and a non-unit scale make the byte comparisons
// sensitive to every field. Motion 7 adds three map entries, including the large joint number 999.
TEST_F(MotionFile, RoundTripKeepsEveryField)
{
    resource::MotionPack pack;
    Motion* first = makeMotion(3, 4, 24.0f, 0, {{1, 2}, {5, 0}, {999, 1}});
    first->number = 7;
    for (u32 i = 0; i < 256; ++i) first->block[i] = u8(i);
    first->getKeys(1)[2].rotation = math::QUATERNION(0.1f, 0.2f, 0.3f, 0.9f);
    first->getKeys(0)[3].scale = math::Vector3(2.0f, 3.0f, 4.0f);
    Motion* second = makeMotion(1, 1, 60.0f, 1);
    second->number = 3;
    pack.addMotion(first, false);
    pack.addMotion(second, false);

    resource::MotionPack loaded;
    ASSERT_TRUE(load(save(pack), loaded));
    ASSERT_EQ(loaded.getMotionCount(), 2u);
    for (u32 i = 0; i < 2; ++i) {
        const Motion& a = *pack.getMotion(i);
        const Motion& b = *loaded.getMotion(i);
        EXPECT_EQ(a.number, b.number);
        EXPECT_EQ(a.frameRate, b.frameRate);
        EXPECT_EQ(a.loop, b.loop);
        EXPECT_EQ(a.getTrackCount(), b.getTrackCount());
        EXPECT_EQ(a.getFrameCount(), b.getFrameCount());
        EXPECT_EQ(a.getMapCount(), b.getMapCount());
        EXPECT_EQ(std::memcmp(a.block, b.block, 256), 0);
        ASSERT_EQ(a.getKeyBlockSize(), b.getKeyBlockSize());
        EXPECT_EQ(std::memcmp(a.getKeyBlock(), b.getKeyBlock(), a.getKeyBlockSize()), 0);
    }
    // After sorting, index 1 is motion 7, with 3 tracks, 4 frames and 3 map entries. Its key block
    // is 4 frames of 40 bytes plus a 4-byte track word per track, (4 * 40 + 4) * 3 = 492, plus 8
    // bytes per map entry: 516.
    EXPECT_EQ(loaded.getMotion(1)->getKeyBlockSize(), (4u * 40 + 4) * 3 + 3 * 8);
    EXPECT_EQ(loaded.getMotion(1)->findTrack(999), 1);
    first->release();
    second->release();
}

// Byte offsets in a file of one motion of 2 tracks, 3 frames, 2 map entries.
constexpr size_t kRecord = 256 + 32;
// The motion record begins at 288, starting with its signature. Its keys begin 320 bytes later,
// and the map follows 2 tracks of 3 keys and a word each.
constexpr size_t kKeys = kRecord + 320;
constexpr size_t kMap = kKeys + (3 * 40 + 4) * 2;

TEST_F(MotionFile, DamagedFilesAreRefused)
{
    resource::MotionPack pack;
    Motion* motion = makeMotion(2, 3, 30.0f, 1, {{4, 1}, {9, 0}});
    pack.addMotion(motion, false);
    motion->release();
    const std::string good = qetest::readFile(save(pack));
    // The whole file is kMap + 16 = 872 bytes, so the offsets above match the format.
    ASSERT_EQ(good.size(), kMap + 2 * 8);
    ASSERT_EQ(std::memcmp(good.data() + kRecord, "mot", 4), 0);

    auto putU32 = [](std::string& bytes, size_t at, u32 value) { std::memcpy(&bytes[at], &value, 4); };
    auto putF32 = [](std::string& bytes, size_t at, f32 value) { std::memcpy(&bytes[at], &value, 4); };
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* reason = nullptr;  // what the refusal says, where it names one
    };
    // Fields patched in the record are signature (+0), track count (+4), frame count (+8), map
    // count (+12), frame rate (+20) and key block size (+28). For this motion the counts give (3 *
    // 40 + 4) * 2 + 2 * 8 = 264.
    const Case cases[] = {
        {"motion count past the bytes", [&](std::string& b) { putU32(b, 256, 0x10000000); },
         "268435456 motions do not fit"},
        {"two motions, one present", [&](std::string& b) { putU32(b, 256, 2); }},
        {"track count against the size", [&](std::string& b) { putU32(b, kRecord + 4, 3); }},
        {"frame count against the size", [&](std::string& b) { putU32(b, kRecord + 8, 2); }},
        {"map count against the size", [&](std::string& b) { putU32(b, kRecord + 12, 3); }},
        {"size field alone", [&](std::string& b) { putU32(b, kRecord + 28, 100); },
         "motion 0 of 1 (number -1) refused: its key block size 100 does not match its counts (264)"},
        // (65536 x 40 + 4) x 65536 wraps to 262144 in 32 bits: the counts
        // must not pass as a small block.
        {"size that wraps in 32 bits",
         [&](std::string& b) {
             putU32(b, kRecord + 4, 65536);
             putU32(b, kRecord + 8, 65536);
             putU32(b, kRecord + 12, 0);
             putU32(b, kRecord + 28, 262144);
             // The file is resized to exactly the wrapped size, so only the overflow-aware size
             // check can refuse it.
             b.resize(kKeys + 262144);
         }},
        {"frame rate 0", [&](std::string& b) { putF32(b, kRecord + 20, 0.0f); }, "frame rate"},
        {"frame rate not a number", [&](std::string& b) { putF32(b, kRecord + 20, std::nanf("")); }},
        {"signature", [&](std::string& b) { b[kRecord] = 'x'; }},
        {"a byte after the last block", [&](std::string& b) { b.push_back('\0'); }},
        {"cut in the keys", [&](std::string& b) { b.resize(kKeys + 50); }, "runs past the end of the file"},
        // Joints are looked up by a binary search of the map.
        {"map out of order",
         [&](std::string& b) {
             // Writing 9 and then 4 swaps the two joint numbers, which were 4 and 9.
             putU32(b, kMap, 9);
             putU32(b, kMap + 8, 4);
         },
         "joint map is not in ascending joint numbers"},
        {"map with a joint twice", [&](std::string& b) { putU32(b, kMap + 8, 4); },
         "joint map is not in ascending joint numbers"},
        {"cut in the record", [&](std::string& b) { b.resize(kRecord + 100); }},
        {"cut in the pack header", [&](std::string& b) { b.resize(260); }, "the file ends inside its header"},
        {"version 2", [&](std::string& b) { putU32(b, 168, 2); }},
    };
    // Every case damages its own copy of the good bytes and reuses one file name. Cases without a
    // reason check only that the load fails.
    for (const Case& c : cases) {
        std::string bytes = good;
        c.damage(bytes);
        const std::string path = folder.write(std::string("damaged.mot"), bytes);
        diag::Capture capture;
        resource::MotionPack damaged;
        EXPECT_FALSE(load(path, damaged)) << c.what;
        if (c.reason) {
            EXPECT_TRUE(capture.contains(c.reason)) << c.what << "\n" << capture.text();
        }
    }
    // The untouched bytes still load, so each refusal above comes from its damage and not from the
    // file itself.
    resource::MotionPack intact;
    EXPECT_TRUE(load(folder.write("intact.mot", good), intact));
}

// A trailing byte makes load return false, yet the motion read before it stays in the pack, and
// the end-of-file warning is raised.
TEST_F(MotionFile, TrailingBytesKeepTheMotionsButReportTheEnd)
{
    resource::MotionPack pack;
    Motion* motion = numbered(3);
    pack.addMotion(motion, false);
    motion->release();
    std::string bytes = qetest::readFile(save(pack));
    bytes.push_back('\0');
    diag::Capture capture;
    resource::MotionPack loaded;
    EXPECT_FALSE(load(folder.write("tail.mot", bytes), loaded));
    EXPECT_EQ(loaded.getMotionCount(), 1u);
    EXPECT_TRUE(capture.contains("ファイル終端に達していません。データがおかしい？"));
}

}  // namespace
