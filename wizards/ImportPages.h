// Where the restoration wizard's audio comes from: the import page (109) with its four
// choices, the connection page (404) that asks how a record player or tape deck is
// connected, and the file-open page (110) that appends a chosen file to the document.
#pragma once

#include <functional>
#include <string>

#include "services/ShellBrowser.h"
#include "services/WizardPage.h"

class CCleaningWizDoc;
struct ControlEvent;

class CImportPage : public CWizardPage {
public:
    static constexpr UINT IDD = 109;
    enum { kHeading = 1168, kTurntable = 1145, kTape = 1146, kFile = 1147, kHelp = 1148 };

    CImportPage(CCleaningWizDoc* document, CWizardMgr* manager);
    int GetPageID() override { return IDD; }
    bool OnInitDialog() override;

    void OnTurntable();
    void OnTape();

private:
    CCleaningWizDoc* m_pWizDoc;
};

class CConnectionPage : public CWizardPage {
public:
    static constexpr UINT IDD = 404;
    enum { kHeading = 1168, kDirect = 1219, kAmplified = 1220, kCassette = 1221 };

    CConnectionPage(CCleaningWizDoc* document, CWizardMgr* manager);
    int GetPageID() override { return IDD; }
    bool OnInitDialog() override;
    void OnShown() override;
    void OnNext() override;
    void OnBack() override;

    void Choose(int option);

    // The help viewer (tests look instead).
    std::function<void(const std::string& topic)> m_showHelp;

private:
    CCleaningWizDoc* m_pWizDoc;
    int m_nOption = 0;
};

class CFileOpenPage : public CWizardPage {
public:
    static constexpr UINT IDD = 110;
    enum { kFolders = 149, kFiles = 1139, kUp = 1163 };

    CFileOpenPage(CCleaningWizDoc* document, CWizardMgr* manager);
    int GetPageID() override { return IDD; }
    bool FillsPageArea() override { return true; }
    bool OnInitDialog() override;
    bool PreTranslateMessage(MSG* msg) override;
    void OnNext() override;
    void OnBack() override;

    CFileListCtrl& GetFiles() { return m_files; }

private:
    LRESULT OnNotify(WPARAM wParam, LPARAM lParam);

    CCleaningWizDoc* m_pWizDoc;
    CFolderCombo m_folders;
    CFileListCtrl m_files;
    std::vector<std::string> m_patterns;
};
