// The restoration wizard in the running editor on a display: opened by its command on
// the import page with Back and Next disabled, the restoration page with a file and its
// tracks, the file export page, and the question on closing. Screenshots
// (wizard-*.png) are left in the build folder.
#include <sndfile.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <functional>

#include "../cd/CdGuiTestSupport.h"
#include "AppTestSupport.h"
#include "WizardGuiSupport.h"
#include "WizardTestSupport.h"
#include "platform/ui/ControlInterfaces.h"
#include "platform/controls/wx/ControlViews.h"
#include "platform/ui/wx/WxHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "processing/ProgressDlg.h"
#include "shell/MainFrame.h"
#include "tests/common/ToneWav.h"
#include "tests/common/WxTestSupport.h"
#include "wizards/CleaningWizDoc.h"
#include "wizards/ExportPages.h"
#include "wizards/RestorationExport.h"
#include "wizards/ImportPages.h"
#include "wizards/RestorationIds.h"
#include "wizards/RestorationPage.h"
#include "wizards/RestorationTracks.h"
#include "wizards/WizardView.h"
#include "tests/common/WavFiles.h"

namespace wizardguitest {
namespace {

using apptest::TestApp;

using cdguitest::Shoot;

// Progress dialogs run on the screen; questions come from the script, and a test may
// look at the screen as each message is asked.
class WizardPrompt : public ScriptedPrompt {
public:
    // Progress dialogs go to the prompt that was active before the test, so they really run and
    // show on the display; every other dialog, and progress dialogs too when `screen` is null,
    // gets its answer from the script.
    int RunModal(CDialog& dialog) override {
        if (dynamic_cast<CProgressDlg*>(&dialog) && screen) return screen->RunModal(dialog);
        return ScriptedPrompt::RunModal(dialog);
    }
    // The hook sees each request before the scripted answer is taken, so a test can look at the
    // wizard's state while the message is being asked; the answer itself still comes from the
    // script.
    int ShowMessage(const MessageRequest& request) override {
        if (onMessage) onMessage(request);
        return ScriptedPrompt::ShowMessage(request);
    }
    // The prompt that was installed before the test, stored by SetUp; TearDown puts it back.
    IUserPrompt* screen = nullptr;
    // Optional observer of each message; an empty function means messages are only answered, not
    // watched.
    std::function<void(const MessageRequest&)> onMessage;
};

class WizardGuiTest : public ::testing::Test {
protected:
    // Without a display the test is skipped before anything is changed. The current prompt must be
    // stored before the scripted one replaces it, or progress dialogs and TearDown would have
    // nothing to go back to.
    void SetUp() override {
        if (!wizardgui::WxStarted()) GTEST_SKIP() << "no display";
        apptest::PrepareAppStart();
        ASSERT_NO_FATAL_FAILURE(testcommon::SetUpMachineHive());
        prompt.screen = &GetUserPrompt();
        SetUserPrompt(&prompt);
        tone = win::GetTempPath() + "wizard-gui-tone.wav";
        // 4 * 44100 = 176400 samples, long enough for the tracks the tests add later, the last of
        // which ends at sample 132300.
        testcommon::WriteTone(tone, 4 * 44100);
    }
    // After a skip `screen` is still null, so the global prompt is left as it was. Removal reports
    // through `ec` instead of throwing, so a tone that was never written is ignored.
    void TearDown() override {
        if (prompt.screen) SetUserPrompt(prompt.screen);
        std::error_code ec;
        std::filesystem::remove(tone, ec);
    }

    WizardPrompt prompt;
    std::string tone;
};

// Button `id` of the import page, clicked with the mouse once it is on screen.
void ClickImportButton(CMainFrame* frame, CWizardView* view, int id) {
    // A real mouse click through xdotool, so the click takes the toolkit's own event path instead
    // of calling the page's handler. The frame is raised and repainted first so the button is on
    // top and its screen rectangle is current. For a rectangle of 100..180 by 40..70 the pointer
    // goes to 140, 55.
    CWnd* button = view->GetCurrentPage()->GetDlgItem(id);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(button)->IsShownOnScreen(); }));
    WxWindowOf(frame)->Raise();
    testcommon::RepaintAndSync(WxWindowOf(frame));
    const RECT r = button->GetWindowRect();
    ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string((r.left + r.right) / 2) + " " +
                           std::to_string((r.top + r.bottom) / 2) + " click 1 </dev/null").c_str()),
              0);
}

// Walks the restoration wizard through its pages on screen, checking the buttons' states, the
// track list and the close question.
TEST_F(WizardGuiTest, TheWizardWalksFromImportToFileExportAndAsksBeforeClosing) {
    TestApp app;
    CMainFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(wizardgui::StartEditor(app, frame));

    // The same command that OpenRestorationWizard sends; exactly one wizard document must result.
    frame->SendMessage(WM_COMMAND, 32917);
    CDocTemplate* wizards = app.GetTemplate(CSonavelleApp::RestorationTemplate);
    ASSERT_EQ(wizards->GetDocuments().size(), 1u);
    auto* doc = dynamic_cast<CCleaningWizDoc*>(wizards->GetDocuments().front());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetTitle(), "Restaurationsassistent");
    auto* view = dynamic_cast<CWizardView*>(doc->GetFirstView());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(view->GetCurrentPage())->IsShownOnScreen(); }));
    EXPECT_EQ(view->GetCurrentPage()->GetPageID(), 109);
    EXPECT_FALSE(view->GetBackWindow().IsWindowEnabled());
    EXPECT_FALSE(view->GetNextWindow().IsWindowEnabled());
    Shoot(frame, "wizard-import.png");

    // A file and two more tracks in it, then the restoration page.
    ASSERT_TRUE(doc->InsertAudioFile(tone, 0, true));
    // Two tracks at samples 0..44100 and 88200..132300, both inside the tone. Together with the
    // file's own track, the page below lists three rows.
    ASSERT_TRUE(AddTrack(doc->GetWave(), 0, 44100));
    ASSERT_TRUE(AddTrack(doc->GetWave(), 88200, 132300));
    ASSERT_TRUE(view->SetActivePage(CRestorationPage::IDD));
    auto* page = static_cast<CRestorationPage*>(view->GetCurrentPage());
    ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(page)->IsShownOnScreen(); }));
    EXPECT_EQ(page->GetTrackList().GetItemCount(), 3);
    EXPECT_TRUE(view->GetBackWindow().IsWindowEnabled());
    EXPECT_TRUE(view->GetNextWindow().IsWindowEnabled());
    Shoot(frame, "wizard-restoration.png");
    // Nothing cut off: the lengths fit their column, the play buttons their captions.
    CListCtrl& tracks = page->GetTrackList();
    // Column 1 holds the lengths; each text plus 8 pixels must stay narrower than the column.
    for (int row = 0; row < tracks.GetItemCount(); ++row)
        EXPECT_LT(tracks.GetStringWidth(tracks.GetItemText(row, 1)) + 8, tracks.GetColumnWidth(1)) << row;
    for (int id : {1163, 1212, 1211}) {
        wxWindow* button = WxWindowOf(page->GetDlgItem(id));
        ASSERT_NE(button, nullptr);
        // The caption is read through the control's interface and converted from BSTR to UTF-8, so
        // wx measures the text the button really shows.
        CComQIPtr<IButtonCtrl> control(page->GetDlgItem(id)->GetControlUnknown());
        ASSERT_TRUE(control);
        CComBSTR caption;
        control->GetCaption(&caption);
        const wxString text = wxString::FromUTF8(BstrToUtf8(caption).c_str());
        // The 16-pixel image, its gap and the text, with a margin on each side.
        EXPECT_LT(button->GetTextExtent(text).x + 16 + 4 + 2 * 4, button->GetSize().x) << text;
    }
    // The filters' switches on the page's blue.
    for (int id : {1145, 1146}) EXPECT_TRUE(wizardgui::ShowsPageColour(page, id, page->m_backgroundColor));

    // The page's own Next handling runs first, then the test jumps straight to page 405.
    page->OnNext();
    ASSERT_TRUE(view->SetActivePage(405));
    ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(view->GetCurrentPage())->IsShownOnScreen(); }));
    Shoot(frame, "wizard-file-export.png");

    // Closing asks first; No keeps the window, Yes closes it.
    prompt.AnswerMessage(IDNO).AnswerMessage(IDYES);
    // Both closes go to the same child frame. After the first, answered No, the document stays;
    // after the second, answered Yes, the frame may go away only once events are pumped, hence the
    // wait.
    CFrameWnd* child = view->GetParentFrame();
    child->SendMessage(WM_CLOSE);
    EXPECT_EQ(wizards->GetDocuments().size(), 1u);
    child->SendMessage(WM_CLOSE);
    EXPECT_TRUE(testcommon::PumpUntil([&] { return wizards->GetDocuments().empty(); }));
    // Both questions came from the same message resource, 289.
    EXPECT_EQ(prompt.MessageIds(), (std::vector<UINT>{289, 289}));

    wizardgui::EndEditor(app);
}

// Weiter on the file export page writes every track through the progress dialogs on
// screen and then says that and where the files were written.
TEST_F(WizardGuiTest, TheFileExportSaysWhereItWroteTheTracks) {
    TestApp app;
    CMainFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(wizardgui::StartEditor(app, frame));
    // Registered after the editor has started and before the wizard opens.
    ASSERT_NO_FATAL_FAILURE(wizardtest::RegisterFilterLibrary());  // the processing's graph
    CDocTemplate* wizards = nullptr;
    CCleaningWizDoc* doc = nullptr;
    CWizardView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(wizardgui::OpenRestorationWizard(app, frame, wizards, doc, view));
    ASSERT_TRUE(doc->InsertAudioFile(tone, 0, true));
    ASSERT_TRUE(AddTrack(doc->GetWave(), 0, 44100));
    ASSERT_TRUE(view->SetActivePage(CRestorationPage::IDD));
    ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(view->GetCurrentPage())->IsShownOnScreen(); }));
    view->GetCurrentPage()->OnNext();
    ASSERT_TRUE(view->SetActivePage(restoration::kFileExportPage));
    auto* page = static_cast<CFileExportPage*>(view->GetCurrentPage());
    ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(page)->IsShownOnScreen(); }));
    // A scratch folder for the export; the album name below becomes a subfolder of it.
    const std::string folder = dochar::ScratchFolder("wizard-export");
    CWnd* types = page->GetDlgItem(CFileExportPage::kTypes);
    // Selects the entry whose extension is wav; if several match, the last one wins, and if none
    // does, the selection is left as it was.
    for (int i = 0; i < types->GetCount(); ++i)
        if (FileTypeExtension(types->GetLBText(i)) == "wav") types->SetCurSel(i);
    // Called directly so that the page takes up the new selection.
    page->OnTypeChange();
    page->SetDlgItemText(CFileExportPage::kFolder, folder);
    page->SetDlgItemText(CFileExportPage::kAlbum, "Konzert");

    std::vector<MessageRequest> messages;
    prompt.onMessage = [&](const MessageRequest& m) { messages.push_back(m); };
    // The export shows its progress dialogs on screen through WizardPrompt, so the test waits,
    // with a longer limit of 60, for the closing message.
    view->OnNextClicked();
    ASSERT_TRUE(testcommon::PumpUntil([&] { return !messages.empty(); }, 60));
    prompt.onMessage = nullptr;
    // Only the summary may be asked; no error or question came up during the export.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].stringId, CFileExportPage::IDS_TRACKS_WRITTEN);
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/Konzert"))
        written.push_back(entry.path().filename().string());
    std::sort(written.begin(), written.end());
    // One written file per track of the wave.
    EXPECT_EQ(written.size(), ListTracks(doc->GetWave()).size());
    // The folder, then one line per file in track order.
    const std::string head = "Die Spuren wurden in den Ordner " + folder + "/Konzert geschrieben:\n";
    // rfind with position 0 only matches at the start, so this is a prefix test on the message
    // text.
    ASSERT_EQ(messages[0].text.rfind(head, 0), 0u) << messages[0].text;
    std::vector<std::string> named;
    std::stringstream lines(messages[0].text.substr(head.size()));
    for (std::string line; std::getline(lines, line);) named.push_back(line);
    // Both lists are sorted, so names are compared as a set, whatever order the message gives them
    // in.
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, written);
    // After the export the wizard moves on to the export page by itself.
    EXPECT_TRUE(testcommon::PumpUntil([&] { return view->GetCurrentPage()->GetPageID() == restoration::kExportPage; }));

    prompt.AnswerMessage(IDYES);
    view->GetParentFrame()->SendMessage(WM_CLOSE);
    EXPECT_TRUE(testcommon::PumpUntil([&] { return wizards->GetDocuments().empty(); }));
    std::error_code ec;
    // Removes the folder with its album subfolder and files, ignoring errors.
    std::filesystem::remove_all(folder, ec);
    wizardgui::EndEditor(app);
}

// Opens WAV files of different formats through the file page and checks that the document keeps
// each file's format.
TEST_F(WizardGuiTest, AnOpenedFileKeepsItsRateChannelsAndResolution) {
    TestApp app;
    CMainFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(wizardgui::StartEditor(app, frame));
    const struct {
        const char* name;
        int channels, rate, format;
        SHORT bits;
    } files[] = {
        {"mono 48 kHz, 24 bits", 1, 48000, SF_FORMAT_PCM_24, 24},
        {"stereo 22.05 kHz, 16 bits", 2, 22050, SF_FORMAT_PCM_16, 16},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = win::GetTempPath() + "wizard-source.wav";
        // A tenth of a second: 48000 / 10 * 1 = 4800 samples for mono, and 22050 / 10 * 2 = 4410
        // interleaved values, or 2205 frames, for stereo. This is why GetLength is expected to be
        // rate / 10.
        const std::vector<float> samples(std::size_t(f.rate / 10 * f.channels), 0.25f);
        ASSERT_TRUE(testcommon::WriteWav(path, samples, f.rate, f.channels, SF_FORMAT_WAV | f.format));

        CDocTemplate* wizards = nullptr;
        CCleaningWizDoc* doc = nullptr;
        CWizardView* view = nullptr;
        ASSERT_NO_FATAL_FAILURE(wizardgui::OpenRestorationWizard(app, frame, wizards, doc, view));
        // The import page's "Datei" button leads to the file page, where the file is chosen.
        ASSERT_NO_FATAL_FAILURE(ClickImportButton(frame, view, CImportPage::kFile));
        ASSERT_TRUE(testcommon::PumpUntil([&] { return view->GetCurrentPage()->GetPageID() == restoration::kFilePage; }));
        // Only an expectation, so a misplaced page is reported but the rest of the check still
        // runs.
        EXPECT_TRUE(testcommon::PumpUntil([&] { return testcommon::PlacedByGtk(WxWindowOf(view->GetCurrentPage())->GetParent()); }))
            << "the file page came on screen without its place";
        auto* files = static_cast<CFileOpenPage*>(view->GetCurrentPage());
        // Choosing a file is simulated: the list's selected path is set, then the page gets the
        // list's chosen notification with the list as sender.
        files->GetFiles().m_strSelectedPath = path;
        NMHDR header{};
        header.hwndFrom = files->GetFiles().GetSafeHwnd();
        files->SendMessage(WM_NOTIFY, kShellNotifyChosen, reinterpret_cast<LPARAM>(&header));
        // The switch to the restoration page happens during SendMessage, so the test checks it
        // without pumping.
        ASSERT_EQ(view->GetCurrentPage()->GetPageID(), restoration::kRestorationPage);
        EXPECT_EQ(doc->GetChannelCount(), f.channels);
        EXPECT_EQ(doc->GetSampleRate(), f.rate);
        EXPECT_EQ(doc->GetResolution(), f.bits);
        EXPECT_EQ(doc->GetLength(), f.rate / 10);

        prompt.AnswerMessage(IDYES);
        view->GetParentFrame()->SendMessage(WM_CLOSE);
        // Each round closes its wizard so that the next round's OpenRestorationWizard finds
        // exactly one document.
        ASSERT_TRUE(testcommon::PumpUntil([&] { return wizards->GetDocuments().empty(); }));
        std::filesystem::remove(path);
    }
    wizardgui::EndEditor(app);
}


// The import page's last button, clicked without the help installed: the connection page
// is on screen behind the message that says so (the wizard stood empty behind it, the
// page being shown only once the message had closed).
TEST_F(WizardGuiTest, WithoutItsHelpTheConnectionPageStandsBehindTheMessage) {
    TestApp app;
    CMainFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(wizardgui::StartEditor(app, frame));
    // The program's resources without their help folder (the others are read at the start).
    const std::string withoutHelp = win::GetTempPath() + "ohne-hilfe";
    std::filesystem::create_directories(withoutHelp);
    // The variable's earlier value is saved. The Restore object below puts it back, or unsets it,
    // when the scope ends, including when an ASSERT returns early.
    const char* before = std::getenv("SONAVELLE_RESOURCE_DIR");
    const std::string kept = before ? before : "";
    setenv("SONAVELLE_RESOURCE_DIR", withoutHelp.c_str(), 1);
    struct Restore {
        bool had;
        std::string value;
        ~Restore() {
            if (had) setenv("SONAVELLE_RESOURCE_DIR", value.c_str(), 1);
            else unsetenv("SONAVELLE_RESOURCE_DIR");
        }
    } restore{before != nullptr, kept};

    CDocTemplate* wizards = nullptr;
    CCleaningWizDoc* doc = nullptr;
    CWizardView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(wizardgui::OpenRestorationWizard(app, frame, wizards, doc, view));
    std::vector<std::string> messages;
    bool pageBehind = false;
    // Records each message and whether the connection page was already on screen at the moment it
    // was asked.
    prompt.onMessage = [&](const MessageRequest& m) {
        messages.push_back(m.text);
        CWizardPage* page = view->GetCurrentPage();
        pageBehind = page && page->GetPageID() == restoration::kConnectionPage && WxWindowOf(page)->IsShownOnScreen();
    };
    ASSERT_NO_FATAL_FAILURE(ClickImportButton(frame, view, CImportPage::kHelp));
    ASSERT_TRUE(testcommon::PumpUntil([&] { return !messages.empty(); }));
    prompt.onMessage = nullptr;
    // The expected text names the missing project file under the temporary resource folder.
    EXPECT_EQ(messages, std::vector<std::string>{"Die Hilfe ist nicht installiert: " + withoutHelp +
                                                 "/help/sonavelle.hhp wurde nicht gefunden."});
    EXPECT_TRUE(pageBehind) << "the connection page was not on screen behind the message";
    EXPECT_EQ(view->GetCurrentPage()->GetPageID(), restoration::kConnectionPage);

    // The close question is answered Yes so the wizard goes before the editor ends.
    prompt.AnswerMessage(IDYES);
    view->GetParentFrame()->SendMessage(WM_CLOSE);
    EXPECT_TRUE(testcommon::PumpUntil([&] { return wizards->GetDocuments().empty(); }));
    wizardgui::EndEditor(app);
}

}  // namespace
}  // namespace wizardguitest
