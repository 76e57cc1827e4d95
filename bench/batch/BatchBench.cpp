// The batch wizard's run: 20 generated 16-bit stereo WAVs of three minutes each
// (SONAVELLE_BENCH_MINUTES sets the length) converted to FLAC with an empty chain and
// the sources' format kept, polled every 100 ms as the progress dialog does, beside
// `sox` converting the same files one after another. Goal: at most 1.2 × sox.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "services/FilterRegistry.h"
#include "tests/doc/DocHarness.h"
#include "wizards/BatchWizDoc.h"

namespace {

constexpr int kFiles = 20;
constexpr int kRate = 44100;

std::string gFolder;
long long gFrames = 0;

const std::vector<std::string>& Sources() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> made;
        std::filesystem::create_directories(gFolder + "/src");
        for (int i = 0; i < kFiles; ++i) {
            const std::string path = gFolder + "/src/" + std::to_string(i) + ".wav";
            if (!bench::WriteMusicWave(path, kRate, 2, gFrames)) return std::vector<std::string>{};
            made.push_back(path);
        }
        return made;
    }();
    return files;
}

void BM_BatchRun(benchmark::State& state) {
    dochar::HeadlessDocUi ui;
    if (Sources().empty()) return state.SkipWithError("cannot write the sources");
    const std::string out = gFolder + "/batch";
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        std::filesystem::remove_all(out, ec);
        std::filesystem::create_directories(out);
        CBatchWizDoc doc;
        for (const std::string& path : Sources()) doc.m_root.Add(CBatchTreeEntry::MakeFile(path));
        doc.m_exportFilter = CreateExportFilter("flac");
        doc.m_extension = "flac";
        doc.m_targetFolder = out;
        state.ResumeTiming();
        if (!doc.StartRun()) return state.SkipWithError("the run did not start");
        while (doc.Step(nullptr, nullptr, nullptr)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!doc.IsFinished()) return state.SkipWithError("the run failed");
    }
}

void BM_Sox(benchmark::State& state) {
    if (Sources().empty()) return state.SkipWithError("cannot write the sources");
    const std::string out = gFolder + "/sox";
    std::filesystem::create_directories(out);
    for (auto _ : state)
        for (int i = 0; i < kFiles; ++i)
            if (!bench::RunProgram({"sox", Sources()[std::size_t(i)], out + "/" + std::to_string(i) + ".flac"}))
                return state.SkipWithError("sox failed or is not installed");
}

BENCHMARK(BM_BatchRun)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_Sox)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    gFrames = bench::MinutesFromEnvironment(3) * 60 * kRate;
    gFolder = bench::MakePrivateFolder("sonavelle_batch_bench");
    dochar::RegisterEngine();
    if (!bench::RegisterLibrary("libfiltrane.so")) {
        std::fprintf(stderr, "batch_bench: cannot register the filter library\n");
        return 1;
    }
    // Rounds interleaved at random, so that a change of the machine's load falls on both
    // sides of a ratio alike.
    bench::DefaultRuns runs(argc, argv, 3);
    benchmark::Initialize(runs.Count(), runs.Args());
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%d files of %lld min of 44.1 kHz stereo to FLAC\n", kFiles, gFrames / kRate / 60);
    bench::PrintRatio(reporter, "batch run / sox", "BM_BatchRun", "BM_Sox", 1.2);
    EngineShutdown();
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
    benchmark::Shutdown();
    return 0;
}
