// The source page's edits of the batch tree without its window: pattern matching, where
// new entries go, the disk scan of an imported folder, removing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "wizards/BatchWizSources.h"

namespace batchwizsourcestest {
namespace {

namespace fs = std::filesystem;

// The tree as text: "name" for files, "name[...]" for folders.
std::string Shape(const CBatchTreeEntry& folder) {
    std::string text;
    for (const auto& child : folder.m_children) {
        if (!text.empty()) text += ",";
        text += child->m_name;
        if (child->m_folder) text += "[" + Shape(*child) + "]";
    }
    return text;
}

TEST(BatchSourcesTest, MatchesPatterns) {
    const struct {
        const char* patterns;
        const char* path;
        bool matches;
    } cases[] = {
        {"*.wav", "/m/track.WAV", true},   {"*.wav;*.aif", "/m/x.aif", true}, {"*.mp3;*.*", "/m/noext", true},
        {"", "/m/a.wav", false},           {"*.wav", "/m/a.wav.bak", false},  {"*.wav", "/m/a.wave", false},
        {"*.flac;*.ogg", "/m.d/a", false},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchesPatterns(c.patterns, c.path), c.matches) << c.patterns << " " << c.path;
}

TEST(BatchSourcesTest, InsertTargetFollowsTheSelection) {
    CBatchTreeEntry root;
    root.m_folder = true;
    CBatchTreeEntry* a = root.Add(CBatchTreeEntry::MakeFile("/m/A"));
    CBatchTreeEntry* b = root.Add(CBatchTreeEntry::MakeFile("/m/B"));
    root.Add(CBatchTreeEntry::MakeFile("/m/C"));
    CBatchTreeEntry* folder = root.Add(CBatchTreeEntry::MakeFolder("F"));

    // A file selected: each new entry goes directly after it.
    CBatchInsertPlace place = GetInsertTarget(root, b);
    for (const char* name : {"/m/first", "/m/second", "/m/third"}) place.Insert(CBatchTreeEntry::MakeFile(name));
    EXPECT_EQ(Shape(root), "A,B,third,second,first,C,F[]");

    // A folder selected: appended to it, in order; nothing (or a stale entry): the root.
    place = GetInsertTarget(root, folder);
    for (const char* name : {"/m/x", "/m/y"}) place.Insert(CBatchTreeEntry::MakeFile(name));
    GetInsertTarget(root, nullptr).Insert(CBatchTreeEntry::MakeFile("/m/end"));
    CBatchTreeEntry stray;
    GetInsertTarget(root, &stray).Insert(CBatchTreeEntry::MakeFile("/m/last"));
    EXPECT_EQ(Shape(root), "A,B,third,second,first,C,F[x,y],end,last");

    // Removing gives the entry that followed; the last one none.
    EXPECT_EQ(RemoveEntry(root, a), b);
    EXPECT_EQ(RemoveEntry(root, folder->m_children[1].get()), nullptr);
    EXPECT_EQ(RemoveEntry(root, folder)->m_name, "end");
    EXPECT_EQ(RemoveEntry(root, &stray), nullptr);
    EXPECT_EQ(Shape(root), "B,third,second,first,C,end,last");
}

TEST(BatchSourcesTest, DiskScanIsSortedAndFiltered) {
    const fs::path dir = fs::temp_directory_path() / "batchwiz-scan";
    fs::remove_all(dir);
    fs::create_directories(dir / "Live.2010" / "Deep");
    fs::create_directories(dir / "Live.2011");
    for (const char* file : {"b.wav", "a.wav", "notes.txt", "Live.2010/c.WAV", "Live.2010/Deep/d.wav", "Live.2011/e.aif"})
        std::ofstream(dir / file) << "x";

    const struct {
        const char* patterns;
        bool subfolders;
        const char* shape;
    } cases[] = {
        {"*.wav", false, "a.wav,b.wav"},
        {"*.wav;*.aif", true, "Live[Deep[d.wav],c.WAV],Live[e.aif],a.wav,b.wav"},
        {"*.*", false, "a.wav,b.wav,notes.txt"},
    };
    for (const auto& c : cases) {
        CBatchTreeEntry root;
        root.m_folder = true;
        AddFolderContents(GetInsertTarget(root, nullptr), dir.string(), c.patterns, c.subfolders);
        EXPECT_EQ(Shape(root), c.shape) << c.patterns;
    }

    // Below a selected file the scan's files go directly after it; folders at the end.
    CBatchTreeEntry root;
    root.m_folder = true;
    CBatchTreeEntry* first = root.Add(CBatchTreeEntry::MakeFile("/m/first"));
    root.Add(CBatchTreeEntry::MakeFile("/m/after"));
    AddFolderContents(GetInsertTarget(root, first), (dir / "Live.2010").string(), "*.wav", true);
    EXPECT_EQ(Shape(root), "first,c.WAV,after,Deep[d.wav]");
    EXPECT_EQ(root.m_children[1]->m_path, (dir / "Live.2010" / "c.WAV").string());
    fs::remove_all(dir);
}

}  // namespace
}  // namespace batchwizsourcestest
