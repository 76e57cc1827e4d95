// One full repaint of the multitrack display at 1920 × 1080 with 32 tracks of one-hour
// clips (lanes of 40 px, as many as fit), at the widest zoom and at one frame per
// pixel, beside one repaint of the waveform display showing a one-hour wave at the same
// size. Goal: every multitrack repaint under 16 ms, and about the same at every zoom
// (both are drawn from the engine's peak summaries). One line per clip count (4, 32,
// 128) shows how a repaint grows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "common/engine/Engine.h"
#include "common/engine/Mixer.h"
#include "common/engine/Wave.h"
#include "platform/controls/MultitrackCtrlControl.h"
#include "platform/controls/WaveDisplayControl.h"

namespace {

constexpr LONG kRate = 44100;
constexpr LONGLONG kHour = 3600LL * kRate;
constexpr int kTracks = 32;
constexpr RECT kScreen{0, 0, 1920, 1080};

// An hour of stereo audio, stored once as 16-bit samples: a tone swelling over seconds.
CComPtr<IWaveData> HourOfAudio() {
    static CComPtr<IWaveData> made;
    if (made) return made;
    constexpr LONGLONG kChunk = 64 * kRate;
    CSafeArray block(VT_R4, ULONG(2 * kChunk));
    float* s = block.data<float>();
    for (LONGLONG f = 0; f < kChunk; ++f) {
        const double swell = 0.5 + 0.4 * std::sin(2 * M_PI * 0.2 * double(f) / kRate);
        s[2 * f] = float(swell * std::sin(2 * M_PI * 441.0 * double(f) / kRate));
        s[2 * f + 1] = float(0.5 * swell * std::sin(2 * M_PI * 662.0 * double(f) / kRate));
    }
    made = bench::StoreRepeated(block, kRate, 2, kHour);
    return made;
}

void MakeWindow(IUnknown* control) {
    // No window layer here: the control keeps the size it was made with.
    CComQIPtr<IControlWindow> window(control);
    HWND hwnd = nullptr;
    window->CreateControlWindow(nullptr, kScreen, 100, WS_CHILD | WS_VISIBLE, &hwnd);
}

struct Session {
    CComPtr<IMixer> mixer;
    CComPtr<IMultitrackCtrl> ctrl;
    MultitrackControl* object = nullptr;
    // `clips` one-hour clips over at most 32 tracks, one after the other on each track.
    explicit Session(int clips = kTracks) {
        mixer = bench::Create<IMixer>(CLSID_Mixer);
        const int tracks = std::min(clips, kTracks);
        for (int i = 0; i < tracks; ++i) {
            auto track = bench::Create<ITrack>(CLSID_Track);
            track->SetTrackType(TRACKTYPE_Audio);
            CComQIPtr<IKeyedValues> values(track);
            const std::int32_t height = 40;
            const std::int16_t hue = std::int16_t(i * 30 % 240);
            values->SetValue(kDisplayKey, &height, sizeof height);
            values->SetValue(kColourKey, &hue, sizeof hue);
            for (int c = i; c < clips; c += tracks) {
                auto source = bench::Create<IWaveSource>(CLSID_FileWaveSource);
                source->SetFormat(kRate, 2, 16);
                source->SetData(HourOfAudio());
                track->InsertClip(LONGLONG(c / tracks) * kHour, source, nullptr);
            }
            mixer->InsertTrack(-1, track);
        }
        ctrl = bench::Create<IMultitrackCtrl>(CLSID_MultitrackCtrl);
        object = static_cast<MultitrackControl*>(ctrl.p);
        MakeWindow(ctrl);
        ctrl->SetMixer(mixer);
    }
};

Session& Shared() {
    static Session* s = new Session;
    return *s;
}

// The state's argument: frames per pixel, 0 for the widest zoom. The first paint of a
// source summarises it; that happens once, before the timing.
void BM_Multitrack(benchmark::State& state) {
    Session& s = Shared();
    const LONGLONG perPixel = state.range(0);
    if (perPixel == 0) {
        for (int i = 0; i < 64; ++i) s.ctrl->ZoomOut();
    } else {
        const LONGLONG columns = s.object->Model().AreaWidth(), middle = kHour / 2;
        s.ctrl->SetViewStart(middle);
        s.ctrl->SetViewEnd(middle + columns * perPixel);
    }
    mtdisplay::Pixels px;
    std::vector<mtdisplay::Label> labels;
    s.object->Render(px, &labels);
    for (auto _ : state) {
        labels.clear();
        s.object->Render(px, &labels);
        benchmark::DoNotOptimize(px.data.data());
    }
    LONGLONG start = 0, end = 0;
    s.ctrl->GetViewStart(&start);
    s.ctrl->GetViewEnd(&end);
    state.counters["pixels"] = double(px.width) * px.height;
    state.SetLabel(std::to_string(kTracks) + " tracks of 1 h, " + std::to_string(end - start) + " frames shown");
}

// How a repaint's cost grows with the clips: 4, 32 and 128 one-hour clips, the whole
// session shown (goal: under 16 ms a frame with 128).
void BM_MultitrackClips(benchmark::State& state) {
    Session s(int(state.range(0)));
    for (int i = 0; i < 64; ++i) s.ctrl->ZoomOut();
    mtdisplay::Pixels px;
    std::vector<mtdisplay::Label> labels;
    s.object->Render(px, &labels);
    for (auto _ : state) {
        labels.clear();
        s.object->Render(px, &labels);
        benchmark::DoNotOptimize(px.data.data());
    }
    state.SetLabel(std::to_string(state.range(0)) + " clips");
}

void BM_WaveDisplayWholeHour(benchmark::State& state) {
    auto wave = bench::Create<IEditableWave>(CLSID_EditableWave);
    wave->Assign(HourOfAudio(), 0, kHour);
    auto ctrl = bench::Create<IWaveDisplayCtrl>(CLSID_WaveDisplayCtrl);
    MakeWindow(ctrl);
    ctrl->SetWave(wave);
    auto* object = static_cast<WaveDisplayControl*>(ctrl.p);
    wavedisplay::Pixels px;
    std::vector<wavedisplay::TextItem> texts;
    for (auto _ : state) {
        texts.clear();
        object->Render(px, &texts);
        benchmark::DoNotOptimize(px.data.data());
    }
    state.SetLabel("1 h stereo, whole wave");
}

// The zooms either side of 256 and 128 frames per pixel, where the source of the peaks changes.
constexpr const char* kZooms[] = {"0", "65536", "4096", "1024", "256", "255", "192", "128", "127", "64", "16", "1"};

void Zooms(benchmark::internal::Benchmark* b) {
    for (const char* zoom : kZooms) b->Arg(std::stoll(zoom));
}

BENCHMARK(BM_Multitrack)->Apply(Zooms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultitrackClips)->Arg(4)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveDisplayWholeHour)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    SonorithRegisterStaticClasses();
    RegisterWaveControls();
    RegisterMultitrackControls();
    bench::DefaultRuns runs(argc, argv, 3);
    benchmark::Initialize(runs.Count(), runs.Args());
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    // A repaint's time, the median of the rounds' with their range, against its goal.
    auto repaint = [&](const std::string& name, const std::string& what, bool goal) {
        const std::vector<double> rounds = reporter.Rounds(name);
        if (rounds.empty()) return;
        const double ms = bench::MedianOf(rounds) * 1000;
        std::printf("%s: %.2f ms per repaint (median of %zu rounds, %.2f … %.2f)", what.c_str(), ms, rounds.size(),
                    *std::min_element(rounds.begin(), rounds.end()) * 1000,
                    *std::max_element(rounds.begin(), rounds.end()) * 1000);
        if (goal) std::printf(" (goal: under 16 ms, %s)", bench::RatioReporter::Verdict(reporter.Goal(what + " ms", ms, 16)));
        std::printf("\n");
    };
    for (const char* arg : kZooms) {
        const std::string zoom = std::string(arg) == "0" ? "the widest zoom" : std::string(arg) + " frames per pixel";
        repaint(std::string("BM_Multitrack/") + arg, "32 lanes at " + zoom, true);
    }
    for (const char* clips : {"4", "32", "128"})
        repaint(std::string("BM_MultitrackClips/") + clips, std::string(clips) + " clips, whole session",
                std::string(clips) == "128");
    bench::PrintRatio(reporter, "32 lanes at the widest zoom / one waveform display", "BM_Multitrack/0",
                      "BM_WaveDisplayWholeHour", 0);
    bench::PrintRatio(reporter, "1 frame per pixel / widest zoom", "BM_Multitrack/1", "BM_Multitrack/0", 0);
    benchmark::Shutdown();
    return 0;
}
