// The built-in processing tasks on a section of the document's audio: normalize, DC
// offset removal, reverse (their output replaces the section through the document),
// and mute of some channels (which applies its own result).
#pragma once

#include "processing/SectionTask.h"

class CNormalizeTask : public CSectionTask {
public:
    // `target`: linear amplitude (1.0 full scale); `rms`: by RMS level, else by peak.
    CNormalizeTask(IUnknown* source, IWaveSink* sink, std::int64_t start, std::int64_t end, DWORD mask, float target,
                   bool rms);
    float GetProgress() override;
    std::string GetDescription() override;
    // The measured levels, valid once the measuring pass ran.
    float Peak() const { return m_peak; }

protected:
    bool Work(LONGLONG cursor) override;

private:
    float m_target;
    bool m_rms;
    float m_peak = 0;
    double m_measuredRms = 0;
    std::atomic<int> m_pass{0};
};

class CDCOffsetTask : public CSectionTask {
public:
    CDCOffsetTask(IUnknown* source, IWaveSink* sink, std::int64_t start, std::int64_t end, DWORD mask);
    std::string GetDescription() override;

protected:
    bool Work(LONGLONG cursor) override;
};

class CReverseTask : public CSectionTask {
public:
    CReverseTask(IUnknown* source, IWaveSink* sink, std::int64_t start, std::int64_t end, DWORD mask);
    // (end − position) / length: the position walks backwards.
    float GetProgress() override;
    std::string GetDescription() override;

protected:
    bool Work(LONGLONG cursor) override;
};

// Silences the masked channels of a section of the document, through its storage; the
// document must outlive the task.
class CMuteTask : public CSectionTask {
public:
    CMuteTask(ITaskDocument* doc, const CSection& section, DWORD mask);
    std::string GetDescription() override;
    // The document applies nothing itself: OnFinished did.
    bool GetResultSection(CSection&) override { return false; }
    // After a complete run: one undoable edit that replaces the section.
    void OnFinished() override;

protected:
    bool Work(LONGLONG cursor) override;
    void TakeFormat() override {}

private:
    ITaskDocument* m_doc;
};
