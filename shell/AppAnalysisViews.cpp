// The windows of finished analyses: a spectrum window, and a colour-map window for a
// spectrogram or wavelet transform. Each is a new audio document of its own (titled like
// the analysed one) shown by the analysis template's frame and view.
#include <memory>

#include "editor/AudioDoc.h"
#include "editor/ColorMapView.h"
#include "editor/FrequencyPlotView.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Frame.h"
#include "shell/SonavelleApp.h"

namespace {

template <class View>
View* FindView(CDocument* doc) {
    for (CView* view : doc->GetViews())
        if (auto* found = dynamic_cast<View*>(view)) return found;
    return nullptr;
}

}  // namespace

template <class View, class Fill>
static bool OpenAnalysisWindow(CDocTemplate* wave, CDocTemplate* analysis, CAudioDoc* source, Fill fill) {
    if (!wave || !analysis || !source) return false;
    CDocument* doc = wave->CreateNewDocument();
    auto* audioDoc = dynamic_cast<CAudioDoc*>(doc);
    if (!audioDoc) return false;
    audioDoc->SetTitle(source->GetTitle());
    const bool autoDelete = doc->m_bAutoDelete;
    doc->m_bAutoDelete = false;
    CFrameWnd* frame = analysis->CreateNewFrame(doc, nullptr);
    doc->m_bAutoDelete = autoDelete;
    View* view = frame ? FindView<View>(doc) : nullptr;
    if (!view) {
        if (frame)
            frame->DestroyWindow();
        else
            delete doc;
        return false;
    }
    fill(*audioDoc, *view);
    analysis->InitialUpdateFrame(frame, doc, true);
    return true;
}

bool CSonavelleApp::OpenSpectrumView(const CSection& section, ITaskDocument* task, const SpectrumData& data) {
    auto* source = dynamic_cast<CAudioDoc*>(task);
    return OpenAnalysisWindow<CSpectrumView>(templates_[WaveTemplate], templates_[SpectrumTemplate], source,
                                             [&](CAudioDoc&, CSpectrumView& view) { view.SetSpectrum(data, section); });
}

bool CSonavelleApp::OpenColorMapView(ITaskDocument* task, const CSection& section,
                                     std::vector<std::unique_ptr<CColorMap>> maps, int kind, float minLevel,
                                     float maxLevel) {
    auto* source = dynamic_cast<CAudioDoc*>(task);
    return OpenAnalysisWindow<CColorMapView>(
        templates_[WaveTemplate], templates_[ColorMapTemplate], source, [&](CAudioDoc& doc, CColorMapView& view) {
            // The window keeps the analysed audio: its time ruler and read-out follow it.
            if (IEditableWave* wave = doc.GetWave(); wave && source->GetWave()) {
                wave->BeginEdit(0, nullptr);
                wave->InsertWave(0, source->GetWave());
                wave->EndEdit();
            }
            const LONG rate = source->GetSampleRate();
            const int channels = source->GetChannelCount();
            view.SetSection(section);
            view.SetData(std::move(maps), rate, channels, kind, minLevel, maxLevel);
        });
}
