// FBX motion import against loading the same motion from a ".mot" file, in
// one run: a 60-joint skeleton and a 300-frame animation (10 s at 30 frames a
// second), written by the asset library's exporter; the import resamples it
// to 60 frames a second, and the ".mot" holds that imported motion.
#include "benchRatio.h"
#include "fbxMotionFixture.h"
#include "qeDebug.h"
#include "qeFbxMotion.h"
#include "qeModel.h"
#include "qeMotion.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using namespace qe;

// The skeleton and the FBX file both get this many joints, so that the import finds a key track
// for every joint.
constexpr u32 kJointCount = 60;
// 300 keys a joint, written at 30 frames a second (10 s).
constexpr u32 kFrameCount = 300;

// Built in writeFiles and shared by every importFbx iteration; main releases it whether or not the
// files were written.
module::Skeleton* g_skeleton = nullptr;
std::string g_fbxPath;
std::string g_motPath;

// The same name is given to joint i in the skeleton and to its key track in the FBX.
std::string jointName(u32 i) { return "joint" + std::to_string(i); }

// A chain of joints, each turning and moving a little with the frame.
bool writeFiles()
{
    g_skeleton = new module::Skeleton();
    std::vector<fbxtest::JointKeys> joints;
    for (u32 i = 0; i < kJointCount; ++i) {
        auto* joint = new module::Joint();
        joint->setName(jointName(i).c_str());
        joint->number = s32(i);
        // The second argument is true only for the first joint, the root of the chain.
        g_skeleton->addJoint(joint, i == 0);
        if (i > 0) {
            // Each joint after the first hangs from the one before it, forming a single chain 0 →
            // 59.
            joint->parent = g_skeleton->joints[i - 1];
            joint->parent->addChild(joint);
        }
        // Track name, parent name (empty for the root) and the key list filled below.
        fbxtest::JointKeys keys{jointName(i), i ? jointName(i - 1) : std::string(), {}};
        for (u32 f = 0; f < kFrameCount; ++f) {
            math::Transform key;
            // x follows sin(0.1·f + i), so the joints move out of step, while the rotation about Y
            // grows by 0.01 rad a frame: frame 299 is turned 2.99 rad.
            key.translation = math::Vector3(std::sin(f32(f) * 0.1f + f32(i)), 5.0f, 0.0f);
            const math::Vector3 axis(0.0f, 1.0f, 0.0f);
            d3dx::D3DXQuaternionRotationAxis(&key.rotation, &axis, f32(f) * 0.01f);
            keys.keys.push_back(key);
        }
        joints.push_back(std::move(keys));
    }
    if (!fbxtest::writeFbxMotion(g_fbxPath, joints, 30.0)) return false;
    std::string why;
    // The motion saved to the .mot is this same import, so both benchmarks work on the same data.
    module::Motion* motion = resource::importFbxMotion(g_fbxPath.c_str(), *g_skeleton, why);
    if (!motion) return false;
    auto* pack = new resource::MotionPack();
    pack->addMotion(motion, false);
    motion->release();
    // The pack is released whether or not the save worked; the result of the save decides the
    // return value.
    const bool saved = pack->saveFile(g_motPath.c_str());
    pack->release();
    return saved;
}

void importFbx(benchmark::State& state)
{
    for (auto _ : state) {
        std::string why;
        module::Motion* motion = resource::importFbxMotion(g_fbxPath.c_str(), *g_skeleton, why);
        if (!motion) {
            // The importer's reason goes into the report, and returning ends this benchmark's
            // loop.
            state.SkipWithError(why.c_str());
            return;
        }
        // Touching the key block keeps the imported motion as used work, so the import is not
        // optimized away.
        benchmark::DoNotOptimize(motion->getKeyBlock());
        motion->release();
    }
}

void loadMot(benchmark::State& state)
{
    for (auto _ : state) {
        auto* pack = new resource::MotionPack();
        // Exactly one motion is expected, the one writeFiles saved.
        if (!pack->loadFile(g_motPath.c_str()) || pack->getMotionCount() != 1) {
            state.SkipWithError("the .mot does not load");
            pack->release();
            return;
        }
        benchmark::DoNotOptimize(pack->motions[0]->getKeyBlock());
        pack->release();
    }
}

BENCHMARK(importFbx)->Unit(benchmark::kMillisecond)->Repetitions(7)->MinTime(0.2)->ReportAggregatesOnly(true);
BENCHMARK(loadMot)->Unit(benchmark::kMillisecond)->Repetitions(7)->MinTime(0.2)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    diag::Capture quiet;
    // The process id in the folder name keeps runs that overlap in time from sharing files.
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("qe-bench-fbx-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(folder);
    g_fbxPath = folder + "/motion_M001.mot.fbx";
    g_motPath = folder + "/motPack.mot";
    int status = 1;
    if (writeFiles()) {
        status = bench::runRatios(argc, argv, [](const bench::RatioReporter& reporter) {
            const double fbx = reporter.median("importFbx");
            const double mot = reporter.median("loadMot");
            if (fbx <= 0.0 || mot <= 0.0) return 1;
            // Above 1 means the import is slower: for example 40 ms against 2 ms prints 20.0.
            std::printf("FBX import / .mot load time ratio (%u joints, %u frames at 30 fps): %.1f\n", kJointCount,
                        kFrameCount, fbx / mot);
            return 0;
        });
    } else {
        std::fprintf(stderr, "benchFbxMotion: cannot write the FBX and .mot files in %s\n", folder.c_str());
    }
    // Runs on both paths; writeFiles creates the skeleton before anything can fail.
    g_skeleton->release();
    std::filesystem::remove_all(folder);
    return status;
}
