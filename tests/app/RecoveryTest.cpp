// Crash recovery end to end: a process recording into the engine's storage, or editing
// a document, is killed with SIGKILL; the next start finds what it left, asks, and
// opens the recorded audio or the document as it was last edited.
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "AppTestSupport.h"
#include "KilledEditor.h"
#include "KilledRecording.h"
#include "common/engine/Effects.h"
#include "editor/AudioDoc.h"
#include "editor/WaveView.h"
#include "editor/WaveViewEffects.h"
#include "editor/WaveViewIds.h"
#include "platform/com/Variant.h"
#include "platform/controls/WaveDisplayCtrl.h"
#include "shell/AppTemplates.h"
#include "shell/MainFrame.h"
#include "sonorith/core/EditJournal.h"
#include "sonorith/filters/SafeSave.h"
#include "services/FilterRegistry.h"
#include "wizards/BatchWizDoc.h"
#include "tests/common/ReferenceTools.h"
#include "tests/common/SyncingDiskWriter.h"
#include "tests/common/WavFiles.h"

namespace apptest {
namespace {

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

using RecoveryTest = AppTest;

TEST_F(RecoveryTest, YesOpensTheRecordingAndACleanExitRemovesItsFile) {
    Leftover left = RecordAndKill(3 * 44100);
    ASSERT_TRUE(Exists(left.audio));
    prompt.AnswerMessage(IDYES);
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_OFFER_RECOVERY});
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].type & MB_TYPEMASK, MB_YESNO);
    EXPECT_EQ(prompt.Asked()[0].text,
              "Sonavelle Ferrow Edition wurde das letzte Mal scheinbar nicht richtig abgeschlossen. Möchten Sie, "
              "dass Sonavelle Ferrow Edition versucht die Aufnahmen wiederherzustellen?");

    // The recovered document, and no start dialog's recording beside it.
    CDocTemplate* wave = app.GetTemplate(CSonavelleApp::WaveTemplate);
    ASSERT_EQ(Titles(wave), std::vector<std::string>{"Wiederhergestellt"});
    CDocument* doc = wave->GetDocuments()[0];
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(ReadAll(GetDocumentWave(doc)), left.samples);

    Finish(app);
    EXPECT_FALSE(Exists(left.audio)) << "a recovered recording goes at the next clean exit";
    EXPECT_FALSE(Exists(left.peaks));
}

TEST_F(RecoveryTest, AnEditedDocumentComesBackAsLastEdited) {
    KilledEditor left(20000, true);
    ASSERT_EQ(left.journals.size(), 1u);
    ASSERT_FALSE(left.audio.empty());

    prompt.AnswerMessage(IDYES);
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_OFFER_DOCUMENT_RECOVERY})
        << "the document once; its audio file is not offered on its own";
    ASSERT_FALSE(prompt.Asked().empty());
    EXPECT_NE(prompt.Asked()[0].text.find("„Bearbeitet.wav“ (zuletzt bearbeitet am "), std::string::npos)
        << prompt.Asked()[0].text;
    CDocTemplate* wave = app.GetTemplate(CSonavelleApp::WaveTemplate);
    ASSERT_EQ(Titles(wave), std::vector<std::string>{"Bearbeitet.wav"});
    EXPECT_TRUE(wave->GetDocuments()[0]->IsModified());
    EXPECT_EQ(ReadAll(GetDocumentWave(wave->GetDocuments()[0])), left.edited);
    Finish(app);
    EXPECT_FALSE(Exists(left.journals[0])) << "a recovered document's journal goes at the next clean exit";
    for (const std::string& f : left.audio) EXPECT_FALSE(Exists(f));
}

TEST_F(RecoveryTest, ADocumentWithoutChangesIsNotOfferedAndItsLeftoversGo) {
    KilledEditor left(20000, false);
    ASSERT_EQ(left.journals.size(), 1u);
    ASSERT_FALSE(left.audio.empty());
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    EXPECT_EQ(prompt.Asked().size(), 0u) << "its audio is still in the file it was opened from";
    EXPECT_FALSE(Exists(left.journals[0]));
    for (const std::string& f : left.audio) EXPECT_FALSE(Exists(f));
    Finish(app);
}

// The files the engine keeps in the temporary folder: storage, peaks and journals.
std::vector<std::string> EngineFiles() {
    std::vector<std::string> files;
    for (const char* prefix : {"sonavelle_audio_", "sonavelle_peaks_", "sonavelle_edits_"})
        for (const std::string& f : FilesStartingWith(win::GetTempPath(), prefix)) files.push_back(f);
    return files;
}

// Six documents, two of them opened and left as they were: the four edited ones are
// offered, each by its name, and nothing else. What is declined and then deleted is gone
// for good, what was restored keeps its file and saves into it.
TEST_F(RecoveryTest, EachEditedDocumentIsOfferedOnceByNameAndWhatIsDeclinedCanGoForGood) {
    const std::vector<KilledEditor::Doc> docs = {
        {"Eins.wav", true, 1000}, {"Zwei.wav", false}, {"Drei.wav", true, 2000},
        {"Vier.wav", true, 3000}, {"Fünf.wav", false},  {"Sechs.wav", true, 5000},
    };
    KilledEditor left(20000, docs);
    std::map<std::string, std::size_t> index;  // the file name an offer names → its document
    for (std::size_t i = 0; i < docs.size(); ++i) index[docs[i].name] = i;
    std::vector<std::size_t> restored;
    {
        prompt.AnswerMessage(IDYES).AnswerMessage(IDYES).AnswerMessage(IDNO).AnswerMessage(IDNO).AnswerMessage(IDYES);
        TestApp app;
        ASSERT_TRUE(app.InitInstance()) << app.LastStep();
        ASSERT_EQ(prompt.MessageIds(),
                  (std::vector<UINT>{IDS_OFFER_DOCUMENT_RECOVERY, IDS_OFFER_DOCUMENT_RECOVERY,
                                     IDS_OFFER_DOCUMENT_RECOVERY, IDS_OFFER_DOCUMENT_RECOVERY, IDS_DISCARD_LEFTOVERS}));
        std::set<std::size_t> named;
        for (std::size_t q = 0; q < 4; ++q) {
            const std::string& text = prompt.Asked()[q].text;
            for (const auto& [name, i] : index)
                if (text.find("„" + name + "“ (zuletzt bearbeitet am ") != std::string::npos) {
                    named.insert(i);
                    if (q < 2) restored.push_back(i);
                }
        }
        EXPECT_EQ(named, (std::set<std::size_t>{0, 2, 3, 5})) << "each edited document once, by its name";
        ASSERT_EQ(restored.size(), 2u);

        CDocTemplate* wave = app.GetTemplate(CSonavelleApp::WaveTemplate);
        ASSERT_EQ(wave->GetDocuments().size(), 2u);
        for (std::size_t k = 0; k < 2; ++k) {
            CDocument* doc = wave->GetDocuments()[k];
            const std::size_t i = restored[k];
            EXPECT_EQ(doc->GetPathName(), left.takes[i]) << "a restored document keeps its file";
            EXPECT_EQ(doc->GetTitle(), docs[i].name);
            EXPECT_TRUE(doc->IsModified());
            EXPECT_EQ(ReadAll(GetDocumentWave(doc)), left.edits[i]);
        }
        // Only what the two restored documents need is left of the killed run.
        const std::string killed = "_" + std::to_string(left.pid) + "_";
        std::vector<std::string> ofKilled;
        for (const std::string& f : EngineFiles())
            if (f.find(killed) != std::string::npos) ofKilled.push_back(f);
        std::vector<std::string> needed;
        for (const std::string& j : left.journals) {
            sonorith::JournalImage image;
            if (!sonorith::ReadJournalFile(j, &image)) continue;
            if (image.document != left.takes[restored[0]] && image.document != left.takes[restored[1]]) continue;
            needed.push_back(j);
            for (const std::string& f : StorageNamedBy(image)) needed.push_back(f);
        }
        for (const std::string& f : ofKilled)
            EXPECT_NE(std::find(needed.begin(), needed.end(), f), needed.end()) << f << " should be gone";

        // Saved where they came from, after the usual question.
        for (CDocument* doc : std::vector<CDocument*>(wave->GetDocuments())) {
            prompt.AnswerMessage(IDYES);
            EXPECT_TRUE(doc->SaveModified());
            EXPECT_FALSE(doc->IsModified());
        }
        Finish(app);
    }
    for (std::size_t i : restored) {
        EXPECT_EQ(testcommon::ReadWav(left.takes[i]), left.edits[i]) << docs[i].name;
    }
    EXPECT_EQ(EngineFiles(), std::vector<std::string>{}) << "a clean exit leaves nothing behind";
    ExpectAQuietStart();
}

// Documents opened, some edited and the editor killed: each edited one is restored and
// saved, and after a clean exit the next start asks nothing and the temporary folder holds
// nothing of either run. Also one edited all muted (its state uses none of the audio its
// journal names), one whose storage a power loss took after its first edit: the WAV
// file it was opened from holds that audio, and one whose volume was changed in all, the
// editor killed before that audio reached the disk.
TEST_F(RecoveryTest, RestoredDocumentsThatWereSavedLeaveNothingAfterACleanExitAlsoWhenOneIsAllMuted) {
    const std::vector<KilledEditor::Doc> docs = {
        {"Eins.wav", true, 1000}, {"Zwei.wav", false},       {"Stumm.wav", true, 0, true},
        {"Vier.wav", true, 3000}, {"Fünf.wav", false}, {"Sechs.wav", true, 5000},
        {"Verloren.wav", true, 2000, false, true},
        {"Lauter.wav", true, 0, false, false, true},
    };
    const std::size_t edited = std::size_t(std::count_if(docs.begin(), docs.end(), [](const auto& d) { return d.edit; }));
    KilledEditor left(20000, docs);
    {
        for (std::size_t i = 0; i < edited; ++i) prompt.AnswerMessage(IDYES);
        TestApp app;
        ASSERT_TRUE(app.InitInstance()) << app.LastStep();
        ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>(edited, IDS_OFFER_DOCUMENT_RECOVERY));
        CDocTemplate* wave = app.GetTemplate(CSonavelleApp::WaveTemplate);
        ASSERT_EQ(wave->GetDocuments().size(), edited);
        for (CDocument* doc : std::vector<CDocument*>(wave->GetDocuments())) {
            const auto i = std::size_t(std::find(left.takes.begin(), left.takes.end(), doc->GetPathName()) - left.takes.begin());
            ASSERT_LT(i, docs.size()) << doc->GetPathName();
            EXPECT_EQ(ReadAll(GetDocumentWave(doc)), left.edits[i]) << docs[i].name;
            prompt.AnswerMessage(IDYES);
            EXPECT_TRUE(doc->SaveModified());
            EXPECT_FALSE(doc->IsModified());
        }
        Finish(app);
    }
    for (std::size_t i = 0; i < docs.size(); ++i) EXPECT_EQ(testcommon::ReadWav(left.takes[i]), left.edits[i]) << docs[i].name;
    EXPECT_EQ(EngineFiles(), std::vector<std::string>{}) << "a clean exit leaves nothing behind";
    ExpectAQuietStart("the restored documents were saved");
}

// A recovery cut short by a crash leaves the restored document's new journal beside the
// one it came from: the next start offers the document once.
TEST_F(RecoveryTest, ADocumentRestoredWhenTheEditorDiedAgainIsOfferedOnce) {
    KilledEditor left(20000, true);
    ASSERT_EQ(left.journals.size(), 1u);
    prompt.AnswerMessage(IDYES);
    int readEnd = -1;
    const pid_t pid = testcommon::ForkWithPipe(
        [&](int report) {
            char result = 'o';
            TestApp app;
            if (app.InitInstance() && app.GetTemplate(CSonavelleApp::WaveTemplate)->GetDocuments().size() == 1)
                result = WaitForOwnJournals([](const std::vector<sonorith::JournalImage>& own) {
                             return std::any_of(own.begin(), own.end(), [](const sonorith::JournalImage& image) {
                                 return image.document.ends_with("Bearbeitet.wav") && image.modified;
                             });
                         })
                             ? 'k'
                             : 'j';
            if (write(report, &result, 1) != 1) _exit(3);
            for (;;) pause();
        },
        &readEnd);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(testcommon::ReadReportAndKill(readEnd, pid), 'k') << "o: nothing was restored, j: the restored document has no journal";
    ASSERT_EQ(FilesStartingWith(win::GetTempPath(), "sonavelle_edits_").size(), 2u);

    prompt.Clear();
    prompt.AnswerMessage(IDYES);
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_OFFER_DOCUMENT_RECOVERY});
    CDocTemplate* wave = app.GetTemplate(CSonavelleApp::WaveTemplate);
    ASSERT_EQ(Titles(wave), std::vector<std::string>{"Bearbeitet.wav"});
    EXPECT_EQ(ReadAll(GetDocumentWave(wave->GetDocuments()[0])), left.edited);
    Finish(app);
    EXPECT_EQ(EngineFiles(), std::vector<std::string>{});
}

// What the restoring editor's journals named, when not the restored document's file.
std::atomic<bool> gJournalNamedAnother{false};
std::string gRestoredFile;

// The journal writer takes its round right after audio came into a new document, as in
// the program, whose window takes its time to show what came in.
class JournalAfterEachOpenApp : public TestApp {
public:
    bool OpenAudioData(const std::string& title, IUnknown* clip, IEditableWave* audio, DWORD channelMask) override {
        const bool opened = TestApp::OpenAudioData(title, clip, audio, channelMask);
        EngineSaveSession();
        return opened;
    }
};

// The restored document's journal names its file from the first write on: an editor killed
// as soon as that journal is in place leaves two journals of one document, and the next
// start offers it once, with its file to save into.
TEST_F(RecoveryTest, TheRestoringEditorsFirstJournalNamesTheDocumentsFile) {
    KilledEditor left(20000, true);
    ASSERT_EQ(left.journals.size(), 1u);
    gRestoredFile = left.take;
    prompt.AnswerMessage(IDYES);
    int readEnd = -1;
    const pid_t pid = testcommon::ForkWithPipe(
        [&](int report) {
            sonorith::SetJournalCommitHookForTesting(
                [](const std::string&, const sonorith::JournalImage& image,
                   const std::vector<std::pair<std::string, sonorith::DurableRanges>>&) {
                    if (image.document != gRestoredFile) gJournalNamedAnother = true;
                });
            char result = 'o';
            JournalAfterEachOpenApp app;
            if (app.InitInstance() && app.GetTemplate(CSonavelleApp::WaveTemplate)->GetDocuments().size() == 1)
                result = !WaitForOwnJournals([](const std::vector<sonorith::JournalImage>& own) { return !own.empty(); })
                             ? 'j'
                         : gJournalNamedAnother ? 'n'
                                                : 'k';
            if (write(report, &result, 1) != 1) _exit(3);
            for (;;) pause();
        },
        &readEnd);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(testcommon::ReadReportAndKill(readEnd, pid), 'k')
        << "o: nothing was restored, j: the restored document has no journal, n: a journal named it otherwise";

    prompt.Clear();
    prompt.AnswerMessage(IDYES);
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_OFFER_DOCUMENT_RECOVERY});
    CDocTemplate* wave = app.GetTemplate(CSonavelleApp::WaveTemplate);
    ASSERT_EQ(Titles(wave), std::vector<std::string>{"Bearbeitet.wav"});
    EXPECT_EQ(wave->GetDocuments()[0]->GetPathName(), left.take);
    EXPECT_EQ(ReadAll(GetDocumentWave(wave->GetDocuments()[0])), left.edited);
    Finish(app);
    EXPECT_EQ(EngineFiles(), std::vector<std::string>{});
}

// A batch run killed while its effect chain writes into the storage leaves scratch, no
// recording: the next start asks nothing and removes it.
TEST_F(RecoveryTest, TheStorageOfAKilledBatchRunGoesWithoutAQuestion) {
    dochar::RegisterEngine();
    const std::string folder = std::string(getenv("TMPDIR")) + "/Stapel";
    std::filesystem::create_directories(folder + "/Ziel");
    std::vector<std::string> sources;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        sources.push_back(folder + "/" + name);
        ASSERT_TRUE(dochar::WriteWav(sources.back(), dochar::MakeAudio(Pattern(0, 20 * 44100, 2), 44100, 2)));
    }
    int readEnd = -1;
    const pid_t pid = testcommon::ForkWithPipe(
        [&](int report) {
            char result = 'o';
            TestApp app;
            if (app.InitInstance()) {
                CBatchWizDoc batch;
                for (const std::string& s : sources) batch.m_root.Add(CBatchTreeEntry::MakeFile(s));
                batch.m_chain.AddTail(std::make_unique<CTransformInfo>(nullptr, CLSID_Volume));
                batch.m_exportFilter = CreateExportFilter("wav");
                batch.m_extension = "wav";
                batch.m_targetFolder = folder + "/Ziel";
                // Stepped as the progress dialog does, until the run's storage holds some audio.
                const std::string own = "sonavelle_audio_" + std::to_string(getpid()) + "_";
                auto stored = [&] {
                    for (const std::string& f : FilesStartingWith(win::GetTempPath(), own))
                        if (std::error_code ec; std::filesystem::file_size(f, ec) > 1024 * 1024) return true;
                    return false;
                };
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                if (batch.StartRun()) {
                    result = 'j';
                    while (!stored() && batch.Step(nullptr, nullptr, nullptr) &&
                           std::chrono::steady_clock::now() < deadline)
                        usleep(1000);
                    if (stored()) result = 'k';
                }
                if (write(report, &result, 1) != 1) _exit(3);
                for (;;) pause();
            }
            if (write(report, &result, 1) != 1) _exit(3);
            for (;;) pause();
        },
        &readEnd);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(testcommon::ReadReportAndKill(readEnd, pid), 'k') << "o: no start, j: the run stored nothing";
    const std::string killed = "_" + std::to_string(pid) + "_";
    std::vector<std::string> left;
    for (const std::string& f : EngineFiles())
        if (f.find(killed) != std::string::npos) left.push_back(f);
    ASSERT_FALSE(left.empty());

    ExpectAQuietStart("a batch run's storage is no recording");
    for (const std::string& f : left) EXPECT_FALSE(Exists(f)) << f;
    std::filesystem::remove_all(folder);
}

// An edit, then at once a second one and a Save, then a crash: the journal on disk must
// not hold the first edit's state (older than the saved file) for the next start to offer.
TEST_F(RecoveryTest, ACrashRightAfterASaveOffersNothingOlderThanTheSavedFile) {
    dochar::RegisterEngine();
    const std::string take = std::string(getenv("TMPDIR")) + "/Gespeichert.wav";
    ASSERT_TRUE(dochar::WriteWav(take, dochar::MakeAudio(Pattern(0, 20000, 2), 44100, 2)));
    int fd = -1;
    const pid_t pid = testcommon::ForkWithPipe(
        [&](int report) {
            char result = 'o';
            prompt.Clear();
            prompt.AnswerMessage(IDYES);  // the usual question before the Save
            TestApp app;
            app.SetCommandLine({take});
            if (app.InitInstance() && !app.GetTemplate(CSonavelleApp::WaveTemplate)->GetDocuments().empty()) {
                CDocument* doc = app.GetTemplate(CSonavelleApp::WaveTemplate)->GetDocuments()[0];
                IEditableWave* w = GetDocumentWave(doc);
                w->BeginEdit(1, CComBSTR("Löschen"));
                w->Remove(1000, 2000);
                w->EndEdit();
                // The first edit in the journal in place.
                result = WaitForOwnJournals([](const std::vector<sonorith::JournalImage>& own) {
                             return std::any_of(own.begin(), own.end(), [](const sonorith::JournalImage& image) {
                                 return image.pieces.size() == 2 && image.modified;
                             });
                         })
                             ? 'e'
                             : 'j';
                if (result == 'e') {
                    w->BeginEdit(1, CComBSTR("Löschen"));
                    w->Remove(5000, 6000);
                    w->EndEdit();
                    result = doc->SaveModified() && !doc->IsModified() ? 'k' : 's';
                }
            }
            if (write(report, &result, 1) != 1) _exit(3);
            for (;;) pause();
        },
        &fd);
    ASSERT_EQ(testcommon::ReadReportAndKill(fd, pid), 'k') << "o: the file did not open, j: no journal of the first edit, s: the Save failed";

    ExpectAQuietStart("the saved file is the document's last state");
    EXPECT_EQ(EngineFiles(), std::vector<std::string>{});
    std::filesystem::remove(take);
}

std::int64_t FramesOfJournal(const sonorith::JournalImage& image) {
    std::int64_t n = 0;
    for (const sonorith::JournalPiece& p : image.pieces) n += p.frames;
    return n;
}

// An edit whose journal is in place, a second edit, a Save, and at once an effect over the
// whole of a large document (writing into the document's storage file), all while another
// program syncs the disk; a crash 1.5 s after the effect's start. The effect's result never
// reached the document (nothing in the killed child takes a finished task's result), so the
// saved file holds its last state: the next start offers nothing, or that state, never the
// first edit's.
TEST_F(RecoveryTest, ACrashDuringAnEffectRightAfterASaveOffersNothingOlderThanTheSavedFile) {
    dochar::RegisterEngine();
    constexpr LONGLONG kFrames = 5 * 60 * 44100, kFirstCut = 44100, kSecondCut = 2 * 44100;
    const std::string take = std::string(getenv("TMPDIR")) + "/Lang.wav";
    ASSERT_TRUE(testcommon::RunTool("sox", {"-V1", "-n", "-r", "44100", "-c", "2", "-b", "16", take, "synth",
                                            "300", "sine", "300-3000"}))
        << "the sox program (Debian package sox) is needed";
    ASSERT_EQ(testcommon::SndfileFrames(take), kFrames);
    // Synced every 16 MB at about 50 MB/s: gentle enough for the test programs beside it.
    testcommon::SyncingDiskWriter load(std::string(getenv("TMPDIR")) + "/Last.bin", 16, 50);

    int fd = -1;
    const pid_t pid = testcommon::ForkWithPipe(
        [&](int report) {
            char result = 'o';
            prompt.Clear();
            RegisterWaveControls();  // the document window's display, as the program's window layer has it
            TestApp app;
            app.SetCommandLine({take});
            CDocTemplate* wave = app.InitInstance() ? app.GetTemplate(CSonavelleApp::WaveTemplate) : nullptr;
            auto* doc = wave && wave->GetDocuments().size() == 1 ? dynamic_cast<CAudioDoc*>(wave->GetDocuments()[0])
                                                                  : nullptr;
            auto* view = doc ? dynamic_cast<CWaveView*>(doc->GetFirstView()) : nullptr;
            auto command = [&](UINT id) { app.m_pMainWnd->OnCmdMsg(id, CN_COMMAND, nullptr, nullptr); };
            if (view) {
                app.SetActiveView(view);
                view->MoveWindow(0, 0, 800, 400);
                host.RunPending();
                view->SetSelection(CSection(1000, 1000 + kFirstCut));
                command(ID_EDIT_DELETE);
                // The first edit in the journal in place.
                result = 'j';
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
                while (result == 'j' && std::chrono::steady_clock::now() < deadline) {
                    for (const std::string& path : FilesStartingWith(win::GetTempPath(), "sonavelle_edits_")) {
                        sonorith::JournalImage image;
                        if (path.ends_with(".tmp") && sonorith::ReadJournalFile(path, &image) &&
                            image.pid == std::uint32_t(getpid()) && image.modified &&
                            FramesOfJournal(image) == kFrames - kFirstCut)
                            result = 'e';
                    }
                    usleep(10'000);
                }
            }
            if (result == 'e') {
                view->SetSelection(CSection(5000, 5000 + kSecondCut));
                command(ID_EDIT_DELETE);
                command(ID_FILE_SAVE);
                result = doc->IsModified() || doc->GetLength() != kFrames - kFirstCut - kSecondCut ? 's' : 'v';
            }
            if (result == 'v') {
                view->SetSelection(CSection(0, doc->GetLength()));
                prompt.AnswerModal(IDOK);  // the effect's dialog as it comes
                command(1302);             // Lautstärke
                if (doc->HasTask()) result = 'k';
            }
            if (write(report, &result, 1) != 1) _exit(3);
            for (;;) pause();
        },
        &fd);
    ASSERT_GT(pid, 0);
    char result = 0;
    EXPECT_TRUE(testcommon::ReadReport(fd, result)) << "the editor's process reported nothing";
    close(fd);
    if (result == 'k') std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the crash's moment
    testcommon::KillChild(pid);
    ASSERT_EQ(result, 'k') << "o: the file did not open, j: no journal of the first edit, s: the Save failed, "
                              "v: the effect did not start";
    ASSERT_EQ(testcommon::SndfileFrames(take), kFrames - kFirstCut - kSecondCut);

    prompt.Clear();
    prompt.AnswerMessage(IDYES);
    {
        TestApp app;
        ASSERT_TRUE(app.InitInstance()) << app.LastStep();
        CDocTemplate* wave = app.GetTemplate(CSonavelleApp::WaveTemplate);
        if (!prompt.Asked().empty()) {
            // Offered: it must be the saved state; the first edit's is a second longer.
            EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_OFFER_DOCUMENT_RECOVERY});
            ASSERT_EQ(wave->GetDocuments().size(), 1u);
            auto* restored = dynamic_cast<CAudioDoc*>(wave->GetDocuments()[0]);
            ASSERT_NE(restored, nullptr);
            EXPECT_EQ(restored->GetLength(), kFrames - kFirstCut - kSecondCut)
                << "an older state than the saved file was offered";
        }
        Finish(app);
    }
    EXPECT_EQ(EngineFiles(), std::vector<std::string>{});
    std::filesystem::remove(take);
}

// Markers added with the view's own command, then a crash: the restored document's markers
// are in the marker pane as well as in the wave, named and placed as they were.
TEST_F(RecoveryTest, TheMarkerPaneListsTheMarkersOfARestoredDocument) {
    dochar::RegisterEngine();
    const std::string take = std::string(getenv("TMPDIR")) + "/Marken.wav";
    ASSERT_TRUE(dochar::WriteWav(take, dochar::MakeAudio(std::vector<float>(44100, 0.25f), 44100, 1)));
    const struct {
        LONGLONG position;
        const char* name;
        const char* time;
    } markers[] = {{4410, "Marke 1", "00:00:00:100"}, {22050, "Marke 2", "00:00:00:500"}, {33075, "Marke 3", "00:00:00:750"}};

    int fd = -1;
    const pid_t pid = testcommon::ForkWithPipe(
        [&](int report) {
            char result = 'o';
            prompt.Clear();
            RegisterWaveControls();
            TestApp app;
            app.SetCommandLine({take});
            CDocTemplate* wave = app.InitInstance() ? app.GetTemplate(CSonavelleApp::WaveTemplate) : nullptr;
            auto* doc = wave && wave->GetDocuments().size() == 1 ? dynamic_cast<CAudioDoc*>(wave->GetDocuments()[0])
                                                                  : nullptr;
            auto* view = doc ? dynamic_cast<CWaveView*>(doc->GetFirstView()) : nullptr;
            if (view) {
                app.SetActiveView(view);
                view->MoveWindow(0, 0, 800, 400);
                host.RunPending();
                for (const auto& m : markers) {
                    view->SetCursor(m.position);
                    app.m_pMainWnd->OnCmdMsg(waveeffects::ID_ADD_MARKER, CN_COMMAND, nullptr, nullptr);
                }
                result = WaitForOwnJournals([&](const std::vector<sonorith::JournalImage>& own) {
                    return std::any_of(own.begin(), own.end(), [&](const sonorith::JournalImage& image) {
                        return image.modified && image.anchors.size() == std::size(markers);
                    });
                })
                             ? 'k'
                             : 'j';
            }
            if (write(report, &result, 1) != 1) _exit(3);
            for (;;) pause();
        },
        &fd);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(testcommon::ReadReportAndKill(fd, pid), 'k') << "o: the file did not open, j: no journal of the markers";

    prompt.Clear();
    prompt.AnswerMessage(IDYES);
    RegisterWaveControls();
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    host.RunPending();
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_OFFER_DOCUMENT_RECOVERY});
    CDocTemplate* wave = app.GetTemplate(CSonavelleApp::WaveTemplate);
    ASSERT_EQ(Titles(wave), std::vector<std::string>{"Marken.wav"});
    auto* frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    CListCtrl& list = frame->m_wndMarkersPane.GetList();
    std::vector<std::vector<std::string>> rows, expected;
    for (int i = 0; i < list.GetItemCount(); ++i) rows.push_back({list.GetItemText(i, 0), list.GetItemText(i, 1)});
    for (const auto& m : markers) expected.push_back({m.name, m.time});
    EXPECT_EQ(rows, expected);
    Finish(app);
    std::filesystem::remove(take);
}

// A journal that a declined offer left, whose audio was deleted since (its storage and the
// file it was opened from), has nothing to give back: it goes at the next start, without a
// question.
TEST_F(RecoveryTest, AJournalWhoseAudioIsGoneIsRemoved) {
    KilledEditor left(20000, true);
    ASSERT_EQ(left.journals.size(), 1u);
    for (const std::string& f : left.audio) std::filesystem::remove(f);
    std::filesystem::remove(left.take);
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    EXPECT_EQ(prompt.Asked().size(), 0u);
    EXPECT_FALSE(Exists(left.journals[0]));
    Finish(app);
}

// A save killed while it wrote leaves its hidden partial file beside the target; the
// next start removes it from the folders of the recent files, but not a partial file
// that a running save still holds.
TEST_F(RecoveryTest, PartFilesOfAKilledSaveGoAtTheNextStart) {
    const std::string folder = std::string(getenv("TMPDIR")) + "/Musik";
    std::filesystem::create_directories(folder);
    // A save into `name` in the folder that stops once it wrote a little; its process.
    auto startSave = [&](const std::string& name) {
        const std::string target = folder + "/" + name;
        std::ofstream(target) << "the file as it was";
        int fd = -1;
        const pid_t pid = testcommon::ForkWithPipe(
            [&](int report) {
                sonorith::filters::SafeSave save;
                char ok = save.Begin(target) == S_OK && write(save.Fd(), "half", 4) == 4 ? 'k' : 'f';
                if (write(report, &ok, 1) != 1) _exit(3);
                for (;;) pause();
            },
            &fd);
        char ok = 0;
        EXPECT_TRUE(testcommon::ReadReport(fd, ok)) << "the saving process reported nothing";
        close(fd);
        EXPECT_EQ(ok, 'k');
        return pid;
    };
    auto parts = [&](const std::string& name) {
        std::vector<std::string> found;
        for (const std::string& f : FilesStartingWith(folder, "." + name + "."))
            if (f.ends_with(".part")) found.push_back(f);
        return found;
    };
    const pid_t killed = startSave("Lied.wav");
    testcommon::KillChild(killed);
    ASSERT_EQ(parts("Lied.wav").size(), 1u);
    const pid_t running = startSave("Andere.wav");
    {
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Recent File List", 0, "", 0,
                                 KEY_ALL_ACCESS, nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        RegSetStringValue(h, "File1", folder + "/Lied.wav");
        RegCloseKey(h);
    }
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    const std::size_t dead = parts("Lied.wav").size(), held = parts("Andere.wav").size();
    testcommon::KillChild(running);
    EXPECT_EQ(dead, 0u) << "the killed save's partial file goes";
    EXPECT_EQ(held, 1u) << "a running save's stays";
    Finish(app);
}

TEST_F(RecoveryTest, ADocumentWhoseAudioIsPartlyLostIsOfferedAsDamaged) {
    // Three stored blocks of 65 536 frames; the last one is cut off the file, and the file
    // the document was opened from, which would hold it, is gone.
    constexpr LONGLONG kFrames = 150000, kIntact = 131072;
    KilledEditor left(kFrames, true);
    ASSERT_EQ(left.audio.size(), 1u);
    std::filesystem::resize_file(left.audio[0], std::filesystem::file_size(left.audio[0]) - 1000);
    std::filesystem::remove(left.take);

    prompt.AnswerMessage(IDYES);
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_OFFER_DAMAGED_RECOVERY});
    const std::string& text = prompt.Asked()[0].text;
    EXPECT_NE(text.find("„Bearbeitet.wav“"), std::string::npos) << text;
    EXPECT_NE(text.find("0,4 s ab 0:00:02,972 fehlen"), std::string::npos) << text;
    EXPECT_EQ(prompt.Asked()[0].type & MB_ICONMASK, MB_ICONWARNING);
    CDocTemplate* wave = app.GetTemplate(CSonavelleApp::WaveTemplate);
    ASSERT_EQ(Titles(wave), std::vector<std::string>{"Bearbeitet.wav"});
    std::vector<float> expected = left.edited;
    std::fill(expected.begin() + kIntact * 2, expected.end(), 0.0f);
    EXPECT_EQ(ReadAll(GetDocumentWave(wave->GetDocuments()[0])), expected)
        << "what is intact, and silence where audio is missing";
    Finish(app);
    EXPECT_FALSE(Exists(left.journals[0]));
}

// Audio beside a journal that cannot be read is an edited document's, not a recording:
// the offer says that it comes back without its edits, perhaps in part. The journal goes
// once the audio is taken, or with the declined audio when that is deleted.
TEST_F(RecoveryTest, AudioBesideADamagedJournalIsOfferedAsWhatItIs) {
    for (const int answer : {IDYES, IDNO}) {
        SCOPED_TRACE(answer == IDYES ? "taken" : "declined, then deleted");
        KilledEditor left(20000, true);
        ASSERT_EQ(left.journals.size(), 1u);
        {
            // Near the start of each of its pages, so that none of what it holds reads back.
            std::fstream journal(left.journals[0], std::ios::in | std::ios::out | std::ios::binary);
            for (std::uintmax_t at = 16; at < std::filesystem::file_size(left.journals[0]); at += 4096) {
                journal.seekp(std::streamoff(at));
                journal.write("\xA5\x5A\xA5\x5A", 4);
            }
        }
        prompt.Clear();
        prompt.AnswerMessage(answer).AnswerMessage(IDYES);
        {
            TestApp app;
            ASSERT_TRUE(app.InitInstance()) << app.LastStep();
            ASSERT_FALSE(prompt.Asked().empty());
            std::vector<UINT> asked = {IDS_OFFER_ORPHANED_AUDIO};
            if (answer == IDNO) asked.push_back(IDS_DISCARD_LEFTOVERS);
            EXPECT_EQ(prompt.MessageIds(), asked);
            const std::string& text = prompt.Asked()[0].text;
            EXPECT_NE(text.find("Von einem bearbeiteten Dokument sind nur Audiodaten (0,5 s) übrig"), std::string::npos)
                << text;
            EXPECT_NE(text.find("nur ohne die Bearbeitungen und möglicherweise unvollständig"), std::string::npos) << text;
            EXPECT_EQ(prompt.Asked()[0].type & MB_ICONMASK, MB_ICONWARNING);
            CDocTemplate* wave = app.GetTemplate(CSonavelleApp::WaveTemplate);
            if (answer == IDYES) {
                ASSERT_EQ(Titles(wave), std::vector<std::string>{"Wiederhergestellt"});
                EXPECT_EQ(ReadAll(GetDocumentWave(wave->GetDocuments()[0])), left.original) << "the audio as stored";
                EXPECT_FALSE(Exists(left.journals[0]));
            }
            Finish(app);
        }
        EXPECT_EQ(EngineFiles(), std::vector<std::string>{});
    }
}

TEST_F(RecoveryTest, NoKeepsTheFileAndTheNextStartAsksAgain) {
    Leftover left = RecordAndKill(44100);
    {
        prompt.AnswerMessage(IDNO).AnswerMessage(IDNO);
        TestApp app;
        ASSERT_TRUE(app.InitInstance()) << app.LastStep();
        EXPECT_EQ(prompt.MessageIds(), (std::vector<UINT>{IDS_OFFER_RECOVERY, IDS_DISCARD_LEFTOVERS}));
        EXPECT_EQ(Titles(app.GetTemplate(CSonavelleApp::WaveTemplate)), std::vector<std::string>{"Aufnahme1"})
            << "nothing was restored, so the start dialog follows";
        Finish(app);
    }
    EXPECT_TRUE(Exists(left.audio));
    prompt.Clear();
    prompt.AnswerMessage(IDYES);
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_OFFER_RECOVERY});
    EXPECT_EQ(Titles(app.GetTemplate(CSonavelleApp::WaveTemplate)), std::vector<std::string>{"Wiederhergestellt"});
    Finish(app);
    EXPECT_FALSE(Exists(left.audio));
}

TEST_F(RecoveryTest, DeclinedLeftoversCanBeDiscardedForGood) {
    Leftover left = RecordAndKill(44100);
    {
        prompt.AnswerMessage(IDNO).AnswerMessage(IDYES);
        TestApp app;
        ASSERT_TRUE(app.InitInstance()) << app.LastStep();
        ASSERT_EQ(prompt.MessageIds(), (std::vector<UINT>{IDS_OFFER_RECOVERY, IDS_DISCARD_LEFTOVERS}));
        EXPECT_NE(prompt.Asked()[1].text.find(" KB) liegen noch im temporären Ordner"), std::string::npos)
            << prompt.Asked()[1].text;
        Finish(app);
    }
    EXPECT_FALSE(Exists(left.audio));
    EXPECT_FALSE(Exists(left.peaks));
    ExpectAQuietStart();
}

TEST_F(RecoveryTest, EachLeftoverIsAskedForOnItsOwn) {
    Leftover first = RecordAndKill(22050);
    Leftover second = RecordAndKill(33075);
    {
        prompt.AnswerMessage(IDNO).AnswerMessage(IDNO).AnswerMessage(IDNO);
        TestApp app;
        ASSERT_TRUE(app.InitInstance()) << app.LastStep();
        EXPECT_EQ(prompt.MessageIds(),
                  (std::vector<UINT>{IDS_OFFER_RECOVERY, IDS_OFFER_RECOVERY, IDS_DISCARD_LEFTOVERS}));
        EXPECT_EQ(Titles(app.GetTemplate(CSonavelleApp::WaveTemplate)), std::vector<std::string>{"Aufnahme1"});
        Finish(app);
    }
    prompt.Clear();
    prompt.AnswerMessage(IDYES).AnswerMessage(IDNO).AnswerMessage(IDNO);
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    CDocTemplate* wave = app.GetTemplate(CSonavelleApp::WaveTemplate);
    ASSERT_EQ(Titles(wave), std::vector<std::string>{"Wiederhergestellt"});
    // Files are offered in name order; either way exactly one of the two was taken.
    std::vector<float> restored = ReadAll(GetDocumentWave(wave->GetDocuments()[0]));
    const bool firstTaken = restored == first.samples;
    EXPECT_TRUE(firstTaken || restored == second.samples);
    Finish(app);
    EXPECT_NE(Exists(first.audio), Exists(second.audio));
    EXPECT_EQ(Exists(first.audio), !firstTaken);
}

TEST_F(RecoveryTest, ASecondInstanceAsksNothing) {
    Leftover left = RecordAndKill(44100);
    // The first instance: another process holding the single-instance lock.
    int readEnd = -1;
    const pid_t first = testcommon::ForkWithPipe(
        [](int report) {
            win::NamedMutex lock(kInstanceMutexName);
            char ok = lock.TryAcquire() ? 'y' : 'n';
            if (write(report, &ok, 1) != 1) _exit(3);
            for (;;) pause();
        },
        &readEnd);
    ASSERT_GT(first, 0);
    char ok = 0;
    const bool reported = testcommon::ReadReport(readEnd, ok);
    close(readEnd);
    if (!reported) testcommon::KillChild(first);
    ASSERT_TRUE(reported) << "the first instance reported nothing";
    ASSERT_EQ(ok, 'y');

    const std::string take = CommandLineTake();
    TestApp app;
    app.SetCommandLine({take});
    const bool started = app.InitInstance();
    testcommon::KillChild(first);
    ASSERT_TRUE(started) << app.LastStep();
    EXPECT_EQ(prompt.Asked().size(), 0u);
    // The second instance still runs and opens its file.
    CDocTemplate* wave = app.GetTemplate(CSonavelleApp::WaveTemplate);
    ASSERT_EQ(wave->GetDocuments().size(), 1u);
    EXPECT_EQ(wave->GetDocuments()[0]->GetPathName(), take);
    Finish(app);
    EXPECT_TRUE(Exists(left.audio)) << "only the first instance recovers";
}

TEST_F(RecoveryTest, AFileOnTheCommandLineStillOpensAfterARecovery) {
    Leftover left = RecordAndKill(4410);
    const std::string take = CommandLineTake();
    prompt.AnswerMessage(IDYES);
    TestApp app;
    app.SetCommandLine({take});
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    EXPECT_EQ(Titles(app.GetTemplate(CSonavelleApp::WaveTemplate)),
              (std::vector<std::string>{"Wiederhergestellt", "Aufnahme.wav"}));
    Finish(app);
}

TEST_F(RecoveryTest, LooksInEveryFolderTheEngineMayHaveWrittenTo) {
    const std::string sandbox = getenv("TMPDIR");
    const std::string shared = sandbox + "/shared", own = sandbox + "/own";
    std::filesystem::create_directories(shared);
    std::filesystem::create_directories(own);
    auto setFolder = [](const std::string& key, const std::string& folder) {
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, key, 0, "", 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        if (folder.empty())
            RegDeleteValue(h, "Temporary");
        else
            RegSetStringValue(h, "Temporary", folder);
        RegCloseKey(h);
    };
    const std::string commonKey = "Software\\Brimwick\\Common\\Directories";
    const std::string profileKey = std::string(kProductKey) + "\\Directories";
    const struct {
        const char* what;
        std::string common, profile;  // the settings while recording
        std::string folder;           // where the recording lands
    } rows[] = {
        {"the shared folder", shared, "", shared},
        {"the editor's own fall-back folder", "", own, own},
        {"the system folder", "", "", sandbox},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        setFolder(commonKey, row.common);
        setFolder(profileKey, row.profile);
        Leftover left = RecordAndKill(4410);
        if (left.audio.empty()) {
            auto files = FilesStartingWith(row.folder, "sonavelle_audio_");
            ASSERT_EQ(files.size(), 1u);
            left.audio = files[0];
        }
        EXPECT_EQ(std::filesystem::path(left.audio).parent_path(), std::filesystem::path(row.folder));
        // A later start with both settings made: the engine would write to the shared
        // folder only, but recovery looks in all three.
        setFolder(commonKey, shared);
        setFolder(profileKey, own);
        prompt.Clear();
        prompt.AnswerMessage(IDYES);
        TestApp app;
        ASSERT_TRUE(app.InitInstance()) << app.LastStep();
        EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_OFFER_RECOVERY});
        Finish(app);
        EXPECT_FALSE(Exists(left.audio));
    }
}

TEST_F(RecoveryTest, WhatIsNoRecordingIsPassedOverWithoutAQuestion) {
    const std::string tmp = win::GetTempPath();
    std::ofstream(tmp + "sonavelle_audio_1_1.tmp") << "not audio at all";
    std::ofstream(tmp + "sonavelle_audio_2_1.tmp");
    std::filesystem::create_directories(tmp + "sonavelle_audio_3_1.tmp");
    std::ofstream(tmp + "sonavelle_audio_4_1.txt") << "x";
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    EXPECT_EQ(prompt.Asked().size(), 0u);
    Finish(app);
    EXPECT_TRUE(Exists(tmp + "sonavelle_audio_1_1.tmp"));
}

TEST_F(RecoveryTest, AudioTheEditorCannotOpenStaysForLater) {
    Leftover left = RecordAndKill(4410, 3);
    prompt.AnswerMessage(IDYES);
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    EXPECT_EQ(prompt.MessageIds(), (std::vector<UINT>{IDS_OFFER_RECOVERY, IDS_TOO_MANY_CHANNELS}));
    EXPECT_EQ(Titles(app.GetTemplate(CSonavelleApp::WaveTemplate)), std::vector<std::string>{"Aufnahme1"});
    Finish(app);
    EXPECT_TRUE(Exists(left.audio)) << "refused audio is not taken, so it is not deleted either";
}

}  // namespace
}  // namespace apptest
