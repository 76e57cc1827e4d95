// An audio document opened from a clip writes its audio back into the session: the clip
// keeps its start, scales its length and the session records one undo step.
#include "SessionTestSupport.h"

#include "editor/AudioDoc.h"

namespace clipwritebacktest {
using namespace sessiontest;

class ClipWriteBackTest : public SessionTest {
protected:
    // Registers a template for audio documents with a plain frame and view, keeping a pointer to
    // it before the app takes ownership.
    void SetUp() override {
        SessionTest::SetUp();
        auto wave = std::make_unique<CMultiDocTemplate>(
            129, [] { return NewAudioDocument<CAudioDoc>(); }, [] { return static_cast<CFrameWnd*>(new CMDIChildWnd); },
            [] { return static_cast<CView*>(new CView); });
        waveTemplate = wave.get();
        app->AddDocTemplate(std::move(wave));
    }
    void TearDown() override {
        // Closes every audio document before the base teardown runs.
        waveTemplate->CloseAllDocuments(true);
        SessionTest::TearDown();
    }
    // An audio document holding `frames` frames, linked to `source`.
    CAudioDoc* EditorFor(IWaveSource* source, LONGLONG frames) {
        // An empty path opens a new, untitled audio document.
        auto* audio = static_cast<CAudioDoc*>(waveTemplate->OpenDocumentFile(std::string()));
        if (!audio) return nullptr;
        audio->LoadAudioData(Ramp(frames, 2));
        // UpdateMultitrackClip finds the clip in a session through this link to source.
        audio->SetClipLink(source);
        return audio;
    }
    std::pair<LONGLONG, LONGLONG> Extent(ITrack* track, LONGLONG key) {
        LONGLONG start = 0, end = 0;
        track->GetClipStart(key, &start, &end);
        return {start, end};
    }
    CDocTemplate* waveTemplate = nullptr;
};

TEST_F(ClipWriteBackTest, EditedClipKeepsItsStartAndScalesItsLength) {
    CMultitrackDoc* doc = NewSession("Zurück");
    ASSERT_NE(doc, nullptr);
    CComPtr<ITrack> track = TrackOf(doc, 0);
    auto source = MemorySource("Take", 1000);
    LONGLONG key = 0;
    track->InsertClip(500, source, &key);
    track->SetClipTimes(key, 500, 1300);  // trimmed to 800 of its 1000 frames
    CAudioDoc* audio = EditorFor(source, 2500);
    ASSERT_NE(audio, nullptr);

    // The new length is the clip's current extent scaled by new frames over the source's old
    // length: 800 * 2500 / 1000 = 2000, so the clip ends at 2500 while its start stays at 500.
    ASSERT_TRUE(audio->UpdateMultitrackClip());
    EXPECT_EQ(Extent(track, key), std::make_pair(LONGLONG(500), LONGLONG(500 + 800 * 2500 / 1000)));
    LONGLONG length = 0;
    source->GetLength(&length);
    EXPECT_EQ(length, 2500);
    std::vector<std::string> steps;
    doc->GetUndoDescriptions(steps);
    // The write-back is a single undo step in the session.
    EXPECT_EQ(steps, std::vector<std::string>{"Clip-Bearbeitung"});
    EXPECT_TRUE(doc->IsModified());

    // After undo and redo in the session the same source still finds its clip.
    ASSERT_TRUE(doc->UndoRedo(-1));
    // Undo restores the trimmed extent, and the clip keeps the same key.
    EXPECT_EQ(Extent(track, key), std::make_pair(LONGLONG(500), LONGLONG(1300)));
    EXPECT_EQ(FindClipPosition(source, track), key);
    ASSERT_TRUE(doc->UndoRedo(1));
    EXPECT_EQ(FindClipPosition(source, track), key);
    EXPECT_EQ(Extent(track, key), std::make_pair(LONGLONG(500), LONGLONG(2500)));
    // Written again, from the state after redo.
    audio->LoadAudioData(Ramp(1250, 2));
    ASSERT_TRUE(audio->UpdateMultitrackClip());
    // The scale now uses the extent and length after redo: 2000 * 1250 / 2500 = 1000, ending at
    // 1500.
    EXPECT_EQ(Extent(track, key), std::make_pair(LONGLONG(500), LONGLONG(500 + 2000 * 1250 / 2500)));
}

TEST_F(ClipWriteBackTest, ASourceThatHadNoLengthTakesTheNewOne) {
    CMultitrackDoc* doc = NewSession("Leer");
    ASSERT_NE(doc, nullptr);
    CComPtr<IWaveSource> empty;
    // A file source given a format and prepared but holding no audio, so its length is zero.
    empty.CoCreateInstance(CLSID_FileWaveSource);
    empty->SetFormat(44100, 2, 32);
    empty->Prepare();
    LONGLONG key = 0;
    TrackOf(doc, 0)->InsertClip(100, empty, &key);
    CAudioDoc* audio = EditorFor(empty, 800);
    ASSERT_NE(audio, nullptr);
    ASSERT_TRUE(audio->UpdateMultitrackClip());
    // With no old length to scale by, the clip takes the new 800 frames as they are: 100 to 900.
    EXPECT_EQ(Extent(TrackOf(doc, 0), key), std::make_pair(LONGLONG(100), LONGLONG(900)));
}

TEST_F(ClipWriteBackTest, AClipInNoSessionIsNotWritten) {
    auto loose = MemorySource("lose", 100);
    CAudioDoc* audio = EditorFor(loose, 300);
    ASSERT_NE(audio, nullptr);
    // A source in no session has no clip to update, so the call fails and the source keeps its 100
    // frames.
    EXPECT_FALSE(audio->UpdateMultitrackClip());
    LONGLONG length = 0;
    loose->GetLength(&length);
    EXPECT_EQ(length, 100);
}

}  // namespace clipwritebacktest
