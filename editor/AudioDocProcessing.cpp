// The document's processing operations: tasks on a section, and the format conversion.
#include <memory>

#include "editor/AudioDoc.h"
#include "editor/AudioDocTools.h"
#include "processing/BasicTasks.h"
#include "processing/ConvertFormatTask.h"
#include "editor/ProcessingDialogs.h"

bool CAudioDoc::Normalize(const CSection& section, DWORD channelMask) {
    CComQIPtr<IWaveSink> sink(m_pStorage);
    CNormalizeDlg dialog;
    if (dialog.DoModal() != IDOK) return false;
    return audiodoc::StartIfIdle(*this, std::make_unique<CNormalizeTask>(m_pWave, sink, section.m_start, section.m_end, channelMask,
                                                         dialog.m_fLevel, dialog.m_nRMS != 0));
}

bool CAudioDoc::RemoveDCOffset(const CSection& section, DWORD channelMask) {
    CComQIPtr<IWaveSink> sink(m_pStorage);
    return audiodoc::StartIfIdle(*this, std::make_unique<CDCOffsetTask>(m_pWave, sink, section.m_start, section.m_end, channelMask));
}

bool CAudioDoc::Reverse(const CSection& section, DWORD channelMask) {
    CComQIPtr<IWaveSink> sink(m_pStorage);
    return audiodoc::StartIfIdle(*this, std::make_unique<CReverseTask>(m_pWave, sink, section.m_start, section.m_end, channelMask));
}

void CAudioDoc::OnConvertSampleFormat() {
    if (HasTask() || GetChannelCount() <= 0) return;
    CConvertFormatDlg dialog;
    if (dialog.DoModal() != IDOK) return;
    DiscardStoredAudio();
    audiodoc::StartIfIdle(*this, std::make_unique<CConvertFormatTask>(m_pWave, m_pStorage, dialog.m_nSampleRate,
                                                      SHORT(dialog.m_nChannels), SHORT(dialog.m_nResolution),
                                                      dialog.m_nDitherMode));
}
