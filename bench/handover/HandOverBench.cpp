// An hour of 44.1 kHz stereo handed over through the channel into a new document (a
// sender thread writes the request as another program would; the editor's listener
// unmarshals it through a wave storage and the user-interface side puts it into the
// document), beside importing the same audio from a 16-bit WAV file with the engine's
// import filter. Prints the ratio and the receiver's peak memory during the hand-over;
// BM_HandOverFloat sends the same audio as floats, the form of older senders.
// SONAVELLE_BENCH_MINUTES shortens the audio.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "common/engine/Filters.h"
#include "editor/AudioDoc.h"
#include "services/HandOver.h"
#include "tests/common/HandOverClient.h"
#include "tests/doc/DocHarness.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
long long gFrames = 0;
std::string gFolder;
long gPeakKb = 0;
long gBaseKb = 0;

const std::string& HourLongWave() {
    static const std::string path = [] {
        std::string p = gFolder + "/hour.wav";
        return bench::WriteMusicWave(p, kRate, kChannels, gFrames) ? p : std::string();
    }();
    return path;
}

long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

// Sends the whole hour as one request: header and block, then the samples in 64 Ki-frame
// slices of a repeated pattern, as a program streaming its audio would: as the 16-bit
// integers the document keeps (the engine's marshalling), or as floats (the older form).
std::optional<std::int32_t> SendHour(const std::string& path, bool floats) {
    const std::string folder = path.substr(0, path.rfind('/')), name = path.substr(path.rfind('/') + 1);
    const int fd = win::ConnectHandOver(folder, name);
    if (fd < 0) return std::nullopt;
    const std::size_t sampleSize = floats ? 4 : 2;
    const std::uint64_t sampleBytes = std::uint64_t(gFrames) * kChannels * sampleSize;
    std::vector<std::uint8_t> head;
    handover::PutU32(head, 1);
    handover::PutU32(head, std::uint32_t(32 + 24 + sampleBytes));
    std::vector<std::uint8_t> wave =
        handover::WaveBytes(kRate, kChannels, 16, std::uint64_t(gFrames), {}, "SVWV", floats ? 1 : 2);
    std::vector<std::uint8_t> block = handover::Block(0xFFFF, wave);
    // The block's n counts the samples still to come.
    const std::uint32_t n = std::uint32_t(24 + sampleBytes);
    std::memcpy(block.data() + 28, &n, 4);
    head.insert(head.end(), block.begin(), block.end());
    std::vector<std::uint8_t> slice(65536 * kChannels * sampleSize);
    for (std::size_t i = 0; i < slice.size() / sampleSize; ++i) {
        const int v = int(i % 509) - 254;
        if (floats) {
            const float f = float(v) / 256.0f;
            std::memcpy(slice.data() + 4 * i, &f, 4);
        } else {
            const auto pcm = std::int16_t(v * 128);
            std::memcpy(slice.data() + 2 * i, &pcm, 2);
        }
    }
    auto sendAll = [fd](const void* data, std::size_t bytes) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        while (bytes > 0) {
            const ssize_t sent = ::send(fd, p, bytes, MSG_NOSIGNAL);
            if (sent <= 0) return false;
            p += sent;
            bytes -= std::size_t(sent);
        }
        return true;
    };
    bool ok = sendAll(head.data(), head.size());
    for (std::uint64_t left = sampleBytes; ok && left > 0;) {
        const std::size_t bytes = std::size_t(std::min<std::uint64_t>(left, slice.size()));
        ok = sendAll(slice.data(), bytes);
        left -= bytes;
    }
    std::uint8_t answer[4];
    const bool answered = ok && ::recv(fd, answer, 4, MSG_WAITALL) == 4;
    ::close(fd);
    if (!answered) return std::nullopt;
    return std::int32_t(answer[0] | answer[1] << 8 | answer[2] << 16 | answer[3] << 24);
}

void HandOver(benchmark::State& state, bool floats) {
    dochar::HeadlessDocUi ui;
    std::vector<std::unique_ptr<CAudioDoc>> docs;
    // The document a new window would get, as the application's handler fills it.
    const int target = AddHandOverTarget([&](const win::HandOverRequest&, IEditableWave* wave) -> std::optional<LRESULT> {
        auto doc = std::make_unique<CAudioDoc>();
        doc->m_bAutoDelete = false;
        IEditableWave* into = doc->GetWave();
        if (wave && SUCCEEDED(into->BeginEdit(0, nullptr))) {
            into->InsertWave(0, wave);
            into->EndEdit();
        }
        docs.push_back(std::move(doc));
        return 2;
    });
    if (!StartHandOverChannel(true)) {
        state.SkipWithError("no channel");
        return;
    }
    const std::string path = HandOverChannelPath();
    // Peak memory from here on.
    std::ofstream("/proc/self/clear_refs") << "5";
    gBaseKb = StatusKb("VmRSS:");
    for (auto _ : state) {
        auto answer = std::async(std::launch::async, [&] { return SendHour(path, floats); });
        while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) ui.host.RunPending();
        ui.host.RunPending();
        if (answer.get() != 2 || docs.empty() || docs.back()->GetLength() != gFrames) {
            state.SkipWithError("the hand-over failed");
            break;
        }
        state.PauseTiming();
        docs.clear();
        state.ResumeTiming();
    }
    gPeakKb = StatusKb("VmHWM:");
    StopHandOverChannel();
    RemoveHandOverTarget(target);
    state.SetBytesProcessed(state.iterations() * gFrames * kChannels * 2);
}

void BM_HandOver(benchmark::State& state) { HandOver(state, false); }
void BM_HandOverFloat(benchmark::State& state) { HandOver(state, true); }

void BM_EngineImport(benchmark::State& state) {
    if (HourLongWave().empty()) {
        state.SkipWithError("cannot write the fixture");
        return;
    }
    for (auto _ : state) {
        if (const char* error = dochar::ImportWithEngine(HourLongWave(), gFrames)) {
            state.SkipWithError(error);
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * gFrames * kChannels * 2);
}

}  // namespace

int main(int argc, char** argv) {
    gFrames = bench::MinutesFromEnvironment(60) * 60 * kRate;
    gFolder = bench::MakePrivateFolder("handover_bench");
    // The channel's folder goes into the run's own folder too.
    setenv("XDG_RUNTIME_DIR", gFolder.c_str(), 1);
    SonorithRegisterStaticClasses();
    benchmark::RegisterBenchmark("BM_HandOver", BM_HandOver)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    benchmark::RegisterBenchmark("BM_HandOverFloat", BM_HandOverFloat)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark("BM_EngineImport", BM_EngineImport)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    // Rounds interleaved at random, so that a change of the machine's load falls on both
    // sides of a ratio alike.
    bench::DefaultRuns runs(argc, argv, 3);
    benchmark::Initialize(runs.Count(), runs.Args());
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    bench::PrintRatio(reporter, "hand-over of the audio into a document / WAV import", "BM_HandOver", "BM_EngineImport", 1.5);
    bench::PrintRatio(reporter, "the same with the samples sent as floats / WAV import", "BM_HandOverFloat",
                      "BM_EngineImport", 0);
    if (gPeakKb > 0)
        std::printf("receiver's peak memory during the hand-over: %ld KiB (%ld KiB above the %ld KiB before it)\n", gPeakKb,
                    gPeakKb - gBaseKb, gBaseKb);
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
    return 0;
}
