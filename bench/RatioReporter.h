// A console reporter that keeps each benchmark's times per repetition, so a benchmark
// program can print its side-by-side ratios after the run: the median of the ratios of
// the repetitions run in the same round and their range. It also keeps every goal a line
// was checked against and every benchmark that ended in an error, and prints at the end
// of the program which goals were not met (an error is one).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// The median of some figures (0 for none); they are sorted on the way.
inline double MedianOf(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// What a ratio of two benchmarks was over their rounds: the median of the per-round
// ratios with their least and greatest, and each side's median seconds per iteration.
struct Ratio {
    double median = 0, least = 0, most = 0;
    double ours = 0, theirs = 0;
    int rounds = 0;
    explicit operator bool() const { return rounds > 0; }
};

// The same of figures measured in rounds: `ours[i]` against `theirs[i]`.
inline Ratio RatioOfRounds(const std::vector<double>& ours, const std::vector<double>& theirs) {
    Ratio r;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
        if (ours[i] > 0 && theirs[i] > 0) ratios.push_back(ours[i] / theirs[i]);
    if (ratios.empty()) return r;
    r.median = MedianOf(ratios);
    r.least = *std::min_element(ratios.begin(), ratios.end());
    r.most = *std::max_element(ratios.begin(), ratios.end());
    r.ours = MedianOf(ours);
    r.theirs = MedianOf(theirs);
    r.rounds = int(ratios.size());
    return r;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() = default;
    // OO_Color: counters inline, where benchmarks run one at a time (RoundRuns) would print
    // the table's head again at every change of counters.
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}
    RatioReporter(const RatioReporter&) = delete;
    RatioReporter& operator=(const RatioReporter&) = delete;
    // The goals' summary comes last, whatever the program printed before.
    ~RatioReporter() override { PrintGoals(); }

    // A program that runs its benchmarks one at a time (RoundRuns) prints the machine's
    // context and the table's head once.
    bool ReportContext(const Context& context) override {
        if (!contextShown_) {
            contextShown_ = true;
            return ConsoleReporter::ReportContext(context);
        }
        name_field_width_ = std::max(name_field_width_, context.name_field_width);
        return true;
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const std::string name = NameOf(r);
            if (r.error_occurred) {
                if (errors_.emplace(name, r.error_message).second)
                    failures_.push_back(name + " ended in an error: " + r.error_message);
                continue;
            }
            if (r.iterations <= 0) continue;
            const double real = r.real_accumulated_time / double(r.iterations),
                         processor = r.cpu_accumulated_time / double(r.iterations);
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name == "mean") means_[name] = real;
                aggregates_[r.aggregate_name + " " + name] = {real, processor};
            } else {
                Sum& sum = sums_[name];
                sum.seconds += r.real_accumulated_time;
                sum.iterations += double(r.iterations);
                sum.least = sum.least == 0 ? real : std::min(sum.least, real);
                sum.most = std::max(sum.most, real);
                Round round{r.repetition_index, real, processor, {}};
                for (const auto& [counter, value] : r.counters) round.counters[counter] = value.value;
                rounds_[name].push_back(std::move(round));
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Seconds per iteration of a benchmark, by its name and arguments as in "BM_Fft/1024"
    // (the mean over its repetitions); 0 when it did not run.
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
    // real or in processor time; "median" is also taken from the repetitions kept when the
    // benchmark computed none, else 0.
    double AggregateOf(const std::string& name, const std::string& statistic, bool processor = false) const {
        if (auto it = aggregates_.find(statistic + " " + name); it != aggregates_.end())
            return processor ? it->second.processor : it->second.real;
        return statistic == "median" ? MedianOf(Rounds(name, processor)) : 0;
    }
    // Seconds per iteration of each repetition, in real or in processor time, in the order
    // of the rounds they ran in (the repetition's number); empty when it did not run.
    std::vector<double> Rounds(const std::string& name, bool processor = false) const {
        std::vector<double> out;
        for (const Round* r : Ordered(name)) out.push_back(processor ? r->processor : r->real);
        return out;
    }
    // A counter the benchmark set, for each repetition in the order of the rounds; empty
    // when it did not run or set none.
    std::vector<double> CounterRounds(const std::string& name, const std::string& counter) const {
        std::vector<double> out;
        for (const Round* r : Ordered(name))
            if (auto it = r->counters.find(counter); it != r->counters.end()) out.push_back(it->second);
        return out;
    }
    // The median of the ratios of `ours` to `theirs` repetition by repetition (random
    // interleaving runs the n-th repetitions of both in the same stretch of the run,
    // RoundRuns in the same round; a single run each is one round), their range, and each
    // side's median.
    Ratio RatioOf(const std::string& ours, const std::string& theirs, bool processor = false) const {
        return RatioOfRounds(Rounds(ours, processor), Rounds(theirs, processor));
    }
    // The error a benchmark ended in; empty when none.
    std::string ErrorOf(const std::string& name) const {
        auto it = errors_.find(name);
        return it == errors_.end() ? std::string() : it->second;
    }

    // Records a line's goal for the summary: `value` at most `goal` (or at least, with
    // `atMost` false). Returns whether it was met.
    bool Goal(const std::string& what, double value, double goal, bool atMost = true) const {
        const bool met = atMost ? value <= goal : value >= goal;
        ++goals_;
        if (!met) {
            char text[64];
            std::snprintf(text, sizeof text, ": %.3g, goal %s %.3g", value, atMost ? "at most" : "at least", goal);
            failures_.push_back(what + text);
        }
        return met;
    }
    // Records a goal that holds or not (identical frames, a quality verdict).
    bool Holds(const std::string& what, bool met) const {
        ++goals_;
        if (!met) failures_.push_back(what);
        return met;
    }
    // A goal that could not be measured (its benchmark failed, or its run gave no figure);
    // a benchmark's error is in the summary once.
    void GoalNotMeasured(const std::string& what, const std::string& why) const {
        ++goals_;
        for (const auto& [name, error] : errors_)
            if (error == why) return;
        failures_.push_back(what + ": not measured (" + why + ")");
    }
    // "met" or "not met", for a line that prints its verdict.
    static const char* Verdict(bool met) { return met ? "met" : "not met"; }

    // Prints the goals not met and the benchmarks that ended in an error, once (also when
    // the reporter goes); returns whether all goals were met and nothing failed.
    bool PrintGoals() const {
        if (printed_) return failures_.empty();
        printed_ = true;
        std::printf("\n");
        if (failures_.empty()) {
            if (goals_ > 0)
                std::printf("goals: all %d met, no benchmark failed\n", goals_);
            else
                std::printf("no goal checked, no benchmark failed\n");
        } else {
            std::printf("goals not met, and benchmarks that failed:\n");
            for (const std::string& f : failures_) std::printf("  NOT MET %s\n", f.c_str());
        }
        std::fflush(stdout);
        return failures_.empty();
    }

private:
    static std::string NameOf(const Run& r) {
        return r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
    }
    struct Round {
        long long index = 0;
        double real = 0, processor = 0;
        std::map<std::string, double> counters;
    };
    std::vector<const Round*> Ordered(const std::string& name) const {
        std::vector<const Round*> out;
        if (auto it = rounds_.find(name); it != rounds_.end())
            for (const Round& r : it->second) out.push_back(&r);
        std::stable_sort(out.begin(), out.end(), [](const Round* a, const Round* b) { return a->index < b->index; });
        return out;
    }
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
    std::map<std::string, std::vector<Round>> rounds_;
    std::map<std::string, std::string> errors_;
    // The summary's record: filled by const lines that print.
    mutable std::vector<std::string> failures_;
    mutable int goals_ = 0;
    mutable bool printed_ = false;
    bool contextShown_ = false;
};

// Seconds as a reader takes them in: "1.234 s", "12.3 ms", "4.5 µs".
inline std::string Seconds(double s) {
    char text[32];
    if (s >= 1 || s == 0)
        std::snprintf(text, sizeof text, "%.3f s", s);
    else if (s >= 1e-3)
        std::snprintf(text, sizeof text, "%.1f ms", s * 1e3);
    else
        std::snprintf(text, sizeof text, "%.2f µs", s * 1e6);
    return text;
}

// Prints `r` as "what = ratio (median of N rounds' ratios, least … most; ours against
// theirs; goal: at most goal, met)", the sides in seconds of a fitting unit (or in `unit`),
// the goal into the summary (at least it, with `atMost` false; a goal of 0 prints none).
inline void PrintRatioLine(const RatioReporter& reporter, const std::string& what, const Ratio& r, double goal,
                           bool atMost = true, const char* unit = "s") {
    std::printf("%s = %5.2f (", what.c_str(), r.median);
    if (r.rounds > 1)
        std::printf("median of %d rounds' ratios, %.2f … %.2f; ", r.rounds, r.least, r.most);
    else
        std::printf("one round; ");
    if (std::string(unit) == "s")
        std::printf("%s against %s", Seconds(r.ours).c_str(), Seconds(r.theirs).c_str());
    else
        std::printf("%.3f %s against %.3f %s", r.ours, unit, r.theirs, unit);
    if (goal > 0)
        std::printf("; goal: at %s %.2f, %s", atMost ? "most" : "least", goal,
                    RatioReporter::Verdict(reporter.Goal(what, r.median, goal, atMost)));
    std::printf(")\n");
}

// A ratio line whose side failed says why, its goal not met; a side left out by a filter
// prints nothing.
inline bool PrintRatioFailure(const RatioReporter& reporter, const std::string& what, const std::string& ours,
                              const std::string& theirs, double goal) {
    const std::string error = !reporter.ErrorOf(ours).empty() ? reporter.ErrorOf(ours) : reporter.ErrorOf(theirs);
    if (error.empty()) return false;
    std::printf("%s: not measured (%s)\n", what.c_str(), error.c_str());
    if (goal > 0) reporter.GoalNotMeasured(what, error);
    return true;
}

// The line of two benchmarks' real times per iteration, round by round (PrintRatioLine).
inline void PrintRatio(const RatioReporter& reporter, const char* what, const char* ours, const char* theirs,
                       double goal) {
    if (const Ratio r = reporter.RatioOf(ours, theirs))
        PrintRatioLine(reporter, what, r, goal);
    else
        PrintRatioFailure(reporter, what, ours, theirs, goal);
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

// Runs the program's benchmarks in rounds, each round every benchmark once, back to back
// in an order drawn for that round: the two sides of a round's ratio ran seconds apart.
// Random interleaving shuffles all repetitions together, so the n-th runs of two lines
// may lie minutes apart, where a shared machine's speed drifts by a third. The command
// line's `--benchmark_repetitions=N` sets the rounds and its `--benchmark_filter` (a
// leading "-" negates it) the benchmarks; its other flags go to the benchmark library.
class RoundRuns {
public:
    RoundRuns(int argc, char** argv, int rounds) : rounds_(rounds) {
        for (int i = 0; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg.rfind("--benchmark_repetitions=", 0) == 0)
                rounds_ = std::max(1, std::atoi(arg.c_str() + 24));
            else if (arg.rfind("--benchmark_filter=", 0) == 0)
                filter_ = arg.substr(19);
            else
                args_.push_back(argv[i]);
        }
        args_.insert(args_.begin() + (args_.empty() ? 0 : 1), one_.data());
        count_ = int(args_.size());
        args_.push_back(nullptr);
    }
    int* Count() { return &count_; }
    char** Args() { return args_.data(); }

    // Runs `names` (benchmark functions, as "BM_Read") the filter selects, round by round.
    void Run(RatioReporter& reporter, std::vector<std::string> names) const {
        const bool negated = !filter_.empty() && filter_[0] == '-';
        const std::regex pattern(negated ? filter_.substr(1) : filter_, std::regex::extended);
        std::erase_if(names, [&](const std::string& name) {
            return !filter_.empty() && filter_ != "all" && std::regex_search(name, pattern) == negated;
        });
        std::mt19937 order{std::random_device{}()};
        for (int round = 0; round < rounds_; ++round) {
            std::shuffle(names.begin(), names.end(), order);
            for (const std::string& name : names) benchmark::RunSpecifiedBenchmarks(&reporter, "^" + name + "(/|$)");
        }
    }

private:
    int rounds_;
    std::string filter_;
    std::string one_ = "--benchmark_repetitions=1";
    std::vector<char*> args_;
    int count_ = 0;
};

}  // namespace bench
