// The VST host's cost next to the plug-in's own: an hour (SONAVELLE_BENCH_MINUTES) of
// 44.1 kHz stereo through CVSTTransform::Process in 16384-frame blocks, against the
// same plug-in's processReplacing called directly in 2048-frame blocks by a program that
// has the same interleaved blocks, splits each into channel buffers and joins the result
// with plain loops (goal: at most 1.1 times). Beside it, for what the plug-in alone costs,
// the same calls on buffers split beforehand (no goal: a host of interleaved audio splits
// and joins; for the gain plug-in, one multiplication per sample, those two passes cost
// about half of the plug-in's time). With the test gain plug-in (built with the tests)
// and Debian's MaFreeverb. Also the time of a scan of /usr/lib/vst, a child per library
// and four at once.
#include <dlfcn.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "common/PlaneBlocks.h"
#include "platform/win/PluginAccess.h"
#include "vsthost/PluginLoader.h"
#include "vsthost/PluginScanner.h"
#include "vsthost/VSTTransform.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr long long kHostBlock = 16384;

const std::string kPlugins[] = {std::string(PLUGTEST_DIR) + "/plugtest-gain.so", "/usr/lib/vst/MaFreeverb-vst.so"};

long long Frames() { return bench::MinutesFromEnvironment(60) * 60 * kRate; }

std::vector<float> Signal(long long frames) {
    std::vector<float> v(static_cast<std::size_t>(frames * kChannels));
    for (long long f = 0; f < frames; ++f)
        for (int c = 0; c < kChannels; ++c) v[f * kChannels + c] = 0.3f * std::sin(0.01f * f * (c + 1));
    return v;
}

void BM_Host(benchmark::State& state) {
    const std::string& path = kPlugins[state.range(0)];
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("plug-in missing");
        return;
    }
    win::AllowPluginLibraryForThisRun(path);
    auto t = MakeComObject<plugwell::CVSTTransform>();
    if (FAILED(t->LoadVST(CComBSTR(path))) || FAILED(t->Init(kRate, kChannels))) {
        state.SkipWithError("cannot load");
        return;
    }
    // Making the caller's block is not the host's work: one array, which Process
    // only reads, goes in again and again.
    const std::vector<float> block = Signal(kHostBlock);
    CSafeArray in(VT_R4, static_cast<ULONG>(block.size()));
    std::copy(block.begin(), block.end(), in.data<float>());
    for (auto _ : state) {
        t->Reset();
        for (long long done = 0; done < Frames(); done += kHostBlock) {
            SAFEARRAY* out = nullptr;
            t->Process(in, &out);
            benchmark::DoNotOptimize(out);
            SafeArrayDestroy(out);
        }
        SAFEARRAY* tail = nullptr;
        t->Drain(&tail);
        SafeArrayDestroy(tail);
    }
}

void BM_Direct(benchmark::State& state) {
    const std::string& path = kPlugins[state.range(0)];
    plugwell::PluginLibrary library;
    if (!std::filesystem::exists(path) || plugwell::OpenPlugin(path, nullptr, &library) != plugwell::LoadResult::Loaded) {
        state.SkipWithError("cannot load");
        return;
    }
    vst::AEffect* e = library.effect;
    plugwell::Dispatch(e, vst::effOpen);
    plugwell::Dispatch(e, vst::effSetSampleRate, 0, 0, nullptr, kRate);
    plugwell::Dispatch(e, vst::effSetBlockSize, 0, plugwell::kBlockSize);
    plugwell::Dispatch(e, vst::effMainsChanged, 0, 1);
    plugwell::Dispatch(e, vst::effStartProcess);
    const int buffers = std::max({e->numInputs, e->numOutputs, kChannels});
    // Laid out as the host lays out its buffers: an output at an input's place in a 4 KiB
    // page halves the speed of a plug-in that reads ahead of its writes.
    PlaneBlocks planes;
    planes.Assign(std::size_t(buffers), plugwell::kBlockSize);
    const std::vector<float> signal = Signal(plugwell::kBlockSize);
    for (int c = 0; c < buffers; ++c)
        for (int f = 0; f < plugwell::kBlockSize; ++f) planes.In(c)[f] = signal[f * kChannels + c % kChannels];
    float** inputs = planes.Inputs();
    float** outputs = planes.Outputs();
    const bool interleaved = state.range(1) != 0;
    const std::vector<float> block = Signal(kHostBlock);
    std::vector<float> joined(block.size());
    for (auto _ : state) {
        for (long long done = 0; done < Frames(); done += kHostBlock) {
            for (long long at = 0; at < kHostBlock; at += plugwell::kBlockSize) {
                const float* from = block.data() + at * kChannels;
                float* to = joined.data() + at * kChannels;
                if (interleaved)
                    for (int c = 0; c < buffers; ++c) {
                        float* __restrict channel = inputs[c];
                        const int k = c % kChannels;
                        for (int f = 0; f < plugwell::kBlockSize; ++f) channel[f] = from[f * kChannels + k];
                    }
                e->processReplacing(e, inputs, outputs, plugwell::kBlockSize);
                if (interleaved)
                    for (int f = 0; f < plugwell::kBlockSize; ++f)
                        for (int c = 0; c < kChannels; ++c) to[f * kChannels + c] = outputs[c][f];
            }
            benchmark::DoNotOptimize(joined.data());
            benchmark::DoNotOptimize(outputs[0][0]);
        }
    }
    plugwell::Dispatch(e, vst::effStopProcess);
    plugwell::Dispatch(e, vst::effMainsChanged, 0, 0);
    plugwell::Dispatch(e, vst::effClose);
    plugwell::ReleasePlugin(&library);
}

BENCHMARK(BM_Host)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
// Second argument: 1 the caller's interleaved blocks split and joined, 0 buffers split beforehand.
BENCHMARK(BM_Direct)->ArgsProduct({{0, 1}, {0, 1}})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = bench::MakePrivateFolder("vsthost_bench");
    // Rounds interleaved at random, so that a change of the machine's load falls on both
    // sides of a ratio alike.
    bench::DefaultRuns runs(argc, argv, 3);
    benchmark::Initialize(runs.Count(), runs.Args());
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nHost against the plug-in called directly, %lld minutes of 44.1 kHz stereo:\n", Frames() / kRate / 60);
    bench::PrintRatio(reporter, "test gain plug-in", "BM_Host/0", "BM_Direct/0/1", 1.1);
    bench::PrintRatio(reporter, "MaFreeverb", "BM_Host/1", "BM_Direct/1/1", 1.1);
    std::printf("Host against the plug-in alone, on buffers split beforehand:\n");
    bench::PrintRatio(reporter, "test gain plug-in", "BM_Host/0", "BM_Direct/0/0", 0);
    bench::PrintRatio(reporter, "MaFreeverb", "BM_Host/1", "BM_Direct/1/0", 0);

    if (std::filesystem::exists("/usr/lib/vst")) {
        const auto start = std::chrono::steady_clock::now();
        plugwell::CVSTPluginScanner::ScanFolder("/usr/lib/vst", "Software\\Bench\\Plug Ins",
                                                plugwell::CVSTPluginScanner::HelperPath(), std::chrono::seconds(10));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator("/usr/lib/vst"))
            files += entry.path().extension() == ".so";
        std::printf("Scan of /usr/lib/vst (%zu libraries, a child each, four at once): %.2f s\n", files, seconds);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    benchmark::Shutdown();
    return 0;
}
