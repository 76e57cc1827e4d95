// Clips whose audio lives only in memory are written as WAV files before a save; a
// cancelled or failed clip writes no session file and loses nothing.
#include "SessionTestSupport.h"

#include "platform/ui/CommandIds.h"

namespace savingclipstest {
using namespace sessiontest;

TEST_F(SessionTest, UniquePathsCountUpAndStayInTheFolder) {
    for (const char* existing : {"Take.wav", "Take (2).wav", "Take", "Solo (2).wav", "x.y.z"}) WavFile(existing, 10);
    CSavingClipsDlg dialog(dir, {});
    struct Row {
        std::string name, expected;
    };
    const Row rows[] = {
        {"Neu.wav", "Neu.wav"},
        {"Take.wav", "Take (3).wav"},      // Take (2).wav is there too
        {"Take (2).wav", "Take (3).wav"},  // the number goes before a new one is found
        {"Take", "Take (3).wav"},          // no extension: wav
        {"Solo (2).wav", "Solo (3).wav"},
        {"x.y.z", "x.y (2).z"},
        {".versteckt", ".versteckt"},
    };
    for (const Row& row : rows) EXPECT_EQ(dialog.MakeUniquePath(row.name), dir + "/" + row.expected) << row.name;
    // Names from a session file are reduced to one safe component first.
    const std::pair<std::string, std::string> names[] = {
        {"a/b", "a_b"}, {"..", "_"}, {".", "Unbenannt"}, {"", "Unbenannt"}, {"../../etc/x", "____etc_x"},
        {std::string("tab\there"), "tab_here"}};
    for (const auto& [name, safe] : names) EXPECT_EQ(CSavingClipsDlg::SafeClipName(name), safe) << name;
}

class SavingClipsTest : public SessionTest {
protected:
    // A session with three clips that live in memory, all named "Take".
    CMultitrackDoc* ThreeMemoryClips() {
        CMultitrackDoc* doc = NewSession("Clips");
        if (!doc) return nullptr;
        for (LONGLONG start : {0, 20000, 40000}) {
            auto source = MemorySource("Take", 20000);
            sources.push_back(source);
            TrackOf(doc, 0)->InsertClip(start, source, nullptr);
        }
        return doc;
    }
    std::vector<CComPtr<IWaveSource>> sources;
};

TEST_F(SavingClipsTest, InMemoryClipsAreWrittenLastFirstAndBecomeFileClips) {
    CMultitrackDoc* doc = ThreeMemoryClips();
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(doc->DoFileSave());
    EXPECT_EQ(prompt.clipDialogs, 1);
    EXPECT_EQ(prompt.lastTotals, (std::vector<int>{0, 33, 66}));
    const std::string folder = doc->GetSessionFolder();
    // Worked from the back: the last clip got the plain name.
    const std::string expected[] = {folder + "/Take (3).wav", folder + "/Take (2).wav", folder + "/Take"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto values = ValuesOf(sources[std::size_t(i)]);
        EXPECT_EQ(ReadText(values, kPathKey), expected[i]);
        EXPECT_EQ(ReadText(values, kNameKey), std::filesystem::path(expected[i]).filename().string());
        VARIANT_BOOL hasFile = VARIANT_FALSE;
        sources[std::size_t(i)]->HasFile(&hasFile);
        EXPECT_NE(hasFile, VARIANT_FALSE);
        EXPECT_GT(std::filesystem::file_size(expected[i]), 20000u * 2 * 2);
    }
    EXPECT_FALSE(doc->IsModified());
    // Clips with their files are not written again.
    prompt.Clear();
    prompt.AnswerMessage(IDOK);
    ASSERT_TRUE(doc->DoFileSave());
    EXPECT_EQ(prompt.clipDialogs, 1);
    // The session reads back with the written files.
    CMultitrackDoc* back = Open(doc->GetPathName());
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(prompt.MessageIds().size() <= 1) << "no missing clip";
    ASSERT_TRUE(WaitForSources(back));
    LONGLONG key = 0, length = 0;
    TrackOf(back, 0)->GetFirstClipPosition(&key);
    CComPtr<IUnknown> source;
    TrackOf(back, 0)->GetClipAt(key, &source);
    CComQIPtr<IWaveSource>(source)->GetLength(&length);
    EXPECT_EQ(length, 20000);
}

TEST_F(SavingClipsTest, CancelWritesNoSessionFileAndLeavesNoPartialClip) {
    CMultitrackDoc* doc = ThreeMemoryClips();
    ASSERT_NE(doc, nullptr);
    doc->SetModifiedFlag(true);
    prompt.cancelClipsAfter = 0;
    EXPECT_FALSE(doc->DoFileSave());
    EXPECT_EQ(prompt.clipDialogs, 1);
    EXPECT_FALSE(std::filesystem::exists(doc->GetPathName()));
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(std::filesystem::is_empty(doc->GetSessionFolder()));
    for (const auto& source : sources) {
        VARIANT_BOOL hasFile = VARIANT_TRUE;
        source->HasFile(&hasFile);
        EXPECT_EQ(hasFile, VARIANT_FALSE);
        EXPECT_TRUE(ReadText(ValuesOf(source), kPathKey).empty());
        LONGLONG length = 0;
        source->GetLength(&length);
        EXPECT_EQ(length, 20000) << "the audio stays in memory";
    }
}

TEST_F(SavingClipsTest, AClipThatCannotBeWrittenFailsTheSave) {
    CMultitrackDoc* doc = ThreeMemoryClips();
    ASSERT_NE(doc, nullptr);
    doc->SetModifiedFlag(true);
    const std::string path = doc->GetPathName();
    // The session folder is gone: no clip can be written there.
    std::filesystem::remove_all(doc->GetSessionFolder());
    EXPECT_FALSE(doc->DoSave(path, true));
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_CANNOT_SAVE});
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(doc->IsModified());
    VARIANT_BOOL hasFile = VARIANT_TRUE;
    sources.back()->HasFile(&hasFile);
    EXPECT_EQ(hasFile, VARIANT_FALSE);
}

}  // namespace savingclipstest
