// A LADSPA plug-in applied as a DirectX plug-in: the test gain plug-in over a two-hour
// 48 kHz stereo 16-bit WAV opened into a document, through the filter task into the
// document's storage, beside "sox IN OUT ladspa -r <library> sv_gain 0.5 0" on the same
// file (which reads, processes and writes the file). SONAVELLE_BENCH_MINUTES shortens
// the audio; the ratio is printed at the end.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "editor/AudioDoc.h"
#include "ladspa/LadspaFilter.h"
#include "ladspa/LadspaPlugin.h"
#include "processing/DXFilterTask.h"
#include "sonorith/effects/EffectBase.h"
#include "tests/doc/DocHarness.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
const std::string kPlugin = LADSPATEST_DIR "/ladspatest-gain.so";
long long gFrames = 0;
std::string gFolder;
std::string gWave;

using Ui = dochar::HeadlessDocUi;

CAudioDoc* Doc() {
    static Ui ui;
    static std::unique_ptr<CAudioDoc> doc = [] {
        auto d = std::make_unique<CAudioDoc>();
        d->m_bAutoDelete = false;
        return d->OnOpenDocument(gWave) ? std::move(d) : nullptr;
    }();
    return doc.get();
}

void BM_FilterTask(benchmark::State& state) {
    CAudioDoc* doc = Doc();
    if (!doc) return state.SkipWithError("the document did not open");
    doc->GetStorage()->SetSampleFormat(16, WAVE_DITHER_NONE);
    const CLSID clsid = ladspahost::ClassIdOf(4201, "sv_gain");
    for (auto _ : state) {
        CComPtr<IBaseFilter> gain;
        if (FAILED(ladspahost::CreateLadspaFilter(kPlugin, "sv_gain", clsid, IID_PPV_ARGS(&gain))))
            return state.SkipWithError("the test plug-in did not load");
        CComQIPtr<IEffectParameters>(gain.p)->SetParameter(0, 0.5f);
        CDXFilterTask task("bench", doc->GetWave(), CComQIPtr<IWaveSink>(doc->GetStorage()), -1, CSection(0, gFrames));
        task.AddEffect(gain);
        if (!task.Start()) return state.SkipWithError("the graph cannot be built");
        while (task.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        CSection done;
        if (!task.GetResultSection(done)) return state.SkipWithError("the task failed");
        CComPtr<IWaveData> result;  // taken away, as the document would
        doc->GetStorage()->GetWave(&result);
    }
}
BENCHMARK(BM_FilterTask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_SoxLadspa(benchmark::State& state) {
    for (auto _ : state) {
        if (!bench::RunProgram({"sox", gWave, gFolder + "/sox-gain.wav", "ladspa", "-r", kPlugin, "sv_gain", "0.5", "0"}))
            return state.SkipWithError("sox failed");
    }
}
BENCHMARK(BM_SoxLadspa)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The filter library beside this program, registered in the private registry.
bool RegisterFilters() {
    const std::string lib =
        std::filesystem::path(std::filesystem::read_symlink("/proc/self/exe")).parent_path().string() +
        "/../lib/libfiltrane.so";
    void* handle = dlopen(lib.c_str(), RTLD_NOW);
    auto reg = handle ? reinterpret_cast<DllRegisterServerFn>(dlsym(handle, "DllRegisterServer")) : nullptr;
    return reg && reg() == S_OK;
}

}  // namespace

int main(int argc, char** argv) {
    gFolder = bench::MakePrivateFolder("ladspa_bench");
    gFrames = bench::MinutesFromEnvironment(120) * 60 * kRate;
    dochar::RegisterEngine();
    gWave = gFolder + "/two-hours.wav";
    if (!RegisterFilters() || !bench::WriteMusicWave(gWave, kRate, kChannels, gFrames)) {
        std::fprintf(stderr, "ladspa_bench: cannot register the filters or write the fixture into %s\n", gFolder.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%lld min of 48 kHz stereo, 16 bits\n", gFrames / kRate / 60);
    bench::PrintRatio(reporter, "LADSPA gain through the filter task against sox ladspa", "BM_FilterTask",
                      "BM_SoxLadspa", 1.0);
    EngineShutdown();
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
    benchmark::Shutdown();
    return 0;
}
