/*
 * Computes one of three spectral analyses of a section of the audio on the task's worker thread,
 * then hands the result to an application window. Run picks RunSpectrum, RunSpectrogram or
 * RunWavelet by the kind. Each of these loads its settings from the profile, derives its geometry
 * and records the amplitude range. The spectrum pass averages windowed FFT magnitudes over
 * half-overlapping frames into m_spectrum. The spectrogram and wavelet passes share PaintColumns,
 * which reads a block around each column, asks a per-kind lambda for one value per row and builds
 * one colour map per channel. m_progress is written by the worker and read through GetProgress;
 * OnFinished opens a view only when a document was given and the run neither stopped nor failed.
 */
#include "processing/AnalysisTask.h"

#include <algorithm>
#include <cmath>

#include "platform/com/Variant.h"
#include "platform/ui/App.h"
#include "platform/ui/Resources.h"
#include "processing/AnalysisViews.h"
#include "processing/DocProfile.h"
#include "processing/RealFFT.h"
#include "processing/WindowFunction.h"

namespace {

constexpr UINT IDS_MAKING_SPECTROGRAM = 591;
constexpr UINT IDS_MAKING_WAVELET = 592;
constexpr UINT IDS_MAKING_SPECTRUM = 614;
constexpr short kKaiserWindow = 5;
constexpr float kKaiserBeta = 8.0f;

// Every settings loader reads through this one wrapper.
int ProfileInt(const char* section, const char* value, int defaultValue) {
    return GetDocProfileInt(section, value, defaultValue);
}

float WindowSum(const std::vector<float>& window) {
    float sum = 0.0f;
    for (float w : window) sum += w;
    return sum;
}

// The scale that makes a full-scale sine at a bin centre read 1.0 after the transform's
// 1/√N: 2·√N / Σw, summed in float in index order.
float AmplitudeScale(const std::vector<float>& window) {
    // For a rectangular window of 1024 ones, Σw = 1024 and √N = 32, so the scale is 64/1024 =
    // 0.0625. An empty or all-zero window yields 0, which silences every value instead of dividing
    // by zero.
    const float sum = WindowSum(window);
    const float n = float(window.size());
    return sum > 0.0f ? float(2.0f * float(std::sqrt(n)) / sum) : 0.0f;
}

// The same for the unscaled transform: 2 / Σw.
float UnscaledAmplitudeScale(const std::vector<float>& window) {
    const float sum = WindowSum(window);
    // With N = 4096 ones the scale is 2/4096. The factor 2 restores the half of a real sine's
    // amplitude that lies in the mirrored negative-frequency bin.
    return sum > 0.0f ? 2.0f / sum : 0.0f;
}

// Frames of audio the spectrum pass reads at a time.
constexpr std::int64_t kSpectrumRunFrames = 32768;

// Both the spectrum and the spectrogram passes use this window with beta 8. The spectrum folds its
// amplitude scale into the window, while the spectrogram applies its scale after the magnitude.
std::vector<float> KaiserWindow(int n) {
    std::vector<float> w(std::size_t(n), 0.0f);
    MakeWindowFunction(kKaiserWindow, w.data(), n, kKaiserBeta);
    return w;
}

// Aligned floats for FFTW's fastest plans.
struct AlignedFrame {
    // Owns one buffer from dsp::AllocAligned and frees it on scope exit; copying is deleted so the
    // buffer is freed exactly once.
    explicit AlignedFrame(std::size_t n) : p(dsp::AllocAligned(n)) {}
    ~AlignedFrame() { dsp::FreeAligned(p); }
    AlignedFrame(const AlignedFrame&) = delete;
    AlignedFrame& operator=(const AlignedFrame&) = delete;
    float* p;
};

struct AudioFormat {
    LONG rate = 0;
    int channels = 0;
};

// The SHORT channel count widens to int here.
AudioFormat FormatOf(IWaveData* data) {
    LONG rate = 0;
    SHORT channels = 0;
    data->GetFormat(&rate, &channels);
    return {rate, channels};
}

// A read that never throws away more than it must: frames = block elements ÷ channels.
void ReadAt(IWaveData* data, LONGLONG cursor, std::int64_t position, SAFEARRAY* block) {
    // The block's size decides how many interleaved frames are read from that position.
    data->Seek(cursor, position);
    data->Read(cursor, block);
}

// The column formula: start + ((end − start)·col) div (W − 1); one column sits in the middle.
std::int64_t ColumnPosition(const CSection& section, int column, int columns) {
    // With start 1000, end 2000 and 5 columns, column 0 falls at 1000, column 2 at 1500 and column
    // 4 at 2000, so the outer columns sit on the section's ends.
    const std::int64_t length = section.m_end - section.m_start;
    // The general formula would divide by zero for a single column.
    if (columns <= 1) return section.m_start + length / 2;
    return section.m_start + length * column / (columns - 1);
}

// Σ a[k]·b[k] over contiguous floats, in eight interleaved partial sums so that the
// compiler keeps it in vector registers.
inline void DotPair(const float* cosine, const float* sine, const float* x, std::int64_t n, float& re, float& im) {
    // Each lane accumulates independently, so the summation order differs from a plain loop and
    // the float result can differ in its last bits.
    constexpr int kLanes = 8;
    float r[kLanes] = {}, s[kLanes] = {};
    std::int64_t k = 0;
    for (; k + kLanes <= n; k += kLanes)
        for (int l = 0; l < kLanes; ++l) {
            r[l] += cosine[k + l] * x[k + l];
            s[l] += sine[k + l] * x[k + l];
        }
    float tr = 0.0f, ts = 0.0f;
    // The n mod 8 terms left over after the full groups of eight.
    for (; k < n; ++k) {
        tr += cosine[k] * x[k];
        ts += sine[k] * x[k];
    }
    for (int l = 0; l < kLanes; ++l) {
        tr += r[l];
        ts += s[l];
    }
    re = tr;
    im = ts;
}

}  // namespace

namespace analysis {

// The frequency and amplitude range every analysis has, by the names all three sections use.
template <class Settings>
void LoadRanges(const char* k, LONG rate, int minFrequencyDefault, Settings& s) {
    // The maximum frequency defaults to half the rate, so an unset profile shows everything up to
    // Nyquist.
    s.minFrequency = ProfileInt(k, "MinimumFrequency", minFrequencyDefault);
    s.maxFrequency = ProfileInt(k, "MaximumFrequency", rate / 2);
    s.minAmplitude = ProfileInt(k, "MinimumAmplitude", -100);
    s.maxAmplitude = ProfileInt(k, "MaximumAmplitude", 0);
}

SpectrumSettings LoadSpectrumSettings(LONG rate) {
    SpectrumSettings s;
    LoadRanges(kSpectrumSection, rate, 20, s);
    // Stored as an int; any non-zero value means a logarithmic axis.
    s.logarithmic = ProfileInt(kSpectrumSection, "LogarithmicFrequency", 1) != 0;
    s.fftSize = ProfileInt(kSpectrumSection, "FFTSize", 4096);
    return s;
}

SpectrogramSettings LoadSpectrogramSettings(LONG rate) {
    SpectrogramSettings s;
    LoadRanges(kSpectrogramSection, rate, 20, s);
    s.width = ProfileInt(kSpectrogramSection, "Width", 640);
    s.fftSize = ProfileInt(kSpectrogramSection, "FFTSize", 1024);
    s.palette = ProfileInt(kSpectrogramSection, "Palette", 0);
    return s;
}

WaveletSettings LoadWaveletSettings(LONG rate) {
    WaveletSettings s;
    LoadRanges(kWaveletSection, rate, 100, s);
    s.width = ProfileInt(kWaveletSection, "Width", 640);
    s.height = ProfileInt(kWaveletSection, "Height", 400);
    s.coherence = ProfileInt(kWaveletSection, "Coherence", 20);
    s.palette = ProfileInt(kWaveletSection, "Palette", 0);
    return s;
}

SpectrogramGeometry MakeSpectrogramGeometry(const SpectrogramSettings& s, LONG rate) {
    SpectrogramGeometry g;
    // The transform's length is a power of two; another stored size is rounded down.
    int n = 2;
    while (n <= s.fftSize / 2 && n < (1 << 20)) n *= 2;
    // The loop doubles n while n ≤ fftSize/2: 1024 gives 1024, 1000 gives 512 and anything under 4
    // gives 2. It never passes 2^20, whatever is stored.
    g.fftSize = n;
    g.bins = n / 2 + 1;
    // Holding the rate at 1 or more keeps the bin divisions below from dividing by zero.
    const std::int64_t r = std::max<LONG>(rate, 1);
    // Above half the rate there are no bins to show.
    g.maxFrequency = int(std::clamp<std::int64_t>(s.maxFrequency, 0, r / 2));
    g.minFrequency = int(std::clamp<std::int64_t>(s.minFrequency, 0, g.maxFrequency));
    // Bins are rate/n Hz wide. At 44100 Hz with n = 1024, 20 Hz falls in bin 0 and 22050 Hz in bin
    // 512, so 512 rows show bins 0 to 511.
    g.firstBin = int(std::int64_t(g.minFrequency) * n / r);
    g.rows = int(std::int64_t(g.maxFrequency) * n / r - g.firstBin);
    if (g.rows < 1) {
        // An empty range (the dialogs refuse one) still shows the bin it names.
        g.rows = 1;
        // This keeps firstBin + 0 a valid index into the bins magnitudes.
        g.firstBin = std::min(g.firstBin, g.bins - 1);
    }
    g.columns = std::max(s.width, 1);
    return g;
}

double WaveletGeometry::KernelFrames() const {
    double sum = 0;
    for (std::int64_t n : lengths) sum += double(n);
    return sum;
}

WaveletGeometry MakeWaveletGeometry(const WaveletSettings& s, LONG rate) {
    WaveletGeometry g;
    const std::int64_t r = std::max<LONG>(rate, 1);
    // The minimum is kept at 1 Hz or more because the kernel length below divides by it.
    g.maxFrequency = int(std::clamp<std::int64_t>(s.maxFrequency, 1, std::max<std::int64_t>(r / 2, 1)));
    g.minFrequency = std::max(s.minFrequency, 1);
    g.columns = std::max(s.width, 1);
    const int rows = std::max(s.height, 1);
    // A coherence of 0 would make every kernel empty: at least one period.
    const std::int64_t coherence = std::max(s.coherence, 1);
    // The ratio q is (fmin/fmax)^(1/rows); for example, 100 Hz to 22050 Hz over 400 rows gives q ≈
    // 0.9866.
    g.ratio = float(std::pow(float(float(g.minFrequency) / float(g.maxFrequency)), float(1.0f / float(rows))));
    // Lmax is coherence periods of the lowest frequency, e.g. 20 · 44100 / 100 = 8820 frames.
    g.longest = std::max<std::int64_t>(coherence * r / g.minFrequency, 1);
    g.lengths.resize(std::size_t(rows));
    float scale = 1.0f;
    for (int j = 0; j < rows; ++j) {
        // Row j's kernel is Lmax·q^j frames long, so each row spans about the same number of
        // periods of its own frequency. Truncation can reach 0, hence the floor of 1.
        g.lengths[std::size_t(j)] = std::clamp<std::int64_t>(std::int64_t(double(g.longest) * scale), 1, g.longest);
        scale *= g.ratio;
    }
    return g;
}

// Sizes a run from the kernel lengths alone, without building any kernel, so a caller can test
// Acceptable first.
WaveletCost EstimateWaveletCost(const WaveletSettings& settings, LONG rate, int channels) {
    const WaveletGeometry g = MakeWaveletGeometry(settings, rate);
    const double kernel = g.KernelFrames();
    WaveletCost cost;
    // Each row has a cosine table and a sine table.
    cost.kernelBytes = 2.0 * kernel * sizeof(float);
    // Each column and channel takes one dot product per row against both tables.
    cost.multiplyAdds = 2.0 * double(g.columns) * double(std::max(channels, 1)) * kernel;
    return cost;
}

BYTE LevelIndex(float level, float minimum, float maximum) {
    const float range = maximum - minimum;
    // A zero, negative or NaN range cannot be divided by, so the level is then either full or
    // empty.
    if (!(range > 0.0f)) return level >= maximum ? 255 : 0;
    const float u = std::clamp((level - minimum) / range, 0.0f, 1.0f);
    // With a range of -100 to 0 dB, a level of -50 dB gives u = 0.5 and index 127, because the
    // conversion truncates.
    return BYTE(255.0f * u);
}

float AmplitudeLevel(float x, float minimum) {
    // The threshold is the minimum expressed as an amplitude: -100 dB is 1e-5. Zero, negative or
    // smaller inputs return the minimum without taking a logarithm.
    return x > float(std::pow(10.0f, minimum / 20.0f)) ? 20.0f * std::log10(x) : minimum;
}

}  // namespace analysis

using namespace analysis;

CAnalysisTask::CAnalysisTask(ITaskDocument* document, const CSection& section, int kind)
    : CAnalysisTask(document ? static_cast<IUnknown*>(document->GetWave()) : nullptr, section, kind) {
    m_pDocument = document;
}

CAnalysisTask::CAnalysisTask(IUnknown* audio, const CSection& section, int kind)
    : m_pData(CComQIPtr<IWaveData>(audio).p), m_section(section), m_nKind(kind) {
    LONG rate = 0;
    SHORT channels = 0;
    if (m_pData) m_pData->GetFormat(&rate, &channels);
    // One colour map per channel; with no data the list stays empty and no map view can open.
    for (int c = 0; c < channels; ++c) m_maps.push_back(std::make_unique<CColorMap>());
}

CAnalysisTask::~CAnalysisTask() = default;

std::string CAnalysisTask::GetDescription() {
    switch (m_nKind) {
    case kSpectrogram: return LoadResString(IDS_MAKING_SPECTROGRAM);
    case kWavelet: return LoadResString(IDS_MAKING_WAVELET);
    case kSpectrum: return LoadResString(IDS_MAKING_SPECTRUM);
    // An unknown kind has an empty description.
    default: return {};
    }
}

void CAnalysisTask::Run() {
    if (!m_pData) return;
    switch (m_nKind) {
    case kSpectrogram: RunSpectrogram(m_pData); break;
    case kWavelet: RunWavelet(m_pData); break;
    case kSpectrum: RunSpectrum(m_pData); break;
    default: break;
    }
}

void CAnalysisTask::RunSpectrum(IWaveData* data) {
    const AudioFormat format = FormatOf(data);
    const LONG rate = format.rate;
    const int channels = format.channels;
    SpectrumSettings s = LoadSpectrumSettings(rate);
    // A logarithmic axis cannot start at 0 Hz.
    if (s.logarithmic && s.minFrequency < 1) s.minFrequency = 1;
    // bins = FFTSize/2 + 1 and N = 2·bins − 2, so an odd stored size still gives a
    // power of two; any other stored size is rounded down to one.
    int n = 4;
    while (n <= (2 * int(unsigned(std::max(s.fftSize, 4)) >> 1)) / 2 && n < (1 << 20)) n *= 2;
    const int bins = n / 2 + 1;
    m_nMinAmplitude = s.minAmplitude;
    m_nMaxAmplitude = s.maxAmplitude;
    // The settings are recorded even when no channel exists; the early return then leaves values
    // empty, which OnFinished treats as nothing to show.
    m_spectrum = SpectrumData{};
    m_spectrum.channels = channels;
    m_spectrum.bins = bins;
    m_spectrum.sampleRate = rate;
    m_spectrum.minLevel = float(s.minAmplitude);
    m_spectrum.maxLevel = float(s.maxAmplitude);
    m_spectrum.minFrequency = float(s.minFrequency);
    m_spectrum.maxFrequency = float(s.maxFrequency);
    m_spectrum.logarithmic = s.logarithmic;
    if (channels <= 0) return;

    CRealFFT fft;
    fft.Init(n);
    // A transform that could not be prepared ends the run with E_OUTOFMEMORY, which keeps
    // OnFinished from opening a view.
    if (!fft.ready) return SetResult(E_OUTOFMEMORY);
    std::vector<float> sums(std::size_t(channels) * std::size_t(bins), 0.0f);
    AlignedFrame frame{std::size_t(n)};
    // The transform runs unscaled: the window carries the whole amplitude scale.
    std::vector<float> window = KaiserWindow(n);
    const float scale = UnscaledAmplitudeScale(window);
    // Window scaled by 2/Σw, so each bin magnitude is already the sine amplitude.
    for (float& w : window) w *= scale;

    LONGLONG cursor = 0;
    data->Open(&cursor);
    const std::int64_t start = m_section.m_start, end = m_section.m_end;
    const std::int64_t sectionLength = end - start;
    std::int64_t first = 0, last = 0;
    // Example: section 0 to 10000 with N = 4096 gives first 0 and last 5904.
    if (sectionLength >= n) {
        first = start;
        // A section of exactly N frames is one frame at its start.
        last = std::max(end - n, first + 1);
    } else {
        // Two frames: one centred on the middle of the section, one starting there.
        first = (start + end - n) / 2;
        last = (start + end + n) / 2;
    }
    // Frames overlap by half. The audio is read in long runs of hops, each frame taking
    // its first half from the hop before: one read per run, and each sample read once.
    const std::int64_t hop = n / 2;
    // This is the rounded-up count of hops between first and last: 5904 / 2048 gives 3 frames, at
    // 0, 2048 and 4096.
    const std::int64_t total = (last - first + hop - 1) / hop;
    // For N = 4096 this is 32768 / 2048 = 16 hops per read.
    const std::int64_t runHops = std::max<std::int64_t>(1, kSpectrumRunFrames / hop);
    const std::size_t hopFloats = std::size_t(channels) * std::size_t(hop);
    CSafeArray head(VT_R4, ULONG(hopFloats));
    CSafeArray run;
    std::vector<float> previous(hopFloats);
    // The run reads below do no seek; they continue from where this read leaves the cursor.
    ReadAt(data, cursor, first, head);
    std::copy(head.data<float>(), head.data<float>() + hopFloats, previous.begin());
    // Half of one channel's frame: its interleaved samples times the window.
    auto gather = [&](const float* from, int channel, int offset) {
        const float* in = from + channel;
        const float* w = window.data() + offset;
        float* out = frame.p + offset;
        // Samples are interleaved, so one channel's samples lie channels floats apart.
        for (std::int64_t i = 0; i < hop; ++i) out[i] = in[std::size_t(i) * std::size_t(channels)] * w[i];
    };
    std::int64_t frames = 0;
    while (frames < total) {
        const std::int64_t hops = std::min(runHops, total - frames);
        // The array is reallocated only when the hop count changes, which can happen on the last
        // run.
        if (run.size() != hopFloats * std::size_t(hops)) run = CSafeArray(VT_R4, ULONG(hopFloats * std::size_t(hops)));
        data->Read(cursor, run);
        const float* x = run.data<float>();
        for (std::int64_t j = 0; j < hops; ++j, ++frames) {
            // A run's first frame takes its first half from the carried-over hop; later frames
            // take it from the run itself.
            const float* firstHalf = j == 0 ? previous.data() : x + std::size_t(j - 1) * hopFloats;
            const float* secondHalf = x + std::size_t(j) * hopFloats;
            for (int c = 0; c < channels; ++c) {
                gather(firstHalf, c, 0);
                gather(secondHalf, c, int(hop));
                const float* bin = fft.ForwardUnscaled(frame.p);
                float* sum = sums.data() + std::size_t(c) * std::size_t(bins);
                // Bins arrive as interleaved real and imaginary pairs, and their magnitudes
                // accumulate per channel.
                for (int k = 0; k < bins; ++k) sum[k] += std::sqrt(bin[2 * k] * bin[2 * k] + bin[2 * k + 1] * bin[2 * k + 1]);
            }
        }
        // The run's last hop becomes the first half of the next run's first frame.
        std::copy(x + std::size_t(hops - 1) * hopFloats, x + std::size_t(hops) * hopFloats, previous.begin());
        m_progress.store(float(double(frames) / double(total)), std::memory_order_relaxed);
    }
    data->Close(cursor);
    if (frames > 0)
        for (float& v : sums) v /= float(frames);
    m_nSpectrumFrames = frames;
    m_spectrum.values = std::move(sums);
    m_progress.store(1.0f, std::memory_order_relaxed);
}

// What the spectrogram and the wavelet picture differ in for their pass over the columns.
struct CAnalysisTask::PicturePass {
    int width = 0, height = 0;
    // Frames read around each column's position.
    std::int64_t span = 0;
    // A row's value in decibels is this times its logarithm: 20 for magnitudes, 10 for powers.
    float decibels = 20.0f;
    int minAmplitude = -100, maxAmplitude = 0;
    // The pass moves the progress from `progressFrom` on by `progressShare`.
    float progressFrom = 0.0f, progressShare = 1.0f;
    // For the colour maps.
    int palette = 0, minFrequency = 0, maxFrequency = 0;
    bool logarithmic = false;
};

// Per column, `rowValues(block, channel, values)` turns the frames read for it into one value
// per row for each channel, drawn as its level; the pictures then become the colour maps.
template <class RowValues>
void CAnalysisTask::PaintColumns(IWaveData* data, int channels, const PicturePass& pass, RowValues rowValues) {
    const int width = pass.width, height = pass.height;
    // Picture rows are padded to the colour map's stride; pixel (row, column) lies at row·stride +
    // column.
    const std::size_t stride = std::size_t(CColorMap::Stride(width));
    std::vector<std::vector<BYTE>> pictures(std::size_t(channels), std::vector<BYTE>(stride * std::size_t(height), 0));
    // span interleaved frames for all channels.
    CSafeArray block(VT_R4, ULONG(std::int64_t(channels) * pass.span));
    std::vector<float> values(static_cast<std::size_t>(height));
    const float minLevel = float(pass.minAmplitude), maxLevel = float(pass.maxAmplitude);
    // Below this value every level is the minimum: no logarithm needed.
    const float floor = float(std::pow(10.0f, minLevel / pass.decibels));

    LONGLONG cursor = 0;
    data->Open(&cursor);
    const float* x = block.data<float>();
    // A stop request ends the loop before the next column; the pictures are then dropped.
    for (int col = 0; col < width && !IsStopRequested(); ++col) {
        // The block starts half a span before the column's position, so it is centred there.
        ReadAt(data, cursor, ColumnPosition(m_section, col, width) - pass.span / 2, block);
        for (int c = 0; c < channels; ++c) {
            rowValues(x, c, values.data());
            BYTE* picture = pictures[std::size_t(c)].data();
            for (int r = 0; r < height; ++r) {
                const float v = values[std::size_t(r)];
                const float level = v > floor ? pass.decibels * std::log10(v) : minLevel;
                picture[std::size_t(r) * stride + std::size_t(col)] = LevelIndex(level, minLevel, maxLevel);
            }
        }
        // In the wavelet pass, column 320 of 640 gives 0.1 + 0.9·0.5 = 0.55.
        m_progress.store(pass.progressFrom + pass.progressShare * float(col) / float(width), std::memory_order_relaxed);
    }
    data->Close(cursor);
    if (IsStopRequested()) return;
    // Only channels that have a map built at construction keep their picture.
    for (int c = 0; c < channels && c < int(m_maps.size()); ++c) {
        CColorMap& map = *m_maps[std::size_t(c)];
        map.Create(pass.palette, width, height, pictures[std::size_t(c)].data());
        map.m_nMinFrequency = pass.minFrequency;
        map.m_nMaxFrequency = pass.maxFrequency;
        map.m_bLogarithmic = pass.logarithmic;
    }
    m_progress.store(1.0f, std::memory_order_relaxed);
}

void CAnalysisTask::RunSpectrogram(IWaveData* data) {
    const AudioFormat format = FormatOf(data);
    const LONG rate = format.rate;
    const int channels = format.channels;
    const SpectrogramSettings s = LoadSpectrogramSettings(rate);
    const SpectrogramGeometry g = MakeSpectrogramGeometry(s, rate);
    m_nMinAmplitude = s.minAmplitude;
    m_nMaxAmplitude = s.maxAmplitude;
    if (channels <= 0) return;
    const int n = g.fftSize;

    CRealFFT fft;
    fft.Init(n);
    if (!fft.ready) return SetResult(E_OUTOFMEMORY);
    std::vector<float> magnitude(static_cast<std::size_t>(g.bins));
    const std::vector<float> window = KaiserWindow(n);
    // The two extra floats hold the in-place transform's output of N/2 + 1 complex bins, which is
    // N + 2 floats.
    AlignedFrame frame(std::size_t(n) + 2);
    const float scale = AmplitudeScale(window);

    const PicturePass pass{.width = g.columns, .height = g.rows, .span = n, .decibels = 20.0f,
                           .minAmplitude = s.minAmplitude, .maxAmplitude = s.maxAmplitude, .palette = s.palette,
                           .minFrequency = g.minFrequency, .maxFrequency = g.maxFrequency, .logarithmic = false};
    PaintColumns(data, channels, pass, [&](const float* x, int c, float* values) {
        // Copies one channel out of the interleaved block.
        for (int i = 0; i < n; ++i) frame.p[i] = x[std::size_t(i) * std::size_t(channels) + std::size_t(c)];
        VectorMultiply(frame.p, window.data(), frame.p, n);
        fft.Forward(frame.p);
        ComplexMagnitude(frame.p, magnitude.data(), g.bins);
        // Row r shows bin firstBin + r, scaled so that a full-scale sine at a bin centre reads 1,
        // which is 0 dB.
        for (int r = 0; r < g.rows; ++r) values[r] = magnitude[std::size_t(g.firstBin + r)] * scale;
    });
}

void CAnalysisTask::RunWavelet(IWaveData* data) {
    const AudioFormat format = FormatOf(data);
    const LONG rate = format.rate;
    const int channels = format.channels;
    const WaveletSettings s = LoadWaveletSettings(rate);
    const WaveletGeometry g = MakeWaveletGeometry(s, rate);
    m_nMinAmplitude = s.minAmplitude;
    m_nMaxAmplitude = s.maxAmplitude;
    if (channels <= 0) return;
    const int height = int(g.lengths.size());
    const std::int64_t longest = g.longest;

    // Row j analyses fmin / q^j with a Hamming-windowed complex oscillation of n_j frames.
    std::vector<std::vector<float>> cosines(static_cast<std::size_t>(height)), sines(static_cast<std::size_t>(height));
    std::vector<float> gains(std::size_t(height), 1.0f);
    const float twoPi = float(2.0 * M_PI), pi = float(M_PI);
    float scale = 1.0f;
    for (int j = 0; j < height && !IsStopRequested(); ++j) {
        const std::int64_t nj = g.lengths[std::size_t(j)];
        auto& cosine = cosines[std::size_t(j)];
        auto& sine = sines[std::size_t(j)];
        cosine.resize(std::size_t(nj));
        sine.resize(std::size_t(nj));
        float gain = 0.0f;
        const std::int64_t half = nj / 2;
        for (std::int64_t k = 0; k < nj; ++k) {
            // Hamming weight h = 0.54 − 0.46·cos(2πk/n_j).
            const float h = float(0.54f - 0.46f * float(std::cos(float(float(k) * twoPi / float(nj)))));
            // theta = 2π·(k − half)·f_j / rate, with f_j = fmin / q^j. The phase is zero at the
            // kernel's middle frame, and f_j rises with j when fmin < fmax.
            const float theta =
                float(pi * float(2 * k - 2 * half) * float(g.minFrequency) / (float(rate) * scale));
            cosine[std::size_t(k)] = float(std::cos(theta)) * h;
            sine[std::size_t(k)] = float(std::sin(theta)) * h;
            gain += h;
        }
        // A full-scale sine at the row's frequency gives a magnitude |re + i·im| near half the
        // window sum, so its value below comes out near 1, which is 0 dB.
        gains[std::size_t(j)] = gain * 0.5f;
        scale *= g.ratio;
        // Building the kernels accounts for the first tenth of the progress.
        m_progress.store(0.1f * float(j) / float(height), std::memory_order_relaxed);
    }
    if (IsStopRequested()) return;

    std::vector<float> samples(static_cast<std::size_t>(longest));
    // The kernels took the first tenth of the progress.
    const PicturePass pass{.width = g.columns, .height = height, .span = longest, .decibels = 10.0f,
                           .minAmplitude = s.minAmplitude, .maxAmplitude = s.maxAmplitude, .progressFrom = 0.1f,
                           .progressShare = 0.9f, .palette = s.palette, .minFrequency = g.minFrequency,
                           .maxFrequency = g.maxFrequency, .logarithmic = true};
    PaintColumns(data, channels, pass, [&](const float* x, int c, float* values) {
        for (std::int64_t i = 0; i < longest; ++i) samples[std::size_t(i)] = x[std::size_t(i * channels + c)];
        for (int j = 0; j < height; ++j) {
            const std::int64_t nj = g.lengths[std::size_t(j)];
            float re = 0.0f, im = 0.0f;
            DotPair(cosines[std::size_t(j)].data(), sines[std::size_t(j)].data(),
                    samples.data() + (longest - nj) / 2, nj, re, im);
            const float gain = gains[std::size_t(j)];
            // This is a power ratio, which is why the pass uses 10·log10.
            values[j] = float((re * re + im * im) / (gain * gain));
        }
    });
}

void CAnalysisTask::OnFinished() {
    // A stop, a missing document or a recorded failure leaves the results unshown.
    if (IsStopRequested() || !m_pDocument || FAILED(GetResult())) return;
    // The application object must implement IAnalysisViews; otherwise nothing opens.
    auto* app = dynamic_cast<IAnalysisViews*>(AfxGetApp());
    if (!app) return;
    if (m_nKind == kSpectrum) {
        if (!m_spectrum.values.empty()) app->OpenSpectrumView(m_section, m_pDocument, m_spectrum);
    } else if (m_nKind == kSpectrogram || m_nKind == kWavelet) {
        // After the move m_maps is empty, so GetColorMaps returns nothing once a map view has
        // opened.
        if (!m_maps.empty() && !m_maps.front()->IsEmpty())
            app->OpenColorMapView(m_pDocument, m_section, std::move(m_maps), m_nKind, float(m_nMinAmplitude),
                                  float(m_nMaxAmplitude));
    }
}
