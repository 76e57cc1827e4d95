// The spectral analyses of a section of a document's audio, on a worker thread: the
// averaged magnitude spectrum (a curve), the spectrogram (a grid of short-time spectra)
// and the wavelet transform (logarithmically spaced rows, each with a windowed complex
// oscillation of its own length). Settings come from the profile sections "Spectrum",
// "Spectrogram" and "Wavelet Transform"; a finished run opens its window.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/engine/Wave.h"
#include "processing/Section.h"
#include "platform/com/Com.h"
#include "processing/ColorMap.h"
#include "processing/Task.h"
#include "processing/TaskDocument.h"

namespace analysis {

// The profile sections, as the settings dialogs write them.
inline constexpr const char* kSpectrumSection = "Spectrum";
inline constexpr const char* kSpectrogramSection = "Spectrogram";
inline constexpr const char* kWaveletSection = "Wavelet Transform";

struct SpectrumSettings {
    int fftSize = 4096;
    int minFrequency = 20;
    int maxFrequency = 22050;
    int minAmplitude = -100;
    int maxAmplitude = 0;
    bool logarithmic = true;
};

struct SpectrogramSettings {
    int width = 640;
    int fftSize = 1024;
    int palette = 0;
    int minFrequency = 20;
    int maxFrequency = 22050;
    int minAmplitude = -100;
    int maxAmplitude = 0;
};

struct WaveletSettings {
    int width = 640;
    int height = 400;
    int coherence = 20;
    int palette = 0;
    int minFrequency = 100;
    int maxFrequency = 22050;
    int minAmplitude = -100;
    int maxAmplitude = 0;
};

// The stored settings with the task's defaults (maximum frequency: half the rate).
SpectrumSettings LoadSpectrumSettings(LONG rate);
SpectrogramSettings LoadSpectrogramSettings(LONG rate);
WaveletSettings LoadWaveletSettings(LONG rate);

// What a spectrogram run shows: the first bin b0, the rows H (row r is bin b0 + r) and
// the columns, from the settings limited to what the transform has.
struct SpectrogramGeometry {
    int fftSize = 0;
    int bins = 0;
    int firstBin = 0;
    int rows = 0;
    int columns = 0;
    int minFrequency = 0;
    int maxFrequency = 0;
};
SpectrogramGeometry MakeSpectrogramGeometry(const SpectrogramSettings& settings, LONG rate);

// The wavelet's rows: the frequencies as used (minimum at least 1 Hz, maximum at most
// half the rate), the longest kernel and each row's kernel length (at least 1 frame).
struct WaveletGeometry {
    int minFrequency = 1;
    int maxFrequency = 1;
    int columns = 1;
    float ratio = 1.0f;                // between neighbouring rows
    std::int64_t longest = 1;          // Lmax, frames
    std::vector<std::int64_t> lengths;  // n_j
    double KernelFrames() const;       // Σ n_j
};
WaveletGeometry MakeWaveletGeometry(const WaveletSettings& settings, LONG rate);

// Settings beyond these would not finish in any reasonable time or memory.
inline constexpr double kMaxWaveletKernelBytes = 512.0 * 1024 * 1024;
inline constexpr double kMaxWaveletMultiplyAdds = 2e11;
// Kernel memory (2·Σ n_j floats) and work (2·W·C·Σ n_j multiply-adds) of a run.
struct WaveletCost {
    double kernelBytes = 0;
    double multiplyAdds = 0;
    bool Acceptable() const { return kernelBytes <= kMaxWaveletKernelBytes && multiplyAdds <= kMaxWaveletMultiplyAdds; }
};
WaveletCost EstimateWaveletCost(const WaveletSettings& settings, LONG rate, int channels);

// Palette index of a level: 0 at or below the minimum, 255 at or above the maximum.
BYTE LevelIndex(float level, float minimum, float maximum);
// 20·log10(x) above the minimum's amplitude, else the minimum.
float AmplitudeLevel(float x, float minimum);

}  // namespace analysis

// What a spectrum window shows: channels × bins values, channel-major.
struct SpectrumData {
    std::vector<float> values;
    int channels = 0;
    int bins = 0;
    LONG sampleRate = 0;
    float minLevel = -100.0f;
    float maxLevel = 0.0f;
    float minFrequency = 20.0f;
    float maxFrequency = 22050.0f;
    bool logarithmic = true;
};

using ColorMaps = std::vector<std::unique_ptr<CColorMap>>;

class CAnalysisTask : public CBaseTask {
public:
    enum Kind { kSpectrogram = 0, kWavelet = 1, kSpectrum = 2 };

    CAnalysisTask(ITaskDocument* document, const CSection& section, int kind);
    // The same on any audio (no document: OnFinished opens nothing).
    CAnalysisTask(IUnknown* audio, const CSection& section, int kind);
    ~CAnalysisTask() override;

    float GetProgress() override { return m_progress.load(std::memory_order_relaxed); }
    std::string GetDescription() override;
    // Opens the spectrum or colour-map window unless the run was stopped.
    void OnFinished() override;

    int GetKind() const { return m_nKind; }
    const CSection& GetSection() const { return m_section; }
    // The results once the worker has ended.
    const SpectrumData& GetSpectrum() const { return m_spectrum; }
    const ColorMaps& GetColorMaps() const { return m_maps; }
    // Frames measured by the spectrum pass.
    std::int64_t GetSpectrumFrames() const { return m_nSpectrumFrames; }
    // The run was stopped before it ended.
    bool WasStopped() const { return IsStopRequested(); }

protected:
    void Run() override;

private:
    void RunSpectrum(IWaveData* data);
    void RunSpectrogram(IWaveData* data);
    void RunWavelet(IWaveData* data);
    // The pass over the columns that the spectrogram and the wavelet picture share.
    struct PicturePass;
    template <class RowValues>
    void PaintColumns(IWaveData* data, int channels, const PicturePass& pass, RowValues rowValues);

    ITaskDocument* m_pDocument = nullptr;
    CComPtr<IWaveData> m_pData;
    CSection m_section;
    int m_nKind;
    std::atomic<float> m_progress{0.0f};
    ColorMaps m_maps;
    SpectrumData m_spectrum;
    std::int64_t m_nSpectrumFrames = 0;
    int m_nMinAmplitude = -100;
    int m_nMaxAmplitude = 0;
};
