// Crash recovery end to end: a process recording into the engine's storage, or editing
// a document, is killed with SIGKILL; the next start finds what it left, asks, and
// opens the recorded audio or the document as it was last edited.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "AppTestSupport.h"
#include "KilledRecording.h"
#include "platform/com/Variant.h"
#include "shell/AppTemplates.h"
#include "sonorith/core/EditJournal.h"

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

// A child opens a WAV file, cuts and pastes (or changes nothing), waits until its
// journal is in place with that state and is killed.
struct KilledEditor {
    static constexpr LONGLONG kCutFrom = 4000, kCutTo = 7000, kPasteAt = 10000;
    std::string take;
    std::vector<float> original, edited;
    std::vector<std::string> journals, audio;

    KilledEditor(LONGLONG frames, bool edit) {
        original = Pattern(0, frames, 2);
        auto part = [](const std::vector<float>& v, LONGLONG a, LONGLONG b) {
            return std::vector<float>(v.begin() + a * 2, v.begin() + b * 2);
        };
        auto join = [](std::vector<float> a, const std::vector<float>& b) {
            a.insert(a.end(), b.begin(), b.end());
            return a;
        };
        const std::vector<float> cut = join(part(original, 0, kCutFrom), part(original, kCutTo, frames));
        edited = edit ? join(join(part(cut, 0, kPasteAt), part(original, kCutFrom, kCutTo)),
                             part(cut, kPasteAt, frames - (kCutTo - kCutFrom)))
                      : original;
        dochar::RegisterEngine();
        take = std::string(getenv("TMPDIR")) + "/Bearbeitet.wav";
        EXPECT_TRUE(dochar::WriteWav(take, dochar::MakeAudio(original, 44100, 2)));

        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            testcommon::DieWithParent(parent);
            close(fds[0]);
            char result = 'o';
            TestApp app;
            app.SetCommandLine({take});
            if (app.InitInstance() && !app.GetTemplate(CSonavelleApp::WaveTemplate)->GetDocuments().empty()) {
                CDocument* doc = app.GetTemplate(CSonavelleApp::WaveTemplate)->GetDocuments()[0];
                // As the view's cut and paste do it: a copy into a clip, then two undoable edits.
                IEditableWave* w = GetDocumentWave(doc);
                if (edit) {
                    CComPtr<IEditableWave> clip;
                    clip.CoCreateInstance(CLSID_EditableWave);
                    w->CopyTo(clip, kCutFrom, kCutTo);
                    w->BeginEdit(1, CComBSTR("Ausschneiden"));
                    w->Remove(kCutFrom, kCutTo);
                    w->EndEdit();
                    w->BeginEdit(1, CComBSTR("Einfügen"));
                    w->InsertWave(kPasteAt, clip);
                    w->EndEdit();
                } else {
                    w->BeginEdit(0, nullptr);  // a bracket without a change starts the journal too
                    w->EndEdit();
                }
                result = ReadAll(w) == edited ? 'j' : 'e';
                // The journal in place (not the one being written under its temporary
                // name) holds the document as it is now: the cut and the pasted range
                // make four pieces, and it says whether the document held changes.
                const std::size_t pieces = edit ? 4 : 1;
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (result == 'j' && std::chrono::steady_clock::now() < deadline) {
                    for (const std::string& path : FilesStartingWith(win::GetTempPath(), "sonavelle_edits_")) {
                        sonorith::JournalImage image;
                        if (path.ends_with(".tmp") && sonorith::ReadJournalFile(path, &image) &&
                            image.pid == std::uint32_t(getpid()) && image.pieces.size() == pieces &&
                            image.modified == edit && image.document == take)
                            result = 'k';
                    }
                    usleep(10'000);
                }
            }
            if (write(fds[1], &result, 1) != 1) _exit(3);
            for (;;) pause();
        }
        close(fds[1]);
        char result = 0;
        EXPECT_EQ(read(fds[0], &result, 1), 1);
        close(fds[0]);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        EXPECT_EQ(result, 'k') << "o: the file did not open, e: the edit went wrong, j: no journal of it";
        journals = FilesStartingWith(win::GetTempPath(), "sonavelle_edits_" + std::to_string(pid) + "_");
        audio = FilesStartingWith(win::GetTempPath(), "sonavelle_audio_" + std::to_string(pid) + "_");
    }
    ~KilledEditor() { std::filesystem::remove(take); }
};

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

TEST_F(RecoveryTest, ADocumentWhoseAudioIsPartlyLostIsOfferedAsDamaged) {
    // Three stored blocks of 65 536 frames; the last one is cut off the file.
    constexpr LONGLONG kFrames = 150000, kIntact = 131072;
    KilledEditor left(kFrames, true);
    ASSERT_EQ(left.audio.size(), 1u);
    std::filesystem::resize_file(left.audio[0], std::filesystem::file_size(left.audio[0]) - 1000);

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
    prompt.Clear();
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    EXPECT_EQ(prompt.Asked().size(), 0u);
    Finish(app);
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
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t parent = getpid();
    pid_t first = fork();
    if (first == 0) {
        testcommon::DieWithParent(parent);
        close(fds[0]);
        win::NamedMutex lock(kInstanceMutexName);
        char ok = lock.TryAcquire() ? 'y' : 'n';
        if (write(fds[1], &ok, 1) != 1) _exit(3);
        for (;;) pause();
    }
    close(fds[1]);
    char ok = 0;
    ASSERT_EQ(read(fds[0], &ok, 1), 1);
    close(fds[0]);
    ASSERT_EQ(ok, 'y');

    const std::string take = CommandLineTake();
    TestApp app;
    app.SetCommandLine({take});
    const bool started = app.InitInstance();
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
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
