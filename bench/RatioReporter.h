// A console reporter that keeps each benchmark's mean real time per iteration, so a
// benchmark program can print its side-by-side ratios after the run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || r.iterations <= 0) continue;
            const std::string name = r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name == "mean") means_[name] = r.real_accumulated_time / double(r.iterations);
                aggregates_[r.aggregate_name + " " + name] = {r.real_accumulated_time / double(r.iterations),
                                                              r.cpu_accumulated_time / double(r.iterations)};
            } else {
                Sum& sum = sums_[name];
                sum.seconds += r.real_accumulated_time;
                sum.iterations += double(r.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Seconds per iteration of a benchmark, by its name and arguments as in "BM_Fft/1024"; 0 when it did not run.
    double Of(const std::string& name) const {
        if (auto mean = means_.find(name); mean != means_.end()) return mean->second;
        auto it = sums_.find(name);
        return it == sums_.end() || it->second.iterations == 0 ? 0 : it->second.seconds / it->second.iterations;
    }
    // A statistic of the repetitions ("median", "min" where the benchmark computes it) in
    // real or in processor time; for "median" without repetitions the plain figure, else 0.
    double AggregateOf(const std::string& name, const std::string& statistic, bool processor = false) const {
        if (auto it = aggregates_.find(statistic + " " + name); it != aggregates_.end())
            return processor ? it->second.processor : it->second.real;
        return statistic == "median" && !processor ? Of(name) : 0;
    }

private:
    struct Sum {
        double seconds = 0;
        double iterations = 0;
    };
    std::map<std::string, Sum> sums_;
    std::map<std::string, double> means_;
    struct Times {
        double real = 0, processor = 0;
    };
    std::map<std::string, Times> aggregates_;
};

// One line "what = ratio (ours s against theirs s; goal: at most goal)"; nothing when
// either did not run. A goal of 0 prints none.
inline void PrintRatio(const RatioReporter& reporter, const char* what, const char* ours, const char* theirs,
                       double goal) {
    const double a = reporter.Of(ours), b = reporter.Of(theirs);
    if (a <= 0 || b <= 0) return;
    std::printf("%s = %5.2f (%.3f s against %.3f s", what, a / b, a, b);
    if (goal > 0) std::printf("; goal: at most %.2f", goal);
    std::printf(")\n");
}

}  // namespace bench
