// Ten minutes of 44.1 kHz stereo (SONAVELLE_BENCH_MINUTES sets the length) cleaned by
// the three restoration tools (about 13 × real time on one processor, so that an hour took
// the whole run an hour):
//   the wizard's file export of 12 tracks (a task, the document's storage and a WAV
//   file per track, each made durable) against the same tools in one bare filter task
//   over the whole range into a storage and one libsndfile write of the result, synced
//   as well; goal: at most 1.2 ×.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "editor/AudioDoc.h"
#include "processing/DXFilterTask.h"
#include "processing/TransformChain.h"
#include "services/FilterRegistry.h"
#include "tests/doc/DocHarness.h"
#include "wizards/RestorationExport.h"
#include "wizards/RestorationTools.h"
#include "wizards/RestorationTracks.h"

namespace {

constexpr LONG kRate = 44100;
constexpr SHORT kChannels = 2;
constexpr int kTracks = 12;

std::string gFolder;
LONGLONG gFrames = 0;

// Music-like audio with a click now and then.
IWaveData* Source() {
    static CComPtr<IWaveData> wave = [] {
        CSafeArray block(VT_R4, ULONG(1 << 16) * ULONG(kChannels));
        for (ULONG i = 0; i < block.size(); ++i)
            block.data<float>()[i] = float(0.4 * std::sin(i * 0.013) + 0.02 * ((i * 7919) % 100) / 100.0) +
                                     (i % 20011 == 0 ? 0.5f : 0.0f);
        return bench::StoreRepeated(block, kRate, kChannels, gFrames);
    }();
    return wave;
}

std::vector<CComPtr<IUnknown>> Tools(RestorationTools& tools) {
    if (!tools.Create(nullptr)) return {};
    tools.Init(kRate, kChannels);
    tools.Apply(RestorationSettings::ForSource(0));
    CTransformChain none;
    return tools.ProcessingOrder(none);
}

void BM_WizardExport(benchmark::State& state) {
    dochar::HeadlessDocUi ui;
    CAudioDoc doc;
    doc.m_bAutoDelete = false;
    if (!Source() || !doc.LoadAudioData(Source())) return state.SkipWithError("cannot load the fixture");
    for (int t = 0; t < kTracks; ++t) AddTrack(doc.GetWave(), gFrames * t / kTracks, gFrames * (t + 1) / kTracks);
    CComPtr<IExportFilter> filter = CreateExportFilter("wav");
    int run = 0;
    for (auto _ : state) {
        RestorationTools tools;
        const std::vector<CComPtr<IUnknown>> order = Tools(tools);
        const std::string folder = gFolder + "/export" + std::to_string(run++);
        const TrackExportResult result = ExportTracksToFiles(&doc, order, folder, "Album", "wav", filter, [](IAudioTask& task) { return bench::RunTaskToEnd(task); });
        if (result.outcome != TrackExportResult::Done || result.written.size() != std::size_t(kTracks))
            return state.SkipWithError("the export failed");
        state.PauseTiming();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        state.ResumeTiming();
    }
    state.counters["x real time"] =
        benchmark::Counter(double(gFrames) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BareTask(benchmark::State& state) {
    if (!Source()) return state.SkipWithError("cannot store the fixture");
    for (auto _ : state) {
        RestorationTools tools;
        const std::vector<CComPtr<IUnknown>> order = Tools(tools);
        auto storage = bench::Create<IWaveStorage>(CLSID_WaveStorage);
        CDXFilterTask task("bench", Source(), CComQIPtr<IWaveSink>(storage), -1, CSection(0, gFrames));
        for (IUnknown* effect : order) {
            CComQIPtr<IAudioTransform>(effect)->SetRange(0, gFrames);
            task.AddEffect(effect);
        }
        if (!bench::RunTaskToEnd(task) || task.GetResult() != S_OK) return state.SkipWithError("the task failed");
        CComPtr<IWaveData> out;
        storage->GetWave(&out);
        const std::string path = gFolder + "/bare.wav";
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = kChannels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        LONGLONG cursor = 0;
        out->Open(&cursor);
        constexpr LONGLONG kBlock = 1 << 18;
        CSafeArray block(VT_R4, ULONG(kBlock * kChannels));
        for (LONGLONG at = 0; at < gFrames; at += kBlock) {
            const LONGLONG n = std::min(kBlock, gFrames - at);
            if (n < kBlock) {
                SAFEARRAYBOUND last{ULONG(n * kChannels), 0};
                SafeArrayRedim(block, &last);
            }
            out->Read(cursor, block);
            sf_writef_float(file, block.data<float>(), n);
        }
        out->Close(cursor);
        // Made durable, as the wizard's export makes each of its files.
        sf_write_sync(file);
        sf_close(file);
        state.PauseTiming();
        std::remove(path.c_str());
        state.ResumeTiming();
    }
    state.counters["x real time"] =
        benchmark::Counter(double(gFrames) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_WizardExport)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BareTask)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    gFrames = bench::MinutesFromEnvironment(10) * 60 * kRate;
    gFolder = bench::MakePrivateFolder("sonavelle_restore_bench");
    dochar::RegisterEngine();
    if (!bench::RegisterLibrary("libfiltrane.so")) {
        std::fprintf(stderr, "restore_bench: cannot register the filter library\n");
        return 1;
    }
    // Rounds interleaved at random, so that a change of the machine's load falls on both
    // sides of a ratio alike.
    bench::DefaultRuns runs(argc, argv, 3);
    benchmark::Initialize(runs.Count(), runs.Args());
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%lld min of 44.1 kHz stereo in %d tracks\n", static_cast<long long>(gFrames / kRate / 60), kTracks);
    bench::PrintRatio(reporter, "wizard export / bare task and write", "BM_WizardExport", "BM_BareTask", 1.2);
    EngineShutdown();
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
    benchmark::Shutdown();
    return 0;
}
