// The source page's edits of the batch tree without its window: pattern matching, where
// new entries go, the disk scan of an imported folder, removing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "WizardTestSupport.h"
#include "platform/com/Variant.h"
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

TEST(BatchSourcesTest, ImportedTracksTakeTheStoragesWavesInOrder) {
    dochar::RegisterEngine();
    CComPtr<IWaveStorage> storage;
    ASSERT_EQ(storage.CoCreateInstance(CLSID_WaveStorage), S_OK);
    CComQIPtr<IWaveSink> sink(storage.p);
    ASSERT_TRUE(sink);
    // Two segments, as the extraction writes the two tracks it imported.
    for (ULONG frames : {588u, 1176u}) {
        ASSERT_EQ(sink->SetFormat(44100, 2), S_OK);
        ASSERT_EQ(sink->Open(), S_OK);
        CSafeArray block(VT_R4, frames * 2);
        ASSERT_EQ(sink->Write(block), S_OK);
        ASSERT_EQ(sink->Close(), S_OK);
    }
    std::vector<CCDTrackInfo> tracks(5);
    for (int i = 0; i < 5; ++i) tracks[std::size_t(i)].m_strTitle = "Spur " + std::to_string(i + 1);
    tracks[1].m_bImported = tracks[3].m_bImported = true;

    CBatchTreeEntry root;
    root.m_folder = true;
    EXPECT_EQ(AddExtractedTracks(GetInsertTarget(root, nullptr), storage, tracks, {"Album", "Band", "Rock", "1999"}), 2);
    ASSERT_EQ(Shape(root), "Spur 2,Spur 4");
    const LONGLONG lengths[] = {588, 1176};
    for (std::size_t i = 0; i < 2; ++i) {
        const CBatchTreeEntry& entry = *root.m_children[i];
        EXPECT_TRUE(entry.IsTrack());
        EXPECT_EQ(entry.m_title, entry.m_name);
        EXPECT_EQ(entry.m_artist + entry.m_album + entry.m_genre + entry.m_year, "BandAlbumRock1999");
        CComQIPtr<IWaveData> wave(entry.m_source.p);
        ASSERT_TRUE(wave);
        LONGLONG frames = 0;
        wave->GetLength(&frames);
        EXPECT_EQ(frames, lengths[i]);
    }

    // A third imported track finds no wave: nothing more is added.
    tracks[4].m_bImported = true;
    CBatchTreeEntry more;
    more.m_folder = true;
    EXPECT_EQ(AddExtractedTracks(GetInsertTarget(more, nullptr), storage, tracks, {}), 0);
}

}  // namespace
}  // namespace batchwizsourcestest
