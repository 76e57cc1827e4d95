/*
 * Sets up the restoration wizard. CreatePages makes the restoration tools, sets the storage and
 * the wave to 44.1 kHz stereo, creates the pages and registers three steps at the import,
 * restoration and output pages. OnPagesCreated and HandOverTransforms later reach the record page
 * and the restoration page through the pointers kept here.
 */
#include "wizards/CleaningWizDoc.h"

#include "editor/AudioDocHost.h"
#include "editor/RecordPage.h"
#include "platform/ui/Resources.h"
#include "wizards/ExportPages.h"
#include "wizards/ImportPages.h"
#include "wizards/RestorationPage.h"
#include "services/WizardMgr.h"

namespace {
constexpr UINT IDS_STEP_IMPORT = 258, IDS_STEP_RESTORATION = 260, IDS_STEP_OUTPUT = 248;
}  // namespace

bool CCleaningWizDoc::CreatePages(std::vector<CWizardPage*>* pages, CWizardMgr* manager) {
    RestorationTools tools;
    std::string missing;
    // The tools are made before any page, so a missing tool stops here with a message and no page
    // is created.
    if (!tools.Create(&missing)) {
        GetAudioDocHost().ShowMessageText(IDS_TOOL_MISSING, FormatText(LoadResString(IDS_TOOL_MISSING), {missing}),
                                          MB_OK | MB_ICONERROR);
        return false;
    }
    // The storage is set only when it supports IWaveSink; the editable wave is also set to 16
    // bits.
    if (CComQIPtr<IWaveSink> storage{GetStorage()}) storage->SetFormat(44100, 2);
    if (IEditableWave* wave = GetWave()) wave->SetFormat(44100, 2, 16);

    auto* import = new CImportPage(this, manager);
    import->SetMinSize(SIZE{600, 320});
    pages->push_back(import);
    m_pRecordPage = new CRecordPage(this, manager);
    pages->push_back(m_pRecordPage);
    pages->push_back(new CFileOpenPage(this, manager));
    auto* connection = new CConnectionPage(this, manager);
    connection->SetMinSize(SIZE{600, 320});
    pages->push_back(connection);
    // The tools are moved into the restoration page, which holds them from here on.
    m_pRestorationPage = new CRestorationPage(this, manager, std::move(tools));
    pages->push_back(m_pRestorationPage);
    pages->push_back(new CExportPage(this, manager));
    pages->push_back(new CFileExportPage(this, manager));
    // Pages that read the wizard data through m_pWizardData see the restoration data as a
    // RecordingConnection.
    m_pWizardData = static_cast<RecordingConnection*>(&m_restorationData);

    manager->AddStep(CImportPage::IDD, LoadResString(IDS_STEP_IMPORT));
    manager->AddStep(CRestorationPage::IDD, LoadResString(IDS_STEP_RESTORATION));
    manager->AddStep(CExportPage::IDD, LoadResString(IDS_STEP_OUTPUT));
    return true;
}

void CCleaningWizDoc::OnPagesCreated() {
    // Null when CreatePages stopped before making the record page.
    if (!m_pRecordPage) return;
    if (CWnd* marker = m_pRecordPage->GetDlgItem(CRecordPage::kMarker)) {
        marker->EnableWindow(false);
        marker->Invalidate(true);
    }
}

void CCleaningWizDoc::HandOverTransforms() {
    m_restorationData.m_transforms.clear();
    // Cleared first, so the export gets no transforms when there is no restoration page.
    if (m_pRestorationPage) m_restorationData.m_transforms = m_pRestorationPage->ProcessingOrder();
}
