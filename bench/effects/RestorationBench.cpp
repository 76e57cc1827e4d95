// The restoration tools.
//   Quietra against `sox IN -n trim 0 5 noiseprof P` + `sox IN OUT noisered P AMOUNT` in the
//   same run, both from the same 16-bit WAV into a new one, at equal noise reduction: on a
//   40-second piece of the fixture the amounts are chosen so that both lower the noise floor
//   (3 … 20 kHz, no tone there) by the same dB: Quietra's amount for sox's 0.3 where its
//   range reaches that, else sox's amount for Quietra at its most (100 %); the run says
//   which; three rounds interleaved at random. Goals: at most 1.0 × sox's time (the median
//   of the rounds' ratios), and at least sox's reduction at no more tone
//   loss (printed with both sides' dB and tone loss on the whole file, and a verdict);
//   Snapstil and Peakmend as × real time on clicked and clipped audio in memory, one thread
//   (goal: at least 10 ×).
//
// The WAV is stereo 48 kHz: five seconds of white noise at −50 dB, then the same noise under
// a 1 kHz tone at −20 dB. SONAVELLE_BENCH_MINUTES sets its length (default 120); the two
// repair tools run over the first ten minutes of the same length. The run works in a
// private folder.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "common/engine/Effects.h"
#include "common/engine/Transform.h"
#include "platform/dsp/Fft.h"
#include "sonorith/effects/EffectBase.h"

namespace {

constexpr int kRate = 48000, kChannels = 2;
constexpr long long kLeadIn = 5LL * kRate;
constexpr long long kBlock = 16384;
constexpr double kTone = 0.1, kNoiseDb = -50;
constexpr std::size_t kN = 2048, kBins = kN / 2 + 1;

std::string gFolder;
long long gFrames = 0;

double gQuietraAmount = 0.5, gSoxAmount = 0.3;  // the amounts the timed lines run at
bool gReachesSox = true;  // whether Quietra's range reaches sox's reduction at 0.3

std::string In() { return gFolder + "/noisy.wav"; }
std::string Piece() { return gFolder + "/piece.wav"; }
std::string Ours() { return gFolder + "/quietra.wav"; }
std::string Sox() { return gFolder + "/sox.wav"; }

// The noisy fixture of `frames` frames at `path`.
bool WriteNoisy(const std::string& path, long long frames) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    std::mt19937 rng(4);
    std::normal_distribution<float> noise(0, float(std::pow(10.0, kNoiseDb / 20)));
    std::vector<float> block(std::size_t(kBlock) * kChannels);
    bool ok = true;
    for (long long at = 0; ok && at < frames; at += kBlock) {
        const long long n = std::min(kBlock, frames - at);
        for (long long i = 0; i < n; ++i) {
            const long long t = at + i;
            const float tone = t < kLeadIn ? 0.0f : float(kTone * std::sin(2 * M_PI * 1000 * double(t % kRate) / kRate));
            for (int c = 0; c < kChannels; ++c) block[std::size_t(i * kChannels + c)] = tone + noise(rng);
        }
        ok = sf_writef_float(f, block.data(), n) == n;
    }
    return sf_close(f) == 0 && ok;
}

// The noisy fixture, written once.
bool MakeNoisy() {
    static const bool made = WriteNoisy(In(), gFrames);
    return made;
}

// The averaged profile of the lead-in: Hamming-windowed 2048-point frames every 1024 of the
// channels' mean, the transform scaled by 1/sqrt(2048), magnitudes averaged.
bool LeadInProfile(SNDFILE* f, std::vector<float>& profile) {
    std::vector<float> audio(std::size_t(kLeadIn) * kChannels);
    if (sf_readf_float(f, audio.data(), kLeadIn) != kLeadIn) return false;
    dsp::RealFft fft{int(kN)};
    std::vector<float> frame(kN + 2);
    std::vector<double> sum(kBins, 0.0);
    int frames = 0;
    for (std::size_t at = 0; at + kN <= std::size_t(kLeadIn); at += kN / 2, ++frames) {
        for (std::size_t i = 0; i < kN; ++i) {
            float mean = 0;
            for (int c = 0; c < kChannels; ++c) mean += audio[(at + i) * kChannels + std::size_t(c)];
            frame[i] = mean / kChannels * float(0.54 - 0.46 * std::cos(2 * M_PI * double(i) / double(kN)));
        }
        fft.Forward(frame.data());
        for (std::size_t k = 0; k < kBins; ++k) sum[k] += std::hypot(frame[2 * k], frame[2 * k + 1]);
    }
    profile.resize(kBins);
    for (std::size_t k = 0; k < kBins; ++k) profile[k] = float(sum[k] / frames);
    return sf_seek(f, 0, SEEK_SET) == 0;
}

// IN through Quietra at `amount` into OUT, as the sox pair does: profile of the lead-in,
// then the whole.
bool RunQuietra(const std::string& inPath, const std::string& outPath, double amount) {
    CComPtr<IAudioTransform> effect = bench::Create<IAudioTransform>(CLSID_Quietra);
    CComQIPtr<ITransformParameters> amounts(effect);
    CComQIPtr<INoiseProfile> noise(effect);
    if (!amounts || !noise || effect->Init(kRate, kChannels) != S_OK) return false;
    amounts->SetParameter(0, float(amount));
    SF_INFO info{};
    SNDFILE* in = sf_open(inPath.c_str(), SFM_READ, &info);
    if (!in) return false;
    SF_INFO outInfo = info;
    SNDFILE* out = sf_open(outPath.c_str(), SFM_WRITE, &outInfo);
    std::vector<float> profile;
    bool ok = out && LeadInProfile(in, profile);
    if (ok) {
        SAFEARRAY* a = sonorith::effects::NewFloatBlock(profile.data(), profile.size());
        ok = noise->SetNoiseProfile(a) == S_OK;
        SafeArrayDestroy(a);
    }
    std::vector<float> block(std::size_t(kBlock) * kChannels);
    auto write = [&](SAFEARRAY* a) {
        const auto frames = sf_count_t(SafeArrayElementCount(a) / kChannels);
        return sf_writef_float(out, static_cast<const float*>(a->pvData), frames) == frames;
    };
    for (sf_count_t n; ok && (n = sf_readf_float(in, block.data(), kBlock)) > 0;) {
        SAFEARRAY* a = sonorith::effects::NewFloatBlock(block.data(), std::size_t(n) * kChannels);
        SAFEARRAY* result = nullptr;
        ok = effect->Process(a, &result) == S_OK && write(result ? result : a);
        SafeArrayDestroy(a);
        SafeArrayDestroy(result);
    }
    SAFEARRAY* tail = nullptr;
    if (ok && effect->Drain(&tail) == S_OK && tail) ok = write(tail);
    SafeArrayDestroy(tail);
    sf_close(in);
    if (out) ok = sf_close(out) == 0 && ok;
    return ok;
}

void BM_Quietra(benchmark::State& state) {
    if (!MakeNoisy()) return state.SkipWithError("cannot write the fixture");
    for (auto _ : state)
        if (!RunQuietra(In(), Ours(), gQuietraAmount)) return state.SkipWithError("the run failed");
}

// IN through sox's noise profile and noisered at `amount` into OUT.
bool RunSox(const std::string& in, const std::string& out, double amount) {
    const std::string profile = gFolder + "/noise.prof";
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", amount);
    return bench::RunProgram({"sox", in, "-n", "trim", "0", "5", "noiseprof", profile}) &&
           bench::RunProgram({"sox", in, out, "noisered", profile, text});
}

void BM_SoxNoisered(benchmark::State& state) {
    if (!MakeNoisy()) return state.SkipWithError("cannot write the fixture");
    for (auto _ : state)
        if (!RunSox(In(), Sox(), gSoxAmount)) return state.SkipWithError("sox failed or is not installed");
}

// Music with a click every half second, clipped at 0.5: one channel's worth per channel.
std::vector<float> Damaged(long long frames) {
    std::vector<float> v(std::size_t(frames) * kChannels);
    std::mt19937 rng(8);
    for (long long i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        for (int c = 0; c < kChannels; ++c) {
            const double x = 0.4 * std::sin(2 * M_PI * (220.0 + 110 * c) * t) + 0.3 * std::sin(2 * M_PI * 1250 * t + c);
            v[std::size_t(i * kChannels + c)] = float(std::clamp(x, -0.5, 0.5));
        }
        if (i % (kRate / 2) == 100)
            for (int w = 0; w < 8; ++w) v[std::size_t((i + w) * kChannels)] += (rng() % 2 ? 0.3f : -0.3f);
    }
    return v;
}

void BM_Repair(benchmark::State& state, const CLSID& clsid) {
    static const std::vector<float> audio = Damaged(std::min<long long>(gFrames, 10LL * 60 * kRate));
    CComPtr<IAudioTransform> effect = bench::Create<IAudioTransform>(clsid);
    if (!effect || effect->Init(kRate, kChannels) != S_OK) return state.SkipWithError("cannot make the effect");
    CComQIPtr<ITransformParameters>(effect)->SetParameter(0, 0.5f);
    for (auto _ : state) {
        effect->Reset();
        std::size_t frames = 0;
        for (std::size_t at = 0; at < audio.size(); at += std::size_t(kBlock) * kChannels) {
            SAFEARRAY* a = sonorith::effects::NewFloatBlock(audio.data() + at, std::min(audio.size() - at, std::size_t(kBlock) * kChannels));
            SAFEARRAY* result = nullptr;
            effect->Process(a, &result);
            frames += SafeArrayElementCount(result ? result : a) / kChannels;
            SafeArrayDestroy(a);
            SafeArrayDestroy(result);
        }
        SAFEARRAY* tail = nullptr;
        effect->Drain(&tail);
        if (tail) frames += SafeArrayElementCount(tail) / kChannels;
        SafeArrayDestroy(tail);
        if (frames * kChannels != audio.size()) return state.SkipWithError("frames lost");
    }
    state.counters["x_real_time"] = benchmark::Counter(double(audio.size() / kChannels) / kRate * double(state.iterations()), benchmark::Counter::kIsRate);
}
void BM_Snapstil(benchmark::State& state) { BM_Repair(state, CLSID_Snapstil); }
void BM_Peakmend(benchmark::State& state) { BM_Repair(state, CLSID_Peakmend); }

#define RESTORATION_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)
RESTORATION_BENCH(BM_Quietra);
RESTORATION_BENCH(BM_SoxNoisered);
BENCHMARK(BM_Snapstil)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Peakmend)->Unit(benchmark::kMillisecond)->Iterations(1);

// Noise power in 3 … 20 kHz and the 1 kHz tone's amplitude over 30 s after the lead-in,
// channel 0 of a WAV; false when it cannot be read.
bool Measure(const std::string& path, double& noiseDb, double& tone) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return false;
    const long long from = kLeadIn + kRate, frames = std::min<long long>(30LL * kRate, info.frames - from);
    std::vector<float> audio(std::size_t(std::max(frames, 0LL)) * std::size_t(info.channels));
    const bool ok = frames > 4096 && sf_seek(f, from, SEEK_SET) == from && sf_readf_float(f, audio.data(), frames) == frames;
    sf_close(f);
    if (!ok) return false;
    constexpr std::size_t n = 4096;
    dsp::RealFft fft{int(n)};
    std::vector<float> frame(n + 2);
    double power = 0;
    std::complex<double> sum = 0;
    for (long long i = 0; i < frames; ++i)
        sum += double(audio[std::size_t(i) * std::size_t(info.channels)]) * std::polar(1.0, -2 * M_PI * 1000 * double(from + i) / kRate);
    tone = 2 * std::abs(sum) / double(frames);
    for (std::size_t at = 0; at + n <= std::size_t(frames); at += n / 2) {
        for (std::size_t i = 0; i < n; ++i)
            frame[i] = audio[(at + i) * std::size_t(info.channels)] * float(0.5 - 0.5 * std::cos(2 * M_PI * double(i) / n));
        fft.Forward(frame.data());
        for (std::size_t k = 3000 * n / kRate; k <= 20000 * n / kRate; ++k)
            power += double(frame[2 * k]) * frame[2 * k] + double(frame[2 * k + 1]) * frame[2 * k + 1];
    }
    noiseDb = 10 * std::log10(power);
    return true;
}

// How far a run lowered the noise floor below its input's, in dB, and its tone's change
// in dB; false when either file cannot be measured.
bool Reduction(const std::string& in, const std::string& out, double& reduction, double& toneDb) {
    double inNoise = 0, inTone = 0, noise = 0, tone = 0;
    if (!Measure(in, inNoise, inTone) || !Measure(out, noise, tone) || inTone <= 0 || tone <= 0) return false;
    reduction = inNoise - noise;
    toneDb = 20 * std::log10(tone / inTone);
    return true;
}

// The amount in [low, high] at which `reduce` (amount → dB, -1 on a failure) lowers the
// floor by `target` dB, by bisection on the 40-second piece (the reduction grows with the
// amount); -1 on a failure.
template <class Reduce>
double AmountFor(double target, double low, double high, Reduce reduce) {
    for (int step = 0; step < 10; ++step) {
        const double middle = (low + high) / 2, got = reduce(middle);
        if (got < 0) return -1;
        (got < target ? low : high) = middle;
    }
    return (low + high) / 2;
}

// Chooses the amounts of the timed lines so both lower the floor by the same dB; prints
// which side was matched to which.
bool Calibrate() {
    if (!WriteNoisy(Piece(), 40LL * kRate)) return false;
    const std::string ours = gFolder + "/piece-quietra.wav", theirs = gFolder + "/piece-sox.wav";
    auto quietra = [&](double amount) {
        double dB = 0, tone = 0;
        return RunQuietra(Piece(), ours, amount) && Reduction(Piece(), ours, dB, tone) ? dB : -1;
    };
    auto sox = [&](double amount) {
        double dB = 0, tone = 0;
        return RunSox(Piece(), theirs, amount) && Reduction(Piece(), theirs, dB, tone) ? dB : -1;
    };
    const double soxDefault = sox(0.3), quietraMost = quietra(1.0);
    if (soxDefault < 0 || quietraMost < 0) return false;
    std::printf("on a 40 s piece: sox noisered 0.3 lowers the floor by %.1f dB, Quietra at 100 %% by %.1f dB\n",
                soxDefault, quietraMost);
    gReachesSox = quietraMost >= soxDefault;
    if (gReachesSox) {
        gSoxAmount = 0.3;
        gQuietraAmount = AmountFor(soxDefault, 0.0, 1.0, quietra);
        std::printf("equal reduction: Quietra's amount chosen for sox's 0.3: %.1f %%\n", gQuietraAmount * 100);
    } else {
        gQuietraAmount = 1.0;
        gSoxAmount = AmountFor(quietraMost, 0.0, 0.3, sox);
        std::printf("equal reduction: Quietra cannot reach sox 0.3 within 0 … 100 %%; sox's amount chosen for "
                    "Quietra at 100 %%: %.4f\n",
                    gSoxAmount);
    }
    std::remove(ours.c_str());
    std::remove(theirs.c_str());
    return gQuietraAmount >= 0 && gSoxAmount >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    gFrames = bench::MinutesFromEnvironment(120) * 60 * kRate;
    gFolder = bench::MakePrivateFolder("sonavelle_restoration_bench");
    SonorithRegisterStaticClasses();
    bench::DefaultRuns runs(argc, argv, 3);
    benchmark::Initialize(runs.Count(), runs.Args());
    if (!Calibrate()) std::fprintf(stderr, "the amounts for equal reduction could not be found; 0.5 and 0.3 run\n");
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%lld min of audio\n", gFrames / kRate / 60);
    char what[128];
    std::snprintf(what, sizeof what, "Quietra %.1f %% / sox noiseprof + noisered %.4f (equal reduction)",
                  gQuietraAmount * 100, gSoxAmount);
    bench::PrintRatio(reporter, what, "BM_Quietra", "BM_SoxNoisered", 1.0);
    double ourDb = 0, ourTone = 0, soxDb = 0, soxTone = 0;
    const bool measured = Reduction(In(), Ours(), ourDb, ourTone) && Reduction(In(), Sox(), soxDb, soxTone);
    if (measured) {
        std::printf("%-8s noise floor %6.2f dB lower, tone %+6.3f dB\n", "Quietra", ourDb, ourTone);
        std::printf("%-8s noise floor %6.2f dB lower, tone %+6.3f dB\n", "sox", soxDb, soxTone);
        // Within a tenth of a dB counts as equal: the amounts were matched on a piece.
        const bool toneKept = ourDb >= soxDb - 0.1 && ourTone >= soxTone - 0.01;
        std::printf("at equal reduction, no more tone loss than sox: %s\n", toneKept ? "yes" : "no");
        std::printf("quality (goal: at least sox 0.3's reduction at no more tone loss): %s%s\n",
                    reporter.Holds("Quietra's quality: at least sox 0.3's reduction at no more tone loss",
                                   gReachesSox && toneKept)
                        ? "met"
                        : "NOT met",
                    gReachesSox ? "" : " (Quietra's range does not reach sox 0.3's reduction)");
    }
    const double seconds = double(std::min<long long>(gFrames, 10LL * 60 * kRate)) / kRate;
    for (const char* name : {"BM_Snapstil", "BM_Peakmend"})
        if (const std::vector<double> rounds = reporter.Rounds(name); !rounds.empty()) {
            std::vector<double> speeds;
            for (double r : rounds) speeds.push_back(seconds / r);
            const double speed = bench::MedianOf(speeds);
            std::printf("%-9s %7.1f x real time (median of %zu rounds, %.1f … %.1f; goal: at least 10, %s)\n", name + 3,
                        speed, speeds.size(), *std::min_element(speeds.begin(), speeds.end()),
                        *std::max_element(speeds.begin(), speeds.end()),
                        bench::RatioReporter::Verdict(reporter.Goal(std::string(name + 3) + " × real time", speed, 10, false)));
        }
    EngineShutdown();
    std::error_code ec;
    std::filesystem::remove_all(gFolder, ec);
    benchmark::Shutdown();
    return 0;
}
