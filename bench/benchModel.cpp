// Models and motions against their budgets, in one run:
// - animation: 100 model tasks of a 60-joint skinned model (two meshes of 30
//   joints), each blending two motions (or playing one), evaluated and their
//   skin palettes built, as a share of the 16.67 ms frame (goal: at most 10%);
// - loading: a 100,000-vertex ".mdl" loaded through the engine against plain
//   read() of the same bytes (goal: at least half the throughput).
#include "benchRatio.h"
#include "modelgenDevice.h"
#include "qeDebug.h"
#include "qeModel.h"
#include "qeMotion.h"
#include "qeTaskModel.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qe;

// Joint i belongs to mesh i / kJointsPerMesh: joints 0 to 29 skin the first mesh and joints 30 to
// 59 the second.
constexpr u32 kJointCount = 60;
constexpr u32 kJointsPerMesh = 30;
constexpr u32 kTaskCount = 100;
constexpr u32 kLoadVertices = 100000;
// Frame shares in main are seconds divided by this value, so a 0.5 ms median prints 0.5 / 16.67 =
// 3.00%.
constexpr double kFrameBudgetSeconds = 1.0 / 60.0;

// Built in main only after the load file has been written, released after the benchmarks, and read
// by makeTasks.
resource::Model* g_model = nullptr;
resource::MotionPack* g_pack = nullptr;
std::string g_folder;
std::string g_modelPath;
// Size of the saved model file, which sets readPlain's buffer and the bytes each loading benchmark
// counts per iteration.
u64 g_modelBytes = 0;

// Two branches of 30 joints each under their own root.
module::Skeleton* makeSkeleton()
{
    auto* skeleton = new module::Skeleton();
    for (u32 i = 0; i < kJointCount; ++i) {
        auto* joint = new module::Joint();
        joint->number = s32(i);
        // Only the two roots, joints 0 and 30, get an x offset, of 0 and 300, which keeps the two
        // branches apart; every other joint sits 5 units above its parent.
        joint->transform.translation = math::Vector3(i % kJointsPerMesh ? 0.0f : 10.0f * f32(i), 5.0f, 0.0f);
        const bool root = i % kJointsPerMesh == 0;
        skeleton->addJoint(joint, root);
        if (!root) {
            // Joints are added in index order, so joints[i - 1] is the previous joint of the same
            // branch. The root test stops joint 30 from hanging under joint 29.
            joint->parent = skeleton->joints[i - 1];
            joint->parent->addChild(joint);
        }
    }
    // World matrices are computed here because makeModel reads each joint's matrix to form the
    // inverse bind matrices.
    skeleton->updateJointMatrices();
    return skeleton;
}

resource::Model* makeModel()
{
    auto* model = new resource::Model();
    model->skeleton = makeSkeleton();
    auto* material = new module::Material();
    model->addMaterial(material);
    material->release();
    for (u32 m = 0; m < 2; ++m) {
        module::Mesh* mesh = module::createMesh(64, 96, true, false);
        mesh->skin = new std::vector<module::Mesh::SkinEntry>(kJointsPerMesh);
        for (u32 j = 0; j < kJointsPerMesh; ++j) {
            (*mesh->skin)[j].jointIndex = s32(m * kJointsPerMesh + j);
            (*mesh->skin)[j].bindMatrix = model->skeleton->joints[m * kJointsPerMesh + j]->matrix;
            (*mesh->skin)[j].bindMatrix.inverse();
        }
        model->addMesh(mesh);
        mesh->release();
        auto* node = new resource::Model::Node();
        node->meshIndex = m;
        model->addNode(node);
    }
    return model;
}

resource::MotionPack* makePack()
{
    auto* pack = new resource::MotionPack();
    for (s32 n = 0; n < 2; ++n) {
        auto* motion = new module::Motion();
        motion->number = n;
        // The axis differs between the two motions, so a blend has two distinct poses to mix.
        motion->allocate(kJointCount, 60, kJointCount);
        for (u32 t = 0; t < kJointCount; ++t) {
            for (u32 f = 0; f < 60; ++f) {
                const math::Vector3 axis(n ? 0.0f : 1.0f, n ? 1.0f : 0.0f, 0.3f);
                // The angle grows with both frame and track: frame 10 of track 5 turns 0.02 * 15 =
                // 0.3 radians.
                d3dx::D3DXQuaternionRotationAxis(&motion->getKeys(t)[f].rotation, &axis, 0.02f * f32(f + t));
                motion->getKeys(t)[f].translation = math::Vector3(0.0f, 5.0f, 0.1f * f32(f));
            }
            // Entry t pairs joint number t with track t, one track for each joint.
            motion->getMap()[t] = {s32(t), t};
        }
        pack->addMotion(motion, false);
        motion->release();
    }
    return pack;
}

std::vector<task::Model*> makeTasks(bool blending)
{
    std::vector<task::Model*> tasks;
    for (u32 i = 0; i < kTaskCount; ++i) {
        auto* task = new task::Model();
        task->setModel(g_model);
        task->setMotionPack(g_pack);
        // The second argument differs per task, from 0.0 for the first task to 0.99 for the last.
        task->playMotionIndex(0, 0.01f * f32(i));
        if (blending) {
            task->setLerpMotion(1, 0.0f, 5000.0f);  // blends for the whole run
            task->beginLerp();
        }
        // Called last, after the model, motion pack and any blend have been set.
        task->setup();
        tasks.push_back(task);
    }
    return tasks;
}

void animate(benchmark::State& state, bool blending)
{
    std::vector<task::Model*> tasks = makeTasks(blending);
    // One palette buffer is reused for every mesh of every task; only the work of filling it is
    // measured.
    math::Matrix palette[task::Model::kPaletteSize];
    for (auto _ : state) {
        for (task::Model* task : tasks) {
            // Per task: update, lateUpdate, then one palette per mesh, giving 100 tasks × 2 meshes
            // = 200 palettes each iteration.
            task->update();
            task->lateUpdate();
            for (const module::Mesh* mesh : g_model->meshes) task->buildSkinPalette(*mesh, palette);
            // Keeps the palette writes from being discarded as unused results.
            benchmark::DoNotOptimize(palette);
        }
    }
    // Releasing the tasks happens after the timed loop, so their teardown is not measured.
    for (task::Model* task : tasks) task->release();
}

void animateBlending(benchmark::State& state) { animate(state, true); }
void animatePlaying(benchmark::State& state) { animate(state, false); }

// --- loading ---------------------------------------------------------------------

// The model is reference-counted like every resource: made with new and
// given back with release, never an object of this function's own.
bool writeLoadModel()
{
    module::Mesh* mesh = module::createMesh(kLoadVertices / 2, kLoadVertices, false, true);
    if (!mesh) return false;
    void* data = nullptr;
    mesh->lockVertexBuffer(0, &data);
    // Fills kLoadVertices * kPlainVertexSize / 4 floats, which is the vertex bytes divided by 4
    // bytes per float. The values repeat through 0 to 976.
    for (u32 i = 0; i < kLoadVertices * module::kPlainVertexSize / 4; ++i) static_cast<f32*>(data)[i] = f32(i % 977);
    mesh->unlockVertexBuffer();
    mesh->lockIndexBuffer(0, &data);
    // Writes kLoadVertices / 2 * 3 = 150,000 indices, each reduced mod kLoadVertices so it stays a
    // valid vertex: i = 20,000 gives 140,000 mod 100,000 = 40,000.
    for (u32 i = 0; i < kLoadVertices / 2 * 3; ++i) static_cast<u32*>(data)[i] = (i * 7) % kLoadVertices;
    mesh->unlockIndexBuffer();
    auto* model = new resource::Model();
    model->addMesh(mesh);
    mesh->release();
    auto* material = new module::Material();
    model->addMaterial(material);
    material->release();
    model->addNode(new resource::Model::Node());
    // The result is kept so the model can be released before returning; the file size is read only
    // when the save succeeded.
    const bool saved = model->saveFile(g_modelPath.c_str());
    model->release();
    if (!saved) return false;
    g_modelBytes = std::filesystem::file_size(g_modelPath);
    return true;
}

void loadModel(benchmark::State& state)
{
    for (auto _ : state) {
        auto* model = new resource::Model();
        // Each iteration builds a new model, loads it and releases it, so the allocation and
        // teardown are part of the measured load.
        if (!model->loadFile(g_modelPath.c_str())) {
            model->release();
            state.SkipWithError("model load failed");
            return;
        }
        model->release();
    }
    // Counts the file's size for each iteration, the same amount readPlain counts, so the two
    // throughputs can be compared.
    state.SetBytesProcessed(int64_t(state.iterations() * g_modelBytes));
}

void readPlain(benchmark::State& state)
{
    // Allocated once outside the loop, so from the second read on the pages are already touched,
    // unlike readPlainFresh.
    std::vector<char> buffer(g_modelBytes);
    for (auto _ : state) {
        const int handle = ::open(g_modelPath.c_str(), O_RDONLY);
        // One read() asks for the whole file; any shorter result ends the benchmark with an error.
        const ssize_t got = ::read(handle, buffer.data(), buffer.size());
        ::close(handle);
        benchmark::DoNotOptimize(buffer.data());
        if (got != ssize_t(g_modelBytes)) {
            state.SkipWithError("plain read short");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * g_modelBytes));
}

// Also keeps the CPU-time medians: on a shared machine the real time of the
// short animation runs swings with other load.
class Reporter : public bench::RatioReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // The base reporter records its real-time medians first; this override only adds the
        // CPU-time ones.
        RatioReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Only median aggregates of runs without errors are kept, so a failed benchmark leaves
            // no entry.
            if (run.aggregate_name == "median" && !run.error_occurred) {
                // Keyed by function name, the same names main looks up. A missing name there is
                // inserted by operator[] as 0.
                cpuMedians[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        }
    }
    std::map<std::string, double> cpuMedians;
};

// read() into memory taken for each load, as a loader must: the pages are
// touched for the first time by the read.
void readPlainFresh(benchmark::State& state)
{
    for (auto _ : state) {
        // A new allocation each iteration, inside the timing, so the read writes to pages not yet
        // touched.
        std::unique_ptr<char[]> buffer(new char[g_modelBytes]);
        const int handle = ::open(g_modelPath.c_str(), O_RDONLY);
        const ssize_t got = ::read(handle, buffer.get(), g_modelBytes);
        ::close(handle);
        benchmark::DoNotOptimize(buffer.get());
        if (got != ssize_t(g_modelBytes)) {
            state.SkipWithError("plain read short");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * g_modelBytes));
}

}  // namespace

BENCHMARK(animateBlending)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(animatePlaying)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(readPlain)->Unit(benchmark::kMillisecond)->Repetitions(9)->MinTime(0.1)->ReportAggregatesOnly(true);
BENCHMARK(readPlainFresh)->Unit(benchmark::kMillisecond)->Repetitions(9)->MinTime(0.1)->ReportAggregatesOnly(true);
BENCHMARK(loadModel)->Unit(benchmark::kMillisecond)->Repetitions(9)->MinTime(0.1)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    // Runs before any setup so the command-line arguments are handled before benchmarks are run.
    bench::initializeInterleaved(argc, argv);
    diag::Capture quiet;  // load lines stay out of the table
    // The render device must exist before meshes are created. Without it, main returns 1 before
    // the folder is made.
    if (!modelgen::startDevice()) {
        std::fprintf(stderr, "benchModel: no render device\n");
        return 1;
    }
    // The process id in the folder name keeps runs at the same time from sharing files.
    g_folder = (std::filesystem::temp_directory_path() / ("qe-bench-model-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(g_folder);
    g_modelPath = g_folder + "/large.mdl";
    int status = 1;
    if (writeLoadModel()) {
        g_model = makeModel();
        g_pack = makePack();
        Reporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        for (const char* name : {"animateBlending", "animatePlaying"}) {
            // A 1.2 ms median gives 0.0012 s, which prints 0.0012 / 0.016667 = 7.20%.
            const double seconds = reporter.median(name) / 1000.0;  // reported in milliseconds
            const double cpuSeconds = reporter.cpuMedians[name] / 1000.0;
            std::printf("%s (%u tasks, %u joints): %.2f%% of the 16.67 ms frame by real time, %.2f%% by CPU time "
                        "(goal <= 10%%)\n",
                        name, kTaskCount, kJointCount, 100.0 * seconds / kFrameBudgetSeconds,
                        100.0 * cpuSeconds / kFrameBudgetSeconds);
        }
        const double plain = reporter.median("readPlain");
        const double load = reporter.median("loadModel");
        if (plain > 0.0 && load > 0.0) {
            // Both read the same bytes, so plain time over load time is load throughput over plain
            // throughput: 10 ms plain and 16 ms load print 0.625.
            std::printf("mdl load / plain read() throughput ratio: %.3f by real time, %.3f by CPU time (goal >= 0.5)\n",
                        plain / load, reporter.cpuMedians["readPlain"] / reporter.cpuMedians["loadModel"]);
            std::printf("mdl load / read() into fresh memory throughput ratio: %.3f by real time\n",
                        reporter.median("readPlainFresh") / load);
            // Status becomes 0 only when both loading medians are positive; the animation lines
            // print either way.
            status = 0;
        }
        g_model->release();
        g_pack->release();
    } else {
        std::fprintf(stderr, "benchModel: cannot write %s\n", g_modelPath.c_str());
    }
    // The folder is removed whether or not the model was written, and the device is stopped last.
    std::filesystem::remove_all(g_folder);
    modelgen::stopDevice();
    return status;
}
