// The wave view's recording command (1400): the sample format for an empty document, the
// record dialog, then the take inserted at the cursor with its markers as one undo step.
#include "common/engine/Anchors.h"
#include "editor/AudioDoc.h"
#include "editor/AudioDocHost.h"
#include "editor/RecordDlg.h"
#include "editor/WaveView.h"
#include "editor/WaveViewIds.h"
#include "editor/ProcessingDialogs.h"

void CWaveView::OnRecord() {
    CAudioDoc* doc = GetAudioDoc();
    if (!doc || !CanChangeWave()) return;
    if (doc->GetChannelCount() <= 0) {
        CSampleFormatDlg format(CSampleFormatDlg::IDD, this);
        if (format.DoModal() != IDOK) return;
        doc->GetWave()->SetFormat(format.m_nSampleRate, SHORT(format.m_nChannels), SHORT(format.m_nResolution));
        m_bSelectChannelsOnAudio = true;
    }
    CRecordDlg dialog(doc, this);
    const bool keep = dialog.DoModal() == IDOK;
    // The take is handed out once; a discarded one only frees its space.
    CComPtr<IWaveData> recorded;
    if (doc->GetStorage()->GetWave(&recorded) != S_OK || !recorded || !keep) return;
    LONGLONG length = 0;
    recorded->GetLength(&length);
    if (length <= 0) return;

    IEditableWave* wave = doc->GetWave();
    const std::int64_t cursor = GetCursor();
    wave->BeginEdit(1, CComBSTR(LoadResString(IDS_UNDO_RECORD)));
    doc->MoveAnchorsWith(CSection(cursor, cursor), [&] { wave->Insert(cursor, recorded, 0, length); });
    if (CComQIPtr<IAnchorList> anchors(wave); anchors) {
        int n = 1;
        for (std::int64_t m : dialog.GetPage().m_markers) {
            CComPtr<IBaseAnchor> marker;
            if (FAILED(marker.CoCreateInstance(CLSID_Marker)) || !marker) continue;
            marker->SetName(CComBSTR(FormatText(LoadResString(IDS_MARKER_NAME), {std::to_string(n++)})));
            marker->SetPosition(cursor + m);
            anchors->Add(marker, nullptr);
        }
    }
    dialog.GetPage().m_markers.clear();
    wave->EndEdit();
    doc->UpdateAllViews(nullptr, CAudioDoc::kHintAll, nullptr);
    SelectChannelsOfNewAudio();
}

void CWaveView::OnUpdateRecord(CCmdUI* ui) { ui->Enable(CanChangeWave()); }
