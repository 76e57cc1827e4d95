// The program's small shell browser: CNameSpaceItem (one item-ID list), the folder
// combo's entries and CFileListCtrl, the list of a folder's subfolders and loadable
// audio files. Both tell their parent with WM_NOTIFY, wParam 1000, 1001 or 1002 and an
// NMHDR naming the sending window (id 0, code 0).
#pragma once

#include <string>
#include <vector>

#include "platform/ui/ComboBoxEx.h"
#include "platform/ui/ListCtrl.h"
#include "platform/win/ShellNamespace.h"

constexpr WPARAM kShellNotifyChosen = 1000;   // combo: folder chosen; list: file opened
constexpr WPARAM kShellNotifyClicked = 1001;  // list: an item was clicked
constexpr WPARAM kShellNotifyFolder = 1002;   // list: another folder is shown

class CNameSpaceItem {
public:
    CNameSpaceItem();  // the desktop
    explicit CNameSpaceItem(win::LPCITEMIDLIST list);
    CNameSpaceItem(const CNameSpaceItem& other);
    CNameSpaceItem& operator=(const CNameSpaceItem& other);
    ~CNameSpaceItem();

    // Holds a copy of `list`; null gives the desktop.
    void Assign(win::LPCITEMIDLIST list);
    // The held list followed by every item of `list` (a child's relative list makes
    // the child's absolute one).
    void Append(win::LPCITEMIDLIST list);
    // The parent folder; the desktop stays the desktop.
    void RemoveLastItem();
    bool IsEmpty() const { return CountItems(m_pidl) == 0; }
    win::LPCITEMIDLIST Get() const { return m_pidl; }

    static std::size_t GetSize(win::LPCITEMIDLIST list) { return win::ILGetSize(list); }
    static win::LPCITEMIDLIST GetNextItem(win::LPCITEMIDLIST item) { return win::ILGetNext(item); }
    static bool IsEqual(win::LPCITEMIDLIST a, win::LPCITEMIDLIST b) { return win::ILIsEqual(a, b); }
    static int CountItems(win::LPCITEMIDLIST list) { return win::ILCount(list); }
    // The list of an existing path; false (and `out` untouched) when there is none.
    static bool FromPath(const std::string& path, CNameSpaceItem& out);

    friend bool operator==(const CNameSpaceItem& a, const CNameSpaceItem& b) { return IsEqual(a.m_pidl, b.m_pidl); }

private:
    win::LPITEMIDLIST m_pidl;
};

// The folder combo's entries for `target`: the desktop, its folders, "Computer"'s mount
// points right after "Computer", and the chain of folders down to the target right
// after its deepest listed ancestor. `selected` gets the target's entry.
std::vector<CNameSpaceItem> FolderComboEntries(const CNameSpaceItem& target, int* selected);

// The extension test: the text after the last "." of the file name (never of a folder
// above it), lower case; "" when the name has no dot or starts with it.
std::string FileExtension(const std::string& path);

// The folder combo: the entries of FolderComboEntries with their icons, indented by
// their depth. Choosing one makes it the current folder and sends notification 1000.
class CFolderCombo : public CComboBoxEx {
public:
    void SetFolder(win::LPCITEMIDLIST target);
    const CNameSpaceItem& GetFolder() const { return m_folder; }

protected:
    void OnSelChange() override;

private:
    CNameSpaceItem m_folder;
    std::vector<CNameSpaceItem> m_entries;
};

class CFileListCtrl : public CListCtrl {
public:
    CFileListCtrl();

    // Extensions to show, in lower case without the dot.
    void SetExtensions(const std::vector<std::string>& extensions);
    // Shows the folder (null: the desktop); false, with an empty list, when it cannot be read.
    bool SetFolder(win::LPCITEMIDLIST folder);
    // The parent folder, then notification 1002; at the desktop it stays there.
    void GoUp();
    // "" when the folder has no file-system path (the desktop, "Computer").
    std::string GetFolderPath() const { return win::SHGetPathFromIDList(m_folder.Get()); }
    const CNameSpaceItem& GetFolder() const { return m_folder; }
    void Clear();
    bool PassesExtensionTest(const std::string& path) const;

    // The file last focused or opened.
    std::string m_strSelectedPath;

    // The paths of the selected items, in list order (what a drag carries).
    std::vector<std::string> SelectedPaths() const;

private:
    bool OnReflect(NMLISTVIEW& nm, LRESULT& result);
    void Open(int item);
    void Click();
    void NotifyParent(WPARAM code);
    std::string ItemPath(int item) const;

    CNameSpaceItem m_folder;
    std::vector<std::string> m_extensions;
    // The objects listed (also those the extension test hides); item data indexes them.
    std::vector<win::ShellObject> m_items;
};
