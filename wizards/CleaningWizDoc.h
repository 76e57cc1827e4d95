// The restoration wizard's document: audio that the wizard's pages import, clean,
// split into tracks and export.
#pragma once

#include "editor/AudioDoc.h"
#include "wizards/RestorationData.h"

class CRecordPage;
class CRestorationPage;

class CCleaningWizDoc : public CAudioDoc {
public:
    static constexpr UINT IDS_TOOL_MISSING = 39100;

    // 44.1 kHz stereo, the seven pages and the three steps. No page when one of the
    // restoration tools cannot be made (a message names it): the window is not opened.
    bool CreatePages(std::vector<CWizardPage*>* pages, CWizardMgr* manager) override;
    // The recording page sets no markers here: the tracks are set on the restoration page.
    void OnPagesCreated() override;

    CRestorationData& GetRestorationData() { return m_restorationData; }
    // The transforms the export applies, taken anew from the restoration page (as its
    // preview plays them); the export page calls it each time it becomes current.
    void HandOverTransforms();

private:
    CRestorationData m_restorationData;
    CRecordPage* m_pRecordPage = nullptr;
    CRestorationPage* m_pRestorationPage = nullptr;
};
