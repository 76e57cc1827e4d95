// "Plug-In-Liste aktualisieren" as the program runs it (the refresh task over the VST
// folder /usr/lib/vst and the LADSPA folders, into a fresh user hive each time) beside
// its scanning children alone: the same probe programs on the same libraries, four at
// once, VST first and LADSPA after, with nothing written. The refresh may cost at most
// 1.2 times what its children cost. Also how many times the refresh wrote the hive.
// With Debian's plug-in sets (dpf-plugins-vst, lsp-plugins-vst, swh-plugins, cmt) the
// sides probe about 250 libraries; run it on one processor (taskset) for the goal's figure.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "common/engine/ProductKey.h"
#include "ladspa/PluginScanner.h"
#include "platform/win/ChildProcess.h"
#include "platform/win/PluginAccess.h"
#include "platform/win/Registry.h"
#include "shell/PluginListRefresh.h"
#include "tests/common/HiveWrites.h"
#include "vsthost/PluginScanner.h"

namespace {

const std::string kVstFolder = "/usr/lib/vst";
std::string gRegistry;
int gLastWrites = -1;

// The libraries a scanner probes: ".so" files (below the folder for VST, in it for
// LADSPA), each real file once.
std::vector<std::string> Libraries(const std::vector<std::string>& folders, bool below) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::set<std::string> seen;
    auto take = [&](const fs::path& p) {
        std::error_code ec;
        if (p.extension() != ".so" || !fs::is_regular_file(p, ec)) return;
        const std::string real = win::RealPath(p.string());
        if (!real.empty() && seen.insert(real).second) found.push_back(real);
    };
    for (const std::string& folder : folders) {
        std::error_code ec;
        if (below)
            for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) take(it->path());
        else
            for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) take(it->path());
    }
    return found;
}

void ProbeAll(const std::string& helper, const std::vector<std::string>& libraries) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int n = 0; n < 4; ++n)
        workers.emplace_back([&] {
            for (std::size_t i; (i = next.fetch_add(1)) < libraries.size();)
                benchmark::DoNotOptimize(win::RunWithTimeLimit(helper, {libraries[i]}, win::kPluginProbeTimeLimit, 1 << 20));
        });
    for (std::thread& t : workers) t.join();
}

void FreshHive() {
    std::error_code ec;
    std::filesystem::remove_all(gRegistry, ec);
    std::filesystem::create_directories(gRegistry);
    RegResetForTesting();
}

void BM_Refresh(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        FreshHive();
        testcommon::HiveWrites writes(RegHivePath(Hive::CurrentUser));
        std::vector<std::pair<std::string, CComPtr<IVSTPluginScanner>>> vst;
        vst.emplace_back(kVstFolder, MakeComObject<plugwell::CVSTPluginScanner>());
        CPluginListRefresh refresh(std::string(kProductKey) + "\\Plug Ins",
                                   MakeComObject<ladspahost::CDirectXPluginScanner>(), std::move(vst));
        state.ResumeTiming();
        // Its end taken when it tells it: asking every millisecond cost the children's
        // one processor a few percent.
        if (!bench::RunTaskToEnd(refresh)) return state.SkipWithError("the refresh did not succeed");
        state.PauseTiming();
        gLastWrites = writes.Since();
        state.ResumeTiming();
    }
}

void BM_Children(benchmark::State& state) {
    const std::vector<std::string> vst = Libraries({kVstFolder}, true);
    const std::vector<std::string> ladspa = Libraries(ladspahost::CDirectXPluginScanner::Folders(), false);
    for (auto _ : state) {
        ProbeAll(plugwell::CVSTPluginScanner::HelperPath(), vst);
        ProbeAll(ladspahost::CDirectXPluginScanner::HelperPath(), ladspa);
    }
}

BENCHMARK(BM_Refresh)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Children)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = bench::MakePrivateFolder("plugin_refresh_bench");
    gRegistry = folder + "/registry";
    // Rounds: each round's refresh and children seconds apart, in an order drawn per round.
    bench::RoundRuns runs(argc, argv, 5);
    benchmark::Initialize(runs.Count(), runs.Args());
    bench::RatioReporter reporter;
    runs.Run(reporter, {"BM_Refresh", "BM_Children"});
    std::printf("\n%zu VST libraries below %s, %zu LADSPA libraries:\n", Libraries({kVstFolder}, true).size(),
                kVstFolder.c_str(), Libraries(ladspahost::CDirectXPluginScanner::Folders(), false).size());
    bench::PrintRatio(reporter, "refresh against its scanning children", "BM_Refresh", "BM_Children", 1.2);
    std::printf("writes of the user hive in the last refresh: %d (goal: 1)\n", gLastWrites);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    benchmark::Shutdown();
    return 0;
}
