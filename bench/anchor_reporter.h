// Console output plus benchmark times as ratios to anchor runs in the same
// process, so figures compare across loads and machines.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class AnchorReporter : public benchmark::ConsoleReporter {
  public:
    // (benchmark, anchor) pairs, a benchmark may have several; an empty
    // benchmark name stands for every benchmark that has no pair of its own.
    using Pairs = std::vector<std::pair<std::string, std::string>>;

    // Colours only on a terminal, so saved output stays plain text.
    explicit AnchorReporter(Pairs pairs)
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular),
          pairs_(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            // Single runs, or the medians when only aggregates are reported.
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                times_[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nMedian time relative to its anchor (lower is faster):\n");
        for (const auto& [name, times] : times_) {
            for (const std::string* anchor : anchorsOf(name)) {
                const double t = median(name), a = median(*anchor);
                if (t > 0 && a > 0)
                    std::printf("  %-22s / %-18s %6.3f\n", name.c_str(), anchor->c_str(), t / a);
            }
        }
    }

  private:
    // Every anchor paired with `name`; else the fallback, if any.
    std::vector<const std::string*> anchorsOf(const std::string& name) const {
        std::vector<const std::string*> found;
        const std::string* fallback = nullptr;
        for (const auto& [benchmark, anchor] : pairs_) {
            if (benchmark == name) found.push_back(&anchor);
            if (benchmark.empty()) fallback = &anchor;
        }
        if (found.empty() && fallback) found.push_back(fallback);
        return found;
    }
    double median(const std::string& name) {
        const auto found = times_.find(name);
        if (found == times_.end() || found->second.empty()) return 0;
        std::vector<double> t = found->second;
        std::sort(t.begin(), t.end());
        return t[t.size() / 2];
    }

    Pairs pairs_;
    std::map<std::string, std::vector<double>> times_;
};

// main() of a benchmark program reporting against `pairs`.
inline int RunAgainstAnchors(int argc, char** argv, AnchorReporter::Pairs pairs) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    AnchorReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

// main() of a benchmark program reporting every benchmark against `anchor`.
inline int RunAgainstAnchor(int argc, char** argv, const char* anchor) {
    return RunAgainstAnchors(argc, argv, {{"", anchor}});
}
