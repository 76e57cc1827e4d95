// The spectral analyses against a double-precision DFT (FFTW) computed here, on tones
// made by code: spectrum frames and averages, spectrogram rows and columns, wavelet rows,
// the limits of the settings, stopping, and positions beyond 32 bits.
#include <gtest/gtest.h>

#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "DocHarness.h"
#include "editor/AudioDocHost.h"
#include "processing/AnalysisTask.h"
#include "tests/common/ThreadWait.h"

namespace analysistasktest {
namespace {

constexpr LONG kRate = 44100;

// Returns `frames` samples that stay 0 before `from`. The phase is counted from frame 0, not from
// `from`, so a tone starting at 4000 continues exactly as if it had sounded from the start.
std::vector<float> Sine(std::int64_t frames, double frequency, double amplitude, LONG rate = kRate,
                        std::int64_t from = 0) {
    std::vector<float> v(std::size_t(frames), 0.0f);
    for (std::int64_t i = from; i < frames; ++i)
        v[std::size_t(i)] = float(amplitude * std::sin(2.0 * M_PI * frequency * double(i) / rate));
    return v;
}

// Adds sample by sample up to the shorter of the two vectors; samples of `what` beyond the end of
// `to` are dropped.
void Add(std::vector<float>& to, const std::vector<float>& what) {
    for (std::size_t i = 0; i < to.size() && i < what.size(); ++i) to[i] += what[i];
}

// Writes one integer setting into the document profile under `section` and `value`; the tests call
// it before building the task that should use it.
void Set(const char* section, const char* value, int number) { WriteDocProfileInt(section, value, number); }

// The Kaiser window (β = 8) in double precision, from the standard library's Bessel function.
std::vector<double> Kaiser(int n) {
    std::vector<double> w(static_cast<std::size_t>(n));
    // h is the half-width, so r runs from −1 at the first sample to +1 at the last, and dividing
    // by I0(8) makes the centre weight exactly 1.
    const double h = (n - 1) / 2.0, i0 = std::cyl_bessel_i(0.0, 8.0);
    for (int i = 0; i < n; ++i) {
        const double r = (i - h) / h;
        // At the two ends r·r is 1, and rounding can push 1 − r·r slightly below 0; the max keeps
        // sqrt from producing NaN there.
        w[std::size_t(i)] = std::cyl_bessel_i(0.0, 8.0 * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0;
    }
    return w;
}

// |DFT| of the windowed frame at `position` (frames outside the audio are 0), scaled so a
// sine at a bin centre reads its amplitude.
std::vector<double> OracleMagnitudes(const std::vector<float>& x, std::int64_t position, int n) {
    const std::vector<double> w = Kaiser(n);
    // The window sum is its coherent gain. A windowed sine of amplitude A at a bin centre has
    // magnitude A·sum/2 in that bin, which the 2/sum below turns back into A.
    double sum = 0;
    for (double v : w) sum += v;
    std::vector<double> in(static_cast<std::size_t>(n));
    std::vector<std::complex<double>> out(std::size_t(n / 2 + 1));
    for (int i = 0; i < n; ++i) {
        const std::int64_t at = position + i;
        // Samples before the audio (negative positions, as in the short section at frame 0) or
        // past its end read as 0, so the oracle can measure any frame the task can.
        const double s = at >= 0 && at < std::int64_t(x.size()) ? x[std::size_t(at)] : 0.0;
        in[std::size_t(i)] = s * w[std::size_t(i)];
    }
    // FFTW_ESTIMATE plans without trial runs, so `in` is not overwritten after it was filled. The
    // r2c transform writes n/2 + 1 complex values, and std::complex<double> has the same layout as
    // fftw_complex.
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.data(), reinterpret_cast<fftw_complex*>(out.data()), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    std::vector<double> m(out.size());
    for (std::size_t k = 0; k < out.size(); ++k) m[k] = std::abs(out[k]) * 2.0 / sum;
    return m;
}

class AnalysisTaskTest : public ::testing::Test {
protected:
    // Registers the engine before each test, ahead of any audio that Mono makes or any task that
    // is built.
    void SetUp() override { dochar::RegisterEngine(); }
    static CComPtr<IWaveData> Mono(const std::vector<float>& x, LONG rate = kRate) { return dochar::MakeAudio(x, rate, 1); }
};

TEST_F(AnalysisTaskTest, SpectrumAgreesWithADoublePrecisionDftForEverySectionShape) {
    struct Case {
        const char* name;
        int n;
        std::int64_t start, length;
        // Also the number of positions that the frame rule below must yield for this case.
        int frames;  // the frames the pass measures
    } cases[] = {
        {"N 128, several frames", 128, 100, 1000, 14},
        {"N 1024, shorter than N: two frames", 1024, 3000, 700, 2},
        {"N 4096, exactly N: one frame at the start", 4096, 5000, 4096, 1},
        {"N 4096, N + 1: one frame", 4096, 5000, 4097, 1},
        {"N 4096, shorter than N at the start of the audio", 4096, 0, 1000, 2},
        {"N 65536, several frames", 65536, 0, 200000, 5},
        {"N 1024, more frames than one read of the audio holds", 1024, 777, 100000, 194},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A sine at the centre of bin k0 and, from frame 4000 on, a second one at k1:
        // where the frames lie shows in the second tone's level.
        const int k0 = c.n / 8, k1 = c.n / 4 + 3;
        // The audio always covers the last frame plus N, and is at least 300000 frames long.
        const std::int64_t total = std::max<std::int64_t>(c.start + c.length + c.n, 300000);
        std::vector<float> x = Sine(total, double(k0) * kRate / c.n, 0.5);
        Add(x, Sine(total, double(k1) * kRate / c.n, 0.25, kRate, 4000));
        Set("Spectrum", "FFTSize", c.n);
        // The task reads FFTSize from the profile that Set has just written.
        CAnalysisTask task(Mono(x), CSection(c.start, c.start + c.length), CAnalysisTask::kSpectrum);
        ASSERT_TRUE(testcommon::StartAndRunToEnd(task, std::chrono::minutes(5)));
        const SpectrumData& s = task.GetSpectrum();
        ASSERT_EQ(s.bins, c.n / 2 + 1);
        ASSERT_EQ(s.values.size(), std::size_t(s.bins));
        EXPECT_EQ(task.GetSpectrumFrames(), c.frames);

        std::vector<std::int64_t> positions;
        // A section shorter than N gets two frames, half a frame apart and centred on the section.
        // For start 3000, length 700 and N 1024, the first is at (6000 + 700 − 1024)/2 = 2838 and
        // the second at 3350. For start 0, length 1000 and N 4096 the first is at −1548, partly
        // before the audio.
        if (c.length < c.n) {
            const std::int64_t first = (2 * c.start + c.length - c.n) / 2;
            positions = {first, first + c.n / 2};
        } else {
            // Frames step by N/2 while a frame still ends before the section's end, with at least
            // one frame. For N 128 over [100, 1100), p < 972 gives p = 100, 164, …, 932, which is
            // 14 frames. A section of exactly N, or of N + 1, gives only the frame at its start.
            for (std::int64_t p = c.start; positions.empty() || p < c.start + c.length - c.n; p += c.n / 2) positions.push_back(p);
        }
        ASSERT_EQ(positions.size(), std::size_t(c.frames));
        std::vector<double> oracle(std::size_t(s.bins), 0.0);
        for (std::int64_t p : positions) {
            const auto m = OracleMagnitudes(x, p, c.n);
            // The magnitudes of the frames are averaged, not their powers, so the oracle averages
            // in the same way.
            for (std::size_t k = 0; k < m.size(); ++k) oracle[k] += m[k] / double(positions.size());
        }
        double worst = 0;
        for (std::size_t k = 0; k < oracle.size(); ++k) worst = std::max(worst, std::fabs(double(s.values[k]) - oracle[k]));
        // This is an absolute bound over every bin, not only those near the tones.
        EXPECT_LT(worst, 2e-5) << "largest difference from the DFT";
        // The tone's own bin must also agree to within a relative 10⁻⁴.
        EXPECT_NEAR(s.values[std::size_t(k0)], oracle[std::size_t(k0)], 1e-4 * oracle[std::size_t(k0)]);
        // Where the second tone is in every frame whole, it leaks nothing into bin k0.
        if (positions.front() >= 4000)
            EXPECT_NEAR(s.values[std::size_t(k0)], 0.5, 0.5e-4) << "a bin-centre sine reads its amplitude";
    }
}

TEST_F(AnalysisTaskTest, SpectrumSettingsAreTakenAsTheirLimitsAllow) {
    // A 1000 Hz sine over 20000 frames; only the settings that are handed on are checked, not the
    // levels.
    const std::vector<float> x = Sine(20000, 1000.0, 0.5);
    struct Case {
        const char* name;
        int fftSize, minFrequency, logarithmic;
        int bins;
        float minHandedOn;
    } cases[] = {
        {"FFTSize 4096", 4096, 20, 1, 2049, 20.0f},
        {"odd FFTSize 4097", 4097, 20, 1, 2049, 20.0f},
        {"logarithmic with minimum 0", 1024, 0, 1, 513, 1.0f},
        {"linear with minimum 0", 1024, 0, 0, 513, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set("Spectrum", "FFTSize", c.fftSize);
        Set("Spectrum", "MinimumFrequency", c.minFrequency);
        Set("Spectrum", "LogarithmicFrequency", c.logarithmic);
        CAnalysisTask task(Mono(x), CSection(0, 20000), CAnalysisTask::kSpectrum);
        ASSERT_TRUE(testcommon::StartAndRunToEnd(task, std::chrono::minutes(5)));
        EXPECT_EQ(task.GetSpectrum().bins, c.bins);
        EXPECT_EQ(task.GetSpectrum().minFrequency, c.minHandedOn);
        // The maximum is half the 44100 Hz rate in each case, whatever the other settings are.
        EXPECT_EQ(task.GetSpectrum().maxFrequency, 22050.0f);
        EXPECT_EQ(task.GetSpectrum().logarithmic, c.logarithmic != 0);
    }
}

TEST_F(AnalysisTaskTest, SpectrogramGeometryFollowsTheFrequencyRange) {
    struct Case {
        const char* name;
        int n, minFrequency, maxFrequency, width;
        int firstBin, rows, maxShown, columns;
    } cases[] = {
        {"20 to 22050 Hz at N 4096", 4096, 20, 22050, 640, 1, 2047, 22050, 640},
        {"maximum above half the rate is limited", 1024, 0, 30000, 640, 0, 512, 22050, 640},
        {"minimum at the maximum still shows its bin", 1024, 5000, 5000, 640, 116, 1, 5000, 640},
        {"width 1", 1024, 0, 22050, 1, 0, 512, 22050, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        analysis::SpectrogramSettings s;
        s.fftSize = c.n;
        s.minFrequency = c.minFrequency;
        s.maxFrequency = c.maxFrequency;
        s.width = c.width;
        // The geometry is computed directly from the settings, without running a task. For N 4096
        // a bin is 44100/4096 ≈ 10.77 Hz wide, so 20 Hz falls in bin 1. For N 1024, 5000 Hz /
        // 43.07 Hz ≈ 116.1 gives bin 116, with one row.
        const auto g = analysis::MakeSpectrogramGeometry(s, kRate);
        EXPECT_EQ(g.firstBin, c.firstBin);
        EXPECT_EQ(g.rows, c.rows);
        EXPECT_EQ(g.maxFrequency, c.maxShown);
        EXPECT_EQ(g.columns, c.columns);
        // Every row lies within the N/2 + 1 bins of the frame.
        EXPECT_LE(g.firstBin + g.rows, g.bins) << "no row reads past the last bin";
    }
}

// The row of the brightest pixel in column `col`.
int BrightestRow(const CColorMap& map, int col) {
    // The comparison is strict, so on a tie the lowest row wins.
    int best = 0;
    for (int r = 1; r < map.GetHeight(); ++r)
        if (map.IndexAt(col, r) > map.IndexAt(col, best)) best = r;
    return best;
}

TEST_F(AnalysisTaskTest, SpectrogramLightsTheToneRowWhereTheToneSounds) {
    const int n = 1024;
    const std::int64_t frames = 4 * kRate;
    struct Case {
        const char* name;
        std::int64_t toneFrom;
        int width;
    } cases[] = {
        {"a tone throughout, width 641 (no shear)", 0, 641},
        {"a tone from the middle on", frames / 2, 100},
    };
    // lround(1000·1024/44100) = lround(23.22) = 23, so the tone is moved to 23·44100/1024 ≈ 990.5
    // Hz, the exact centre of bin 23.
    const int toneBin = int(std::lround(1000.0 * n / kRate));
    const double toneFrequency = double(toneBin) * kRate / n;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set("Spectrogram", "FFTSize", n);
        Set("Spectrogram", "Width", c.width);
        Set("Spectrogram", "MinimumFrequency", 20);
        Set("Spectrogram", "MaximumFrequency", 22050);
        Set("Spectrogram", "Palette", 3);
        CAnalysisTask task(Mono(Sine(frames, toneFrequency, 0.5, kRate, c.toneFrom)), CSection(0, frames),
                           CAnalysisTask::kSpectrogram);
        ASSERT_TRUE(testcommon::StartAndRunToEnd(task, std::chrono::minutes(5)));
        ASSERT_EQ(task.GetColorMaps().size(), 1u);
        const CColorMap& map = *task.GetColorMaps()[0];
        ASSERT_FALSE(map.IsEmpty());
        EXPECT_EQ(map.GetWidth(), c.width);
        EXPECT_EQ(map.GetHeight(), 512);
        EXPECT_EQ(map.GetPaletteMode(), 3);
        EXPECT_EQ(map.m_nMinFrequency, 20);
        EXPECT_EQ(map.m_nMaxFrequency, 22050);
        EXPECT_FALSE(map.m_bLogarithmic);
        // 20·1024/44100 is 0 in integer arithmetic, so the tone's row is bin 23 itself.
        const int row = toneBin - 20 * n / kRate;
        for (int col = 0; col < c.width; ++col) {
            // A column's frame is centred on its point; the ones that straddle the onset are left out.
            const std::int64_t centre = frames * col / (c.width - 1);
            // Columns within N of the onset are skipped, and so are those whose frame would reach
            // outside the audio.
            if (std::llabs(centre - c.toneFrom) < n || centre < n / 2 || centre + n / 2 > frames) continue;
            if (centre > c.toneFrom) {
                ASSERT_EQ(BrightestRow(map, col), row) << "column " << col;
                // An amplitude of 0.5 is about −6 dB.
                EXPECT_NEAR(map.IndexAt(col, row), 239, 1) << "column " << col << ": −6 dB on −100 … 0 dB";
            } else {
                // Before the onset the audio is exactly 0, so the tone's row must be at the lowest
                // index.
                EXPECT_EQ(map.IndexAt(col, row), 0) << "silent column " << col;
            }
        }
    }
}

TEST_F(AnalysisTaskTest, ASpectrogramOfWidthOneIsTheSectionsMiddle) {
    // A tone only around frame 30000, the middle of [10000, 50000).
    const int n = 1024;
    // The section [10000, 50000) has its middle at 30000, and the tone is N samples centred there,
    // so only a frame at the middle sees all of it.
    std::vector<float> x(60000, 0.0f);
    const std::vector<float> tone = Sine(n, 4000.0, 0.5);
    std::copy(tone.begin(), tone.end(), x.begin() + 30000 - n / 2);
    Set("Spectrogram", "FFTSize", n);
    Set("Spectrogram", "Width", 1);
    CAnalysisTask task(Mono(x), CSection(10000, 50000), CAnalysisTask::kSpectrogram);
    ASSERT_TRUE(testcommon::StartAndRunToEnd(task, std::chrono::minutes(5)));
    const CColorMap& map = *task.GetColorMaps()[0];
    ASSERT_EQ(map.GetWidth(), 1);
    // lround(4000·1024/44100) = lround(92.88) = 93.
    EXPECT_EQ(BrightestRow(map, 0), int(std::lround(4000.0 * n / kRate)));
}

TEST_F(AnalysisTaskTest, AStoppedSpectrogramHandsOnNoPicture) {
    // A large FFT over 20 s with 2000 columns makes the run long enough to be stopped partway
    // through.
    Set("Spectrogram", "FFTSize", 65536);
    Set("Spectrogram", "Width", 2000);
    const std::int64_t frames = 20 * kRate;
    CAnalysisTask task(Mono(Sine(frames, 440.0, 0.5)), CSection(0, frames), CAnalysisTask::kSpectrogram);
    ASSERT_TRUE(task.Start());
    // Waits until a fifth of the work is done, or until the task has already ended.
    ASSERT_TRUE(testcommon::WaitFor([&] { return task.GetProgress() >= 0.2f || !task.IsRunning(); }, 300));
    task.Stop();
    // After Stop the task is still run to its end, so it can finish and report.
    ASSERT_TRUE(testcommon::RunTaskToEnd(task));
    EXPECT_TRUE(task.WasStopped());
    EXPECT_LT(task.GetProgress(), 1.0f);
    // A run that was stopped leaves every colour map empty rather than partly drawn.
    for (const auto& map : task.GetColorMaps()) EXPECT_TRUE(map->IsEmpty());
}

TEST_F(AnalysisTaskTest, WaveletRowsAndTheirLimits) {
    struct Case {
        const char* name;
        int minFrequency, maxFrequency, coherence;
        int minShown, maxShown;
        std::int64_t longest;
    } cases[] = {
        {"defaults", 100, 22050, 20, 100, 22050, 20 * kRate / 100},
        {"minimum 0 is 1 Hz", 0, 22050, 20, 1, 22050, 20 * kRate},
        {"maximum above half the rate is limited", 100, 40000, 20, 100, 22050, 20 * kRate / 100},
        {"coherence 0 counts as one period", 100, 22050, 0, 100, 22050, kRate / 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        analysis::WaveletSettings s;
        s.minFrequency = c.minFrequency;
        s.maxFrequency = c.maxFrequency;
        s.coherence = c.coherence;
        // The longest kernel is coherence periods of the lowest frequency: 20·44100/100 = 8820
        // frames. Minimum 0 becomes 1 Hz, giving 882000, and coherence 0 gives one period,
        // 44100/100 = 441.
        const auto g = analysis::MakeWaveletGeometry(s, kRate);
        EXPECT_EQ(g.minFrequency, c.minShown);
        EXPECT_EQ(g.maxFrequency, c.maxShown);
        EXPECT_EQ(g.longest, c.longest);
        // 400 kernel lengths, the first and longest for the lowest frequency, each at least one
        // frame.
        ASSERT_EQ(g.lengths.size(), 400u);
        EXPECT_EQ(g.lengths.front(), c.longest);
        for (std::int64_t n : g.lengths) EXPECT_GE(n, 1);
    }
    // The defaults in stereo: about 1.7·10^9 multiply-adds, accepted; the largest settings are not.
    analysis::WaveletSettings defaults;
    const auto cost = analysis::EstimateWaveletCost(defaults, kRate, 2);
    EXPECT_NEAR(cost.multiplyAdds, 1.7e9, 0.1e9);
    EXPECT_TRUE(cost.Acceptable());
    analysis::WaveletSettings huge;
    huge.width = 2000;
    huge.height = 2000;
    huge.coherence = 100;
    huge.minFrequency = 1;
    // At 2000 × 2000 with coherence 100 and a 1 Hz minimum, the estimate is refused.
    EXPECT_FALSE(analysis::EstimateWaveletCost(huge, kRate, 2).Acceptable());
}

TEST_F(AnalysisTaskTest, WaveletBrightestRowIsTheOneNearestTheTone) {
    // At 8000 Hz the maximum shown is 4000 Hz, so the third case's 9000 Hz is limited.
    const LONG rate = 8000;
    const std::int64_t frames = 2 * rate;
    struct Case {
        const char* name;
        int coherence, minFrequency, maxFrequency;
    } cases[] = {
        {"coherence 20", 20, 100, 4000},
        {"coherence 0 runs", 0, 100, 4000},
        {"maximum above half the rate", 10, 50, 9000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set("Wavelet Transform", "Width", 100);
        Set("Wavelet Transform", "Height", 100);
        Set("Wavelet Transform", "Coherence", c.coherence);
        Set("Wavelet Transform", "MinimumFrequency", c.minFrequency);
        Set("Wavelet Transform", "MaximumFrequency", c.maxFrequency);
        Set("Wavelet Transform", "Palette", 1);
        CAnalysisTask task(Mono(Sine(frames, 1000.0, 0.5, rate), rate), CSection(0, frames), CAnalysisTask::kWavelet);
        ASSERT_TRUE(testcommon::StartAndRunToEnd(task, std::chrono::minutes(5)));
        const CColorMap& map = *task.GetColorMaps()[0];
        ASSERT_FALSE(map.IsEmpty());
        EXPECT_TRUE(map.m_bLogarithmic);
        EXPECT_EQ(map.m_nMaxFrequency, std::min(c.maxFrequency, int(rate / 2)));
        EXPECT_EQ(map.GetPaletteMode(), 1);
        // Row j analyses fmin·(fmax/fmin)^(j/H).
        const double fmin = map.m_nMinFrequency, fmax = map.m_nMaxFrequency;
        int nearest = 0;
        for (int j = 0; j < 100; ++j)
            if (std::fabs(fmin * std::pow(fmax / fmin, j / 100.0) - 1000.0) <
                std::fabs(fmin * std::pow(fmax / fmin, nearest / 100.0) - 1000.0))
                nearest = j;
        for (int col : {25, 50, 75}) {
            // A kernel of one period cannot tell neighbouring rows apart.
            if (c.coherence > 0) EXPECT_LE(std::abs(BrightestRow(map, col) - nearest), 1) << "column " << col;
            EXPECT_GT(map.IndexAt(col, nearest), 200) << "column " << col;
        }
    }
}

// A wave of `before` frames of silence (no samples stored), then the audio, then silence.
CComPtr<IEditableWave> SilenceThen(std::int64_t before, IWaveData* audio) {
    // The wave is 44100 Hz, mono, 16-bit: `before` frames of the silence source, then all of
    // `audio`, then 100000 frames taken again from that silence source. All inserts happen between
    // BeginEdit and EndEdit.
    CComPtr<IEditableWave> wave;
    wave.CoCreateInstance(CLSID_EditableWave);
    LONGLONG length = 0;
    audio->GetLength(&length);
    CComPtr<ISilenceSource> silence;
    silence.CoCreateInstance(CLSID_SilenceSource);
    silence->Init(before, kRate, 1);
    wave->SetFormat(kRate, 1, 16);
    wave->BeginEdit(0, nullptr);
    wave->Insert(0, silence, 0, before);
    wave->Insert(before, audio, 0, length);
    wave->Insert(before + length, silence, 0, 100000);
    wave->EndEdit();
    return wave;
}

TEST_F(AnalysisTaskTest, ATonePastFourGigaFramesAnalysesAsAtFrameZero) {
    // The offset 2³² + 12345 puts the tone at a position that 32 bits cannot hold.
    const std::int64_t frames = kRate, offset = (std::int64_t(1) << 32) + 12345;
    CComPtr<IWaveData> tone = Mono(Sine(frames, 1000.0, 0.5));
    CComPtr<IEditableWave> far = SilenceThen(offset, tone);
    ASSERT_TRUE(far);
    LONGLONG length = 0;
    CComQIPtr<IWaveData>(far)->GetLength(&length);
    // The length confirms that all three parts were inserted.
    ASSERT_EQ(length, offset + frames + 100000);
    Set("Spectrogram", "FFTSize", 1024);
    Set("Spectrogram", "Width", 200);
    Set("Spectrum", "FFTSize", 4096);
    for (int kind : {int(CAnalysisTask::kSpectrum), int(CAnalysisTask::kSpectrogram)}) {
        SCOPED_TRACE(kind);
        CAnalysisTask near(tone, CSection(0, frames), kind);
        CAnalysisTask away(far, CSection(offset, offset + frames), kind);
        ASSERT_TRUE(testcommon::StartAndRunToEnd(near, std::chrono::minutes(5)));
        ASSERT_TRUE(testcommon::StartAndRunToEnd(away, std::chrono::minutes(5)));
        // The results must be bit-identical, not just close: analysing the tone at the far
        // position must not change a single value.
        EXPECT_EQ(near.GetSpectrum().values, away.GetSpectrum().values);
        if (kind == CAnalysisTask::kSpectrogram) {
            ASSERT_FALSE(near.GetColorMaps()[0]->IsEmpty());
            // The pictures are compared byte for byte.
            EXPECT_EQ(near.GetColorMaps()[0]->GetBits(), away.GetColorMaps()[0]->GetBits());
        } else {
            EXPECT_NEAR(near.GetSpectrum().values[93], 0.5, 0.01);  // 1000 Hz · 4096 / 44100 ≈ bin 93
        }
    }
}

TEST_F(AnalysisTaskTest, ASpectrumOfThreeHoursFromSoxFinishes) {
    const std::string dir = dochar::ScratchFolder("spectrum-3h");
    const std::string path = dir + "/three-hours.wav";
    // Ten seconds repeated: sox makes a sine of three hours only slowly.
    const std::string piece = dir + "/ten-seconds.wav";
    // sox writes ten seconds at 8000 Hz, 16-bit mono. Repeating it 1079 more times gives 1080 · 10
    // s = 3 h, which is 86,400,000 frames.
    ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 -b 16 '" + piece + "' synth 10 sine 1000 vol 0.5").c_str()), 0);
    ASSERT_EQ(std::system(("sox '" + piece + "' '" + path + "' repeat 1079").c_str()), 0);
    CComPtr<IImportFilter> filter;
    filter.CoCreateInstance(CLSID_WaveImport);
    CComPtr<IWaveStorage> storage;
    storage.CoCreateInstance(CLSID_WaveStorage);
    CComQIPtr<IWaveSink> sink(storage);
    ASSERT_TRUE(filter && sink);
    ASSERT_EQ(filter->Open(CComBSTR(path), sink), S_OK);
    // The sample format is set after Open and before the import task runs.
    storage->SetSampleFormat(16, 0);
    CComPtr<IWaveData> audio;
    ASSERT_EQ(testcommon::RunEngineTask(filter), S_OK);
    ASSERT_EQ(storage->GetWave(&audio), S_OK);
    filter.Release();
    // The import files are removed here, so the analysis below runs with them already gone.
    std::filesystem::remove_all(dir);
    LONGLONG length = 0;
    audio->GetLength(&length);
    ASSERT_EQ(length, 3LL * 3600 * 8000);
    Set("Spectrum", "FFTSize", 4096);
    CAnalysisTask task(audio, CSection(0, length), CAnalysisTask::kSpectrum);
    ASSERT_TRUE(testcommon::StartAndRunToEnd(task, std::chrono::minutes(5)));
    // This is the frame rule of the first test for a section longer than N: ceil((86,400,000 −
    // 4096)/2048) = 42186 frames.
    EXPECT_EQ(task.GetSpectrumFrames(), (length - 4096 + 2047) / 2048);
    EXPECT_NEAR(task.GetSpectrum().values[512], 0.5, 1e-3);  // 1000 Hz · 4096 / 8000 = bin 512
}

}  // namespace
}  // namespace analysistasktest
