// Puts a clip into a document at the start of a section: inserted, mixed with the
// document's audio, or over it. The clip is converted to the document's rate and its
// selected channels are mapped onto the document's selected channels.
#pragma once

#include "processing/SectionTask.h"

class CMergeTask : public CBaseTask {
public:
    enum Mode { kInsert = 1, kMix = 2, kOverwrite = 3 };

    // `longest`: the whole clip, else no more than the selection holds (mix and
    // overwrite). Levels are linear.
    CMergeTask(const CSection& selection, ITaskDocument* doc, IUnknown* clip, DWORD clipMask, DWORD destinationMask,
               Mode mode, bool longest, float clipLevel, float selectionLevel);

    float GetProgress() override;
    std::string GetDescription() override;
    // After a complete run: one undoable edit that puts the result in.
    void OnFinished() override;

    // The clip channel that feeds destination channel `channel`; -1 when its bit is clear.
    static int SourceChannel(int channel, DWORD destinationMask, DWORD clipMask, int clipChannels);
    // The mode's work on `frames` output frames; `out` holds the document audio on entry.
    void Merge(float* out, const float* clip, std::int64_t frames) const;

protected:
    void Run() override;

private:
    bool Body(LONGLONG clipCursor, LONGLONG docCursor);
    bool Put(SAFEARRAY* clipBlock, LONGLONG docCursor);

    CSection m_selection;
    ITaskDocument* m_doc;
    CComPtr<IWaveData> m_clip;
    CComPtr<IWaveData> m_docAudio;
    CComPtr<IWaveSink> m_writer;
    Mode m_mode;
    bool m_longest;
    float m_clipLevel, m_selectionLevel;
    DWORD m_clipMask, m_destinationMask;
    LONG m_docRate = 0, m_clipRate = 0;
    SHORT m_docChannels = 0, m_clipChannels = 0;
    std::int64_t m_clipLength = 0;
    std::atomic<std::int64_t> m_done{0}, m_total{1};
    std::atomic<bool> m_complete{false};
};
