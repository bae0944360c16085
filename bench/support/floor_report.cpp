/*
 * Wraps Google Benchmark's console reporter so that each successful run's times are kept, then
 * prints a table once all runs are done. A pair divides a run's median by its floor's median, and
 * marks the result met or MISSED when the target is positive. A limit compares a median with fixed
 * milliseconds. Pairs and limits whose runs are missing are not printed.
 */
#include "support/floor_report.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace velmora::bench {

namespace {

class FloorReporter : public benchmark::ConsoleReporter {
public:
    FloorReporter(const std::vector<FloorPair>& pairs, const std::vector<Limit>& limits)
        : pairs_(pairs), limits_(limits) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Aggregate rows and failed runs are skipped. For example, 250 in milliseconds divided
            // by 1e3 gives 0.25 s, which is stored as 250 ms.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                const double seconds =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
                times_[run.benchmark_name()].push_back(seconds * 1e3);
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-36s %12s %12s %8s %8s\n", "run", "time ms", "floor ms", "ratio", "target");
        for (const FloorPair& pair : pairs_) {
            const double* run = find(pair.run);
            const double* floor = find(pair.floor);
            // A missing side, or a floor of zero, skips the row so that nothing is divided by
            // zero.
            if (!run || !floor || *floor <= 0) {
                continue;
            }
            const double ratio = *run / *floor;
            if (pair.target <= 0) {
                std::printf("%-36s %12.3f %12.3f %7.2fx\n", pair.run.c_str(), *run, *floor, ratio);
            } else {
                std::printf("%-36s %12.3f %12.3f %7.2fx %7.2fx  %s\n", pair.run.c_str(), *run,
                            *floor, ratio, pair.target, ratio <= pair.target ? "met" : "MISSED");
            }
        }
        for (const Limit& limit : limits_) {
            if (const double* run = find(limit.run)) {
                std::printf("%-36s %12.3f %12s %8s %6.0fms  %s\n", limit.run.c_str(), *run, "", "",
                            limit.milliseconds, *run <= limit.milliseconds ? "met" : "MISSED");
            }
        }
    }

private:
    // With repetitions (interleaved, so that a change of the machine's load falls on both
    // sides), the median of a run's repetitions.
    const double* find(const std::string& name) {
        const auto it = times_.find(name);
        if (it == times_.end())
            return nullptr;
        std::vector<double> sorted = it->second;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        // For example, times 1, 2, 4 and 9 give (2 + 4) / 2 = 3.
        medians_[name] = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
        // The median is kept in a map, so the returned pointer stays valid as other names are
        // added.
        return &medians_[name];
    }

    std::vector<FloorPair> pairs_;
    std::vector<Limit> limits_;
    std::map<std::string, std::vector<double>> times_;
    std::map<std::string, double> medians_;
};

} // namespace

int runAgainstFloors(int argc, char** argv, const std::vector<FloorPair>& pairs,
                     const std::vector<Limit>& limits) {
    benchmark::Initialize(&argc, argv);
    // Unrecognized arguments return 1 before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    FloorReporter reporter(pairs, limits);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace velmora::bench
