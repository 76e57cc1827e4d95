#include "processing/NoiseAnalysisTask.h"

#include <algorithm>
#include <cmath>

#include "common/engine/Transform.h"
#include "platform/ui/App.h"
#include "platform/ui/Resources.h"
#include "processing/DocProfile.h"
#include "processing/RealFFT.h"
#include "processing/SectionTask.h"
#include "processing/WindowFunction.h"

namespace {

constexpr UINT IDS_NOISE_ANALYSIS = 135;
constexpr UINT IDS_NOISE_CANNOT_READ = 24101;
constexpr UINT IDS_NOISE_TOO_SHORT = 24102;
constexpr UINT ID_NOISE_REDUCTION = 1604;
constexpr int kLevels = 100;
constexpr std::int64_t kEstimateFrames = 5000;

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

void CNoiseAnalysisTask::RunEstimate() {
    LONGLONG cursor = 0;
    int channels = 0;
    if (!Begin(cursor, channels)) return;
    const float g = float(1.0 / (std::sqrt(1024.0) * double(0.54f)));
    // 1025 × 100 counters: far more than a worker's stack should carry.
    std::vector<std::uint32_t> histogram(std::size_t(kNoiseBins) * kLevels, 0);

    const std::int64_t length = m_section.GetLength();
    m_hop = (2 * length) / kNoiseFrame < kEstimateFrames ? kNoiseFrame / 2 : length / kEstimateFrames;

    std::vector<int> all(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) all[std::size_t(c)] = c;
    FrameSpectrum spectrum(channels, all, 1.0f);
    std::int64_t position = m_section.m_start;
    while (position < m_section.m_end && !IsStopRequested()) {
        const std::vector<float>* magnitudes = spectrum.At(m_audio, cursor, position);
        if (!magnitudes) {
            m_failure = Failure::CannotRead;
            break;
        }
        const std::vector<float>& m = *magnitudes;
        for (int k = 0; k < kNoiseBins; ++k) {
            const float y = g * m[std::size_t(k)];
            const double level = y > 1e-5f ? 20.0 * std::log10(double(y)) : -100.0;
            const int j = std::clamp(int(std::trunc(level + 100.0)), 0, kLevels - 1);
            ++histogram[std::size_t(k) * kLevels + std::size_t(j)];
        }
        ++m_frames;
        position += m_hop;
        m_position.store(position);
    }
    if (m_failure == Failure::None && m_frames > 0) {
        const float frames = float(m_frames);
        for (int k = 0; k < kNoiseBins && !IsStopRequested(); ++k) {
            const std::uint32_t* h = &histogram[std::size_t(k) * kLevels];
            float weighted = 0;
            for (int j = 0; j < kLevels; ++j) weighted += float(j) * float(h[j]);
            const float mean = weighted / frames;
            float spread = 0;
            for (int j = 0; j < kLevels; ++j) spread += (float(j) - mean) * (float(j) - mean) * float(h[j]);
            const float sd = std::sqrt(spread / frames);
            const float floor = mean + 15.0f - 3.0f * sd - 100.0f;
            m_profile[std::size_t(k)] = float(std::pow(10.0, double(floor) / 20.0)) / g;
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
