// The session document: new sessions through dialog 537, undo and redo of whole-session
// snapshots, the time string, importing files, crossfades, watched sources and the mix
// export.
#include "SessionTestSupport.h"

#include "common/TimeString.h"
#include "platform/ui/CmdTarget.h"
#include "platform/ui/CommandIds.h"
#include "services/FilterRegistry.h"

namespace sessiondoctest {
using namespace sessiontest;

// A new session from the dialog gets a folder named after the session, the master values from the
// dialog, and one default track.
TEST_F(SessionTest, NewSessionHasOneTrackAndTheMasterInAFolderOfItsName) {
    CMultitrackDoc* doc = NewSession("Demo", [](CDialog& d) {
        d.SetDlgItemText(CSessionSettingsDlg::kRate, "48000");
        d.GetDlgItem(CSessionSettingsDlg::kBits)->SetCurSel(2);           // 24
        d.GetDlgItem(CSessionSettingsDlg::kChannels)->SetCurSel(0);       // mono
        d.GetDlgItem(CSessionSettingsDlg::kRecordChannels)->SetCurSel(1);  // stereo
        d.SetDlgItemText(CSessionSettingsDlg::kTempo, "90");
    });
    ASSERT_NE(doc, nullptr);
    // The path names Demo.msf inside the new folder, but nothing is written until the first save,
    // and the fresh document is not modified.
    EXPECT_EQ(doc->GetPathName(), dir + "/Demo/Demo.msf");
    EXPECT_EQ(doc->GetTitle(), "Demo");
    EXPECT_EQ(doc->GetSessionFolder(), dir + "/Demo");
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/Demo"));
    EXPECT_FALSE(std::filesystem::exists(doc->GetPathName()));
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->m_fTempo, 90.0f);

    auto master = ValuesOf(doc->GetMixer());
    // The hue starts at -1, so a read that fails cannot pass for a stored 120 or 0.
    SHORT hue = -1, record = 0;
    EXPECT_EQ(ReadText(master, kNameKey), "Master");
    EXPECT_TRUE(ReadFixed(master.p, kColourKey, &hue));
    EXPECT_EQ(hue, 120);
    EXPECT_TRUE(ReadFixed(master.p, kRecordChannelsKey, &record));
    EXPECT_EQ(record, 2);
    const RenderFormat format = ReadRenderFormat(doc->GetMixer());
    EXPECT_EQ(format.rate, 48000);
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(format.bits, 24);

    LONG tracks = 0;
    doc->GetMixer()->GetTrackCount(&tracks);
    ASSERT_EQ(tracks, 1);
    auto track = ValuesOf(TrackOf(doc, 0));
    LONG display = 0;
    // The default track has colour 0 and a display value of 80.
    EXPECT_EQ(ReadText(track, kNameKey), "Unbenannt");
    EXPECT_TRUE(ReadFixed(track.p, kColourKey, &hue));
    EXPECT_EQ(hue, 0);
    EXPECT_TRUE(ReadFixed(track.p, kDisplayKey, &display));
    EXPECT_EQ(display, 80);
}

TEST_F(SessionTest, CancelledNewSessionDialogCreatesNoDocument) {
    // When the prompt answers the dialog with Cancel, OpenDocumentFile returns nullptr and no
    // document stays in the template.
    prompt.AnswerModal(IDCANCEL);
    EXPECT_EQ(sessionTemplate->OpenDocumentFile(std::string()), nullptr);
    EXPECT_TRUE(sessionTemplate->GetDocuments().empty());
}

// One undoable edit of the session: the track's name becomes `text`.
void Rename(CMultitrackDoc* doc, const std::string& text) {
    // BeginEdit and EndEdit bracket the change as one undo step, whose description is the new
    // name.
    doc->GetMixer()->BeginEdit(-1, CComBSTR(text));
    SetName(ValuesOf(TrackOf(doc, 0)), text);
    doc->GetMixer()->EndEdit();
}

std::string TrackName(CMultitrackDoc* doc) { return ReadText(ValuesOf(TrackOf(doc, 0)), kNameKey); }

// Undo descriptions come oldest first. Redo descriptions come with the most recently undone step
// first.
std::vector<std::string> Steps(CMultitrackDoc* doc, bool redo) {
    std::vector<std::string> list;
    redo ? doc->GetRedoDescriptions(list) : doc->GetUndoDescriptions(list);
    return list;
}

TEST_F(SessionTest, UndoAndRedoMoveWholeSessionSnapshots) {
    CMultitrackDoc* doc = NewSession("Undo");
    ASSERT_NE(doc, nullptr);
    for (const char* step : {"A", "B", "C", "D"}) Rename(doc, step);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(Steps(doc, false), (std::vector<std::string>{"A", "B", "C", "D"}));

    // Three steps from the drop-down: the third-newest snapshot, the state before B.
    ASSERT_TRUE(doc->UndoRedo(-3));
    EXPECT_EQ(TrackName(doc), "A");
    EXPECT_EQ(Steps(doc, false), (std::vector<std::string>{"A"}));
    EXPECT_EQ(Steps(doc, true), (std::vector<std::string>{"D", "C", "B"}));
    // Redo of one re-applies only the last undone step.
    ASSERT_TRUE(doc->UndoRedo(1));
    EXPECT_EQ(TrackName(doc), "B");
    EXPECT_EQ(Steps(doc, true), (std::vector<std::string>{"D", "C"}));
    // A new step empties the redo list.
    Rename(doc, "E");
    EXPECT_TRUE(Steps(doc, true).empty());
    EXPECT_EQ(Steps(doc, false), (std::vector<std::string>{"A", "B", "E"}));
    // More steps than there are: all of them, no more.
    ASSERT_TRUE(doc->UndoRedo(-10));
    EXPECT_EQ(TrackName(doc), "Unbenannt");
    EXPECT_TRUE(Steps(doc, false).empty());
    // Redoing all steps returns to E. The redo list empties and does not go past its end.
    ASSERT_TRUE(doc->UndoRedo(10));
    EXPECT_EQ(TrackName(doc), "E");
    EXPECT_EQ(Steps(doc, true).size(), 0u);
}

// Samples per beat come from the rate and the tempo. For example, 44100 Hz at 120 BPM gives 44100
// × 60 / 120 = 22050. A rate of 0 becomes 1. A tempo of 1e9 gives about 0.003, and a tempo of 0
// gives no usable quotient; both come out as 1.
TEST_F(SessionTest, TimeStringFollowsRateAndTempo) {
    CMultitrackDoc* doc = NewSession("Zeit");
    ASSERT_NE(doc, nullptr);
    struct Row {
        std::int32_t rate;
        float tempo;
        std::int64_t sampleRate, perBeat;
    };
    const Row rows[] = {{44100, 120.0f, 44100, 22050}, {0, 120.0f, 1, 1}, {44100, 1.0e9f, 44100, 1}, {48000, 0.0f, 48000, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rate);
        const RenderFormat format{row.rate, 2, 16};
        ValuesOf(doc->GetMixer())->SetValue(kRenderFormatKey, &format, sizeof format);
        doc->m_fTempo = row.tempo;
        doc->m_nBeatsPerBar = 3;
        CTimeString text;
        doc->InitTimeString(text);
        EXPECT_EQ(text.m_sampleRate, row.sampleRate);
        EXPECT_EQ(text.m_samplesPerBeat, row.perBeat);
        EXPECT_EQ(text.m_beatsPerBar, 3);
    }
}

TEST_F(SessionTest, ImportedFileBecomesAClipOfItsLengthAsOneStep) {
    CMultitrackDoc* doc = NewSession("Import");
    ASSERT_NE(doc, nullptr);
    // A 4410-frame file imported at position 1000 on track 0 becomes one clip from 1000 to 5410.
    const std::string wav = WavFile("take.wav", 4410);
    LONGLONG length = 0;
    ASSERT_EQ(doc->ImportFileAsClip(wav, 1000, 0, &length), S_OK);
    EXPECT_EQ(length, 4410);
    EXPECT_EQ(Steps(doc, false), (std::vector<std::string>{"Datei importieren"}));
    LONGLONG key = 0, start = 0, end = 0;
    TrackOf(doc, 0)->GetFirstClipPosition(&key);
    ASSERT_NE(key, 0);
    TrackOf(doc, 0)->GetClipStart(key, &start, &end);
    EXPECT_EQ(start, 1000);
    EXPECT_EQ(end, 1000 + 4410);
    EXPECT_EQ(doc->GetWatchedSourceCount(), 1u);
    // The imported file is watched as a source, and the test waits for it before checking for
    // failures.
    EXPECT_TRUE(WaitForSources(doc));
    // A file no filter reads and a track that is not there fail and change nothing.
    EXPECT_TRUE(FAILED(doc->ImportFileAsClip(Path("none.wav"), 0, 0, &length)));
    // Track index 5 does not exist in this one-track session. Both failing imports leave the
    // single undo step alone.
    EXPECT_TRUE(FAILED(doc->ImportFileAsClip(wav, 0, 5, &length)));
    EXPECT_EQ(Steps(doc, false).size(), 1u);
}

TEST_F(SessionTest, CrossfadeIsOneUndoStep) {
    CMultitrackDoc* doc = NewSession("Fade");
    ASSERT_NE(doc, nullptr);
    auto source = MemorySource("a", 100);
    TrackOf(doc, 0)->InsertClip(0, source, nullptr);
    // Setting the crossfade stores the shape on the clip's values and records it as one undo step.
    ASSERT_EQ(doc->SetCrossfade(ValuesOf(source), CROSSFADE_LINEAR), S_OK);
    SHORT shape = -1;
    EXPECT_TRUE(ReadFixed(ValuesOf(source).p, kCrossfadeKey, &shape));
    EXPECT_EQ(shape, CROSSFADE_LINEAR);
    EXPECT_EQ(Steps(doc, false), (std::vector<std::string>{"Überblendung geändert"}));
}

TEST_F(SessionTest, MixExportEqualsTheEngineMixdown) {
    CMultitrackDoc* doc = NewSession("Mix");
    ASSERT_NE(doc, nullptr);
    // The export command is disabled while the session has length 0.
    CCmdUI before(CMultitrackDoc::ID_EXPORT_MIX);
    before.DoUpdate(doc, true);
    EXPECT_FALSE(before.m_enabled) << "nothing to export at length 0";

    CComPtr<ITrack> second;
    second.CoCreateInstance(CLSID_Track);
    doc->GetMixer()->InsertTrack(1, second);
    TrackOf(doc, 0)->InsertClip(0, MemorySource("a", 3000), nullptr);
    // The second clip starts at 1500 and runs for 3000 frames, so the mix lasts 4500 frames. In
    // stereo that is 9000 floats.
    second->InsertClip(1500, MemorySource("b", 3000), nullptr);
    CCmdUI after(CMultitrackDoc::ID_EXPORT_MIX);
    after.DoUpdate(doc, true);
    EXPECT_TRUE(after.m_enabled);

    CComPtr<IExportFilter> filter;
    ASSERT_EQ(filter.CoCreateInstance(CLSID_WaveExport), S_OK);
    // The export is written at 32 bits and read back into 32-bit storage, so the samples can be
    // compared for exact equality with the engine mixdown.
    filter->SetResolution(32);
    const std::string out = Path("mix.wav");
    ASSERT_TRUE(doc->ExportMix(out, filter));

    CComPtr<IMixdownSource> mixdown;
    CComPtr<IMasterProcessor> master;
    mixdown.CoCreateInstance(CLSID_MixdownSource);
    master.CoCreateInstance(CLSID_MasterProcessor);
    // The expected signal is rendered without the export path: the mixer's mixdown at 44100 Hz
    // stereo, passed through the master processor.
    mixdown->SetFormat(44100, 2);
    mixdown->SetMixer(doc->GetMixer());
    master->SetSource(CComQIPtr<IWaveData>(mixdown));
    master->SetMixer(doc->GetMixer());
    const std::vector<float> expected = dochar::ReadAll(master);
    ASSERT_EQ(expected.size(), 4500u * 2);

    CComPtr<IImportFilter> reader;
    CComPtr<IWaveStorage> storage;
    reader.CoCreateInstance(CLSID_WaveImport);
    storage.CoCreateInstance(CLSID_WaveStorage);
    storage->SetSampleFormat(32, 0);
    ASSERT_EQ(reader->Open(CComBSTR(out), CComQIPtr<IWaveSink>(storage)), S_OK);
    ASSERT_EQ(testcommon::RunEngineTask(reader), S_OK);
    CComPtr<IWaveData> written;
    storage->GetWave(&written);
    EXPECT_EQ(dochar::ReadAll(written), expected);
}

TEST_F(SessionTest, MixExportToAFolderThatIsNotThereSaysSoAndFails) {
    CMultitrackDoc* doc = NewSession("Mix");
    ASSERT_NE(doc, nullptr);
    TrackOf(doc, 0)->InsertClip(0, MemorySource("a", 300), nullptr);
    CComPtr<IExportFilter> filter;
    ASSERT_EQ(filter.CoCreateInstance(CLSID_WaveExport), S_OK);
    prompt.Clear();
    const std::string out = Path("nowhere/mix.wav");
    // Exporting into a folder that does not exist fails with the IDS_CANNOT_SAVE message and
    // writes no file.
    EXPECT_FALSE(doc->ExportMix(out, filter));
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_CANNOT_SAVE});
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(SessionTest, FinishedSourcesLeaveTheWatchList) {
    CMultitrackDoc* doc = NewSession("Watch");
    ASSERT_NE(doc, nullptr);
    doc->AddSource(MemorySource("a", 10));
    // The mixer is refused with E_NOINTERFACE and is not added to the watch list.
    EXPECT_EQ(doc->AddSource(doc->GetMixer()), E_NOINTERFACE);
    EXPECT_EQ(doc->GetWatchedSourceCount(), 1u);
    // UpdateSources drops the memory source from the list.
    doc->UpdateSources();
    EXPECT_EQ(doc->GetWatchedSourceCount(), 0u);
}

}  // namespace sessiondoctest
