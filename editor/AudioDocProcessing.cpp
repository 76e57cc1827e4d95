// The document's processing operations: tasks on a section, and the format conversion.
#include <memory>

#include "editor/AudioDoc.h"
#include "editor/AudioDocIds.h"
#include "editor/AudioDocTools.h"
#include "processing/BasicTasks.h"
#include "processing/ConvertFormatTask.h"
#include "editor/ProcessingDialogs.h"
#include "editor/WaveViewIds.h"
#include "platform/ui/Resources.h"

namespace {
// A command's text in the document's menu, as a message names it: "&Umkehren" → "Umkehren".
std::string MenuName(UINT command) {
    // The name comes from the document's menu resource, so an unknown command or missing menu
    // gives an empty name.
    const MenuResource* menu = AppResources().FindMenu(IDR_WAVETYPE);
    const MenuItem* item = menu ? menu->FindCommand(command) : nullptr;
    if (!item) return {};
    // Text after a tab is the shortcut and is cut off; "&Normalisieren...\tStrg+N" becomes
    // "Normalisieren".
    std::string text = item->text.substr(0, item->text.find('\t'));
    std::erase(text, '&');
    for (const std::string_view dots : {"...", "…"})
        if (text.ends_with(dots)) text.resize(text.size() - dots.size());
    return text;
}
}  // namespace

// The name is set only when the task actually started, so a refused start leaves the running
// task's name unchanged.
bool CAudioDoc::StartCommandTask(UINT command, std::unique_ptr<IAudioTask> task) {
    if (!audiodoc::StartIfIdle(*this, std::move(task))) return false;
    m_taskName = MenuName(command);
    return true;
}

bool CAudioDoc::Normalize(const CSection& section, DWORD channelMask) {
    CComQIPtr<IWaveSink> sink(m_pStorage);
    CNormalizeDlg dialog;
    // Cancelling the dialog creates no task and returns false.
    if (dialog.DoModal() != IDOK) return false;
    return StartCommandTask(ID_EDIT_NORMALIZE, std::make_unique<CNormalizeTask>(m_pWave, sink, section.m_start, section.m_end,
                                                                                channelMask, dialog.m_fLevel, dialog.m_nRMS != 0));
}

bool CAudioDoc::RemoveDCOffset(const CSection& section, DWORD channelMask) {
    CComQIPtr<IWaveSink> sink(m_pStorage);
    return StartCommandTask(ID_EDIT_REMOVE_DC,
                            std::make_unique<CDCOffsetTask>(m_pWave, sink, section.m_start, section.m_end, channelMask));
}

bool CAudioDoc::Reverse(const CSection& section, DWORD channelMask) {
    CComQIPtr<IWaveSink> sink(m_pStorage);
    return StartCommandTask(ID_EDIT_REVERSE,
                            std::make_unique<CReverseTask>(m_pWave, sink, section.m_start, section.m_end, channelMask));
}

void CAudioDoc::OnConvertSampleFormat() {
    // Conversion needs an idle document that has a format; one without channels has nothing to
    // convert.
    if (HasTask() || GetChannelCount() <= 0) return;
    CConvertFormatDlg dialog;
    if (dialog.DoModal() != IDOK) return;
    // Stored audio is dropped before m_pStorage is handed to the conversion task as its output.
    DiscardStoredAudio();
    audiodoc::StartIfIdle(*this, std::make_unique<CConvertFormatTask>(m_pWave, m_pStorage, dialog.m_nSampleRate,
                                                      SHORT(dialog.m_nChannels), SHORT(dialog.m_nResolution),
                                                      dialog.m_nDitherMode));
}
