// A console reporter that keeps each benchmark's mean real time per iteration, so a
// benchmark program can print its side-by-side ratios after the run.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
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
                const double each = r.real_accumulated_time / double(r.iterations);
                sum.least = sum.least == 0 ? each : std::min(sum.least, each);
                sum.most = std::max(sum.most, each);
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
    // The fastest and the slowest repetition's seconds per iteration (both the one figure
    // without repetitions); 0 when it did not run.
    std::pair<double, double> SpreadOf(const std::string& name) const {
        auto it = sums_.find(name);
        return it == sums_.end() ? std::pair{0.0, 0.0} : std::pair{it->second.least, it->second.most};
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
        double least = 0, most = 0;  // of the repetitions
    };
    std::map<std::string, Sum> sums_;
    std::map<std::string, double> means_;
    struct Times {
        double real = 0, processor = 0;
    };
    std::map<std::string, Times> aggregates_;
};

// One line "what = ratio (ours s against theirs s; spread …; goal: at most goal)";
// nothing when either did not run. With repetitions the spread is the ratio's range over
// them (the fastest ours against the slowest theirs, and the other way round). A goal of
// 0 prints none.
inline void PrintRatio(const RatioReporter& reporter, const char* what, const char* ours, const char* theirs,
                       double goal) {
    const double a = reporter.Of(ours), b = reporter.Of(theirs);
    if (a <= 0 || b <= 0) return;
    std::printf("%s = %5.2f (%.3f s against %.3f s", what, a / b, a, b);
    const auto [aLeast, aMost] = reporter.SpreadOf(ours);
    const auto [bLeast, bMost] = reporter.SpreadOf(theirs);
    if (aLeast > 0 && bLeast > 0 && (aLeast != aMost || bLeast != bMost))
        std::printf("; spread %.2f … %.2f", aLeast / bMost, aMost / bLeast);
    if (goal > 0) std::printf("; goal: at most %.2f", goal);
    std::printf(")\n");
}

// The command line with repetitions and random interleaving by default, so that a change
// of the machine's load falls on both sides of a ratio alike and its spread shows; flags
// given on the command line come later and win.
class DefaultRuns {
public:
    DefaultRuns(int argc, char** argv, int repetitions)
        : repetitions_("--benchmark_repetitions=" + std::to_string(repetitions)), args_(argv, argv + argc) {
        args_.insert(args_.begin() + 1, {repetitions_.data(), interleave_.data()});
        count_ = int(args_.size());
        args_.push_back(nullptr);
    }
    int* Count() { return &count_; }
    char** Args() { return args_.data(); }

private:
    std::string repetitions_;
    std::string interleave_ = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args_;
    int count_ = 0;
};

}  // namespace bench
