// CBatchSourcePage (531): the batch wizard's first page. The user builds the document's
// tree of sources (files, folders of the page's own or imported from disk, CD tracks)
// and can play the selected source through the effect chain. The tree control only
// shows that tree and is filled anew after every change: each folder's subfolders
// first, then its files and tracks. Items map to entries by the entries' identity,
// never through item handles kept from an earlier filling.
#pragma once

#include <map>

#include "platform/ui/TreeCtrl.h"
#include "services/WizardPage.h"

class CBatchTreeEntry;
class CBatchWizDoc;

class CBatchSourcePage : public CWizardPage {
public:
    static constexpr UINT IDD = 531;
    enum {
        kAddFiles = 1239, kImportFolder = 1240, kCreateFolder = 1241, kRemove = 1242, kCdImport = 1243, kTree = 1247,
        kPreview = 1163, kStop = 1211
    };
    static constexpr int kTargetPageId = 533;
    static constexpr UINT_PTR kPreviewTimer = 100;
    static constexpr UINT kPreviewPeriodMs = 100;
    static constexpr UINT IDS_IMPORT_FILES = 535;
    // The tree's image strip: a folder, an open folder, a file or track, and one selected.
    static constexpr UINT IDB_TREE_IMAGES = 240;
    enum { kFolderImage = 0, kFolderSelectedImage = 1, kEntryImage = 2, kEntrySelectedImage = 3 };

    CBatchSourcePage(CBatchWizDoc* document, CWizardMgr* manager);

    int GetPageID() override { return IDD; }
    bool FillsPageArea() override { return true; }
    bool OnInitDialog() override;
    void OnNext() override;
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;

    // The buttons (public for the tests, which act as the user).
    void OnAddFiles();
    void OnImportFolder();
    void OnCreateFolder();
    void OnCdImport();
    void OnRemove();
    void OnPreview();
    void OnStop();

    // Fills the tree from the document; the selected entry stays selected.
    void RebuildTree();
    // The entry an item of the current filling shows; null for none or one no longer in the tree.
    CBatchTreeEntry* EntryOf(HTREEITEM item) const;
    HTREEITEM ItemOf(const CBatchTreeEntry* entry) const;
    CBatchTreeEntry* GetSelectedEntry() const { return EntryOf(m_tree.GetSelectedItem()); }
    CTreeCtrl& GetTree() { return m_tree; }

private:
    LRESULT OnNotify(WPARAM wParam, LPARAM lParam);
    void FillItems(CBatchTreeEntry& folder, HTREEITEM parent, const CBatchTreeEntry* selected, HTREEITEM& reselect);
    void UpdatePreviewButtons();

    CBatchWizDoc* m_pBatchDoc;
    CTreeCtrl m_tree;
    std::map<HTREEITEM, CBatchTreeEntry*> m_entries;  // of the current filling
};
