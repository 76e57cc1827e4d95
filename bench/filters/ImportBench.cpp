// Importing a 44.1 kHz stereo 16-bit WAV into storage (decode, store, peaks) and
// saving it again as WAV, each beside what the same work costs outside the editor, in
// the same run and on the same warm file:
//   import  against `sox FILE -n` (a plain decode), `sox FILE -n stat` and a `cp` of
//           the file into the temporary folder the storage writes to;
//   export  against `sox FILE out.wav && sync` (the export makes its file durable).
// The ratios are printed at the end. Goals: import ≤ 1.0 × the plain decode and ≤ 3 ×
// the copy; export ≤ 1.1 × sox with sync.
//
// SONAVELLE_BENCH_MINUTES sets the file's length (default 10). The run works in a
// private folder with a private registry, whose temporary folder setting points the
// storage there too.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "common/engine/Engine.h"
#include "common/engine/Filters.h"
#include "common/engine/Wave.h"
#include "platform/win/Registry.h"
#include "platform/win/System.h"
#include "sonorith/filters/FilterClasses.h"

extern char** environ;

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;

std::string gFolder;  // private to the run; holds the registry, the storage and the files
long long gFrames = 0;

long long MinutesFromEnvironment() {
    const char* text = std::getenv("SONAVELLE_BENCH_MINUTES");
    const long long minutes = text ? std::atoll(text) : 0;
    return minutes > 0 ? minutes : 10;
}

const std::string& Fixture() {
    static const std::string path = [] {
        std::string p = gFolder + "/music.wav";
        return bench::WriteMusicWave(p, kRate, kChannels, gFrames) ? p : std::string();
    }();
    return path;
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * gFrames * kChannels * 2);
    state.SetLabel(std::to_string(gFrames / kRate / 60) + " min");
}

// Runs a program with its output discarded; false when it cannot run or fails.
bool Run(std::vector<std::string> args) {
    const std::string program = win::FindProgram(args[0]);
    if (program.empty()) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs a task object to its end; its result.
HRESULT RunTask(IUnknown* object) {
    CComQIPtr<ICoreTask> task(object);
    CComQIPtr<ITaskResult> result(object);
    if (!task || !result || FAILED(task->Start())) return E_FAIL;
    VARIANT_BOOL running = VARIANT_TRUE;
    while (task->IsRunning(&running) == S_OK && running == VARIANT_TRUE)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    HRESULT status = E_FAIL;
    result->GetResult(&status);
    return status;
}

// The fixture imported into 16-bit storage; null when that fails.
CComPtr<IWaveData> Import() {
    CComPtr<IImportFilter> filter = bench::Create<IImportFilter>(CLSID_WaveImport);
    CComPtr<IWaveStorage> storage = bench::Create<IWaveStorage>(CLSID_WaveStorage);
    CComQIPtr<IWaveSink> sink(storage);
    if (!filter || !sink || filter->Open(CComBSTR(Fixture().c_str()), sink) != S_OK) return nullptr;
    storage->SetSampleFormat(16, 0);
    CComPtr<IWaveData> wave;
    if (RunTask(filter) != S_OK || storage->GetWave(&wave) != S_OK) return nullptr;
    return wave;
}

void BM_ImportIntoStorage(benchmark::State& state) {
    if (Fixture().empty()) return state.SkipWithError("cannot write the fixture");
    for (auto _ : state) {
        CComPtr<IWaveData> wave = Import();
        if (!wave) return state.SkipWithError("import failed");
        LONGLONG length = 0;
        wave->GetLength(&length);
        if (length != gFrames) return state.SkipWithError("import lost frames");
    }
    SetBytes(state);
}

void BM_ExportWave(benchmark::State& state) {
    if (Fixture().empty()) return state.SkipWithError("cannot write the fixture");
    CComPtr<IWaveData> wave = Import();
    if (!wave) return state.SkipWithError("import failed");
    const std::string out = gFolder + "/export.wav";
    for (auto _ : state) {
        CComPtr<IExportFilter> filter = bench::Create<IExportFilter>(CLSID_WaveExport);
        if (!filter || filter->SetResolution(16) != S_OK || filter->Open(CComBSTR(out.c_str()), wave) != S_OK)
            return state.SkipWithError("cannot open the export");
        if (RunTask(filter) != S_OK) return state.SkipWithError("export failed");
    }
    std::remove(out.c_str());
    SetBytes(state);
}

// A program run per iteration on the fixture; `after` runs once the program is done
// (inside the timing), `clean` outside it.
void RunEach(benchmark::State& state, const std::vector<std::string>& args, void (*after)() = nullptr,
             const std::string& clean = {}) {
    if (Fixture().empty()) return state.SkipWithError("cannot write the fixture");
    for (auto _ : state) {
        if (!Run(args)) return state.SkipWithError((args[0] + " failed or is not installed").c_str());
        if (after) after();
        state.PauseTiming();
        if (!clean.empty()) std::remove(clean.c_str());
        state.ResumeTiming();
    }
    SetBytes(state);
}

void BM_SoxDecode(benchmark::State& state) { RunEach(state, {"sox", Fixture(), "-n"}); }
void BM_SoxStat(benchmark::State& state) { RunEach(state, {"sox", Fixture(), "-n", "stat"}); }
void BM_CopyIntoTemporaryFolder(benchmark::State& state) {
    const std::string copy = gFolder + "/copy.wav";
    RunEach(state, {"cp", Fixture(), copy}, nullptr, copy);
}
void BM_SoxWriteWaveAndSync(benchmark::State& state) {
    const std::string out = gFolder + "/sox.wav";
    RunEach(state, {"sox", Fixture(), out}, [] { sync(); }, out);
}

#define FILE_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)
FILE_BENCH(BM_ImportIntoStorage);
FILE_BENCH(BM_SoxDecode);
FILE_BENCH(BM_SoxStat);
FILE_BENCH(BM_CopyIntoTemporaryFolder);
FILE_BENCH(BM_ExportWave);
FILE_BENCH(BM_SoxWriteWaveAndSync);

// Keeps each benchmark's mean time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0)
                seconds[r.run_name.function_name] = r.real_accumulated_time / double(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    double Of(const std::string& name) const {
        auto it = seconds.find(name);
        return it == seconds.end() ? 0 : it->second;
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    gFrames = MinutesFromEnvironment() * 60 * kRate;
    gFolder = win::GetTempPath() + "sonavelle_filters_bench_" + std::to_string(getpid());
    std::filesystem::create_directories(gFolder + "/registry");
    setenv("SONAVELLE_REGISTRY_DIR", (gFolder + "/registry").c_str(), 1);
    RegResetForTesting();
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Brimwick\\Common\\Directories", 0, nullptr, 0, KEY_WRITE, nullptr,
                       &key, nullptr) == ERROR_SUCCESS) {
        RegSetStringValue(key, "Temporary", gFolder);
        RegCloseKey(key);
    }
    SonorithRegisterStaticClasses();
    sonorith::RegisterFiltersStaticClasses();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const struct {
        const char* what;
        const char* ours;
        const char* theirs;
        double goal;
    } pairs[] = {
        {"import / sox decode", "BM_ImportIntoStorage", "BM_SoxDecode", 1.0},
        {"import / cp        ", "BM_ImportIntoStorage", "BM_CopyIntoTemporaryFolder", 3.0},
        {"import / sox stat  ", "BM_ImportIntoStorage", "BM_SoxStat", 0},
        {"export / sox + sync", "BM_ExportWave", "BM_SoxWriteWaveAndSync", 1.1},
    };
    std::printf("\n%s min of audio\n", std::to_string(gFrames / kRate / 60).c_str());
    for (const auto& p : pairs) {
        const double ours = reporter.Of(p.ours), theirs = reporter.Of(p.theirs);
        if (ours <= 0 || theirs <= 0) continue;
        std::printf("%s = %5.2f (%.3f s against %.3f s", p.what, ours / theirs, ours, theirs);
        if (p.goal > 0) std::printf("; goal: at most %.2f", p.goal);
        std::printf(")\n");
    }
    EngineShutdown();
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
    benchmark::Shutdown();
    return 0;
}
