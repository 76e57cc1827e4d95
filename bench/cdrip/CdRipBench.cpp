// Importing a whole audio CD: a 74-minute cue/bin image of ten tracks read through the
// CD read task (libcdio-paranoia in full mode on a thread of its own, the task's thread
// writing what it read; on one processor both on the task's thread, each sector read
// into the storage's block) into the engine's storage, one wave per track: a storage
// keeping 16 bits as the import command makes it, which takes the disc's 16-bit frames
// as they are, and for comparison one of floats. Beside it, in the same run on the same warm
// image: a bare libcdio-paranoia loop over the same sectors, set up as the task's reader
// is, each sector's 16-bit samples copied out of paranoia's buffer and dropped: what
// reading costs. The ratio is printed at the end. Goal: at most 1.3 × the bare loop
// (the storage write is the only extra work; the storage's release afterwards, its file
// given back, is the close's work and is timed apart).
//
// The figures hold for the cores the run is given: the read task's storage may write on
// another core while the bare loop has only its own, so on many cores the ratio is the
// lower one; run it under `taskset -c N` for one core. The goal holds on one core as on
// eight. The lines run in rounds (5 by default), each round every line once, back to back
// in an order drawn anew, so both sides of a round share the machine's load of those
// seconds; every ratio is the median of the rounds' ratios, and the processor time of all
// the process's threads is printed beside, which the other programs on a shared core do
// not change.
//
// SONAVELLE_BENCH_MINUTES sets the length (default 74). The run works in a private
// folder with a private registry.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#define DO_NOT_WANT_PARANOIA_COMPATIBILITY
#include <cdio/cdio.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "cd/ExtractionTask.h"
#include "platform/cdaudio/CdAudio.h"

namespace {

constexpr int kTracks = 10;

std::string gFolder;
std::string gCue;
long long gSectors = 0;

// The image: ten tracks of a tone with a little noise, as one bin and its cue sheet.
bool WriteImage() {
    gCue = gFolder + "/disc.cue";
    std::ofstream bin(gFolder + "/disc.bin", std::ios::binary);
    std::ofstream cue(gCue);
    cue << "FILE \"disc.bin\" BINARY\n";
    const long long perTrack = gSectors / kTracks;
    std::vector<std::int16_t> sector(1176);
    std::uint32_t noise = 1;
    long long frame = 0;
    for (int t = 0; t < kTracks; ++t) {
        const long long start = perTrack * t;
        char line[64];
        std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n    INDEX 01 %02lld:%02lld:%02lld\n", t + 1, start / 4500,
                      (start / 75) % 60, start % 75);
        cue << line;
        for (long long s = 0; s < perTrack; ++s) {
            for (int i = 0; i < 588; ++i, ++frame) {
                noise = noise * 1664525u + 1013904223u;
                const double tone = 9000.0 * std::sin(double(frame) * 0.0627 * (t + 1));
                const auto v = std::int16_t(tone + double(std::int32_t(noise >> 20) - 2048));
                sector[std::size_t(2 * i)] = v;
                sector[std::size_t(2 * i + 1)] = std::int16_t(-v);
            }
            bin.write(reinterpret_cast<const char*>(sector.data()), 2352);
        }
    }
    bin.close();
    cue.close();
    if (!bin || !cue) return false;
    // On disk before the timing starts: its write-back would otherwise run during the
    // first benchmark and compete with the storage's writes.
    const int fd = ::open((gFolder + "/disc.bin").c_str(), O_RDONLY);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    return synced;
}

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * gSectors * 2352);
    state.SetLabel(std::to_string(gSectors / 4500) + " min");
}

// The storage as the import command makes it (16 bits), or one keeping floats.
void ReadTaskIntoStorage(benchmark::State& state, bool sixteenBits) {
    auto disc = cdaudio::Disc::Open(gCue);
    cdaudio::Toc toc;
    if (!disc || !disc->ReadToc(toc)) return state.SkipWithError("the image does not open");
    const std::vector<CCDTrackInfo> tracks = TracksFromTocRecord(cdaudio::BuildTocRecord(toc));
    double release = 0;
    for (auto _ : state) {
        auto storage = bench::Create<IWaveStorage>(CLSID_WaveStorage);
        CComQIPtr<IWaveSink> sink(storage);
        if (!sink) return state.SkipWithError("no storage");
        if (sixteenBits) storage->SetSampleFormat(16, WAVE_DITHER_NONE);
        sink->SetFormat(44100, 2);
        std::optional<CCDReadTask> task(std::in_place);
        task->Setup(gCue, sink, tracks);
        if (!task->Start()) return state.SkipWithError("the task did not start");
        task->WaitForEnd();
        if (task->GetTracksFinished() != kTracks) return state.SkipWithError("the read failed");
        // The import ends with the tracks in the storage, as documents keep them: their
        // release (the file's pages and blocks given back) is the close's work, not the read's.
        state.PauseTiming();
        const auto start = std::chrono::steady_clock::now();
        for (CComPtr<IWaveData> wave; storage->GetWave(&wave) == S_OK; wave.Release()) {}
        task.reset();
        sink.Release();
        storage.Release();
        release += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.ResumeTiming();
    }
    state.counters["release_s"] = release / double(state.iterations());
    SetBytes(state);
}

// The editor's CD import reads into 16-bit storage.
void BM_ReadTaskIntoStorage(benchmark::State& state) { ReadTaskIntoStorage(state, true); }
void BM_ReadTaskIntoFloatStorage(benchmark::State& state) { ReadTaskIntoStorage(state, false); }

void BM_BareParanoiaLoop(benchmark::State& state) {
    std::vector<std::int16_t> samples(1176);
    for (auto _ : state) {
        CdIo_t* cdio = cdio_open_cue(gCue.c_str());
        cdrom_drive_t* drive = cdio ? cdio_cddap_identify_cdio(cdio, CDDA_MESSAGE_FORGETIT, nullptr) : nullptr;
        if (!drive || cdio_cddap_open(drive) != 0) return state.SkipWithError("paranoia does not open the image");
        drive->bigendianp = 0;  // as the task's reader: left to guess, paranoia may swap every sample
        cdrom_paranoia_t* paranoia = cdio_paranoia_init(drive);
        cdio_paranoia_modeset(paranoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
        cdio_paranoia_seek(paranoia, 0, SEEK_SET);
        for (long long s = 0; s < gSectors; ++s) {
            const std::int16_t* data = cdio_paranoia_read_limited(paranoia, nullptr, 20);
            if (!data) break;
            std::memcpy(samples.data(), data, 2352);
            benchmark::DoNotOptimize(samples.data());
            benchmark::ClobberMemory();
        }
        cdio_paranoia_free(paranoia);
        cdio_cddap_close(drive);
    }
    SetBytes(state);
}

#define RIP_BENCH(fn) \
    BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(2)
RIP_BENCH(BM_ReadTaskIntoStorage);
RIP_BENCH(BM_ReadTaskIntoFloatStorage);
RIP_BENCH(BM_BareParanoiaLoop);

}  // namespace

int main(int argc, char** argv) {
    gSectors = bench::MinutesFromEnvironment(74) * 60 * 75 / kTracks * kTracks;
    gFolder = bench::MakePrivateFolder("sonavelle_cdrip_bench");
    SonorithRegisterStaticClasses();
    if (!WriteImage()) {
        std::fprintf(stderr, "cannot write the image in %s\n", gFolder.c_str());
        return 1;
    }
    // The program's first reader in a process sets glibc's heap up for paranoia's buffers
    // (CdAudio.cpp); done here once, so the bare loop finds the same heap whichever side
    // runs first.
    if (auto disc = cdaudio::Disc::Open(gCue)) disc->OpenReader();
    bench::RoundRuns runs(argc, argv, 5);
    benchmark::Initialize(runs.Count(), runs.Args());
    bench::RatioReporter reporter(benchmark::ConsoleReporter::OO_Color);
    runs.Run(reporter, {"BM_ReadTaskIntoStorage", "BM_ReadTaskIntoFloatStorage", "BM_BareParanoiaLoop"});
    std::printf("\n%lld min of audio in %d tracks\n", gSectors / 4500, kTracks);
    bench::PrintRatio(reporter, "read task into the import's 16-bit storage / bare paranoia loop",
                      "BM_ReadTaskIntoStorage", "BM_BareParanoiaLoop", 1.3);
    bench::PrintRatio(reporter, "read task into float storage / bare paranoia loop", "BM_ReadTaskIntoFloatStorage",
                      "BM_BareParanoiaLoop", 0);
    // Processor time of all the process's threads, round by round: what the other
    // programs on the same core add to the real times falls out of it.
    if (const bench::Ratio cpu = reporter.RatioOf("BM_ReadTaskIntoStorage", "BM_BareParanoiaLoop", true))
        bench::PrintRatioLine(reporter, "the same in processor time", cpu, 0);
    EngineShutdown();
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
    benchmark::Shutdown();
    return 0;
}
