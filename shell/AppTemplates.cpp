// The seven document templates, in the order the program adds them. This is the one
// place that names the document, frame and view classes of every template.
#include "shell/AppTemplates.h"

#include "cd/CDProjectDoc.h"
#include "editor/AudioDoc.h"
#include "editor/ColorMapView.h"
#include "editor/FrequencyPlotView.h"
#include "editor/WaveView.h"
#include "multitrack/MultitrackDoc.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Frame.h"
#include "shell/ChildFrame.h"
#include "shell/SonavelleApp.h"
#include "wizards/BatchWizDoc.h"
#include "wizards/CleaningWizDoc.h"
#include "wizards/WizardView.h"

void CSonavelleApp::CreateDocTemplates() {
    // templates_ keeps a pointer that does not own the template, taken before AddDocTemplate takes
    // over ownership.
    auto add = [this](TemplateIndex index, std::unique_ptr<CDocTemplate> t) {
        templates_[index] = t.get();
        AddDocTemplate(std::move(t));
    };
    // Audio documents that cannot be made (the engine's wave missing) are no documents.
    auto audio = [](UINT id, CDocTemplate::DocumentFactory doc, CDocTemplate::ViewFactory view) {
        return std::make_unique<CMultiDocTemplate>(id, std::move(doc), [] { return static_cast<CFrameWnd*>(new CChildFrame); },
                                                   std::move(view));
    };
    // The wave, colour-map, spectrum and restoration templates all make their documents through
    // NewAudioDocument.
    add(WaveTemplate,
        audio(IDR_WAVETYPE, NewAudioDocument<CAudioDoc>, [] { return static_cast<CView*>(new CWaveView); }));
    add(CDProjectTemplate, MakeDocTemplate<CCDProjectDoc, CChildFrame, CCDProjectView>(IDR_CDPROJECTTYPE));
    add(ColorMapTemplate,
        audio(IDR_COLORMAPTYPE, NewAudioDocument<CAudioDoc>, [] { return static_cast<CView*>(new CColorMapView); }));
    add(SpectrumTemplate,
        audio(IDR_SPECTRUMTYPE, NewAudioDocument<CAudioDoc>, [] { return static_cast<CView*>(new CSpectrumView); }));
    add(RestorationTemplate, audio(IDR_RESTORATIONTYPE, NewAudioDocument<CCleaningWizDoc>,
                                   [] { return static_cast<CView*>(new CWizardView); }));
    // The batch, CD project and multitrack templates use MakeDocTemplate with the same child
    // frame.
    add(BatchTemplate, MakeDocTemplate<CBatchWizDoc, CChildFrame, CWizardView>(IDR_BATCHTYPE));
    add(MultitrackTemplate, MakeDocTemplate<CMultitrackDoc, CChildFrame, CMultitrackView>(IDR_MULTITRACKTYPE));
}

IEditableWave* GetDocumentWave(CDocument* document) {
    auto* doc = dynamic_cast<CAudioDoc*>(document);
    return doc ? doc->GetWave() : nullptr;
}

bool LinkDocumentClip(CDocument* document, IUnknown* clip) {
    auto* doc = dynamic_cast<CAudioDoc*>(document);
    if (doc) doc->SetClipLink(clip);
    return doc != nullptr;
}
