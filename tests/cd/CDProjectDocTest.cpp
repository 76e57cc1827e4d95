// The CD project's document and window headless, with the real engine and its filters:
// tracks from WAV files and from audio in memory, saving and opening ".cdp" files, the
// track list's rows, reordering, removing, hand-over and the disc properties.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DocHarness.h"
#include "WaveDocApp.h"
#include "cd/CDProjectDoc.h"
#include "cd/CDProjectView.h"
#include "cd/CDPropertiesDlg.h"
#include "cd/CDResources.h"
#include "common/engine/Devices.h"
#include "platform/ui/CommandIds.h"
#include "platform/win/System.h"
#include "services/ExFileDialog.h"
#include "services/FilterRegistry.h"
#include "services/HandOver.h"
#include "sonorith/filters/SafeSave.h"
#include "tests/common/Files.h"

namespace cdprojectdoctest {
namespace {

namespace fs = std::filesystem;
using F = CCDTextInfo::Field;

// A view with no behaviour of its own, used as the view of the wave document template that the
// fixture starts alongside the CD template.
class PlainView : public CView {};

// Playback goes to the engine's null device.
class PlaybackHost : public CAudioDocHost {
public:
    // Creates the null output driver on the first call only and keeps it in the member, so every
    // later call returns the same driver object.
    IUnknown* GetOutputDriver() override {
        if (!driver) driver.CoCreateInstance(CLSID_NullOutputDriver);
        return driver;
    }
    // Holds the lazily created driver for the host's lifetime; it stays empty until playback first
    // asks for an output.
    CComPtr<IUnknown> driver;
};

// Each test gets a headless application with the wave template and the CD project template
// registered, plus a scratch folder of its own that TearDown deletes.
class CDProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The headless hosts must be installed before the application starts, so that message
        // boxes, modal dialogs and playback from every later step reach the fixture's prompt and
        // host.
        dochar::InstallHeadlessHosts(host, prompt, docHost);
        ASSERT_NO_FATAL_FAILURE((dochar::StartWaveApp<CMDIChildWnd, PlainView>(app, waveTemplate, main)));
        // The CD template is added after the wave application has started; the raw pointer is
        // taken before ownership moves into the application, which then keeps it alive.
        auto cd = MakeDocTemplate<CCDProjectDoc, CMDIChildWnd, CCDProjectView>(IDR_CDPROJECT);
        cdTemplate = cd.get();
        app->AddDocTemplate(std::move(cd));
        // The folder name carries the current test's name, so files from different tests never
        // share a folder.
        dir = dochar::ScratchFolder(std::string("cd-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        // The window-name reader and the commit fault are set through static calls, so both are
        // reset here; otherwise one test's setting would carry into the next test.
        CCDProjectView::SetWindowNameReader(nullptr);
        sonorith::filters::SafeSave::SetCommitFault(0);
        dochar::EndWaveApp(app);
        // The error_code overload is used so that a folder that is already gone, or cannot be
        // removed, does not throw during teardown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // With an empty path the template gives a fresh, untitled project, which every test here
    // builds on.
    CCDProjectDoc* NewProject() { return static_cast<CCDProjectDoc*>(cdTemplate->OpenDocumentFile("")); }
    // Yields null when the document's first view is not a CD project view.
    static CCDProjectView* ViewOf(CDocument* doc) { return dynamic_cast<CCDProjectView*>(doc->GetFirstView()); }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    // Writes `frames` mono samples of 0.25 at `rate`, with the optional tags, and fails the test
    // (without stopping it) if writing fails.
    std::string Wav(const std::string& name, LONGLONG frames, LONG rate, const dochar::FileInfo& info = {}) {
        const std::string path = Path(name);
        EXPECT_TRUE(dochar::WriteWav(path, dochar::MakeAudio(std::vector<float>(std::size_t(frames), 0.25f), rate, 1), info));
        return path;
    }
    static std::vector<std::string> Titles(const CCDProjectDoc* doc) {
        std::vector<std::string> titles;
        for (const CCDTrack& t : doc->GetTracks()) titles.push_back(t.Title());
        return titles;
    }
    // A project with tracks of audio in memory named A, B, C, …
    CCDProjectDoc* ProjectOf(int tracks) {
        // Each track is 441 silent mono frames at 44100 Hz, which is 10 ms of audio.
        CCDProjectDoc* doc = NewProject();
        for (int i = 0; i < tracks; ++i)
            doc->AddAudioTrack(std::string(1, char('A' + i)), -1, dochar::MakeAudio(std::vector<float>(441, 0.0f), 44100, 1));
        return doc;
    }
    // The save dialog of the audio document, answered with a WAV file named `name`.
    void AnswerSaveDialog(const std::string& name) {
        // Finds the 1-based position of the first export type whose patterns include "*.wav". Zero
        // means none was found, so the loop stops as soon as the position is non-zero.
        const auto types = filterstring::Split(BuildExportFilterString());
        int wavType = 0;
        for (std::size_t i = 0; i < types.size() && !wavType; ++i)
            if (types[i].patterns.find("*.wav") != std::string::npos) wavType = int(i) + 1;
        // The answer creates the dialog itself, picks the scratch folder and the WAV type (the
        // 0-based index is wavType - 1), types the name and presses OK. It returns the dialog's
        // modal result, or -1 if the dialog could not be created.
        prompt.AnswerModal([this, wavType, name](CDialog& d) {
            if (!d.Create(d.GetTemplateId(), nullptr)) return -1;
            auto& dialog = static_cast<CExSaveDialog&>(d);
            dialog.NavigateTo(dir);
            dialog.ChooseType(wavType - 1);
            dialog.SetDlgItemText(CExFileDialog::kNameId, name);
            dialog.SendMessage(WM_COMMAND, IDOK, 0);
            const int result = dialog.GetModalResult();
            // The dialog is destroyed here because the answer created it, outside the usual modal
            // loop.
            dialog.DestroyWindow();
            return result;
        });
    }

    HeadlessUiHost host;
    dochar::ProgressPrompt prompt{host};
    PlaybackHost docHost;
    std::unique_ptr<CWinApp> app;
    CDocTemplate* waveTemplate = nullptr;
    CDocTemplate* cdTemplate = nullptr;
    CMDIFrameWnd* main = nullptr;
    std::string dir;
};

// Checks length at the 44100 Hz disc rate, titles and tags for tracks added from WAV files. It
// also checks that files which are not audio are refused without a message, while a pipe is
// refused with one.
TEST_F(CDProjectTest, TracksFromFilesTakeTheirLengthAtTheDiscRateAndTheirTitle) {
    struct Case {
        const char* file;
        LONGLONG frames;
        LONG rate;
        dochar::FileInfo tags;
        std::int32_t length;
        const char* title;
        const char* performer;
    };
    // Lengths are converted to 44100 Hz. For example, 48000 frames at 48000 Hz make one second,
    // which is 44100 frames, and 22050 frames at 22050 Hz make 44100 as well. Only the last
    // extension is dropped, so "Live.Set.wav" is titled "Live.Set". Tags, when present, supply the
    // title and performer.
    const Case cases[] = {
        {"a48.wav", 48000, 48000, {}, 44100, "a48", ""},
        {"a22.wav", 22050, 22050, {}, 44100, "a22", ""},
        {"Live.Set.wav", 4410, 44100, {}, 4410, "Live.Set", ""},
        {"tagged.wav", 4410, 44100, {"Mein Lied", "Die Band"}, 4410, "Mein Lied", "Die Band"},
    };
    CCDProjectDoc* doc = NewProject();
    ASSERT_NE(doc, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = Wav(c.file, c.frames, c.rate, c.tags);
        ASSERT_TRUE(doc->AddTrackFromFile(path));
        const CCDTrack& track = doc->GetTracks().back();
        EXPECT_EQ(track.length, c.length);
        EXPECT_EQ(track.Title(), c.title);
        EXPECT_EQ(track.cdText[F::Performer], c.performer);
        EXPECT_EQ(track.sourcePath, path);
        // A track made from a file points only at its path and holds no audio in memory.
        EXPECT_FALSE(track.sourceAudio);
        EXPECT_EQ(track.pause, 0);
        EXPECT_TRUE(track.IndexList().empty());
    }
    EXPECT_EQ(ViewOf(doc)->GetTrackList().GetItemCount(), 4);
    // A file with a .wav name but text content, and a path that does not exist, are both refused
    // without any message box, as the empty message list checks.
    std::ofstream(Path("kaputt.wav")) << "kein Audio";
    EXPECT_FALSE(doc->AddTrackFromFile(Path("kaputt.wav")));
    EXPECT_FALSE(doc->AddTrackFromFile(Path("fehlt.wav")));
    EXPECT_EQ(doc->GetTracks().size(), 4u);
    EXPECT_TRUE(prompt.MessageIds().empty());
    // A pipe named like audio is refused at once, as the editor's open refuses it.
    ASSERT_EQ(mkfifo(Path("pipe.wav").c_str(), 0600), 0);
    // The pipe is refused before any read is attempted, which could otherwise block. This time the
    // refusal is reported with the not-a-file message, and the text names the path.
    EXPECT_FALSE(doc->AddTrackFromFile(Path("pipe.wav")));
    EXPECT_EQ(doc->GetTracks().size(), 4u);
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{AFX_IDP_NOT_A_FILE});
    ASSERT_FALSE(prompt.Asked().empty());
    EXPECT_NE(prompt.Asked().back().text.find(Path("pipe.wav")), std::string::npos);
}

TEST_F(CDProjectTest, AudioInMemoryGoesWhereItIsPutAndIsNamedWithoutExtension) {
    CCDProjectDoc* doc = NewProject();
    // Positions are traced in order. Eins goes at -1 (the end); Zwei at 5, past the end, is
    // appended; the empty name goes to 0; Vier.flac goes to 2. The result is Unbenannt, Eins,
    // Vier, Zwei. Extensions are dropped, and an empty name becomes "Unbenannt".
    const std::pair<const char*, int> adds[] = {{"Eins.wav", -1}, {"Zwei", 5}, {"", 0}, {"Vier.flac", 2}};
    for (const auto& [name, position] : adds)
        EXPECT_TRUE(doc->AddAudioTrack(name, position, dochar::MakeAudio(std::vector<float>(96, 0.0f), 96000, 1)));
    EXPECT_EQ(Titles(doc), (std::vector<std::string>{"Unbenannt", "Eins", "Vier", "Zwei"}));
    // Track 0 is the one with the empty name: 96 frames at 96000 Hz, times 44100/96000, gives
    // 44.1, which is cut to 44 frames at the disc rate.
    EXPECT_EQ(doc->GetTracks()[0].length, 44);
    EXPECT_TRUE(doc->IsModified());
    // Null audio is refused and leaves the track count unchanged.
    EXPECT_FALSE(doc->AddAudioTrack("nichts", -1, nullptr));
    EXPECT_EQ(doc->GetTracks().size(), 4u);
}

// Saving first asks about each track held in memory, offering to save its audio as a WAV file.
// Cancelling either question aborts the whole save.
TEST_F(CDProjectTest, SavingAsksForEachTrackInMemoryAndCancelWritesNothing) {
    CCDProjectDoc* doc = ProjectOf(2);
    const std::string target = Path("projekt.cdp");
    std::ofstream(target) << "alt";

    // The first round answers OK and saves A as a.wav, then cancels for B. DoSave fails, the old
    // text "alt" stays in the target, and the project stays modified.
    prompt.AnswerMessage(IDOK);
    AnswerSaveDialog("a");
    prompt.AnswerMessage(IDCANCEL);
    EXPECT_FALSE(doc->DoSave(target));
    EXPECT_EQ(prompt.MessageIds(), (std::vector<UINT>{IDS_CD_UNSAVED_AUDIO, IDS_CD_UNSAVED_AUDIO}));
    EXPECT_EQ(prompt.Asked()[0].text.find("Die CD-Spur A beinhaltet"), 0u);
    EXPECT_EQ(testcommon::ReadWholeFile(target), "alt");
    EXPECT_TRUE(doc->IsModified());

    prompt.Clear();
    // The second round saves both tracks, as a2.wav and b.wav. The project file refers to those
    // paths, and every queued answer is used.
    prompt.AnswerMessage(IDOK);
    AnswerSaveDialog("a2");
    prompt.AnswerMessage(IDOK);
    AnswerSaveDialog("b");
    ASSERT_TRUE(doc->DoSave(target));
    EXPECT_EQ(prompt.Unanswered(), 0);
    const std::string text = testcommon::ReadWholeFile(target);
    EXPECT_NE(text.find("filepath=\"" + Path("a2.wav") + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("filepath=\"" + Path("b.wav") + "\""), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(Path("b.wav")));
    EXPECT_FALSE(doc->IsModified());
    // The project keeps its audio in memory: the next save asks again.
    EXPECT_TRUE(doc->GetTracks()[0].sourceAudio);
    EXPECT_TRUE(doc->GetTracks()[0].sourcePath.empty());
}

TEST_F(CDProjectTest, AFailedSaveKeepsTheOldFileAndSaysSo) {
    CCDProjectDoc* doc = NewProject();
    ASSERT_TRUE(doc->AddTrackFromFile(Wav("a.wav", 4410, 44100)));
    const std::string target = Path("projekt.cdp");
    std::ofstream(target) << "alt";
    // Makes the safe-save commit fail with ENOSPC, so the old project file must survive and the
    // failure must be reported once.
    sonorith::filters::SafeSave::SetCommitFault(ENOSPC);
    EXPECT_FALSE(doc->DoSave(target));
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{AFX_IDP_FAILED_TO_SAVE_DOC});
    EXPECT_EQ(testcommon::ReadWholeFile(target), "alt");
    EXPECT_TRUE(doc->IsModified());
    // Checks that only the old project and the WAV source are left in the folder, with no other
    // file remaining after the failed commit.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().extension(), entry.path().filename() == "projekt.cdp" ? ".cdp" : ".wav") << entry.path();
}

TEST_F(CDProjectTest, ASavedProjectOpensAsItWasAndAClosedChangeIsAskedAbout) {
    CCDProjectDoc* doc = NewProject();
    // Adds one track whose title and performer come from tags, and one whose title comes from its
    // file name.
    ASSERT_TRUE(doc->AddTrackFromFile(Wav("eins.wav", 44100, 44100, {"Eins", "Künstlerin"})));
    ASSERT_TRUE(doc->AddTrackFromFile(Wav("zwei.wav", 22050, 22050)));
    const std::string target = Path("Mein Projekt.cdp");
    ASSERT_TRUE(doc->DoSave(target));
    EXPECT_EQ(doc->GetPathName(), target);
    EXPECT_FALSE(doc->IsModified());

    // A change: closing the window asks; Cancel keeps it open.
    doc->RemoveTracks({1});
    // Cancel on the save question keeps the document open. The IDNO answer below closes it without
    // saving, so the reopened file still has both tracks.
    prompt.AnswerMessage(IDCANCEL);
    ViewOf(doc)->GetParentFrame()->SendMessage(WM_CLOSE);
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{AFX_IDP_ASK_TO_SAVE});
    ASSERT_EQ(cdTemplate->GetDocuments().size(), 1u);
    prompt.Clear();
    prompt.AnswerMessage(IDNO);
    ViewOf(doc)->GetParentFrame()->SendMessage(WM_CLOSE);
    ASSERT_TRUE(cdTemplate->GetDocuments().empty());

    // Opening the saved path must give back a project that is unmodified, with the tags, the
    // 44100-frame length of the 22050 Hz second, the source path and the list rows.
    auto* again = dynamic_cast<CCDProjectDoc*>(cdTemplate->OpenDocumentFile(target));
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->IsModified());
    EXPECT_EQ(Titles(again), (std::vector<std::string>{"Eins", "zwei"}));
    EXPECT_EQ(again->GetTracks()[0].cdText[F::Performer], "Künstlerin");
    EXPECT_EQ(again->GetTracks()[1].length, 44100);
    EXPECT_EQ(again->GetTracks()[1].sourcePath, Path("zwei.wav"));
    const CTrackList& list = ViewOf(again)->GetTrackList();
    ASSERT_EQ(list.GetItemCount(), 2);
    // Column 3 is the duration: 44100 frames at 44100 Hz is shown as "00:00:01:000".
    EXPECT_EQ(list.GetItemText(1, 3), "00:00:01:000");
}

// A WAV file of 16-bit mono at `rate` holding no frames at all.
void WriteEmptyWav(const std::string& path, std::uint32_t rate) {
    // Writes `v` as `bytes` little-endian bytes, lowest byte first, as the RIFF format requires.
    auto le = [](std::uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
        return out;
    };
    // Writes a 44-byte WAV header. The RIFF size is 36, which is the rest of the header, because
    // the data chunk is empty. The fmt chunk is 16 bytes: PCM, one channel, `rate`, byte rate
    // rate*2, block align 2, 16 bits. The data size is 0.
    std::ofstream(path, std::ios::binary) << "RIFF" << le(36, 4) << "WAVEfmt " << le(16, 4) << le(1, 2) << le(1, 2)
                                          << le(rate, 4) << le(rate * 2, 4) << le(2, 2) << le(16, 2) << "data" << le(0, 4);
}

// Whatever the adding functions and the disc dialog take, the saved project gives back;
// audio that would make a track of no length (which the reader refuses, and no disc can
// hold) is refused when it is added, with a message naming it.
TEST_F(CDProjectTest, EveryTrackAndFieldTheProjectTakesComesBackFromItsFile) {
    CCDProjectDoc* doc = NewProject();
    ASSERT_NE(doc, nullptr);
    struct FileRow {
        const char* file;
        LONGLONG frames;  // -1: a WAV file without frames
        LONG rate;
        std::int32_t length;  // 0: refused
    };
    // Expected lengths follow from truncating at the disc rate. One frame at 48000 Hz gives 0.92
    // and is refused, one frame at 44100 Hz gives 1, and two frames at 48000 Hz give 1.84, so 1.
    // The file with no frames is refused.
    const FileRow files[] = {
        {"leer.wav", -1, 44100, 0},      {"ein Frame 48k.wav", 1, 48000, 0}, {"ein Frame.wav", 1, 44100, 1},
        {"zwei Frames 48k.wav", 2, 48000, 1}, {"Sekunde.wav", 44100, 44100, 44100},
    };
    std::vector<const FileRow*> taken;
    for (const FileRow& row : files) {
        SCOPED_TRACE(row.file);
        prompt.Clear();
        std::string path = Path(row.file);
        if (row.frames < 0)
            WriteEmptyWav(path, std::uint32_t(row.rate));
        else
            path = Wav(row.file, row.frames, row.rate);
        const std::size_t before = doc->GetTracks().size();
        // A file is taken exactly when its expected length is positive. A refusal must add nothing
        // and show only the empty-track message.
        EXPECT_EQ(doc->AddTrackFromFile(path), row.length > 0);
        EXPECT_EQ(doc->GetTracks().size(), before + (row.length > 0 ? 1 : 0));
        if (row.length > 0) {
            // Pointers into the static table are kept, in the order the files were taken, to
            // compare against the reopened project.
            taken.push_back(&row);
            EXPECT_EQ(doc->GetTracks().back().length, row.length);
            EXPECT_TRUE(prompt.MessageIds().empty());
        } else {
            EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_CD_TRACK_EMPTY});
        }
    }
    // Audio handed over or made from a region: the same rule.
    prompt.Clear();
    // A single frame at 48000 Hz converts to 0 frames at 44100 Hz, so audio in memory is refused
    // by the same rule as a file.
    EXPECT_FALSE(doc->AddAudioTrack("Stille", -1, dochar::MakeAudio({0.5f}, 48000, 1)));
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_CD_TRACK_EMPTY});
    EXPECT_EQ(doc->GetTracks().size(), taken.size());

    // Every field of the disc dialog, with text that XML must escape.
    const std::pair<int, F> fields[] = {{1121, F::Mcn},       {1120, F::Title},    {1014, F::Performer},
                                        {1015, F::Songwriter}, {1016, F::Composer}, {1017, F::Arranger},
                                        {1018, F::Message},   {1227, F::UpcIsrc},  {1019, F::DiscId}};
    // Fills every listed control with text holding characters that XML must escape, plus
    // surrounding spaces and the field's number, so each field differs. It also picks the last
    // genre before pressing OK.
    prompt.OperateModal([&fields](CDialog& d) {
        for (const auto& [id, field] : fields)
            d.SetDlgItemText(id, " Ä&<\"'> " + std::to_string(int(field)) + " ");
        CWnd* genres = d.GetDlgItem(CCDPropertiesDlg::kGenreList);
        genres->SetCurSel(genres->GetCount() - 1);
        d.SendMessage(WM_COMMAND, IDOK);
    });
    // Runs the disc-properties command through the document's command routing, as the toolbar
    // button would.
    doc->OnCmdMsg(IDC_CD_PROPERTIES, CN_COMMAND, nullptr, nullptr);
    const CCDTextInfo disc = doc->GetDiscText();
    for (const auto& [id, field] : fields) ASSERT_FALSE(disc[field].empty()) << id;

    const std::string target = Path("Grenzen.cdp");
    ASSERT_TRUE(doc->DoSave(target));
    // The project is closed before reopening, so the document checked below is one read back from
    // the saved file.
    doc->OnCloseDocument();
    auto* again = dynamic_cast<CCDProjectDoc*>(cdTemplate->OpenDocumentFile(target));
    ASSERT_NE(again, nullptr);
    // The disc text must compare equal after the round trip, spaces and escaped characters
    // included.
    EXPECT_EQ(again->GetDiscText(), disc);
    ASSERT_EQ(again->GetTracks().size(), taken.size());
    for (std::size_t i = 0; i < taken.size(); ++i) {
        EXPECT_EQ(again->GetTracks()[i].length, taken[i]->length) << taken[i]->file;
        EXPECT_EQ(again->GetTracks()[i].sourcePath, Path(taken[i]->file));
    }
}

TEST_F(CDProjectTest, ABrokenProjectFileDoesNotOpenAndIsReportedOnce) {
    // A truncated project, XML with a different root element, and a file just over 4 MiB (4 << 20
    // bytes of padding plus one) are all expected to fail opening.
    const std::pair<const char*, std::string> files[] = {
        {"kaputt.cdp", "<cdproject><tracklist><track>"},
        {"fremd.cdp", "<?xml version=\"1.0\"?><liste/>"},
        {"riesig.cdp", "<cdproject/>" + std::string((4u << 20) + 1, ' ')},
    };
    for (const auto& [name, text] : files) {
        SCOPED_TRACE(name);
        std::ofstream(Path(name), std::ios::binary) << text;
        prompt.Clear();
        EXPECT_EQ(cdTemplate->OpenDocumentFile(Path(name)), nullptr);
        // Each failure is reported exactly once, leaves no document open, and leaves the file's
        // bytes untouched.
        EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{AFX_IDP_FAILED_TO_OPEN_DOC});
        EXPECT_TRUE(cdTemplate->GetDocuments().empty());
        EXPECT_EQ(testcommon::ReadWholeFile(Path(name)), text);
    }
    // A pipe named as a project is no file to read.
    ASSERT_EQ(mkfifo(Path("pipe.cdp").c_str(), 0600), 0);
    prompt.Clear();
    // A pipe named as a project gets the not-a-file message instead of the failed-to-open one.
    EXPECT_EQ(cdTemplate->OpenDocumentFile(Path("pipe.cdp")), nullptr);
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{AFX_IDP_NOT_A_FILE});
    EXPECT_TRUE(cdTemplate->GetDocuments().empty());
}

// Tracks of no length (no disc can hold one) are named by their place and title, and the
// rest of the project opens, as changed.
TEST_F(CDProjectTest, TracksOfNoLengthAreNamedAndTheRestOpens) {
    // Track 1 has a length, and tracks 2 and 3 have length 0; track 2 has a title and track 3 has
    // none.
    const std::string text =
        "<cdproject><tracklist>"
        "<track><cdtext title=\"Eins\"/><source filepath=\"/a\" length=\"44100\" pauselength=\"0\"/></track>"
        "<track><cdtext title=\"Leer\"/><source filepath=\"/b\" length=\"0\" pauselength=\"0\"/></track>"
        "<track><source filepath=\"/c\" length=\"0\" pauselength=\"0\"/></track>"
        "</tracklist></cdproject>";
    std::ofstream(Path("leer.cdp"), std::ios::binary) << text;
    prompt.Clear();
    auto* doc = dynamic_cast<CCDProjectDoc*>(cdTemplate->OpenDocumentFile(Path("leer.cdp")));
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_CD_PROJECT_EMPTY_TRACKS});
    // The message names the empty tracks by their 1-based place, adds the title in quotes when
    // there is one, and also names the project path.
    EXPECT_NE(prompt.Asked()[0].text.find("Spur 2 („Leer“), Spur 3."), std::string::npos) << prompt.Asked()[0].text;
    EXPECT_NE(prompt.Asked()[0].text.find(Path("leer.cdp")), std::string::npos) << prompt.Asked()[0].text;
    ASSERT_EQ(doc->GetTracks().size(), 1u);
    EXPECT_EQ(doc->GetTracks()[0].Title(), "Eins");
    // The project opens with only the track that has a length, and is marked modified because it
    // differs from its file. The file itself is left as it was.
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(testcommon::ReadWholeFile(Path("leer.cdp")), text);
}

TEST_F(CDProjectTest, TheListShowsWhereEachTrackLiesOnTheDisc) {
    // RowTexts is static and works on plain tracks, so row texts can be checked without any
    // document.
    std::vector<CCDTrack> tracks(3);
    const std::int32_t lengths[] = {10, 20, 5}, pauses[] = {2, 0, 1};
    for (int i = 0; i < 3; ++i) {
        tracks[std::size_t(i)].length = lengths[i] * 44100;
        tracks[std::size_t(i)].pause = pauses[i] * 44100;
    }
    const auto rows = CCDProjectView::RowTexts(tracks);
    ASSERT_EQ(rows.size(), 3u);
    // Each pause comes before its track. Track 1 starts after its 2 s pause and ends at 12. Track
    // 2 has no pause and runs from 12 to 32. Track 3 starts after 1 s, at 33, and ends at 38.
    const std::array<std::string, 3> start = {"00:00:02:000", "00:00:12:000", "00:00:33:000"};
    const std::array<std::string, 3> end = {"00:00:12:000", "00:00:32:000", "00:00:38:000"};
    const std::array<std::string, 3> length = {"00:00:10:000", "00:00:20:000", "00:00:05:000"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i][1], start[i]) << i;
        EXPECT_EQ(rows[i][2], end[i]) << i;
        EXPECT_EQ(rows[i][3], length[i]) << i;
    }

    CCDProjectDoc* doc = ProjectOf(7);
    CTrackList& list = ViewOf(doc)->GetTrackList();
    ASSERT_EQ(list.GetColumnCount(), 4);
    EXPECT_EQ(list.GetColumnHeading(0), "Titel");
    EXPECT_EQ(list.GetColumnWidth(0), 300);
    EXPECT_EQ(list.GetColumnHeading(3), "Dauer");
    // Two of the seven rows are selected, so the status text counts 2 of 7.
    list.UserSelect({2, 5});
    EXPECT_EQ(ViewOf(doc)->GetSelectionText(), "2 von 7 Spuren sind markiert");

    // The toolbar without stop and the separator after it; three buttons with texts.
    CToolBar& bar = ViewOf(doc)->GetToolBar();
    // The stop command is absent from the toolbar, as is the separator that would follow it.
    EXPECT_EQ(bar.GetButtons(), (std::vector<UINT>{IDC_CD_BURN, IDC_CD_ERASE, ID_SEPARATOR, IDC_CD_ADD_FILE, IDC_CD_REMOVE,
                                                   ID_SEPARATOR, IDC_CD_PLAY, IDC_CD_PROPERTIES, IDC_CD_COVER}));
    EXPECT_EQ(bar.GetButtonText(IDC_CD_BURN), "CD brennen");
    EXPECT_EQ(bar.GetButtonText(IDC_CD_ADD_FILE), "Importieren");
    EXPECT_EQ(bar.GetButtonText(IDC_CD_COVER), "Inlayra");
    // Only some buttons carry text; erase shows none.
    EXPECT_EQ(bar.GetButtonText(IDC_CD_ERASE), "");
}

TEST_F(CDProjectTest, DraggingARowMovesItsTrackToTheRowItWasDroppedOn) {
    struct Case {
        int source;
        int target;  // -1: released without touching a row
        std::vector<std::string> order;
    };
    // Dropping on a row moves the dragged track to that row's index. For example, A dropped on row
    // 2 gives B C A D, and D dropped on row 1 gives A D B C. With no target row, the order stays
    // the same.
    const Case cases[] = {{0, 2, {"B", "C", "A", "D"}}, {3, 1, {"A", "D", "B", "C"}}, {1, -1, {"A", "B", "C", "D"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        CCDProjectDoc* doc = ProjectOf(4);
        // The modified flag is cleared first, so the check below shows whether the drop itself
        // changed the project.
        doc->SetModifiedFlag(false);
        CTrackList& list = ViewOf(doc)->GetTrackList();
        list.PeerBeginDrag(c.source);
        EXPECT_TRUE(list.IsDragging());
        list.DragOverRow(c.target);
        // Moving off the rows before release keeps the row last hovered as the target.
        list.DragOverRow(-1);  // leaving the rows keeps the target
        list.EndDrag();
        EXPECT_FALSE(list.IsDragging());
        EXPECT_EQ(Titles(doc), c.order);
        // The row at the target index, or row 0 when there was no target, must show the moved
        // order, which proves the list was refreshed.
        EXPECT_EQ(list.GetItemText(c.target < 0 ? 0 : c.target, 0), c.order[std::size_t(c.target < 0 ? 0 : c.target)]);
        EXPECT_EQ(doc->IsModified(), c.target >= 0);
        doc->OnCloseDocument();
    }
}

TEST_F(CDProjectTest, DeleteRemovesTheSelectedTracks) {
    CCDProjectDoc* doc = ProjectOf(5);
    CCDProjectView* view = ViewOf(doc);
    CCmdUI update(IDC_CD_REMOVE);
    // With nothing selected, the remove command is disabled.
    update.DoUpdate(view, true);
    EXPECT_FALSE(update.m_enabled) << "nothing selected";
    view->GetTrackList().UserSelect({1, 3});
    CCmdUI again(IDC_CD_REMOVE);
    again.DoUpdate(view, true);
    EXPECT_TRUE(again.m_enabled);
    // The Delete key removes the selected rows 1 and 3 (B and D), leaving A C E in both the
    // document and the list.
    view->GetTrackList().PeerKeyDown(VK_DELETE);
    EXPECT_EQ(Titles(doc), (std::vector<std::string>{"A", "C", "E"}));
    EXPECT_EQ(view->GetTrackList().GetItemCount(), 3);
}

TEST_F(CDProjectTest, HandedOverAudioBecomesATrackWhereItWasDropped) {
    // A hit row gives its own index. With no hit, a point below the rows or on the column headers
    // gives -1, meaning append, and a point above the list gives 0, meaning insert first.
    EXPECT_EQ(CCDProjectView::DropPosition(2, POINT{5, 40}), 2);
    EXPECT_EQ(CCDProjectView::DropPosition(-1, POINT{5, 400}), -1) << "below the last row";
    EXPECT_EQ(CCDProjectView::DropPosition(-1, POINT{5, 3}), -1) << "on the column headers";
    EXPECT_EQ(CCDProjectView::DropPosition(-1, POINT{5, -20}), 0) << "on the toolbar";

    // The reader gives a title only for window 77. Every other window gets an empty name, which
    // produces the "Unbenannt" title.
    CCDProjectView::SetWindowNameReader([](std::uint32_t window) {
        return window == 77 ? std::string("Aufnahme 3.wav") : std::string();
    });
    CCDProjectDoc* doc = ProjectOf(1);
    CCDProjectView* view = ViewOf(doc);
    win::HandOverRequest request;
    request.wParam = 0;
    // Without audio, request value 0 is answered with 2 and values 1 and 7 with 0. None of these
    // adds a track.
    EXPECT_EQ(view->OnAudioHandOver(request, nullptr), 2);
    request.wParam = 1;
    EXPECT_EQ(view->OnAudioHandOver(request, nullptr), 0) << "a block that could not be read";
    request.wParam = 7;
    EXPECT_EQ(view->OnAudioHandOver(request, nullptr), 0);
    EXPECT_EQ(doc->GetTracks().size(), 1u);

    CComPtr<IEditableWave> wave;
    ASSERT_TRUE(SUCCEEDED(wave.CoCreateInstance(CLSID_EditableWave)));
    ASSERT_TRUE(SUCCEEDED(wave->Assign(dochar::MakeAudio(std::vector<float>(88200, 0.0f), 44100, 1), 0, 88200)));
    request.wParam = 1;
    request.sourceWindow = 77;
    // Far below the rows, the audio from window 77 is appended and titled "Aufnahme 3", without
    // its extension.
    request.y = 100000;
    EXPECT_EQ(view->OnAudioHandOver(request, wave), 1);
    request.sourceWindow = 0;
    // Far above the list, the nameless audio is inserted first. That gives Unbenannt, A, Aufnahme
    // 3, and the 88200 frames at 44100 Hz keep their length.
    request.y = -100000;
    EXPECT_EQ(view->OnAudioHandOver(request, wave), 1);
    EXPECT_EQ(Titles(doc), (std::vector<std::string>{"Unbenannt", "A", "Aufnahme 3"}));
    EXPECT_EQ(doc->GetTracks()[2].length, 88200);

    // Through the channel's routing: a drop on the window reaches it, one elsewhere does not.
    main->ShowWindow(SW_SHOW);
    // The frame and the view must be visible and sized before drops can be routed to them by
    // position.
    view->GetParentFrame()->ShowWindow(SW_SHOW);
    view->MoveWindow(0, 0, 400, 300);
    ASSERT_TRUE(view->IsWindowVisible());
    const RECT r = view->GetWindowRect();
    ASSERT_GT(r.right - r.left, 2);
    ASSERT_GT(r.bottom - r.top, 2);
    // A point just inside the bottom-left corner of the view's rectangle reaches it and adds a
    // track.
    request.x = r.left + 1;
    request.y = r.bottom - 1;
    EXPECT_EQ(RouteHandOver(request, wave), 1);
    // A point 10 pixels to the right of the view must not add a track, so there are still four
    // tracks: three from before plus the routed one.
    request.x = r.right + 10;
    RouteHandOver(request, wave);
    EXPECT_EQ(doc->GetTracks().size(), 4u);
    doc->OnCloseDocument();
    request.x = r.left + 1;
    // After closing, the same point no longer reaches a CD view, and routing returns the channel's
    // default answer.
    EXPECT_EQ(RouteHandOver(request, wave), win::kHandOverAnswer) << "the closed window no longer takes drops";
}

TEST_F(CDProjectTest, TheDiscPropertiesPickAGenreOfTheListAndCancelChangesNothing) {
    // A stored genre is matched to the list without regard to case, so "jazz" shows as "Jazz". An
    // empty genre, or one the list does not match, is shown and saved as "Not used".
    const std::pair<const char*, const char*> genres[] = {{"", "Not used"}, {"jazz", "Jazz"}, {"Polka", "Not used"}};
    CCDProjectDoc* doc = NewProject();
    for (const auto& [stored, shown] : genres) {
        SCOPED_TRACE(stored);
        CCDTextInfo text;
        text[F::Genre] = stored;
        text[F::Title] = "Album";
        std::string selected;
        prompt.OperateModal([&](CDialog& d) {
            CWnd* list = d.GetDlgItem(CCDPropertiesDlg::kGenreList);
            ASSERT_NE(list, nullptr);
            // The genre list has 29 entries in every case.
            EXPECT_EQ(list->GetCount(), 29);
            selected = list->GetLBText(list->GetCurSel());
            EXPECT_EQ(d.GetDlgItemText(1120), "Album");
            d.SetDlgItemText(1016, "Komponistin");
            d.SendMessage(WM_COMMAND, IDOK);
        });
        // The dialog edits a local text block directly, with no document involved.
        CCDPropertiesDlg dialog(&text);
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(selected, shown);
        EXPECT_EQ(text[F::Genre], shown);
        EXPECT_EQ(text[F::Composer], "Komponistin");
    }

    // Through the document: OK changes and marks the project, Cancel leaves both.
    doc->SetModifiedFlag(false);
    // Cancel must leave the disc text at its default and the project unmodified, even though a
    // field was typed into.
    prompt.OperateModal([](CDialog& d) {
        d.SetDlgItemText(1120, "Geändert");
        d.SendMessage(WM_COMMAND, IDCANCEL);
    });
    doc->OnCmdMsg(IDC_CD_PROPERTIES, CN_COMMAND, nullptr, nullptr);
    EXPECT_EQ(doc->GetDiscText(), CCDTextInfo{});
    EXPECT_FALSE(doc->IsModified());
    prompt.OperateModal([](CDialog& d) {
        d.SetDlgItemText(1120, "Geändert");
        d.SendMessage(WM_COMMAND, IDOK);
    });
    doc->OnCmdMsg(IDC_CD_PROPERTIES, CN_COMMAND, nullptr, nullptr);
    EXPECT_EQ(doc->GetDiscText()[F::Title], "Geändert");
    // OK stores the new title, and also the shown genre "Not used" in place of the empty one.
    EXPECT_EQ(doc->GetDiscText()[F::Genre], "Not used");
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(CDProjectTest, PlayingATrackWhoseFileIsGoneSaysSo) {
    CCDProjectDoc* doc = ProjectOf(1);
    // Track 0 holds audio in memory; track 1 comes from a file that is deleted next.
    ASSERT_TRUE(doc->AddTrackFromFile(Wav("weg.wav", 4410, 44100)));
    fs::remove(Path("weg.wav"));
    CCDProjectView* view = ViewOf(doc);
    CTrackList& list = view->GetTrackList();
    // The click sets the selection mark, and the play command uses that mark to choose the track.
    list.UserClick(1);
    ASSERT_EQ(list.GetSelectionMark(), 1);
    view->SendMessage(WM_COMMAND, IDC_CD_PLAY);
    // The missing source is reported once, with the file's name, and nothing starts playing.
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_CD_FORMAT_UNKNOWN});
    EXPECT_NE(prompt.Asked()[0].text.find("weg.wav"), std::string::npos);
    EXPECT_FALSE(view->IsPlaying());

    // Audio in memory plays through the copy task until stopped.
    list.UserClick(0);
    // Playing the track held in memory adds no message, and the stop command ends playback.
    view->SendMessage(WM_COMMAND, IDC_CD_PLAY);
    EXPECT_EQ(prompt.MessageIds().size(), 1u);
    view->SendMessage(WM_COMMAND, IDC_CD_STOP);
    EXPECT_FALSE(view->IsPlaying());
}

TEST_F(CDProjectTest, BurningNeedsATrackAndErasingNeedsNone) {
    for (int tracks : {0, 1}) {
        CCDProjectDoc* doc = ProjectOf(tracks);
        // Burning is enabled only when the project has a track; erasing is enabled whether or not
        // it has any.
        const std::pair<UINT, bool> commands[] = {{IDC_CD_BURN, tracks > 0}, {IDC_CD_ERASE, true}};
        for (const auto& [command, enabled] : commands) {
            CCmdUI ui(command);
            ui.DoUpdate(ViewOf(doc), true);
            EXPECT_EQ(ui.m_enabled, enabled) << command << " with " << tracks << " tracks";
        }
    }
}

TEST_F(CDProjectTest, TheDiscInformationGoesToAFolderOnlyTheUserMayEnter) {
    // The variable is saved so it can be restored after the test points the runtime folder at the
    // scratch folder.
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    const std::string runtime = Path("run");
    fs::create_directories(runtime + "/sonavelle");
    // The folder is first created readable by group and others, so the check below shows that
    // DiscInfoFolder narrows it.
    fs::permissions(runtime + "/sonavelle", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                fs::perms::others_read | fs::perms::others_exec);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    std::string error;
    const std::string folder = CCDProjectView::DiscInfoFolder(&error);
    EXPECT_EQ(folder, runtime + "/sonavelle") << error;
    struct stat info{};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    // Only the permission bits are compared: owner read, write and execute, with nothing for group
    // or others.
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    CCDProjectDoc* doc = ProjectOf(1);
    ASSERT_TRUE(doc->WriteDiscInfoXml(folder + "/New.xml", &error)) << error;
    // The project's single 441-frame track lasts 10 ms at 44100 Hz, so the play time is written as
    // 0 minutes, 00 seconds and 010 milliseconds.
    EXPECT_NE(testcommon::ReadWholeFile(folder + "/New.xml").find("<playtime>0m 00s:010</playtime>"), std::string::npos);

    // A link put there in place of the folder is not followed.
    fs::remove_all(runtime + "/sonavelle");
    fs::create_directories(Path("elsewhere"));
    // A directory link put where the folder was must make DiscInfoFolder return an empty path and
    // set an error, instead of using the link's target.
    fs::create_directory_symlink(Path("elsewhere"), runtime + "/sonavelle");
    EXPECT_EQ(CCDProjectView::DiscInfoFolder(&error), "");
    EXPECT_FALSE(error.empty());
    if (old)
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

// Saving a new project asks in the program's own dialog (Return saves there), first in
// the documents folder, then in the folder a project was last saved in; a saved project's
// "save as" starts in its own folder.
TEST_F(CDProjectTest, TheSaveDialogIsTheProgramsAndStartsInASensibleFolder) {
    // A second scratch folder, so the test can tell "last saved folder" apart from "the project's
    // own folder".
    const std::string other = Path("anderswo");
    fs::create_directories(other);
    fs::create_directories(win::GetDocumentsFolder());
    std::vector<std::string> shown;
    // Each answer records the folder the dialog opened in, then moves to the given folder and
    // saves under the given name.
    auto saveAs = [&](const std::string& folder, const std::string& name) {
        prompt.OperateModal([&shown, folder, name](CDialog& d) {
            auto* files = dynamic_cast<CExSaveDialog*>(&d);
            ASSERT_NE(files, nullptr) << "the program's own save dialog";
            shown.push_back(files->GetFolder());
            ASSERT_TRUE(files->NavigateTo(folder));
            d.SetDlgItemText(CExFileDialog::kNameId, name);
            d.SendMessage(WM_COMMAND, IDOK);
        });
    };
    CCDProjectDoc* first = NewProject();
    ASSERT_TRUE(first->AddTrackFromFile(Wav("a.wav", 4410, 44100)));
    saveAs(dir, "Erstes");
    // Saving an untitled project opens the dialog, and ".cdp" is added to the typed name.
    ASSERT_TRUE(first->DoFileSave());
    EXPECT_EQ(first->GetPathName(), Path("Erstes.cdp"));
    EXPECT_TRUE(fs::exists(Path("Erstes.cdp")));

    CCDProjectDoc* second = NewProject();
    ASSERT_TRUE(second->AddTrackFromFile(Wav("b.wav", 4410, 44100)));
    // The second project's dialog opens where the first was saved, but this project is saved into
    // the other folder.
    saveAs(other, "Zweites");
    ASSERT_TRUE(second->DoFileSave());
    EXPECT_TRUE(fs::exists(other + "/Zweites.cdp"));

    saveAs(dir, "Kopie");
    // An empty path makes DoSave ask, as "save as" does. For the first project the dialog opens in
    // its own folder, even though the last save went to the other folder.
    ASSERT_TRUE(first->DoSave(std::string()));
    EXPECT_EQ(first->GetPathName(), Path("Kopie.cdp"));
    ASSERT_EQ(shown.size(), 3u);
    // The three recorded start folders are the documents folder, the folder of the last saved
    // project, and the project's own folder.
    EXPECT_EQ(fs::path(shown[0]), fs::path(win::GetDocumentsFolder()));
    EXPECT_EQ(fs::path(shown[1]), fs::path(dir)) << "where the last project went";
    EXPECT_EQ(fs::path(shown[2]), fs::path(dir)) << "the project's own folder";
}

}  // namespace
}  // namespace cdprojectdoctest
