// MP3 export of 44.1 kHz stereo music-like audio held in an editable wave, through
// the export object, beside the lame program on the same 16-bit samples written as a
// WAV, in the same run, at CBR 128 and at VBR 2 (joint stereo both), three rounds
// interleaved at random. Printed at the end: the medians of the rounds' ratios of CPU
// time and of wall time with their range, and whether the frames are identical.
// Goal: at most 1.1 × lame's time, with identical frames.
//
// SONAVELLE_BENCH_MINUTES sets the length (default 60). The run works in a private
// folder with a private registry.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "common/Registry.h"
#include "common/engine/Filters.h"
#include "mp3bridge/LameConfig.h"
#include "mp3bridge/LameExport.h"
#include "sonorith/filters/FilterClasses.h"
#include "tests/common/Files.h"
#include "tests/common/Files.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;

std::string gFolder;
long long gFrames = 0;

struct Setting {
    const char* name;
    DWORD bitrate, vbr, maxBitrate, quality;
    std::vector<std::string> lameArgs;
};
const Setting kSettings[] = {
    {"cbr128", 128, 0, 256, 5, {"-b", "128", "-m", "j"}},
    {"vbr2", 32, 1, 320, 2, {"-V", "2", "-m", "j"}},
};

double ProcessCpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double ChildrenCpu() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The music imported into an editable wave, as a document holds it.
CComPtr<IEditableWave> Wave() {
    // Runs once, and the result is cached even when it is null, so a failed import is not retried.
    // The music is written as a WAV, imported into storage, the temporary file is deleted, and
    // frames 0 to gFrames are assigned to a new editable wave.
    static CComPtr<IEditableWave> wave = []() -> CComPtr<IEditableWave> {
        const std::string music = gFolder + "/music.wav";
        if (!bench::WriteMusicWave(music, kRate, kChannels, gFrames)) return nullptr;
        CComPtr<IImportFilter> filter = bench::Create<IImportFilter>(CLSID_WaveImport);
        CComPtr<IWaveStorage> storage = bench::Create<IWaveStorage>(CLSID_WaveStorage);
        CComQIPtr<IWaveSink> sink(storage);
        if (!filter || !sink || filter->Open(CComBSTR(music), sink) != S_OK) return nullptr;
        // The 16-bit sample format is set after Open but before the import task runs.
        storage->SetSampleFormat(16, 0);
        CComPtr<IWaveData> stored;
        if (testcommon::RunEngineTask(filter) != S_OK || storage->GetWave(&stored) != S_OK) return nullptr;
        // Once imported, the storage holds the samples, so the music file is no longer needed.
        std::remove(music.c_str());
        auto edit = bench::Create<IEditableWave>(CLSID_EditableWave);
        if (!edit || FAILED(edit->Assign(stored, 0, gFrames))) return nullptr;
        return edit;
    }();
    return wave;
}

// The 16-bit samples the export encodes, as a WAV for the lame program.
const std::string& SameSamplesWave() {
    // Writes a music WAV of the right length only to get its header, then overwrites everything
    // past byte 44 with samples read back from Wave(). FloatsToPcm16 converts them, so lame reads
    // the same 16-bit values. An empty path is cached on failure.
    static const std::string path = []() -> std::string {
        CComQIPtr<IWaveData> data(Wave());
        if (!data) return {};
        const std::string p = gFolder + "/samples.wav";
        if (!bench::WriteMusicWave(p, kRate, kChannels, gFrames)) return {};  // the header; the samples follow
        FILE* f = std::fopen(p.c_str(), "r+b");
        if (!f || std::fseek(f, 44, SEEK_SET) != 0) return {};
        LONGLONG cursor = 0;
        data->Open(&cursor);
        // Blocks of 65536 frames: 60 minutes is 158,760,000 frames, which is 2422 full blocks and
        // a last block of 31,808 frames.
        const LONGLONG chunk = 1 << 16;
        CSafeArray block(VT_R4, ULONG(chunk * kChannels));
        std::vector<std::int16_t> pcm(std::size_t(chunk * kChannels));
        bool ok = true;
        for (LONGLONG done = 0; ok && done < gFrames; done += chunk) {
            const LONGLONG n = std::min<LONGLONG>(chunk, gFrames - done);
            // The last block is shorter, so the array is remade at n × kChannels and Read fills
            // exactly the remainder.
            if (n < chunk) block = CSafeArray(VT_R4, ULONG(n * kChannels));
            ok = SUCCEEDED(data->Read(cursor, block));
            encodrel::FloatsToPcm16(block.data<float>(), pcm.data(), std::size_t(n * kChannels));
            // A failed Read makes ok false, so this write is skipped and the loop ends.
            ok = ok && std::fwrite(pcm.data(), 2, std::size_t(n * kChannels), f) == std::size_t(n * kChannels);
        }
        data->Close(cursor);
        ok = std::fclose(f) == 0 && ok;
        return ok ? p : std::string();
    }();
    return path;
}

// Keeps the CPU seconds per iteration of the repetition.
void Label(benchmark::State& state, double cpu) {
    // The benchmark argument indexes kSettings; it is 0 or 1 from the registrations below.
    const Setting& s = kSettings[state.range(0)];
    // CPU seconds summed over the loop, divided by the iteration count; with Iterations(1) this is
    // the single run's time.
    state.counters["cpu_s"] = cpu / double(state.iterations());
    state.SetLabel(std::string(s.name) + ", " + std::to_string(gFrames / kRate / 60) + " min");
}

void BM_Bridge(benchmark::State& state) {
    const Setting& s = kSettings[state.range(0)];
    CComQIPtr<IWaveData> wave(Wave());
    if (!wave) return state.SkipWithError("cannot make the audio");
    CRegistry key;
    // The settings are written before each repetition creates its export object.
    key.Open(HKEY_CURRENT_USER, encodrel::kSettingsKey, false);
    key.SetDword("Bitrate", s.bitrate);
    key.SetDword("VariableBitrate", s.vbr);
    key.SetDword("MaxBitrate", s.maxBitrate);
    key.SetDword("StereoMode", encodrel::kJointStereo);
    key.SetDword("VBRQuality", s.quality);
    const std::string out = gFolder + "/bridge-" + s.name + ".mp3";
    double cpu = 0;
    for (auto _ : state) {
        CComPtr<IExportFilter> filter;
        // A new export object each iteration, so no encoder state carries over between rounds.
        encodrel::CreateLameExport(IID_IExportFilter, reinterpret_cast<void**>(&filter));
        // Taken before Open, so the time spent opening counts as well.
        const double before = ProcessCpu();
        if (!filter || filter->Open(CComBSTR(out), wave) != S_OK) return state.SkipWithError("cannot open the export");
        // Asked every 20 ms, as a progress display would.
        if (testcommon::RunEngineTask(filter, std::chrono::seconds(600), std::chrono::milliseconds(20)) != S_OK) return state.SkipWithError("export failed");
        cpu += ProcessCpu() - before;
    }
    Label(state, cpu);
}

void BM_LameProgram(benchmark::State& state) {
    const Setting& s = kSettings[state.range(0)];
    if (SameSamplesWave().empty()) return state.SkipWithError("cannot write the samples");
    std::vector<std::string> args = {"lame", "--quiet", "--noreplaygain"};
    args.insert(args.end(), s.lameArgs.begin(), s.lameArgs.end());
    args.push_back(SameSamplesWave());
    args.push_back(gFolder + "/lame-" + s.name + ".mp3");
    // Summed like cpu in BM_Bridge so that Label divides it the same way.
    double cpu = 0;
    for (auto _ : state) {
        // RUSAGE_CHILDREN covers only children that have ended and been waited for, so the
        // difference is the time of this lame run.
        const double before = ChildrenCpu();
        if (!bench::RunProgram(args)) return state.SkipWithError("lame failed or is not installed");
        cpu += ChildrenCpu() - before;
    }
    Label(state, cpu);
}

// One iteration per repetition; DefaultRuns in main supplies the rounds.
BENCHMARK(BM_Bridge)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_LameProgram)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    gFrames = bench::MinutesFromEnvironment(60) * 60 * kRate;
    gFolder = bench::MakePrivateFolder("sonavelle_mp3_bench");
    SonorithRegisterStaticClasses();
    sonorith::RegisterFiltersStaticClasses();
    // Three repetitions unless the command line asks otherwise.
    bench::DefaultRuns runs(argc, argv, 3);
    benchmark::Initialize(runs.Count(), runs.Args());
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%lld min of audio\n", gFrames / kRate / 60);
    // i matches the Arg values, so "BM_Bridge/0" and "BM_LameProgram/0" are the cbr128 pair.
    for (int i = 0; i < 2; ++i) {
        const std::string arg = std::to_string(i);
        const std::string ours = "BM_Bridge/" + arg, theirs = "BM_LameProgram/" + arg;
        const std::string name = kSettings[i].name;
        char what[32];
        std::snprintf(what, sizeof what, "%-6s CPU  export / lame", name.c_str());
        // The CPU ratio is built from each round's cpu_s counters, against a goal of 1.1.
        if (const bench::Ratio cpu = bench::RatioOfRounds(reporter.CounterRounds(ours, "cpu_s"),
                                                          reporter.CounterRounds(theirs, "cpu_s")))
            bench::PrintRatioLine(reporter, what, cpu, 1.1);
        else
            bench::PrintRatioFailure(reporter, what, ours, theirs, 1.1);
        // Wall-time ratio of the same two runs, against the same goal of 1.1.
        bench::PrintRatio(reporter, (name + " wall export / lame").c_str(), ours.c_str(), theirs.c_str(), 1.1);
        const std::string a = testcommon::ReadWholeFile(gFolder + "/bridge-" + name + ".mp3");
        const std::string b = testcommon::ReadWholeFile(gFolder + "/lame-" + name + ".mp3");
        // Counts as identical only if the export's file is exactly 128 bytes longer than lame's
        // and begins with all of lame's bytes. For example, a 57,600,000-byte lame file needs a
        // 57,600,128-byte export.
        if (!a.empty() && !b.empty())
            std::printf("%-6s frames identical: %s\n", name.c_str(),
                        reporter.Holds(name + " frames identical to lame's",
                                       a.size() == b.size() + 128 && a.compare(0, b.size(), b) == 0)
                            ? "yes"
                            : "NO");
    }
    EngineShutdown();
    std::error_code ec;
    // Errors from removing the folder are caught in ec and ignored, so cleanup cannot end the run
    // with an exception.
    std::filesystem::remove_all(gFolder, ec);
    benchmark::Shutdown();
    return 0;
}
