// The wave view's measuring commands: statistics of the selection (32912) and the noise
// analysis, averaged (1602) or estimated for the automatic noise reduction (32868).
#include <memory>

#include "editor/AudioDoc.h"
#include "editor/WaveView.h"
#include "editor/WaveViewIds.h"
#include "processing/NoiseAnalysisTask.h"
#include "processing/StatisticsTask.h"

namespace {

constexpr UINT ID_NOISE_ANALYSIS = 1602;
constexpr UINT ID_AUTOMATIC_NOISE_REDUCTION = 32868;

// The document takes the task, or the task goes unstarted.
void StartNoiseAnalysis(CWaveView& view, bool estimate) {
    CAudioDoc* doc = view.GetAudioDoc();
    if (!doc || doc->HasTask()) return;
    auto task = std::make_unique<CNoiseAnalysisTask>(view.GetSelection(), doc, view.GetSelectedChannels(), estimate);
    doc->StartTask(task.release());
}

}  // namespace

void CWaveView::AddMeasureCommands() {
    auto selected = [this] { return GetAudioDoc() && GetSelection().GetLength() > 0; };
    AddCommand(ID_EDIT_STATISTICS, ID_EDIT_STATISTICS, [this, selected](UINT) {
        if (selected()) ShowStatistics(GetAudioDoc()->GetWave(), GetSelection(), this);
    });
    AddCommand(ID_NOISE_ANALYSIS, ID_NOISE_ANALYSIS, [this, selected](UINT) {
        if (selected()) StartNoiseAnalysis(*this, false);
    });
    AddCommand(ID_AUTOMATIC_NOISE_REDUCTION, ID_AUTOMATIC_NOISE_REDUCTION, [this](UINT) {
        if (CommonRule()) StartNoiseAnalysis(*this, true);
    });
    for (UINT id : {ID_EDIT_STATISTICS, ID_NOISE_ANALYSIS})
        AddUpdate(id, id, [selected](CCmdUI* ui) { ui->Enable(selected()); });
    AddUpdate(ID_AUTOMATIC_NOISE_REDUCTION, ID_AUTOMATIC_NOISE_REDUCTION,
              [this](CCmdUI* ui) { ui->Enable(CommonRule()); });
}
