// The processing tasks on a two-hour 48 kHz stereo 16-bit WAV, file to file on both
// sides: the WAV imported into 16-bit storage, the task into another, that exported as a
// 16-bit WAV made durable, beside sox reading the same file and writing a WAV synced the
// same way: peak normalize to -1 dB beside "sox gain -n -1" (two passes on both sides),
// the 48 → 44.1 kHz conversion to 16 bits with dithering beside "sox rate -v … dither
// -s". And the transform task with the volume effect beside a plain loop doing the
// normalize's applying pass (the task's overhead), both on the document's storage.
// Three rounds, interleaved at random; the medians of the rounds' ratios are printed at
// the end. SONAVELLE_BENCH_MINUTES shortens the audio.
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "common/engine/Effects.h"
#include "editor/AudioDoc.h"
#include "platform/win/Registry.h"
#include "processing/BasicTasks.h"
#include "processing/ConvertFormatTask.h"
#include "processing/TransformTask.h"
#include "sonorith/effects/EffectBase.h"
#include "tests/doc/DocHarness.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
long long gFrames = 0;
std::string gFolder;
std::string gWave;

using Ui = dochar::HeadlessDocUi;

// The fixture in a document, opened once.
CAudioDoc* Doc() {
    static Ui ui;
    static std::unique_ptr<CAudioDoc> doc = [] {
        auto d = std::make_unique<CAudioDoc>();
        d->m_bAutoDelete = false;
        return d->OnOpenDocument(gWave) ? std::move(d) : nullptr;
    }();
    return doc.get();
}

// Takes the stored result away, as the document would.
void DropResult(CAudioDoc* doc) {
    CComPtr<IWaveData> audio;
    doc->GetStorage()->GetWave(&audio);
}

// Makes the file at `path` durable, as `sync FILE` does: its own data only.
bool SyncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
}

// The fixture imported into 16-bit storage, `task` (made for that audio and a storage of
// its own) run to its end, its result exported as a 16-bit WAV at `out`, as a user's open,
// command and save do; an error text, empty when all went well.
using MakeTask = std::function<std::unique_ptr<CBaseTask>(IWaveData* source, IWaveStorage* result)>;
std::string FileToFile(const MakeTask& make, const std::string& out) {
    auto import = bench::Create<IImportFilter>(CLSID_WaveImport);
    auto stored = bench::Create<IWaveStorage>(CLSID_WaveStorage);
    CComQIPtr<IWaveSink> storedSink(stored);
    if (!import || !storedSink || import->Open(CComBSTR(gWave.c_str()), storedSink) != S_OK) return "cannot open the file";
    stored->SetSampleFormat(16, WAVE_DITHER_NONE);
    CComPtr<IWaveData> source;
    if (testcommon::RunEngineTask(import) != S_OK || stored->GetWave(&source) != S_OK) return "the import failed";
    auto result = bench::Create<IWaveStorage>(CLSID_WaveStorage);
    std::unique_ptr<CBaseTask> task = make(source, result);
    if (!bench::RunTaskToEnd(*task)) return "the task failed";
    CComPtr<IWaveData> done;
    if (result->GetWave(&done) != S_OK) return "the task left no audio";
    auto exporter = bench::Create<IExportFilter>(CLSID_WaveExport);
    if (!exporter || exporter->SetResolution(16) != S_OK || exporter->Open(CComBSTR(out.c_str()), done) != S_OK ||
        testcommon::RunEngineTask(exporter) != S_OK)
        return "the export failed";
    return SyncFile(out) ? std::string() : "cannot sync the output";
}

void RunFileToFile(benchmark::State& state, const MakeTask& make) {
    const std::string out = gFolder + "/ours.wav";
    for (auto _ : state)
        if (const std::string error = FileToFile(make, out); !error.empty()) return state.SkipWithError(error.c_str());
    std::remove(out.c_str());
}

// sox from the fixture into a WAV, made durable as the export's.
void RunSox(benchmark::State& state, std::vector<std::string> args) {
    const std::string out = gFolder + "/sox.wav";
    args.insert(args.begin(), {"sox", gWave});
    const auto at = std::find(args.begin(), args.end(), std::string("OUT"));
    if (at != args.end()) *at = out;
    for (auto _ : state)
        if (!bench::RunProgram(args) || !SyncFile(out)) return state.SkipWithError("sox failed");
    std::remove(out.c_str());
}

void BM_NormalizeTask(benchmark::State& state) {
    RunFileToFile(state, [](IWaveData* source, IWaveStorage* result) -> std::unique_ptr<CBaseTask> {
        result->SetSampleFormat(16, WAVE_DITHER_NONE);
        return std::make_unique<CNormalizeTask>(source, CComQIPtr<IWaveSink>(result), 0, gFrames, 3,
                                                float(std::pow(10.0, -1.0 / 20.0)), false);
    });
}
BENCHMARK(BM_NormalizeTask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_SoxNormalize(benchmark::State& state) { RunSox(state, {"OUT", "gain", "-n", "-1"}); }
BENCHMARK(BM_SoxNormalize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_ConvertTask(benchmark::State& state) {
    RunFileToFile(state, [](IWaveData* source, IWaveStorage* result) -> std::unique_ptr<CBaseTask> {
        auto wave = bench::Create<IEditableWave>(CLSID_EditableWave);
        if (wave) wave->Assign(source, 0, gFrames);
        return std::make_unique<CConvertFormatTask>(wave, result, 44100, 2, 16, WAVE_DITHER_NOISE_SHAPING_AND_DITHER);
    });
}
BENCHMARK(BM_ConvertTask)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_SoxConvert(benchmark::State& state) { RunSox(state, {"-b", "16", "OUT", "rate", "-v", "44100", "dither", "-s"}); }
BENCHMARK(BM_SoxConvert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The volume effect through the transform task into the storage.
void BM_TransformVolume(benchmark::State& state) {
    CAudioDoc* doc = Doc();
    if (!doc) return state.SkipWithError("the document did not open");
    CComPtr<IAudioTransform> volume;
    volume.CoCreateInstance(CLSID_Volume);
    if (!volume) return state.SkipWithError("no volume effect");
    CComQIPtr<IEffectParameters>(volume)->SetParameter(0, -1.0f);
    CComQIPtr<IWaveSink> sink(doc->GetStorage());
    for (auto _ : state) {
        CTransformTask task(doc->GetWave(), sink, volume, CSection(0, gFrames), 3);
        if (!bench::RunTaskToEnd(task)) return state.SkipWithError("the task failed");
        DropResult(doc);
    }
}
BENCHMARK(BM_TransformVolume)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The normalize's applying pass as a bare loop: read a block, scale it, write it.
void BM_PlainGainPass(benchmark::State& state) {
    CAudioDoc* doc = Doc();
    if (!doc) return state.SkipWithError("the document did not open");
    CComQIPtr<IWaveData> source(doc->GetWave());
    CComQIPtr<IWaveSink> sink(doc->GetStorage());
    const float gain = float(std::pow(10.0, -1.0 / 20.0));
    for (auto _ : state) {
        sink->SetFormat(kRate, kChannels);
        sink->Open();
        LONGLONG cursor = 0;
        source->Open(&cursor);
        CSafeArray block(VT_R4, ULONG(kTaskBlockFrames * kChannels));
        for (long long done = 0; done < gFrames; done += kTaskBlockFrames) {
            const long long n = std::min<long long>(kTaskBlockFrames, gFrames - done);
            if (n != kTaskBlockFrames) block = CSafeArray(VT_R4, ULONG(n * kChannels));
            source->Read(cursor, block);
            float* x = block.data<float>();
            for (long long i = 0; i < n * kChannels; ++i) x[i] *= gain;
            sink->Write(block);
        }
        source->Close(cursor);
        sink->Close();
        DropResult(doc);
    }
}
BENCHMARK(BM_PlainGainPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    gFolder = bench::MakePrivateFolder("tasks_bench");
    gFrames = bench::MinutesFromEnvironment(120) * 60 * kRate;
    dochar::RegisterEngine();
    gWave = gFolder + "/two-hours.wav";
    if (!bench::WriteMusicWave(gWave, kRate, kChannels, gFrames)) {
        std::fprintf(stderr, "cannot write the fixture into %s\n", gFolder.c_str());
        return 1;
    }
    bench::DefaultRuns runs(argc, argv, 3);
    benchmark::Initialize(runs.Count(), runs.Args());
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    bench::PrintRatio(reporter, "WAV to WAV: peak normalize to -1 dB against sox gain -n -1", "BM_NormalizeTask",
                      "BM_SoxNormalize", 1.0);
    bench::PrintRatio(reporter, "WAV to WAV: 48 -> 44.1 kHz, 16 bits, dithered against sox rate -v", "BM_ConvertTask",
                      "BM_SoxConvert", 1.0);
    bench::PrintRatio(reporter, "transform task (volume) against the plain gain pass", "BM_TransformVolume",
                      "BM_PlainGainPass", 1.05);
    EngineShutdown();
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
    benchmark::Shutdown();
    return 0;
}
