// The CD project's window in the running editor on a display: three WAV files added
// through the open dialog, the toolbar with its texts, the status panes, a row dragged,
// the disc properties dialog, the save question on close, and the saved project opened
// again. Screenshots (cd-project*.png, cd-properties.png) are left in the build folder.
#include <wx/aui/auibar.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/panel.h>

#include <filesystem>

#include "AppTestSupport.h"
#include "CdGuiTestSupport.h"
#include "cd/CDProjectDoc.h"
#include "cd/CDPropertiesDlg.h"
#include "cd/CDResources.h"
#include "cd/SourceWindowName.h"
#include "platform/ui/wx/WxHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "shell/ChildFrame.h"
#include "services/ExFileDialog.h"
#include "shell/MainFrame.h"
#include "tests/common/ToneWav.h"
#include "tests/common/WxTestSupport.h"

namespace cdprojectguitest {
namespace {

using apptest::TestApp;

// Each test runs in a freshly emptied temp folder, with the user prompt replaced by a scripted
// one, so dialogs and message boxes are answered from the test's script. TearDown puts the
// previous prompt back.
class CDProjectGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a display the wx tests cannot run, so they are skipped rather than failed.
        if (!cdguitest::WxStarted()) GTEST_SKIP() << "no display";
        apptest::PrepareAppStart();
        ASSERT_NO_FATAL_FAILURE(testcommon::SetUpMachineHive());
        // Turning off the startup dialog keeps it from appearing as a modal dialog that no script
        // answers.
        apptest::SetProfileInt("General", "EnableStartupDialog", 0);
        screen = &GetUserPrompt();
        SetUserPrompt(&prompt);
        folder = win::GetTempPath() + "cd-gui";
        // The folder is emptied so that files from an earlier run cannot show up in the open
        // dialog or satisfy the check that the saved file exists.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        // The prompt is restored only when SetUp got as far as saving it; a skipped test leaves it
        // null.
        if (screen) SetUserPrompt(screen);
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing during teardown.
        std::filesystem::remove_all(folder, ec);
    }
    void Start(TestApp& app) {
        ASSERT_TRUE(app.InitInstance()) << app.LastStep();
        frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd);
        ASSERT_NE(frame, nullptr);
        // Waits until the main window is actually shown, since the following steps need visible
        // windows.
        ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(frame)->IsShownOnScreen(); }));
    }
    void Finish(TestApp& app) {
        app.CloseAllDocuments(false);
        // The wx window is taken before DestroyWindow, so the test can still wait for it to
        // disappear afterwards.
        wxWindow* window = app.m_pMainWnd ? WxWindowOf(app.m_pMainWnd) : nullptr;
        if (app.m_pMainWnd) app.m_pMainWnd->DestroyWindow();
        EXPECT_TRUE(testcommon::PumpUntilDestroyed(window));
        app.ExitInstance();
    }
    static std::map<UINT, std::string> StatusTexts(CCDProjectView* view) {
        std::map<UINT, std::string> texts;
        auto* child = dynamic_cast<CChildFrame*>(view->GetParentFrame());
        CStatusBar* bar = child ? child->GetStatusBar() : nullptr;
        if (!bar) return texts;
        // The panes are updated from the child frame first, so the texts match the current
        // selection and tracks.
        bar->UpdatePanes(child);
        // Keyed by pane id; the map is empty when the view has no child frame or no status bar.
        for (int i = 0; i < bar->GetCount(); ++i) texts[bar->GetItemID(i)] = bar->GetPaneText(i);
        return texts;
    }
    static std::vector<std::string> ShownTitles(CCDProjectView* view) {
        std::vector<std::string> titles;
        auto* list = dynamic_cast<wxListCtrl*>(WxWindowOf(&view->GetTrackList()));
        // Reads each row's item text as UTF-8; gives an empty list when the track list is not a
        // wxListCtrl.
        for (long i = 0; list && i < list->GetItemCount(); ++i) titles.push_back(list->GetItemText(i).utf8_string());
        return titles;
    }

    IUserPrompt* screen = nullptr;
    ScriptedPrompt prompt;
    CMainFrame* frame = nullptr;
    std::string folder;
};

TEST_F(CDProjectGuiTest, AProjectOfThreeFilesIsShownSavedAndOpenedAgain) {
    // The status check below expects 00:00:03:000 for these three files together.
    for (const char* name : {"Intro.wav", "Ballade.wav", "Finale.wav"}) testcommon::WriteTone(folder + "/" + name, 44100);
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    // An empty path opens a new, untitled CD project.
    auto* doc = dynamic_cast<CCDProjectDoc*>(app.GetTemplate(CSonavelleApp::CDProjectTemplate)->OpenDocumentFile(""));
    ASSERT_NE(doc, nullptr);
    auto* view = dynamic_cast<CCDProjectView*>(doc->GetFirstView());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(view)->IsShownOnScreen(); }));

    // The toolbar: burn, erase, add, remove, play, properties and cover designer, with
    // the texts of three buttons; stop is not on it.
    auto* bar = dynamic_cast<wxAuiToolBar*>(WxWindowOf(&view->GetToolBar()));
    ASSERT_NE(bar, nullptr);
    std::vector<int> ids;
    // Separators are skipped and the wx ids are mapped back to the program's command ids, so the
    // check covers exactly the seven buttons and their order.
    for (size_t i = 0; i < bar->GetToolCount(); ++i)
        if (bar->FindToolByIndex(int(i))->GetKind() != wxITEM_SEPARATOR) ids.push_back(FromWxCommandId(bar->FindToolByIndex(int(i))->GetId()));
    EXPECT_EQ(ids, (std::vector<int>{389, 33087, 32819, 32816, 1401, 33001, 33081}));
    EXPECT_EQ(bar->FindTool(ToWxCommandId(IDC_CD_BURN))->GetLabel(), "CD brennen");
    EXPECT_EQ(bar->FindTool(ToWxCommandId(IDC_CD_ADD_FILE))->GetLabel(), "Importieren");
    EXPECT_EQ(bar->FindTool(ToWxCommandId(IDC_CD_COVER))->GetLabel(), "Inlayra");

    // The handler is queued before the command that opens the modal dialog. It goes to the test
    // folder, picks the first file type and highlights the three files before confirming, and
    // Remaining then shows that it was used.
    prompt.OperateModal([&](CDialog& d) {
        auto& dialog = static_cast<CExOpenDialog&>(d);
        dialog.NavigateTo(folder);
        dialog.ChooseType(0);
        dialog.HighlightNames({"Intro.wav", "Ballade.wav", "Finale.wav"});
        dialog.SendMessage(WM_COMMAND, IDOK);
    });
    view->SendMessage(WM_COMMAND, IDC_CD_ADD_FILE);
    EXPECT_EQ(prompt.Remaining(), 0u);
    ASSERT_EQ(doc->GetTracks().size(), 3u);
    ASSERT_EQ(ShownTitles(view).size(), 3u);
    // Selecting the second row gives the "1 von 3" marked-tracks pane text.
    view->GetTrackList().UserSelect({1});
    std::map<UINT, std::string> status = StatusTexts(view);
    EXPECT_EQ(status[374], "1 von 3 Spuren sind markiert");
    EXPECT_EQ(status[200], "Gesamtdauer der CD ist 00:00:03:000");
    cdguitest::Shoot(frame, "cd-project.png");

    // The first row dragged onto the last.
    CTrackList& list = view->GetTrackList();
    list.PeerBeginDrag(0);
    list.DragOverRow(2);
    list.EndDrag();
    // Comparing the last shown title with the document's last track checks that view and document
    // agree after the move. The order is kept so the reopened project can be compared with it.
    const std::vector<std::string> order = ShownTitles(view);
    EXPECT_EQ(order.back(), doc->GetTracks().back().Title());
    EXPECT_EQ(order.size(), 3u);

    // The disc properties on screen.
    CCDTextInfo text;
    text[CCDTextInfo::Title] = "Konzert";
    text[CCDTextInfo::Genre] = "jazz";
    // The dialog is created modeless here, so it can be shown and photographed without blocking
    // the test.
    CCDPropertiesDlg properties(&text);
    ASSERT_TRUE(properties.Create(IDD_CD_PROPERTIES));
    properties.ShowWindow(SW_SHOW);
    ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(&properties)->IsShownOnScreen(); }));
    cdguitest::Shoot(&properties, "cd-properties.png");
    // The genre stored as "jazz" appears as "Jazz" in the genre list.
    EXPECT_EQ(properties.GetDlgItem(CCDPropertiesDlg::kGenreList)->GetWindowText(), "Jazz");
    properties.DestroyWindow();

    // Closing the changed project asks; Yes saves it under the name the user gives, in
    // the program's own save dialog.
    const std::string path = folder + "/Konzert.cdp";
    // The Yes answer and the save-dialog handler are both queued before the close, in the order
    // they will be asked.
    prompt.AnswerMessage(IDYES);
    prompt.OperateModal([&](CDialog& d) {
        auto* files = dynamic_cast<CExSaveDialog*>(&d);
        ASSERT_NE(files, nullptr);
        ASSERT_TRUE(files->NavigateTo(folder));
        d.SetDlgItemText(CExFileDialog::kNameId, "Konzert");
        d.SendMessage(WM_COMMAND, IDOK);
    });
    view->GetParentFrame()->SendMessage(WM_CLOSE);
    // The test pumps until the CD template holds no documents, meaning the save and the close have
    // both finished.
    ASSERT_TRUE(testcommon::PumpUntil([&] { return app.GetTemplate(CSonavelleApp::CDProjectTemplate)->GetDocuments().empty(); }));
    // Exactly one message box may have been shown, the save question.
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{AFX_IDP_ASK_TO_SAVE});
    ASSERT_TRUE(std::filesystem::exists(path));

    auto* again = dynamic_cast<CCDProjectDoc*>(app.OpenDocumentFile(path));
    ASSERT_NE(again, nullptr);
    auto* reopened = dynamic_cast<CCDProjectView*>(again->GetFirstView());
    ASSERT_NE(reopened, nullptr);
    ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(reopened)->IsShownOnScreen(); }));
    // The reopened list must match the order after the drag, so the move was saved; a freshly
    // opened project is unmodified.
    EXPECT_EQ(ShownTitles(reopened), order);
    EXPECT_FALSE(again->IsModified());
    cdguitest::Shoot(frame, "cd-project-reopened.png");
    Finish(app);
}

// Resolves the GTK and GDK functions by name once into statics, then returns the X11 id of the
// widget's GDK window. A missing function, widget or handle gives 0.
unsigned long XWindowOf(wxWindow* w) {
    static auto gdkWindow = GtkFunction<void* (*)(void*)>("gtk_widget_get_window");
    static auto xid = GtkFunction<unsigned long (*)(void*)>("gdk_x11_window_get_xid");
    void* gdk = gdkWindow && w && w->GetHandle() ? gdkWindow(w->GetHandle()) : nullptr;
    return gdk && xid ? xid(gdk) : 0;
}

TEST(CDProjectSourceWindow, AudioHandedOverIsNamedAfterTheTitleAboveItsSourceWindow) {
    if (!cdguitest::WxStarted()) GTEST_SKIP() << "no display";
    // The title holds non-ASCII characters, so the name must come back as UTF-8 unchanged.
    auto* source = new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8("Aufnahme 7.wav – Quelle"));
    auto* inner = new wxPanel(source);
    source->Show();
    ASSERT_TRUE(testcommon::PumpUntil([&] { return inner->IsShownOnScreen(); }));
    // Syncing with the display makes the new window known to the X server before its id is used.
    testcommon::SyncWithDisplay();
    const unsigned long window = XWindowOf(inner);
    ASSERT_NE(window, 0u);
    // The id belongs to the inner panel, yet the expected name is the title of the frame above it.
    EXPECT_EQ(SourceWindowName(std::uint32_t(window)), "Aufnahme 7.wav – Quelle");
    // Zero and an id with no window behind it both give an empty name rather than an error.
    EXPECT_EQ(SourceWindowName(0), "");
    EXPECT_EQ(SourceWindowName(0x7ffffff0u), "") << "a window that does not exist";
    source->Destroy();
    // Waits until the frame is really gone, so it does not outlive the test.
    EXPECT_TRUE(testcommon::PumpUntilDestroyed(source));
}

}  // namespace
}  // namespace cdprojectguitest
