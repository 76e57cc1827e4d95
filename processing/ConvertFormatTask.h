// Converts the whole document to another rate, channel count and resolution through
// its storage, which quantises with the chosen dither mode.
#pragma once

#include "processing/SectionTask.h"

class CConvertFormatTask : public CBaseTask {
public:
    CConvertFormatTask(IEditableWave* wave, IWaveStorage* storage, LONG rate, SHORT channels, SHORT bits,
                       LONG ditherMode);
    float GetProgress() override;
    std::string GetDescription() override;
    // 0 … source frames after a complete run.
    bool GetResultSection(CSection& section) override;
    // After a complete run the wave takes the new format and audio in one undoable edit;
    // in any case the storage goes back to float.
    void OnFinished() override;

protected:
    void Run() override;

private:
    bool Body(IWaveData* source, LONGLONG cursor, LONG sourceRate, SHORT sourceChannels);

    CComPtr<IEditableWave> m_wave;
    CComPtr<IWaveStorage> m_storage;
    LONG m_rate;
    SHORT m_channels, m_bits;
    std::atomic<std::int64_t> m_done{0}, m_total{1};
    std::atomic<bool> m_complete{false};
};
