#include "cd/ExtractionImport.h"

#include "cd/ExtractionDlg.h"
#include "editor/AudioDoc.h"
#include "platform/ui/DocTemplate.h"

int ImportAudioCD(CWnd* mainWindow, CDocTemplate* wave) {
    CComPtr<IWaveStorage> storage;
    if (FAILED(storage.CoCreateInstance(CLSID_WaveStorage, nullptr, CLSCTX_INPROC_SERVER)) || !storage) return 0;
    CComQIPtr<IWaveSink> sink(storage);
    if (!sink) return 0;
    // A disc's samples are 16-bit: kept as such they take half the disk and writing them
    // keeps pace with the drive; the task hands them over as they are.
    storage->SetSampleFormat(16, WAVE_DITHER_NONE);
    CExtractionDlg dialog(sink, mainWindow);
    if (dialog.DoModal() != IDOK) return 0;
    int opened = 0;
    // The storage holds one wave per track read whole, in list order; others take none.
    for (const CCDTrackInfo& track : dialog.m_tracks) {
        if (!track.m_bImported) continue;
        CComPtr<IWaveData> audio;
        if (storage->GetWave(&audio) != S_OK || !audio || !wave) break;
        auto* doc = dynamic_cast<CAudioDoc*>(wave->OpenDocumentFile(std::string()));
        if (!doc) break;
        doc->m_strAlbum = dialog.m_strAlbum;
        doc->m_strArtist = dialog.m_strArtist;
        doc->m_strGenre = dialog.m_strGenre;
        doc->m_strYear = dialog.m_strYear;
        doc->m_strTitle = track.m_strTitle;
        doc->SetTitle(track.m_strTitle);
        if (mainWindow) mainWindow->UpdateWindow();
        doc->LoadAudioData(audio);
        if (IEditableWave* w = doc->GetWave()) w->SetFormat(44100, 2, 16);
        doc->SetModifiedFlag(true);
        ++opened;
    }
    return opened;
}
