// One full redraw of a 2000 × 400 waveform display: the whole of a two-hour stereo
// wave against a one-minute one, and the display zoomed in to 1000 frames (the sample
// line). Goal: the whole two-hour wave drawn in at most 1.1 × the time of the one-minute
// one (both come from the peak summaries: the length must not show), as the median of
// the rounds' ratios; three rounds, interleaved at random.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "common/engine/Engine.h"
#include "common/engine/Wave.h"
#include "platform/controls/WaveDisplayControl.h"

namespace {

constexpr LONG kRate = 44100;
constexpr LONGLONG kMinute = 60LL * kRate;

// A stereo recording of `minutes`, written once as 16-bit audio.
CComPtr<IEditableWave> RecordingOf(LONGLONG minutes) {
    static std::map<LONGLONG, CComPtr<IEditableWave>> made;
    if (auto it = made.find(minutes); it != made.end()) return it->second;
    SonorithRegisterStaticClasses();
    // A tone whose loudness swells over a few seconds, so every column differs.
    constexpr LONGLONG kChunk = 64 * kRate;
    CSafeArray block(VT_R4, ULONG(2 * kChunk));
    float* s = block.data<float>();
    for (LONGLONG f = 0; f < kChunk; ++f) {
        const double swell = 0.5 + 0.4 * std::sin(2 * M_PI * 0.2 * double(f) / kRate);
        s[2 * f] = float(swell * std::sin(2 * M_PI * 441.0 * double(f) / kRate));
        s[2 * f + 1] = float(0.5 * swell * std::sin(2 * M_PI * 662.0 * double(f) / kRate));
    }
    const LONGLONG frames = minutes * kMinute;
    CComPtr<IWaveData> data = bench::StoreRepeated(block, kRate, 2, frames);
    CComPtr<IEditableWave> wave;
    wave.CoCreateInstance(CLSID_EditableWave);
    wave->Assign(data, 0, frames);
    made[minutes] = wave;
    return wave;
}

struct Display {
    CComPtr<IWaveDisplayCtrl> ctrl;
    WaveDisplayControl* object = nullptr;
    explicit Display(IEditableWave* wave) {
        ctrl.CoCreateInstance(CLSID_WaveDisplayCtrl);
        object = static_cast<WaveDisplayControl*>(ctrl.p);
        // No window layer here: the control keeps the size it was made with.
        CComQIPtr<IControlWindow> window(ctrl);
        HWND hwnd = nullptr;
        window->CreateControlWindow(nullptr, RECT{0, 0, 2000, 400}, 1027, WS_CHILD | WS_VISIBLE, &hwnd);
        ctrl->SetWave(wave);
    }
};

void Redraw(benchmark::State& state, Display& d) {
    wavedisplay::Pixels px;
    std::vector<wavedisplay::TextItem> texts;
    for (auto _ : state) {
        texts.clear();
        d.object->Render(px, &texts);
        benchmark::DoNotOptimize(px.data.data());
    }
    state.counters["pixels"] = double(px.width) * px.height;
}

void BM_RedrawWholeWave(benchmark::State& state) {
    RegisterWaveControls();
    Display d(RecordingOf(state.range(0)));
    Redraw(state, d);
    state.SetLabel(std::to_string(state.range(0)) + " min stereo, 2000x400, whole wave");
}

void BM_RedrawZoomedTo1000Frames(benchmark::State& state) {
    RegisterWaveControls();
    CComPtr<IEditableWave> wave = RecordingOf(state.range(0));
    Display d(wave);
    const LONGLONG middle = state.range(0) * kMinute / 2;
    d.ctrl->SetViewStart(middle);
    d.ctrl->SetViewEnd(middle + 1000);
    Redraw(state, d);
    state.SetLabel(std::to_string(state.range(0)) + " min stereo, 2000x400, 1000 frames");
}

BENCHMARK(BM_RedrawWholeWave)->Arg(1)->Arg(120)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawZoomedTo1000Frames)->Arg(120)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bench::DefaultRuns runs(argc, argv, 3);
    benchmark::Initialize(runs.Count(), runs.Args());
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    bench::PrintRatio(reporter, "whole wave redraw, two hours / one minute", "BM_RedrawWholeWave/120",
                      "BM_RedrawWholeWave/1", 1.1);
    benchmark::Shutdown();
    return 0;
}
