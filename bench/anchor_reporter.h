// Console output plus every benchmark's time as a ratio to an anchor run in
// the same process, so figures compare across loads and machines.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class AnchorReporter : public benchmark::ConsoleReporter {
  public:
    explicit AnchorReporter(std::string anchor) : anchor_(std::move(anchor)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration)
                times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto anchor = times_.find(anchor_);
        if (anchor == times_.end() || anchor->second <= 0) return;
        std::printf("\nTime relative to %s (lower is faster):\n", anchor_.c_str());
        for (const auto& [name, t] : times_)
            std::printf("  %-20s %6.2f\n", name.c_str(), t / anchor->second);
    }

  private:
    std::string anchor_;
    std::map<std::string, double> times_;
};

// main() of a benchmark program reporting against `anchor`.
inline int RunAgainstAnchor(int argc, char** argv, const char* anchor) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    AnchorReporter reporter(anchor);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
