// The seven document templates, in the order the program adds them. This is the one
// place that names the document, frame and view classes of every template.
#include "shell/AppTemplates.h"

#include "cd/CDProjectDoc.h"
#include "multitrack/MultitrackDoc.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Frame.h"
#include "shell/SonavelleApp.h"
#include "wizards/BatchWizDoc.h"
#include "wizards/CleaningWizDoc.h"
#include "wizards/WizardView.h"

namespace {

// The audio document as far as it exists yet: it holds an engine wave that plays
// through the program's output driver. It reads no files.
class CWaveHolderDoc : public CWizardDoc {
public:
    CWaveHolderDoc() {
        if (FAILED(wave_.CoCreateInstance(CLSID_EditableWave))) {
            ShowMessageById(IDS_COM_CLASS_MISSING);
            return;
        }
        if (CSonavelleApp* app = GetSonavelleApp(); app && app->GetOutputDriver())
            wave_->SetOutputDriver(app->GetOutputDriver());
    }
    ~CWaveHolderDoc() override {
        if (wave_) wave_->Close();
    }
    bool OnNewDocument() override {
        if (!wave_) return false;
        UpdateAllViews(nullptr, 2);
        return CWizardDoc::OnNewDocument();
    }
    bool OnOpenDocument(const std::string& path) override {
        AfxMessageBoxFormatted(AFX_IDP_FAILED_TO_OPEN_DOC, AfxFormatString1(AFX_IDP_FAILED_TO_OPEN_DOC, path),
                               MB_OK | MB_ICONEXCLAMATION);
        return false;
    }

    IEditableWave* Wave() const { return wave_; }
    CComPtr<IUnknown> clip;

private:
    CComPtr<IEditableWave> wave_;
};

}  // namespace

void CSonavelleApp::CreateDocTemplates() {
    auto add = [this](TemplateIndex index, std::unique_ptr<CDocTemplate> t) {
        templates_[index] = t.get();
        AddDocTemplate(std::move(t));
    };
    add(WaveTemplate, MakeDocTemplate<CWaveHolderDoc, CMDIChildWnd, CView>(IDR_WAVETYPE));
    add(CDProjectTemplate, MakeDocTemplate<CCDProjectDoc, CMDIChildWnd, CCDProjectView>(IDR_CDPROJECTTYPE));
    add(ColorMapTemplate, MakeDocTemplate<CWaveHolderDoc, CMDIChildWnd, CView>(IDR_COLORMAPTYPE));
    add(SpectrumTemplate, MakeDocTemplate<CWaveHolderDoc, CMDIChildWnd, CView>(IDR_SPECTRUMTYPE));
    add(RestorationTemplate, MakeDocTemplate<CCleaningWizDoc, CMDIChildWnd, CWizardView>(IDR_RESTORATIONTYPE));
    add(BatchTemplate, MakeDocTemplate<CBatchWizDoc, CMDIChildWnd, CWizardView>(IDR_BATCHTYPE));
    add(MultitrackTemplate, MakeDocTemplate<CMultitrackDoc, CMDIChildWnd, CMultitrackView>(IDR_MULTITRACKTYPE));
}

IEditableWave* GetDocumentWave(CDocument* document) {
    auto* doc = dynamic_cast<CWaveHolderDoc*>(document);
    return doc ? doc->Wave() : nullptr;
}

IUnknown* GetDocumentClipLink(CDocument* document) {
    auto* doc = dynamic_cast<CWaveHolderDoc*>(document);
    return doc ? doc->clip.p : nullptr;
}

void SetDocumentClipLink(CDocument* document, IUnknown* clip) {
    if (auto* doc = dynamic_cast<CWaveHolderDoc*>(document)) doc->clip = clip;
}
