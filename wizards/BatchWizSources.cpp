/*
 * Edits the source tree by entry address. A CBatchInsertPlace, a folder plus an index or kAppend,
 * says where new entries go, and GetInsertTarget derives it from the selection. Folder imports
 * from disk, extracted CD tracks and single inserts all go through such a place. FindParent
 * locates an entry for removal and lookup.
 */
#include "wizards/BatchWizSources.h"

#include <algorithm>
#include <filesystem>
#include <strings.h>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

bool MatchesPatterns(const std::string& patterns, const std::string& path) {
    // Any "*.*" in the list matches every path before the list is split.
    if (patterns.find("*.*") != std::string::npos) return true;
    const auto dot = path.rfind('.');
    const std::string extension = dot == std::string::npos ? path : path.substr(dot + 1);
    std::size_t at = 0;
    while (at < patterns.size()) {
        auto end = patterns.find(';', at);
        if (end == std::string::npos) end = patterns.size();
        const std::string pattern = patterns.substr(at, end - at);
        at = end + 1;
        // Each ';' piece has its first two characters dropped and is compared, ignoring case, with
        // the text after the last dot. For example, "*.wav;*.MP3" matches "/a/b.mp3" through
        // "MP3". A path without a dot is compared whole, and an empty list matches nothing.
        if (pattern.size() >= 2 && strcasecmp(pattern.c_str() + 2, extension.c_str()) == 0) return true;
    }
    return false;
}

CBatchTreeEntry* CBatchInsertPlace::Insert(std::unique_ptr<CBatchTreeEntry> entry) const {
    auto& list = folder->m_children;
    // kAppend, or an index past the end, appends; the folder keeps ownership of the returned
    // entry.
    const auto at = index == kAppend || index > list.size() ? list.end() : list.begin() + std::ptrdiff_t(index);
    return list.insert(at, std::move(entry))->get();
}

// Searches depth first, descending only into folders. It returns the folder that owns the entry
// and sets *index to the entry's position there; it returns null when the entry is not below root,
// which includes root itself.
CBatchTreeEntry* FindParent(CBatchTreeEntry& root, const CBatchTreeEntry* entry, std::size_t* index) {
    for (std::size_t i = 0; i < root.m_children.size(); ++i) {
        CBatchTreeEntry* child = root.m_children[i].get();
        if (child == entry) {
            if (index) *index = i;
            return &root;
        }
        if (child->m_folder)
            if (CBatchTreeEntry* found = FindParent(*child, entry, index)) return found;
    }
    return nullptr;
}

CBatchInsertPlace GetInsertTarget(CBatchTreeEntry& root, const CBatchTreeEntry* selected) {
    std::size_t index = 0;
    CBatchTreeEntry* parent = selected ? FindParent(root, selected, &index) : nullptr;
    if (!parent) return {&root, CBatchInsertPlace::kAppend};
    if (selected->m_folder) return {parent->m_children[index].get(), CBatchInsertPlace::kAppend};
    // A file at index 2 of its folder gives {that folder, 3}, right after it.
    return {parent, index + 1};
}

namespace batchwizsources {
namespace {

// `open` holds the canonical paths of the directories being read, outermost first: a
// link back to one of them would otherwise be read without end.
void ScanFolder(const CBatchInsertPlace& place, const fs::path& folder, const std::string& patterns, bool subfolders,
                std::vector<fs::path>& open) {
    std::error_code ec;
    open.push_back(fs::canonical(folder, ec));
    std::vector<fs::directory_entry> found;
    // A read error ends the listing quietly, keeping what was found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) found.push_back(*it);
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const fs::directory_entry& item : found) {
        std::error_code kind;
        if (item.is_directory(kind)) {
            if (!subfolders) continue;
            const fs::path real = fs::canonical(item.path(), kind);
            if (kind || std::find(open.begin(), open.end(), real) != open.end()) continue;
            // The folder's file title, as for a file name.
            const std::string name = item.path().filename().string();
            const auto dot = name.rfind('.');
            CBatchTreeEntry* sub =
                place.folder->Add(CBatchTreeEntry::MakeFolder(dot == std::string::npos ? name : name.substr(0, dot)));
            ScanFolder({sub, CBatchInsertPlace::kAppend}, item.path(), patterns, subfolders, open);
        } else if (MatchesPatterns(patterns, item.path().string())) {
            place.Insert(CBatchTreeEntry::MakeFile(item.path().string()));
        }
    }
    open.pop_back();
}

}  // namespace
}  // namespace batchwizsources

void AddFolderContents(const CBatchInsertPlace& place, const std::string& folder, const std::string& patterns,
                       bool subfolders) {
    std::vector<fs::path> open;
    batchwizsources::ScanFolder(place, folder, patterns, subfolders, open);
}

CBatchTreeEntry* RemoveEntry(CBatchTreeEntry& root, const CBatchTreeEntry* entry) {
    std::size_t index = 0;
    CBatchTreeEntry* parent = entry ? FindParent(root, entry, &index) : nullptr;
    if (!parent) return nullptr;
    parent->m_children.erase(parent->m_children.begin() + std::ptrdiff_t(index));
    // Returns the entry that moved into its place (its next sibling), or null when it was last.
    return index < parent->m_children.size() ? parent->m_children[index].get() : nullptr;
}

int AddExtractedTracks(const CBatchInsertPlace& place, IWaveStorage* storage, const std::vector<CCDTrackInfo>& tracks,
                       const CBatchDiscInfo& disc) {
    int added = 0;
    for (const CCDTrackInfo& track : tracks) {
        // Each imported track takes the next wave from the storage, in order. The first failure
        // ends the loop, so the tracks after it are left out and the count tells how many were
        // added.
        if (!track.m_bImported) continue;
        CComPtr<IWaveData> wave;
        if (storage->GetWave(&wave.p) != S_OK || !wave) break;
        CBatchTreeEntry* entry = place.Insert(CBatchTreeEntry::MakeTrack(wave, track.m_strTitle));
        entry->m_title = track.m_strTitle;
        entry->m_artist = disc.artist;
        entry->m_album = disc.album;
        entry->m_genre = disc.genre;
        entry->m_year = disc.year;
        ++added;
    }
    return added;
}
