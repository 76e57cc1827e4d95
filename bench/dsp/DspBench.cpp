// The signal primitives beside the libraries called directly, in one run:
//  - the real FFT beside FFTW's own r2c plan (same N + 2 layout, 1/sqrt(N) pass on both);
//    goal ≤ 1.05 × FFTW's time;
//  - rate conversion (44.1→48, 48→44.1, 96→44.1 kHz stereo, SONAVELLE_BENCH_MINUTES minutes
//    in 16384-frame blocks, 10 by default) beside libsamplerate's best sinc and libsoxr HQ and
//    VHQ; goals: SNR ≥ libsamplerate best's, time ≤ 1.0 × its time and ≤ 1.1 × soxr VHQ's
//    with the converter's own filter (a flat pass band); the library's default VHQ filter is
//    shown beside it. Every converter reads the same input into the same kind of buffer; the
//    runs are interleaved and repeated, each ratio the median of the rounds'; the converter and
//    that library call also run in lock step, block by block, which holds under load;
//  - the audio queue beside a plain memcpy ring; goal ≤ 1.2 ×.
// Every line is repeated (5 times by default) in random order with the others.
#include "bench/RatioReporter.h"
#include "common/AudioResampler.h"
#include "platform/dsp/RateConverter.h"
#include "processing/RealFFT.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <samplerate.h>
#include <soxr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

// ---------------------------------------------------------------- FFT

std::vector<float> Noise(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<float> v(n);
    for (float& x : v) x = d(random);
    return v;
}

void FftCounters(benchmark::State& state, int n) {
    // benchFFT's figure for real transforms: 2.5 N log2 N / 2 flops per transform.
    state.counters["MFlops"] = benchmark::Counter(2.5 * n * std::log2(double(n)) / 2 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RealFFT(benchmark::State& state) {
    const int n = int(state.range(0));
    CRealFFT fft;
    fft.Init(n);
    const auto input = Noise(n, 1);
    float* frame = dsp::AllocAligned(n + 2);
    for (auto _ : state) {
        std::memcpy(frame, input.data(), sizeof(float) * n);
        fft.Forward(frame);
        benchmark::DoNotOptimize(frame[2]);
    }
    dsp::FreeAligned(frame);
    fft.Release();
    FftCounters(state, n);
}
BENCHMARK(BM_RealFFT)->RangeMultiplier(4)->Range(256, 65536);

void BM_FftwDirect(benchmark::State& state) {
    const int n = int(state.range(0));
    float* frame = fftwf_alloc_real(n + 2);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, frame, reinterpret_cast<fftwf_complex*>(frame), FFTW_MEASURE);
    const auto input = Noise(n, 1);
    const float scale = float(1.0 / std::sqrt(double(n)));
    for (auto _ : state) {
        std::memcpy(frame, input.data(), sizeof(float) * n);
        fftwf_execute(plan);
        for (int i = 0; i < n + 2; ++i) frame[i] *= scale;
        benchmark::DoNotOptimize(frame[2]);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(frame);
    FftCounters(state, n);
}
BENCHMARK(BM_FftwDirect)->RangeMultiplier(4)->Range(256, 65536);

// ---------------------------------------------------------------- rate conversion

constexpr int kBlock = 16384;
constexpr int kChannels = 2;

// One streaming converter: feed blocks, then finish.
struct Converter {
    std::function<void(const float*, size_t, std::vector<float>&)> process;
    std::function<void(std::vector<float>&)> finish;
};

using Factory = std::function<Converter(int in, int out, int channels)>;

// The converter itself, streaming into the caller's buffer as the library's own calls below do.
Converter Ours(int in, int out, int channels) {
    auto r = std::make_shared<dsp::RateConverter>();
    r->Init(in, out, unsigned(channels));
    return {[r](const float* data, size_t frames, std::vector<float>& result) { r->Process(data, frames, result); },
            [r](std::vector<float>& result) { r->Flush(result); }};
}

// The engine's resampler as the conversion tasks drive it: a block array in, one out.
Converter OursInBlocks(int in, int out, int channels) {
    auto r = std::make_shared<CAudioResampler>();
    r->Init(in, out, short(channels), short(channels));
    auto take = [](SAFEARRAY* a, std::vector<float>& out) {
        void* data = nullptr;
        const ULONG n = SafeArrayElementCount(a);
        if (n && SUCCEEDED(SafeArrayAccessData(a, &data))) {
            out.insert(out.end(), static_cast<float*>(data), static_cast<float*>(data) + n);
            SafeArrayUnaccessData(a);
        }
        SafeArrayDestroy(a);
    };
    auto block = std::make_shared<CSafeArray>();
    return {[r, take, block, channels](const float* in, size_t frames, std::vector<float>& out) {
                if (block->size() != frames * channels) *block = CSafeArray(VT_R4, ULONG(frames * channels));
                std::memcpy(block->data<float>(), in, sizeof(float) * frames * channels);
                r->Write(block->get());
                SAFEARRAY* result = nullptr;
                r->Read(&result);
                take(result, out);
            },
            [r, take](std::vector<float>& out) {
                SAFEARRAY* result = nullptr;
                r->Flush(&result);
                take(result, out);
            }};
}

Converter Soxr(int in, int out, int channels, unsigned long recipe, unsigned long flags = 0) {
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t q = soxr_quality_spec(recipe, 0);
    q.flags |= flags;
    soxr_runtime_spec_t rt = soxr_runtime_spec(1);
    std::shared_ptr<soxr> s(soxr_create(in, out, channels, nullptr, &io, &q, &rt), soxr_delete);
    const double ratio = double(out) / in;
    auto run = [s, ratio, channels](const float* data, size_t frames, std::vector<float>& result) {
        const size_t room = size_t(frames * ratio) + 1024;
        size_t done = 0;
        for (;;) {
            const size_t base = result.size();
            result.resize(base + room * channels);
            size_t used = 0, produced = 0;
            soxr_process(s.get(), data ? data + done * channels : nullptr, data ? frames - done : 0, &used,
                         result.data() + base, room, &produced);
            result.resize(base + produced * channels);
            done += used;
            if (data ? done >= frames && produced < room : produced == 0) return;
        }
    };
    return {run, [run](std::vector<float>& result) { run(nullptr, 0, result); }};
}

Converter SamplerateBest(int in, int out, int channels) {
    int error = 0;
    std::shared_ptr<SRC_STATE> s(src_new(SRC_SINC_BEST_QUALITY, channels, &error), src_delete);
    const double ratio = double(out) / in;
    auto run = [s, ratio, channels](const float* data, size_t frames, std::vector<float>& result, bool last) {
        std::vector<float> silence(channels, 0.0f);
        SRC_DATA d{};
        d.data_in = data ? data : silence.data();
        d.input_frames = long(data ? frames : 0);
        d.src_ratio = ratio;
        d.end_of_input = last;
        for (;;) {
            const long room = long(frames * ratio) + 4096;
            const size_t base = result.size();
            result.resize(base + size_t(room) * channels);
            d.data_out = result.data() + base;
            d.output_frames = room;
            src_process(s.get(), &d);
            result.resize(base + size_t(d.output_frames_gen) * channels);
            d.data_in += d.input_frames_used * channels;
            d.input_frames -= d.input_frames_used;
            if (d.input_frames <= 0 && (last ? d.output_frames_gen == 0 : d.output_frames_gen < room)) return;
        }
    };
    return {[run](const float* data, size_t frames, std::vector<float>& result) { run(data, frames, result, false); },
            [run](std::vector<float>& result) { run(nullptr, 0, result, true); }};
}

struct Rates {
    int in, out;
};
const Rates kRates[] = {{44100, 48000}, {48000, 44100}, {96000, 44100}};

const struct Implementation {
    const char* name;
    Factory make;
} kImplementations[] = {
    {"ours", Ours},
    {"libsamplerate best", SamplerateBest},
    {"ours in block arrays", OursInBlocks},
    {"soxr HQ", [](int i, int o, int c) { return Soxr(i, o, c, SOXR_HQ); }},
    {"soxr VHQ", [](int i, int o, int c) { return Soxr(i, o, c, SOXR_VHQ); }},
    // The converter's own settings: VHQ with no roll-off below the band edge.
    {"soxr VHQ flat", [](int i, int o, int c) { return Soxr(i, o, c, SOXR_VHQ, SOXR_ROLLOFF_NONE); }},
};

double Minutes() {
    const char* m = std::getenv("SONAVELLE_BENCH_MINUTES");
    const double v = m ? std::atof(m) : 10.0;
    return v > 0 ? v : 10.0;
}

// `out` is emptied first; its memory is kept.
void Convert(const Factory& make, const Rates& r, const std::vector<float>& input, int channels, std::vector<float>& out) {
    Converter c = make(r.in, r.out, channels);
    out.clear();
    const size_t frames = input.size() / channels;
    for (size_t at = 0; at < frames; at += kBlock) c.process(input.data() + at * channels, std::min<size_t>(kBlock, frames - at), out);
    c.finish(out);
}

std::vector<float> Convert(const Factory& make, const Rates& r, const std::vector<float>& input, int channels) {
    std::vector<float> out;
    out.reserve(size_t(double(input.size()) * r.out / r.in) + 65536);
    Convert(make, r, input, channels, out);
    return out;
}

// One input per rate, made once: every converter reads the same memory.
const std::vector<float>& ResampleInput(int rate) {
    static std::vector<float> inputs[std::size(kRates)];
    std::vector<float>& input = inputs[rate];
    if (input.empty()) {
        const size_t frames = size_t(Minutes() * 60 * kRates[rate].in);
        // Music-like content is not needed for speed: a sum of tones keeps every path busy.
        input.resize(frames * kChannels);
        for (size_t i = 0; i < frames; ++i)
            for (int c = 0; c < kChannels; ++c) input[i * kChannels + c] = 0.3f * float(std::sin(0.01 * i * (c + 1)) + std::sin(0.3 * i));
    }
    return input;
}

void BM_Resample(benchmark::State& state) {
    const Implementation& impl = kImplementations[state.range(0)];
    const Rates& r = kRates[state.range(1)];
    const std::vector<float>& input = ResampleInput(int(state.range(1)));
    // The output's pages are touched before the timing: fresh ones fault in during the first
    // conversion of a size, which charged whichever converter happened to run first.
    std::vector<float> out(size_t(double(input.size()) * r.out / r.in) + 65536);
    size_t produced = 0;
    for (auto _ : state) {
        Convert(impl.make, r, input, kChannels, out);
        produced = out.size() / kChannels;
    }
    state.SetLabel(impl.name);
    state.counters["out frames/s"] = benchmark::Counter(double(produced), benchmark::Counter::kIsIterationInvariantRate);
}
// libsamplerate's best is some twenty times slower than the rest and far from its goal: one
// run of it is enough. The others run five times for at least a second each, so that a
// ratio stands on medians rather than on one conversion on a loaded machine.
BENCHMARK(BM_Resample)->ArgsProduct({{1}, {0, 1, 2}})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Resample)
    ->ArgsProduct({{0, 2, 3, 4, 5}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

// The converter, the engine's resampler around it and libsoxr with the same filter in lock
// step, block by block, in turns as to which goes first: a change of load falls on all alike,
// so the ratios of their summed times hold on a busy machine where separate runs differ by
// tens of percent.
constexpr int kInStep = 3;
const Factory kInStepFactories[kInStep] = {Ours, OursInBlocks, [](int i, int o, int c) { return kImplementations[5].make(i, o, c); }};
struct InStepTimes {
    double real[kInStep] = {}, processor[kInStep] = {};
};
const char* const kInStepNames[kInStep] = {"ours", "blocks", "soxr"};

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

void BM_ResampleInStep(benchmark::State& state) {
    const int rate = int(state.range(0));
    const Rates& r = kRates[rate];
    const std::vector<float>& input = ResampleInput(rate);
    const size_t frames = input.size() / kChannels, room = size_t(double(input.size()) * r.out / r.in) + 65536;
    std::vector<float> outs[kInStep];
    for (auto& out : outs) out.resize(room);
    InStepTimes times;
    for (auto _ : state) {
        std::vector<Converter> converters;
        for (const Factory& make : kInStepFactories) converters.push_back(make(r.in, r.out, kChannels));
        for (auto& out : outs) out.clear();
        auto timed = [&](int which, auto&& work) {
            const auto start = std::chrono::steady_clock::now();
            const double cpu = ThreadSeconds();
            work(converters[which], outs[which]);
            times.processor[which] += ThreadSeconds() - cpu;
            times.real[which] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        size_t block = 0;
        for (size_t at = 0; at < frames; at += kBlock, ++block) {
            const size_t n = std::min<size_t>(kBlock, frames - at);
            for (int k = 0; k < kInStep; ++k)
                timed(int((block + k) % kInStep), [&](Converter& c, std::vector<float>& out) {
                    c.process(input.data() + at * kChannels, n, out);
                });
        }
        for (int k = 0; k < kInStep; ++k) timed(k, [](Converter& c, std::vector<float>& out) { c.finish(out); });
    }
    // This repetition's sums, for the ratios round by round.
    for (int k = 0; k < kInStep; ++k) {
        state.counters[std::string("real_") + kInStepNames[k]] = times.real[k];
        state.counters[std::string("cpu_") + kInStepNames[k]] = times.processor[k];
    }
    state.SetLabel("ours, ours in block arrays and soxr VHQ flat in turns");
}
BENCHMARK(BM_ResampleInStep)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// SNR in dB of `got` against `want`, one channel, leaving out the edges where a stream starts and ends.
double Snr(const std::vector<float>& got, const std::vector<double>& want, size_t skip) {
    double signal = 0, noise = 0;
    const size_t n = std::min(got.size(), want.size());
    for (size_t i = skip; i + skip < n; ++i) {
        signal += want[i] * want[i];
        noise += (got[i] - want[i]) * (got[i] - want[i]);
    }
    return noise > 0 ? 10 * std::log10(signal / noise) : 200.0;
}

template <class Signal>
double QualityOf(const Factory& make, const Rates& r, double seconds, Signal signal) {
    std::vector<float> input(size_t(seconds * r.in));
    for (size_t i = 0; i < input.size(); ++i) input[i] = float(signal(double(i) / r.in));
    const auto out = Convert(make, r, input, 1);
    std::vector<double> want(size_t(seconds * r.out));
    for (size_t i = 0; i < want.size(); ++i) want[i] = signal(double(i) / r.out);
    return Snr(out, want, size_t(0.25 * r.out));
}

// A log sweep 20 Hz – 20 kHz over the whole length, and Hann-windowed sines (as libsamplerate
// measures its converters); the worst sine counts.
void PrintQuality() {
    std::printf("\nSNR in dB (log sweep 20 Hz–20 kHz; worst windowed sine)\n%-20s", "");
    for (const Rates& r : kRates) std::printf("  %6d→%-6d      ", r.in, r.out);
    std::printf("\n");
    for (const Implementation& impl : kImplementations) {
        std::printf("%-20s", impl.name);
        for (const Rates& r : kRates) {
            const double T = 8.0, f0 = 20.0, f1 = 20000.0, k = std::log(f1 / f0);
            const double sweep = QualityOf(impl.make, r, T, [&](double t) {
                return 0.5 * std::sin(2 * M_PI * f0 * T / k * (std::exp(t / T * k) - 1));
            });
            double worst = 1e9;
            for (double f : {100.0, 1000.0, 5000.0, 10000.0, 15000.0, 19000.0}) {
                const double len = 1.0;
                worst = std::min(worst, QualityOf(impl.make, r, len, [&](double t) {
                    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * t / len);
                    return 0.5 * w * std::sin(2 * M_PI * f * t);
                }));
            }
            std::printf("  %7.1f  %7.1f    ", sweep, worst);
        }
        std::printf("\n");
    }
}

// ---------------------------------------------------------------- queue

constexpr int kQueueBlock = 4096;

void BM_AudioQueue(benchmark::State& state) {
    CAudioQueue q;
    std::vector<float> in(kQueueBlock, 0.5f), out(kQueueBlock);
    for (auto _ : state) {
        q.Write(in.data(), kQueueBlock);
        q.Read(out.data(), kQueueBlock);
        benchmark::DoNotOptimize(out[7]);
    }
    state.SetBytesProcessed(state.iterations() * kQueueBlock * sizeof(float) * 2);
}
BENCHMARK(BM_AudioQueue);

void BM_MemcpyRing(benchmark::State& state) {
    std::vector<float> ring(8192), in(kQueueBlock, 0.5f), out(kQueueBlock);
    size_t w = 0, r = 0;
    auto copy = [&ring](float* to, const float* from, size_t at, bool in) {
        const size_t p = at % ring.size(), first = std::min<size_t>(kQueueBlock, ring.size() - p);
        if (in) {
            std::memcpy(ring.data() + p, from, first * sizeof(float));
            std::memcpy(ring.data(), from + first, (kQueueBlock - first) * sizeof(float));
        } else {
            std::memcpy(to, ring.data() + p, first * sizeof(float));
            std::memcpy(to + first, ring.data(), (kQueueBlock - first) * sizeof(float));
        }
    };
    for (auto _ : state) {
        copy(nullptr, in.data(), w, true);
        w += kQueueBlock;
        copy(out.data(), nullptr, r, false);
        r += kQueueBlock;
        benchmark::DoNotOptimize(out[7]);
    }
    state.SetBytesProcessed(state.iterations() * kQueueBlock * sizeof(float) * 2);
}
BENCHMARK(BM_MemcpyRing);

}  // namespace

int main(int argc, char** argv) {
    // Planning is paid once per length and process; reported apart from the transforms.
    std::printf("FFT planning (first Init of each length):\n");
    for (int n = 256; n <= 65536; n *= 4) {
        const auto start = std::chrono::steady_clock::now();
        CRealFFT fft;
        fft.Init(n);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("  N = %6d: %8.2f ms\n", n, ms);
    }
    // Repeated and interleaved, so that a change of load falls on every side alike; a flag
    // given on the command line comes later and wins.
    bench::DefaultRuns runs(argc, argv, 5);
    benchmark::Initialize(runs.Count(), runs.Args());
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nFFT: ours / FFTW direct, round by round\n");
    for (int n = 256; n <= 65536; n *= 4) {
        const std::string ourName = "BM_RealFFT/" + std::to_string(n), fftwName = "BM_FftwDirect/" + std::to_string(n);
        bench::PrintRatio(reporter, ("  N = " + std::to_string(n)).c_str(), ourName.c_str(), fftwName.c_str(), 1.05);
    }
    std::printf("\nRate conversion, round by round, in real time and then in processor time\n");
    for (int r = 0; r < 3; ++r) {
        auto name = [&](int impl) { return "BM_Resample/" + std::to_string(impl) + "/" + std::to_string(r); };
        if (reporter.Rounds(name(0)).empty()) continue;
        char rates[32];
        std::snprintf(rates, sizeof rates, "  %d→%d ", kRates[r].in, kRates[r].out);
        bench::PrintRatio(reporter, (rates + std::string("ours / libsamplerate best")).c_str(), name(0).c_str(),
                          name(1).c_str(), 1.0);
        for (bool processor : {false, true}) {
            const std::string time = processor ? " (processor)" : "";
            const struct {
                const char* what;
                int ours, theirs;
                double goal;
            } lines[] = {
                {"ours / soxr VHQ flat (the same filter)", 0, 5, 1.1},
                {"ours / soxr VHQ (its default filter)", 0, 4, 0},
                {"ours in block arrays / soxr VHQ flat", 2, 5, 0},
            };
            for (const auto& l : lines)
                if (const bench::Ratio ratio = reporter.RatioOf(name(l.ours), name(l.theirs), processor))
                    bench::PrintRatioLine(reporter, rates + std::string(l.what) + time, ratio, processor ? 0 : l.goal);
        }
    }
    std::printf("\nIn lock step, round by round\n");
    for (int r = 0; r < 3; ++r) {
        const std::string name = "BM_ResampleInStep/" + std::to_string(r);
        char rates[32];
        std::snprintf(rates, sizeof rates, "  %d→%d ", kRates[r].in, kRates[r].out);
        for (const char* time : {"real", "cpu"})
            for (const char* ours : {"ours", "blocks"}) {
                const bench::Ratio ratio =
                    bench::RatioOfRounds(reporter.CounterRounds(name, std::string(time) + "_" + ours),
                                         reporter.CounterRounds(name, std::string(time) + "_soxr"));
                if (!ratio) continue;
                const std::string what = rates + std::string(std::string(ours) == "ours" ? "ours" : "ours in block arrays") +
                                         " / soxr VHQ flat" + (std::string(time) == "cpu" ? " (processor)" : "");
                bench::PrintRatioLine(reporter, what, ratio, std::string(time) == "real" && std::string(ours) == "ours" ? 1.1 : 0);
            }
    }
    std::printf("\n");
    bench::PrintRatio(reporter, "audio queue / memcpy ring", "BM_AudioQueue", "BM_MemcpyRing", 1.2);
    PrintQuality();
    benchmark::Shutdown();
    return 0;
}
