// Preparing and burning an audio CD onto the image recorder: ten 48 kHz stereo 16-bit WAV
// tracks, 74 minutes in all, each converted by the engine (import, format converter, WAV
// export) into a 44.1 kHz stereo 16-bit file, then written as one disc with two-second
// pauses by the burner's writer. Beside it, in the same run on the same warm files: sox
// converting each file to raw 44.1 kHz 16-bit stereo and cat joining them into one image.
// The ratio is printed at the end. Goal: at most 1.5 × the sox + cat pipeline.
//
// SONAVELLE_BENCH_MINUTES sets the total length (default 74). The run works in a private
// folder with a private registry.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "cd/CDBurnLogic.h"
#include "common/engine/Engine.h"
#include "common/engine/Filters.h"
#include "common/engine/Pipes.h"
#include "platform/burner/ImageRecorder.h"
#include "sonorith/filters/FilterClasses.h"

namespace {

constexpr int kSourceRate = 48000;
constexpr int kChannels = 2;
constexpr int kTracks = 10;

std::string gFolder;
long long gTrackFrames = 0;

const std::vector<std::string>& Sources() {
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> p;
        for (int i = 0; i < kTracks; ++i) {
            const std::string path = gFolder + "/track" + std::to_string(i) + ".wav";
            if (!bench::WriteMusicWave(path, kSourceRate, kChannels, gTrackFrames))
                return std::vector<std::string>();
            p.push_back(path);
        }
        return p;
    }();
    return paths;
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * kTracks * gTrackFrames * kChannels * 2);
    state.SetLabel(std::to_string(kTracks * gTrackFrames / kSourceRate / 60) + " min");
}

// One source converted by the engine into a disc-format WAV at `out`, as the burner
// prepares a file track.
bool Prepare(const std::string& source, const std::string& out) {
    auto import = bench::Create<IImportFilter>(CLSID_WaveImport);
    auto converter = bench::Create<IFormatConverter>(CLSID_FormatConverter);
    auto exporter = bench::Create<IExportFilter>(CLSID_WaveExport);
    CComQIPtr<IWaveSink> sink(converter);
    return import && sink && exporter && import->Open(CComBSTR(source.c_str()), sink) == S_OK &&
           converter->Init(import, exporter, 44100, 2) == S_OK && exporter->SetResolution(16) == S_OK &&
           exporter->Open(CComBSTR(out.c_str()), converter) == S_OK && testcommon::RunEngineTask(converter) == S_OK;
}

void BM_PrepareAndBurnOntoImage(benchmark::State& state) {
    if (Sources().empty())
        return state.SkipWithError("cannot write the sources");
    const std::string discs = gFolder + "/discs";
    std::filesystem::create_directories(discs);
    auto recorder = burner::ImageRecorderAt(discs);
    recorder->SetReloadAfterClose(true);
    for (auto _ : state) {
        cdburn::DiscJob job;
        for (int i = 0; i < kTracks; ++i) {
            const std::string prepared = gFolder + "/prepared" + std::to_string(i) + ".wav";
            if (!Prepare(Sources()[size_t(i)], prepared))
                return state.SkipWithError("preparation failed");
            job.tracks.push_back({prepared, "", i == 0 ? 0 : 2 * 44100, {}});
        }
        std::atomic<bool> cancel{false};
        if (cdburn::WriteDisc(*recorder, job, cancel).result != cdburn::WriteResult::Done)
            return state.SkipWithError("the burn failed");
        state.PauseTiming();
        for (const auto& track : job.tracks)
            std::remove(track.path.c_str());
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(discs, ec))
            std::filesystem::remove(entry.path(), ec);
        state.ResumeTiming();
    }
    SetBytes(state);
}

// `cat` of the parts into `out`, without a shell.
bool CatInto(std::vector<std::string> parts, const std::string& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = "/bin/cat";
    std::vector<char*> argv{program.data()};
    for (auto& part : parts)
        argv.push_back(part.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_SoxAndCat(benchmark::State& state) {
    if (Sources().empty())
        return state.SkipWithError("cannot write the sources");
    const std::string image = gFolder + "/joined.raw";
    for (auto _ : state) {
        std::vector<std::string> parts;
        for (int i = 0; i < kTracks; ++i) {
            parts.push_back(gFolder + "/sox" + std::to_string(i) + ".raw");
            if (!bench::RunProgram({"sox", Sources()[size_t(i)], "-r", "44100", "-c", "2", "-b", "16", "-e", "signed-integer",
                                    "-t", "raw", parts.back()}))
                return state.SkipWithError("sox failed or is not installed");
        }
        if (!CatInto(parts, image))
            return state.SkipWithError("cat failed");
        state.PauseTiming();
        for (const auto& part : parts)
            std::remove(part.c_str());
        std::remove(image.c_str());
        state.ResumeTiming();
    }
    SetBytes(state);
}

#define BURN_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)
BURN_BENCH(BM_PrepareAndBurnOntoImage);
BURN_BENCH(BM_SoxAndCat);

}  // namespace

int main(int argc, char** argv) {
    gTrackFrames = bench::MinutesFromEnvironment(74) * 60 * kSourceRate / kTracks;
    gFolder = bench::MakePrivateFolder("sonavelle_cdburn_bench");
    SonorithRegisterStaticClasses();
    sonorith::RegisterFiltersStaticClasses();
    // Rounds interleaved at random, so that a change of the machine's load falls on both
    // sides of a ratio alike.
    bench::DefaultRuns runs(argc, argv, 3);
    benchmark::Initialize(runs.Count(), runs.Args());
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%lld min of audio in %d tracks\n", kTracks * gTrackFrames / kSourceRate / 60, kTracks);
    bench::PrintRatio(reporter, "prepare and burn / sox + cat", "BM_PrepareAndBurnOntoImage", "BM_SoxAndCat", 1.5);
    EngineShutdown();
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
    benchmark::Shutdown();
    return 0;
}
