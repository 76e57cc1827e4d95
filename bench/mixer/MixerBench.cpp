// The multitrack mixer:
//   mixdown   8 stereo 16-bit 44.1 kHz tracks (unity gain, centre, no effects) through
//             the master stage and the WAV export filter into a 32-bit float WAV, beside
//             `sox -m` of the same files; both outputs must be equal sample for sample.
//             Goal: at least sox's throughput.
//   playback  32 stereo tracks with a volume curve and panning each, played through the
//             session player into the null device on a clock running 5 × real time;
//             the device counts the blocks it had to fill with silence. Goal: 0.
//   snapshot  TransferTo of 32 tracks × 100 clips, both ways, with 1-minute and 1-hour
//             clips. Goal: well under 16 ms, the same for both lengths.
//
// SONAVELLE_BENCH_MINUTES sets the tracks' length (default 60). The track files are
// generated once into <build>/bench-data/mixer and kept for later runs.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "common/engine/Devices.h"
#include "common/engine/Filters.h"
#include "common/engine/Mixer.h"
#include "sonorith/devices/Clock.h"
#include "sonorith/devices/Drivers.h"
#include "sonorith/filters/FilterClasses.h"

namespace {

constexpr int kRate = 44100;
constexpr int kTracks = 8;

std::string gFolder;  // private to the run
std::string gData;    // the kept track files
long long gFrames = 0;

// A 16-bit stereo file of two tones of its own at an eighth of full scale at most, so the
// sum of eight stays below full scale and sox does not clip.
bool WriteQuietWave(const std::string& path, int index) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    std::vector<short> block(static_cast<std::size_t>(kRate) * 2);
    bool ok = true;
    for (long long done = 0; ok && done < gFrames; done += kRate) {
        const long long n = std::min<long long>(kRate, gFrames - done);
        for (long long i = 0; i < n; ++i) {
            const double t = static_cast<double>(done + i) / kRate;
            for (int c = 0; c < 2; ++c)
                block[static_cast<std::size_t>(2 * i + c)] = static_cast<short>(
                    std::lrint(4000 * std::sin(2 * M_PI * (110.0 * (index + 1) + 3 * c) * t)));
        }
        ok = sf_writef_short(f, block.data(), n) == n;
    }
    return sf_close(f) == 0 && ok;
}

const std::vector<std::string>& TrackFiles() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> paths;
        std::filesystem::create_directories(gData);
        for (int i = 0; i < kTracks; ++i) {
            const std::string path = gData + "/t" + std::to_string(i + 1) + "_" + std::to_string(gFrames) + ".wav";
            if (!std::filesystem::exists(path)) {
                const std::string part = path + ".part";
                if (!WriteQuietWave(part, i)) return std::vector<std::string>{};
                std::filesystem::rename(part, path);
            }
            paths.push_back(path);
        }
        return paths;
    }();
    return files;
}

CComPtr<IMixer> MixerOf(const std::vector<std::string>& files) {
    auto mixer = bench::Create<IMixer>(CLSID_Mixer);
    for (const std::string& file : files) {
        auto track = bench::Create<ITrack>(CLSID_Track);
        auto source = bench::Create<IWaveSource>(CLSID_FileWaveSource);
        source->SetFormat(kRate, 2, 16);
        if (CComQIPtr<IFileSource>(source)->OpenFile(CComBSTR(file.c_str())) != S_OK) return nullptr;
        VARIANT_BOOL done = VARIANT_FALSE;
        while (source->IsReleased(&done) == S_OK && !done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        track->InsertClip(0, source, nullptr);
        mixer->InsertTrack(-1, track);
    }
    return mixer;
}

void SetSeconds(benchmark::State& state) {
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * gFrames / kRate, benchmark::Counter::kIsRate);
}

bool SameSamples(const std::string& a, const std::string& b) {
    SF_INFO ia{}, ib{};
    SNDFILE* fa = sf_open(a.c_str(), SFM_READ, &ia);
    SNDFILE* fb = sf_open(b.c_str(), SFM_READ, &ib);
    bool same = fa && fb && ia.frames == ib.frames && ia.channels == ib.channels;
    std::vector<float> x(65536), y(65536);
    for (sf_count_t done = 0; same && done < ia.frames;) {
        const sf_count_t n = sf_readf_float(fa, x.data(), 65536 / ia.channels);
        if (n <= 0 || sf_readf_float(fb, y.data(), n) != n) same = false;
        for (sf_count_t i = 0; same && i < n * ia.channels; ++i) same = x[i] == y[i];
        done += n;
    }
    if (fa) sf_close(fa);
    if (fb) sf_close(fb);
    return same;
}

void BM_MixdownToFloatWav(benchmark::State& state) {
    const auto& files = TrackFiles();
    if (files.empty()) return state.SkipWithError("cannot write the track files");
    auto mixer = MixerOf(files);
    if (!mixer) return state.SkipWithError("cannot open the track files");
    const std::string out = gFolder + "/mix.wav";
    for (auto _ : state) {
        auto mixdown = bench::Create<IMixdownSource>(CLSID_MixdownSource);
        auto master = bench::Create<IMasterProcessor>(CLSID_MasterProcessor);
        mixdown->SetFormat(kRate, 2);
        mixdown->SetMixer(mixer);
        master->SetSource(CComQIPtr<IWaveData>(mixdown));
        master->SetMixer(mixer);
        auto filter = bench::Create<IExportFilter>(CLSID_WaveExport);
        if (!filter || filter->SetResolution(32) != S_OK ||
            filter->Open(CComBSTR(out.c_str()), CComQIPtr<IWaveData>(master)) != S_OK)
            return state.SkipWithError("cannot open the export");
        if (testcommon::RunEngineTask(filter) != S_OK) return state.SkipWithError("export failed");
    }
    SetSeconds(state);
}

void BM_SoxMix(benchmark::State& state) {
    const auto& files = TrackFiles();
    if (files.empty()) return state.SkipWithError("cannot write the track files");
    std::vector<std::string> args{"sox", "-m"};
    for (const auto& f : files) args.insert(args.end(), {"-v", "1", f});
    const std::string out = gFolder + "/sox.wav";
    args.insert(args.end(), {"-e", "floating-point", "-b", "32", out});
    for (auto _ : state)
        if (!bench::RunProgram(args)) return state.SkipWithError("sox failed or is not installed");
    SetSeconds(state);
    if (!SameSamples(gFolder + "/mix.wav", out)) state.SkipWithError("the two mixes differ");
}

// A clock running `speed` times faster than the steady clock.
class FastClock final : public sonorith::devices::Clock {
public:
    explicit FastClock(int speed) : speed_(speed), start_(std::chrono::steady_clock::now()) {}
    std::int64_t Now() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count() *
               speed_;
    }
    bool SleepUntil(std::int64_t deadline, std::stop_token stop) override {
        while (!stop.stop_requested()) {
            const std::int64_t left = deadline - Now();
            if (left <= 0) return true;
            std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<std::int64_t>(left / speed_ + 1, 2000000)));
        }
        return false;
    }

private:
    int speed_;
    std::chrono::steady_clock::time_point start_;
};

void BM_PlaybackHeadroom(benchmark::State& state) {
    const LONGLONG length = 10LL * 60 * kRate;
    auto mixer = bench::Create<IMixer>(CLSID_Mixer);
    std::vector<float> block(kRate * 2);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = 0.01f * std::sin(0.01f * static_cast<float>(i));
    CSafeArray samples(VT_R4, static_cast<ULONG>(block.size()));
    std::copy(block.begin(), block.end(), samples.data<float>());
    for (int t = 0; t < 32; ++t) {
        auto track = bench::Create<ITrack>(CLSID_Track);
        auto source = bench::Create<IWaveSource>(CLSID_FileWaveSource);
        source->SetFormat(kRate, 2, 16);
        source->Prepare();
        source->SetData(bench::StoreRepeated(samples, kRate, 2, length));
        track->InsertClip(0, source, nullptr);
        std::vector<unsigned char> curve(5 + 12 * 3);
        curve[0] = 1;
        const std::int32_t n = 3;
        std::memcpy(&curve[1], &n, 4);
        const std::pair<std::int64_t, float> points[] = {{0, 0.5f}, {length / 2, 1.5f}, {length, 0.8f}};
        for (int i = 0; i < 3; ++i) {
            std::memcpy(&curve[5 + 12 * i], &points[i].first, 8);
            std::memcpy(&curve[13 + 12 * i], &points[i].second, 4);
        }
        CComQIPtr<IKeyedValues> values(track);
        values->SetValue(kVolumeCurveKey, curve.data(), static_cast<ULONG>(curve.size()));
        const struct {
            float x, y;
            LONG mode;
        } pan{-1.0f + t / 16.0f, 0.0f, 0};
        values->SetValue(kPanningKey, &pan, sizeof pan);
        mixer->InsertTrack(-1, track);
    }
    LONGLONG underruns = 0, late = 0;
    for (auto _ : state) {
        auto driver = sonorith::devices::CreateOutputDriver(sonorith::devices::DriverKind::Null,
                                                            std::make_shared<FastClock>(5));
        // At five times real time the default 150 ms buffer would last 30 ms of wall time;
        // the same wall-time margin as a device playing in real time keeps this a test
        // of rendering speed rather than of the scheduler.
        driver->SetLatency(150 * 5);
        auto player = bench::Create<ISessionPlayer>(CLSID_SessionPlayer);
        player->SetFormat(kRate, 2);
        player->SetOutputDriver(driver);
        mixer->SetPlayer(player);
        player->Play(0, VARIANT_FALSE);
        VARIANT_BOOL playing = VARIANT_TRUE;
        while (player->GetState(&playing, nullptr, nullptr) == S_OK && playing)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        CComQIPtr<IPlaybackStatistics> stats(driver);
        stats->GetUnderrunCount(&underruns);
        stats->GetLateDeviceCount(&late);
    }
    state.counters["underruns"] = static_cast<double>(underruns);
    // The null device's own thread waking later than its buffer lasts (machine load).
    state.counters["late_device"] = static_cast<double>(late);
}

void BM_SnapshotBothWays(benchmark::State& state) {
    const LONGLONG clipFrames = state.range(0) * 60 * kRate;
    auto mixer = bench::Create<IMixer>(CLSID_Mixer);
    CSafeArray samples(VT_R4, kRate * 2);
    auto audio = bench::StoreRepeated(samples, kRate, 2, clipFrames);
    for (int t = 0; t < 32; ++t) {
        auto track = bench::Create<ITrack>(CLSID_Track);
        for (int c = 0; c < 100; ++c) {
            auto source = bench::Create<IWaveSource>(CLSID_FileWaveSource);
            source->Prepare();
            source->SetData(audio);
            track->InsertClip(c * clipFrames, source, nullptr);
        }
        mixer->InsertTrack(-1, track);
    }
    for (auto _ : state) {
        auto snapshot = bench::Create<IMixer>(CLSID_Mixer);
        mixer->TransferTo(snapshot);
        snapshot->TransferTo(mixer);
    }
    state.SetLabel(std::to_string(state.range(0)) + " min clips");
}

BENCHMARK(BM_MixdownToFloatWav)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_SoxMix)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PlaybackHeadroom)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SnapshotBothWays)->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    gFrames = bench::MinutesFromEnvironment(60) * 60 * kRate;
    gData = (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bench-data" / "mixer").string();
    gFolder = bench::MakePrivateFolder("sonavelle_mixer_bench");
    SonorithRegisterStaticClasses();
    sonorith::RegisterFiltersStaticClasses();
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kImportFiltersKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
        RegSetStringValue(key, "Wave", GuidToString(CLSID_WaveImport));
        RegCloseKey(key);
    }
    bench::DefaultRuns runs(argc, argv, 3);
    benchmark::Initialize(runs.Count(), runs.Args());
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%lld min per track\n", gFrames / kRate / 60);
    // Speed against sox's: sox's time over ours, round by round.
    if (const bench::Ratio speed = reporter.RatioOf("BM_SoxMix", "BM_MixdownToFloatWav")) {
        const double seconds = static_cast<double>(gFrames) / kRate;
        std::printf("mixdown %.1f x real time, sox -m %.1f x real time (medians)\n", seconds / speed.theirs,
                    seconds / speed.ours);
        bench::PrintRatioLine(reporter, "mixdown speed / sox -m's (sox's time / ours)", speed, 1.0, false);
    } else {
        bench::PrintRatioFailure(reporter, "mixdown speed / sox -m's", "BM_MixdownToFloatWav", "BM_SoxMix", 1.0);
    }
    EngineShutdown();
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
    benchmark::Shutdown();
    return 0;
}
