/*
 * Lets the user build CBatchWizDoc::m_root and play one source from it. Each button adds or
 * removes entries at the place the current selection gives, and then RebuildTree deletes every
 * tree item and fills the control anew. Playback is started on the document and watched by a 100
 * ms timer, which turns the buttons back once playback has stopped.
 */
#include "wizards/BatchWizSourcePage.h"

#include <functional>
#include <string>
#include <vector>

#include "cd/ExtractionDlg.h"
#include "editor/AudioDocHost.h"
#include "platform/ui/ControlInterfaces.h"
#include "platform/ui/Resources.h"
#include "services/FilterRegistry.h"
#include "services/FolderDialog.h"
#include "wizards/BatchWizDoc.h"
#include "wizards/BatchWizSources.h"
#include "services/WizardMgr.h"
#include "wizards/WizardIds.h"

namespace batchsourcepage {
namespace {

constexpr UINT IDB_ADD_FILES = 301, IDB_IMPORT_FOLDER = 347, IDB_CREATE_FOLDER = 348, IDB_CD_IMPORT = 361;
// Buttons, lines (also at the root), no dragging, selection always shown, hot tracking,
// single expand.
constexpr DWORD kTreeStyle = 0x637;
constexpr COLORREF kImageMask = RGB(255, 0, 255);

}  // namespace
}  // namespace batchsourcepage

// Each click calls its member through the pointer in the table; the lambda copies that pointer
// because the table ends with the constructor.
CBatchSourcePage::CBatchSourcePage(CBatchWizDoc* document, CWizardMgr* manager)
    : CWizardPage(IDD, document, manager), m_pBatchDoc(document) {
    SetMinSize(SIZE{400, 200});
    ON_MESSAGE(WM_NOTIFY, OnNotify);
    const std::pair<int, void (CBatchSourcePage::*)()> buttons[] = {
        {kAddFiles, &CBatchSourcePage::OnAddFiles}, {kImportFolder, &CBatchSourcePage::OnImportFolder},
        {kCreateFolder, &CBatchSourcePage::OnCreateFolder}, {kCdImport, &CBatchSourcePage::OnCdImport},
        {kRemove, &CBatchSourcePage::OnRemove}, {kPreview, &CBatchSourcePage::OnPreview},
        {kStop, &CBatchSourcePage::OnStop},
    };
    for (const auto& [id, action] : buttons)
        AddEventSink(id, DISPID_BUTTON_EVENT_CLICK, [this, action = action](const ControlEvent&) { (this->*action)(); });
}

bool CBatchSourcePage::OnInitDialog() {
    using namespace batchsourcepage;
    CWizardPage::OnInitDialog();
    const std::pair<int, UINT> images[] = {
        {kAddFiles, IDB_ADD_FILES}, {kImportFolder, IDB_IMPORT_FOLDER}, {kCreateFolder, IDB_CREATE_FOLDER},
        {kCdImport, IDB_CD_IMPORT}, {kRemove, IDB_REMOVE},          {kPreview, IDB_PREVIEW},
        {kStop, IDB_STOP},
    };
    for (const auto& [id, image] : images) SetButtonImage(id, image);
    m_tree.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | kTreeStyle, TakePlaceholder(kTree), this, kTree);
    TakePlaceholderTabPlace(m_tree, kTree);
    // Not the page's white on blue.
    m_tree.SetColors(RGB(255, 255, 255), RGB(0, 0, 0));
    m_tree.SetImageList(IDB_TREE_IMAGES, 16, kImageMask);
    // The tree stretches with the page on all four sides, while Preview and Stop stay at its
    // bottom left.
    AddAnchor(kTree, ANCHOR_LEFT | ANCHOR_TOP | ANCHOR_RIGHT | ANCHOR_BOTTOM);
    AddAnchor(kPreview, ANCHOR_LEFT | ANCHOR_BOTTOM);
    AddAnchor(kStop, ANCHOR_LEFT | ANCHOR_BOTTOM);
    UpdatePreviewButtons();
    RebuildTree();
    return true;
}

void CBatchSourcePage::OnDestroy() {
    // The timer goes first so that no tick polls the preview after the page is gone; the map is
    // emptied because its handles belong to the control being destroyed.
    KillTimer(kPreviewTimer);
    m_entries.clear();
    CWizardPage::OnDestroy();
}

void CBatchSourcePage::OnNext() {
    // Playback stops before the target page shows, so nothing keeps playing behind a page the user
    // has left.
    KillTimer(kPreviewTimer);
    m_pBatchDoc->StopPreview();
    UpdatePreviewButtons();
    m_pManager->SetActivePage(kTargetPageId);
}

LRESULT CBatchSourcePage::OnNotify(WPARAM, LPARAM lParam) {
    const auto* nm = reinterpret_cast<const NMTREEVIEW*>(lParam);
    if (!nm || nm->hdr.idFrom != UINT_PTR(kTree)) return 0;
    if (nm->hdr.code == NM_DBLCLK) OnPreview();
    // Single expand: a selected folder opens, so what was just added to it shows.
    if (nm->hdr.code == TVN_SELCHANGED && nm->itemNew) m_tree.Expand(nm->itemNew);
    if (nm->hdr.code == TVN_SELCHANGED) UpdatePreviewButtons();
    return 0;
}

// ---- the tree -------------------------------------------------------------------------------

CBatchTreeEntry* CBatchSourcePage::EntryOf(HTREEITEM item) const {
    // A null item, or one that is not in this filling's map, gives null at once. Otherwise
    // FindParent walks the whole document tree on every call, comparing addresses only.
    const auto it = item ? m_entries.find(item) : m_entries.end();
    if (it == m_entries.end()) return nullptr;
    // Only an entry still in the document's tree.
    return FindParent(m_pBatchDoc->m_root, it->second, nullptr) ? it->second : nullptr;
}

HTREEITEM CBatchSourcePage::ItemOf(const CBatchTreeEntry* entry) const {
    for (const auto& [item, shown] : m_entries)
        if (shown == entry) return item;
    return nullptr;
}

void CBatchSourcePage::FillItems(CBatchTreeEntry& folder, HTREEITEM parent, const CBatchTreeEntry* selected,
                                 HTREEITEM& reselect) {
    // Each folder's subfolders (each with its own subtree) come before its other entries.
    for (bool folders : {true, false})
        for (const auto& child : folder.m_children) {
            // The first pass takes the folders and recurses into each one; the second pass takes
            // the files and tracks. The document's own order is left as it is: children [a.wav,
            // Sub, b.wav] show as Sub with its contents, then a.wav, then b.wav.
            if (child->m_folder != folders) continue;
            const HTREEITEM item = folders ? m_tree.InsertItem(child->m_name, kFolderImage, kFolderSelectedImage, parent)
                                           : m_tree.InsertItem(child->m_name, kEntryImage, kEntrySelectedImage, parent);
            m_entries[item] = child.get();
            // The entry selected before the filling gets its new handle here; reselect stays null
            // when that entry is gone.
            if (child.get() == selected) reselect = item;
            if (folders) FillItems(*child, item, selected, reselect);
        }
}

void CBatchSourcePage::RebuildTree() {
    // Read before the items are deleted, since EntryOf needs the old filling's map.
    const CBatchTreeEntry* selected = GetSelectedEntry();
    m_tree.DeleteAllItems();
    m_entries.clear();
    HTREEITEM reselect = nullptr;
    FillItems(m_pBatchDoc->m_root, TVI_ROOT, selected, reselect);
    // Without a match, the first top-level item is selected.
    if (!reselect) reselect = m_tree.GetRootItem();
    m_tree.SelectItem(reselect);
    m_tree.EnsureVisible(reselect);
    // Next needs at least one top-level entry, even an empty folder.
    EnableNext(!m_pBatchDoc->m_root.m_children.empty());
    UpdatePreviewButtons();
}

// ---- adding and removing --------------------------------------------------------------------

void CBatchSourcePage::OnAddFiles() {
    std::vector<std::string> paths;
    if (!GetAudioDocHost().PromptForAudioFiles(paths, LoadResString(IDS_IMPORT_FILES))) return;
    // The place follows the selection. Entries go at the end inside a selected folder, right after
    // a selected file or track, and otherwise at the end of the root.
    const CBatchInsertPlace place = GetInsertTarget(m_pBatchDoc->m_root, GetSelectedEntry());
    for (const std::string& path : paths) place.Insert(CBatchTreeEntry::MakeFile(path));
    RebuildTree();
}

void CBatchSourcePage::OnImportFolder() {
    CImportFolderDlg dialog(GetMusicFolder(), this);
    if (dialog.DoModal() != IDOK) return;
    // The folder is read from disk at once, and its files are sorted by name.
    AddFolderContents(GetInsertTarget(m_pBatchDoc->m_root, GetSelectedEntry()), dialog.GetFolder(),
                      dialog.m_strSelectedPatterns, dialog.m_bIncludeSubfolders);
    RebuildTree();
}

void CBatchSourcePage::OnCreateFolder() {
    CCreateFolderDlg dialog(this);
    if (dialog.DoModal() != IDOK) return;
    // The new folder starts empty; RebuildTree keeps the previous selection, so the new folder is
    // not selected.
    GetInsertTarget(m_pBatchDoc->m_root, GetSelectedEntry()).Insert(CBatchTreeEntry::MakeFolder(dialog.m_strFolderName));
    RebuildTree();
}

void CBatchSourcePage::OnCdImport() {
    CComPtr<IWaveStorage> storage;
    if (FAILED(storage.CoCreateInstance(CLSID_WaveStorage)) || !storage) return;
    // Marked before the extraction writes anything into it.
    MarkAsScratch(storage);
    CComQIPtr<IWaveSink> sink(storage.p);
    if (!sink) return;
    CExtractionDlg dialog(sink, this);
    // Tracks are added only on OK, each tagged with the disc's album, artist, genre and year; the
    // tree is refilled either way.
    if (dialog.DoModal() == IDOK)
        AddExtractedTracks(GetInsertTarget(m_pBatchDoc->m_root, GetSelectedEntry()), storage, dialog.m_tracks,
                           {dialog.m_strAlbum, dialog.m_strArtist, dialog.m_strGenre, dialog.m_strYear});
    RebuildTree();
}

void CBatchSourcePage::OnRemove() {
    const HTREEITEM item = m_tree.GetSelectedItem();
    CBatchTreeEntry* entry = EntryOf(item);
    if (!entry) return;
    // The selection moves to the item shown after it (none at the end), then the entry goes.
    m_tree.SelectItem(m_tree.GetNextSiblingItem(item));
    // Erasing the entry frees its whole subtree as well.
    RemoveEntry(m_pBatchDoc->m_root, entry);
    RebuildTree();
}

// ---- preview --------------------------------------------------------------------------------

void CBatchSourcePage::OnPreview() {
    CBatchTreeEntry* entry = GetSelectedEntry();
    if (!entry) return;
    // A preview that does not start shows as stopped at the first tick.
    m_pBatchDoc->StartPreview(entry);
    // The timer only watches for playback to end.
    SetTimer(kPreviewTimer, kPreviewPeriodMs);
    UpdatePreviewButtons();
}

void CBatchSourcePage::OnStop() {
    KillTimer(kPreviewTimer);
    m_pBatchDoc->StopPreview();
    UpdatePreviewButtons();
}

void CBatchSourcePage::OnTimer(UINT_PTR id) {
    if (id != kPreviewTimer) {
        CWizardPage::OnTimer(id);
        return;
    }
    // While playback runs, nothing changes. The first tick that finds it stopped kills the timer
    // and re-enables Preview.
    if (m_pBatchDoc->IsPreviewRunning()) return;
    KillTimer(kPreviewTimer);
    UpdatePreviewButtons();
}

void CBatchSourcePage::UpdatePreviewButtons() {
    const bool running = m_pBatchDoc->IsPreviewRunning();
    // Only a file or a track plays: with a folder or nothing selected the button would do nothing.
    const CBatchTreeEntry* selected = GetSelectedEntry();
    const bool playable = selected && (selected->IsTrack() || !selected->m_folder);
    // Preview waits for playback to stop; Stop is enabled only while playback runs.
    if (CWnd* preview = GetDlgItem(kPreview)) preview->EnableWindow(!running && playable);
    if (CWnd* stop = GetDlgItem(kStop)) stop->EnableWindow(running);
}
