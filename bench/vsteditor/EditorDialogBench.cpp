// How soon the apply dialog of a plug-in with an editor of its own is on screen, from
// asking for it to the dialog shown with the editor in it, against the time the
// same plug-in's editor takes to open into a window by itself (goal: at most 1.5 times).
// Toolkit editors of the DPF kind take a third of a second to open, and answered each
// size question before they were open by opening a whole editor of their own. With
// Debian's plug-ins (3BandEQ, MVerb, glBars drawn with OpenGL, LSP's compressor); needs
// $DISPLAY.
#include <benchmark/benchmark.h>

#include <wx/frame.h>
#include <wx/panel.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "common/engine/VstHost.h"
#include "platform/com/Factory.h"
#include "platform/ui/UiHost.h"
#include "platform/ui/wx/WxHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "platform/vst/Vst.h"
#include "platform/win/PluginAccess.h"
#include "editor/ApplyTransformDlg.h"
#include "tests/doc/ProcessingFakes.h"
#include "vsthost/PluginLoader.h"
#include "vsthost/VSTPages.h"
#include "vsthost/VSTTransform.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kPlugins[] = {"/usr/lib/vst/3BandEQ-vst.so", "/usr/lib/vst/MVerb-vst.so", "/usr/lib/vst/glBars-vst.so",
                                "/usr/lib/vst/lsp-plugins/compressor-stereo.so"};
constexpr int kPluginCount = int(std::size(kPlugins));

CComPtr<plugwell::CVSTTransform> Loaded(const std::string& path) {
    auto t = MakeComObject<plugwell::CVSTTransform>();
    if (FAILED(t->LoadVST(CComBSTR(path)))) return nullptr;
    return t;
}

vst::AEffect* EffectOf(plugwell::CVSTTransform* t) {
    IUnknown* record = nullptr;
    t->GetVSTEffect(&record);
    return reinterpret_cast<vst::AEffect*>(record);
}

// Runs the display's queue until `done`, at most 30 s.
bool PumpUntil(const std::function<bool()>& done) {
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (!done() && Clock::now() < end) PumpEvents(5);
    return done();
}

// The editor opened into a native window of a shown frame, until the server has it.
void BM_EditorOpens(benchmark::State& state) {
    const std::string& path = kPlugins[state.range(0)];
    CComPtr<plugwell::CVSTTransform> t = std::filesystem::exists(path) ? Loaded(path) : nullptr;
    if (!t || !(EffectOf(t)->flags & vst::effFlagsHasEditor)) return state.SkipWithError("plug-in missing or without editor");
    vst::AEffect* effect = EffectOf(t);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Editor", wxPoint(0, 0), wxSize(900, 700));
    frame->Show();
    PumpUntil([&] { return frame->IsShownOnScreen(); });
    auto sync = GtkFunction<void (*)(void*)>("gdk_display_sync");
    auto display = GtkFunction<void* (*)()>("gdk_display_get_default");
    auto openOnce = [&] {
        auto* holder = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(800, 600));
        const unsigned long window = plugwell::NativeWindowOf(holder);
        const auto start = Clock::now();
        plugwell::Dispatch(effect, vst::effEditOpen, 0, 0, reinterpret_cast<void*>(window));
        sync(display());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        plugwell::Dispatch(effect, vst::effEditClose, 0, 0, reinterpret_cast<void*>(window));
        holder->Destroy();
        PumpEvents(0);
        return seconds;
    };
    openOnce();  // the first open in a process loads what the plug-in's toolkit needs
    for (auto _ : state) state.SetIterationTime(openOnce());
    frame->Destroy();
}

// From asking for the apply dialog of a loaded plug-in until it is on screen with the
// editor page. Loading is left out: it is the plug-in's own start-up, the same with or
// without a dialog (MVerb spends about 35 ms in it, as long as its editor takes to open).
void BM_DialogUp(benchmark::State& state) {
    const std::string& path = kPlugins[state.range(0)];
    if (!std::filesystem::exists(path)) return state.SkipWithError("plug-in missing");
    CComPtr<IWaveData> audio(new proctest::MemoryData(std::vector<float>(2 * 4410, 0.1f), 44100, 2));
    // Seconds until the dialog is up; 0 when it did not come.
    auto upOnce = [&]() -> double {
        CComPtr<plugwell::CVSTTransform> t = Loaded(path);
        if (!t) return 0;
        const auto start = Clock::now();
        CApplyTransformDlg dialog(audio, CSection(0, 4410), 3, t->GetUnknown(), false, CLSID_VSTTransform);
        Clock::time_point up = start;
        GetUiHost().Post([&] {
            wxWindow* window = WxWindowOf(&dialog);
            if (window && PumpUntil([&] { return window->IsShownOnScreen(); })) up = Clock::now();
            dialog.EndDialog(IDCANCEL);
        });
        dialog.DoModal();
        return std::chrono::duration<double>(up - start).count();
    };
    upOnce();  // as above
    for (auto _ : state) {
        const double seconds = upOnce();
        if (seconds <= 0) return state.SkipWithError("the dialog did not come up");
        state.SetIterationTime(seconds);
    }
}

BENCHMARK(BM_EditorOpens)->DenseRange(0, kPluginCount - 1)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DialogUp)->DenseRange(0, kPluginCount - 1)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = bench::MakePrivateFolder("vsteditor_bench");
    if (!StartWxFramework(argc, argv)) {
        std::fprintf(stderr, "vsteditor_bench needs a display ($DISPLAY)\n");
        return 1;
    }
    for (const std::string& path : kPlugins) win::AllowPluginLibraryForThisRun(path);
    RegisterStaticClass(CLSID_VSTParamProp, &plugwell::CreateParamPage);
    RegisterStaticClass(CLSID_VSTEditorProp, &plugwell::CreateEditorPage);
    // Rounds interleaved at random, so that a change of the machine's load falls on both
    // sides of a ratio alike.
    bench::DefaultRuns runs(argc, argv, 3);
    benchmark::Initialize(runs.Count(), runs.Args());
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nApply dialog up against the editor opening by itself:\n");
    for (int i = 0; i < kPluginCount; ++i) {
        const std::string n = std::to_string(i);
        bench::PrintRatio(reporter, std::filesystem::path(kPlugins[i]).filename().c_str(), ("BM_DialogUp/" + n).c_str(),
                          ("BM_EditorOpens/" + n).c_str(), 1.5);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    benchmark::Shutdown();
    return 0;
}
