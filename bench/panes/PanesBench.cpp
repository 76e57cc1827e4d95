// The file browser's list and the marker pane's fill beside the bare walks under
// them: filling the file list for a folder of 20 000 files against a directory_iterator
// walk of the same folder, and filling the markers pane for a wave with 10 000 markers
// (as on opening it) against the engine's bare anchor walk. After an edit the pane
// changes only the rows it touched: one marker renamed, as an undo step, and shown in
// the pane costs about the same with 100 and with 100 000 markers.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "common/engine/Anchors.h"
#include "editor/AudioDoc.h"
#include "editor/AudioDocHost.h"
#include "editor/WaveView.h"
#include "platform/ui/DocTemplate.h"
#include "shell/AnchorBar.h"
#include "shell/ChildFrame.h"
#include "services/ShellBrowser.h"
#include "shell/SonavelleApp.h"
#include "tests/doc/DocHarness.h"

namespace {

namespace fs = std::filesystem;
constexpr int kFiles = 20000;
constexpr int kMarkers = 10000;
std::string gFolder;

void BM_FileListFill(benchmark::State& state) {
    dochar::HeadlessDocUi ui;
    CFileListCtrl list;
    list.Create(WS_CHILD | WS_VISIBLE | LVS_LIST, RECT{0, 0, 400, 300}, nullptr, 1139);
    list.SetExtensions({"wav", "flac"});
    CNameSpaceItem folder;
    if (!CNameSpaceItem::FromPath(gFolder, folder)) return state.SkipWithError("no folder");
    for (auto _ : state) {
        list.SetFolder(folder.Get());
        benchmark::DoNotOptimize(list.GetItemCount());
    }
    list.DestroyWindow();
}

void BM_DirectoryWalk(benchmark::State& state) {
    for (auto _ : state) {
        std::size_t names = 0;
        for (const auto& entry : fs::directory_iterator(gFolder)) names += entry.path().filename().string().size();
        benchmark::DoNotOptimize(names);
    }
}

// The application with one wave window holding `markers` markers, and the markers pane.
struct MarkerDocument {
    explicit MarkerDocument(int markers = kMarkers) {
        app = new CSonavelleApp;
        SetAudioDocHost(&docHost);
        app->m_pszProfileName = "Sonavelle Ferrow Edition 6";
        auto wave = std::make_unique<CMultiDocTemplate>(
            129, [] { return NewAudioDocument<CAudioDoc>(); }, [] { return static_cast<CFrameWnd*>(new CChildFrame); },
            [] { return static_cast<CView*>(new CWaveView); });
        CDocTemplate* waveTemplate = wave.get();
        app->AddDocTemplate(std::move(wave));
        main = new CMDIFrameWnd;
        main->LoadFrame(128);
        app->m_pMainWnd = main;
        pane.Create("Marken", main, SIZE{400, 220}, 59441);
        doc = static_cast<CAudioDoc*>(waveTemplate->OpenDocumentFile(""));
        doc->LoadAudioData(dochar::MakeAudio(std::vector<float>(44100 * 10, 0.0f), 44100, 1));
        anchors = CComQIPtr<IAnchorList>(doc->GetWave());
        for (int i = 0; i < markers; ++i) {
            CComPtr<IBaseAnchor> marker;
            marker.CoCreateInstance(CLSID_Marker);
            marker->SetPosition(i * 44);
            marker->SetName(CComBSTR("Marke " + std::to_string(i)));
            anchors->Add(marker, nullptr);
        }
        pane.SetActiveView(doc->GetFirstView());
    }
    ~MarkerDocument() {
        pane.DestroyWindow();
        main->DestroyWindow();
        delete app;
        SetAudioDocHost(nullptr);
    }
    dochar::HeadlessDocUi ui;
    CAudioDocHost docHost;
    CSonavelleApp* app = nullptr;
    CMDIFrameWnd* main = nullptr;
    CAnchorBar pane;
    CAudioDoc* doc = nullptr;
    CComQIPtr<IAnchorList> anchors;
};

void BM_MarkerPaneRefill(benchmark::State& state) {
    MarkerDocument d;
    for (auto _ : state) {
        // Another document and back: every row anew.
        d.pane.SetActiveView(nullptr);
        d.pane.SetActiveView(d.doc->GetFirstView());
        benchmark::DoNotOptimize(d.pane.GetList().GetItemCount());
    }
    if (d.pane.GetList().GetItemCount() != kMarkers) state.SkipWithError("not every marker listed");
}

// A marker renamed as the pane renames it, then the pane brought up to date; undone
// outside the timing.
void BM_MarkerPaneRename(benchmark::State& state) {
    const int markers = int(state.range(0));
    MarkerDocument d(markers);
    std::vector<LONGLONG> keys;
    LONGLONG key = 0;
    for (d.anchors->GetHeadPosition(&key); key != 0; d.anchors->GetNext(&key)) keys.push_back(key);
    std::mt19937 rng(5);
    CComBSTR name("Umbenannt");
    for (auto _ : state) {
        const LONGLONG k = keys[std::uniform_int_distribution<std::size_t>(0, keys.size() - 1)(rng)];
        const auto t0 = std::chrono::steady_clock::now();
        CComPtr<IBaseAnchor> anchor;
        d.anchors->GetAt(k, &anchor);
        d.doc->GetWave()->BeginEdit(1, CComBSTR("Marke umbenennen"));
        anchor->SetName(name);
        d.doc->GetWave()->EndEdit();
        d.pane.Refill();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        d.doc->UndoSteps(-1);
        d.pane.Refill();
    }
    if (d.pane.GetList().GetItemCount() != markers) state.SkipWithError("not every marker listed");
}

void BM_AnchorWalk(benchmark::State& state) {
    MarkerDocument d;
    for (auto _ : state) {
        std::size_t names = 0;
        LONGLONG key = 0;
        for (d.anchors->GetHeadPosition(&key); key != 0; d.anchors->GetNext(&key)) {
            CComPtr<IBaseAnchor> anchor;
            d.anchors->GetAt(key, &anchor);
            BSTR name = nullptr;
            anchor->GetName(&name);
            names += SysStringLen(name);
            SysFreeString(name);
        }
        benchmark::DoNotOptimize(names);
    }
}

}  // namespace

int main(int argc, char** argv) {
    gFolder = bench::MakePrivateFolder("panes_bench");
    for (int i = 0; i < kFiles; ++i) std::ofstream(gFolder + "/Aufnahme " + std::to_string(i) + (i % 3 ? ".wav" : ".txt"));
    dochar::RegisterEngine();
    benchmark::RegisterBenchmark("BM_FileListFill", BM_FileListFill)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_DirectoryWalk", BM_DirectoryWalk)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_MarkerPaneRefill", BM_MarkerPaneRefill)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_AnchorWalk", BM_AnchorWalk)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_MarkerPaneRename", BM_MarkerPaneRename)
        ->Arg(100)
        ->Arg(100'000)
        // The undo outside the timing costs far more than the rename with many markers:
        // left to pick its own count from the timed part, the run took many minutes.
        ->Iterations(200)
        ->Unit(benchmark::kMicrosecond)
        ->UseManualTime();
    // Rounds interleaved at random, so that a change of the machine's load falls on both
    // sides of a ratio alike.
    bench::DefaultRuns runs(argc, argv, 3);
    benchmark::Initialize(runs.Count(), runs.Args());
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    bench::PrintRatio(reporter, "file list of 20 000 files / directory walk", "BM_FileListFill", "BM_DirectoryWalk", 3.0);
    bench::PrintRatio(reporter, "markers pane refill / bare anchor walk", "BM_MarkerPaneRefill", "BM_AnchorWalk", 3.0);
    bench::PrintRatio(reporter, "marker renamed and shown with 100 000 markers / with 100", "BM_MarkerPaneRename/100000",
                      "BM_MarkerPaneRename/100", 2.0);
    std::error_code ec;
    fs::remove_all(gFolder, ec);
    return 0;
}
