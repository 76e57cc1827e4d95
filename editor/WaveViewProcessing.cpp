// The wave view's processing commands: normalize, reverse and DC offset on the
// selection, and the rules of inserting silence and of the format conversion.
#include "editor/AudioDoc.h"
#include "editor/WaveView.h"
#include "editor/WaveViewIds.h"
#include "editor/WaveViewRules.h"
#include "platform/ui/Resources.h"
#include "editor/ProcessingDialogs.h"

void CWaveView::OnNormalize() {
    if (CAudioDoc* doc = GetAudioDoc(); doc && CommonRule())
        doc->Normalize(GetSelection(), DWORD(GetSelectedChannels()));
}

void CWaveView::OnReverse() {
    if (CAudioDoc* doc = GetAudioDoc(); doc && CommonRule()) doc->Reverse(GetSelection(), DWORD(GetSelectedChannels()));
}

void CWaveView::OnRemoveDCOffset() {
    if (CAudioDoc* doc = GetAudioDoc(); doc && CommonRule())
        doc->RemoveDCOffset(GetSelection(), DWORD(GetSelectedChannels()));
}

void CWaveView::OnUpdateProcessing(CCmdUI* ui) { ui->Enable(CommonRule() && !IsDocumentPlaying()); }

void CWaveView::OnUpdateInsertSilence(CCmdUI* ui) { ui->Enable(CanChangeWave()); }

void CWaveView::OnUpdateConvertSampleFormat(CCmdUI* ui) {
    CAudioDoc* doc = GetAudioDoc();
    ui->Enable(doc && doc->GetChannelCount() > 0 && CanChangeWave());
}
