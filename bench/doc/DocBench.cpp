// The audio document on a one-hour 44.1 kHz stereo 16-bit WAV: opening it (import
// filter under the progress dialog, into the document's wave), saving it again, and
// undo plus redo of a cut of its middle third. Each is measured next to the engine
// doing the same work without the document, in three rounds interleaved at random; the
// medians of the rounds' ratios are printed at the end.
// Opening ten minutes with 100 000 markers (cue points with labels) is measured next
// to opening the same audio without them; the goal is at most 3 ×. A short cut before
// those markers, which all move back with their audio, is measured next to the same cut
// without them. Closing a document of four hours (SONAVELLE_BENCH_MINUTES) is timed
// by itself: what the window waits for while the document and its storage go.
// Opening an 8 s WAV beside two buffered writers (`dd bs=1M count=4000` without sync,
// started again as they end, on the disk of the temporary folder): the document's open as
// the editor's Datei > Öffnen makes it (the import, then the name taken, which writes the
// recent files into the user hive) against `sox FILE -n` reading the same file, seven
// rounds each side once in an order drawn for the round; goal: the median of the rounds'
// ratios at most 1.
// The registry is a private one for the run; the dialogs run on the headless host.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "editor/AudioDoc.h"
#include "platform/ui/App.h"
#include "platform/win/Registry.h"
#include "tests/doc/DocHarness.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr long long kFrames = 3600LL * kRate;

std::string gFolder;

// Written once per run.
const std::string& HourLongWave() {
    static const std::string path = [] {
        std::string p = gFolder + "/hour.wav";
        return bench::WriteMusicWave(p, kRate, kChannels, kFrames) ? p : std::string();
    }();
    return path;
}

using Ui = dochar::HeadlessDocUi;

std::unique_ptr<CAudioDoc> OpenedDoc() {
    auto doc = std::make_unique<CAudioDoc>();
    doc->m_bAutoDelete = false;
    if (!doc->OnOpenDocument(HourLongWave())) return nullptr;
    return doc;
}

// The opened fixture, or null with the benchmark marked as failed.
std::unique_ptr<CAudioDoc> OpenedDoc(benchmark::State& state) {
    std::unique_ptr<CAudioDoc> doc = OpenedDoc();
    if (!doc) state.SkipWithError("the document did not open");
    return doc;
}

void BM_DocOpen(benchmark::State& state) {
    Ui ui;
    for (auto _ : state) {
        std::unique_ptr<CAudioDoc> doc = OpenedDoc();
        if (!doc || doc->GetLength() != kFrames) {
            state.SkipWithError("the document did not open");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFrames * kChannels * 2);
}
BENCHMARK(BM_DocOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_EngineOpen(benchmark::State& state) {
    for (auto _ : state) {
        if (const char* error = dochar::ImportWithEngine(HourLongWave(), kFrames)) {
            state.SkipWithError(error);
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFrames * kChannels * 2);
}
BENCHMARK(BM_EngineOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Ten minutes, with `markers` cue points and their labels after the audio.
std::string MarkedWave(int markers) {
    const std::string path = gFolder + "/marked" + std::to_string(markers) + ".wav";
    if (std::filesystem::exists(path)) return path;
    return bench::WriteMarkedWave(path, kRate, 600LL * kRate, markers) ? path : std::string();
}

void BM_DocOpenMarkers(benchmark::State& state) {
    Ui ui;
    const std::string path = MarkedWave(int(state.range(0)));
    if (path.empty()) return state.SkipWithError("cannot write the fixture");
    for (auto _ : state) {
        auto doc = std::make_unique<CAudioDoc>();
        doc->m_bAutoDelete = false;
        if (!doc->OnOpenDocument(path)) return state.SkipWithError("the document did not open");
        LONG count = 0;
        CComQIPtr<IAnchorList>(doc->GetWave())->GetCount(CLSID_Marker, &count);
        if (count != state.range(0)) return state.SkipWithError("markers lost");
    }
}
BENCHMARK(BM_DocOpenMarkers)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A tenth of a second cut from the start of those ten minutes as the view's delete makes
// it: every marker behind the cut moves back with its audio, in the edit's undo step.
void BM_DocCutMarkers(benchmark::State& state) {
    Ui ui;
    const std::string path = MarkedWave(int(state.range(0)));
    if (path.empty()) return state.SkipWithError("cannot write the fixture");
    auto doc = std::make_unique<CAudioDoc>();
    doc->m_bAutoDelete = false;
    if (!doc->OnOpenDocument(path)) return state.SkipWithError("the document did not open");
    IEditableWave* wave = doc->GetWave();
    for (auto _ : state) {
        wave->BeginEdit(1, nullptr);
        doc->MoveAnchorsWith(CSection(0, kRate / 10), [&] { wave->Remove(0, kRate / 10); });
        wave->EndEdit();
        state.PauseTiming();
        LONG count = 0;
        CComQIPtr<IAnchorList>(wave)->GetCount(CLSID_Marker, &count);
        const bool kept = doc->UndoSteps(-1) && count <= state.range(0) && doc->GetLength() == 600LL * kRate;
        state.ResumeTiming();
        if (!kept) return state.SkipWithError("the cut went wrong");
    }
}
BENCHMARK(BM_DocCutMarkers)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_DocSave(benchmark::State& state) {
    Ui ui;
    std::unique_ptr<CAudioDoc> doc = OpenedDoc(state);
    if (!doc) return;
    const std::string target = gFolder + "/saved-by-document.wav";
    for (auto _ : state)
        if (!doc->SaveToFile(target, nullptr, nullptr)) {
            state.SkipWithError("the save failed");
            return;
        }
    state.SetBytesProcessed(state.iterations() * kFrames * kChannels * 2);
}
BENCHMARK(BM_DocSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_EngineSave(benchmark::State& state) {
    Ui ui;
    std::unique_ptr<CAudioDoc> doc = OpenedDoc(state);
    if (!doc) return;
    CComQIPtr<IWaveData> data(doc->GetWave());
    const std::string target = gFolder + "/saved-by-engine.wav";
    for (auto _ : state) {
        CComPtr<IExportFilter> filter;
        filter.CoCreateInstance(CLSID_WaveExport);
        if (!filter || filter->SetResolution(16) != S_OK || filter->Open(CComBSTR(target), data) != S_OK ||
            testcommon::RunEngineTask(filter) != S_OK) {
            state.SkipWithError("export failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFrames * kChannels * 2);
}
BENCHMARK(BM_EngineSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Cuts the middle third as the wave view does: one undoable edit.
void Cut(IEditableWave* wave) {
    wave->BeginEdit(1, CComBSTR("Ausschneiden"));
    wave->Remove(kFrames / 3, 2 * kFrames / 3);
    wave->EndEdit();
}

void BM_DocUndoRedoCut(benchmark::State& state) {
    Ui ui;
    std::unique_ptr<CAudioDoc> doc = OpenedDoc(state);
    if (!doc) return;
    for (auto _ : state) {
        state.PauseTiming();
        Cut(doc->GetWave());
        state.ResumeTiming();
        doc->UndoSteps(-1);
        doc->UndoSteps(1);
        state.PauseTiming();
        if (doc->GetLength() != kFrames - kFrames / 3 || doc->GetUndoCount() != 1) {
            state.SkipWithError("undo and redo went wrong");
            return;
        }
        doc->UndoSteps(-1);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DocUndoRedoCut)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200);

// The same moves on bare engine objects: the state the edit reports, and the two
// transfers each of undo and redo make.
void BM_EngineUndoRedoCut(benchmark::State& state) {
    Ui ui;
    std::unique_ptr<CAudioDoc> doc = OpenedDoc(state);
    if (!doc) return;
    CComPtr<IEditableWave> wave;
    wave.CoCreateInstance(CLSID_EditableWave);
    wave->Assign(CComQIPtr<IWaveData>(doc->GetWave()), 0, kFrames);
    doc.reset();
    CComPtr<IEditableWave> saved;
    CComPtr<IDispatch> sink = DispatchSink::Create(DIID__IEditableWaveEvents, [&](DISPID, DISPPARAMS* p, VARIANT*) {
        saved.Release();
        CComQIPtr<IEditableWave> state(p->rgvarg[0].punkVal);
        saved.CoCreateInstance(CLSID_EditableWave);
        state->TransferTo(saved);
        return S_OK;
    });
    DWORD cookie = 0;
    ConnectionAdvise(wave, DIID__IEditableWaveEvents, sink, &cookie);
    CComPtr<IEditableWave> other;
    auto swap = [&] {
        other.Release();
        other.CoCreateInstance(CLSID_EditableWave);
        wave->TransferTo(other);
        saved->TransferTo(wave);
        std::swap(saved, other);
    };
    for (auto _ : state) {
        state.PauseTiming();
        Cut(wave);
        state.ResumeTiming();
        swap();  // undo
        swap();  // redo
        state.PauseTiming();
        swap();
        state.ResumeTiming();
    }
    ConnectionUnadvise(wave, DIID__IEditableWaveEvents, cookie);
}
BENCHMARK(BM_EngineUndoRedoCut)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200);

long long CloseFrames() { return bench::MinutesFromEnvironment(240) * 60 * kRate; }

// Written once per run, when the close is measured.
const std::string& LongWave() {
    static const std::string path = [] {
        std::string p = gFolder + "/long.wav";
        return bench::WriteMusicWave(p, kRate, kChannels, CloseFrames()) ? p : std::string();
    }();
    return path;
}

void BM_DocClose(benchmark::State& state) {
    Ui ui;
    if (LongWave().empty()) return state.SkipWithError("cannot write the fixture");
    for (auto _ : state) {
        auto doc = std::make_unique<CAudioDoc>();
        doc->m_bAutoDelete = false;
        if (!doc->OnOpenDocument(LongWave()) || doc->GetLength() != CloseFrames())
            return state.SkipWithError("the document did not open");
        const auto start = std::chrono::steady_clock::now();
        doc.reset();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_DocClose)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The short file's open beside the writers, each round's document and reading seconds.
std::vector<double> gShortOpens, gShortReads, gShortLibReads, gShortStores;

// The whole file read into memory by libsndfile, in this process as the document's open is.
bool ReadWhole(const std::string& path, std::vector<short>* frames) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return false;
    frames->assign(std::size_t(info.frames) * std::size_t(info.channels), 0);
    const bool whole = sf_readf_short(f, frames->data(), info.frames) == info.frames;
    sf_close(f);
    return whole;
}

// The least an open into disk storage does: the whole file read as above and its samples
// written into a file of their own (no sync, as the storage does not sync on open).
bool ReadAndStore(const std::string& path, const std::string& store) {
    std::vector<short> frames;
    if (!ReadWhole(path, &frames)) return false;
    std::FILE* out = std::fopen(store.c_str(), "wb");
    if (!out) return false;
    const bool written = std::fwrite(frames.data(), sizeof(short), frames.size(), out) == frames.size();
    return std::fclose(out) == 0 && written;
}

void BM_OpenShortBesideTwoBufferedWriters(benchmark::State& state) {
    Ui ui;
    // The window's dialog ticks every 100 ms. This times the open's own work: the stand-in
    // yields instead of napping 2 ms, and takes no time from the decoder's core.
    ui.prompt.pollSleep = std::chrono::microseconds(0);
    CWinApp app("Sonavelle Bench");
    app.SetRegistryKey("Brimwick");
    app.LoadStdProfileSettings(4);
    // Two names taken in turn, so that every open changes the recent files.
    const std::string names[] = {gFolder + "/kurz1.wav", gFolder + "/kurz2.wav"};
    for (const std::string& name : names)
        if (!bench::WriteMusicWave(name, kRate, kChannels, 8LL * kRate)) return state.SkipWithError("no fixture");
    if (!bench::RunProgram({"sox", names[0], "-n"})) return state.SkipWithError("sox cannot read the fixture");
    std::mt19937 order(20261216);
    bench::BufferedDiskWriter first(gFolder + "/dd1.bin", 4000, true, false);
    bench::BufferedDiskWriter second(gFolder + "/dd2.bin", 4000, true, false);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    int round = 0;
    for (auto _ : state) {
        const std::string& file = names[round++ % 2];
        double open = 0, read = 0, libRead = 0, store = 0;
        // The four sides in an order drawn per round.
        int sides[] = {0, 1, 2, 3};
        std::shuffle(std::begin(sides), std::end(sides), order);
        for (int side : sides) {
            const auto start = std::chrono::steady_clock::now();
            if (side == 3) {
                const std::string copy = gFolder + "/stored.raw";
                if (!ReadAndStore(file, copy)) return state.SkipWithError("cannot read and store the fixture");
                store = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                state.PauseTiming();
                std::filesystem::remove(copy);
                state.ResumeTiming();
            } else if (side == 2) {
                std::vector<short> frames;
                if (!ReadWhole(file, &frames)) return state.SkipWithError("libsndfile cannot read the fixture");
                libRead = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            } else if (side == 0) {
                auto doc = std::make_unique<CAudioDoc>();
                doc->m_bAutoDelete = false;
                if (!doc->OnOpenDocument(file) || doc->GetLength() != 8LL * kRate)
                    return state.SkipWithError("the document did not open");
                doc->SetPathName(file);
                open = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                state.PauseTiming();
                // Its storage goes on the engine's own thread, which would otherwise run in
                // the next side's time on the one processor.
                doc.reset();
                EngineShutdown();
                state.ResumeTiming();
            } else {
                if (!bench::RunProgram({"sox", file, "-n"})) return state.SkipWithError("sox failed");
                read = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
        }
        state.SetIterationTime(open);
        gShortOpens.push_back(open);
        gShortReads.push_back(read);
        gShortLibReads.push_back(libRead);
        gShortStores.push_back(store);
        state.PauseTiming();
        // The next round's hive write is not taken along by this one's.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        state.ResumeTiming();
    }
    if (app.GetRecentFileList() == nullptr || app.GetRecentFileList()->GetCount() != 2)
        state.SkipWithError("the recent files were not kept");
}
BENCHMARK(BM_OpenShortBesideTwoBufferedWriters)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7)
    ->Repetitions(1);

}  // namespace

int main(int argc, char** argv) {
    gFolder = win::GetTempPath() + "sonavelle_doc_bench_" + std::to_string(getpid());
    std::filesystem::create_directories(gFolder + "/registry");
    setenv("SONAVELLE_REGISTRY_DIR", (gFolder + "/registry").c_str(), 1);
    RegResetForTesting();
    dochar::RegisterEngine();
    if (HourLongWave().empty()) {
        std::fprintf(stderr, "cannot write the fixture into %s\n", gFolder.c_str());
        return 1;
    }

    bench::DefaultRuns runs(argc, argv, 3);
    benchmark::Initialize(runs.Count(), runs.Args());
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    bench::PrintRatio(reporter, "open one hour, document / engine", "BM_DocOpen", "BM_EngineOpen", 0);
    bench::PrintRatio(reporter, "save one hour, document / engine", "BM_DocSave", "BM_EngineSave", 0);
    bench::PrintRatio(reporter, "undo+redo a cut, document / engine", "BM_DocUndoRedoCut", "BM_EngineUndoRedoCut", 0);
    bench::PrintRatio(reporter, "open 10 min with 100 000 markers / without", "BM_DocOpenMarkers/100000",
                      "BM_DocOpenMarkers/0", 3);
    bench::PrintRatio(reporter, "cut 0.1 s before 100 000 markers / without markers", "BM_DocCutMarkers/100000",
                      "BM_DocCutMarkers/0", 0);
    // Like for like: libsndfile reads the file in this process as the document does; sox
    // pays a process start besides, so its line has no goal.
    const char* shortOpen = "open an 8 s WAV beside two buffered writers, document / libsndfile reading it here";
    if (const bench::Ratio r = bench::RatioOfRounds(gShortOpens, gShortLibReads))
        bench::PrintRatioLine(reporter, shortOpen, r, 1);
    else
        bench::PrintRatioFailure(reporter, shortOpen, "BM_OpenShortBesideTwoBufferedWriters",
                                 "BM_OpenShortBesideTwoBufferedWriters", 1);
    if (const bench::Ratio r = bench::RatioOfRounds(gShortOpens, gShortStores))
        bench::PrintRatioLine(reporter, "the same open / libsndfile reading it here and writing its samples to a file", r, 0);
    if (const bench::Ratio r = bench::RatioOfRounds(gShortOpens, gShortReads))
        bench::PrintRatioLine(reporter, "the same open / sox FILE -n reading it, a process of its own", r, 0);
    const std::vector<double> closes = reporter.Rounds("BM_DocClose");
    if (!closes.empty())
        std::printf("close %lld min (%.1f GB of storage) = %s (median of %zu rounds, %s … %s)\n",
                    CloseFrames() / kRate / 60, double(CloseFrames()) * kChannels * 2 / 1e9,
                    bench::Seconds(bench::MedianOf(closes)).c_str(), closes.size(),
                    bench::Seconds(*std::min_element(closes.begin(), closes.end())).c_str(),
                    bench::Seconds(*std::max_element(closes.begin(), closes.end())).c_str());
    else if (const std::string error = reporter.ErrorOf("BM_DocClose"); !error.empty())
        std::printf("close: not measured (%s)\n", error.c_str());
    EngineShutdown();
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
    benchmark::Shutdown();
    return 0;
}
