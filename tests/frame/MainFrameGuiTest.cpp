// The main frame on a display: the bars and panes it makes against the program's
// tables, its default layout (with a screenshot), its look, File > Open of a WAV, the
// pane commands on screen and full screen (maximised too, with a window manager on the
// display when openbox is installed).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include <wx/aui/auibar.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/menu.h>

#include "AppTestSupport.h"
#include "platform/ui/wx/WxHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "processing/ProgressDlg.h"
#include "shell/ExFileDialog.h"
#include "shell/MainFrame.h"
#include "tests/common/ToneWav.h"

namespace apptest {
namespace {

// The script answers the questions; progress dialogs run on screen as they do for the user.
class OnScreenProgressPrompt : public ScriptedPrompt {
public:
    int RunModal(CDialog& dialog) override {
        if (screen && dynamic_cast<CProgressDlg*>(&dialog)) return screen->RunModal(dialog);
        return ScriptedPrompt::RunModal(dialog);
    }
    IUserPrompt* screen = nullptr;
};

class MainFrameGuiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "frame_gui_tests";
        static char* argv[] = {name, nullptr};
        started_ = StartWxFramework(argc, argv);
    }
    void SetUp() override {
        if (!started_) GTEST_SKIP() << "no display";
        PrepareAppStart();
        // The engine's file filters come from the machine hive.
        ASSERT_NO_FATAL_FAILURE(testcommon::SetUpMachineHive());
        SetProfileInt("General", "EnableStartupDialog", 0);
        prompt.screen = &GetUserPrompt();
        SetUserPrompt(&prompt);
    }
    void TearDown() override { SetUserPrompt(prompt.screen); }
    static void Finish(CSonavelleApp& app) {
        app.CloseAllDocuments(false);
        if (app.m_pMainWnd) app.m_pMainWnd->DestroyWindow();
        PumpEvents(100);
        app.ExitInstance();
    }
    // Starts the application; its main frame is `frame` then.
    void Start(TestApp& app) {
        ASSERT_TRUE(app.InitInstance()) << app.LastStep();
        frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd);
        ASSERT_NE(frame, nullptr);
    }
    static bool started_;
    OnScreenProgressPrompt prompt;
    CMainFrame* frame = nullptr;
};
bool MainFrameGuiTest::started_ = false;

std::vector<UINT> Buttons(CToolBar& bar) {
    std::vector<UINT> ids;
    auto* tb = dynamic_cast<wxAuiToolBar*>(WxWindowOf(&bar));
    if (!tb) return ids;
    for (size_t i = 0; i < tb->GetToolCount(); ++i) {
        wxAuiToolBarItem* item = tb->FindToolByIndex(static_cast<int>(i));
        ids.push_back(item->GetKind() == wxITEM_SEPARATOR ? 0u : FromWxCommandId(item->GetId()));
    }
    return ids;
}

TEST_F(MainFrameGuiTest, BarsAndPanesAreThoseOfTheTablesInTheDefaultLayout) {
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    PumpEvents(400);

    const struct {
        CToolBar* bar;
        int id;
        const char* caption;
        std::vector<UINT> buttons;  // 0: separator
        bool shown;
    } toolbars[] = {
        {&frame->m_wndStandardBar, 59392, "Standard",
         {1000, 57601, 57603, 0, 57635, 57634, 57637, 0, 57643, 57644, 0, 328, 324, 32856, 257, 304, 0, 512}, true},
        {&frame->m_wndTransportBar, 59393, "Transport", {1400, 0, 1203, 252, 0, 1401, 1403, 1402, 1404, 275, 0, 239, 1204}, true},
        {&frame->m_wndVolumeBar, 59395, "Lautstärkesymbolleiste", {1300, 1301, 1302, 1303, 1304, 1305}, false},
        {&frame->m_wndEffectsBar, 59396, "Effektsymbolleiste",
         {1500, 32974, 1501, 1502, 1503, 1504, 1505, 1506, 1507, 1119, 33004}, false},
        {&frame->m_wndEnhancementBar, 59397, "Verbesserungssymbolleiste",
         {1600, 1601, 32958, 32868, 1602, 1604, 32952, 1605, 32913, 1606, 1607}, false},
        {&frame->m_wndChannelsBar, 59398, "Kanäle", {32929, 32930, 32931, 32932, 32933, 32934, 32935, 32936}, false},
    };
    for (const auto& t : toolbars) {
        SCOPED_TRACE(t.caption);
        ASSERT_NE(t.bar->GetSafeHwnd(), nullptr);
        EXPECT_EQ(t.bar->GetDlgCtrlID(), t.id);
        EXPECT_EQ(t.bar->GetWindowText(), t.caption);
        EXPECT_EQ(Buttons(*t.bar), t.buttons);
        EXPECT_EQ(frame->IsPaneVisible(t.bar), t.shown);
    }
    ASSERT_NE(frame->m_wndZoomBar.GetSafeHwnd(), nullptr);
    EXPECT_EQ(frame->m_wndZoomBar.GetDlgCtrlID(), 59394);
    EXPECT_EQ(frame->m_wndZoomBar.GetWindowText(), "Vertikale Vergrößerung");
    EXPECT_TRUE(frame->IsPaneVisible(&frame->m_wndZoomBar));
    EXPECT_EQ(frame->m_wndZoomBar.GetBarHeight(), frame->m_wndStandardBar.GetWindowRect().Height());
    // The status bar and the transport toolbar share an id; each is its own object.
    EXPECT_EQ(frame->m_wndStatusBar.GetDlgCtrlID(), 59393);
    EXPECT_EQ(frame->m_wndStatusBar.GetCount(), 2);
    EXPECT_EQ(frame->m_wndStatusBar.GetItemID(1), ID_INDICATOR_SCRL);

    const struct {
        CDockablePane* pane;
        int id;
        const char* caption;
        bool shown;
    } panes[] = {
        {&frame->m_wndLevelMeterPane, 59424, "Lautstärkemesser (Ausgabe)", true},
        {&frame->m_wndOutputVolumePane, 59431, "Lautstärke (Ausgabe)", true},
        {&frame->m_wndPositionPane, 59425, "Abspielposition", false},
        {&frame->m_wndFFTPane, 59426, "FFT-Analyse", true},
        {&frame->m_wndPhasePane, 59427, "Phasenkorrelationsanalyse", true},
        {&frame->m_wndRegionsPane, 59428, "Liste der Bereiche", true},
        {&frame->m_wndMarkersPane, 59429, "Liste der Marken", true},
        {&frame->m_wndChainPane, 59430, "Effektkette", true},
        {&frame->m_wndBrowserPane, 59433, "Datei-Browser", true},
    };
    for (const auto& p : panes) {
        SCOPED_TRACE(p.caption);
        ASSERT_NE(p.pane->GetSafeHwnd(), nullptr);
        EXPECT_EQ(p.pane->GetDlgCtrlID(), p.id);
        EXPECT_EQ(p.pane->GetWindowText(), p.caption);
        EXPECT_EQ(frame->IsPaneVisible(p.pane), p.shown);
    }
    // Of the regions' tab group the file browser is the tab in front.
    EXPECT_TRUE(WxWindowOf(&frame->m_wndBrowserPane)->IsShownOnScreen());
    EXPECT_FALSE(WxWindowOf(&frame->m_wndMarkersPane)->IsShownOnScreen());
    EXPECT_TRUE(WxWindowOf(&frame->m_wndLevelMeterPane)->IsShownOnScreen());
    EXPECT_FALSE(WxWindowOf(&frame->m_wndOutputVolumePane)->IsShownOnScreen());
    EXPECT_EQ(frame->GetLook(), FrameLook::Own);

    auto* wxframe = dynamic_cast<wxFrame*>(WxWindowOf(frame));
    ASSERT_NE(wxframe, nullptr);
    ASSERT_NE(wxframe->GetMenuBar(), nullptr);
    EXPECT_EQ(std::string(wxframe->GetMenuBar()->GetMenuLabelText(0).utf8_str()), "Datei");
    wxframe->SetSize(0, 0, 1200, 800);
    PumpEvents(300);
    const std::string shot = std::string(SONAVELLE_BUILD_DIR) + "/frame-default-layout.png";
    std::filesystem::remove(shot);
    EXPECT_TRUE(SaveWindowScreenshot(wxframe, shot));
    Finish(app);
}

TEST_F(MainFrameGuiTest, WithoutTheSkinSettingTheFrameIsLight) {
    SetProfileInt("General", "UseSkin", 0);
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    EXPECT_EQ(frame->GetLook(), FrameLook::Light);
    // The picture: the docking area is light grey, with none of the own look's pale blue.
    auto* wxframe = dynamic_cast<wxFrame*>(WxWindowOf(frame));
    ASSERT_NE(wxframe, nullptr);
    wxframe->SetSize(0, 0, 1200, 800);
    PumpEvents(300);
    const std::string shot = std::string(SONAVELLE_BUILD_DIR) + "/frame-light-layout.png";
    std::filesystem::remove(shot);
    ASSERT_TRUE(SaveWindowScreenshot(wxframe, shot));
    wxImage picture(wxString::FromUTF8(shot.c_str()), wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(picture.IsOk());
    std::size_t grey = 0, blue = 0;
    const unsigned char* rgb = picture.GetData();
    for (long i = 0, n = long(picture.GetWidth()) * picture.GetHeight(); i < n; ++i, rgb += 3) {
        grey += rgb[0] == 240 && rgb[1] == 240 && rgb[2] == 240;
        blue += rgb[0] == 191 && rgb[1] == 219 && rgb[2] == 255;
    }
    EXPECT_GT(grey, 1000u);
    EXPECT_EQ(blue, 0u);
    Finish(app);
}

TEST_F(MainFrameGuiTest, FileOpenOfAWaveOpensAWaveWindow) {
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    const std::string folder = std::string(getenv("TMPDIR")) + "/wellen";
    std::filesystem::create_directories(folder);
    testcommon::WriteTone(folder + "/ton.wav", 22050);
    prompt.OperateModal([&](CDialog& d) {
        auto& dlg = static_cast<CExOpenDialog&>(d);
        dlg.NavigateTo(folder);
        dlg.ChooseType(0);
        dlg.HighlightNames({"ton.wav"});
        dlg.SendMessage(WM_COMMAND, IDOK);
    });
    frame->SendMessage(WM_COMMAND, ID_FILE_OPEN);
    PumpEvents(300);
    EXPECT_EQ(prompt.Remaining(), 0u);
    std::vector<std::string> titles;
    for (CMDIChildWnd* child : frame->GetChildFrames()) titles.push_back(child->GetWindowText());
    EXPECT_NE(std::find(titles.begin(), titles.end(), "ton.wav"), titles.end()) << ::testing::PrintToString(titles);
    Finish(app);
}

int CheckOf(CMainFrame& frame, UINT command) {
    CCmdUI ui(command);
    frame.UpdateCommandUI(ui);
    return ui.m_check.value_or(0);
}

bool OnScreen(CWnd& pane) { return WxWindowOf(&pane)->IsShownOnScreen(); }

TEST_F(MainFrameGuiTest, PaneCommandsShowTabsInFrontAndHideThemFromTheirGroup) {
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    PumpEvents(300);
    auto command = [&](UINT id) {
        frame->SendMessage(WM_COMMAND, id);
        PumpEvents(150);
    };

    // The markers list, a tab behind the file browser, counts as shown.
    EXPECT_FALSE(OnScreen(frame->m_wndMarkersPane));
    EXPECT_EQ(CheckOf(*frame, 32866), 1);
    command(32866);
    EXPECT_FALSE(frame->IsPaneVisible(&frame->m_wndMarkersPane));
    EXPECT_EQ(CheckOf(*frame, 32866), 0);
    EXPECT_TRUE(OnScreen(frame->m_wndBrowserPane));  // its group stays
    command(32866);
    EXPECT_TRUE(OnScreen(frame->m_wndMarkersPane));
    EXPECT_EQ(CheckOf(*frame, 32866), 1);

    // The level meter is checked only while it is on screen: behind the output volume
    // tab its command brings it to the front instead of hiding it.
    frame->ShowPane(&frame->m_wndOutputVolumePane, true);
    PumpEvents(150);
    ASSERT_FALSE(OnScreen(frame->m_wndLevelMeterPane));
    EXPECT_TRUE(frame->IsPaneVisible(&frame->m_wndLevelMeterPane));
    EXPECT_EQ(CheckOf(*frame, 32973), 0);
    command(32973);
    EXPECT_TRUE(OnScreen(frame->m_wndLevelMeterPane));
    EXPECT_EQ(CheckOf(*frame, 32973), 1);
    command(32973);
    EXPECT_FALSE(frame->IsPaneVisible(&frame->m_wndLevelMeterPane));
    EXPECT_TRUE(frame->IsPaneVisible(&frame->m_wndOutputVolumePane));
    EXPECT_EQ(CheckOf(*frame, 32973), 0);

    // The hidden floating position pane and a hidden toolbar come on screen.
    for (auto [id, pane] : {std::pair<UINT, CWnd*>{32972, &frame->m_wndPositionPane}, {32991, &frame->m_wndVolumeBar}}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(CheckOf(*frame, id), 0);
        command(id);
        EXPECT_TRUE(OnScreen(*pane));
        EXPECT_EQ(CheckOf(*frame, id), 1);
    }
    Finish(app);
}

// Full screen on and off again, from the placement `place` makes; false when the
// display could not give the frame that placement.
void FullScreenTwice(CMainFrame& frame, const std::function<bool(wxFrame&)>& place) {
    auto* wxframe = dynamic_cast<wxFrame*>(WxWindowOf(&frame));
    ASSERT_NE(wxframe, nullptr);
    if (!place(*wxframe)) GTEST_SKIP() << "the display cannot give the frame this placement";
    // A window manager may still be adding its frame around the window: the placement
    // counts once it has stopped changing.
    wxRect last = wxframe->GetRect();
    for (int i = 0, still = 0; i < 30 && still < 3; ++i) {
        PumpEvents(100);
        const wxRect now = wxframe->GetRect();
        still = now == last ? still + 1 : 0;
        last = now;
    }
    const wxRect before = wxframe->GetRect();
    const bool maximised = wxframe->IsMaximized();
    // Where a maximised frame sits is the window manager's choice; its size and state are
    // what must come back.
    auto placedAsBefore = [&] {
        return maximised ? wxframe->GetSize() == before.GetSize() : wxframe->GetRect() == before;
    };
    EXPECT_EQ(CheckOf(frame, 32923), 0);

    // A window manager answers when it is ready; without one the frame moves at once.
    auto settle = [](const std::function<bool()>& done) {
        for (int i = 0; i < 40 && !done(); ++i) PumpEvents(100);
        PumpEvents(100);
    };
    const wxRect screen = wxDisplay(wxframe).GetGeometry();
    frame.SendMessage(WM_COMMAND, 32923);
    settle([&] { return wxframe->GetRect().Contains(screen); });
    EXPECT_TRUE(wxframe->IsFullScreen());
    EXPECT_EQ(CheckOf(frame, 32923), 1);
    EXPECT_TRUE(wxframe->GetRect().Contains(screen)) << ::testing::PrintToString(wxframe->GetRect());
    // The menu stays.
    ASSERT_NE(wxframe->GetMenuBar(), nullptr);
    EXPECT_TRUE(wxframe->GetMenuBar()->IsShown());

    frame.SendMessage(WM_COMMAND, 32923);
    settle([&] { return placedAsBefore() && wxframe->IsMaximized() == maximised; });
    EXPECT_FALSE(wxframe->IsFullScreen());
    EXPECT_EQ(CheckOf(frame, 32923), 0);
    EXPECT_TRUE(placedAsBefore()) << ::testing::PrintToString(wxframe->GetRect()) << " before "
                                  << ::testing::PrintToString(before);
    EXPECT_EQ(wxframe->IsMaximized(), maximised);
}

TEST_F(MainFrameGuiTest, FullScreenTwiceGivesBackTheEarlierPlacement) {
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    FullScreenTwice(*frame, [](wxFrame& f) {
        f.SetSize(120, 90, 900, 640);
        PumpEvents(300);
        return f.GetRect() == wxRect(120, 90, 900, 640);
    });
    Finish(app);
}

// A window manager on the test's own display for the length of a test; maximising
// and full screen are its work on a desktop.
class WindowManager {
public:
    WindowManager() {
        char name[] = "openbox";
        char* argv[] = {name, nullptr};
        if (posix_spawnp(&pid_, name, nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    }
    ~WindowManager() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

TEST_F(MainFrameGuiTest, FullScreenTwiceKeepsTheFrameMaximised) {
    WindowManager manager;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (!manager.Running()) GTEST_SKIP() << "no window manager (openbox) to maximise the frame";
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    FullScreenTwice(*frame, [](wxFrame& f) {
        f.Maximize(true);
        for (int i = 0; i < 30 && !f.IsMaximized(); ++i) PumpEvents(100);
        PumpEvents(300);
        return f.IsMaximized();
    });
    Finish(app);
}

}  // namespace
}  // namespace apptest
