// Shared by the benchmarks: random interleaving of repetitions and the
// medians to form a ratio from, and the share of the frame budget.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Keeps the median time of each benchmark to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.aggregate_name == "median" && !run.error_occurred) {
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }

    // The median of one benchmark, or 0 when it did not run.
    double median(const std::string& name) const
    {
        const auto found = medians.find(name);
        return found == medians.end() ? 0.0 : found->second;
    }

    std::map<std::string, double> medians;
};

// Prints each run's share of the 16.67 ms frame next to the usual table.
class BudgetReporter : public benchmark::ConsoleReporter {
public:
    // goal: how the share is judged, printed after it ("goal below 2%").
    explicit BudgetReporter(std::string goal) : goal_(std::move(goal)) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.iterations == 0 || run.error_occurred) continue;
            const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            std::printf("%s: %.3f%% of the 16.67 ms frame budget (%s)\n", run.benchmark_name().c_str(),
                        100.0 * seconds * 60.0, goal_.c_str());
        }
    }

private:
    std::string goal_;
};

// Initialises Google Benchmark with the repetitions of all benchmarks
// interleaved, so load from other processes falls on both sides alike.
inline void initializeInterleaved(int argc, char** argv)
{
    std::vector<char*> arguments(argv, argv + argc);
    static std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave.data());
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
}

// The main of a ratio benchmark: interleaved repetitions, then report reads
// the medians and prints the ratios; its result is the exit status.
template <class Report>
int runRatios(int argc, char** argv, Report report)
{
    initializeInterleaved(argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return report(static_cast<const RatioReporter&>(reporter));
}

// The same after a set-up on the device; a failed set-up ends the program.
template <class Report>
int runRatios(int argc, char** argv, const char* name, bool (*setUp)(), Report report)
{
    initializeInterleaved(argc, argv);
    if (!setUp()) {
        std::fprintf(stderr, "%s: set-up failed\n", name);
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return report(static_cast<const RatioReporter&>(reporter));
}

// The main of a benchmark judged by its share of the frame budget.
inline int runBudget(int argc, char** argv, const char* goal)
{
    benchmark::Initialize(&argc, argv);
    BudgetReporter reporter(goal);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
