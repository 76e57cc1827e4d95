// How old the state a crash recovery gives back can be: the time from an edit until the
// edit journal in place holds it, while an effect writes its result into the document's
// own storage file (about 100 MB/s) and, with disk_load 1, another program fills a file
// of its own on the same disk as fast as it takes it, syncing every 64 MB; with
// disk_load 2, it writes 6 GB without a sync (as `dd bs=1M count=6000` does), from 3 s
// before the first edit on, and the disk then writes them back. The journal's writer
// looks at most once a second, so the recovered state is at most that second plus the
// time measured here. Cases:
//   durable: the imported audio was synced by an earlier journal (every later edit);
//   fresh:   the first edit after importing SONAVELLE_BENCH_MINUTES (default 10) of
//            16-bit stereo, which the journal must make durable first.
// Each case runs in three rounds, interleaved at random with the others.
// The run has a private registry whose temporary folder setting names a private folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "common/engine/Engine.h"
#include "common/engine/Wave.h"
#include "sonorith/core/EditJournal.h"
#include "tests/common/SyncingDiskWriter.h"

namespace {

constexpr LONG kRate = 44100;
constexpr SHORT kChannels = 2;
constexpr LONGLONG kBlock = 65536;  // frames per write, as the storage's blocks
using Clock = std::chrono::steady_clock;
using bench::Create;

std::string gFolder;
LONGLONG gFrames = 0;

CSafeArray Block(LONGLONG frames, float level) {
    CSafeArray block(VT_R4, ULONG(frames * kChannels));
    float* s = block.data<float>();
    for (ULONG i = 0; i < block.size(); ++i) s[i] = float(level * std::sin(0.013 * double(i)));
    return block;
}

// An effect writing its result into the storage, about 100 MB/s of float frames; every
// 256 MB it starts over (the storage gives the dropped run's room back).
class RunningEffect {
public:
    explicit RunningEffect(IWaveStorage* storage) : sink_(storage), thread_([this] { Run(); }) {}
    ~RunningEffect() {
        stop_ = true;
        thread_.join();
    }

private:
    void Run() {
        CSafeArray block = Block(kBlock, 0.25f);
        const auto pause = std::chrono::microseconds(kBlock * kChannels * 4 / 100);  // bytes at 100 MB/s
        while (!stop_) {
            sink_->Open();
            for (int i = 0; i < 512 && !stop_; ++i) {
                const auto next = Clock::now() + pause;
                sink_->Write(block);
                std::this_thread::sleep_until(next);
            }
        }
        sink_->Close();
    }
    CComQIPtr<IWaveSink> sink_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Another program writing a large file without a sync: its data is written back by the
// kernel meanwhile and after it. At most 6 GB; the file goes with the object.
class BufferedDiskWriter {
public:
    explicit BufferedDiskWriter(std::string path) : path_(std::move(path)), thread_([this] { Run(); }) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    ~BufferedDiskWriter() {
        stop_ = true;
        thread_.join();
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }

private:
    void Run() {
        const std::vector<char> block(1 << 20, 0);
        const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return;
        for (int i = 0; i < 6000 && !stop_; ++i)
            if (write(fd, block.data(), block.size()) != ssize_t(block.size())) break;
        close(fd);
    }
    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The other program's writes of `load` (0: none).
struct DiskLoad {
    std::optional<testcommon::SyncingDiskWriter> syncing;
    std::optional<BufferedDiskWriter> buffered;
    explicit DiskLoad(std::int64_t load) {
        if (load == 1) syncing.emplace(gFolder + "/load.bin", 64, 0);
        if (load == 2) buffered.emplace(gFolder + "/load.bin");
    }
};

void SetModified(IEditableWave* wave, bool modified) {
    if (CComQIPtr<IEditJournalInfo> info(wave); info) info->SetJournalDocument(CComBSTR("Lang.wav"), modified ? 1 : 0);
}

// A document's wave over `frames` imported into `storage`.
CComPtr<IEditableWave> Document(IWaveStorage* storage, LONGLONG frames, bool modified) {
    CSafeArray block = Block(kBlock, 0.5f);
    CComPtr<IWaveData> audio = bench::StoreRepeatedInto(storage, block, kRate, kChannels, frames);
    storage->SetSampleFormat(32, 0);
    auto wave = Create<IEditableWave>(CLSID_EditableWave);
    if (!audio || !wave) return nullptr;
    // Told before its audio is in place, as a document's open does.
    SetModified(wave, modified);
    wave->BeginEdit(0, nullptr);
    wave->Assign(audio, 0, frames);
    wave->EndEdit();
    return wave;
}

// Until a journal of this process in place holds `frames`; false after a minute.
bool WaitForJournal(LONGLONG frames) {
    const std::string prefix = "sonavelle_edits_" + std::to_string(getpid()) + "_";
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
        for (const auto& e : std::filesystem::directory_iterator(gFolder)) {
            const std::string name = e.path().filename().string();
            sonorith::JournalImage image;
            if (!name.starts_with(prefix) || !name.ends_with(".tmp") ||
                !sonorith::ReadJournalFile(e.path().string(), &image))
                continue;
            std::int64_t n = 0;
            for (const sonorith::JournalPiece& p : image.pieces) n += p.frames;
            if (n == frames) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// One cut of 1000 frames (the document's first change, where it held none); the seconds
// until its journal is in place, or -1.
double CutAndWait(IEditableWave* wave, LONGLONG* length, bool first = false) {
    // The writer's interval since its last round has passed: only the write is timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const auto start = Clock::now();
    wave->BeginEdit(1, nullptr);
    wave->Remove(1000, 2000);
    wave->EndEdit();
    if (first) SetModified(wave, true);
    *length -= 1000;
    if (!WaitForJournal(*length)) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void Report(benchmark::State& state, const std::vector<double>& ages) {
    if (ages.empty()) return;
    double sum = 0;
    for (double a : ages) sum += a;
    state.counters["mean_s"] = sum / double(ages.size());
    state.counters["max_s"] = *std::max_element(ages.begin(), ages.end());
}

void BM_JournalAgeDurableImport(benchmark::State& state) {
    auto storage = Create<IWaveStorage>(CLSID_WaveStorage);
    CComPtr<IEditableWave> wave = Document(storage, gFrames, true);
    LONGLONG length = gFrames;
    if (!wave || !WaitForJournal(length)) return state.SkipWithError("no journal of the document");
    std::vector<double> ages;
    {
        DiskLoad disk(state.range(0));
        RunningEffect effect(storage);
        for (auto _ : state) {
            const double age = CutAndWait(wave, &length);
            if (age < 0) return state.SkipWithError("the journal did not follow the edit");
            state.SetIterationTime(age);
            ages.push_back(age);
        }
    }
    Report(state, ages);
}

void BM_JournalAgeFreshImport(benchmark::State& state) {
    std::vector<double> ages;
    for (auto _ : state) {
        state.PauseTiming();
        auto storage = Create<IWaveStorage>(CLSID_WaveStorage);
        // As a document's open leaves it: written, not synced (the journal of a document
        // without changes names its audio without syncing it).
        CComPtr<IEditableWave> wave = Document(storage, gFrames, false);
        LONGLONG length = gFrames;
        if (!wave || !WaitForJournal(length)) return state.SkipWithError("no journal of the document");
        double age = -1;
        {
            DiskLoad disk(state.range(0));
            RunningEffect effect(storage);
            age = CutAndWait(wave, &length, true);
        }
        state.ResumeTiming();
        if (age < 0) return state.SkipWithError("the journal did not follow the edit");
        state.SetIterationTime(age);
        ages.push_back(age);
    }
    Report(state, ages);
}

BENCHMARK(BM_JournalAgeDurableImport)->Arg(0)->Arg(1)->Arg(2)->ArgName("disk_load")->Iterations(4)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalAgeFreshImport)->Arg(0)->Arg(1)->Arg(2)->ArgName("disk_load")->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Each case's ages over its rounds: the median of the rounds' means with their range,
// and the longest age of all.
void PrintAges(const bench::RatioReporter& reporter) {
    std::printf("\n");
    for (const char* base : {"BM_JournalAgeDurableImport", "BM_JournalAgeFreshImport"})
        for (int load = 0; load <= 2; ++load) {
            const std::string name = std::string(base) + "/disk_load:" + std::to_string(load);
            if (const std::string error = reporter.ErrorOf(name); !error.empty()) {
                std::printf("%s: not measured (%s)\n", name.c_str(), error.c_str());
                continue;
            }
            const std::vector<double> means = reporter.CounterRounds(name, "mean_s"),
                                      longest = reporter.CounterRounds(name, "max_s");
            if (means.empty()) continue;
            std::printf("%s: journal age %.1f ms (median of %zu rounds' means, %.1f … %.1f), longest %.1f ms\n",
                        name.c_str(), 1000 * bench::MedianOf(means), means.size(),
                        1000 * *std::min_element(means.begin(), means.end()),
                        1000 * *std::max_element(means.begin(), means.end()),
                        1000 * *std::max_element(longest.begin(), longest.end()));
        }
}

}  // namespace

int main(int argc, char** argv) {
    gFrames = bench::MinutesFromEnvironment(10) * 60 * kRate;
    gFolder = bench::MakePrivateFolder("sonavelle_journal_bench");
    SonorithRegisterStaticClasses();
    bench::DefaultRuns runs(argc, argv, 3);
    benchmark::Initialize(runs.Count(), runs.Args());
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintAges(reporter);
    EngineShutdown();
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
    benchmark::Shutdown();
    return 0;
}
