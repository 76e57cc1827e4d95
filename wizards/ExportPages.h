// The restoration wizard's last pages: the export page (112) with its two ways out, and
// the file export page (405) that writes every track as an audio file of an album folder.
#pragma once

#include <string>

#include "common/engine/Filters.h"
#include "platform/com/Com.h"
#include "wizards/RestorationExport.h"
#include "services/WizardPage.h"
#include "wizards/WizardIds.h"

class CCleaningWizDoc;

class CExportPage : public CWizardPage {
public:
    static constexpr UINT IDD = 112;
    enum { kHeading = 1168, kFiles = 1153, kBurn = 1152 };

    CExportPage(CCleaningWizDoc* document, CWizardMgr* manager);
    int GetPageID() override { return IDD; }
    bool OnInitDialog() override;
    // The export takes what the restoration page plays at this moment.
    void OnSetActive() override;
    void OnBack() override;
    // Every track onto an audio CD through the burner; the page stays.
    void OnBurn();

private:
    CCleaningWizDoc* m_pWizDoc;
};

class CFileExportPage : public CWizardPage {
public:
    static constexpr UINT IDD = 405;
    enum { kHeading = 1168, kFolder = 1129, kBrowse = 1130, kTypes = 1131, kAlbum = 1132, kOptions = 1133 };
    static constexpr UINT IDS_ALBUM_FOLDER_FAILED = 39101;
    static constexpr UINT IDS_TRACK_CANCELLED = 39102;
    static constexpr UINT IDS_TRACK_FAILED = 39103;
    static constexpr UINT IDS_TRACKS_WRITTEN = 39104;

    CFileExportPage(CCleaningWizDoc* document, CWizardMgr* manager);
    int GetPageID() override { return IDD; }
    bool OnInitDialog() override;
    void OnNext() override;
    void OnBack() override;

    void OnTypeChange();
    void OnBrowse();
    void OnOptions();
    IExportFilter* GetFilter() const { return m_pFilter; }

    // Runs each track's processing (the progress dialog; tests run it themselves).
    TrackTaskRunner m_runTrack;

private:
    CCleaningWizDoc* m_pWizDoc;
    CComPtr<IExportFilter> m_pFilter;
    std::string m_extension;
};
