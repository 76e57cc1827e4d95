// The program's open and save dialogs: a folder's subfolders and the files of the
// chosen type, a name field and a type box, with a small panel of their own below.
//   CExOpenDialog  plays the highlighted file through the program's output driver
//                  (play and stop buttons), so the user can listen before opening;
//   CExSaveDialog  keeps the typed name's extension in step with the chosen type and
//                  offers the export format's settings ("Optionen...").
// Both take an MFC filter string ("description|patterns|…|"); filter indexes count
// from 1, as the Windows dialogs count them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/engine/Devices.h"
#include "common/engine/Filters.h"
#include "platform/ui/BaseDialog.h"
#include "platform/ui/Resources.h"

class CFilePreview;
class ItemListControl;

class CExFileDialog : public CBaseDialog {
public:
    static constexpr DWORD OFN_OVERWRITEPROMPT = 0x2;
    static constexpr DWORD OFN_HIDEREADONLY = 0x4;
    static constexpr DWORD OFN_ALLOWMULTISELECT = 0x200;
    static constexpr DWORD OFN_PATHMUSTEXIST = 0x800;
    static constexpr DWORD OFN_FILEMUSTEXIST = 0x1000;

    static constexpr int kFolderId = 1001;
    static constexpr int kUpId = 1002;
    static constexpr int kListId = 1003;
    static constexpr int kExtraId = 1004;  // where the dialog's own panel goes
    static constexpr int kTypeId = 1136;
    static constexpr int kNameId = 1152;

    // Builds the layout and runs the dialog: IDOK with the chosen paths, or IDCANCEL.
    int DoModal() override;
    bool OnInitDialog() override;
    void OnOK() override;

    void SetTitle(const std::string& title) { m_strTitle = title; }
    void SetInitialDir(const std::string& folder) { m_strInitialDir = folder; }
    void SetFilterIndex(int index) { m_nFilterIndex = index; }
    // Whether a chosen file that exists is confirmed first (a save dialog's default).
    void SetOverwritePrompt(bool on) { m_dwFlags = on ? m_dwFlags | OFN_OVERWRITEPROMPT : m_dwFlags & ~OFN_OVERWRITEPROMPT; }
    int GetFilterIndex() const { return m_nFilterIndex; }
    // After IDOK: one file: its path; several: their folder.
    std::string GetPathName() const;
    std::string GetFileName() const;
    std::string GetFileExt() const;
    std::string GetFileTitle() const;
    const std::vector<std::string>& GetPathNames() const { return m_paths; }
    const std::string& GetFilter() const { return m_strFilter; }

    // The folder shown, and what the user can do in it (the buttons and the list call
    // these; so do tests acting as the user).
    const std::string& GetFolder() const { return m_strFolder; }
    bool NavigateTo(const std::string& folder);
    void GoUp();
    // Highlights the list entries named (files or folders of the shown folder).
    void HighlightNames(const std::vector<std::string>& names);
    // Chooses type entry `index` (0-based) as the user does in the type box.
    void ChooseType(int index);
    ItemListControl* List() const;
    // The extension of the chosen type ("wav"), empty for "all files".
    std::string GetTypeExtension() const;

protected:
    CExFileDialog(bool open, const std::string& defaultExt, const std::string& fileName, DWORD flags,
                  const std::string& filter, UINT panelTemplate, CWnd* parent);
    // The highlighted file of the list (or a typed name of an existing file), "" when none.
    std::string GetCurrentPath() const;
    // Notifications: the type changed; the highlighted file changed.
    virtual void OnTypeChange() {}
    virtual void OnFileNameChange() {}
    // The name field's text; names the dialog put there itself are their own bytes.
    std::string GetNameField() const;
    // The name field set to names the dialog proposes (the list's, the caller's), which
    // are kept as bytes.
    void SetNameField(const std::string& text);

    bool m_bOpen;
    DWORD m_dwFlags;

private:
    void BuildLayout();
    void Refill();
    void OnListSelChanged(const ControlEvent& e);
    void OnListOpen(const ControlEvent& e);
    void OnTypeSelChange();
    std::vector<std::string> TypedNames() const;
    std::string Resolve(const std::string& name) const;
    bool Accept(std::vector<std::string> paths);
    std::string m_strNamesShown;

    std::string m_strDefaultExt;
    std::string m_strFileName;
    std::string m_strFilter;
    std::string m_strTitle;
    std::string m_strInitialDir;
    std::string m_strFolder;
    int m_nFilterIndex = 1;
    UINT m_nPanelTemplate;
    std::vector<std::string> m_typeNames;
    std::vector<std::string> m_typePatterns;
    std::vector<std::string> m_paths;
    DialogTemplate m_layout;
};

class CExOpenDialog : public CExFileDialog {
public:
    static constexpr UINT IDD = 62150;
    static constexpr UINT IDD_OPEN_PANEL = 402;
    static constexpr int kPlayId = 1163;
    static constexpr int kStopId = 1211;
    static constexpr UINT IDI_PLAY = 232;
    static constexpr UINT IDI_STOP = 246;

    // `output`: the driver that plays the preview; null takes the application's.
    explicit CExOpenDialog(DWORD flags, const std::string& filter, IAudioOutputDriver* output = nullptr,
                           CWnd* parent = nullptr);
    ~CExOpenDialog() override;

    bool OnInitDialog() override;
    void OnPlay();
    void OnStop();
    const CFilePreview& Preview() const { return *m_preview; }
    static constexpr UINT_PTR kPreviewTimer = 1;
    static constexpr UINT kPreviewTimerMs = 100;

protected:
    void OnFileNameChange() override;
    void OnDestroy() override;
    // While a preview plays: its end gives the buttons back.
    void OnTimer(UINT_PTR id) override;

private:
    void OnPlayClicked(const ControlEvent&) { OnPlay(); }
    void OnStopClicked(const ControlEvent&) { OnStop(); }
    void UpdateButtons();
    std::unique_ptr<CFilePreview> m_preview;
};

class CExSaveDialog : public CExFileDialog {
public:
    static constexpr UINT IDD = 62151;
    static constexpr UINT IDD_SAVE_PANEL = 384;
    static constexpr int kOptionsId = 1035;

    CExSaveDialog(const std::string& fileName, const std::string& defaultExt, const std::string& filter,
                  CWnd* parent = nullptr);

    bool OnInitDialog() override;
    // The chosen path; a file name without an extension gets the chosen type's.
    std::string GetPathWithExtension() const;
    // The export filter of the chosen type (null when it has none); the settings chosen
    // with "Optionen..." stay in it, so the caller saves through this one.
    CComPtr<IExportFilter> GetExportFilter() const { return m_pExportFilter; }
    // Sample resolution handed to each export filter (16 unless set).
    void SetResolution(SHORT bits) { m_nResolution = bits; }
    void OnOptions();

protected:
    void OnTypeChange() override;

private:
    CComPtr<IExportFilter> m_pExportFilter;
    SHORT m_nResolution = 16;
};
