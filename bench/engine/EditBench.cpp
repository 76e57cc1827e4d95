// Each line is repeated (5 times by default) in random order, so that the lines a ratio
// sets side by side share the machine's load; the ratios are of the means.
// One edit on fresh audio against the same edit after 10 000 and 100 000 cuts: cut,
// paste, delete, mute, insert silence, crop, undo and redo must cost about the same
// (goal: at most 10 µs with 100 000 pieces), and so must reading a block at any
// position. Each edit starts from the fragmented audio at a new place (it is undone,
// outside the timing, before the next). Pasting a third of the audio costs what pasting
// a short clip does. Walking 10 000 anchors, and adding them, must stay linear.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "common/engine/Anchors.h"
#include "common/engine/Engine.h"
#include "common/engine/Wave.h"
#include "platform/win/Registry.h"
#include "platform/win/System.h"

namespace {

constexpr LONG kRate = 48000;
constexpr LONGLONG kFrames = 2LL * 60 * kRate;  // two minutes, stereo
constexpr LONGLONG kRange = 1000;               // frames each edit takes or adds

using bench::Create;
using Clock = std::chrono::steady_clock;

CComPtr<IWaveData> Recording() {
    static CComPtr<IWaveData> made = [] {
        constexpr LONGLONG kChunk = 10 * kRate;
        CSafeArray block(VT_R4, ULONG(2 * kChunk));
        float* s = block.data<float>();
        for (LONGLONG f = 0; f < kChunk; ++f) s[2 * f] = s[2 * f + 1] = float(0.5 * std::sin(0.0577 * double(f)));
        return bench::StoreRepeated(block, kRate, 2, kFrames);
    }();
    return made;
}

// The wave of a document with its undo and redo stacks, as the editor keeps them.
class Document {
public:
    explicit Document(LONGLONG pieces) {
        wave = Create<IEditableWave>(CLSID_EditableWave);
        sink_ = DispatchSink::Create(IID__IEditableWaveEvents, [this](DISPID, DISPPARAMS* p, VARIANT*) {
            undo_.emplace_back(CComQIPtr<IEditableWave>(p->rgvarg[0].punkVal));
            redo_.clear();
            return S_OK;
        });
        ConnectionAdvise(wave, IID__IEditableWaveEvents, sink_, &cookie_);
        wave->Assign(Recording(), 0, kFrames);
        // One frame cut out at even steps leaves `pieces` pieces.
        if (pieces > 1) {
            const LONGLONG step = kFrames / pieces;
            for (LONGLONG i = pieces - 1; i > 0; --i) wave->Remove(i * step, i * step + 1);
        }
        silence_ = Create<ISilenceSource>(CLSID_SilenceSource);
        silence_->Init(kRange, kRate, 2);
    }
    ~Document() { ConnectionUnadvise(wave, IID__IEditableWaveEvents, cookie_); }

    void Edit(const std::function<void()>& change) {
        CComBSTR text("Bearbeiten");
        wave->BeginEdit(1, text);
        change();
        wave->EndEdit();
    }
    void Undo() { Step(undo_, redo_); }
    void Redo() { Step(redo_, undo_); }
    LONGLONG Length() {
        LONGLONG n = 0;
        CComQIPtr<IWaveData>(wave)->GetLength(&n);
        return n;
    }
    // A new place for the next edit, anywhere in the audio.
    LONGLONG Place() { return std::uniform_int_distribution<LONGLONG>(0, Length() - 2 * kRange)(rng_); }
    IUnknown* Silence() { return silence_; }

    CComPtr<IEditableWave> wave;

private:
    // The current state goes onto the other stack, the stored one into the wave.
    void Step(std::vector<CComPtr<IEditableWave>>& from, std::vector<CComPtr<IEditableWave>>& to) {
        auto holder = Create<IEditableWave>(CLSID_EditableWave);
        wave->BeginEdit(0, nullptr);
        wave->TransferTo(holder);
        from.back()->TransferTo(wave);
        from.pop_back();
        to.push_back(holder);
        wave->EndEdit();
    }
    CComPtr<IDispatch> sink_;
    DWORD cookie_ = 0;
    std::vector<CComPtr<IEditableWave>> undo_, redo_;
    CComPtr<ISilenceSource> silence_;
    std::mt19937_64 rng_{7};
};

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void Label(benchmark::State& state) {
    state.SetLabel(state.range(0) > 1 ? std::to_string(state.range(0)) + " pieces" : "fresh");
}

enum class Op { Cut, Paste, PasteThird, Delete, Mute, InsertSilence, Crop };

void BM_Edit(benchmark::State& state, Op op) {
    Document doc(state.range(0));
    auto clip = Create<IEditableWave>(CLSID_EditableWave);
    // As fragmented as the rest: a third of the audio holds a third of the pieces.
    const LONGLONG clipFrames = op == Op::PasteThird ? doc.Length() / 3 : kRange;
    doc.wave->CopyTo(clip, doc.Length() / 3, doc.Length() / 3 + clipFrames);
    for (auto _ : state) {
        const LONGLONG at = doc.Place();
        const auto t0 = Clock::now();
        switch (op) {
            case Op::Cut:
                doc.wave->CopyTo(clip, at, at + kRange);
                doc.Edit([&] { doc.wave->Remove(at, at + kRange); });
                break;
            case Op::Paste:
            case Op::PasteThird:
                doc.Edit([&] { doc.wave->InsertWave(at, clip); });
                break;
            case Op::Delete:
                doc.Edit([&] { doc.wave->Remove(at, at + kRange); });
                break;
            case Op::Mute:
                doc.Edit([&] {
                    doc.wave->Remove(at, at + kRange);
                    doc.wave->Insert(at, doc.Silence(), 0, kRange);
                });
                break;
            case Op::InsertSilence:
                doc.Edit([&] { doc.wave->Insert(at, doc.Silence(), 0, kRange); });
                break;
            case Op::Crop: {
                const LONGLONG length = doc.Length();
                doc.Edit([&] {
                    doc.wave->Remove(length - at / 2, length);
                    doc.wave->Remove(0, at / 2);
                });
                break;
            }
        }
        state.SetIterationTime(Since(t0));
        doc.Undo();
    }
    Label(state);
}

void BM_Undo(benchmark::State& state) {
    Document doc(state.range(0));
    for (auto _ : state) {
        const LONGLONG at = doc.Place();
        doc.Edit([&] { doc.wave->Remove(at, at + kRange); });
        const auto t0 = Clock::now();
        doc.Undo();
        state.SetIterationTime(Since(t0));
    }
    Label(state);
}

void BM_Redo(benchmark::State& state) {
    Document doc(state.range(0));
    for (auto _ : state) {
        const LONGLONG at = doc.Place();
        doc.Edit([&] { doc.wave->Remove(at, at + kRange); });
        doc.Undo();
        const auto t0 = Clock::now();
        doc.Redo();
        state.SetIterationTime(Since(t0));
        doc.Undo();
    }
    Label(state);
}

// Playback and peak drawing read blocks at any place.
void BM_ReadBlock(benchmark::State& state) {
    Document doc(state.range(0));
    CComQIPtr<IWaveData> data(doc.wave);
    LONGLONG cursor = 0;
    data->Open(&cursor);
    CSafeArray block(VT_R4, 2 * 4096);
    for (auto _ : state) {
        const LONGLONG at = doc.Place();
        const auto t0 = Clock::now();
        data->Seek(cursor, at);
        data->Read(cursor, block);
        state.SetIterationTime(Since(t0));
    }
    data->Close(cursor);
    Label(state);
}

// A pane refilling its list: from the head through every anchor, reading each.
void BM_AnchorWalk(benchmark::State& state) {
    auto wave = Create<IEditableWave>(CLSID_EditableWave);
    CComQIPtr<IAnchorList> list(wave);
    for (LONGLONG i = 0; i < state.range(0); ++i) {
        auto marker = Create<IBaseAnchor>(CLSID_Marker);
        marker->SetPosition(i * 100);
        list->Add(marker, nullptr);
    }
    for (auto _ : state) {
        LONGLONG pos = 0, sum = 0;
        for (list->GetHeadPosition(&pos); pos != 0; list->GetNext(&pos)) {
            CComPtr<IBaseAnchor> anchor;
            list->GetAt(pos, &anchor);
            LONGLONG at = 0;
            anchor->GetPosition(&at);
            sum += at;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Track detection placing its markers one by one.
void BM_AnchorAdd(benchmark::State& state) {
    std::vector<CComPtr<IBaseAnchor>> markers;
    for (LONGLONG i = 0; i < state.range(0); ++i) {
        markers.push_back(Create<IBaseAnchor>(CLSID_Marker));
        markers.back()->SetPosition(i * 100);
    }
    auto wave = Create<IEditableWave>(CLSID_EditableWave);
    CComQIPtr<IAnchorList> list(wave);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (const auto& m : markers) list->Add(m, nullptr);
        state.SetIterationTime(Since(t0));
        list->RemoveAll();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// One undoable marker edit on a document with 100 and with 100 000 markers, the undo
// step kept as the editor keeps it (undone outside the timing). Goal: the larger at most
// 2 × the smaller.
enum class MarkerOp { Add, Delete, Rename, Move };

void BM_MarkerEdit(benchmark::State& state, MarkerOp op) {
    Document doc(1);
    CComQIPtr<IAnchorList> list(doc.wave);
    std::vector<LONGLONG> keys;
    for (LONGLONG i = 0; i < state.range(0); ++i) {
        auto marker = Create<IBaseAnchor>(CLSID_Marker);
        marker->SetPosition(i * 100);
        marker->SetName(CComBSTR(("Marke " + std::to_string(i + 1)).c_str()));
        LONGLONG key = 0;
        list->Add(marker, &key);
        keys.push_back(key);
    }
    std::mt19937_64 rng(11);
    CComBSTR name("Umbenannt");
    for (auto _ : state) {
        const LONGLONG key = keys[std::uniform_int_distribution<std::size_t>(0, keys.size() - 1)(rng)];
        const auto t0 = Clock::now();
        doc.Edit([&] {
            CComPtr<IBaseAnchor> anchor;
            switch (op) {
                case MarkerOp::Add:
                    anchor = Create<IBaseAnchor>(CLSID_Marker);
                    anchor->SetPosition(12345);
                    list->Add(anchor, nullptr);
                    break;
                case MarkerOp::Delete: list->RemoveAt(key); break;
                case MarkerOp::Rename:
                    if (SUCCEEDED(list->GetAt(key, &anchor))) anchor->SetName(name);
                    break;
                case MarkerOp::Move:
                    if (SUCCEEDED(list->GetAt(key, &anchor))) anchor->SetPosition(54321);
                    break;
            }
        });
        state.SetIterationTime(Since(t0));
        doc.Undo();
    }
    state.SetLabel(std::to_string(state.range(0)) + " markers");
}
#define MARKERS ->Arg(100)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMicrosecond)
BENCHMARK_CAPTURE(BM_MarkerEdit, Add, MarkerOp::Add) MARKERS;
BENCHMARK_CAPTURE(BM_MarkerEdit, Delete, MarkerOp::Delete) MARKERS;
BENCHMARK_CAPTURE(BM_MarkerEdit, Rename, MarkerOp::Rename) MARKERS;
BENCHMARK_CAPTURE(BM_MarkerEdit, Move, MarkerOp::Move) MARKERS;

#define PIECES ->Arg(1)->Arg(10'000)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMicrosecond)
BENCHMARK_CAPTURE(BM_Edit, Cut, Op::Cut) PIECES;
BENCHMARK_CAPTURE(BM_Edit, Paste, Op::Paste) PIECES;
BENCHMARK_CAPTURE(BM_Edit, PasteThird, Op::PasteThird) PIECES;
BENCHMARK_CAPTURE(BM_Edit, Delete, Op::Delete) PIECES;
BENCHMARK_CAPTURE(BM_Edit, Mute, Op::Mute) PIECES;
BENCHMARK_CAPTURE(BM_Edit, InsertSilence, Op::InsertSilence) PIECES;
BENCHMARK_CAPTURE(BM_Edit, Crop, Op::Crop) PIECES;
BENCHMARK(BM_Undo) PIECES;
BENCHMARK(BM_Redo) PIECES;
BENCHMARK(BM_ReadBlock) PIECES;
// How a cut's cost grows with the pieces: one line per scale (goal: the last at most
// 2 × the first).
BENCHMARK_CAPTURE(BM_Edit, CutGrowth, Op::Cut)->Arg(100)->Arg(2'000)->Arg(20'000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnchorWalk)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorAdd)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The engine writes into a temporary folder named in a registry of this run's own.
int main(int argc, char** argv) {
    const std::string folder = win::GetTempPath() + "sonavelle_edit_bench_" + std::to_string(getpid());
    const std::string storage = folder + "/storage";
    std::filesystem::create_directories(folder + "/registry");
    std::filesystem::create_directories(storage);
    setenv("SONAVELLE_REGISTRY_DIR", (folder + "/registry").c_str(), 1);
    RegResetForTesting();
    SonorithRegisterStaticClasses();
    HKEY key = nullptr;
    const bool set = RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Brimwick\\Common\\Directories", 0, nullptr, 0,
                                    KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS &&
                     RegSetStringValue(key, "Temporary", storage) == ERROR_SUCCESS;
    if (key) RegCloseKey(key);
    int status = 1;
    if (set) {
        bench::DefaultRuns runs(argc, argv, 5);
        benchmark::Initialize(runs.Count(), runs.Args());
        bench::RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        std::printf("\n");
        bench::PrintRatio(reporter, "cut on 20 000 pieces / on 100", "BM_Edit/CutGrowth/20000", "BM_Edit/CutGrowth/100", 2);
        for (const char* op : {"Add", "Delete", "Rename", "Move"}) {
            const std::string base = std::string("BM_MarkerEdit/") + op + "/";
            bench::PrintRatio(reporter, (std::string("marker ") + op + " with 100 000 markers / with 100").c_str(),
                              (base + "100000").c_str(), (base + "100").c_str(), 2);
        }
        benchmark::Shutdown();
        status = 0;
    } else {
        std::fprintf(stderr, "cannot set the temporary folder in the private registry\n");
    }
    EngineShutdown();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return status;
}
