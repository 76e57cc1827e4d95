// The application's commands and services, headless: the open dialog's filter and the
// folder it remembers, the template a path goes to, audio handed to the program, the
// device settings, the build number, the shop address, a driver that cannot be made,
// CD projects from regions, the panes that follow the active view and keeping awake.
#include <chrono>
#include <fstream>
#include <thread>

#include "AppTestSupport.h"
#include "DocHarness.h"
#include "cd/CDProjectDoc.h"
#include "common/engine/Services.h"
#include "editor/AudioDoc.h"
#include "editor/AudioDocIds.h"
#include "editor/WaveView.h"
#include "multitrack/MultitrackDoc.h"
#include "multitrack/MultitrackView.h"
#include "platform/controls/MultitrackCtrlControl.h"
#include "platform/controls/WaveDisplayCtrl.h"
#include "shell/AppTemplates.h"
#include "services/ViewLink.h"
#include "shell/AffiliateFile.h"
#include "services/ExFileDialog.h"
#include "shell/MainFrame.h"
#include "shell/PluginListRefresh.h"
#include "tests/common/ThreadWait.h"

namespace apptest {
namespace {

using AppCommandsTest = AppTest;

// Every file the tests write goes under the directory named by TMPDIR, so the paths built from
// this are the same strings the assertions later compare against.
std::string Sandbox() { return std::string(getenv("TMPDIR")); }

// Writes the single character "x". The temporary stream is closed at the end of the statement, so
// the file is complete before the next line opens or lists it.
void Touch(const std::string& path) { std::ofstream(path) << "x"; }

// Builds an editable wave holding exactly the given samples. dochar::MakeAudio makes the source,
// and Assign copies its whole length from frame 0. Returns null if either object could not be
// created, so callers check the result before use.
CComPtr<IEditableWave> EditableWith(const std::vector<float>& samples, LONG rate, SHORT channels) {
    CComPtr<IEditableWave> wave;
    wave.CoCreateInstance(CLSID_EditableWave);
    CComPtr<IWaveData> audio = dochar::MakeAudio(samples, rate, channels);
    LONGLONG frames = 0;
    // Both objects are checked before GetLength is called on the source or Assign on the wave. The
    // frame count GetLength reports is what makes Assign take every frame rather than a part.
    if (!wave || !audio) return nullptr;
    audio->GetLength(&frames);
    wave->Assign(audio, 0, frames);
    return wave;
}

using testcommon::WaitFor;

// The audio-only filter must lack the document types. The full filter must be that same string
// with the three document entries inserted straight after the all-files entry.
TEST_F(AppCommandsTest, OpenFilterPutsDocumentTypesBehindAllFilesUnlessAudioOnly) {
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    const std::string audio = app.BuildOpenFilterString(true);
    const std::string all = app.BuildOpenFilterString(false);
    const std::string extra = "Audioeffektketten-Datei (*.qfc)|*.qfc|CD Projekt-Datei (*.cdp)|*.cdp|"
                              "Sonavelle Mehrspur-Dateien (*.msf)|*.msf|";
    EXPECT_EQ(audio.find("*.qfc"), std::string::npos);
    // The all-files entry is located so the block after it can be compared exactly.
    const std::size_t at = all.find("Alle Dateien (*.*)|*.*|");
    ASSERT_NE(at, std::string::npos) << all;
    // 23 is the length of "Alle Dateien (*.*)|*.*|": 18 characters for the label plus 5 for
    // "|*.*|". The substring that follows must be the document block itself.
    EXPECT_EQ(all.substr(at + 23, extra.size()), extra);
    // The sizes differ by exactly the extra block, so nothing else in the two filters differs.
    EXPECT_EQ(all.size(), audio.size() + extra.size());
    Finish(app);
}

TEST_F(AppCommandsTest, OpenDialogRemembersTheFolderOfTheChosenFiles) {
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    const std::string music = Sandbox() + "/Musik";
    std::filesystem::create_directories(music);
    Touch(music + "/a.wav");
    Touch(music + "/b.wav");
    struct Case {
        std::vector<std::string> names;
    } cases[] = {{{"a.wav"}}, {{"a.wav", "b.wav"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.size());
        prompt.Clear();
        // The queued handler runs when PromptForFiles shows its dialog. It navigates, selects the
        // names, picks filter 0 and confirms with OK.
        prompt.OperateModal([&](CDialog& d) {
            auto& dlg = static_cast<CExOpenDialog&>(d);
            dlg.NavigateTo(music);
            dlg.HighlightNames(c.names);
            dlg.ChooseType(0);
            dlg.SendMessage(WM_COMMAND, IDOK);
        });
        // The vector starts with one entry, so the checks below show that chosen paths are
        // appended after it rather than replacing it: the first chosen file lands at index 1.
        std::vector<std::string> paths{"schon da"};
        ASSERT_TRUE(app.PromptForFiles(paths, false, "", true, true));
        ASSERT_EQ(paths.size(), c.names.size() + 1);
        EXPECT_EQ(paths[1], music + "/a.wav");
        // One file or several: the folder they are in.
        EXPECT_EQ(app.GetProfileString("General", "LastAudioDir"), music);
    }
    // Cancel stores nothing.
    app.WriteProfileString("General", "LastAudioDir", "/anders");
    // The remembered folder is set to a known value first, so the check after the cancel shows it
    // was not overwritten.
    prompt.Clear();
    prompt.AnswerModal(IDCANCEL);
    std::vector<std::string> paths;
    // A cancelled dialog returns false and adds nothing to the vector.
    EXPECT_FALSE(app.PromptForFiles(paths, true, "", false, true));
    EXPECT_TRUE(paths.empty());
    EXPECT_EQ(app.GetProfileString("General", "LastAudioDir"), "/anders");
    Finish(app);
}

TEST_F(AppCommandsTest, OptionsSheetShowsItsPagesAndStoresWhatWasChanged) {
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    std::vector<std::string> titles;
    prompt.Clear();
    // This handler runs when command 332 below puts the sheet up modally. It records every page
    // title, then edits a control on the second page and confirms with OK.
    prompt.OperateModal([&](CDialog& d) {
        auto& sheet = static_cast<CPropertySheet&>(d);
        EXPECT_EQ(sheet.GetCaption(), "Einstellungen");
        for (CPropertyPage* page : sheet.Pages()) titles.push_back(page->GetPageTitle());
        // Page 1 is created and activated before its control 1236 gets text. Setting the text of a
        // page that was never created would have nothing to write into.
        ASSERT_TRUE(sheet.EnsurePageCreated(1, &sheet));
        ASSERT_TRUE(sheet.SetActivePage(1));
        sheet.Pages()[1]->SetDlgItemText(1236, "8");
        sheet.SendMessage(WM_COMMAND, IDOK);
    });
    // Sends command 332, which must open the options sheet handled above.
    app.m_pMainWnd->SendMessage(WM_COMMAND, 332);
    // Zero unanswered prompts means the queued handler was actually consumed by that command.
    EXPECT_EQ(prompt.Unanswered(), 0);
    EXPECT_EQ(titles, (std::vector<std::string>{"Editor", "Ansicht", "Verzeichnisse", "FreeDB"}));
    // The "8" typed into control 1236 must end up as the stored GridLineCount.
    EXPECT_EQ(app.GetProfileInt("General", "GridLineCount", 0), 8u);
    // The default 7 comes back only if EnableDragAndDrop was never written.
    EXPECT_EQ(app.GetProfileInt("General", "EnableDragAndDrop", 7), 7u) << "a page never opened writes nothing";
    Finish(app);
}

TEST_F(AppCommandsTest, OpenDocumentFileChoosesTheTemplateByExtension) {
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    // The extension is upper-case, so choosing the template must not depend on the case of the
    // extension.
    const std::string chain = Sandbox() + "/chain.QFC";
    Touch(chain);
    // The wave documents are counted first, so opening the chain can be shown to add exactly one
    // recording.
    const std::size_t waves = app.GetTemplate(CSonavelleApp::WaveTemplate)->GetDocuments().size();
    // A chain goes into the chain pane (an empty file is none: 414 with its path), and a
    // new recording opens for it to work on.
    prompt.Clear();
    // The chain file is not a valid chain, yet the call still returns a document.
    EXPECT_NE(app.OpenDocumentFile(chain), nullptr);
    // Exactly one message is shown, 414, and its text must contain the full path of the file.
    ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>{414});
    EXPECT_NE(prompt.Asked()[0].text.find(chain), std::string::npos) << prompt.Asked()[0].text;
    EXPECT_EQ(app.GetTemplate(CSonavelleApp::WaveTemplate)->GetDocuments().size(), waves + 1);

    // Each row pairs a file name with the template its extension selects: .cdp with the CD project
    // template, .msf with the multitrack template.
    const std::pair<std::string, CSonavelleApp::TemplateIndex> rows[] = {
        {"projekt.cdp", CSonavelleApp::CDProjectTemplate}, {"sitzung.msf", CSonavelleApp::MultitrackTemplate}};
    for (const auto& [name, index] : rows) {
        SCOPED_TRACE(name);
        const std::string path = Sandbox() + "/" + name;
        Touch(path);
        prompt.Clear();
        // The framework's own failure message is acknowledged automatically, because no answer is
        // queued for it.
        prompt.SetAutoAcknowledge(true);
        // An empty file is no project or session: the document of their template says
        // so, and nothing opens in their place.
        EXPECT_EQ(app.OpenDocumentFile(path), nullptr);
        // Only the framework's failed-to-open message appears.
        EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{AFX_IDP_FAILED_TO_OPEN_DOC});
        // The selected template keeps no half-opened document.
        EXPECT_TRUE(app.GetTemplate(index)->GetDocuments().empty());
        // No extra recording is opened in place of the failed file; the count is still the one
        // left by the chain above.
        EXPECT_EQ(app.GetTemplate(CSonavelleApp::WaveTemplate)->GetDocuments().size(), waves + 1);
    }
    Finish(app);
}

TEST_F(AppCommandsTest, AudioWithMoreThanTwoChannelsIsRefused) {
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    CComPtr<IEditableWave> wave;
    ASSERT_TRUE(SUCCEEDED(wave.CoCreateInstance(CLSID_EditableWave)));
    // The wave is set to 4 channels at 44100 Hz and 16 bits, which is over the two-channel limit.
    ASSERT_TRUE(SUCCEEDED(wave->SetFormat(44100, 4, 16)));
    const std::size_t before = app.GetTemplate(CSonavelleApp::WaveTemplate)->GetDocuments().size();
    prompt.Clear();
    // A mask of 0xFFFF hands the audio over whole. The call must fail and show only
    // IDS_TOO_MANY_CHANNELS.
    EXPECT_FALSE(app.OpenAudioData("Vier", nullptr, wave, 0xFFFF));
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_TOO_MANY_CHANNELS});
    // A refused wave leaves the number of wave documents unchanged.
    EXPECT_EQ(app.GetTemplate(CSonavelleApp::WaveTemplate)->GetDocuments().size(), before);
    Finish(app);
}

// Audio that says it has 0.1 s of stereo but whose samples cannot be read, as a wave
// whose storage went away; every edit of it fails.
class UnreadableWave : public ComObject<UnreadableWave, IEditableWave, IWaveData> {
public:
    HRESULT BeginEdit(LONG, BSTR) override { return E_FAIL; }
    HRESULT EndEdit() override { return E_FAIL; }
    HRESULT Remove(LONGLONG, LONGLONG) override { return E_FAIL; }
    HRESULT Insert(LONGLONG, IUnknown*, LONGLONG, LONGLONG) override { return E_FAIL; }
    HRESULT InsertWave(LONGLONG, IUnknown*) override { return E_FAIL; }
    HRESULT Assign(IUnknown*, LONGLONG, LONGLONG) override { return E_FAIL; }
    HRESULT Clear() override { return E_FAIL; }
    HRESULT SetFormat(LONG, SHORT, SHORT) override { return E_FAIL; }
    // The comma operator stores 16 bits through the pointer and then yields S_OK. The same pattern
    // is used by the other getters that succeed.
    HRESULT GetResolution(SHORT* bits) override { return *bits = 16, S_OK; }
    HRESULT CopyTo(IUnknown*, LONGLONG, LONGLONG) override { return E_FAIL; }
    HRESULT TransferTo(IUnknown*) override { return E_FAIL; }
    HRESULT GetPeaks(LONGLONG, LONGLONG, SAFEARRAY*) override { return E_FAIL; }
    HRESULT SetOutputDriver(IUnknown*) override { return S_OK; }
    HRESULT Close() override { return S_OK; }
    // Read always fails, so any code that tries to fetch samples from this object fails at that
    // point, even though format and length look valid.
    HRESULT Read(LONGLONG, SAFEARRAY*) override { return E_FAIL; }
    HRESULT Seek(LONGLONG, LONGLONG) override { return E_FAIL; }
    // Reports 44100 Hz stereo. Together with the 4410 frames from GetLength this makes 0.1 s, as
    // the class comment says.
    HRESULT GetFormat(LONG* rate, SHORT* channels) override { return *rate = 44100, *channels = 2, S_OK; }
    HRESULT GetLength(LONGLONG* frames) override { return *frames = 4410, S_OK; }
    // Open succeeds and hands back cursor 1. Only Read, Seek and the editing calls fail.
    HRESULT Open(LONGLONG* cursor) override { return *cursor = 1, S_OK; }
    HRESULT Close(LONGLONG) override { return S_OK; }
};

// A new session whose first track holds one clip of 4410 frames at frame 1000.
class SessionClipTest : public AppCommandsTest {
protected:
    // Runs the whole setup as a void helper. Its ASSERTs return only from this function, so every
    // caller wraps it in ASSERT_NO_FATAL_FAILURE to stop when the setup fails.
    void StartWithClip(TestApp& app) {
        ASSERT_TRUE(app.InitInstance()) << app.LastStep();
        // The answer is queued before the new-session command runs, so whatever that command asks
        // is answered without a modal wait.
        AnswerNewSession();
        app.OnFileNewSession();
        // The new session is taken as the first document of the multitrack template.
        session = dynamic_cast<CMultitrackDoc*>(app.GetTemplate(CSonavelleApp::MultitrackTemplate)->GetDocuments().front());
        ASSERT_NE(session, nullptr);
        dochar::RegisterEngine();  // the file filters the clip is read through
        const std::string take = Sandbox() + "/Clip.wav";
        // Writes 4410 mono samples of 0.25 at 44100 Hz, which is 0.1 s. The later peak checks
        // expect exactly 0.25 before the edit.
        dochar::WriteWav(take, dochar::MakeAudio(std::vector<float>(4410, 0.25f), 44100, 1));
        LONGLONG length = 0;
        // Imports the file as a clip starting at frame 1000. The write-back test later checks that
        // the clip start stays at 1000.
        ASSERT_EQ(session->ImportFileAsClip(take, 1000, 0, &length), S_OK);
        ASSERT_EQ(session->GetMixer()->GetTrack(0, &track), S_OK);
        // The clip is reached through the key of the track's first clip. The key is kept so later
        // tests can ask the track for the clip's start and end.
        ASSERT_EQ(track->GetFirstClipPosition(&key), S_OK);
        ASSERT_EQ(track->GetClipAt(key, &clip), S_OK);
        view = dynamic_cast<CMultitrackView*>(session->GetFirstView());
        ASSERT_NE(view, nullptr);
    }
    // The members below are filled only by StartWithClip and stay null or zero until it has run.
    CMultitrackDoc* session = nullptr;
    CComPtr<ITrack> track;
    LONGLONG key = 0;
    CComPtr<IUnknown> clip;
    CMultitrackView* view = nullptr;
};

// "Clip bearbeiten…" on a clip of a new session: the editor holds the clip's audio linked
// to the clip. Closed unchanged it asks nothing; edited, every way of closing asks 580 and
// Yes puts the edit into the session, which then has something to save.
TEST_F(SessionClipTest, AnEditedClipGoesBackIntoItsSessionHoweverItsWindowCloses) {
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(StartWithClip(app));
    CComQIPtr<IWaveSource> source(clip);
    ASSERT_TRUE(source);
    CDocTemplate* waves = app.GetTemplate(CSonavelleApp::WaveTemplate);
    // Opens the clip in the editor. It returns the newly added wave document, or null unless
    // exactly one wave document was added by the call.
    auto openClip = [&]() -> CAudioDoc* {
        const std::size_t before = waves->GetDocuments().size();
        view->OpenClipInEditor(clip);
        if (waves->GetDocuments().size() != before + 1) return nullptr;
        return dynamic_cast<CAudioDoc*>(waves->GetDocuments().back());
    };

    CAudioDoc* doc = openClip();
    ASSERT_NE(doc, nullptr);
    // The editor document is linked to the very clip object that was opened.
    EXPECT_EQ(doc->GetClipLink(), clip.p);
    EXPECT_FALSE(doc->IsModified());
    prompt.Clear();
    // Closing the frame of an unchanged clip editor must ask nothing and must remove the document.
    doc->GetFirstView()->GetParentFrame()->SendMessage(WM_CLOSE);
    EXPECT_TRUE(prompt.MessageIds().empty());
    ASSERT_EQ(std::count(waves->GetDocuments().begin(), waves->GetDocuments().end(), doc), 0);

    enum class Way { Tab, FileClose, Exit };
    // Each round removes the first 1000 frames of the clip. The expected length goes 4410, then
    // 3410, 2410 and 1410, and the clip's end follows it.
    LONGLONG clipLength = 4410;
    for (Way way : {Way::Tab, Way::FileClose, Way::Exit}) {
        SCOPED_TRACE(int(way));
        // The session is marked unmodified at the start of each round, so the check at the end
        // shows the write-back of this round alone.
        session->SetModifiedFlag(false);
        doc = openClip();
        ASSERT_NE(doc, nullptr);
        IEditableWave* wave = doc->GetWave();
        // The removal is wrapped in BeginEdit and EndEdit under the undo name "Löschen". Each call
        // must succeed.
        ASSERT_EQ(wave->BeginEdit(-1, CComBSTR("Löschen")), S_OK);
        ASSERT_EQ(wave->Remove(0, 1000), S_OK);
        ASSERT_EQ(wave->EndEdit(), S_OK);
        // The document is also flagged as modified, so every closing path treats it as edited.
        doc->SetModifiedFlag(true);
        clipLength -= 1000;
        prompt.Clear();
        // Answers are consumed in the order asked: Yes to the clip question first, then, for Exit
        // only, Cancel to the session's save question so the application keeps running.
        prompt.AnswerMessage(IDYES);
        if (way == Way::Exit) prompt.AnswerMessage(IDCANCEL);  // the session's own question: stay
        switch (way) {
        case Way::Tab:
            doc->GetFirstView()->GetParentFrame()->SendMessage(WM_CLOSE);
            break;
        case Way::FileClose:
            doc->OnCmdMsg(ID_FILE_CLOSE, CN_COMMAND, nullptr, nullptr);
            break;
        case Way::Exit:
            app.m_pMainWnd->SendMessage(WM_CLOSE);
            break;
        }
        if (way == Way::Exit) {
            // The clips are asked before their sessions, so the session's question knows the edit.
            EXPECT_EQ(prompt.MessageIds(), (std::vector<UINT>{IDS_UPDATE_CLIP, AFX_IDP_ASK_TO_SAVE}));
            // After the Yes, the clip document is no longer modified, but it is still open because
            // exit was cancelled. It is closed directly so the count check below holds for this
            // way too.
            EXPECT_FALSE(doc->IsModified());
            doc->OnCloseDocument();
        } else {
            EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_UPDATE_CLIP});
        }
        EXPECT_EQ(std::count(waves->GetDocuments().begin(), waves->GetDocuments().end(), doc), 0);
        LONGLONG written = 0;
        // The clip's source must now have the shortened length, for example 3410 frames after the
        // first round.
        source->GetLength(&written);
        EXPECT_EQ(written, clipLength);
        LONGLONG start = 0, end = 0;
        track->GetClipStart(key, &start, &end);
        // The start stays at 1000 and only the end moves, for example to 1000 + 3410 = 4410 after
        // the first round.
        EXPECT_EQ(start, 1000);
        EXPECT_EQ(end, 1000 + clipLength);
        EXPECT_TRUE(session->IsModified());
    }
    // No edits back: the session keeps what it had.
    doc = openClip();
    ASSERT_NE(doc, nullptr);
    doc->SetModifiedFlag(true);
    prompt.Clear();
    // The answer is No to the clip question, so the edit is dropped. The document still closes and
    // no other question follows.
    prompt.AnswerMessage(IDNO);
    doc->OnCmdMsg(ID_FILE_CLOSE, CN_COMMAND, nullptr, nullptr);
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_UPDATE_CLIP});
    EXPECT_EQ(std::count(waves->GetDocuments().begin(), waves->GetDocuments().end(), doc), 0);
    Finish(app);
}

// A clip whose first half was muted in its editor: after 580's Yes the session draws the
// new audio at once, from the engine's buckets and from the samples alike, though the
// clip's length stayed.
TEST_F(SessionClipTest, TheSessionDrawsAWrittenBackClipAtOnce) {
    RegisterMultitrackControls();  // the session's display
    RegisterWaveControls();        // the clip editor's selection
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(StartWithClip(app));
    ASSERT_TRUE(view->GetDisplay());
    // The display is used directly to read the peaks the session would draw.
    auto& display = *static_cast<MultitrackControl*>(view->GetDisplay());
    CComQIPtr<IWaveSource> source(clip);
    // The clip's file is read in the background. The loop polls IsReleased every millisecond for
    // up to two minutes before measuring any peaks.
    const auto decoded = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (VARIANT_BOOL done = VARIANT_FALSE; source->IsReleased(&done) == S_OK && !done;) {
        ASSERT_LT(std::chrono::steady_clock::now(), decoded) << "the clip's file is still being read";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    struct Zoom {
        int columns;  // over the clip's 4410 frames
    } zooms[] = {{4}, {8}, {100}};
    auto firstHalfPeak = [&](int columns) {
        // Each column takes two floats. The absolute value of both is used, so the sign of either
        // bound does not matter.
        std::vector<float> peaks(std::size_t(columns) * 2);
        display.Sync();  // as a paint does
        // The range is cut to a whole multiple of the column count so every column covers the same
        // number of frames. For example, 4 columns cover 1102 × 4 = 4408 frames, and 100 columns
        // cover 44 × 100 = 4400.
        EXPECT_TRUE(display.ClipPeaks(key, 0, 4410 / columns * columns, columns, peaks.data()));
        float peak = 0;
        // Only the columns well inside the first half are read: columns/2 - 1, but at least 1.
        // That gives 1 column for a zoom of 4, 3 for 8 and 49 for 100, staying clear of the column
        // that holds the muted edge at frame 2205.
        for (int c = 0; c < std::max(columns / 2 - 1, 1); ++c)
            peak = std::max({peak, std::abs(peaks[2 * c]), std::abs(peaks[2 * c + 1])});
        return peak;
    };
    // Before the edit, every zoom shows the imported level of 0.25.
    for (const Zoom& z : zooms) EXPECT_FLOAT_EQ(firstHalfPeak(z.columns), 0.25f) << z.columns;

    CDocTemplate* waves = app.GetTemplate(CSonavelleApp::WaveTemplate);
    view->OpenClipInEditor(clip);
    auto* doc = dynamic_cast<CAudioDoc*>(waves->GetDocuments().back());
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->GetClipLink(), clip.p);
    // Bearbeiten › Stummschalten over the first half.
    auto* wave = dynamic_cast<CWaveView*>(doc->GetFirstView());
    ASSERT_NE(wave, nullptr);
    // Frames 0 to 2205 are exactly half of the clip's 4410 frames.
    wave->SetSelection(CSection(0, 2205));
    wave->SendMessage(WM_COMMAND, 1300);
    ASSERT_TRUE(doc->IsModified());
    prompt.Clear();
    prompt.AnswerMessage(IDYES);
    doc->GetFirstView()->GetParentFrame()->SendMessage(WM_CLOSE);
    // Only the clip question is asked; the session is not asked to save.
    ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_UPDATE_CLIP});

    // After the write-back, the first half must read exactly zero at every zoom, with only the
    // sync that a paint does in between.
    for (const Zoom& z : zooms) EXPECT_EQ(firstHalfPeak(z.columns), 0.0f) << z.columns;
    Finish(app);
}

// The session's window closed before its clip's: the edit has no session to go to.
TEST_F(SessionClipTest, AnEditedClipWhoseSessionIsClosedIsAskedAboutAsARecording) {
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(StartWithClip(app));
    CDocTemplate* waves = app.GetTemplate(CSonavelleApp::WaveTemplate);
    view->OpenClipInEditor(clip);
    auto* doc = dynamic_cast<CAudioDoc*>(waves->GetDocuments().back());
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->GetClipLink(), clip.p);
    IEditableWave* wave = doc->GetWave();
    ASSERT_EQ(wave->BeginEdit(-1, CComBSTR("Löschen")), S_OK);
    ASSERT_EQ(wave->Remove(0, 1000), S_OK);
    ASSERT_EQ(wave->EndEdit(), S_OK);
    doc->SetModifiedFlag(true);

    prompt.Clear();
    // The No answers the session's save question when the session window closes, so the session is
    // discarded while the clip editor stays open.
    prompt.AnswerMessage(IDNO);  // the session's own question: not saved
    session->GetFirstView()->GetParentFrame()->SendMessage(WM_CLOSE);
    // The multitrack template must be empty before the clip editor is closed.
    ASSERT_TRUE(app.GetTemplate(CSonavelleApp::MultitrackTemplate)->GetDocuments().empty());

    // Closing the clip asks what any edited recording asks (580's Yes could only fail),
    // and the answer is carried out.
    prompt.Clear();
    prompt.AnswerMessage(IDNO);
    doc->GetFirstView()->GetParentFrame()->SendMessage(WM_CLOSE);
    // Only the ordinary save question is asked, never IDS_UPDATE_CLIP. The No then closes the
    // document without saving.
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{AFX_IDP_ASK_TO_SAVE});
    EXPECT_EQ(std::count(waves->GetDocuments().begin(), waves->GetDocuments().end(), doc), 0);
    Finish(app);
}

TEST_F(AppCommandsTest, HandedAudioThatCannotBeTakenIsReportedAndLeavesNoDocument) {
    RegisterWaveControls();
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    CDocTemplate* waves = app.GetTemplate(CSonavelleApp::WaveTemplate);
    // Mask 0xFFFF inserts the audio whole and mask 0x0003 goes through the paste command. Both
    // must fail on the unreadable wave.
    for (DWORD mask : {0xFFFFu, 0x0003u}) {  // inserted whole, and through the paste command
        SCOPED_TRACE(mask);
        const std::size_t before = waves->GetDocuments().size();
        CComPtr<IEditableWave> audio(static_cast<IEditableWave*>(new UnreadableWave));
        prompt.Clear();
        EXPECT_FALSE(app.OpenAudioData("Kaputt", nullptr, audio, mask));
        // Other messages may come first, but the last one shown must be IDS_AUDIO_NOT_TAKEN.
        ASSERT_FALSE(prompt.MessageIds().empty());
        EXPECT_EQ(prompt.MessageIds().back(), IDS_AUDIO_NOT_TAKEN);
        // Neither way leaves a document behind.
        EXPECT_EQ(waves->GetDocuments().size(), before);
    }
    Finish(app);
}

TEST_F(AppCommandsTest, HandedAudioGoesInWholeOrThroughPasteAndTheUsersClipboardStays) {
    RegisterWaveControls();  // the paste goes through the wave view's display
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    // A two-sample mono wave is put on the clipboard with mask 0xFFFF, so the checks below can see
    // whether the paste path disturbs it.
    CComPtr<IEditableWave> copied = EditableWith({0.5f, 0.5f}, 44100, 1);
    app.SetClipboardWave(copied);
    app.SetClipboardChannelMask(0xFFFF);
    const std::vector<float> stereo = {0.125f, -0.125f, 0.25f, -0.25f, 0.375f, -0.375f};
    const struct {
        DWORD mask;
        std::vector<float> samples;
    } cases[] = {{0xFFFF, stereo}, {0x0003, stereo}};  // whole, and through the paste command
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        CComPtr<IEditableWave> audio = EditableWith(stereo, 44100, 2);
        ASSERT_TRUE(app.OpenAudioData("Übergabe", nullptr, audio, c.mask));
        CDocument* doc = app.GetTemplate(CSonavelleApp::WaveTemplate)->GetDocuments().back();
        EXPECT_EQ(doc->GetTitle(), "Übergabe");
        // Handed audio has never been saved, so the new document starts out modified.
        EXPECT_TRUE(doc->IsModified());
        EXPECT_EQ(dochar::ReadAll(GetDocumentWave(doc)), c.samples);
        // After the paste path, the user's clipboard wave and mask are back to what they were
        // before.
        EXPECT_EQ(app.GetClipboardWave(), copied.p);
        EXPECT_EQ(app.GetClipboardChannelMask(), 0xFFFFu);
    }
    Finish(app);
}

TEST_F(AppCommandsTest, RegionsBecomeTheTracksOfANewCDProject) {
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    // Three seconds at 48000 Hz, which is 144000 samples. Each value is i % 1000 / 1000, so the
    // slices taken out for the tracks can be compared sample for sample.
    std::vector<float> ramp(48000 * 3);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i % 1000) / 1000.0f;
    CComPtr<IEditableWave> wave = EditableWith(ramp, 48000, 1);
    ASSERT_TRUE(wave);
    CComQIPtr<IAnchorList> anchors(wave);
    ASSERT_TRUE(anchors);
    // Adds one anchor of the given kind at a position with a name. Only anchors that are regions
    // get a length.
    auto add = [&](REFCLSID kind, LONGLONG position, LONGLONG length, const char* name) {
        CComPtr<IBaseAnchor> anchor;
        ASSERT_TRUE(SUCCEEDED(anchor.CoCreateInstance(kind)));
        anchor->SetPosition(position);
        if (CComQIPtr<IRegion> region(anchor); region) region->SetLength(length);
        CComBSTR text(name);
        anchor->SetName(text);
        anchors->Add(anchor, nullptr);
    };
    CDocTemplate* projects = app.GetTemplate(CSonavelleApp::CDProjectTemplate);
    add(CLSID_Marker, 100, 0, "Marke");
    // A plain marker is no region, so no project is made.
    EXPECT_FALSE(app.CreateCDProjectFromRegions(wave)) << "no region, no project";
    EXPECT_TRUE(projects->GetDocuments().empty());

    // This region's name ends in ".wav", and its track title must come out as "Intro", without the
    // extension.
    add(CLSID_RegionMarker, 0, 48000, "Intro.wav");
    // A sampler loop must not become a track; only the two region markers do.
    add(CLSID_SamplerLoop, 10, 10, "Schleife");
    // A region with an empty name gets the title "Unbenannt".
    add(CLSID_RegionMarker, 96000, 24000, "");
    ASSERT_TRUE(app.CreateCDProjectFromRegions(wave));
    ASSERT_EQ(projects->GetDocuments().size(), 1u);
    auto* project = dynamic_cast<CCDProjectDoc*>(projects->GetDocuments().front());
    ASSERT_NE(project, nullptr);
    const auto& tracks = project->GetTracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].Title(), "Intro");
    EXPECT_EQ(tracks[1].Title(), "Unbenannt");
    // Lengths are converted to the disc rate: 48000 frames at 48 kHz become 44100, and 24000
    // become 22050, for a total of 66150.
    EXPECT_EQ(tracks[0].length, 44100);
    EXPECT_EQ(tracks[1].length, 22050);
    EXPECT_EQ(project->GetTotalLength(), 66150);
    // The source audio keeps the original 48 kHz samples of each region, unconverted: samples 0 to
    // 48000 and 96000 to 120000.
    EXPECT_EQ(dochar::ReadAll(tracks[0].sourceAudio), std::vector<float>(ramp.begin(), ramp.begin() + 48000));
    EXPECT_EQ(dochar::ReadAll(tracks[1].sourceAudio), std::vector<float>(ramp.begin() + 96000, ramp.begin() + 120000));
    Finish(app);
}

TEST_F(AppCommandsTest, ARegionThatCannotBeCopiedIsReportedAndMakesNoProject) {
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    CComPtr<IEditableWave> wave = EditableWith(std::vector<float>(1000, 0.5f), 44100, 1);
    ASSERT_TRUE(wave);
    CComQIPtr<IAnchorList> anchors(wave);
    const std::pair<LONGLONG, const char*> regions[] = {{0, "Gut"}, {900, "Zu lang"}};
    for (const auto& [position, name] : regions) {
        CComPtr<IBaseAnchor> anchor;
        ASSERT_TRUE(SUCCEEDED(anchor.CoCreateInstance(CLSID_RegionMarker)));
        anchor->SetPosition(position);
        // The second region runs from 900 to 1400, past the wave's 1000 frames.
        CComQIPtr<IRegion>(anchor)->SetLength(500);  // the second one runs past the end
        anchor->SetName(CComBSTR(name));
        anchors->Add(anchor, nullptr);
    }
    prompt.Clear();
    EXPECT_FALSE(app.CreateCDProjectFromRegions(wave));
    // Exactly one message is shown, and its text names the region that failed.
    ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_REGION_NOT_COPIED});
    EXPECT_NE(prompt.Asked()[0].text.find("Zu lang"), std::string::npos) << prompt.Asked()[0].text;
    // The region that could be copied does not produce a project either.
    EXPECT_TRUE(app.GetTemplate(CSonavelleApp::CDProjectTemplate)->GetDocuments().empty());
    Finish(app);
}

// Help is the book in the resource tree's help folder; a tree without it is named in
// the message. (Without a display nothing is shown; the program test opens the book.)
TEST_F(AppCommandsTest, HelpSaysWhenTheBookIsMissing) {
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    const std::string bare = Sandbox() + "/ohne-hilfe";
    std::filesystem::create_directories(bare);
    // The variable is saved first and restored after the loop, so later tests see the environment
    // as it was.
    const char* before = std::getenv("SONAVELLE_RESOURCE_DIR");
    const std::string kept = before ? before : "";
    const struct {
        std::string root;
        std::vector<UINT> messages;
    } cases[] = {{bare, {IDS_HELP_MISSING}}, {FindResourceRoot(), {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        setenv("SONAVELLE_RESOURCE_DIR", c.root.c_str(), 1);
        prompt.Clear();
        app.m_pMainWnd->SendMessage(WM_COMMAND, ID_HELP_FINDER);
        EXPECT_EQ(prompt.MessageIds(), c.messages);
        if (!c.messages.empty()) EXPECT_NE(prompt.Asked()[0].text.find(bare), std::string::npos) << prompt.Asked()[0].text;
    }
    if (before) setenv("SONAVELLE_RESOURCE_DIR", kept.c_str(), 1);
    else unsetenv("SONAVELLE_RESOURCE_DIR");
    Finish(app);
}

TEST_F(AppCommandsTest, PrintSetUpKeepsTheChosenPageForTheRunAndCancelChangesNothing) {
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    // These values are what the user picks with OK. The tests compare them as a whole.
    const PageSetup letterAcross{true, 2159, 2794};
    std::vector<PageSetup> offered;
    // Returns a handler that records the setup the dialog offered and then puts the choice into
    // it. The choice is captured by value because the handler runs later, when the command opens
    // the dialog.
    auto user = [&](PageSetup choice) {
        return [&offered, choice](CDialog& d) {
            auto& dialog = dynamic_cast<CPageSetupDialog&>(d);
            offered.push_back(dialog.m_setup);
            dialog.m_setup = choice;
        };
    };
    // The three answers are consumed in order by the three print set-up commands below.
    prompt.AnswerModal(IDOK, user(letterAcross));
    prompt.AnswerModal(IDCANCEL, user(PageSetup{false, 1480, 2100}));
    prompt.AnswerModal(IDOK, user(letterAcross));
    for (int i = 0; i < 3; ++i) app.m_pMainWnd->SendMessage(WM_COMMAND, ID_FILE_PRINT_SETUP);
    EXPECT_EQ(prompt.Remaining(), 0u);
    // A4 upright at first, then what was last chosen with OK.
    EXPECT_EQ(offered, (std::vector<PageSetup>{PageSetup{}, letterAcross, letterAcross}));
    EXPECT_EQ(app.GetPageSetup(), letterAcross);
    Finish(app);
}

TEST(CDProject, TrackLengthsAreScaledToTheDiscRate) {
    const struct {
        std::int64_t frames, rate, expected;
    } cases[] = {{44100, 44100, 44100},        {48000, 48000, 44100}, {1, 96000, 0},
                 {3, 96000, 1},                {0, 44100, 0},         {1, 88199, 0},         {100, 0, 0},
                 {INT64_C(1) << 50, 192000, INT64_C(258605134852915)}};
    // Frames are converted to 44100 Hz and rounded down. For example, 3 frames at 96000 Hz give
    // 1.38, so 1; 1 frame at 88199 Hz gives 0.99999, so 0; rate 0 gives 0. For 2^50 frames at
    // 192000 Hz, the product with 44100 exceeds the range of int64, so the exact value is expected
    // only if the conversion avoids that overflow.
    for (const auto& c : cases) EXPECT_EQ(ScaleToDiscFrames(c.frames, c.rate), c.expected) << c.frames << "@" << c.rate;
}

TEST_F(AppCommandsTest, ViewLinksFollowTheActiveViewInTheOrderTheyWereAdded) {
    struct Link : CViewLink {
        Link(std::vector<std::string>& l, std::string n) : log(l), name(std::move(n)) {}
        void SetActiveView(CView* view) override { log.push_back(name + (view ? " Ansicht" : " keine")); }
        void OnActiveDocumentChanged() override { log.push_back(name + " neu"); }
        std::vector<std::string>& log;
        std::string name;
    };
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    std::vector<std::string> log;
    Link regions(log, "Bereiche"), chain(log, "Kette");
    app.AddViewLink(&regions);
    app.AddViewLink(&chain);
    // Adding the same link a second time must not add another call: the expected log has two
    // entries per event, not three.
    app.AddViewLink(&regions);
    CView view, other;
    app.SetActiveView(&view);
    app.RefreshViewLinks();
    // Forgetting a view that is not the active one changes nothing and logs nothing.
    app.ForgetActiveView(&other);
    // Forgetting the active view tells each link there is no view ("keine"), and the application's
    // active view becomes null.
    app.ForgetActiveView(&view);
    EXPECT_EQ(app.GetActiveView(), nullptr);
    app.RemoveViewLink(&regions);
    // After regions is removed, a refresh reaches only chain, which is the last "Kette neu" in the
    // log.
    app.RefreshViewLinks();
    EXPECT_EQ(log, (std::vector<std::string>{"Bereiche Ansicht", "Kette Ansicht", "Bereiche neu", "Kette neu",
                                             "Bereiche keine", "Kette keine", "Kette neu"}));
    // chain is removed before the local links go out of scope, because the application keeps only
    // their addresses.
    app.RemoveViewLink(&chain);
    Finish(app);
}

TEST_F(AppCommandsTest, KeepAwakeHoldsOneSleepInhibitorUntilCleared) {
    // A stand-in for the login manager's inhibitor that logs its start and its end.
    const std::string bin = Sandbox() + "/bin";
    std::filesystem::create_directories(bin);
    {
        // The script writes each argument on its own line to "started". It then blocks reading
        // stdin until the caller closes it, and finally writes one line to "ended". So "ended" has
        // content only after the application lets the process go.
        std::ofstream script(bin + "/systemd-inhibit");
        script << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" << Sandbox() << "/started\"\ncat >/dev/null\necho x >> \""
               << Sandbox() << "/ended\"\n";
    }
    // The script is made executable so that PATH lookup can run it.
    std::filesystem::permissions(bin + "/systemd-inhibit", std::filesystem::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    // The script's folder is put first on PATH, so this script is found before any system program
    // of the same name.
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    auto lines = [](const std::string& file) {
        std::ifstream in(file);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    };
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    app.SetKeepAwake(true);
    app.SetKeepAwake(true);
    EXPECT_TRUE(app.GetKeepAwake());
    // The test waits until the five argument lines of one run have been written.
    ASSERT_TRUE(WaitFor([&] { return lines(Sandbox() + "/started").size() >= 5; }));
    const std::vector<std::string> args = lines(Sandbox() + "/started");
    // Five lines exactly means the second request started no second process.
    EXPECT_EQ(args.size(), 5u) << "one inhibitor for two requests";
    EXPECT_EQ(args[0], "--what=sleep:idle");
    EXPECT_EQ(args[3], "--mode=block");
    // Nothing has ended while the flag is still set.
    EXPECT_TRUE(lines(Sandbox() + "/ended").empty());
    app.SetKeepAwake(false);
    EXPECT_TRUE(WaitFor([&] { return lines(Sandbox() + "/ended").size() == 1; })) << "the inhibitor ends with the flag";
    Finish(app);
    // PATH is restored only after Finish, so the application's shutdown still finds the same
    // script.
    setenv("PATH", path.c_str(), 1);
}

TEST_F(AppCommandsTest, DeviceSettingFallsBackToTheDefaultDrivers) {
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    CLSID cls{};
    LONG index = -1;
    // With nothing stored, recording falls back to the default recording driver and device index
    // 0.
    LoadAudioDeviceSetting(true, &cls, &index);
    EXPECT_EQ(cls, CLSID_DefaultRecordingDriver);
    EXPECT_EQ(index, 0);
    const BYTE shortValue[3] = {1, 2, 3};
    // A 3-byte value is too short to be a CLSID, so the default playback driver is used. The
    // stored device index 2 is still read.
    app.WriteProfileBinary("Playback Device", "DriverCLSID", shortValue, 3);
    app.WriteProfileInt("Playback Device", "DeviceIndex", 2);
    LoadAudioDeviceSetting(false, &cls, &index);
    EXPECT_EQ(cls, CLSID_DefaultPlaybackDriver);
    EXPECT_EQ(index, 2);
    Finish(app);
}

TEST_F(AppCommandsTest, ADriverThatCannotBeMadeFallsBackAsAtStartUp) {
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    IAudioOutputDriver* old = app.GetOutputDriver();
    ASSERT_NE(old, nullptr);
    // The chosen driver is gone: the null device plays, without a question.
    app.failing.push_back(CLSID_DefaultPlaybackDriver);
    prompt.Clear();
    EXPECT_TRUE(app.ReplaceOutputDriver());
    ASSERT_NE(app.GetOutputDriver(), nullptr);
    EXPECT_NE(app.GetOutputDriver(), old);
    EXPECT_TRUE(prompt.MessageIds().empty());
    // Not even the null device: the old driver stays and the user is told.
    IAudioOutputDriver* kept = app.GetOutputDriver();
    // The null driver fails too: the call returns false, keeps the current driver and shows
    // exactly one message.
    app.failing.push_back(CLSID_NullOutputDriver);
    EXPECT_FALSE(app.ReplaceOutputDriver());
    EXPECT_EQ(app.GetOutputDriver(), kept);
    EXPECT_EQ(prompt.MessageIds().size(), 1u);
    // Once nothing fails, replacing works again.
    app.failing.clear();
    EXPECT_TRUE(app.ReplaceOutputDriver());
    EXPECT_NE(app.GetOutputDriver(), nullptr);
    Finish(app);
}

// Plug-in scanners that log what they are asked to scan.
class LoggingDirectXScanner : public ComObject<LoggingDirectXScanner, IDirectXPluginScanner> {
public:
    explicit LoggingDirectXScanner(std::vector<std::string>& log) : log_(log) {}
    // Logs only the key it is given, so the test can see where the DirectX list is written.
    HRESULT Scan(BSTR key, void*, IPluginScanProgress*) override {
        log_.push_back("DirectX " + BstrToUtf8(key));
        return S_OK;
    }

private:
    std::vector<std::string>& log_;
};

class LoggingVstScanner : public ComObject<LoggingVstScanner, IVSTPluginScanner> {
public:
    explicit LoggingVstScanner(std::vector<std::string>& log) : log_(log) {}
    // Logs the folder and the key. It then writes a value named after the folder under
    // key\VST\Neu, so the test can follow the list from the key it was scanned into to where it
    // ends up.
    HRESULT Scan(BSTR folder, BSTR key, void*, IPluginScanProgress*) override {
        log_.push_back("VST " + BstrToUtf8(folder) + " " + BstrToUtf8(key));
        HKEY h = nullptr;
        if (RegCreateKeyEx(HKEY_CURRENT_USER, BstrToUtf8(key) + "\\VST\\Neu", 0, "", 0, KEY_ALL_ACCESS, nullptr, &h,
                           nullptr) == ERROR_SUCCESS) {
            RegSetStringValue(h, BstrToUtf8(folder), BstrToUtf8(folder) + "/a.so");
            RegCloseKey(h);
        }
        return S_OK;
    }

private:
    std::vector<std::string>& log_;
};

TEST_F(AppCommandsTest, PluginListsComeFromTheUsersFoldersOrElseTheMachinesEachScannedOnce) {
    std::vector<std::string> log;
    TestApp app;
    // The scanner classes are replaced by the logging ones before InitInstance runs.
    app.replaced.emplace_back(CLSID_DirectXPluginScanner,
                              [&] { return static_cast<IDirectXPluginScanner*>(new LoggingDirectXScanner(log)); });
    app.replaced.emplace_back(CLSID_VSTPluginScanner,
                              [&] { return static_cast<IVSTPluginScanner*>(new LoggingVstScanner(log)); });
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    const std::string plugins = std::string(kProductKey) + "\\Plug Ins";
    const std::string folders = std::string(kProductKey) + "\\VST Directories";
    // Two machine-wide VST folders are set. They are scanned only while the user has none of their
    // own.
    SetMachineString(folders, "Eins", "/opt/vst");
    SetMachineString(folders, "Zwei", "/usr/lib/vst");
    auto userValue = [](const std::string& key, const std::string& name, const std::string& value) {
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, key, 0, "", 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), ERROR_SUCCESS);
        ASSERT_EQ(RegSetStringValue(h, name, value), ERROR_SUCCESS);
        RegCloseKey(h);
    };
    auto oldListGone = [&] {
        HKEY h = nullptr;
        const bool there = RegOpenKeyEx(HKEY_CURRENT_USER, plugins + "\\VST\\Alt", 0, KEY_READ, &h) == ERROR_SUCCESS;
        if (there) RegCloseKey(h);
        return !there;
    };

    // A value of an old list is planted, and the refresh must remove it.
    userValue(plugins + "\\VST\\Alt", "Pfad", "/alt");
    app.RefreshPluginLists(true);
    EXPECT_TRUE(oldListGone());
    // The VST folders go to a key of their own first; their list replaces the old one at the end.
    const std::string scratch = CPluginListRefresh::ScratchKey();
    // Each machine folder is scanned into the scratch key, in order. The DirectX scan writes
    // straight into the plug-in key.
    EXPECT_EQ(log, (std::vector<std::string>{"VST /opt/vst " + scratch, "VST /usr/lib/vst " + scratch,
                                             "DirectX " + plugins}));
    // The entry written under the scratch key has moved into the plug-in key.
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, plugins + "\\VST\\Neu", "/usr/lib/vst"), "/usr/lib/vst/a.so");
    HKEY gone = nullptr;
    // The scratch key no longer exists after the refresh.
    EXPECT_NE(RegOpenKeyEx(HKEY_CURRENT_USER, scratch, 0, KEY_READ, &gone), ERROR_SUCCESS);

    // One string value of the user's hides the machine's list; a folder named twice is scanned once.
    log.clear();
    userValue(folders, "A", "/home/ich/vst");
    userValue(folders, "B", "/home/ich/vst");
    app.RefreshPluginLists(false);
    // The user's two values name the same folder, so only one VST scan runs. The machine folders
    // are not scanned, and with false no DirectX scan appears.
    EXPECT_EQ(log, std::vector<std::string>{"VST /home/ich/vst " + scratch});

    // Scanners that cannot be made are passed over without a message.
    log.clear();
    prompt.Clear();
    userValue(plugins + "\\VST\\Alt", "Pfad", "/alt");
    // Both scanner classes fail to be made: nothing is scanned, the old list is still removed, and
    // no message is shown.
    app.failing = {CLSID_DirectXPluginScanner, CLSID_VSTPluginScanner};
    app.RefreshPluginLists(true);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(oldListGone());
    EXPECT_TRUE(prompt.MessageIds().empty());
    Finish(app);
}

TEST_F(AppCommandsTest, BuildNumberIsTheVersionsThirdField) {
    const std::pair<const char*, WORD> rows[] = {
        {"6.0.0", 0}, {"6.0.37", 37}, {"6.2.1234.5", 1234}, {"6.1", 0}, {"6", 0}, {"", 0}};
    for (const auto& [version, build] : rows) EXPECT_EQ(BuildNumberOfVersion(version), build) << version;
    // The program's reported build must match the third field of its own version string.
    EXPECT_EQ(GetProductBuildNumber(), BuildNumberOfVersion(SONAVELLE_VERSION)) << "the program's own version";
}

TEST(AffiliateFile, OnlyAWebAddressOfTheShopElementIsTaken) {
    const struct {
        const char* xml;
        const char* url;
    } cases[] = {
        {"<?xml version=\"1.0\"?><affiliate><shop url=\"https://a.example/x?y=1&amp;z=2\"/></affiliate>",
         "https://a.example/x?y=1&z=2"},
        {"<!-- x --><affiliate id='7'>\n <shop url='http://b.example'></shop></affiliate>", "http://b.example"},
        {"<affiliate><inner><shop url=\"http://tief.example\"/></inner></affiliate>", ""},
        {"<andere><shop url=\"http://c.example\"/></andere>", ""},
        {"<affiliate><shop href=\"http://c.example\"/></affiliate>", ""},
        {"<affiliate><shop url=\"http://c.example\"", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadAffiliateShopUrl(c.xml), c.url) << c.xml;

    const std::pair<const char*, bool> addresses[] = {
        {"https://a.example/shop", true}, {"HTTP://a.example", true},   {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},        {"javascript:alert(1)", false}, {"http://", false},
        {"http://a b", false},            {"-x http://a.example", false}};
    for (auto [address, web] : addresses) EXPECT_EQ(IsWebAddress(address), web) << address;
}

TEST_F(AppCommandsTest, ShopAddressComesFromTheAffiliateFileOnlyWhenItIsAWebAddress) {
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    const std::string install = Sandbox() + "/install";
    std::filesystem::create_directories(install);
    // The install folder comes from the machine's product key, and the affiliate file is looked
    // for there.
    SetMachineString(kProductKey, "InstallDirectory", install);
    // String 431 is the address used whenever no usable one is found.
    const std::string fallback = app.LoadAppString(431);
    // Without an affiliate file, the stored fallback address is returned.
    EXPECT_EQ(app.GetShopAddress(), fallback);
    std::ofstream(install + "/Affiliate.xml") << "<affiliate><shop url=\"https://partner.example/s\"/></affiliate>";
    EXPECT_EQ(app.GetShopAddress(), "https://partner.example/s");
    // Each write replaces the whole file. A path that is no web address falls back.
    std::ofstream(install + "/Affiliate.xml") << "<affiliate><shop url=\"/usr/bin/xcalc\"/></affiliate>";
    EXPECT_EQ(app.GetShopAddress(), fallback);
    // Content that is not XML also falls back.
    std::ofstream(install + "/Affiliate.xml") << "kaputt";
    EXPECT_EQ(app.GetShopAddress(), fallback);
    Finish(app);
}

TEST_F(AppCommandsTest, DocumentCommandsAreEnabledAndBatchTitlesCount) {
    TestApp app;
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    auto* frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    // Each of these commands must be enabled when the main frame updates its UI.
    for (UINT id : {1000u, 33014u, 142u, 390u, 57601u, 1801u, 57667u, 57670u, 57606u, 332u, 57664u, 32949u, 32955u,
                    1405u, 32917u, 33003u}) {
        CCmdUI ui(id);
        ui.DoUpdate(frame, true);
        EXPECT_TRUE(ui.m_enabled) << id;
    }
    // The batch wizards are titled by a running number.
    frame->SendMessage(WM_COMMAND, 33003);
    frame->SendMessage(WM_COMMAND, 33003);
    EXPECT_EQ(Titles(app.GetTemplate(CSonavelleApp::BatchTemplate)),
              (std::vector<std::string>{"Stapelverarbeitung 1", "Stapelverarbeitung 2"}));
    Finish(app);
}

}  // namespace
}  // namespace apptest
