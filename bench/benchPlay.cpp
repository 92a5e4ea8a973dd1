// The play system against its budgets:
// - 1,000 concurrent plays of 5 model jobs, each job with 4 animated
//   properties (rotation, scale, colour, alpha on two materials), stepped for
//   one frame, as a share of the 16.67 ms frame (goal: at most 5%);
// - timeline evaluation of one float property against a plain linear
//   interpolation over the same keys (goal: at most 2x).
#include "benchRatio.h"
#include "qeDebug.h"
#include "qeModel.h"
#include "qePlayJob.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <cstdio>
#include <vector>

using namespace qe;

namespace {

constexpr int kPlayCount = 1000;
constexpr int kJobCount = 5;
constexpr double kFrameBudgetSeconds = 1.0 / 60.0;
constexpr int kKeyCount = 16;
constexpr int kSampleCount = 1024;

play::Value floats3(f32 x, f32 y, f32 z)
{
    // Copies x, y and z in that order into the start of the value's bytes, the layout used for the
    // three-float tracks below.
    const f32 parts[3] = {x, y, z};
    play::Value value;
    std::memcpy(value.bytes, parts, sizeof(parts));
    return value;
}

// A model of two materials and no meshes: the tint has work, nothing draws.
resource::Model* makeModel()
{
    auto* model = new resource::Model();
    for (int i = 0; i < 2; ++i) model->materials.push_back(new module::Material());
    return model;
}

// One root model job with four children, each animating four properties
// over a looped 600-frame timeline.
resource::Play* makePlay(resource::Model* model)
{
    auto* play = new resource::Play();
    play->totalLength = 600;
    for (s32 number = 1; number <= kJobCount; ++number) {
        auto* job = new play::JobData();
        job->number = number;
        // Job 1 is the root (parent 0); jobs 2 to 5 name job 1 as their parent.
        job->parentNumber = number == 1 ? 0 : 1;
        job->type = &play::modelJobType();
        job->start = 0;
        job->length = 600;
        // One reference is added for each job that stores the model, on top of the one stepPlays
        // releases at its end.
        model->addRef();
        job->resources[&resource::Model::TypeInfo::instance()] = {"bench.mdl", model};
        const struct {
            const char* key;
            play::Value from, to;
        } tracks[] = {
            {"RotationXYZ", floats3(0, 0, 0), floats3(0, 360, 0)},
            {"ScaleXYZ", floats3(1, 1, 1), floats3(2, 2, 2)},
            {"ColorGlobal", floats3(1, 1, 1), floats3(1, 0.5f, 0)},
            {"AlphaGlobal", play::Value::of(1.0f), play::Value::of(0.0f)},
        };
        for (const auto& track : tracks) {
            // The property is found by the hash of its name in the model job type's info.
            const auto* property = job->type->getTypeInfo()->findProperty(play::hashName(track.key));
            auto* line = new play::TimeLine(job->type, property, 0);
            line->setKey(0, track.from, false);
            line->setKey(300, track.to, false);
            // The keys go out at 300 and come back at 600, so the end of the loop matches its
            // start: scale runs 1, 2, then 1.
            line->setKey(600, track.from, false);
            job->timeLines.push_back(line);
        }
        play->addJob(job);
    }
    play->addLoop({0, 600, 0, 600});
    // Called after every job has been added, so the tree is built from the full set of
    // parentNumber links.
    play->rebuildTree();
    return play;
}

void stepPlays(benchmark::State& state)
{
    auto* tasks = new system::Task();
    auto* plays = new system::Play();
    plays->init(nullptr);
    resource::Model* model = makeModel();
    resource::Play* play = makePlay(model);
    plays->registerPlay(1, play);
    // 1000 plays of the same registered play, started at x = 0 to 999.
    for (int i = 0; i < kPlayCount; ++i) plays->start(1, math::Vector3(f32(i), 0, 0));
    tasks->update();  // roots set up, jobs spawned
    for (auto _ : state) {
        // Each iteration is one frame of task updates covering all the plays.
        tasks->update();
    }
    state.counters["job tasks"] = double(tasks->countTasks(7));
    plays->term();
    tasks->clearAll();
    delete plays;
    delete tasks;
    play->release();
    model->release();
}

struct Samples {
    Samples()
    {
        for (int i = 0; i < kKeyCount; ++i) {
            // Frames i * 7 + i % 3 are 0, 8, 16, 21 and so on up to 105, and always increase
            // because each step adds at least 5. Values (i * 37) % 11 lie between 0 and 10.
            frames.push_back(i * 7 + (i % 3));
            values.push_back(f32((i * 37) % 11));
        }
        const play::PlayTime last = play::frameToTime(frames.back());
        // 1024 times evenly spaced from 0 towards the last key's time, computed as last * i /
        // 1024.
        for (int i = 0; i < kSampleCount; ++i) times.push_back(last * i / kSampleCount);
        property = play::modelJobType().getTypeInfo()->findProperty(play::hashName("AlphaGlobal"));
    }
    std::vector<s32> frames;
    std::vector<f32> values;
    std::vector<play::PlayTime> times;
    const play::TypeInfo::Property* property;
};

const Samples& samples()
{
    // A function-local static built on first use, so both benchmarks read the very same keys and
    // times.
    static const Samples data;
    return data;
}

// The floor: the same keys in two plain arrays, found by binary search.
void plainLinear(benchmark::State& state)
{
    const Samples& data = samples();
    std::vector<f32> keyTimes;
    for (s32 frame : data.frames) keyTimes.push_back(f32(play::frameToTime(frame)));
    for (auto _ : state) {
        f32 sum = 0.0f;
        for (play::PlayTime time : data.times) {
            const f32 t = f32(time);
            const auto next = std::upper_bound(keyTimes.begin(), keyTimes.end(), t);
            // upper_bound finds the first key after t, so i is the last key not after t.
            const size_t i = size_t(next - keyTimes.begin()) - 1;
            // Times past the last key take the last key's value without interpolating.
            if (next == keyTimes.end()) {
                sum += data.values[i];
                continue;
            }
            const f32 x = (t - keyTimes[i]) / (keyTimes[i + 1] - keyTimes[i]);
            // Halfway between keys valued 4 and 8, x is 0.5 and the sample is 4 + 0.5 * 4 = 6.
            sum += data.values[i] + x * (data.values[i + 1] - data.values[i]);
        }
        benchmark::DoNotOptimize(sum);
    }
}

void timeLineEvaluate(benchmark::State& state)
{
    const Samples& data = samples();
    auto* line = new play::TimeLine(&play::modelJobType(), data.property, 0);
    // The same keys and values as plainLinear, set with the same false flag makePlay passes.
    for (int i = 0; i < kKeyCount; ++i) line->setKey(data.frames[i], play::Value::of(data.values[i]), false);
    for (auto _ : state) {
        f32 sum = 0.0f;
        play::Value value;
        for (play::PlayTime time : data.times) {
            line->evaluate(time, &value);
            // Each sample is added to a sum so the evaluations cannot be dropped as unused.
            sum += value.as<f32>();
        }
        benchmark::DoNotOptimize(sum);
    }
    line->release();
}

// Also keeps the CPU-time medians: on a shared machine real time swings with
// other load.
class Reporter : public bench::RatioReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        RatioReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.aggregate_name == "median" && !run.error_occurred) {
                cpuMedians[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        }
    }
    std::map<std::string, double> cpuMedians;
};

}  // namespace

BENCHMARK(stepPlays)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(plainLinear)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(timeLineEvaluate)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    bench::initializeInterleaved(argc, argv);
    diag::Capture quiet;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A 0.4 ms median gives 0.0004 s, which prints 0.0004 / 0.016667 = 2.40%.
    const double frame = reporter.median("stepPlays") / 1000.0;  // milliseconds
    const double frameCpu = reporter.cpuMedians["stepPlays"] / 1000.0;
    std::printf("%d plays x %d jobs x 4 animated properties, one frame: %.2f%% of the 16.67 ms frame by real time, "
                "%.2f%% by CPU time (goal <= 5%%)\n",
                kPlayCount, kJobCount, 100.0 * frame / kFrameBudgetSeconds, 100.0 * frameCpu / kFrameBudgetSeconds);
    const double plain = reporter.median("plainLinear");
    const double timeLine = reporter.median("timeLineEvaluate");
    // The frame line has already been printed; only missing or non-positive interpolation medians
    // make main return 1.
    if (plain <= 0.0 || timeLine <= 0.0) return 1;
    // Timeline time over plain time: 30 µs and 20 µs print 1.50x.
    std::printf("timeline evaluation / plain linear interpolation: %.2fx by real time, %.2fx by CPU time (goal <= 2x)\n",
                timeLine / plain, reporter.cpuMedians["timeLineEvaluate"] / reporter.cpuMedians["plainLinear"]);
    return 0;
}
