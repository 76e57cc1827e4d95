/*
 * Wraps shell item-ID lists in CNameSpaceItem, which owns one list and clones it on copy and
 * assignment, and builds the folder combo and the file list on it. FolderComboEntries computes the
 * combo's flat list of entries, which CFolderCombo shows and picks from. CFileListCtrl enumerates
 * a folder into m_items and shows a filtered subset, with each row's item data holding its index
 * into m_items. Both controls report to their parent through NotifyParentOf as WM_NOTIFY.
 */
#include "services/ShellBrowser.h"

#include <algorithm>

#include "platform/win/Text.h"

using namespace win;

// ---- CNameSpaceItem -------------------------------------------------------------------------------

CNameSpaceItem::CNameSpaceItem() : m_pidl(ILClone(nullptr)) {}
CNameSpaceItem::CNameSpaceItem(LPCITEMIDLIST list) : m_pidl(ILClone(list)) {}
CNameSpaceItem::CNameSpaceItem(const CNameSpaceItem& other) : m_pidl(ILClone(other.m_pidl)) {}

CNameSpaceItem& CNameSpaceItem::operator=(const CNameSpaceItem& other) {
    if (this != &other) Assign(other.m_pidl);
    return *this;
}

CNameSpaceItem::~CNameSpaceItem() { ILFree(m_pidl); }

// The clone is made before the old list is freed, so assigning the item's own list still copies
// valid memory.
void CNameSpaceItem::Assign(LPCITEMIDLIST list) {
    LPITEMIDLIST copy = ILClone(list);
    ILFree(m_pidl);
    m_pidl = copy;
}

void CNameSpaceItem::Append(LPCITEMIDLIST list) {
    // When combining fails, the held list stays as it was.
    LPITEMIDLIST combined = ILCombine(m_pidl, list);
    if (!combined) return;
    ILFree(m_pidl);
    m_pidl = combined;
}

void CNameSpaceItem::RemoveLastItem() { ILRemoveLastID(m_pidl); }

bool CNameSpaceItem::FromPath(const std::string& path, CNameSpaceItem& out) {
    LPITEMIDLIST list = SHParseDisplayName(path);
    if (!list) return false;
    // The parsed list is taken over, not copied.
    ILFree(out.m_pidl);
    out.m_pidl = list;
    return true;
}

// ---- the combo's entries --------------------------------------------------------------------------

namespace {

// The child folders of `parent`, each inserted after the one before it, starting after
// `at` (at the end when `at` is past the list).
std::size_t InsertChildFolders(std::vector<CNameSpaceItem>& entries, const CNameSpaceItem& parent, std::size_t at) {
    std::vector<ShellObject> folders;
    // When enumeration fails, nothing is inserted and `at` comes back unchanged.
    if (!SHEnumObjects(parent.Get(), true, false, folders)) return at;
    for (const ShellObject& folder : folders) {
        // A one-item list relative to the parent, made from the folder's name; Append turns it
        // into the absolute list.
        LPITEMIDLIST child = ILFromNames({folder.name});
        if (!child) continue;
        CNameSpaceItem entry(parent);
        entry.Append(child);
        ILFree(child);
        // The clamp makes a position past the end append. The value returned is the position just
        // after the last inserted folder.
        at = std::min(at, entries.size());
        entries.insert(entries.begin() + std::ptrdiff_t(at), entry);
        ++at;
    }
    return at;
}

std::ptrdiff_t IndexOf(const std::vector<CNameSpaceItem>& entries, const CNameSpaceItem& item) {
    auto it = std::find(entries.begin(), entries.end(), item);
    return it == entries.end() ? -1 : it - entries.begin();
}

}  // namespace

std::vector<CNameSpaceItem> FolderComboEntries(const CNameSpaceItem& target, int* selected) {
    std::vector<CNameSpaceItem> entries;
    // The desktop sits at index 0, and the ancestor walk below relies on finding it there.
    entries.emplace_back();  // the desktop
    InsertChildFolders(entries, CNameSpaceItem(), 1);
    LPITEMIDLIST computerList = ILFromNames({kComputerItem});
    const CNameSpaceItem computer(computerList);
    ILFree(computerList);
    const std::ptrdiff_t computerAt = IndexOf(entries, computer);
    // When "Computer" is not among the desktop's folders, its children go at the end.
    InsertChildFolders(entries, computer, computerAt < 0 ? entries.size() : std::size_t(computerAt) + 1);

    // The chain down to the target follows its deepest listed ancestor, nearest first.
    std::vector<CNameSpaceItem> chain;
    CNameSpaceItem folder(target);
    std::ptrdiff_t at = IndexOf(entries, folder);
    // Walks up from the target until an ancestor is listed; the walk stops at the desktop at the
    // latest, because the desktop's parent is the desktop and it is entry 0. For example, for
    // target desktop/Computer/C/Music/Rock with C listed, the chain is [Rock, Music], inserted in
    // reverse after C as Music, Rock. A target that is already listed gives an empty chain.
    while (at < 0) {
        chain.push_back(folder);
        folder.RemoveLastItem();
        at = IndexOf(entries, folder);
    }
    std::size_t insert = std::size_t(at) + 1;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) entries.insert(entries.begin() + std::ptrdiff_t(insert++), *it);
    if (selected) *selected = int(IndexOf(entries, target));
    return entries;
}

// ---- CFolderCombo ----------------------------------------------------------------------------------

namespace {
ListIcon IconOf(ShellIcon icon);

// WM_NOTIFY to the sender's parent: wParam the code, the header naming the sender.
void NotifyParentOf(CWnd& sender, WPARAM code) {
    NMHDR header;
    header.hwndFrom = sender.GetSafeHwnd();
    // Sent only when the sender has a parent. SendMessage returns after the parent has handled it,
    // so the header on the stack stays valid.
    if (CWnd* parent = sender.GetParent()) parent->SendMessage(WM_NOTIFY, code, reinterpret_cast<LPARAM>(&header));
}
}  // namespace

void CFolderCombo::SetFolder(LPCITEMIDLIST target) {
    ResetContent();
    m_folder.Assign(target);
    int selected = -1;
    m_entries = FolderComboEntries(m_folder, &selected);
    for (const CNameSpaceItem& entry : m_entries)
        InsertItem(GetCount(), ComboExItem{SHGetDisplayName(entry.Get()), IconOf(SHGetIcon(entry.Get())),
                                           CNameSpaceItem::CountItems(entry.Get())});
    SetCurSel(selected);
}

void CFolderCombo::OnSelChange() {
    const int chosen = GetCurSel();
    // An index out of range, including -1 for no selection, is ignored and nothing is sent.
    if (chosen < 0 || std::size_t(chosen) >= m_entries.size()) return;
    m_folder = m_entries[std::size_t(chosen)];
    NotifyParentOf(*this, kShellNotifyChosen);
}

// ---- CFileListCtrl --------------------------------------------------------------------------------

std::string FileExtension(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    // Examples: "/a/b.c/Song.WAV" gives "wav". "/a/.hidden" gives "" because the dot starts the
    // name. "/a/b.c/file" gives "" because the only dot lies before the name.
    if (dot == std::string::npos || dot <= start) return {};
    return ToLowerAscii(path.substr(dot + 1));
}

CFileListCtrl::CFileListCtrl() {
    SetReflect([this](NMLISTVIEW& nm, LRESULT& result) { return OnReflect(nm, result); });
}

void CFileListCtrl::SetExtensions(const std::vector<std::string>& extensions) {
    m_extensions.clear();
    // Both these extensions and FileExtension are lower case, so the test ignores case. With no
    // extensions set, no file passes.
    for (const std::string& e : extensions) m_extensions.push_back(ToLowerAscii(e));
}

bool CFileListCtrl::PassesExtensionTest(const std::string& path) const {
    const std::string extension = FileExtension(path);
    return std::find(m_extensions.begin(), m_extensions.end(), extension) != m_extensions.end();
}

void CFileListCtrl::Clear() {
    DeleteAllItems();
    m_items.clear();
}

namespace {
ListIcon IconOf(ShellIcon icon) {
    switch (icon) {
    case ShellIcon::Home: return ListIcon::Home;
    case ShellIcon::Drive: return ListIcon::Drive;
    case ShellIcon::Folder: return ListIcon::Folder;
    case ShellIcon::Computer: return ListIcon::Computer;
    case ShellIcon::File: break;
    }
    return ListIcon::File;
}
}  // namespace

bool CFileListCtrl::SetFolder(LPCITEMIDLIST folder) {
    Clear();
    m_folder.Assign(folder);
    // On failure the list is left empty, because Clear has already run.
    if (!SHEnumObjects(m_folder.Get(), true, true, m_items)) {
        m_items.clear();
        return false;
    }
    const std::string base = GetFolderPath();
    int folders = 0;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const ShellObject& object = m_items[i];
        std::string text = object.name;
        ListIcon icon = object.folder ? ListIcon::Folder : ListIcon::File;
        if (base.empty()) {
            // The desktop's and "Computer"'s items are named for the user, with their icons.
            LPITEMIDLIST child = ILFromNames({object.name});
            CNameSpaceItem full(m_folder);
            full.Append(child);
            ILFree(child);
            text = SHGetDisplayName(full.Get());
            icon = IconOf(SHGetIcon(full.Get()));
        }
        int at = 0;
        if (object.folder) {
            // Folders are inserted at the running folder count, so they stay above every file and
            // keep their enumeration order, while files are appended.
            at = InsertItem(folders++, text, icon);
        } else {
            // Files appear only in folders with a file-system path and only when they pass the
            // extension test. Hidden objects stay in m_items, so the stored indexes still match.
            if (base.empty() || !PassesExtensionTest(JoinPath(base, object.name))) continue;
            at = InsertItem(GetItemCount(), text, icon);
        }
        // The item data is the index into m_items, not the row number.
        SetItemData(at, std::intptr_t(i));
    }
    // The first row, which is a folder whenever there is one, starts selected and focused.
    if (GetItemCount() > 0) SetItemState(0, LVNI_SELECTED | LVNI_FOCUSED, LVNI_SELECTED | LVNI_FOCUSED);
    return true;
}

void CFileListCtrl::GoUp() {
    CNameSpaceItem parent(m_folder);
    parent.RemoveLastItem();
    SetFolder(parent.Get());
    // Notification 1002 is sent even when the desktop stays where it is.
    NotifyParent(kShellNotifyFolder);
}

std::string CFileListCtrl::ItemPath(int item) const {
    const std::intptr_t index = GetItemData(item);
    // Returns "" for no item, for item data outside m_items, and for items without a file-system
    // path.
    if (item < 0 || index < 0 || std::size_t(index) >= m_items.size()) return {};
    LPITEMIDLIST child = ILFromNames({m_items[std::size_t(index)].name});
    CNameSpaceItem full(m_folder);
    full.Append(child);
    ILFree(child);
    return SHGetPathFromIDList(full.Get());
}

std::vector<std::string> CFileListCtrl::SelectedPaths() const {
    std::vector<std::string> paths;
    for (int item : GetSelectedItems()) {
        std::string path = ItemPath(item);
        if (!path.empty()) paths.push_back(std::move(path));
    }
    return paths;
}

void CFileListCtrl::NotifyParent(WPARAM code) { NotifyParentOf(*this, code); }

void CFileListCtrl::Click() {
    const int item = GetNextItem(-1, LVNI_FOCUSED);
    if (item < 0) return;
    m_strSelectedPath = ItemPath(item);
    // A path that fails the extension test is cleared; the parent is notified either way.
    if (!PassesExtensionTest(m_strSelectedPath)) m_strSelectedPath.clear();
    NotifyParent(kShellNotifyClicked);
}

void CFileListCtrl::Open(int item) {
    if (item < 0) return;
    const std::intptr_t index = GetItemData(item);
    if (index < 0 || std::size_t(index) >= m_items.size()) return;
    // A folder opens in place with notification 1002; a file sets m_strSelectedPath and sends
    // 1000.
    if (m_items[std::size_t(index)].folder) {
        LPITEMIDLIST child = ILFromNames({m_items[std::size_t(index)].name});
        CNameSpaceItem full(m_folder);
        full.Append(child);
        ILFree(child);
        SetFolder(full.Get());
        NotifyParent(kShellNotifyFolder);
    } else {
        m_strSelectedPath = ItemPath(item);
        NotifyParent(kShellNotifyChosen);
    }
}

bool CFileListCtrl::OnReflect(NMLISTVIEW& nm, LRESULT& result) {
    result = 0;
    switch (nm.hdr.code) {
    case NM_CLICK:
        Click();
        return true;
    case LVN_ITEMACTIVATE:
        // An activation that names no item opens the focused one.
        Open(nm.iItem >= 0 ? nm.iItem : GetNextItem(-1, LVNI_FOCUSED));
        return true;
    case LVN_KEYDOWN:
        // Only Enter is taken; a result of 1 marks the key as handled, and other keys go on
        // unhandled.
        if (nm.wVKey != VK_RETURN) return false;
        Open(GetNextItem(-1, LVNI_FOCUSED));
        result = 1;
        return true;
    case LVN_BEGINDRAG:
        DragFiles(SelectedPaths());
        return true;
    default:
        return false;
    }
}
