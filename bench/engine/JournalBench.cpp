// How old the state a crash recovery gives back can be: the time from an edit until the
// edit journal in place holds it, while an effect writes its result into the document's
// own storage file (about 100 MB/s) and, with disk_load 1, another program fills a file
// of its own on the same disk as fast as it takes it, syncing every 64 MB; with
// disk_load 2, it writes 6 GB without a sync (as `dd bs=1M count=6000` does), from 3 s
// before the first edit on, and the disk then writes them back. The journal's writer
// looks at most twice a second, so the state a killed editor gives back is at most that
// half second plus the time measured here old. An image whose audio is not durable yet
// is in place at once, marked so (a power loss may take it), and made durable after it.
// Cases:
//   durable: the imported audio was synced by an earlier journal (every later edit);
//   fresh:   the first edit after importing SONAVELLE_BENCH_MINUTES (default 10) of
//            16-bit stereo that no file holds as it is, which is made durable after;
//   beside two buffered writers: see BM_JournalAgeBesideTwoBufferedWriters.
// Each case runs in three rounds, interleaved at random with the others; each round
// gives the mean, the median and the range (min_s, max_s) of its edits.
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
#include "common/engine/Filters.h"
#include "common/engine/Wave.h"
#include "sonorith/core/EditJournal.h"
#include "tests/common/EngineTask.h"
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

// The other program's writes of `load` (0: none).
struct DiskLoad {
    std::optional<testcommon::SyncingDiskWriter> syncing;
    std::optional<bench::BufferedDiskWriter> buffered;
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

// The journal of this process in place that satisfies `holds`, within a minute.
template <class Holds>
bool WaitForJournalThat(Holds holds) {
    const std::string prefix = "sonavelle_edits_" + std::to_string(getpid()) + "_";
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
        for (const auto& e : std::filesystem::directory_iterator(gFolder)) {
            const std::string name = e.path().filename().string();
            sonorith::JournalImage image;
            if (name.starts_with(prefix) && name.ends_with(".tmp") &&
                sonorith::ReadJournalFile(e.path().string(), &image) && holds(image))
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Until a journal of this process in place holds `frames`; false after a minute.
bool WaitForJournal(LONGLONG frames) {
    return WaitForJournalThat([frames](const sonorith::JournalImage& image) {
        std::int64_t n = 0;
        for (const sonorith::JournalPiece& p : image.pieces) n += p.frames;
        return n == frames;
    });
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

void Report(benchmark::State& state, std::vector<double> ages) {
    if (ages.empty()) return;
    double sum = 0;
    for (double a : ages) sum += a;
    std::sort(ages.begin(), ages.end());
    const std::size_t n = ages.size();
    state.counters["mean_s"] = sum / double(n);
    state.counters["median_s"] = n % 2 ? ages[n / 2] : (ages[n / 2 - 1] + ages[n / 2]) / 2;
    state.counters["min_s"] = ages.front();
    state.counters["max_s"] = ages.back();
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

// ---- beside two programs writing without a sync ---------------------------------------
// Two writers as `dd if=/dev/zero of=… bs=1M count=4000` without a sync, started again
// each time they end, from 3 s before the first round to the last. Each round opens a
// minute of 16-bit stereo WAV as a document does (the import reads the file's frames into
// 16-bit storage, the document is told its file, its journal starts unchanged), waits
// until that journal is in place and the writer's interval has passed, and then:
//   0 open:   the first edit after the open, 0.5 s muted (the imported audio is not
//             written back yet; the file it came from holds it);
//   1 effect: the volume of all changed, a new run of float frames in the storage that
//             the journal must make durable first;
//   2 save:   0.5 s muted, then at once a Save of the document to a new name runs;
//   3 undo:   the volume of all changed as in 1, 3 s later undone and 0.5 s muted (timed:
//             the mute, while the disk may still be taking the effect's result).
// Timed: from the edit until the journal in place holds it (plus the writer's interval of
// at most half a second, the age of the state a killed editor gives back).
std::string gOpened;  // the minute of WAV, on the disk before the writers start

constexpr LONGLONG kOpenedFrames = 60 * kRate;

// A document opened from gOpened into `storage`, its journal in place, with the audio it
// opened with; null on failure.
CComPtr<IEditableWave> OpenDocument(IWaveStorage* storage, CComPtr<IWaveData>& opened) {
    CComQIPtr<IWaveSink> sink(storage);
    storage->SetSampleFormat(16, 0);
    auto import = Create<IImportFilter>(CLSID_WaveImport);
    if (!import || import->Open(CComBSTR(gOpened), sink) != S_OK || testcommon::RunEngineTask(import) != S_OK)
        return nullptr;
    storage->SetSampleFormat(32, 0);
    CComPtr<IWaveData> audio;
    storage->GetWave(&audio);
    auto wave = Create<IEditableWave>(CLSID_EditableWave);
    if (!audio || !wave) return nullptr;
    SetModified(wave, false);
    wave->BeginEdit(0, nullptr);
    wave->Assign(audio, 0, kOpenedFrames);
    wave->EndEdit();
    if (!WaitForJournalThat([](const sonorith::JournalImage& j) { return !j.modified && !j.pieces.empty(); }))
        return nullptr;
    opened = audio;
    return wave;
}

void Mute(IEditableWave* wave, LONGLONG from, LONGLONG frames) {
    auto silence = Create<ISilenceSource>(CLSID_SilenceSource);
    silence->Init(frames, kRate, kChannels);
    wave->BeginEdit(1, nullptr);
    wave->Remove(from, from + frames);
    wave->Insert(from, CComQIPtr<IWaveData>(silence), 0, frames);
    SetModified(wave, true);  // as the document does when it takes the edit's undo step
    wave->EndEdit();
}

// What a volume change of all writes into the storage: a run of floats, the effect's result.
CComPtr<IWaveData> VolumeChanged(IWaveStorage* storage) {
    CComQIPtr<IWaveSink> sink(storage);
    sink->SetFormat(kRate, kChannels);
    if (FAILED(sink->Open())) return nullptr;
    CSafeArray block = Block(kBlock, 0.3f);
    for (LONGLONG done = 0; done < kOpenedFrames; done += kBlock) {
        if (kOpenedFrames - done < kBlock) {
            SAFEARRAYBOUND last{ULONG(kChannels * (kOpenedFrames - done)), 0};
            SafeArrayRedim(block, &last);
        }
        if (FAILED(sink->Write(block))) return nullptr;
    }
    CComPtr<IWaveData> result;
    if (FAILED(sink->Close()) || storage->GetWave(&result) != S_OK) return nullptr;
    return result;
}

void BM_JournalAgeBesideTwoBufferedWriters(benchmark::State& state) {
    const int edit = int(state.range(0));
    std::vector<double> ages;
    {
        bench::BufferedDiskWriter first(gFolder + "/dd1.bin", 4000, true, false);
        bench::BufferedDiskWriter second(gFolder + "/dd2.bin", 4000, true);
        for (auto _ : state) {
            state.PauseTiming();
            auto storage = Create<IWaveStorage>(CLSID_WaveStorage);
            CComPtr<IWaveData> opened;
            CComPtr<IEditableWave> wave = OpenDocument(storage, opened);
            if (!wave) return state.SkipWithError("the document did not open with its journal");
            // The effect runs before its result becomes the document's: its edit is timed.
            CComPtr<IWaveData> result;
            if ((edit == 1 || edit == 3) && !(result = VolumeChanged(storage)))
                return state.SkipWithError("the effect did not write its result");
            auto replaceAll = [&wave](IWaveData* audio) {
                wave->BeginEdit(1, nullptr);
                wave->Remove(0, kOpenedFrames);
                wave->Insert(0, audio, 0, kOpenedFrames);
                SetModified(wave, true);
                wave->EndEdit();
            };
            if (edit == 3) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1100));
                replaceAll(result);
                std::this_thread::sleep_for(std::chrono::seconds(3));
                replaceAll(opened);  // as the undo gives it back
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            }
            const auto start = Clock::now();
            std::optional<std::thread> save;
            const std::string saved = gFolder + "/Gespeichert.wav";
            if (edit == 1) {
                replaceAll(result);
            } else {
                Mute(wave, 10 * kRate, kRate / 2);
                if (edit == 2) {
                    CComPtr<IEditableWave> document = wave;
                    save.emplace([document, saved] {
                        auto out = Create<IExportFilter>(CLSID_WaveExport);
                        out->SetResolution(16);
                        if (out->Open(CComBSTR(saved), CComQIPtr<IWaveData>(document)) == S_OK)
                            testcommon::RunEngineTask(out);
                    });
                }
            }
            const bool held = WaitForJournalThat([edit](const sonorith::JournalImage& j) {
                return j.modified && (edit == 1 ? j.pieces.size() == 1 && j.pieces[0].session != 0 : j.pieces.size() == 3);
            });
            const double age = std::chrono::duration<double>(Clock::now() - start).count();
            if (save) save->join();
            std::error_code ec;
            std::filesystem::remove(saved, ec);
            state.ResumeTiming();
            if (!held) return state.SkipWithError("the journal did not follow the edit");
            state.SetIterationTime(age);
            ages.push_back(age);
        }
    }
    Report(state, ages);
}

BENCHMARK(BM_JournalAgeDurableImport)->Arg(0)->Arg(1)->Arg(2)->ArgName("disk_load")->Iterations(4)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalAgeFreshImport)->Arg(0)->Arg(1)->Arg(2)->ArgName("disk_load")->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalAgeBesideTwoBufferedWriters)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->ArgName("edit")->Iterations(3)
    ->UseManualTime()->Unit(benchmark::kMillisecond);

// Each case's ages over its rounds: the median of the rounds' means with their range,
// and the longest age of all; beside the two writers, the median of the rounds' medians
// with their range, and the range of every edit's age.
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
    // Beside two buffered writers: every edit of every round counts.
    const char* edits[] = {"the first edit after an open", "a volume change of all", "an edit a Save follows",
                           "a mute after a volume change of all was undone"};
    for (int edit = 0; edit <= 3; ++edit) {
        const std::string name = "BM_JournalAgeBesideTwoBufferedWriters/edit:" + std::to_string(edit);
        if (const std::string error = reporter.ErrorOf(name); !error.empty()) {
            std::printf("%s: not measured (%s)\n", name.c_str(), error.c_str());
            continue;
        }
        const std::vector<double> medians = reporter.CounterRounds(name, "median_s"),
                                  least = reporter.CounterRounds(name, "min_s"),
                                  longest = reporter.CounterRounds(name, "max_s");
        if (medians.empty()) continue;
        std::printf("%s (%s): journal age %.1f ms (median of %zu rounds' medians, %.1f … %.1f), all edits %.1f … %.1f ms\n",
                    name.c_str(), edits[edit], 1000 * bench::MedianOf(medians), medians.size(),
                    1000 * *std::min_element(medians.begin(), medians.end()),
                    1000 * *std::max_element(medians.begin(), medians.end()),
                    1000 * *std::min_element(least.begin(), least.end()),
                    1000 * *std::max_element(longest.begin(), longest.end()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    gFrames = bench::MinutesFromEnvironment(10) * 60 * kRate;
    gFolder = bench::MakePrivateFolder("sonavelle_journal_bench");
    // A file that lies on the disk, as one opened in the editor does.
    gOpened = gFolder + "/Geöffnet.wav";
    if (!bench::WriteMusicWave(gOpened, kRate, kChannels, kOpenedFrames)) return 1;
    if (const int fd = open(gOpened.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        fsync(fd);
        close(fd);
    }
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
