// The pages of the options sheet (Extras → Einstellungen): editor, view and folders.
// Each page reads its settings when made and writes them on OK or Apply; the places
// that use a setting read it themselves.
#pragma once

#include <string>

#include "platform/ui/Dialog.h"

// Where the pages keep their values and what they make happen; the program's own is
// the application profile, tests record.
class COptionsStore {
public:
    virtual ~COptionsStore() = default;
    virtual int GetInt(const std::string& section, const std::string& entry, int defaultValue);
    virtual void WriteInt(const std::string& section, const std::string& entry, int value);
    virtual std::string GetTemporaryFolder();
    virtual void SetTemporaryFolder(const std::string& folder);
    // Every notice the user silenced comes back.
    virtual void ResetWarnings();
    // The main frame takes its own look (true) or the light one.
    virtual void SetOwnLook(bool own);
    // Every view re-reads the display settings.
    virtual void RefreshViews();
};
COptionsStore& ProgramOptionsStore();

class CEditorPage : public CPropertyPage {
public:
    static constexpr UINT IDD = 530;
    enum {
        kDragAndDrop = 1121, kChannelSelection = 1119, kPlayFromCursor = 1122, kNoiseHelp = 1120,
        kShowAllNotices = 516, kStartCheck = 519, kStartDialog = 517, kPluginTail = 1237
    };

    explicit CEditorPage(COptionsStore& store = ProgramOptionsStore());
    bool OnInitDialog() override;
    // Refuses a plug-in tail limit that is no whole number of seconds within its bounds.
    bool OnKillActive() override;
    void OnOK() override;

    int m_bDragAndDrop, m_bChannelSelection, m_bPlayFromCursor, m_bNoiseHelp, m_bStartCheck, m_bStartDialog;
    int m_nPluginTail;  // seconds a plug-in's output may ring on after the stream
    int m_bShowAllNotices = 0;

private:
    void OnChanged() { SetModified(true); }
    bool Take();
    COptionsStore& store_;
};

class CViewPage : public CPropertyPage {
public:
    static constexpr UINT IDD = 224;
    enum { kUseSkin = 520, kDbAxis = 518, kSelectionGrid = 519, kLineCount = 1236, kScrollMode = 1258 };
    static constexpr int kMinLines = 1, kMaxLines = 64;

    explicit CViewPage(COptionsStore& store = ProgramOptionsStore());
    bool OnInitDialog() override;
    // Refuses a line count that is no whole number from 1 to 64.
    bool OnKillActive() override;
    void OnOK() override;

    int m_bUseSkin, m_bDbAxis, m_bSelectionGrid, m_nLineCount, m_nScrollMode;

private:
    void OnChanged() { SetModified(true); }
    COptionsStore& store_;
};

class CDirectoriesPage : public CPropertyPage {
public:
    static constexpr UINT IDD = 334;
    enum { kFolder = 1053, kBrowse = 1054 };

    explicit CDirectoriesPage(COptionsStore& store = ProgramOptionsStore());
    bool OnInitDialog() override;
    // Refuses a folder that cannot be made or written to; an empty text means the
    // system's temporary folder.
    bool OnKillActive() override;
    void OnOK() override;
    void OnBrowse();

    std::string m_strFolder;

private:
    void OnChanged() { SetModified(true); }
    COptionsStore& store_;
};

// Command 332: the sheet with the three pages and the CDDB page (cd/FreeDBPage.h); the
// views are refreshed once more when it closes, however it closes.
void RunOptionsSheet(CWnd* parent, COptionsStore& store = ProgramOptionsStore());
