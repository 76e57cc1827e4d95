// Noise profiles for the noise reduction: 1025 magnitudes of a 2048-point transform of
// Hamming-windowed frames (scaled by 1/√2048), either the mean spectrum of a section
// that holds only noise, or a noise floor estimated from the quiet part of each band over time.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/engine/Wave.h"
#include "platform/ui/BaseDialog.h"
#include "processing/Task.h"
#include "processing/TaskDocument.h"

constexpr int kNoiseFrame = 2048;
constexpr int kNoiseBins = kNoiseFrame / 2 + 1;

class CNoiseAnalysisTask : public CBaseTask {
public:
    // Why a run gave no profile.
    enum class Failure { None, CannotRead, TooShort };

    // Without a document: the caller takes the profile with ApplyProfile.
    CNoiseAnalysisTask(IUnknown* audio, const CSection& section, bool estimate);
    // The document receives the profile when the task has finished; `channelMask`
    // chooses the channels of the averaged profile (−1: all).
    CNoiseAnalysisTask(const CSection& section, ITaskDocument* doc, LONG channelMask, bool estimate);
    ~CNoiseAnalysisTask() override;

    float GetProgress() override;
    std::string GetDescription() override;
    // With a document: stores the profile, then the notice (averaged) or the noise
    // reduction (estimated, command 1604 to the main window). A run without a profile
    // stores nothing and tells the user why.
    void OnFinished() override;
    // A failure code when there is no profile, unless OnFinished has already told the
    // user (then E_ABORT: nothing was applied and nothing more needs saying).
    HRESULT GetResult() override;
    // Hands the profile to a transform's INoiseProfile; false without that interface
    // or without a profile.
    bool ApplyProfile(IUnknown* transform);

    // Valid once the task has stopped.
    const std::vector<float>& Profile() const { return m_profile; }
    std::int64_t FrameCount() const { return m_frames; }
    std::int64_t Hop() const { return m_hop; }
    Failure GetFailure() const { return m_failure; }

protected:
    void Run() override;

private:
    void RunAverage();
    void RunEstimate();
    // Opens a cursor; false (and the failure set) when no profile can be made.
    bool Begin(LONGLONG& cursor, int& channels);

    std::atomic<std::int64_t> m_position;
    CSection m_section;
    ITaskDocument* m_doc = nullptr;
    LONG m_channelMask = -1;
    bool m_estimate;
    CComPtr<IWaveData> m_audio;
    std::vector<float> m_profile;
    std::int64_t m_frames = 0;
    std::int64_t m_hop = 0;
    Failure m_failure = Failure::None;
    bool m_told = false;
};

// The notice after an averaged analysis (template 103).
class CNoiseAnalysisDlg : public CBaseDialog {
public:
    static constexpr UINT IDD = 103;
    enum { kDontShowAgain = 1100 };

    explicit CNoiseAnalysisDlg(CWnd* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;

    bool m_bDontShowAgain = false;
};
