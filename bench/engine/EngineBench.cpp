// Editing a two-hour 48 kHz stereo wave against a one-minute one: cut, paste, delete,
// undo and redo must cost the same on both (no sample is copied), a 2000-pixel
// overview is drawn from the peak summaries, and 15 cuts and a paste add nothing to
// the temporary files. The run has a private registry whose temporary folder setting
// names a private folder, so the disk use counted there is the engine's. Three rounds,
// interleaved at random; the two lengths' ratios are the medians of the rounds'.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "common/engine/Engine.h"
#include "common/engine/Wave.h"
#include "platform/win/Registry.h"
#include "platform/win/System.h"

namespace {

constexpr LONG kRate = 48000;
// One minute of frames at 48 kHz is 2 880 000; the two-hour recording is 120 of these, 345 600 000
// frames per channel.
constexpr LONGLONG kMinute = 60LL * kRate;

using bench::Create;

// main fills this before any benchmark runs, and TemporaryBytes reads it, so it must be set before
// the first recording is made.
std::string gStorage;  // the temporary folder the engine is told to use

// Disk space taken by the engine's temporary audio and peak files (allocated
// blocks, so space given back inside a file counts as given back).
long long TemporaryBytes() {
    long long total = 0;
    // A folder that cannot be opened gives 0, and an entry that fails stat is skipped rather than
    // ending the sum.
    if (DIR* d = opendir(gStorage.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            struct stat st{};
            // rfind from position 0 matches only at the start, so this is a prefix test; st_blocks
            // counts 512-byte units, hence the factor.
            if (name.rfind("sonavelle_", 0) == 0 && stat((gStorage + "/" + name).c_str(), &st) == 0)
                total += (long long)st.st_blocks * 512;
        }
        closedir(d);
    }
    return total;
}

// The audio document's undo protocol, as the editor runs it.
class Document {
public:
    // The sink is connected before Assign, so every event the wave raises from then on reaches the
    // undo stack.
    explicit Document(IWaveData* audio, LONGLONG frames) {
        wave = Create<IEditableWave>(CLSID_EditableWave);
        // The event's first argument is moved by Take into a wave of its own and pushed as a step;
        // each new step empties the redo stack.
        sink_ = DispatchSink::Create(IID__IEditableWaveEvents, [this](DISPID, DISPPARAMS* p, VARIANT*) {
            CComQIPtr<IEditableWave> state(p->rgvarg[0].punkVal);
            undo.push_back(Take(state));
            redo.clear();
            return S_OK;
        });
        ConnectionAdvise(wave, IID__IEditableWaveEvents, sink_, &cookie_);
        wave->Assign(audio, 0, frames);
    }
    // Disconnects while the Document still exists, so no later event reaches a lambda whose
    // captured this is gone.
    ~Document() { ConnectionUnadvise(wave, IID__IEditableWaveEvents, cookie_); }

    // Brackets change in BeginEdit(1, what) and EndEdit, so all of its calls form one step named
    // by what.
    void Edit(const char* what, const std::function<void()>& change) {
        CComBSTR text(what);
        wave->BeginEdit(1, text);
        change();
        wave->EndEdit();
    }
    // Undo and Redo are the same exchange with the stacks swapped; each needs a non-empty source
    // stack, since Move calls back() on it.
    void Undo() { Move(undo, redo); }
    void Redo() { Move(redo, undo); }
    LONGLONG Length() {
        LONGLONG n = 0;
        CComQIPtr<IWaveData>(wave)->GetLength(&n);
        return n;
    }

    CComPtr<IEditableWave> wave;
    std::vector<CComPtr<IEditableWave>> undo, redo;

private:
    static CComPtr<IEditableWave> Take(IEditableWave* from) {
        auto fresh = Create<IEditableWave>(CLSID_EditableWave);
        from->TransferTo(fresh);
        return fresh;
    }
    // The stored step is popped into taken first, which keeps it alive while the wave's current
    // contents move out through Take and the step's contents move in.
    void Move(std::vector<CComPtr<IEditableWave>>& from, std::vector<CComPtr<IEditableWave>>& to) {
        wave->BeginEdit(0, nullptr);
        CComPtr<IEditableWave> taken = from.back();
        from.pop_back();
        to.push_back(Take(wave));
        taken->TransferTo(wave);
        wave->EndEdit();
    }
    CComPtr<IDispatch> sink_;
    DWORD cookie_ = 0;
};

// One recording per length, written once as 16-bit audio in large blocks.
struct Recording {
    CComPtr<IWaveData> audio;
    // Frames per channel: minutes × kMinute.
    LONGLONG frames;
    // Wall time to make and store the recording, reported once as write_s.
    double writeSeconds;
    long long fileBytes;  // its audio and peak files
};

// Each length is built once and cached, so all benchmarks and rounds share it and its write cost
// stays outside every timed loop; the returned reference stays valid because std::map does not
// move elements on insertion.
const Recording& RecordingOf(LONGLONG minutes) {
    static std::map<LONGLONG, Recording> made;
    auto it = made.find(minutes);
    if (it != made.end()) return it->second;
    SonorithRegisterStaticClasses();
    // Bytes are taken as the difference around the store, so files already in the folder are not
    // charged to this recording.
    const long long bytesBefore = TemporaryBytes();
    const auto start = std::chrono::steady_clock::now();
    // One second of a 441 Hz tone with a slow swell, repeated: cheap to make.
    const LONGLONG frames = minutes * kMinute;
    // Interleaved stereo: the left channel is a 441 Hz tone at 0.5, the right a 3 Hz swell at 0.3.
    std::vector<float> second(2 * kRate);
    for (LONGLONG f = 0; f < kRate; ++f) {
        second[size_t(2 * f)] = float(0.5 * std::sin(2 * M_PI * 441.0 * f / kRate));
        second[size_t(2 * f + 1)] = float(0.3 * std::sin(2 * M_PI * 3.0 * f / kRate));
    }
    // A 64-second block, 3 072 000 frames or 6 144 000 floats, filled by repeating the one second
    // through f % kRate and handed to StoreRepeated with the target length.
    constexpr LONGLONG kChunk = 64 * kRate;
    CSafeArray block(VT_R4, ULONG(2 * kChunk));
    for (LONGLONG f = 0; f < kChunk; ++f) std::copy_n(&second[size_t(2 * (f % kRate))], 2, block.data<float>() + 2 * f);
    Recording r;
    r.audio = bench::StoreRepeated(block, kRate, 2, frames);
    r.frames = frames;
    r.writeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.fileBytes = TemporaryBytes() - bytesBefore;
    return made.emplace(minutes, std::move(r)).first->second;
}

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Adds the frame count as a counter next to the minutes label, so the 1- and 120-minute lines can
// be told apart.
void Label(benchmark::State& state, const Recording& r) {
    state.SetLabel(std::to_string(state.range(0)) + " min");
    state.counters["frames"] = double(r.frames);
}

// Cut as the wave view does it: copy to the clipboard, then remove in one undo step.
void BM_Cut(benchmark::State& state) {
    // Timed: the clipboard copy and the undoable removal of one second, 48 000 frames; the undo
    // that restores the length runs outside the timing.
    const Recording& r = RecordingOf(state.range(0));
    Document doc(r.audio, r.frames);
    auto clip = Create<IEditableWave>(CLSID_EditableWave);
    LONGLONG at = r.frames / 3;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        doc.wave->CopyTo(clip, at, at + kRate);
        doc.Edit("Ausschneiden", [&] { doc.wave->Remove(at, at + kRate); });
        state.SetIterationTime(Seconds(t0, Clock::now()));
        doc.Undo();
        // Steps 7919 frames per round and wraps so at + kRate stays inside the wave: on one
        // minute, at starts at 960 000 and the modulus is 2 832 000.
        at = (at + 7919) % (r.frames - kRate);
    }
    Label(state, r);
}

void BM_Paste(benchmark::State& state) {
    const Recording& r = RecordingOf(state.range(0));
    Document doc(r.audio, r.frames);
    auto clip = Create<IEditableWave>(CLSID_EditableWave);
    // A ten-second clip, 480 000 frames, copied once from frame 1000 and pasted again in every
    // round.
    doc.wave->CopyTo(clip, 1000, 1000 + 10 * kRate);
    LONGLONG at = r.frames / 2;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        doc.Edit("Einfügen", [&] { doc.wave->InsertWave(at, clip); });
        state.SetIterationTime(Seconds(t0, Clock::now()));
        doc.Undo();
        // at stays below the wave's length, which the untimed undo restores before the next round.
        at = (at + 7919) % r.frames;
    }
    Label(state, r);
}

void BM_Delete(benchmark::State& state) {
    const Recording& r = RecordingOf(state.range(0));
    Document doc(r.audio, r.frames);
    LONGLONG at = r.frames / 5;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // Five seconds, 240 000 frames; the modulus below keeps the range's end at or below the
        // length.
        doc.Edit("Löschen", [&] { doc.wave->Remove(at, at + 5 * kRate); });
        state.SetIterationTime(Seconds(t0, Clock::now()));
        doc.Undo();
        at = (at + 7919) % (r.frames - 5 * kRate);
    }
    Label(state, r);
}

void BM_Undo(benchmark::State& state) {
    const Recording& r = RecordingOf(state.range(0));
    Document doc(r.audio, r.frames);
    // One step is made up front; each round undoes it under the timer and then redoes it untimed,
    // so every round starts with one step on the undo stack.
    doc.Edit("Löschen", [&] { doc.wave->Remove(r.frames / 2, r.frames / 2 + kRate); });
    for (auto _ : state) {
        const auto t0 = Clock::now();
        doc.Undo();
        state.SetIterationTime(Seconds(t0, Clock::now()));
        doc.Redo();
    }
    Label(state, r);
}

void BM_Redo(benchmark::State& state) {
    const Recording& r = RecordingOf(state.range(0));
    Document doc(r.audio, r.frames);
    doc.Edit("Löschen", [&] { doc.wave->Remove(r.frames / 2, r.frames / 2 + kRate); });
    for (auto _ : state) {
        // The untimed undo puts the step on the redo stack, so the timed redo always has one to
        // take.
        doc.Undo();
        const auto t0 = Clock::now();
        doc.Redo();
        state.SetIterationTime(Seconds(t0, Clock::now()));
    }
    Label(state, r);
}

// The whole wave in a 2000-pixel-wide overview, before and after 15 cuts.
void BM_Overview2000Pixels(benchmark::State& state) {
    const Recording& r = RecordingOf(state.range(0));
    Document doc(r.audio, r.frames);
    // On two hours the 15 one-second removals start 17 280 000 frames apart, at 12 345, 17 292 345
    // and so on.
    if (state.range(1))
        for (int i = 0; i < 15; ++i) doc.wave->Remove(r.frames / 20 * i + 12345, r.frames / 20 * i + 12345 + kRate);
    CSafeArray peaks(VT_R4, 2000 * 2 * 2);
    // Read once after any cuts, so GetPeaks spans the whole current wave.
    const LONGLONG length = doc.Length();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        doc.wave->GetPeaks(0, length, peaks);
        state.SetIterationTime(Seconds(t0, Clock::now()));
    }
    Label(state, r);
    // Replaces the label Label set, adding whether the cuts were made.
    state.SetLabel(std::to_string(state.range(0)) + " min" + (state.range(1) ? ", after 15 cuts" : ""));
}

// Temporary storage after 15 cuts (each into the clipboard, as undo steps) and a paste.
void BM_StorageAfter15CutsAndAPaste(benchmark::State& state) {
    const Recording& r = RecordingOf(state.range(0));
    // Stored as 16-bit stereo, 4 bytes per frame: one minute is 11 520 000 bytes, two hours 1 382
    // 400 000.
    const double audioBytes = double(r.frames) * 2 * 2;
    for (auto _ : state) {
        // Measured around a document made inside the loop, then the recording's own files are
        // added back from fileBytes, so storage_MB counts both.
        const long long before = TemporaryBytes();
        Document doc(r.audio, r.frames);
        auto clip = Create<IEditableWave>(CLSID_EditableWave);
        for (int i = 0; i < 15; ++i) {
            const LONGLONG at = r.frames / 20 * i + 4321;
            doc.wave->CopyTo(clip, at, at + 10 * kRate);
            doc.Edit("Ausschneiden", [&] { doc.wave->Remove(at, at + 10 * kRate); });
        }
        doc.Edit("Einfügen", [&] { doc.wave->InsertWave(r.frames / 3, clip); });
        const double bytes = double(r.fileBytes + TemporaryBytes() - before);
        // The loop measures disk space, not time, so each iteration reports a token 1 ns.
        state.SetIterationTime(1e-9);
        state.counters["audio_MB"] = audioBytes / 1e6;
        state.counters["storage_MB"] = bytes / 1e6;
        state.counters["storage_per_audio"] = bytes / audioBytes;
        state.counters["undo_steps"] = double(doc.undo.size());
    }
    state.counters["write_s"] = r.writeSeconds;
    state.SetLabel(std::to_string(state.range(0)) + " min");
}

// Each edit runs on one minute and on two hours; the names BM_Cut/1 and BM_Cut/120 and so on are
// the keys main's ratios look up.
#define EDIT_BENCH(fn) BENCHMARK(fn)->Arg(1)->Arg(120)->UseManualTime()->Unit(benchmark::kMicrosecond)
EDIT_BENCH(BM_Cut);
EDIT_BENCH(BM_Paste);
EDIT_BENCH(BM_Delete);
EDIT_BENCH(BM_Undo);
EDIT_BENCH(BM_Redo);
BENCHMARK(BM_Overview2000Pixels)
    ->Args({1, 0})
    ->Args({120, 0})
    ->Args({120, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// One iteration per round, since each iteration builds and fills a document of its own.
BENCHMARK(BM_StorageAfter15CutsAndAPaste)->Arg(1)->Arg(120)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    // The process id in the name keeps separate runs apart; the registry and storage both live
    // under this folder and are removed at the end.
    const std::string folder = win::GetTempPath() + "sonavelle_engine_bench_" + std::to_string(getpid());
    gStorage = folder + "/storage";
    std::filesystem::create_directories(folder + "/registry");
    std::filesystem::create_directories(gStorage);
    // The registry location is set through the environment and reset before any key is written, so
    // the Temporary value below goes into this run's registry.
    setenv("SONAVELLE_REGISTRY_DIR", (folder + "/registry").c_str(), 1);
    RegResetForTesting();
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Brimwick\\Common\\Directories", 0, nullptr, 0, KEY_WRITE,
                       nullptr, &key, nullptr) != ERROR_SUCCESS ||
        RegSetStringValue(key, "Temporary", gStorage) != ERROR_SUCCESS) {
        std::fprintf(stderr, "cannot set the temporary folder in the private registry\n");
        return 1;
    }
    RegCloseKey(key);
    bench::DefaultRuns runs(argc, argv, 3);
    benchmark::Initialize(runs.Count(), runs.Args());
    {
        bench::RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        std::printf("\n");
        for (const char* op : {"Cut", "Paste", "Delete", "Undo", "Redo"}) {
            const std::string base = std::string("BM_") + op + "/";
            bench::PrintRatio(reporter, (std::string(op) + " on two hours / on one minute").c_str(),
                              (base + "120").c_str(), (base + "1").c_str(), 0);
        }
        bench::PrintRatio(reporter, "2000-pixel overview of two hours / of one minute", "BM_Overview2000Pixels/120/0",
                          "BM_Overview2000Pixels/1/0", 0);
    }
    EngineShutdown();
    // Removal errors go into ec and are ignored, so a leftover folder does not change the exit
    // status.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    benchmark::Shutdown();
    return 0;
}
