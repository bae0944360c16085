// Every benchmark measures against a floor taken in the same run; this prints the table of
// each measured run beside its floor, with the ratio and its target.
#pragma once

#include <string>
#include <vector>

namespace velmora::bench {

struct FloorPair {
    std::string run;   // the benchmark's full name, "ReadPlain/10000"
    std::string floor; // the run it is measured against
    double target;     // the ratio to meet; 0 for a run shown for information only
};

// An absolute limit, for the few figures that have no floor.
struct Limit {
    std::string run;
    double milliseconds;
};

// Runs the registered benchmarks with Google Benchmark's console output, then the table.
int runAgainstFloors(int argc, char** argv, const std::vector<FloorPair>& pairs,
                     const std::vector<Limit>& limits = {});

} // namespace velmora::bench
