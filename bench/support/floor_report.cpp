#include "support/floor_report.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace velmora::bench {

namespace {

class FloorReporter : public benchmark::ConsoleReporter {
public:
    FloorReporter(const std::vector<FloorPair>& pairs, const std::vector<Limit>& limits)
        : pairs_(pairs), limits_(limits) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                const double seconds =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
                milliseconds_[run.benchmark_name()] = seconds * 1e3;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-36s %12s %12s %8s %8s\n", "run", "time ms", "floor ms", "ratio", "target");
        for (const FloorPair& pair : pairs_) {
            const double* run = find(pair.run);
            const double* floor = find(pair.floor);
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
    const double* find(const std::string& name) const {
        const auto it = milliseconds_.find(name);
        return it == milliseconds_.end() ? nullptr : &it->second;
    }

    std::vector<FloorPair> pairs_;
    std::vector<Limit> limits_;
    std::map<std::string, double> milliseconds_;
};

} // namespace

int runAgainstFloors(int argc, char** argv, const std::vector<FloorPair>& pairs,
                     const std::vector<Limit>& limits) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    FloorReporter reporter(pairs, limits);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace velmora::bench
