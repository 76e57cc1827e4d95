// One hour of 44.1 kHz stereo (SONAVELLE_BENCH_MINUTES sets the length) from storage
// through an identity effect into a new storage:
//   the render graph (source → transform wrapper → renderer, float between the filters)
//   against the effect called directly in blocks of 16384 frames reading and writing the
//   same kind of objects (the transform task's path); goal: at most 1.2 ×;
//   the graph with 16-bit PCM between the filters, in frames per second.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "common/engine/Transform.h"
#include "filters/Filtrane.h"
#include "platform/dshow/MediaType.h"
#include "processing/DXFilterTask.h"

namespace {

constexpr LONG kRate = 44100;
constexpr SHORT kChannels = 2;
// Block size of the synthetic fixture and of the direct path's first run; the ratio in main finds
// that run by the name BM_Direct/16384, so the two must stay equal.
constexpr LONGLONG kBlockFrames = 16384;

std::string gFolder;
// Set in main before any benchmark runs; Source reads it once when it builds its static fixture,
// so it has to be set first. For example, 60 minutes gives 60 * 60 * 44100 = 158,760,000 frames.
LONGLONG gFrames = 0;

// An effect that does nothing: Process leaves its output empty, and Drain hands back no tail. The
// cost measured is therefore only the cost of moving the audio.
class Identity final : public ComObject<Identity, IAudioTransform> {
public:
    HRESULT Process(SAFEARRAY*, SAFEARRAY**) override { return S_OK; }
    HRESULT Drain(SAFEARRAY** tail) override {
        *tail = nullptr;
        return S_OK;
    }
    HRESULT GetPages(CAUUID*) override { return E_NOTIMPL; }
    HRESULT Reset() override { return S_OK; }
    HRESULT Init(LONG, SHORT) override { return S_OK; }
    HRESULT Save(IStream*) override { return S_OK; }
    HRESULT Load(IStream*) override { return S_OK; }
    HRESULT GetSizeMax(ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetName(BSTR*) override { return E_NOTIMPL; }
    HRESULT SetRange(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
};

// Built once, on the first call, and shared by every benchmark and iteration. Each sample is a
// sine at half scale plus a small stepped term below 0.01, so values stay within about ±0.51.
IWaveData* Source() {
    static CComPtr<IWaveData> wave = [] {
        CSafeArray block(VT_R4, ULONG(kBlockFrames * kChannels));
        for (ULONG i = 0; i < block.size(); ++i)
            block.data<float>()[i] = float(0.5 * std::sin(i * 0.01) + 0.01 * ((i * 7919) % 100) / 100.0);
        return bench::StoreRepeated(block, kRate, kChannels, gFrames);
    }();
    return wave;
}

// Each iteration gets fresh 16-bit storage, so the frame count checked afterwards holds only that
// run's output.
CComPtr<IWaveStorage> NewStorage() {
    auto storage = bench::Create<IWaveStorage>(CLSID_WaveStorage);
    storage->SetSampleFormat(16, 0);
    return storage;
}

// Returns -1 when the storage holds no wave. Since gFrames is positive, a failed run fails the
// frame check as lost frames.
LONGLONG StoredFrames(IWaveStorage* storage) {
    CComPtr<IWaveData> out;
    LONGLONG frames = -1;
    if (storage->GetWave(&out) == S_OK) out->GetLength(&frames);
    return frames;
}

void BM_Graph(benchmark::State& state) {
    if (!Source()) return state.SkipWithError("cannot store the fixture");
    for (auto _ : state) {
        auto storage = NewStorage();
        // The section runs from frame 0 to gFrames, which is the whole fixture.
        CDXFilterTask task("bench", Source(), CComQIPtr<IWaveSink>(storage), -1, CSection(0, gFrames));
        task.AddEffect(MakeComObject<Identity>()->GetUnknown());
        if (!bench::RunTaskToEnd(task)) return state.SkipWithError("the graph failed");
        CSection done;
        if (!task.GetResultSection(done) || StoredFrames(storage) != gFrames) return state.SkipWithError("frames lost");
    }
    // An iteration-invariant rate multiplies gFrames by the number of iterations and divides by
    // the elapsed time, which gives frames per second.
    state.counters["frames/s"] = benchmark::Counter(double(gFrames), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Direct(benchmark::State& state) {
    IWaveData* source = Source();
    if (!source) return state.SkipWithError("cannot store the fixture");
    CComPtr<Identity> effect = MakeComObject<Identity>();
    for (auto _ : state) {
        auto storage = NewStorage();
        CComQIPtr<IWaveSink> sink(storage);
        sink->SetFormat(kRate, kChannels);
        sink->Open();
        effect->Reset();
        LONGLONG cursor = 0;
        source->Open(&cursor);
        // Either 16384 or 2205 (kRate / 20), from the Arg calls at registration.
        const LONGLONG blockFrames = state.range(0);
        for (LONGLONG at = 0; at < gFrames; at += blockFrames) {
            // Only the last block is shortened. With 158,760,000 frames in blocks of 16384, it
            // holds 15,424 frames (30,848 floats). Blocks of 2205 divide the total exactly.
            CSafeArray block(VT_R4, ULONG(std::min(blockFrames, gFrames - at) * kChannels));
            source->Read(cursor, block);
            CSafeArray out;
            effect->Process(block, &out);
            // Identity leaves out empty, so the input block itself is written.
            sink->Write(out ? out : block);
        }
        CSafeArray tail;
        // The drain comes before the sink is closed, so any tail would still be stored.
        effect->Drain(&tail);
        if (tail) sink->Write(tail);
        source->Close(cursor);
        sink->Close();
        if (StoredFrames(storage) != gFrames) return state.SkipWithError("frames lost");
    }
    state.counters["frames/s"] = benchmark::Counter(double(gFrames), benchmark::Counter::kIsIterationInvariantRate);
}

// The same graph built by hand with 16-bit PCM between the filters (conversion cost).
void BM_GraphPcm16(benchmark::State& state) {
    if (!Source()) return state.SkipWithError("cannot store the fixture");
    for (auto _ : state) {
        auto storage = NewStorage();
        auto graph = bench::Create<IGraphBuilder>(CLSID_FilterGraph);
        auto source = bench::Create<IBaseFilter>(CLSID_SonorithSourceFilter);
        auto wrapper = bench::Create<IBaseFilter>(CLSID_AudioTransformWrapper);
        auto render = bench::Create<IBaseFilter>(CLSID_SonorithRenderFilter);
        if (!graph || !source || !wrapper || !render) return state.SkipWithError("filters missing");
        CComQIPtr<ISonorithSource>(source)->SetSource(Source());
        CComQIPtr<IAudioTransformWrapper>(wrapper)->SetTransform(MakeComObject<Identity>()->GetUnknown());
        CComQIPtr<ISonorithRenderer>(render)->SetSink(storage);
        for (IBaseFilter* f : {source.p, wrapper.p, render.p}) graph->AddFilter(f, nullptr);
        // Picks the n-th pin in the filter's enumeration order by skipping n pins and taking the
        // next one.
        auto pin = [](IBaseFilter* f, int n) {
            CComPtr<IEnumPins> pins;
            f->EnumPins(&pins);
            pins->Skip(ULONG(n));
            CComPtr<IPin> p;
            pins->Next(1, &p, nullptr);
            return p;
        };
        // Forces 16-bit PCM on the source-to-wrapper link. The wrapper-to-renderer link passes no
        // type and is left to the graph to negotiate.
        const CMediaType pcm16 = MakeWaveType(WAVE_FORMAT_PCM, kChannels, kRate, 16);
        if (graph->ConnectDirect(pin(source, 0), pin(wrapper, 0), &pcm16) != S_OK ||
            graph->ConnectDirect(pin(wrapper, 1), pin(render, 0), nullptr) != S_OK)
            return state.SkipWithError("cannot connect with 16 bits");
        CComQIPtr<IMediaControl> control(graph);
        control->Run();
        LONG code = 0;
        // A timeout of -1 waits with no limit; the run counts only if the graph reports
        // EC_COMPLETE.
        CComQIPtr<IMediaEvent>(graph)->WaitForCompletion(-1, &code);
        control->Stop();
        if (code != EC_COMPLETE || StoredFrames(storage) != gFrames) return state.SkipWithError("frames lost");
    }
    state.counters["frames/s"] = benchmark::Counter(double(gFrames), benchmark::Counter::kIsIterationInvariantRate);
}

// Real time is used because the graph does its work on its own threads, which CPU time of the
// benchmark thread would miss.
BENCHMARK(BM_Graph)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
// In the task's blocks, and in the graph's 50 ms buffers (what the engine objects cost
// per call, apart from the graph).
BENCHMARK(BM_Direct)->Arg(kBlockFrames)->Arg(kRate / 20)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_GraphPcm16)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // 60 minutes unless the environment gives another length.
    gFrames = bench::MinutesFromEnvironment(60) * 60 * kRate;
    gFolder = bench::MakePrivateFolder("sonavelle_graph_bench");
    SonorithRegisterStaticClasses();
    // The graph's filters are created by class id, so their library must be registered before any
    // benchmark starts.
    if (!bench::RegisterLibrary("libfiltrane.so")) {
        std::fprintf(stderr, "graph_bench: cannot register the filter library\n");
        return 1;
    }
    // Rounds interleaved at random, so that a change of the machine's load falls on both
    // sides of a ratio alike.
    bench::DefaultRuns runs(argc, argv, 3);
    benchmark::Initialize(runs.Count(), runs.Args());
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Whole minutes, derived back from gFrames.
    std::printf("\n%lld min of 44.1 kHz stereo\n", static_cast<long long>(gFrames / kRate / 60));
    bench::PrintRatio(reporter, "graph / direct", "BM_Graph", "BM_Direct/16384", 1.2);
    bench::PrintRatio(reporter, "graph / direct in 50 ms blocks", "BM_Graph",
                      "BM_Direct/2205", 0);
    // The line is printed only when a positive median is reported; frames per second is gFrames
    // divided by that median in seconds.
    if (const double s = reporter.AggregateOf("BM_GraphPcm16", "median"); s > 0)
        std::printf("graph with 16-bit PCM between the filters: %.0f frames/s\n", double(gFrames) / s);
    // The engine is shut down before the folder is removed.
    EngineShutdown();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing at exit.
    std::filesystem::remove_all(gFolder, ec);
    benchmark::Shutdown();
    return 0;
}
