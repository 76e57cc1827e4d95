#include "processing/NoiseAnalysisTask.h"

#include <algorithm>
#include <cmath>

#include "common/engine/Transform.h"
#include "platform/ui/App.h"
#include "platform/ui/Resources.h"
#include "processing/DocProfile.h"
#include "processing/ProcessingIds.h"
#include "processing/RealFFT.h"
#include "processing/SectionTask.h"
#include "processing/WindowFunction.h"

namespace {

constexpr UINT IDS_NOISE_ANALYSIS = 135;
constexpr UINT IDS_NOISE_CANNOT_READ = 24101;
constexpr UINT IDS_NOISE_TOO_SHORT = 24102;
constexpr std::int64_t kEstimateFrames = 5000;
// The estimate's level histogram: 1 dB slots from -140 dB to +10 dB.
constexpr int kLevels = 150;
constexpr double kLowestLevel = -140.0;
// The quiet part of a bin over time: the level it stays above for four fifths of the
// frames. For steady noise (Rayleigh magnitudes) the mean magnitude, which the noise
// reduction takes as the profile, lies 5.46 dB above that.
constexpr double kQuietShare = 0.2;
const double kQuietToMeanDb = 20.0 * std::log10(std::sqrt(M_PI / 2) / std::sqrt(-2.0 * std::log(1.0 - kQuietShare)));
// The noise of a bin is the median of the quiet parts of its band, ±16 bins: a held tone
// is steady, so over time alone it looks like noise, but it fills only the few bins of
// the window's main lobe.
constexpr int kBandHalfWidth = 16;

// The level a share of the frames lies below, from one bin's histogram, interpolated
// inside the slot.
double LevelAtShare(const std::uint32_t* h, double frames, double share) {
    const double wanted = share * frames;
    double below = 0;
    for (int j = 0; j < kLevels; ++j) {
        if (h[j] > 0 && below + h[j] >= wanted)
            return kLowestLevel + j + std::clamp((wanted - below) / h[j], 0.0, 1.0);
        below += h[j];
    }
    return kLowestLevel + kLevels;
}

// One frame's magnitudes: read at a position, the chosen channels mixed to one signal
// (summed, then scaled), windowed and transformed.
class FrameSpectrum {
public:
    FrameSpectrum(int channels, std::vector<int> used, float scale)
        : channels_(channels), used_(std::move(used)), scale_(scale), block_(channels), window_(kNoiseFrame),
          frame_(kNoiseFrame + 2), magnitudes_(kNoiseBins) {
        block_.Resize(kNoiseFrame);
        MakeWindowFunction(1, window_.data(), kNoiseFrame, 0);
        fft_.Init(kNoiseFrame);
    }
    ~FrameSpectrum() { fft_.Release(); }
    // Null when the audio could not be read.
    const std::vector<float>* At(IWaveData* audio, LONGLONG cursor, std::int64_t position) {
        audio->Seek(cursor, position);
        if (!block_.Get() || FAILED(audio->Read(cursor, block_.Get()))) return nullptr;
        const float* in = block_.Data();
        for (int i = 0; i < kNoiseFrame; ++i, in += channels_) {
            float s = 0;
            for (int c : used_) s += in[c];
            frame_[std::size_t(i)] = s * scale_;
        }
        VectorMultiply(frame_.data(), window_.data(), frame_.data(), kNoiseFrame);
        fft_.Forward(frame_.data());
        ComplexMagnitude(frame_.data(), magnitudes_.data(), kNoiseBins);
        return &magnitudes_;
    }

private:
    int channels_;
    std::vector<int> used_;
    float scale_;
    CAudioBlock block_;
    std::vector<float> window_, frame_, magnitudes_;
    CRealFFT fft_;
};

CComPtr<IWaveData> DocumentAudio(ITaskDocument* doc) {
    return doc ? CComPtr<IWaveData>(CComQIPtr<IWaveData>(doc->GetWave()).p) : CComPtr<IWaveData>();
}

}  // namespace

CNoiseAnalysisTask::CNoiseAnalysisTask(IUnknown* audio, const CSection& section, bool estimate)
    : m_position(section.m_start), m_section(section), m_estimate(estimate), m_audio(CComQIPtr<IWaveData>(audio)),
      m_profile(kNoiseBins, 0.0f) {}

CNoiseAnalysisTask::CNoiseAnalysisTask(const CSection& section, ITaskDocument* doc, LONG channelMask, bool estimate)
    : m_position(section.m_start), m_section(section), m_doc(doc), m_channelMask(channelMask), m_estimate(estimate),
      m_audio(DocumentAudio(doc)), m_profile(kNoiseBins, 0.0f) {}

CNoiseAnalysisTask::~CNoiseAnalysisTask() = default;

float CNoiseAnalysisTask::GetProgress() {
    const std::int64_t length = m_section.GetLength();
    if (length <= 0) return 1.0f;
    return float(std::clamp(double(m_position.load() - m_section.m_start) / double(length), 0.0, 1.0));
}

std::string CNoiseAnalysisTask::GetDescription() { return LoadResString(IDS_NOISE_ANALYSIS); }

void CNoiseAnalysisTask::Run() {
    if (m_estimate)
        RunEstimate();
    else
        RunAverage();
    if (m_failure != Failure::None) SetResult(E_FAIL);
}

// A profile needs one whole frame of audio that can be read.
bool CNoiseAnalysisTask::Begin(LONGLONG& cursor, int& channelCount) {
    if (m_section.GetLength() < kNoiseFrame) {
        m_failure = Failure::TooShort;
        return false;
    }
    LONG rate = 0;
    SHORT channels = 0;
    if (!m_audio || FAILED(m_audio->GetFormat(&rate, &channels)) || channels <= 0 || FAILED(m_audio->Open(&cursor))) {
        m_failure = Failure::CannotRead;
        return false;
    }
    channelCount = channels;
    return true;
}

void CNoiseAnalysisTask::RunAverage() {
    LONGLONG cursor = 0;
    int channels = 0;
    if (!Begin(cursor, channels)) return;
    std::vector<int> used;
    for (int c = 0; c < channels && c < 32; ++c)
        if (m_channelMask & LONG(1u << c)) used.push_back(c);
    // A mask naming no channel of the file measures all of them.
    if (used.empty())
        for (int c = 0; c < channels; ++c) used.push_back(c);
    FrameSpectrum spectrum(channels, used, 1.0f / float(used.size()));
    std::vector<double> sums(kNoiseBins, 0.0);
    std::int64_t position = m_section.m_start;
    while (!IsStopRequested() && position < m_section.m_end) {
        const std::vector<float>* magnitudes = spectrum.At(m_audio, cursor, position);
        if (!magnitudes) {
            m_failure = Failure::CannotRead;
            break;
        }
        const std::vector<float>& m = *magnitudes;
        for (int k = 0; k < kNoiseBins; ++k) sums[std::size_t(k)] += m[std::size_t(k)];
        ++m_frames;
        position += kNoiseFrame / 2;
        m_position.store(position);
    }
    m_hop = kNoiseFrame / 2;
    if (m_frames > 0 && m_failure == Failure::None)
        for (int k = 0; k < kNoiseBins; ++k) m_profile[std::size_t(k)] = float(sums[std::size_t(k)] / double(m_frames));
    m_audio->Close(cursor);
}

// The noise floor of each bin: the quiet part of its band over time, so that steady
// tones and music above the floor are not taken for noise. Channels are mixed to their
// mean, the scale of the averaged profile.
void CNoiseAnalysisTask::RunEstimate() {
    LONGLONG cursor = 0;
    int channels = 0;
    if (!Begin(cursor, channels)) return;
    const float g = float(1.0 / (std::sqrt(1024.0) * double(0.54f)));
    std::vector<std::uint32_t> histogram(std::size_t(kNoiseBins) * kLevels, 0);

    const std::int64_t length = m_section.GetLength();
    m_hop = (2 * length) / kNoiseFrame < kEstimateFrames ? kNoiseFrame / 2 : length / kEstimateFrames;

    std::vector<int> all(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) all[std::size_t(c)] = c;
    FrameSpectrum spectrum(channels, all, 1.0f / float(channels));
    std::int64_t position = m_section.m_start;
    const double lowest = std::pow(10.0, kLowestLevel / 20.0);
    while (position < m_section.m_end && !IsStopRequested()) {
        const std::vector<float>* magnitudes = spectrum.At(m_audio, cursor, position);
        if (!magnitudes) {
            m_failure = Failure::CannotRead;
            break;
        }
        const std::vector<float>& m = *magnitudes;
        for (int k = 0; k < kNoiseBins; ++k) {
            const double y = double(g) * double(m[std::size_t(k)]);
            const double level = y > lowest ? 20.0 * std::log10(y) : kLowestLevel;
            const int j = std::clamp(int(std::floor(level - kLowestLevel)), 0, kLevels - 1);
            ++histogram[std::size_t(k) * kLevels + std::size_t(j)];
        }
        ++m_frames;
        position += m_hop;
        m_position.store(position);
    }
    if (m_failure == Failure::None && m_frames > 0 && !IsStopRequested()) {
        std::vector<double> quiet(kNoiseBins);
        for (int k = 0; k < kNoiseBins; ++k)
            quiet[std::size_t(k)] = LevelAtShare(&histogram[std::size_t(k) * kLevels], double(m_frames), kQuietShare);
        std::vector<double> band;
        for (int k = 0; k < kNoiseBins; ++k) {
            const int first = std::max(0, k - kBandHalfWidth), last = std::min(kNoiseBins - 1, k + kBandHalfWidth);
            band.assign(quiet.begin() + first, quiet.begin() + last + 1);
            auto middle = band.begin() + std::ptrdiff_t(band.size() / 2);
            std::nth_element(band.begin(), middle, band.end());
            const double floor = *middle + kQuietToMeanDb;
            m_profile[std::size_t(k)] = float(std::pow(10.0, floor / 20.0) / double(g));
        }
    }
    m_audio->Close(cursor);
}

void CNoiseAnalysisTask::OnFinished() {
    if (IsStopRequested() || !m_doc) return;
    if (m_failure != Failure::None) {
        const UINT id = m_failure == Failure::TooShort ? IDS_NOISE_TOO_SHORT : IDS_NOISE_CANNOT_READ;
        m_doc->ShowMessageById(id, MB_OK | MB_ICONWARNING);
        m_told = true;
        return;
    }
    m_doc->SetNoiseProfile(m_profile);
    if (m_estimate) {
        if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_COMMAND, MAKEWPARAM(ID_NOISE_REDUCTION, 0), 0);
        return;
    }
    if (GetDocProfileInt("General", "ShowNoiseAnalysisDialog", 1) == 0) return;
    CNoiseAnalysisDlg dialog(AfxGetMainWnd());
    dialog.DoModal();
    WriteDocProfileInt("General", "ShowNoiseAnalysisDialog", dialog.m_bDontShowAgain ? 0 : 1);
}

HRESULT CNoiseAnalysisTask::GetResult() {
    if (m_told) return E_ABORT;
    return CBaseTask::GetResult();
}

bool CNoiseAnalysisTask::ApplyProfile(IUnknown* transform) {
    CComQIPtr<INoiseProfile> target(transform);
    if (!target || m_failure != Failure::None || m_frames == 0) return false;
    CSafeArray values(VT_R4, ULONG(kNoiseBins));
    std::copy(m_profile.begin(), m_profile.end(), values.data<float>());
    target->SetNoiseProfile(values);
    return true;
}

CNoiseAnalysisDlg::CNoiseAnalysisDlg(CWnd* parent) : CBaseDialog(IDD, parent) {}

bool CNoiseAnalysisDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    CheckDlgButton(kDontShowAgain, m_bDontShowAgain ? BST_CHECKED : BST_UNCHECKED);
    return true;
}

void CNoiseAnalysisDlg::OnOK() {
    m_bDontShowAgain = IsDlgButtonChecked(kDontShowAgain) == BST_CHECKED;
    CBaseDialog::OnOK();
}
