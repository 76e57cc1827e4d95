/*
 * Implements four dialogs: a folder picker, a prompt for a folder name, an import dialog, and an
 * editable folder list. The folder picker is split in two: CFolderDialog keeps the result, and the
 * CFolderBrowserDlg window exists only during DoModal. Every browser notification (initialisation,
 * a new highlight) reaches CFolderDialog through OnBrowseMessage, which records the path and puts
 * it, shortened, into the status line. The import dialog and the list copy their layout from the
 * program's resources and change it before the window exists, keeping the copy as a member.
 * CDirEditListBox keeps its rows in m_rows and rebuilds the list control from them after most
 * changes.
 */
#include "services/FolderDialog.h"

#include <algorithm>

#include "services/FilterRegistry.h"
#include "services/FolderDialogLogic.h"
#include "services/FolderTreeCtrl.h"
#include "services/ItemListCtrl.h"
#include "services/ShellStrings.h"

namespace {

// A copy of the program's layout `id` that a dialog may change before it opens.
DialogTemplate CopyLayout(UINT id) {
    // A missing layout gives an empty template; both callers check FindDialog themselves before
    // relying on the copy.
    const DialogTemplate* layout = AppResources().FindDialog(id);
    return layout ? *layout : DialogTemplate{};
}

// Returns the first item with that id, or null; the pointer points into `items` and is valid only
// until that vector is resized.
DialogItem* FindItem(std::vector<DialogItem>& items, int id) {
    for (DialogItem& item : items)
        if (item.id == id) return &item;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// CFolderDialog

CFolderDialog::CFolderDialog(const std::string& initialFolder)
    : m_strInitialFolder(initialFolder), m_strTitleAndStatus(LoadShellString(IDS_CHOOSE_FOLDER)) {
    RegisterShellControls();
}

CFolderDialog::~CFolderDialog() = default;

int CFolderDialog::DoModal() {
    // Reset on each run, so a path left from an earlier run is not returned when nothing gets
    // highlighted.
    m_strFolderPath = m_strInitialFolder;
    CFolderBrowserDlg browser(*this, m_strTitleAndStatus);
    // m_pBrowser points at a stack object and is set only for the modal loop; outside it,
    // SetSelection and SetStatusText reach no window.
    m_pBrowser = &browser;
    int result = browser.DoModal();
    m_pBrowser = nullptr;
    if (result != IDOK) return IDCANCEL;
    // A highlighted entry that is no folder of the file system gives no path.
    return m_strFolderPath.empty() ? IDCANCEL : IDOK;
}

void CFolderDialog::SetSelection(const std::string& path) {
    // SelectPath fires no tree event, so the change is passed on here through OnBrowseMessage,
    // giving overrides the same notification a user click gives. The reported path is the one
    // actually highlighted, which may be a parent of `path`.
    FolderTreeControl* tree = m_pBrowser ? m_pBrowser->Tree() : nullptr;
    if (!tree || !tree->SelectPath(path)) return;
    OnBrowseMessage(BFFM_SELCHANGED, tree->GetSelectedPath());
}

void CFolderDialog::SetStatusText(const std::string& text) {
    m_strTitleAndStatus = text;
    // The text is stored even when no browser runs, and GetStatusText returns it.
    if (m_pBrowser) m_pBrowser->SetDlgItemText(CFolderBrowserDlg::kStatusId, text);
}

void CFolderDialog::OnInitialized() {
    // When the selection succeeds, OnSelChanged sets the status to the highlighted path; the next
    // line then replaces it with the initial folder as given, shortened.
    SetSelection(m_strInitialFolder);
    SetStatusText(ShortenStatusText(m_strInitialFolder));
}

void CFolderDialog::OnSelChanged(const std::string& path) {
    m_strFolderPath = path;
    SetStatusText(ShortenStatusText(path));
}

void CFolderDialog::OnBrowseMessage(UINT message, const std::string& path) {
    if (message == BFFM_INITIALIZED) OnInitialized();
    if (message == BFFM_SELCHANGED) OnSelChanged(path);
}

CFolderBrowserDlg::CFolderBrowserDlg(CFolderDialog& owner, const std::string& title)
    : CBaseDialog(IDD), m_owner(owner), m_strTitle(title) {
    ON_EVENT(kTreeId, DISPID_FOLDERTREE_EVENT_SELCHANGED, OnTreeSelChanged);
}

bool CFolderBrowserDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetDlgItemText(kTitleId, m_strTitle);
    // Sent after the base setup, so the tree already exists when the owner selects the initial
    // folder in OnInitialized.
    m_owner.OnBrowseMessage(BFFM_INITIALIZED, std::string());
    return true;
}

void CFolderBrowserDlg::OnOK() {
    // The highlighted entry is the answer, however it came to be highlighted.
    if (FolderTreeControl* tree = Tree()) m_owner.m_strFolderPath = tree->GetSelectedPath();
    CBaseDialog::OnOK();
}

// Null when the layout has no item kTreeId or that item holds no folder tree.
FolderTreeControl* CFolderBrowserDlg::Tree() const { return FolderTreeOf(GetDlgItem(kTreeId)); }

void CFolderBrowserDlg::OnTreeSelChanged(const ControlEvent& e) {
    // Argument 0 is the path the tree put into its event; it is "" when nothing is highlighted.
    m_owner.OnBrowseMessage(BFFM_SELCHANGED, e.String(0));
}

// ---------------------------------------------------------------------------
// CCreateFolderDlg

CCreateFolderDlg::CCreateFolderDlg(CWnd* parent) : CBaseDialog(IDD, parent) {}

bool CCreateFolderDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    // Shows any name preset in m_strFolderName before the dialog opens, then moves the focus to
    // the edit box.
    SetDlgItemText(kNameId, m_strFolderName);
    if (CWnd* edit = GetDlgItem(kNameId)) edit->SetFocus();
    return true;
}

void CCreateFolderDlg::OnOK() {
    // Read before the base OnOK closes the window, while the edit box still exists.
    m_strFolderName = GetDlgItemText(kNameId);
    CBaseDialog::OnOK();
}

// ---------------------------------------------------------------------------
// CImportFolderDlg

CImportFolderDlg::CImportFolderDlg(const std::string& initialFolder, CWnd* parent)
    : CBaseDialog(IDD, parent), m_strFolder(initialFolder) {
    RegisterShellControls();
    // Only user highlights raise this event; the SelectPath in OnInitDialog does not, so
    // m_strFolder stays as passed in until the user picks another folder.
    ON_EVENT(kTreeId, DISPID_FOLDERTREE_EVENT_SELCHANGED, OnTreeSelChanged);
    ON_CBN_SELCHANGE(kTypesId, OnTypeChange);
    // A click may arrive once for two changes or twice for one: the box is the truth.
    AddCommand(kSubfoldersId, kSubfoldersId, [this](UINT) { m_bIncludeSubfolders = IsDlgButtonChecked(kSubfoldersId) != 0; });
    // Runs in the constructor so the adjusted template is set before DoModal creates the window.
    BuildTypeList(BuildImportFilterString());
}

void CImportFolderDlg::BuildTypeList(const std::string& filter) {
    // The two vectors stay parallel: entry i of m_typeNames describes the patterns at entry i of
    // m_typePatterns.
    m_typeNames.clear();
    m_typePatterns.clear();
    for (const filterstring::Entry& entry : filterstring::Split(filter)) {
        m_typeNames.push_back(entry.description);
        m_typePatterns.push_back(entry.patterns);
    }
    // The first type is preselected, matching the text OnInitDialog puts into the box; an empty
    // filter leaves no patterns.
    m_strSelectedPatterns = m_typePatterns.empty() ? std::string() : m_typePatterns.front();
    // Without the program's layout the dialog cannot open (DoModal gives -1).
    if (!AppResources().FindDialog(IDD)) return;
    // Each call starts again from the resource layout, so a second call replaces the first list
    // instead of adding to it.
    m_layout = CopyLayout(IDD);
    if (DialogItem* types = FindItem(m_layout.items, kTypesId)) types->listItems = m_typeNames;
    SetTemplate(&m_layout);
}

bool CImportFolderDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    if (FolderTreeControl* tree = Tree()) tree->SelectPath(m_strFolder);
    if (!m_typeNames.empty()) SetDlgItemText(kTypesId, m_typeNames.front());
    CheckDlgButton(kSubfoldersId, m_bIncludeSubfolders ? 1 : 0);
    return true;
}

void CImportFolderDlg::OnOK() {
    // Read once more on OK, so the result matches the box even if no click command arrived.
    m_bIncludeSubfolders = IsDlgButtonChecked(kSubfoldersId) != 0;
    CBaseDialog::OnOK();
}

FolderTreeControl* CImportFolderDlg::Tree() const { return FolderTreeOf(GetDlgItem(kTreeId)); }

void CImportFolderDlg::OnTypeChange() {
    // Two entries may share a description; the first one stands for both.
    const std::string chosen = GetDlgItemText(kTypesId);
    // A text that matches no name leaves the earlier patterns in place.
    auto it = std::find(m_typeNames.begin(), m_typeNames.end(), chosen);
    if (it != m_typeNames.end()) m_strSelectedPatterns = m_typePatterns[std::size_t(it - m_typeNames.begin())];
}

void CImportFolderDlg::OnTreeSelChanged(const ControlEvent& e) { m_strFolder = e.String(0); }

// ---------------------------------------------------------------------------
// CDirEditListBox
//
// "New" appends an empty row and opens it for typing. Until it gets a text it is the
// new-item row: always the last row, not yet an item (GetCount leaves it out), and
// dropped when the user moves to another row or presses "New" again.

CDirEditListBox::CDirEditListBox() : CDialog(IDD) {
    RegisterShellControls();
    ON_COMMAND(kNewId, OnNew);
    ON_COMMAND(kDeleteId, OnDelete);
    ON_COMMAND(kUpId, OnUp);
    ON_COMMAND(kDownId, OnDown);
    ON_COMMAND(kBrowseId, OnBrowse);
    ON_EVENT(kListId, DISPID_ITEMLIST_EVENT_SELCHANGED, OnListSelChanged);
    ON_EVENT(kListId, DISPID_ITEMLIST_EVENT_EDITED, OnEdited);
}

bool CDirEditListBox::Create(CWnd* parent, int placeholderId) {
    // Fails without a parent or without the layout resource; the layout is copied before creation
    // so it can be resized.
    if (!parent || !AppResources().FindDialog(IDD)) return false;
    m_layout = CopyLayout(IDD);
    // The list fills the place the parent's layout keeps for it, under the buttons.
    const DialogTemplate* parentLayout = nullptr;
    // Only a CDialog parent exposes a template; with any other parent, or a placeholder of zero
    // size, the layout keeps its own size.
    if (auto* dialog = dynamic_cast<CDialog*>(parent)) parentLayout = dialog->GetTemplate();
    const DialogItem* place = parentLayout ? parentLayout->FindItem(placeholderId) : nullptr;
    if (place && place->rect.Width() > 0 && place->rect.Height() > 0) {
        const LONG width = place->rect.Width(), height = place->rect.Height();
        m_layout.size = SIZE{width, height};
        // The browse button keeps its width and bottom but moves to the top right corner; the list
        // spans the full width from its own top down to the bottom. Example: a place of 200 by 100
        // and a browse button 20 wide give a browse rect of {180, 0, 200, bottom} and a list rect
        // of {0, top, 200, 100}.
        for (DialogItem& item : m_layout.items) {
            if (item.id == kBrowseId) item.rect = RECT{width - item.rect.Width(), 0, width, item.rect.bottom};
            if (item.id == kListId) item.rect = RECT{0, item.rect.top, width, height};
        }
    }
    SetTemplate(&m_layout);
    if (!CreateAsChild(IDD, parent)) return false;
    // The placeholder's live rectangle, converted to the parent's client coordinates, positions
    // the window; the placeholder is then hidden.
    if (CWnd* placeholder = parent->GetDlgItem(placeholderId)) {
        RECT r = placeholder->GetWindowRect();
        parent->ScreenToClient(r);
        MoveWindow(r);
        placeholder->ShowWindow(SW_HIDE);
    }
    return true;
}

bool CDirEditListBox::OnInitDialog() {
    CDialog::OnInitDialog();
    // List() is null before the window exists, so Sync then updates only the buttons; this call
    // fills the list with rows added earlier.
    Sync();
    return true;
}

ItemListControl* CDirEditListBox::List() const { return ItemListOf(GetDlgItem(kListId)); }

// The new-item row exists only while it is empty: a text makes it an item.
bool CDirEditListBox::PendingEmpty() const { return m_nNewRow >= 0; }

void CDirEditListBox::Sync() {
    if (ItemListControl* list = List()) {
        std::vector<ItemListControl::Item> items;
        // Every row is shown as a folder, the new-item row included; m_nSelected may be that row
        // or -1.
        for (const std::string& text : m_rows) items.push_back({text, ItemListControl::Kind::Folder});
        list->SetItems(std::move(items));
        list->Select(m_nSelected);
    }
    UpdateButtons();
}

void CDirEditListBox::SetStandardButtons(UINT buttons) {
    m_buttons = buttons;
    UpdateButtons();
}

void CDirEditListBox::EnableBrowseButton(bool enable) {
    m_bBrowse = enable;
    UpdateButtons();
}

void CDirEditListBox::UpdateButtons() {
    // onItem holds for real items only: Up and Down never move the new-item row, while Delete and
    // Browse also work on it. The item just above the new-item row cannot move down, because
    // GetCount leaves that row out.
    const bool onItem = m_nSelected >= 0 && m_nSelected != m_nNewRow;
    const struct {
        int id;
        UINT flag;
        bool enabled;
    } buttons[] = {
        {kNewId, BTN_NEW, true},
        {kDeleteId, BTN_DELETE, m_nSelected >= 0},
        {kUpId, BTN_UP, onItem && m_nSelected > 0},
        {kDownId, BTN_DOWN, onItem && m_nSelected + 1 < GetCount()},
    };
    for (const auto& b : buttons) {
        CWnd* button = GetDlgItem(b.id);
        if (!button) continue;
        // A button missing from the layout is skipped; each button is shown only when its BTN_
        // flag is set in m_buttons.
        button->ShowWindow((m_buttons & b.flag) ? SW_SHOW : SW_HIDE);
        button->EnableWindow(b.enabled);
    }
    if (CWnd* browse = GetDlgItem(kBrowseId)) {
        browse->ShowWindow(m_bBrowse ? SW_SHOW : SW_HIDE);
        browse->EnableWindow(m_nSelected >= 0);
    }
}

// Example: rows {a, b, ""} with the new-item row at 2 count as 2.
int CDirEditListBox::GetCount() const { return int(m_rows.size()) - (PendingEmpty() ? 1 : 0); }

std::string CDirEditListBox::GetItemText(int index) const {
    // The new-item row and any out-of-range index give "".
    return index >= 0 && index < GetCount() ? m_rows[std::size_t(index)] : std::string();
}

void CDirEditListBox::SetItemText(int index, const std::string& text) {
    // Unlike GetItemText, this accepts the new-item row. A non-empty text turns that row into an
    // item; an empty one leaves it pending.
    if (index < 0 || index >= int(m_rows.size())) return;
    m_rows[std::size_t(index)] = text;
    if (index == m_nNewRow && !text.empty()) m_nNewRow = -1;
    Sync();
}

int CDirEditListBox::AddItem(const std::string& text) {
    // Items go before an unfilled new-item row, which stays last.
    const int at = m_nNewRow >= 0 ? m_nNewRow : int(m_rows.size());
    // Example: rows {a, ""}, new-item row 1, selection 1. The text goes to index 1, and the
    // new-item row and the selection both move to 2, so the selection stays on the empty row.
    m_rows.insert(m_rows.begin() + at, text);
    if (m_nNewRow >= 0) ++m_nNewRow;
    if (m_nSelected >= at) ++m_nSelected;
    Sync();
    return at;
}

bool CDirEditListBox::RemoveItem(int index) {
    if (index < 0 || index >= int(m_rows.size())) return false;
    m_rows.erase(m_rows.begin() + index);
    // Removing the new-item row itself ends it; the rows after the removed one, and the selection,
    // shift up by one.
    if (m_nNewRow == index) m_nNewRow = -1;
    else if (m_nNewRow > index) --m_nNewRow;
    if (m_nSelected == index) m_nSelected = -1;
    else if (m_nSelected > index) --m_nSelected;
    Sync();
    return true;
}

int CDirEditListBox::GetSelItem() const { return m_nSelected; }

bool CDirEditListBox::SelectItem(int index) {
    // An index of -1 clears the selection; the new-item row may be selected.
    if (index < -1 || index >= int(m_rows.size())) return false;
    m_nSelected = index;
    Sync();
    return true;
}

void CDirEditListBox::DropNewRow() {
    if (PendingEmpty()) RemoveItem(m_nNewRow);
    m_nNewRow = -1;
}

void CDirEditListBox::OnNew() {
    // Only one new-item row exists at a time; an unfilled one is removed before the next is
    // appended.
    DropNewRow();
    m_rows.push_back(std::string());
    m_nNewRow = int(m_rows.size()) - 1;
    m_nSelected = m_nNewRow;
    // Sync runs first so the list holds the row before it is opened for editing.
    Sync();
    if (ItemListControl* list = List()) list->EditItem(m_nNewRow);
}

void CDirEditListBox::OnDelete() {
    if (m_nSelected >= 0) RemoveItem(m_nSelected);
}

void CDirEditListBox::OnUp() {
    if (m_nSelected <= 0 || m_nSelected == m_nNewRow) return;
    // Removing the new-item row cannot shift the selection, because that row is last and the
    // selection lies above it.
    DropNewRow();
    std::swap(m_rows[std::size_t(m_nSelected)], m_rows[std::size_t(m_nSelected - 1)]);
    --m_nSelected;
    Sync();
}

void CDirEditListBox::OnDown() {
    // GetCount excludes the new-item row, so an item is never swapped with it; unlike OnUp, this
    // leaves that row in place.
    if (m_nSelected < 0 || m_nSelected == m_nNewRow || m_nSelected + 1 >= GetCount()) return;
    std::swap(m_rows[std::size_t(m_nSelected)], m_rows[std::size_t(m_nSelected + 1)]);
    ++m_nSelected;
    Sync();
}

void CDirEditListBox::OnBrowse() {
    if (m_nSelected < 0) return;
    // On the new-item row the folder dialog opens with no start folder; on any other row it starts
    // at the row's text.
    const bool onNewRow = m_nSelected == m_nNewRow && PendingEmpty();
    CFolderDialog dialog(onNewRow ? std::string() : m_rows[std::size_t(m_nSelected)]);
    if (dialog.DoModal() != IDOK) return;
    if (onNewRow) {
        // The empty row is replaced by an item appended at the end, which is then selected. A
        // cancelled dialog returned above and left the rows unchanged.
        DropNewRow();
        SelectItem(AddItem(dialog.GetFolderPath()));
    } else {
        SetItemText(m_nSelected, dialog.GetFolderPath());
    }
}

void CDirEditListBox::OnListSelChanged(const ControlEvent&) {
    ItemListControl* list = List();
    if (!list) return;
    int selected = list->GetSelection();
    // An unchanged selection needs no work.
    if (selected == m_nSelected) return;
    if (PendingEmpty() && selected != m_nNewRow) {
        m_rows.pop_back();  // the new-item row is the last row
        m_nNewRow = -1;
    }
    // An index past the end maps to -1, including the old new-item index after the pop. Example:
    // rows {a, b, ""}, new-item row 2, a click on row 0: rows become {a, b}, selection 0.
    m_nSelected = selected < int(m_rows.size()) ? selected : -1;
    Sync();
}

void CDirEditListBox::OnEdited(const ControlEvent& e) {
    const int index = static_cast<int>(e.Long(0));
    // Argument 0 is the edited row, argument 1 its new text; an out-of-range index is ignored.
    if (index < 0 || index >= int(m_rows.size())) return;
    const std::string text = e.String(1);
    // An existing item keeps its text when the user empties it.
    if (text.empty() && index != m_nNewRow) {
        // Sync puts the item's old text back into the list.
        Sync();
        return;
    }
    m_rows[std::size_t(index)] = text;
    if (index == m_nNewRow && !text.empty()) m_nNewRow = -1;
    // The list already shows the edited text, so only the buttons need refreshing, for example Up
    // and Down once the new-item row has become an item.
    UpdateButtons();
}
