// Importing a 44.1 kHz stereo 16-bit WAV into storage (decode, store, peaks) and
// saving it again as WAV, each beside what the same work costs outside the editor, in
// the same run and on the same warm file. The storage's release (its file given back on
// the engine's own thread) is waited for outside the timing, shown as release_s: on one
// processor it would otherwise run in the next line's time, and an export's output is
// removed outside it, as the anchors' is:
//   import  against `sox FILE -n` (a plain decode), `sox FILE -n stat` and a `cp` of
//           the file into the temporary folder the storage writes to;
//   export  against `sox FILE out.wav && sync out.wav` (the export makes its own file
//           durable, so the anchor syncs only its own output, not the machine's writes);
//   FLAC    the export at compression 5 against `sox FILE -C 5 out.flac && sync out.flac`.
// The ratios are printed at the end. Goals: import ≤ 1.0 × the plain decode and ≤ 3 ×
// the copy; export ≤ 1.1 × sox with sync; FLAC export ≤ 1.0 × sox.
//
// Growth: the same import of a file 1, 6 and 24 times as long (10 minutes, an hour and
// four hours by default) in the same run, as time per hour of audio, after one untimed
// import, each open on warm memory (see WarmMemory), and the release of the storage
// timed with it (a user waits for it on close); goal: the slowest line per hour within
// 1.2 × the fastest, round by round (the median of the rounds' ratios). Beside each warm
// figure one taken in a fresh process of its own, on memory nobody prepared for it (the
// line run again by this program with SONAVELLE_BENCH_FRESH set).
// Every line runs in five rounds, interleaved at random with the others.
//
// SONAVELLE_BENCH_MINUTES sets the file's length (default 10). The run works in a
// private folder with a private registry, whose temporary folder setting points the
// storage there too; SONAVELLE_BENCH_STORAGE names another folder for the storage alone
// (a tmpfs one shows what of the growth is the disk's write-back).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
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

const std::string& Fixture() {
    static const std::string path = [] {
        std::string p = gFolder + "/music.wav";
        if (std::getenv("SONAVELLE_BENCH_FRESH") && std::filesystem::exists(p)) return p;  // the first run's
        return bench::WriteMusicWave(p, kRate, kChannels, gFrames) ? p : std::string();
    }();
    return path;
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * gFrames * kChannels * 2);
    state.SetLabel(std::to_string(gFrames / kRate / 60) + " min");
}

// The fixture repeated `times` times as one WAV (the audio of the fixture's data chunk,
// after a header for the whole length); empty when it cannot be written.
std::string RepeatedFixture(int times) {
    if (times == 1) return Fixture();
    const std::string path = gFolder + "/music-" + std::to_string(times) + ".wav";
    if (std::filesystem::exists(path)) return path;
    FILE* in = std::fopen(Fixture().c_str(), "rb");
    FILE* out = std::fopen(path.c_str(), "wb");
    bool ok = in && out;
    constexpr long kHeader = 44;
    std::vector<unsigned char> header(kHeader);
    ok = ok && std::fread(header.data(), 1, kHeader, in) == std::size_t(kHeader);
    const unsigned long long data = (unsigned long long)gFrames * kChannels * 2 * times;
    ok = ok && data + 36 <= 0xFFFFFFFFull;
    auto put32 = [&header](std::size_t at, unsigned long long v) {
        for (int i = 0; i < 4; ++i) header[at + std::size_t(i)] = static_cast<unsigned char>(v >> (8 * i));
    };
    put32(4, 36 + data);
    put32(40, data);
    ok = ok && std::fwrite(header.data(), 1, kHeader, out) == std::size_t(kHeader);
    std::vector<unsigned char> chunk(1 << 20);
    for (int t = 0; ok && t < times; ++t) {
        ok = std::fseek(in, kHeader, SEEK_SET) == 0;
        for (std::size_t n; ok && (n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0;)
            ok = std::fwrite(chunk.data(), 1, n, out) == n;
    }
    if (in) std::fclose(in);
    // On disk before the timing starts: its write-back would otherwise compete with the
    // storage's writes during the import.
    ok = ok && std::fflush(out) == 0 && ::fsync(::fileno(out)) == 0;
    if (out) ok = std::fclose(out) == 0 && ok;
    if (!ok) std::remove(path.c_str());
    return ok ? path : std::string();
}

// `path` imported into 16-bit storage; null when that fails.
CComPtr<IWaveData> Import(const std::string& path = Fixture()) {
    CComPtr<IImportFilter> filter = bench::Create<IImportFilter>(CLSID_WaveImport);
    CComPtr<IWaveStorage> storage = bench::Create<IWaveStorage>(CLSID_WaveStorage);
    CComQIPtr<IWaveSink> sink(storage);
    if (!filter || !sink || filter->Open(CComBSTR(path.c_str()), sink) != S_OK) return nullptr;
    storage->SetSampleFormat(16, 0);
    CComPtr<IWaveData> wave;
    if (testcommon::RunEngineTask(filter) != S_OK || storage->GetWave(&wave) != S_OK) return nullptr;
    return wave;
}

// Lets the storage `wave` holds go and waits until the engine has given its file back
// (its pages and blocks, on a thread of its own): the seconds that took. With no other
// storage open, the engine's shutdown does only that wait.
double ReleaseAndWait(CComPtr<IWaveData>& wave) {
    const auto start = std::chrono::steady_clock::now();
    wave.Release();
    EngineShutdown();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ImportIntoStorage(benchmark::State& state) {
    if (Fixture().empty()) return state.SkipWithError("cannot write the fixture");
    double release = 0;
    for (auto _ : state) {
        CComPtr<IWaveData> wave = Import();
        if (!wave) return state.SkipWithError("import failed");
        LONGLONG length = 0;
        wave->GetLength(&length);
        if (length != gFrames) return state.SkipWithError("import lost frames");
        // The import ends with the audio in the storage, as a document keeps it; its
        // release is the close's work, done on the engine's own thread, which on one
        // processor would otherwise run in the next import's (or the next line's) time.
        state.PauseTiming();
        release += ReleaseAndWait(wave);
        state.ResumeTiming();
    }
    state.counters["release_s"] = release / double(state.iterations());
    SetBytes(state);
}

// This machine hands memory that stayed free for a few seconds back to its host, and
// the first write to such a page costs about ten times a write to one freed just now
// (about 2 s per GB against 0.2; a plain write of the same bytes grows the same way
// once it needs more than the recently freed memory). So that a line measures the
// import and not how much of the machine's memory happens to be warm, `bytes` of it
// are written and freed again just before each timed open.
void WarmMemory(long long bytes) {
    const int fd = ::memfd_create("warm", MFD_CLOEXEC);
    if (fd < 0) return;
    std::vector<char> chunk(1 << 20, 1);
    for (long long at = 0; at < bytes; at += static_cast<long long>(chunk.size()))
        if (::pwrite(fd, chunk.data(), chunk.size(), at) != ssize_t(chunk.size())) break;
    ::close(fd);
}

// `path` imported and its storage released again, as a user opens and closes it: the
// seconds both took (-1 on a failure), the release's added to `release`.
double OpenAndRelease(const std::string& path, long long frames, double* release) {
    const auto start = std::chrono::steady_clock::now();
    CComPtr<IWaveData> wave = Import(path);
    LONGLONG length = 0;
    if (!wave || wave->GetLength(&length) != S_OK || length != frames) return -1;
    const auto opened = std::chrono::steady_clock::now();
    wave.Release();
    const auto end = std::chrono::steady_clock::now();
    *release += std::chrono::duration<double>(end - opened).count();
    return std::chrono::duration<double>(end - start).count();
}

std::map<int, std::vector<double>> gFresh;  // scale -> seconds of the open and release in a fresh process, by round

// The open and release of the fixture `times` times as long by this program started
// again (SONAVELLE_BENCH_FRESH): its first open after the engine's set-up, on memory
// nobody warmed; 0 when that run failed.
double FreshOpen(int times) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 0;
    self[n] = 0;
    const std::string command = "SONAVELLE_BENCH_FRESH='" + gFolder + "' SONAVELLE_BENCH_FRESH_TIMES=" +
                                std::to_string(times) + " '" + self + "' 2>/dev/null";
    FILE* child = ::popen(command.c_str(), "r");
    if (!child) return 0;
    double seconds = 0;
    if (std::fscanf(child, "%lf", &seconds) != 1) seconds = 0;
    return ::pclose(child) == 0 ? seconds : 0;
}

// In the fresh process: the engine set up by an untimed open of the short fixture, as
// the warm line does, then one timed open and release; prints its seconds.
int RunFreshOpen(int times) {
    const std::string path = RepeatedFixture(times);
    if (path.empty() || !Import()) return 1;
    // That import's file given back first: on the same processor it would run in the
    // timed open.
    EngineShutdown();
    double release = 0;
    const double seconds = OpenAndRelease(path, gFrames * times, &release);
    if (seconds < 0) return 1;
    std::printf("%.6f\n", seconds);
    return 0;
}

// One line per scale: the fixture's length times state.range(0).
void BM_OpenScale(benchmark::State& state) {
    const int times = int(state.range(0));
    if (Fixture().empty()) return state.SkipWithError("cannot write the fixture");
    const std::string path = RepeatedFixture(times);
    if (path.empty()) return state.SkipWithError("cannot write the long fixture");
    // The process's first import pays what the engine sets up once (its threads, the
    // first use of its libraries; process_bench measures that): untimed here, where it
    // would be charged to the shortest line alone and hide how the cost grows.
    static const bool warmed = Import() != nullptr && SUCCEEDED(EngineShutdown());
    if (!warmed) return state.SkipWithError("import failed");
    const long long bytes = gFrames * times * kChannels * 2;
    double release = 0;
    for (auto _ : state) {
        state.PauseTiming();
        WarmMemory(bytes + bytes / 8);
        state.ResumeTiming();
        const double seconds = OpenAndRelease(path, gFrames * times, &release);
        if (seconds < 0) return state.SkipWithError("import failed or lost frames");
    }
    state.counters["release_s"] = release / double(state.iterations());
    // The file given back before the fresh process opens on the same processors.
    EngineShutdown();
    gFresh[times].push_back(FreshOpen(times));
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetLabel(std::to_string(gFrames * times / kRate / 60) + " min");
}

// The fixture's audio exported by the filter `clsid` into `name`, once per iteration.
void ExportEach(benchmark::State& state, REFCLSID clsid, const char* name) {
    if (Fixture().empty()) return state.SkipWithError("cannot write the fixture");
    CComPtr<IWaveData> wave = Import();
    if (!wave) return state.SkipWithError("import failed");
    const std::string out = gFolder + "/" + name;
    for (auto _ : state) {
        CComPtr<IExportFilter> filter = bench::Create<IExportFilter>(clsid);
        if (!filter || filter->SetResolution(16) != S_OK || filter->Open(CComBSTR(out.c_str()), wave) != S_OK)
            return state.SkipWithError("cannot open the export");
        if (testcommon::RunEngineTask(filter) != S_OK) return state.SkipWithError("export failed");
        // Removed outside the timing, as the anchors' output is: the next export would
        // otherwise replace it and pay for freeing its blocks.
        state.PauseTiming();
        std::remove(out.c_str());
        state.ResumeTiming();
    }
    ReleaseAndWait(wave);
    SetBytes(state);
}
void BM_ExportWave(benchmark::State& state) { ExportEach(state, CLSID_WaveExport, "export.wav"); }
void BM_ExportFlac(benchmark::State& state) { ExportEach(state, CLSID_FlacExport, "export.flac"); }

// Makes the file at `path` durable, as `sync FILE` does: its own data only.
bool SyncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
}

// A program run per iteration on the fixture; with `sync`, its output `clean` is then
// made durable (inside the timing); `clean` is removed outside it.
void RunEach(benchmark::State& state, const std::vector<std::string>& args, bool sync = false,
             const std::string& clean = {}) {
    if (Fixture().empty()) return state.SkipWithError("cannot write the fixture");
    for (auto _ : state) {
        if (!bench::RunProgram(args)) return state.SkipWithError((args[0] + " failed or is not installed").c_str());
        if (sync && !SyncFile(clean)) return state.SkipWithError("cannot sync the output");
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
    RunEach(state, {"cp", Fixture(), copy}, false, copy);
}
void BM_SoxWriteWaveAndSync(benchmark::State& state) {
    const std::string out = gFolder + "/sox.wav";
    RunEach(state, {"sox", Fixture(), out}, true, out);
}
void BM_SoxWriteFlacAndSync(benchmark::State& state) {
    const std::string out = gFolder + "/sox.flac";
    RunEach(state, {"sox", Fixture(), "-C", "5", out}, true, out);
}

#define FILE_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)
FILE_BENCH(BM_ImportIntoStorage);
FILE_BENCH(BM_SoxDecode);
FILE_BENCH(BM_SoxStat);
FILE_BENCH(BM_CopyIntoTemporaryFolder);
FILE_BENCH(BM_ExportWave);
FILE_BENCH(BM_SoxWriteWaveAndSync);
FILE_BENCH(BM_ExportFlac);
FILE_BENCH(BM_SoxWriteFlacAndSync);
BENCHMARK(BM_OpenScale)->Arg(1)->Arg(6)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    gFrames = bench::MinutesFromEnvironment(10) * 60 * kRate;
    if (const char* fresh = std::getenv("SONAVELLE_BENCH_FRESH"); fresh && *fresh) {
        gFolder = fresh;  // the first run's folder, registry and fixtures
        SonorithRegisterStaticClasses();
        sonorith::RegisterFiltersStaticClasses();
        const char* times = std::getenv("SONAVELLE_BENCH_FRESH_TIMES");
        const int rc = RunFreshOpen(times ? std::atoi(times) : 1);
        EngineShutdown();
        return rc;
    }
    gFolder = bench::MakePrivateFolder("sonavelle_filters_bench");
    std::string storage;
    if (const char* at = std::getenv("SONAVELLE_BENCH_STORAGE"); at && *at) {
        storage = std::string(at) + "/sonavelle_filters_bench_" + std::to_string(getpid());
        std::filesystem::create_directories(storage);
        HKEY key = nullptr;
        if (RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Brimwick\\Common\\Directories", 0, nullptr, 0, KEY_WRITE,
                           nullptr, &key, nullptr) == ERROR_SUCCESS) {
            RegSetStringValue(key, "Temporary", storage);
            RegCloseKey(key);
        }
        std::printf("storage in %s\n", storage.c_str());
    }
    SonorithRegisterStaticClasses();
    sonorith::RegisterFiltersStaticClasses();
    bench::DefaultRuns runs(argc, argv, 5);
    benchmark::Initialize(runs.Count(), runs.Args());
    bench::RatioReporter reporter;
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
        {"export / sox + sync FILE", "BM_ExportWave", "BM_SoxWriteWaveAndSync", 1.1},
        {"FLAC   / sox + sync FILE", "BM_ExportFlac", "BM_SoxWriteFlacAndSync", 1.0},
    };
    std::printf("\n%s min of audio\n", std::to_string(gFrames / kRate / 60).c_str());
    for (const auto& p : pairs) bench::PrintRatio(reporter, p.what, p.ours, p.theirs, p.goal);
    // Growth: in each round the slowest length per hour against the fastest; the
    // median of those and their range.
    const double hours = double(gFrames) / kRate / 3600;
    const int scales[] = {1, 6, 24};
    std::map<int, std::vector<double>> warm;  // scale -> seconds per hour, by round
    for (int times : scales)
        for (double seconds : reporter.Rounds("BM_OpenScale/" + std::to_string(times)))
            warm[times].push_back(seconds / (hours * times));
    auto growth = [&](const std::map<int, std::vector<double>>& perHour) {
        std::vector<double> slowest, fastest;
        for (std::size_t round = 0;; ++round) {
            double least = 0, most = 0;
            for (int times : scales) {
                auto it = perHour.find(times);
                if (it == perHour.end() || round >= it->second.size() || it->second[round] <= 0) return bench::RatioOfRounds(slowest, fastest);
                const double v = it->second[round];
                least = least == 0 ? v : std::min(least, v);
                most = std::max(most, v);
            }
            slowest.push_back(most);
            fastest.push_back(least);
        }
    };
    std::map<int, std::vector<double>> fresh;
    for (const auto& [times, seconds] : gFresh)
        for (double s : seconds) fresh[times].push_back(s > 0 ? s / (hours * times) : 0);
    for (int times : scales)
        if (!warm[times].empty())
            std::printf("open and release of %5.0f min: %.2f s per hour of audio warm, %.2f in a fresh process "
                        "(medians of %zu rounds)\n",
                        hours * times * 60, bench::MedianOf(warm[times]), bench::MedianOf(fresh[times]),
                        warm[times].size());
    if (const bench::Ratio w = growth(warm)) {
        bench::PrintRatioLine(reporter, "open growth warm, slowest / fastest per hour", w, 1.2);
        if (const bench::Ratio f = growth(fresh))
            bench::PrintRatioLine(reporter, "open growth fresh, slowest / fastest per hour", f, 1.2);
        else
            reporter.GoalNotMeasured("open growth fresh", "a fresh process's open failed");
    } else {
        bench::PrintRatioFailure(reporter, "open growth", "BM_OpenScale/1", "BM_OpenScale/24", 1.2);
    }
    EngineShutdown();
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
    if (!storage.empty()) std::filesystem::remove_all(storage, ec);
    benchmark::Shutdown();
    return 0;
}
