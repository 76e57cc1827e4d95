// Importing a one-hour 44.1 kHz stereo 16-bit WAV into storage (decode, store, peaks)
// beside `sox FILE -n stat` on the same file (one decoding pass), in the same run;
// the ratio of the two is printed at the end. Goal: within 1.5 × of sox.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "common/engine/Engine.h"
#include "common/engine/Filters.h"
#include "common/engine/Wave.h"
#include "platform/win/System.h"
#include "sonorith/filters/FilterClasses.h"

extern char** environ;

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr long long kFrames = 3600LL * kRate;

std::string gFixture;

// The fixture, written once per run.
std::string HourLongWave() {
    static const std::string path = [] {
        std::string p = win::GetTempPath() + "sonavelle_bench_hour_" + std::to_string(getpid()) + ".wav";
        if (!bench::WriteMusicWave(p, kRate, kChannels, kFrames)) return std::string();
        gFixture = p;
        return p;
    }();
    return path;
}

void BM_ImportIntoStorage(benchmark::State& state) {
    const std::string path = HourLongWave();
    if (path.empty()) {
        state.SkipWithError("cannot write the fixture");
        return;
    }
    for (auto _ : state) {
        CComPtr<IImportFilter> filter = bench::Create<IImportFilter>(CLSID_WaveImport);
        CComPtr<IWaveStorage> storage = bench::Create<IWaveStorage>(CLSID_WaveStorage);
        CComQIPtr<IWaveSink> sink(storage);
        if (!filter || !sink || filter->Open(CComBSTR(path), sink) != S_OK) {
            state.SkipWithError("cannot open the fixture");
            return;
        }
        storage->SetSampleFormat(16, 0);
        CComQIPtr<ICoreTask> task(filter);
        CComQIPtr<ITaskResult> result(filter);
        task->Start();
        VARIANT_BOOL running = VARIANT_TRUE;
        while (task->IsRunning(&running) == S_OK && running == VARIANT_TRUE)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        HRESULT status = E_FAIL;
        result->GetResult(&status);
        CComPtr<IWaveData> wave;
        if (status != S_OK || storage->GetWave(&wave) != S_OK) {
            state.SkipWithError("import failed");
            return;
        }
        LONGLONG length = 0;
        wave->GetLength(&length);
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(state.iterations() * kFrames * kChannels * 2);
}
BENCHMARK(BM_ImportIntoStorage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SoxStat(benchmark::State& state) {
    const std::string path = HourLongWave();
    const std::string sox = win::FindProgram("sox");
    if (sox.empty() || path.empty()) {
        state.SkipWithError("sox is not installed");
        return;
    }
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {"sox", path, "-n", "stat"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        int rc = posix_spawn(&pid, sox.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("sox failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFrames * kChannels * 2);
}
BENCHMARK(BM_SoxStat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Keeps each benchmark's mean time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0) seconds[r.benchmark_name()] = r.real_accumulated_time / double(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    SonorithRegisterStaticClasses();
    sonorith::RegisterFiltersStaticClasses();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double import = 0, sox = 0;
    for (const auto& [name, seconds] : reporter.seconds) {
        if (name.rfind("BM_ImportIntoStorage", 0) == 0) import = seconds;
        if (name.rfind("BM_SoxStat", 0) == 0) sox = seconds;
    }
    if (import > 0 && sox > 0)
        std::printf("import / sox stat = %.2f (%.2f s against %.2f s; goal: at most 1.50)\n", import / sox, import, sox);
    if (!gFixture.empty()) std::remove(gFixture.c_str());
    EngineShutdown();
    benchmark::Shutdown();
    return 0;
}
