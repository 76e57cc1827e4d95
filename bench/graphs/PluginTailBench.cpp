// What the listening for a plug-in's tail costs: a system LADSPA plug-in with no tail (the
// SDK's stereo amplifier, swh's SC4 compressor) over 10 s of 44.1 kHz stereo in 16-bit
// storage, through the filter task into a document's storage, with the tail listened for up to
// the default limit (15 s) after the section; beside the same plug-in run in a bare loop
// over the 25 s of audio the task hands it (the section, then the limit's silence), in
// blocks as the filter runs it. Goal: the task's fastest round at most 1.5 × the bare loop's
// (see main). Every line is repeated in random order with the others.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "common/PlaneBlocks.h"
#include "common/PluginTail.h"
#include "common/engine/ProductKey.h"
#include "ladspa/LadspaFilter.h"
#include "ladspa/LadspaPlugin.h"
#include "processing/DXFilterTask.h"
#include "sonorith/effects/EffectBase.h"

namespace {

constexpr LONG kRate = 44100;
constexpr SHORT kChannels = 2;
constexpr LONGLONG kFrames = 10 * kRate;
constexpr std::size_t kBlock = 4096;  // the filter's pieces

struct Plugin {
    const char* library;
    const char* label;
};
const Plugin kAmplifier{"/usr/lib/ladspa/amp.so", "amp_stereo"};
const Plugin kCompressor{"/usr/lib/ladspa/sc4_1882.so", "sc4"};

// The section as interleaved floats, and in storage as opening a 16-bit file gives it.
std::vector<float> gSamples;
CComPtr<IWaveData> gOpened;

void MakeSection() {
    gSamples.resize(std::size_t(kFrames * kChannels));
    unsigned noise = 1;
    for (std::size_t i = 0; i < gSamples.size(); ++i) {
        const double t = double(i / kChannels) / kRate;
        noise = noise * 1664525u + 1013904223u;
        const double x = 0.4 * std::sin(2 * M_PI * (220.0 + 110 * double(i % kChannels)) * t) +
                         0.05 * (double(noise >> 8) / double(1 << 24) - 0.5);
        gSamples[i] = float(std::lrint(x * 32767) / 32768.0);
    }
    CSafeArray block(VT_R4, ULONG(gSamples.size()));
    std::copy(gSamples.begin(), gSamples.end(), block.data<float>());
    gOpened = bench::StoreRepeated(block, kRate, kChannels, kFrames);
}

// The user's limit in seconds; 0 takes the default.
void SetLimit(int seconds) {
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, std::string(kProductKey) + "\\" + kPluginTailSection, 0, nullptr, 0,
                       KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    if (seconds > 0)
        RegSetDwordValue(key, kPluginTailEntry, DWORD(seconds));
    else
        RegDeleteValue(key, kPluginTailEntry);
    RegCloseKey(key);
}

void BM_FilterTask(benchmark::State& state, const Plugin* plugin, int limit) {
    if (!gOpened) return state.SkipWithError("the section could not be stored");
    SetLimit(limit);
    const ladspahost::PluginInfo info = ladspahost::DescribePlugin(
        *ladspahost::FindDescriptor(ladspahost::OpenLibrary(plugin->library), plugin->label));
    const CLSID clsid = ladspahost::ClassIdOf(info.uniqueId, info.label);
    // As in an open document: one storage for all its runs, in the float format its edits
    // are stored in; each run's audio is held until the next run's is in (the document keeps
    // the last edit's, its undo the ones before) and given back outside the timing.
    auto storage = bench::Create<IWaveStorage>(CLSID_WaveStorage);
    storage->SetSampleFormat(32, WAVE_DITHER_NONE);
    CComPtr<IWaveData> held;
    for (auto _ : state) {
        CComPtr<IBaseFilter> filter;
        if (FAILED(ladspahost::CreateLadspaFilter(plugin->library, plugin->label, clsid, IID_PPV_ARGS(&filter))))
            return state.SkipWithError("the plug-in did not load");
        CDXFilterTask task("bench", gOpened, CComQIPtr<IWaveSink>(storage.p), -1, CSection(0, kFrames));
        task.AddEffect(filter);
        if (!bench::RunTaskToEnd(task)) return state.SkipWithError("the graph failed");
        CSection done;
        CComPtr<IWaveData> result;
        if (!task.GetResultSection(done) || storage->GetWave(&result) != S_OK)
            return state.SkipWithError("the task failed");
        state.PauseTiming();
        held = result;
        state.ResumeTiming();
    }
    // The storage hands what the runs wrote to the disk's write-back a quarter of a second
    // after the last of them: on the one processor, that would otherwise fall into the
    // time of whichever line runs next.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    SetLimit(0);
}

// The plug-in's instances as a bare host runs them over the 25 s, in blocks as the filter
// runs it and through blocks laid out as the filter's are (an output at an input's place in
// a page halves the speed of a plug-in that reads ahead): the section copied from one array
// per channel into the input blocks and the output blocks into arrays that keep it, then
// the limit's silence, whose output is looked at and dropped. Its controls at their defaults.
void BM_BareLoop(benchmark::State& state, const Plugin* plugin) {
    const LADSPA_Descriptor* d = ladspahost::FindDescriptor(ladspahost::OpenLibrary(plugin->library), plugin->label);
    if (!d) return state.SkipWithError("the plug-in did not load");
    const ladspahost::PluginInfo info = ladspahost::DescribePlugin(*d);
    const std::size_t audio = std::size_t(kFrames), total = audio + std::size_t(kPluginTailDefaultSeconds) * kRate;
    std::vector<std::vector<float>> section(kChannels, std::vector<float>(audio)), kept = section;
    for (std::size_t f = 0; f < audio; ++f)
        for (std::size_t c = 0; c < std::size_t(kChannels); ++c) section[c][f] = gSamples[f * kChannels + c];
    PlaneBlocks blocks;
    blocks.Assign(kChannels, kBlock);
    std::vector<float> controls(info.ports.size(), 0.0f);
    for (const ladspahost::PortInfo& p : info.ports)
        if (!p.audio && p.input) controls[p.index] = ladspahost::ParameterOf(p, p.name.c_str(), kRate).initial;
    const std::size_t count = info.GetLayout() == ladspahost::Layout::PerChannel ? std::size_t(kChannels) : 1;
    for (auto _ : state) {
        std::vector<LADSPA_Handle> instances;
        for (std::size_t n = 0; n < count; ++n) {
            instances.push_back(d->instantiate(d, kRate));
            std::size_t audioIn = count > 1 ? n : 0, audioOut = count > 1 ? n : 0;
            for (const ladspahost::PortInfo& p : info.ports)
                d->connect_port(instances.back(), p.index,
                                !p.audio ? &controls[p.index] : p.input ? blocks.In(audioIn++) : blocks.Out(audioOut++));
            if (d->activate) d->activate(instances.back());
        }
        for (std::size_t at = 0; at < total; at += kBlock) {
            const std::size_t n = std::min(kBlock, total - at);
            const std::size_t sounding = at < audio ? std::min(n, audio - at) : 0;
            for (std::size_t c = 0; c < std::size_t(kChannels); ++c)
                if (sounding)
                    std::copy_n(section[c].data() + at, sounding, blocks.In(c));
                else if (at < audio + kBlock)
                    std::fill_n(blocks.In(c), kBlock, 0.0f);
            for (LADSPA_Handle h : instances) d->run(h, n);
            for (std::size_t c = 0; c < std::size_t(kChannels); ++c)
                if (sounding) std::copy_n(blocks.Out(c), sounding, kept[c].data() + at);
            benchmark::DoNotOptimize(blocks.Out(0)[0]);
        }
        benchmark::DoNotOptimize(kept[0].data());
        for (LADSPA_Handle h : instances) {
            if (d->deactivate) d->deactivate(h);
            d->cleanup(h);
        }
    }
}

#define TAIL_BENCH(name, plugin)                                                                       \
    BENCHMARK_CAPTURE(BM_FilterTask, name, &plugin, 0)->Unit(benchmark::kMillisecond)->UseRealTime(); \
    BENCHMARK_CAPTURE(BM_BareLoop, name, &plugin)->Unit(benchmark::kMillisecond)->UseRealTime()
TAIL_BENCH(amplifier, kAmplifier);
TAIL_BENCH(compressor, kCompressor);
// The listening's share: the same task under the shortest limit.
BENCHMARK_CAPTURE(BM_FilterTask, amplifier_limit_1s, &kAmplifier, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = bench::MakePrivateFolder("plugin_tail_bench");
    SonorithRegisterStaticClasses();
    for (const Plugin* p : {&kAmplifier, &kCompressor})
        if (!std::filesystem::exists(p->library)) {
            std::fprintf(stderr, "plugin_tail_bench: %s is not installed\n", p->library);
            return 1;
        }
    if (!bench::RegisterLibrary("libfiltrane.so")) {
        std::fprintf(stderr, "plugin_tail_bench: cannot register the filters\n");
        return 1;
    }
    MakeSection();
    bench::DefaultRuns runs(argc, argv, 7);
    benchmark::Initialize(runs.Count(), runs.Args());
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n10 s of 44.1 kHz stereo, tail limit %d s\n", PluginTailLimitSeconds());
    // The goal is judged on each side's fastest round. On a shared processor the bare
    // amplifier's rounds swing between about 0.7 and 3.5 ms for the same work, unlike the
    // task's, so a round's ratio says more of the neighbours than of the task.
    for (const char* name : {"amplifier", "compressor"}) {
        const std::string task = std::string("BM_FilterTask/") + name, bare = std::string("BM_BareLoop/") + name;
        const std::string line = std::string(name) + ": filter task with its tail / bare loop over 25 s";
        bench::PrintRatio(reporter, line.c_str(), task.c_str(), bare.c_str(), 0);
        const std::vector<double> taskRounds = reporter.Rounds(task), bareRounds = reporter.Rounds(bare);
        if (taskRounds.empty() || bareRounds.empty()) continue;
        const double fastestTask = *std::min_element(taskRounds.begin(), taskRounds.end()),
                     fastestBare = *std::min_element(bareRounds.begin(), bareRounds.end());
        const std::string what = std::string(name) + ": the same, fastest round of each side";
        std::printf("%s = %5.2f (%.2f ms against %.2f ms; goal: at most 1.50, %s)\n", what.c_str(),
                    fastestTask / fastestBare, fastestTask * 1e3, fastestBare * 1e3,
                    bench::RatioReporter::Verdict(reporter.Goal(what, fastestTask / fastestBare, 1.5)));
    }
    bench::PrintRatio(reporter, "amplifier: filter task at the default limit / at 1 s", "BM_FilterTask/amplifier",
                      "BM_FilterTask/amplifier_limit_1s", 0);
    gOpened = nullptr;
    EngineShutdown();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    benchmark::Shutdown();
    return 0;
}
