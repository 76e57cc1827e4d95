// The wave view's spectral analyses: spectrogram (1700), spectrum (1701) and wavelet
// transform (1702). Each asks for its settings first and then runs as the document's task;
// the finished task opens its window.
#include <memory>

#include "editor/AnalysisDialogs.h"
#include "editor/AudioDoc.h"
#include "editor/WaveView.h"
#include "processing/AnalysisTask.h"

namespace {

constexpr UINT ID_ANALYSIS_SPECTROGRAM = 1700;
constexpr UINT ID_ANALYSIS_SPECTRUM = 1701;
constexpr UINT ID_ANALYSIS_WAVELET = 1702;

void StartAnalysis(CAudioDoc& doc, const CSection& section, int kind) {
    if (doc.HasTask()) return;
    doc.StartTask(new CAnalysisTask(&doc, section, kind));
}

}  // namespace

void CWaveView::AddAnalysisCommands() {
    auto selected = [this] { return GetAudioDoc() && GetSelection().GetLength() > 0; };
    auto hasAudio = [this] { return GetAudioDoc() && GetLength() > 0; };
    AddCommand(ID_ANALYSIS_SPECTROGRAM, ID_ANALYSIS_SPECTROGRAM, [this, selected](UINT) {
        if (!selected()) return;
        CSpectrogramDlg dialog(GetAudioDoc()->GetSampleRate(), this);
        if (dialog.DoModal() == IDOK) StartAnalysis(*GetAudioDoc(), GetSelection(), CAnalysisTask::kSpectrogram);
    });
    AddCommand(ID_ANALYSIS_WAVELET, ID_ANALYSIS_WAVELET, [this, selected](UINT) {
        if (!selected()) return;
        CWaveletDlg dialog(GetAudioDoc()->GetSampleRate(), GetAudioDoc()->GetChannelCount(), this);
        if (dialog.DoModal() == IDOK) StartAnalysis(*GetAudioDoc(), GetSelection(), CAnalysisTask::kWavelet);
    });
    AddCommand(ID_ANALYSIS_SPECTRUM, ID_ANALYSIS_SPECTRUM, [this, hasAudio](UINT) {
        if (!hasAudio()) return;
        CSpectrumDlg dialog(GetAudioDoc()->GetSampleRate(), this);
        if (dialog.DoModal() != IDOK) return;
        // Without a selection the spectrum is that of the whole audio.
        CSection section = GetSelection();
        if (section.GetLength() <= 0) section = CSection(0, GetAudioDoc()->GetLength());
        StartAnalysis(*GetAudioDoc(), section, CAnalysisTask::kSpectrum);
    });
    for (UINT id : {ID_ANALYSIS_SPECTROGRAM, ID_ANALYSIS_WAVELET})
        AddUpdate(id, id, [selected](CCmdUI* ui) { ui->Enable(selected()); });
    AddUpdate(ID_ANALYSIS_SPECTRUM, ID_ANALYSIS_SPECTRUM, [hasAudio](CCmdUI* ui) { ui->Enable(hasAudio()); });
}
