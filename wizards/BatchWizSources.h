// What the batch wizard's source page does to the document's tree, apart from its
// window: where new entries go, the disk scan of an imported folder, removing. Entries
// are found by their identity, never through tree-item handles.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "cd/ExtractionTask.h"
#include "wizards/BatchWizDoc.h"

// "*.wav;*.aif" against the path's extension, ignoring case; "*.*" matches everything.
bool MatchesPatterns(const std::string& patterns, const std::string& path);

// A place in the tree: appended to `folder`'s entries, or inserted at `index` when the
// selection was a file or track (each entry added goes directly after it, so several
// end up in reverse order of adding).
struct CBatchInsertPlace {
    static constexpr std::size_t kAppend = static_cast<std::size_t>(-1);
    CBatchTreeEntry* folder = nullptr;
    std::size_t index = kAppend;

    CBatchTreeEntry* Insert(std::unique_ptr<CBatchTreeEntry> entry) const;
};

// The folder holding `entry` below `root` and its index there; null when not in the tree.
CBatchTreeEntry* FindParent(CBatchTreeEntry& root, const CBatchTreeEntry* entry, std::size_t* index);
// Where new entries go for the selected entry (null: none selected).
CBatchInsertPlace GetInsertTarget(CBatchTreeEntry& root, const CBatchTreeEntry* selected);

// Adds the files of `folder` that match `patterns` at `place` and, with `subfolders`,
// each directory as a folder entry (named by its file title: "Live.2010" gives "Live")
// appended to the place's folder, with its contents. Each directory is read sorted by
// name, so the result does not depend on the file system's order. A link to a folder
// being read is left out.
void AddFolderContents(const CBatchInsertPlace& place, const std::string& folder, const std::string& patterns,
                       bool subfolders);

// Destroys `entry` with its subtree; the entry that followed it, or null.
CBatchTreeEntry* RemoveEntry(CBatchTreeEntry& root, const CBatchTreeEntry* entry);

// What the CD extraction left in `storage`: one wave per imported track, in list order.
// Each imported track becomes a CD-track entry at `place` (tagged with its title and the
// disc's values); a wave missing ends the adding there. The number added.
struct CBatchDiscInfo {
    std::string album, artist, genre, year;
};
int AddExtractedTracks(const CBatchInsertPlace& place, IWaveStorage* storage, const std::vector<CCDTrackInfo>& tracks,
                       const CBatchDiscInfo& disc);
