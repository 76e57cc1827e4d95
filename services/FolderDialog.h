// Dialogs for choosing and naming folders:
//   CFolderDialog     asks for a folder in a tree of the file system, with a status
//                     line showing the highlighted folder's path;
//   CCreateFolderDlg  asks for the name of a new folder;
//   CImportFolderDlg  asks for a folder to import, its file type and whether to take
//                     its subfolders too;
//   CDirEditListBox   an editable list of folders whose browse button opens a
//                     CFolderDialog.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/BaseDialog.h"
#include "platform/ui/Resources.h"

class FolderTreeControl;
class ItemListControl;
class CFolderBrowserDlg;

// Notifications of the running browser to its CFolderDialog.
constexpr UINT BFFM_INITIALIZED = 1;
constexpr UINT BFFM_SELCHANGED = 2;

class CFolderDialog {
public:
    // An empty initial folder opens the tree without a highlighted folder.
    explicit CFolderDialog(const std::string& initialFolder = {});
    virtual ~CFolderDialog();
    CFolderDialog(const CFolderDialog&) = delete;
    CFolderDialog& operator=(const CFolderDialog&) = delete;

    // IDOK with the chosen folder in GetFolderPath; IDCANCEL when cancelled or when
    // the highlighted entry names no folder.
    virtual int DoModal();
    // The result after IDOK (after IDCANCEL: the folder highlighted last).
    const std::string& GetFolderPath() const { return m_strFolderPath; }
    // While the browser runs: highlight a folder; put a text into the status line.
    void SetSelection(const std::string& path);
    void SetStatusText(const std::string& text);
    const std::string& GetStatusText() const { return m_strTitleAndStatus; }
    // The browser while it runs, else null.
    CFolderBrowserDlg* GetBrowser() const { return m_pBrowser; }

protected:
    virtual void OnInitialized();
    // `path` is "" for an entry that is no folder of the file system.
    virtual void OnSelChanged(const std::string& path);
    // Every notification of the browser passes here first.
    virtual void OnBrowseMessage(UINT message, const std::string& path);

private:
    friend class CFolderBrowserDlg;
    CFolderBrowserDlg* m_pBrowser = nullptr;
    std::string m_strInitialFolder;
    std::string m_strFolderPath;
    // First the title, later the last status text.
    std::string m_strTitleAndStatus;
};

// The window of a running CFolderDialog: the title, the folder tree, the status line.
class CFolderBrowserDlg : public CBaseDialog {
public:
    static constexpr UINT IDD = 62152;
    static constexpr int kTitleId = 1001;
    static constexpr int kTreeId = 1002;
    static constexpr int kStatusId = 1003;

    CFolderBrowserDlg(CFolderDialog& owner, const std::string& title);
    bool OnInitDialog() override;
    void OnOK() override;
    FolderTreeControl* Tree() const;

private:
    void OnTreeSelChanged(const ControlEvent& e);
    CFolderDialog& m_owner;
    std::string m_strTitle;
};

class CCreateFolderDlg : public CBaseDialog {
public:
    static constexpr UINT IDD = 352;
    static constexpr int kNameId = 1250;

    explicit CCreateFolderDlg(CWnd* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;

    // The name entered; read it after IDOK.
    std::string m_strFolderName;
};

class CImportFolderDlg : public CBaseDialog {
public:
    static constexpr UINT IDD = 351;
    static constexpr int kTreeId = 1103;
    static constexpr int kTypesId = 1248;
    static constexpr int kSubfoldersId = 1249;

    CImportFolderDlg(const std::string& initialFolder, CWnd* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;

    const std::string& GetFolder() const { return m_strFolder; }
    // The patterns of each file type, in the order of the type box.
    const std::vector<std::string>& GetTypePatterns() const { return m_typePatterns; }
    // Read after IDOK: the chosen type's patterns ("*.wav;*.wave") and the check box.
    std::string m_strSelectedPatterns;
    bool m_bIncludeSubfolders = false;

    // What the type box lists, from the import filter string (testing hook too).
    void BuildTypeList(const std::string& filter);
    FolderTreeControl* Tree() const;

private:
    void OnTypeChange();
    void OnTreeSelChanged(const ControlEvent& e);
    std::string m_strFolder;
    std::vector<std::string> m_typeNames;
    std::vector<std::string> m_typePatterns;
    DialogTemplate m_layout;
};

// The editable folder list of the option pages: items with new, delete, up, down and a
// browse button that fills the selected row from a CFolderDialog.
class CDirEditListBox : public CDialog {
public:
    static constexpr UINT IDD = 62153;
    static constexpr int kListId = 1100;
    static constexpr int kNewId = 1101;
    static constexpr int kDeleteId = 1102;
    static constexpr int kUpId = 1103;
    static constexpr int kDownId = 1104;
    static constexpr int kBrowseId = 1105;
    static constexpr UINT BTN_NEW = 0x1;
    static constexpr UINT BTN_DELETE = 0x2;
    static constexpr UINT BTN_UP = 0x4;
    static constexpr UINT BTN_DOWN = 0x8;

    CDirEditListBox();
    // Takes the place of the dialog item `placeholderId` of `parent` (which is hidden).
    bool Create(CWnd* parent, int placeholderId);
    bool OnInitDialog() override;

    void SetStandardButtons(UINT buttons = BTN_NEW | BTN_DELETE | BTN_UP | BTN_DOWN);
    void EnableBrowseButton(bool enable = true);

    int GetCount() const;
    std::string GetItemText(int index) const;
    void SetItemText(int index, const std::string& text);
    int AddItem(const std::string& text);
    bool RemoveItem(int index);
    int GetSelItem() const;
    bool SelectItem(int index);
    // The row added by "new" that has no text yet, -1 when none.
    int GetNewItemRow() const { return PendingEmpty() ? m_nNewRow : -1; }

    // The buttons, as the user presses them.
    void OnNew();
    void OnDelete();
    void OnUp();
    void OnDown();
    // Fills the selected row (or, on the new-item row, a new last row) from a folder dialog.
    virtual void OnBrowse();

    ItemListControl* List() const;
    // Enter and Escape belong to the dialog this list sits in.
    void OnOK() override {}
    void OnCancel() override {}

private:
    void OnListSelChanged(const ControlEvent& e);
    void OnEdited(const ControlEvent& e);
    bool PendingEmpty() const;
    void DropNewRow();
    void Sync();
    void UpdateButtons();
    std::vector<std::string> m_rows;  // the items, and the new-item row last
    int m_nSelected = -1;
    int m_nNewRow = -1;
    UINT m_buttons = BTN_NEW | BTN_DELETE | BTN_UP | BTN_DOWN;
    bool m_bBrowse = false;
    DialogTemplate m_layout;
};
