#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::bench {

// Prints Google Benchmark's usual table, then each benchmark's time per item as
// a ratio to a baseline benchmark measured in the same run. With repetitions, each
// benchmark's fastest repetition counts: on a shared machine the slower ones measure
// the neighbours as much as the code, and with --benchmark_enable_random_interleaving
// every benchmark's repetitions are spread over the whole run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // pairs of (benchmark name, baseline name)
    explicit RatioReporter(std::vector<std::pair<std::string, std::string>> ratios) : ratios_(std::move(ratios)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                const auto items = run.counters.find("items");
                double per_item = run.GetAdjustedRealTime();
                if (items != run.counters.end() && items->second.value > 0) {
                    per_item /= items->second.value;
                }
                const auto [entry, first] = ns_per_item_.try_emplace(run.benchmark_name(), per_item);
                if (!first && per_item < entry->second) {
                    entry->second = per_item;
                }
                if (run.repetitions > 1) {
                    continue; // the table shows the aggregates of repeated benchmarks
                }
            }
            shown.push_back(run);
        }
        if (!shown.empty()) {
            ConsoleReporter::ReportRuns(shown);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-44s %12s %10s  %s\n", "benchmark", "ns/item", "ratio", "baseline");
        for (const auto& [name, base] : ratios_) {
            const auto a = ns_per_item_.find(name);
            const auto b = ns_per_item_.find(base);
            if (a == ns_per_item_.end() || b == ns_per_item_.end()) {
                continue;
            }
            std::printf("%-44s %12.3f %10.4g  %s\n", name.c_str(), a->second, a->second / b->second, base.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::string>> ratios_;
    std::map<std::string, double> ns_per_item_;
};

} // namespace veltrane::bench
