// What the tasks that stream a section of audio into a sink share: the block, the
// open and close around the work, checked engine calls, and the rule that only a
// complete run has a result.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "common/engine/Wave.h"
#include "processing/Section.h"
#include "platform/com/Com.h"
#include "platform/com/Variant.h"
#include "processing/Task.h"
#include "processing/TaskDocument.h"

// Frames per engine call.
constexpr std::int64_t kTaskBlockFrames = 16384;

// One interleaved VT_R4 block; re-made only when its size changes.
class CAudioBlock {
public:
    explicit CAudioBlock(int channels = 1) : m_channels(channels > 0 ? channels : 1) {}
    // False when the array cannot be made.
    bool Resize(std::int64_t frames);
    std::int64_t Frames() const { return m_array.get() ? std::int64_t(m_array.size()) / m_channels : 0; }
    float* Data() const { return m_array.data<float>(); }
    SAFEARRAY* Get() const { return m_array.get(); }
    int Channels() const { return m_channels; }

private:
    int m_channels;
    CSafeArray m_array;
};

// Frames of a 1-D VT_R4 array of `channels` interleaved channels; -1 for anything else.
std::int64_t BlockFrames(SAFEARRAY* block, int channels);

// True when `mask` holds every one of `channels` channels.
bool MaskCoversAll(DWORD mask, int channels);

// The run skeleton: format, open the sink and a source cursor, Work, close. A run over
// an empty section opens nothing and has no result.
class CSectionTask : public CBaseTask {
public:
    // The section when the run was complete and the section not empty.
    bool GetResultSection(CSection& section) override;
    // (position − start) / length; 1.0 for an empty section.
    float GetProgress() override;
    // The section the task works on.
    const CSection& GetSection() const { return m_section; }

protected:
    CSectionTask(IUnknown* source, IWaveSink* sink, const CSection& section, DWORD mask);

    void Run() override;
    // The block loop; true when the whole output was written.
    virtual bool Work(LONGLONG cursor) = 0;
    // Sample rate and channels from the source (before the sink's format is set).
    virtual void TakeFormat();

    // Checked engine calls: a failure ends the run through SetResult.
    bool Read(LONGLONG cursor, const CAudioBlock& block);
    bool Seek(LONGLONG cursor, std::int64_t frame);
    bool Write(SAFEARRAY* block);
    // Reads [start, end) block by block from the cursor's place, lets `change` work on
    // each block in place and writes it, moving the position; false when stopped or failed.
    bool StreamBlocks(LONGLONG cursor, const std::function<void(CAudioBlock&)>& change);
    bool Selected(int channel) const { return channel < 32 && ((m_mask >> channel) & 1u) != 0; }
    double Fraction(std::int64_t done, std::int64_t length) const;

    CComPtr<IWaveData> m_source;
    CComPtr<IWaveSink> m_sink;
    CSection m_section;
    DWORD m_mask;
    LONG m_rate = 0;
    SHORT m_channels = 0;
    std::atomic<std::int64_t> m_position;
    std::atomic<bool> m_complete{false};
};

// Puts the audio a run left in the document's storage into the document at `start` in
// one undoable edit: over as many frames as it holds (`replace`), or inserted, the
// anchors after an insert moved with their audio. Nothing happens when the storage holds
// none.
void PutStoredResult(ITaskDocument* doc, std::int64_t start, const std::string& description, bool replace);
