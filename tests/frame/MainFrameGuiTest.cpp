// The main frame on a display: the bars and panes it makes against the program's
// tables, its default layout (with a screenshot), its look, File > Open of a WAV, the
// pane commands on screen and full screen (maximised too, with a window manager on the
// display when openbox is installed), the plug-in list refresh behind its progress dialog.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <regex>

#include <wx/aui/auibar.h>
#include <wx/aui/auibook.h>
#include <wx/aui/dockart.h>
#include <wx/dcclient.h>
#include <wx/statusbr.h>
#include <wx/timer.h>
#include <wx/display.h>
#include <wx/eventfilter.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/popupwin.h>
#include <wx/treectrl.h>

#include "AppTestSupport.h"
#include "FrameGuiSupport.h"
#include "platform/ui/wx/WxHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "platform/win/PluginAccess.h"
#include "processing/ProgressDlg.h"
#include "tests/common/HiveWrites.h"
#include "services/ExFileDialog.h"
#include "common/engine/Effects.h"
#include "platform/controls/AnalyzerCtrls.h"
#include "shell/ChildFrame.h"
#include "shell/MainFrame.h"
#include "services/ToolBarCustomize.h"
#include "shell/UndoDropDown.h"
#include "multitrack/MultitrackDoc.h"
#include "multitrack/MultitrackView.h"
#include "platform/controls/MultitrackCtrl.h"
#include "platform/controls/wx/ControlViews.h"
#include "editor/AudioDoc.h"
#include "editor/WaveView.h"
#include "shell/AppTemplates.h"
#include "shell/AnchorBar.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/ProgramWindows.h"
#include "tests/common/ShotFile.h"
#include "tests/common/ToneWav.h"
#include "tests/common/WxTestSupport.h"

namespace apptest {
namespace {

// The script answers the questions; progress dialogs run on screen as they do for the user.
class OnScreenProgressPrompt : public ScriptedPrompt {
public:
    int RunModal(CDialog& dialog) override {
        if (auto* progress = dynamic_cast<CProgressDlg*>(&dialog); progress && screen) {
            shownProgress = progress;
            const int result = screen->RunModal(dialog);
            shownProgress = nullptr;
            ++progressRuns;
            return result;
        }
        return ScriptedPrompt::RunModal(dialog);
    }
    IUserPrompt* screen = nullptr;
    CProgressDlg* shownProgress = nullptr;  // while it runs
    int progressRuns = 0;
};

class MainFrameGuiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { started_ = framegui::WxStarted(); }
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
        wxWindow* window = app.m_pMainWnd ? WxWindowOf(app.m_pMainWnd) : nullptr;
        if (app.m_pMainWnd) app.m_pMainWnd->DestroyWindow();
        EXPECT_TRUE(testcommon::PumpUntilDestroyed(window));
        app.ExitInstance();
    }
    // Starts the application; its main frame is `frame` then.
    void Start(TestApp& app) {
        ASSERT_TRUE(app.InitInstance()) << app.LastStep();
        frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd);
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(frame)->IsShownOnScreen(); }));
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
    ASSERT_TRUE(testcommon::PumpUntil([&] { return wxframe->GetRect() == wxRect(0, 0, 1200, 800); }));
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
    ASSERT_TRUE(testcommon::PumpUntil([&] { return wxframe->GetRect() == wxRect(0, 0, 1200, 800); }));
    const testcommon::ShotFile shot(std::string(SONAVELLE_BUILD_DIR) + "/frame-light-layout.png");
    std::size_t grey = 0, blue = 0;
    // The frame is drawn when the display asks for it: the picture is taken until it shows.
    testcommon::PumpUntil([&] {
        std::filesystem::remove(shot.Taken());
        grey = blue = 0;
        if (!SaveWindowScreenshot(wxframe, shot.Taken())) return false;
        wxImage picture(wxString::FromUTF8(shot.Taken().c_str()), wxBITMAP_TYPE_PNG);
        if (!picture.IsOk()) return false;
        const unsigned char* rgb = picture.GetData();
        for (long i = 0, n = long(picture.GetWidth()) * picture.GetHeight(); i < n; ++i, rgb += 3) {
            grey += rgb[0] == 240 && rgb[1] == 240 && rgb[2] == 240;
            blue += rgb[0] == 191 && rgb[1] == 219 && rgb[2] == 255;
        }
        return grey > 1000;
    });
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
    std::vector<std::string> titles;
    testcommon::PumpUntil([&] {
        titles.clear();
        for (CMDIChildWnd* child : frame->GetChildFrames()) titles.push_back(child->GetWindowText());
        return std::find(titles.begin(), titles.end(), "ton.wav") != titles.end();
    });
    EXPECT_EQ(prompt.Remaining(), 0u);
    EXPECT_NE(std::find(titles.begin(), titles.end(), "ton.wav"), titles.end()) << ::testing::PrintToString(titles);
    Finish(app);
}

TEST_F(MainFrameGuiTest, TheChainPaneShowsItsBarAndItsEffectsWithTheirBoxes) {
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    CChainerBar& pane = frame->m_wndChainPane;
    for (const CLSID& clsid : {CLSID_Volume, CLSID_Echo, CLSID_Fades})
        pane.GetChain().AddTail(std::make_unique<CTransformInfo>(GuidToString(clsid)));
    ASSERT_EQ(pane.GetChain().GetCount(), 3u);
    pane.GetChain().GetAt(1)->m_nEnabled = 0;
    pane.RefillList();
    EXPECT_EQ(Buttons(pane.GetToolBar()), (std::vector<UINT>{32894, 32895, 0, 32896, 0, 32900, 32897, 0, 32898, 32899}));
    auto* tree = dynamic_cast<wxTreeCtrl*>(WxWindowOf(&pane.GetList()));
    ASSERT_NE(tree, nullptr);
    std::vector<std::string> shown;
    std::vector<int> boxes;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId at = tree->GetFirstChild(tree->GetRootItem(), cookie); at.IsOk();
         at = tree->GetNextChild(tree->GetRootItem(), cookie)) {
        shown.push_back(tree->GetItemText(at).utf8_string());
        boxes.push_back(tree->GetItemState(at));
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"Lautstärke", "Echo", "Faden"}));
    EXPECT_EQ(boxes, (std::vector<int>{1, 0, 1}));

    // The bar asks the frame: what needs a view or a selected effect is off.
    auto* bar = dynamic_cast<wxAuiToolBar*>(WxWindowOf(&pane.GetToolBar()));
    ASSERT_NE(bar, nullptr);
    const std::pair<UINT, bool> states[] = {{32894, true}, {32895, false}, {32896, false}, {32900, true},
                                            {32897, true}, {32898, false}, {32899, false}};
    auto matches = [&] {
        for (const auto& [command, enabled] : states)
            if (bar->GetToolEnabled(ToWxCommandId(command)) != enabled) return false;
        return true;
    };
    // The bar asks at idle time.
    EXPECT_TRUE(testcommon::PumpUntil(matches));
    for (const auto& [command, enabled] : states)
        EXPECT_EQ(bar->GetToolEnabled(ToWxCommandId(command)), enabled) << command;
    frame->ShowPane(&pane, true);
    wxWindow* window = WxWindowOf(&pane);
    ASSERT_TRUE(testcommon::PumpUntil([&] { return window->IsShownOnScreen(); }));
    testcommon::RepaintAndSync(window);
    const std::string shot = std::string(SONAVELLE_BUILD_DIR) + "/frame-chain-pane.png";
    std::filesystem::remove(shot);
    EXPECT_TRUE(SaveWindowScreenshot(window, shot));
    pane.GetChain().RemoveAll();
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
    // The docking manager shows and hides panes at once; what it posts is handled once
    // the display has answered.
    auto command = [&](UINT id) {
        frame->SendMessage(WM_COMMAND, id);
        testcommon::SyncWithDisplay();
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
    testcommon::SyncWithDisplay();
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

// Where the frame's own window is on the display, without the window manager's border:
// wx's placement of a frame adds a border it estimates, which a window manager can make
// wrong for a while.
wxRect OnDisplay(wxFrame& frame) {
    using WindowOf = void* (*)(void*);
    using Origin = int (*)(void*, int*, int*);
    using Extent = int (*)(void*);
    static auto windowOf = reinterpret_cast<WindowOf>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    static auto origin = reinterpret_cast<Origin>(dlsym(RTLD_DEFAULT, "gdk_window_get_origin"));
    static auto width = reinterpret_cast<Extent>(dlsym(RTLD_DEFAULT, "gdk_window_get_width"));
    static auto height = reinterpret_cast<Extent>(dlsym(RTLD_DEFAULT, "gdk_window_get_height"));
    void* window = windowOf ? windowOf(frame.GetHandle()) : nullptr;
    if (!window || !origin || !width || !height) return frame.GetRect();
    int x = 0, y = 0;
    origin(window, &x, &y);
    return wxRect(x, y, width(window), height(window));
}

// Full screen on and off again, from the placement `place` makes; false when the
// display could not give the frame that placement.
void FullScreenTwice(CMainFrame& frame, const std::function<bool(wxFrame&)>& place) {
    auto* wxframe = dynamic_cast<wxFrame*>(WxWindowOf(&frame));
    ASSERT_NE(wxframe, nullptr);
    if (!place(*wxframe)) GTEST_SKIP() << "the display cannot give the frame this placement";
    // A window manager may still be adding its frame around the window: the placement
    // counts once it has stopped changing over several round trips to the display.
    wxRect last;
    int still = 0;
    ASSERT_TRUE(testcommon::PumpUntil([&] {
        const wxRect now = OnDisplay(*wxframe);
        still = now == last ? still + 1 : 0;
        last = now;
        return still >= 5;
    }));
    const wxRect before = OnDisplay(*wxframe);
    const bool maximised = wxframe->IsMaximized();
    // Where a maximised frame sits is the window manager's choice; its size and state are
    // what must come back.
    auto placedAsBefore = [&] {
        return maximised ? OnDisplay(*wxframe).GetSize() == before.GetSize() : OnDisplay(*wxframe) == before;
    };
    EXPECT_EQ(CheckOf(frame, 32923), 0);

    // A window manager answers when it is ready, on a loaded machine late; without one
    // the display has moved the frame once it has answered the requests sent so far.
    auto settle = [](const std::function<bool()>& done) { testcommon::PumpUntil(done); };
    const wxRect screen = wxDisplay(wxframe).GetGeometry();
    frame.SendMessage(WM_COMMAND, 32923);
    settle([&] { return OnDisplay(*wxframe).Contains(screen); });
    EXPECT_TRUE(wxframe->IsFullScreen());
    EXPECT_EQ(CheckOf(frame, 32923), 1);
    EXPECT_TRUE(OnDisplay(*wxframe).Contains(screen)) << ::testing::PrintToString(OnDisplay(*wxframe));
    // The menu stays.
    ASSERT_NE(wxframe->GetMenuBar(), nullptr);
    EXPECT_TRUE(wxframe->GetMenuBar()->IsShown());

    frame.SendMessage(WM_COMMAND, 32923);
    settle([&] { return placedAsBefore() && wxframe->IsMaximized() == maximised; });
    EXPECT_FALSE(wxframe->IsFullScreen());
    EXPECT_EQ(CheckOf(frame, 32923), 0);
    EXPECT_TRUE(placedAsBefore()) << ::testing::PrintToString(OnDisplay(*wxframe)) << " before "
                                  << ::testing::PrintToString(before);
    EXPECT_EQ(wxframe->IsMaximized(), maximised);
}

TEST_F(MainFrameGuiTest, FullScreenTwiceGivesBackTheEarlierPlacement) {
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    FullScreenTwice(*frame, [](wxFrame& f) {
        f.SetSize(120, 90, 900, 640);
        return testcommon::PumpUntil([&] { return f.GetRect() == wxRect(120, 90, 900, 640); });
    });
    Finish(app);
}

// Whether the toolkit takes full screen for the window manager's work, as the frame
// asks it. It looks for a window manager again at most every 15 seconds, so it notices
// one that came or went during the test that late.
bool ToolkitSeesWindowManager() {
    using DefaultScreen = void* (*)();
    using Intern = void* (*)(const char*, int);
    using Supports = int (*)(void*, void*);
    static auto screen = reinterpret_cast<DefaultScreen>(dlsym(RTLD_DEFAULT, "gdk_screen_get_default"));
    static auto intern = reinterpret_cast<Intern>(dlsym(RTLD_DEFAULT, "gdk_atom_intern"));
    static auto supports = reinterpret_cast<Supports>(dlsym(RTLD_DEFAULT, "gdk_x11_screen_supports_net_wm_hint"));
    if (!screen || !intern || !supports || !screen()) return false;
    return supports(screen(), intern("_NET_WM_STATE_FULLSCREEN", 0)) != 0;
}

// A window manager on the test's own display for the length of a test; maximising
// and full screen are its work on a desktop. Gone, it leaves the toolkit as it found it.
class WindowManager {
public:
    WindowManager() : ready_(std::string(getenv("TMPDIR")) + "/window-manager-ready") {
        std::filesystem::remove(ready_);
        // Its start-up command runs once it is ready to manage windows.
        program_ = std::make_unique<testcommon::ChildProgram>(
            std::vector<std::string>{"openbox", "--startup", "touch '" + ready_ + "'"});
    }
    ~WindowManager() {
        program_->End(SIGTERM);
        EXPECT_TRUE(testcommon::PumpUntil([] { return !ToolkitSeesWindowManager(); }, 60));
        ForgetFrameBorders();
        std::filesystem::remove(ready_);
    }
    bool Running() const { return program_->Running(); }
    bool Ready() const { return Running() && std::filesystem::exists(ready_); }

private:
    // The toolkit keeps the borders the window manager drew, per kind of window, for
    // every later window: without a window manager a later frame would never get
    // the place and size it asks for.
    static void ForgetFrameBorders() {
        for (long style : {long(wxDEFAULT_FRAME_STYLE), long(wxDEFAULT_FRAME_STYLE | wxFRAME_TOOL_WINDOW),
                           long(wxCAPTION | wxCLOSE_BOX), long(wxRESIZE_BORDER)}) {
            wxFrame probe(nullptr, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, style);
            probe.GTKUpdateDecorSize(wxTopLevelWindowGTK::DecorSize());
        }
    }
    std::string ready_;
    std::unique_ptr<testcommon::ChildProgram> program_;
};

TEST_F(MainFrameGuiTest, FullScreenTwiceKeepsTheFrameMaximised) {
    WindowManager manager;
    if (!testcommon::PumpUntil([&] { return manager.Ready() || !manager.Running(); }) || !manager.Running())
        GTEST_SKIP() << "no window manager (openbox) to maximise the frame";
    ASSERT_TRUE(testcommon::PumpUntil(ToolkitSeesWindowManager, 60));
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    FullScreenTwice(*frame, [](wxFrame& f) {
        f.Maximize(true);
        return testcommon::PumpUntil([&] { return f.IsMaximized(); });
    });
    Finish(app);
}

// Whether the window holding `window` is mapped and viewable on the display: a window
// the toolkit counts as shown may still be withheld by the window manager.
bool Viewable(wxWindow* window) {
    using WindowOf = void* (*)(void*);
    using IsViewable = int (*)(void*);
    static auto windowOf = reinterpret_cast<WindowOf>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    static auto viewable = reinterpret_cast<IsViewable>(dlsym(RTLD_DEFAULT, "gdk_window_is_viewable"));
    void* w = windowOf ? windowOf(wxGetTopLevelParent(window)->GetHandle()) : nullptr;
    return w && viewable && viewable(w) != 0;
}

TEST_F(MainFrameGuiTest, FloatingPositionPaneComesAndGoesUnderAWindowManager) {
    WindowManager manager;
    if (!testcommon::PumpUntil([&] { return manager.Ready() || !manager.Running(); }) || !manager.Running())
        GTEST_SKIP() << "no window manager (openbox) on the display";
    ASSERT_TRUE(testcommon::PumpUntil(ToolkitSeesWindowManager, 60));
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    // It starts hidden; the first showing is the one a window manager could withhold.
    wxWindow* pane = WxWindowOf(&frame->m_wndPositionPane);
    EXPECT_FALSE(Viewable(pane));
    for (bool shown : {true, false, true}) {
        SCOPED_TRACE(shown);
        frame->SendMessage(WM_COMMAND, 32972);
        EXPECT_TRUE(testcommon::PumpUntil([&] { return Viewable(pane) == shown; }));
        EXPECT_EQ(CheckOf(*frame, 32972), shown ? 1 : 0);
    }
    Finish(app);
}

// A deleted user toolbar stayed in the frame's docking, which laid out the freed window.
TEST_F(MainFrameGuiTest, AUserToolbarIsDeletedFromTheShownFrame) {
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    CToolBarCustomizer customizer(*frame);
    CToolBar* mine = customizer.NewToolBar("Meine");
    ASSERT_NE(mine, nullptr);
    customizer.AddCommand(*mine, 57601);
    wxWindow* bar = WxWindowOf(mine);
    ASSERT_TRUE(testcommon::PumpUntil([&] { return bar->IsShownOnScreen(); }));
    EXPECT_TRUE(customizer.Delete(*mine));
    EXPECT_TRUE(testcommon::PumpUntilDestroyed(bar));
    frame->RecalcLayout();
    EXPECT_TRUE(frame->m_userToolBars.empty());
    Finish(app);
}

// The customisation dialog once it is on the screen.
wxWindow* ShownCustomizeDialog() {
    for (wxWindow* w : wxTopLevelWindows)
        if (w->IsShownOnScreen() && w->GetLabel() == wxString::FromUTF8("Anpassen")) return w;
    return nullptr;
}

// Its lists were placed at their first sizes, narrower than their scroll bars, before
// the pages' sizers laid them out: Gtk warned as the dialog came on screen.
TEST_F(MainFrameGuiTest, TheCustomizeDialogComesOnScreenWithoutGtkWarnings) {
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    testcommon::GtkLogCatcher log;
    frame->SendMessage(WM_COMMAND, ID_VIEW_CUSTOMIZE);
    wxWindow* dialog = nullptr;
    ASSERT_TRUE(testcommon::PumpUntil([&] { return (dialog = ShownCustomizeDialog()) != nullptr; }));
    testcommon::RepaintAndSync(dialog);
    EXPECT_TRUE(log.messages.empty()) << ::testing::PrintToString(log.messages);
    dialog->Close();
    EXPECT_TRUE(testcommon::PumpUntilDestroyed(dialog));
    Finish(app);
}

// Shown a second time it came at the screen's corner, and Escape did not close it.
TEST_F(MainFrameGuiTest, TheCustomizeDialogComesOverTheEditorEachTimeAndEscapeClosesIt) {
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    wxWindow* editor = WxWindowOf(frame);
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE(time);
        frame->SendMessage(WM_COMMAND, ID_VIEW_CUSTOMIZE);
        wxWindow* dialog = nullptr;
        ASSERT_TRUE(testcommon::PumpUntil([&] { return (dialog = ShownCustomizeDialog()) != nullptr; }));
        const wxPoint centre = dialog->GetScreenRect().GetPosition() + dialog->GetSize() / 2;
        const wxPoint editorCentre = editor->GetScreenRect().GetPosition() + editor->GetSize() / 2;
        EXPECT_LE(std::abs(centre.x - editorCentre.x), 40) << centre.x;
        EXPECT_LE(std::abs(centre.y - editorCentre.y), 40) << centre.y;
        wxKeyEvent escape(wxEVT_CHAR_HOOK);
        escape.m_keyCode = WXK_ESCAPE;
        escape.SetEventObject(dialog);
        dialog->GetEventHandler()->ProcessEvent(escape);
        EXPECT_TRUE(testcommon::PumpUntilDestroyed(dialog));
    }
    Finish(app);
}

// The shown popup window under a screen point, if any.
wxWindow* PopupAt(wxPoint screen) {
    for (wxWindow* w = wxFindWindowAtPoint(screen); w; w = w->GetParent())
        if (wxDynamicCast(w, wxPopupWindow)) return w->IsShownOnScreen() ? w : nullptr;
    return nullptr;
}

// A new document of 1000 frames.
CAudioDoc* OpenShortAudio(TestApp& app, int channels = 1) {
    CComPtr<IEditableWave> audio;
    audio.CoCreateInstance(CLSID_EditableWave);
    audio->Assign(dochar::MakeAudio(std::vector<float>(std::size_t(1000 * channels), 0.25f), 44100, channels), 0, 1000);
    EXPECT_TRUE(app.OpenAudioData("", nullptr, audio, 0xFFFF));
    auto* doc = dynamic_cast<CAudioDoc*>(app.GetTemplate(CSonavelleApp::WaveTemplate)->GetDocuments().back());
    EXPECT_NE(doc, nullptr);
    return doc;
}

// The same with `steps` undo steps, "Schritt 1" … .
CAudioDoc* OpenWithSteps(TestApp& app, int steps) {
    CAudioDoc* doc = OpenShortAudio(app);
    if (!doc) return nullptr;
    IEditableWave* wave = GetDocumentWave(doc);
    for (int i = 0; i < steps; ++i) {
        wave->BeginEdit(1, CComBSTR("Schritt " + std::to_string(i + 1)));
        wave->Remove(0, 10);
        wave->EndEdit();
    }
    return doc;
}

// At the default window size the right column shows the level meter's tabs, each whole
// beside the strip's arrows when it is in front ("Lautstä" before), and its captions whole
// ("Phasenkorrel.."); the document window beside it still shows every status pane's text.
// So it is also under a layout kept from before, with the column 100 pixels wide; a
// wider column the user made is kept.
TEST_F(MainFrameGuiTest, TheLevelMeterColumnAndTheStatusBarReadInFullAtTheDefaultSize) {
    auto readsInFull = [&](TestApp& app) {
        CAudioDoc* doc = OpenShortAudio(app, 2);
        ASSERT_NE(doc, nullptr);
        auto* child = dynamic_cast<CChildFrame*>(doc->GetFirstView()->GetParentFrame());
        ASSERT_TRUE(child && child->GetStatusBar());
        wxWindow* meter = WxWindowOf(&frame->m_wndLevelMeterPane);
        auto* book = dynamic_cast<wxAuiNotebook*>(meter->GetParent());
        ASSERT_NE(book, nullptr);
        // The frame's docking, not the notebook's own.
        wxAuiManager* aui = wxAuiManager::GetManager(WxWindowOf(frame));
        ASSERT_NE(aui, nullptr);
        wxAuiTabCtrl* strip = book->GetActiveTabCtrl();
        ASSERT_NE(strip, nullptr);
        testcommon::SyncWithDisplay();
        // The tab in front as drawn lies whole between the strip's arrows: it starts after
        // the left one, the right one is as wide, and 2 pixels stay free after it.
        auto frontTabWhole = [&](wxAuiNotebook& group) {
            wxAuiTabCtrl* tabs = group.GetActiveTabCtrl();
            ASSERT_NE(tabs, nullptr);
            const int front = tabs->GetActivePage();
            ASSERT_GE(front, 0);
            SCOPED_TRACE(group.GetPageText(size_t(front)).utf8_string());
            wxClientDC dc(tabs);
            int extent = 0;
            const int needed = group.GetArtProvider()->GetTabSize(dc, tabs, group.GetPageText(size_t(front)),
                                                                  group.GetPageBitmap(size_t(front)), true,
                                                                  wxAUI_BUTTON_STATE_HIDDEN, &extent).x;
            const int arrow = tabs->GetPage(tabs->GetTabOffset()).rect.x;
            const wxRect tab = tabs->GetPage(size_t(front)).rect;
            const int given = tabs->GetClientSize().x - 2 * arrow - 2;
            EXPECT_LE(needed, given);
            EXPECT_GE(tab.x, arrow);
            EXPECT_LE(tab.GetRight() + 1, arrow + given);
        };
        // As the window first shows them ("Datei-Brow" before).
        auto* regions = dynamic_cast<wxAuiNotebook*>(WxWindowOf(&frame->m_wndBrowserPane)->GetParent());
        ASSERT_NE(regions, nullptr);
        EXPECT_TRUE(testcommon::PumpUntil([&] {
            auto* tabs = regions->GetActiveTabCtrl();
            const int front = tabs ? tabs->GetActivePage() : -1;
            if (front < 0) return false;
            const int arrow = tabs->GetPage(tabs->GetTabOffset()).rect.x;
            return tabs->GetPage(size_t(front)).rect.GetRight() + 1 <= tabs->GetClientSize().x - arrow - 2;
        }));
        for (wxAuiNotebook* group : {book, regions}) frontTabWhole(*group);

        for (size_t i = 0; i < book->GetPageCount(); ++i) {
            book->SetSelection(i);
            strip->Refresh();
            strip->Update();
            testcommon::SyncWithDisplay();
            frontTabWhole(*book);
        }

        wxAuiDockArt* art = aui->GetArtProvider();
        for (wxWindow* pane : {static_cast<wxWindow*>(book), WxWindowOf(&frame->m_wndPhasePane)}) {
            for (size_t i = 0; i < (pane == book ? book->GetPageCount() : 1); ++i) {
                if (pane == book) book->SetSelection(i);
                aui->Update();
                testcommon::SyncWithDisplay();
                wxWindow* managed = pane;
                while (managed && !aui->GetPane(managed).IsOk()) managed = managed->GetParent();
                ASSERT_NE(managed, nullptr);
                const wxAuiPaneInfo& info = aui->GetPane(managed);
                SCOPED_TRACE(info.caption.utf8_string());
                wxClientDC dc(managed);
                dc.SetFont(art->GetFont(wxAUI_DOCKART_CAPTION_FONT));
                // The caption's text starts 3 pixels in and keeps 2 before the close button.
                const int given = managed->GetSize().x - 5 - art->GetMetric(wxAUI_DOCKART_PANE_BUTTON_SIZE);
                EXPECT_LE(dc.GetTextExtent(info.caption).x, given);
            }
        }

        auto* bar = dynamic_cast<wxStatusBar*>(WxWindowOf(child->GetStatusBar()));
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(testcommon::PumpUntil([&] { return !bar->GetStatusText(bar->GetFieldsCount() - 1).empty(); }));
        for (int i = 0; i < bar->GetFieldsCount(); ++i) {
            wxRect field;
            ASSERT_TRUE(bar->GetFieldRect(i, field));
            const wxString text = bar->GetStatusText(i);
            SCOPED_TRACE(text.utf8_string());
            // The bar draws a field's text 2 pixels in from either side.
            EXPECT_LE(bar->GetTextExtent(text).x + 4, field.width);
        }
        book->SetSelection(0);
    };
    // The layout as the frame keeps it at exit, with the right column `width` wide and
    // every pane's minimum width `minimum`.
    auto keepLayout = [&](TestApp& app, const std::string& width, const std::string& minimum) {
        frame->SaveBarState(app.m_strRegistryBase);
        std::string layout = app.GetProfileString(app.m_strRegistryBase, "Layout");
        ASSERT_NE(layout.find("dock_size(2,0,0)="), std::string::npos) << layout;
        layout = std::regex_replace(layout, std::regex(R"(dock_size\(2,0,0\)=\d+)"), "dock_size(2,0,0)=" + width);
        if (!minimum.empty()) layout = std::regex_replace(layout, std::regex(R"(minw=\d+)"), "minw=" + minimum);
        app.WriteProfileString(app.m_strRegistryBase, "Layout", layout);
    };

    {
        TestApp app;
        ASSERT_NO_FATAL_FAILURE(Start(app));
        ASSERT_NO_FATAL_FAILURE(readsInFull(app));
        const std::string shot = std::string(SONAVELLE_BUILD_DIR) + "/frame-level-meter-column.png";
        std::filesystem::remove(shot);
        EXPECT_TRUE(SaveWindowScreenshot(WxWindowOf(frame), shot));
        keepLayout(app, "100", "40");
        Finish(app);
    }
    {
        SCOPED_TRACE("a layout kept from before");
        PrepareAppStart();
        TestApp app;
        ASSERT_NO_FATAL_FAILURE(Start(app));
        ASSERT_NO_FATAL_FAILURE(readsInFull(app));
        keepLayout(app, "420", "");
        Finish(app);
    }
    PrepareAppStart();
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    testcommon::SyncWithDisplay();
    EXPECT_GE(WxWindowOf(&frame->m_wndLevelMeterPane)->GetParent()->GetSize().x, 400) << "the user's width";
    Finish(app);
}

// The lists are longer than the popup shows. Pointing at the first row scrolled the list
// to its end, so that the next pixel of motion selected eight steps; a click on the
// status line undid every step; the redo status text was wider than the popup.
TEST_F(MainFrameGuiTest, ATakeStartedByItsCommandCanBeStoppedFromTheToolbar) {
    AfxEnableControlContainer();  // the session's display, as the program has it
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    const std::string folder = std::string(getenv("TMPDIR")) + "/Sitzung";
    std::filesystem::create_directories(folder);
    prompt.AnswerModal(IDOK, [folder](CDialog& d) {
        if (auto* settings = dynamic_cast<CSessionSettingsDlg*>(&d)) {
            settings->m_strName = "Sitzung";
            settings->m_strSessionFolder = folder;
        }
    });
    app.OnFileNewSession();
    CDocTemplate* sessions = app.GetTemplate(CSonavelleApp::MultitrackTemplate);
    ASSERT_EQ(sessions->GetDocuments().size(), 1u);
    auto* doc = dynamic_cast<CMultitrackDoc*>(sessions->GetDocuments().front());
    auto* view = doc ? dynamic_cast<CMultitrackView*>(doc->GetFirstView()) : nullptr;
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(view)->IsShownOnScreen(); }));
    view->GetDisplay()->SetSelectedTrack(0);

    auto* bar = dynamic_cast<wxAuiToolBar*>(WxWindowOf(&frame->m_wndTransportBar));
    ASSERT_NE(bar, nullptr);
    const int stop = ToWxCommandId(1404);
    // While a take paints the loop may never be idle, and the bars asked for their state
    // only then: here they never do, and the take is looked at before the loop runs.
    wxUpdateUIEvent::SetUpdateInterval(-1);
    struct Restore {
        ~Restore() { wxUpdateUIEvent::SetUpdateInterval(0); }
    } restore;
    for (int take = 0; take < 2; ++take) {
        SCOPED_TRACE(take);
        view->SetCursor(std::int64_t(take) * 60 * 44100);  // a place of its own
        frame->SendMessage(WM_COMMAND, 1400);  // Audio › Aufnahme, as its key sends it
        ASSERT_TRUE(view->IsRecording());
        EXPECT_TRUE(bar->GetToolEnabled(stop));
        // The bar's Stop as a click on it delivers it.
        wxCommandEvent click(wxEVT_TOOL, stop);
        click.SetEventObject(bar);
        bar->ProcessWindowEvent(click);
        EXPECT_FALSE(view->IsRecording());
        EXPECT_FALSE(bar->GetToolEnabled(stop));
    }
    // Each take is a clip of the track.
    CComPtr<ITrack> track;
    ASSERT_EQ(doc->GetMixer()->GetTrack(0, &track), S_OK);
    std::size_t clips = 0;
    LONGLONG key = 0;
    for (track->GetFirstClipPosition(&key); key != 0; track->GetNextClipPosition(&key)) ++clips;
    EXPECT_EQ(clips, 2u);
    Finish(app);
}

TEST_F(MainFrameGuiTest, TheUndoDropDownUndoesWhatIsPointedAtAndItsStatusLineFits) {
    if (std::system("command -v xdotool >/dev/null </dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    CAudioDoc* doc = OpenWithSteps(app, 12);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->GetUndoCount(), 12u);
    auto xdo = [](const std::string& args) {
        EXPECT_EQ(std::system(("xdotool " + args + " </dev/null").c_str()), 0) << args;
        testcommon::SyncWithDisplay();
    };
    auto at = [](wxPoint p) { return std::to_string(p.x) + " " + std::to_string(p.y); };
    const wxPoint anchor = WxWindowOf(frame)->GetScreenPosition() + wxPoint(200, 150);
    // Opens the drop-down of `command` and gives its popup.
    auto open = [&](UINT command) -> wxWindow* {
        xdo("mousemove " + at(anchor - wxPoint(0, 40)));
        OpenUndoDropDown(*frame, command, POINT{anchor.x, anchor.y});
        wxWindow* popup = nullptr;
        testcommon::PumpUntil([&] { return (popup = PopupAt(anchor + wxPoint(20, 10))) != nullptr; });
        return popup;
    };
    auto closed = [&](wxWindow* popup) {
        return testcommon::PumpUntil([&] { return PopupAt(anchor + wxPoint(20, 10)) != popup; });
    };

    wxWindow* popup = open(ID_EDIT_UNDO);
    ASSERT_NE(popup, nullptr);
    const wxRect box = popup->GetScreenRect();
    const int row = popup->GetCharHeight() + 2;
    // Onto the first row, one pixel further, and release there: one step.
    xdo("mousemove " + at(wxPoint(box.x + 30, box.y + row / 2)));
    xdo("mousemove " + at(wxPoint(box.x + 31, box.y + row / 2)) + " click 1");
    testcommon::PumpUntil([&] { return doc->GetUndoCount() != 12u; });
    EXPECT_EQ(doc->GetUndoCount(), 11u);
    EXPECT_TRUE(closed(popup));

    // A click on the status line sends nothing; Escape closes the popup.
    popup = open(ID_EDIT_UNDO);
    ASSERT_NE(popup, nullptr);
    const wxRect again = popup->GetScreenRect();
    xdo("mousemove " + at(wxPoint(again.x + 30, again.y + row / 2)));
    xdo("mousemove " + at(wxPoint(again.x + 30, again.GetBottom() - row / 2)) + " click 1");
    xdo("key Escape");
    EXPECT_TRUE(closed(popup));
    EXPECT_EQ(doc->GetUndoCount(), 11u);

    // The redo status line for every step fits the popup.
    popup = open(ID_EDIT_REDO);
    ASSERT_NE(popup, nullptr);
    const wxString longest = wxString::FromUTF8("1 Aktion erneut ausführen");
    EXPECT_GT(popup->GetClientSize().x, popup->GetTextExtent(longest).x + 4);
    xdo("key Escape");
    EXPECT_TRUE(closed(popup));
    Finish(app);
}

// The undo button's drop-down opened by a click on its arrow and closed with Escape, the
// pointer moved away meanwhile: the button is lit no more (it stayed lit, and the popup
// was kept, until the pointer passed over the toolbar again).
TEST_F(MainFrameGuiTest, TheUndoButtonGoesDarkWhenItsDropDownIsClosedWithEscape) {
    if (std::system("command -v xdotool >/dev/null </dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    CAudioDoc* doc = OpenWithSteps(app, 1);
    ASSERT_NE(doc, nullptr);
    auto* bar = dynamic_cast<wxAuiToolBar*>(WxWindowOf(&frame->m_wndStandardBar));
    ASSERT_NE(bar, nullptr);
    const int undo = ToWxCommandId(ID_EDIT_UNDO);
    ASSERT_TRUE(testcommon::PumpUntil([&] { return bar->IsShownOnScreen() && bar->GetToolEnabled(undo); }));
    auto xdo = [](const std::string& args) {
        EXPECT_EQ(std::system(("xdotool " + args + " </dev/null").c_str()), 0) << args;
        testcommon::SyncWithDisplay();
    };
    const wxRect tool = bar->GetToolRect(undo);
    const wxPoint arrow = bar->ClientToScreen(wxPoint(tool.GetRight() - 3, tool.y + tool.height / 2));
    xdo("mousemove " + std::to_string(arrow.x) + " " + std::to_string(arrow.y) + " click 1");
    wxWindow* popup = nullptr;
    ASSERT_TRUE(testcommon::PumpUntil([&] { return (popup = PopupAt(arrow + wxPoint(20, tool.height))) != nullptr; }));
    const wxPoint away = WxWindowOf(frame)->GetScreenRect().GetBottomRight() - wxPoint(40, 40);
    xdo("mousemove " + std::to_string(away.x) + " " + std::to_string(away.y));
    xdo("key Escape");
    EXPECT_TRUE(testcommon::PumpUntil([&] { return PopupAt(arrow + wxPoint(20, tool.height)) == nullptr; }));
    wxAuiToolBarItem* item = bar->FindTool(undo);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(testcommon::PumpUntil([&] {
        return (item->GetState() & (wxAUI_BUTTON_STATE_HOVER | wxAUI_BUTTON_STATE_PRESSED)) == 0;
    })) << "state " << item->GetState();
    EXPECT_EQ(doc->GetUndoCount(), 1u);
    Finish(app);
}

// The level meter's scale is the user's to choose, from the meter's own context menu; the
// choice is in effect again after a restart. The menu runs its own loop: once it is open,
// its last item is chosen by key from outside the process.
TEST_F(MainFrameGuiTest, TheLevelMetersContextMenuSetsItsModeAndARestartKeepsIt) {
    if (std::system("command -v xdotool >/dev/null </dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
    auto meterMode = [](CMainFrame& f) {
        CComQIPtr<ILevelMeterCtrl> meter(f.m_wndLevelMeterPane.GetAnalyzer());
        LONG mode = -1;
        if (meter) meter->GetMode(&mode);
        return mode;
    };
    {
        TestApp app;
        ASSERT_NO_FATAL_FAILURE(Start(app));
        ASSERT_EQ(meterMode(*frame), kDefaultMeterMode);
        wxWindow* pane = WxWindowOf(&frame->m_wndLevelMeterPane);
        ASSERT_TRUE(pane->IsShownOnScreen());
        ASSERT_FALSE(pane->GetChildren().empty());
        wxWindow* meter = pane->GetChildren().front();
        struct MenuWatch : wxEventFilter {
            wxWindow* meter = nullptr;
            int pointedAt = 0, pressed = 0, asked = 0, opened = 0, closed = 0;
            int FilterEvent(wxEvent& e) override {
                const wxEventType t = e.GetEventType();
                if (e.GetEventObject() == meter) {
                    pointedAt += t == wxEVT_MOTION || t == wxEVT_ENTER_WINDOW;
                    pressed += t == wxEVT_RIGHT_DOWN;
                    asked += t == wxEVT_CONTEXT_MENU;
                }
                if (t == wxEVT_MENU_OPEN && opened++ == 0)
                    std::system("xdotool key End Return >/dev/null 2>&1 </dev/null &");
                if (t == wxEVT_MENU_CLOSE) ++closed;
                return Event_Skip;
            }
        } watch;
        watch.meter = meter;
        wxEvtHandler::AddFilter(&watch);
        struct Unwatch {
            MenuWatch& w;
            ~Unwatch() { wxEvtHandler::RemoveFilter(&w); }
        } unwatch{watch};
        // The click goes where the display has the pointer: first the meter itself must
        // see the pointer arrive (a frame still being placed, or a window above it, would
        // take the click instead).
        testcommon::RepaintAndSync(meter);
        const wxRect r = meter->GetScreenRect();
        auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
        const std::string centre = at(r.x + r.width / 2, r.y + r.height / 2);
        EXPECT_EQ(std::system(("xdotool mousemove " + at(r.x + r.width / 2 - 2, r.y + r.height / 2 - 2) +
                               " mousemove " + centre + " </dev/null").c_str()), 0);
        ASSERT_TRUE(testcommon::PumpUntil([&] { return watch.pointedAt > 0; }))
            << "the pointer at " << centre << " never reached the meter, placed at " << r.x << "," << r.y << " "
            << r.width << "x" << r.height << " (now " << meter->GetScreenRect().x << "," << meter->GetScreenRect().y << ")";
        EXPECT_EQ(std::system("xdotool click 3 </dev/null"), 0);
        const bool closed = testcommon::PumpUntil([&] { return watch.closed > 0 && meterMode(*frame) == 3; });
        EXPECT_EQ(watch.opened, 1) << "no context menu on the level meter (presses it saw: " << watch.pressed
                                   << ", menu requests: " << watch.asked << ")";
        ASSERT_TRUE(closed);
        Finish(app);
    }
    EXPECT_EQ(ProfileValue("General", "LevelMeterMode"), "3");
    PrepareAppStart();
    TestApp again;
    ASSERT_NO_FATAL_FAILURE(Start(again));
    EXPECT_EQ(meterMode(*frame), 3);
    Finish(again);
}

// True while a child of this process runs with `argument` on its command line.
bool ChildRunsWith(const std::string& argument) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream status(entry.path() / "status");
        std::string line;
        bool ours = false;
        while (std::getline(status, line))
            if (line.rfind("PPid:", 0) == 0) ours = std::atoi(line.c_str() + 5) == getpid();
        if (!ours) continue;
        std::ifstream command(entry.path() / "cmdline");
        std::string text((std::istreambuf_iterator<char>(command)), std::istreambuf_iterator<char>());
        if (text.find(argument) != std::string::npos) return true;
    }
    return false;
}

bool MenuHas(const MenuItem& menu, const std::string& text) {
    return std::any_of(menu.items.begin(), menu.items.end(),
                       [&](const MenuItem& item) { return item.text == text || MenuHas(item, text); });
}

// The refresh probes every library in a child; with a plug-in that hangs as it loads the
// window stood still for the probe's whole limit, with nothing shown and nothing to press.
// It runs behind a progress dialog now: cancelled while the probe hangs, the lists stay
// as they were and the plug-in is not taken for a bad one; run to its end, the menus
// list what it found.
TEST_F(MainFrameGuiTest, PluginListRefreshShowsItsProgressAndACancelKeepsThePreviousList) {
    if (std::system("command -v xdotool >/dev/null </dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
    namespace fs = std::filesystem;
    const std::string sandbox = getenv("TMPDIR");
    const std::string vst = sandbox + "/vst", ladspa = sandbox + "/ladspa";
    fs::create_directories(vst);
    fs::create_directories(ladspa);
    fs::copy_file(std::string(PLUGTEST_DIR) + "/plugtest-gain.so", vst + "/gain.so");
    fs::copy_file(std::string(PLUGTEST_DIR) + "/plugtest-hang-entry.so", vst + "/hang.so");
    setenv("LADSPA_PATH", ladspa.c_str(), 1);
    // The scanners as the setup registers them.
    win::SpawnOptions wait;
    wait.wait = true;
    for (const char* library : {"lib/libplugwell.so", "lib/libladspahost.so"})
        ASSERT_EQ(win::Spawn(testcommon::BuildPath("bin/sonavelle-regsvr"), {"-s", testcommon::BuildPath(library)}, wait), 0);
    RegResetForTesting();
    const std::string list = std::string(kProductKey) + "\\Plug Ins\\VST";
    auto userString = [](const std::string& key, const std::string& name, const std::string& value) {
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, key, 0, "", 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), ERROR_SUCCESS);
        ASSERT_EQ(RegSetStringValue(h, name, value), ERROR_SUCCESS);
        RegCloseKey(h);
    };
    userString(std::string(kProductKey) + "\\VST Directories", "Test", vst);
    userString(list, "Alte Liste", "/alt/alt.so");
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));

    // While the hanging library's probe runs, Cancel is pressed as the user presses it.
    std::string description;
    bool pressed = false;
    wxTimer watch;
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        CProgressDlg* progress = prompt.shownProgress;
        if (pressed || !progress || !WxWindowOf(progress)->IsShownOnScreen() || !ChildRunsWith("/hang.so")) return;
        description = progress->GetDlgItemText(CProgressDlg::kDescriptionId);
        const wxRect button = WxWindowOf(progress->GetDlgItem(IDCANCEL))->GetScreenRect();
        const wxPoint at = button.GetPosition() + button.GetSize() / 2;
        pressed = true;
        EXPECT_EQ(std::system(("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) +
                               " click 1 </dev/null").c_str()),
                  0);
    });
    watch.Start(50);
    testcommon::HiveWrites hiveWrites(RegHivePath(Hive::CurrentUser));
    ASSERT_TRUE(hiveWrites.Watching());
    frame->SendMessage(WM_COMMAND, 32949);
    watch.Stop();
    EXPECT_TRUE(pressed) << "no progress dialog while the scan ran";
    EXPECT_EQ(hiveWrites.Since(), 0) << "the cancelled refresh wrote the user's hive";
    EXPECT_EQ(prompt.progressRuns, 1);
    EXPECT_EQ(description, "Die Plug-In-Liste wird aktualisiert");
    EXPECT_FALSE(ChildRunsWith("/hang.so"));
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, list, "Alte Liste"), "/alt/alt.so");
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, list, "Testverstaerker"), "");
    EXPECT_TRUE(win::BadListStamp(std::string(kProductKey) + "\\VST Bad Plug-Ins", win::RealPath(vst + "/hang.so")).empty());

    // Without the hanging one the refresh runs to its end and the effect menu has the new list.
    // Its lists, the bad list and the plug-ins' class entries reach the hive in one write.
    fs::remove(vst + "/hang.so");
    fs::copy_file(std::string(PLUGTEST_DIR) + "/plugtest-echo-late.so", vst + "/echo.so");
    fs::copy_file(std::string(LADSPATEST_DIR) + "/ladspatest-echo.so", ladspa + "/echo.so");
    std::ofstream(ladspa + "/broken.so") << "no library";
    hiveWrites.Since();
    frame->SendMessage(WM_COMMAND, 32949);
    EXPECT_EQ(hiveWrites.Since(), 1);
    EXPECT_EQ(prompt.progressRuns, 2);
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, list, "Testverstaerker"), vst + "/gain.so");
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, list, "Alte Liste"), "");
    CAudioDoc* doc = OpenShortAudio(app);
    ASSERT_NE(doc, nullptr);
    MenuItem plugIns;
    doc->BuildPlugInMenu(plugIns);
    EXPECT_TRUE(MenuHas(plugIns, "&Testverstaerker"));
    EXPECT_FALSE(MenuHas(plugIns, "&Alte Liste"));
    unsetenv("LADSPA_PATH");
    Finish(app);
}

// A wavelet down to 1 Hz runs long. Started through its command in the window, its
// progress shows in the window's task panes; Escape typed in the view stops it, and
// nothing is left of it: no window opens, the audio gets no undo step and stays unmodified.
TEST_F(MainFrameGuiTest, ALongWaveletShowsItsProgressAndEscapeInTheViewStopsItLeavingNothing) {
    if (std::system("command -v xdotool >/dev/null </dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
    SetProfileInt("Wavelet Transform", "MinimumFrequency", 1);
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    CComPtr<IEditableWave> audio;
    audio.CoCreateInstance(CLSID_EditableWave);
    std::vector<float> tone(std::size_t(3 * 44100 * 2));
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * float(std::sin(double(i / 2) * 0.0627));
    audio->Assign(dochar::MakeAudio(tone, 44100, 2), 0, 3 * 44100);
    ASSERT_TRUE(app.OpenAudioData("", nullptr, audio, 0xFFFF));
    auto* doc = dynamic_cast<CAudioDoc*>(app.GetTemplate(CSonavelleApp::WaveTemplate)->GetDocuments().back());
    ASSERT_NE(doc, nullptr);
    doc->SetModifiedFlag(false);
    auto* view = dynamic_cast<CWaveView*>(doc->GetFirstView());
    ASSERT_NE(view, nullptr);
    view->SetSelection(CSection(0, doc->GetLength()));
    const std::size_t steps = doc->GetUndoCount();
    prompt.AnswerModal(IDOK);
    frame->SendMessage(WM_COMMAND, 1702);
    ASSERT_TRUE(doc->HasTask());
    auto* child = dynamic_cast<CChildFrame*>(view->GetParentFrame());
    ASSERT_TRUE(child && child->GetStatusBar());
    // The task panes name the part done.
    auto percent = [&] {
        for (int i = 0; i < child->GetStatusBar()->GetCount(); ++i) {
            const std::string text = child->GetStatusBar()->GetPaneText(i);
            if (text.find("fertig") != std::string::npos) return std::atof(text.c_str());
        }
        return -1.0;
    };
    EXPECT_TRUE(testcommon::PumpUntil([&] { return percent() > 0.0 || !doc->HasTask(); }));
    ASSERT_TRUE(doc->HasTask()) << "the wavelet ended before it could be stopped";
    EXPECT_LT(percent(), 100.0);

    const wxRect display = WxWindowOf(&view->GetDisplayWindow())->GetScreenRect();
    const std::string at = std::to_string(display.x + display.width / 2) + " " + std::to_string(display.y + display.height / 2);
    EXPECT_EQ(std::system(("xdotool mousemove " + at + " click 1 key Escape </dev/null").c_str()), 0);
    EXPECT_TRUE(testcommon::PumpUntil([&] { return !doc->HasTask(); })) << "Escape in the view did not stop the wavelet";
    testcommon::SyncWithDisplay();
    EXPECT_TRUE(app.GetTemplate(CSonavelleApp::ColorMapTemplate)->GetDocuments().empty());
    EXPECT_EQ(doc->GetUndoCount(), steps);
    EXPECT_FALSE(doc->IsModified());
    Finish(app);
}

// A document of 20 000 markers on the real marker pane, used with the mouse and keys: the
// window draws the rows from the pane's list, and what the user selects there (a click
// clears the rows selected before without the window naming each) is what Delete
// removes, as one step; F2 renames the clicked marker.
TEST_F(MainFrameGuiTest, TheMarkerPaneOfManyMarkersSelectsDeletesAndRenamesAsShown) {
    if (std::system("command -v xdotool >/dev/null </dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    constexpr int kMarkers = 20000;
    CComPtr<IEditableWave> audio;
    audio.CoCreateInstance(CLSID_EditableWave);
    audio->Assign(dochar::MakeAudio(std::vector<float>(2 * kMarkers, 0.25f), 44100, 1), 0, 2 * kMarkers);
    ASSERT_TRUE(app.OpenAudioData("", nullptr, audio, 0xFFFF));
    auto* doc = dynamic_cast<CAudioDoc*>(app.GetTemplate(CSonavelleApp::WaveTemplate)->GetDocuments().back());
    ASSERT_NE(doc, nullptr);
    IEditableWave* wave = GetDocumentWave(doc);
    CComQIPtr<IAnchorList> docAnchors(wave);
    wave->BeginEdit(0, nullptr);
    for (int i = 0; i < kMarkers; ++i) {
        CComPtr<IBaseAnchor> marker;
        marker.CoCreateInstance(CLSID_Marker);
        marker->SetPosition(2 * i);
        marker->SetName(CComBSTR("Marke " + std::to_string(i + 1)));
        docAnchors->Add(marker, nullptr);
    }
    wave->EndEdit();
    doc->UpdateAllViews(nullptr, CAudioDoc::kHintInfo);
    auto names = [&] {
        std::vector<std::string> all;
        LONGLONG pos = 0;
        for (docAnchors->GetHeadPosition(&pos); pos != 0; docAnchors->GetNext(&pos)) {
            CComPtr<IBaseAnchor> a;
            docAnchors->GetAt(pos, &a);
            CComBSTR name;
            a->GetName(&name);
            all.push_back(BstrToUtf8(name));
        }
        return all;
    };
    ASSERT_EQ(names().size(), std::size_t(kMarkers));

    CAnchorBar& pane = frame->m_wndMarkersPane;
    frame->ShowPane(&pane, true);
    auto* list = dynamic_cast<wxListCtrl*>(WxWindowOf(&pane.GetList()));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(testcommon::PumpUntil([&] { return list->IsShownOnScreen() && list->GetItemCount() == kMarkers; }));
    EXPECT_TRUE(list->IsVirtual());
    EXPECT_EQ(list->GetItemText(2, 0).utf8_string(), "Marke 3");
    EXPECT_EQ(list->GetItemText(kMarkers - 1, 1).utf8_string(), pane.GetList().GetItemText(kMarkers - 1, 1));

    auto xdo = [](const std::string& args) {
        EXPECT_EQ(std::system(("xdotool " + args + " </dev/null").c_str()), 0) << args;
        testcommon::SyncWithDisplay();
    };
    auto click = [&](int row, const std::string& modifier = "") {
        wxRect r;
        ASSERT_TRUE(list->GetItemRect(row, r));
        const wxPoint p = list->ClientToScreen(wxPoint(r.x + 20, r.y + r.height / 2));
        xdo("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y));
        xdo(modifier.empty() ? "click 1" : "keydown " + modifier + " click 1 keyup " + modifier);
    };
    auto shown = [&] {
        std::vector<int> rows;
        for (long i = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i >= 0;
             i = list->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
            rows.push_back(int(i));
        return rows;
    };
    struct Step {
        int row;
        const char* modifier;
        std::vector<int> selected;
    };
    ASSERT_GE(list->GetCountPerPage(), 5);  // the rows clicked are on screen
    for (const Step& step : {Step{1, "", {1}}, Step{3, "", {3}}, Step{4, "ctrl", {3, 4}}, Step{0, "shift", {}}}) {
        SCOPED_TRACE(step.row);
        click(step.row, step.modifier);
        const std::vector<int> want = step.selected.empty() ? shown() : step.selected;
        EXPECT_TRUE(testcommon::PumpUntil([&] { return shown() == want && pane.GetList().GetSelectedItems() == want; }))
            << ::testing::PrintToString(shown()) << " " << ::testing::PrintToString(pane.GetList().GetSelectedItems());
    }
    // A click moves the document's cursor to its marker.
    click(2);
    auto* view = dynamic_cast<CWaveView*>(doc->GetFirstView());
    ASSERT_TRUE(view && view->GetDisplay());
    LONGLONG cursor = -1;
    EXPECT_TRUE(testcommon::PumpUntil([&] { return view->GetDisplay()->GetCursor(&cursor), cursor == 4; }));

    click(1);
    click(3, "ctrl");
    ASSERT_TRUE(testcommon::PumpUntil([&] { return pane.GetList().GetSelectedItems() == std::vector<int>{1, 3}; }));
    const std::size_t undoBefore = doc->GetUndoCount();
    xdo("key Delete");
    EXPECT_TRUE(testcommon::PumpUntil([&] { return list->GetItemCount() == kMarkers - 2; }));
    std::vector<std::string> left = names();
    ASSERT_EQ(left.size(), std::size_t(kMarkers - 2));
    EXPECT_EQ(std::vector<std::string>(left.begin(), left.begin() + 6),
              (std::vector<std::string>{"Marke 1", "Marke 3", "Marke 5", "Marke 6", "Marke 7", "Marke 8"}));
    EXPECT_EQ(doc->GetUndoCount(), undoBefore + 1);

    click(1);
    ASSERT_TRUE(testcommon::PumpUntil([&] { return pane.GetList().GetSelectedItems() == std::vector<int>{1}; }));
    xdo("key F2");
    ASSERT_TRUE(testcommon::PumpUntil([&] { return pane.GetList().IsEditingLabel(); }));
    xdo("type Neu");
    xdo("key Return");
    EXPECT_TRUE(testcommon::PumpUntil([&] { return names()[1] == "Neu"; }));
    EXPECT_TRUE(testcommon::PumpUntil([&] { return list->GetItemText(1, 0).utf8_string() == "Neu"; }));
    EXPECT_EQ(names()[0], "Marke 1");
    Finish(app);
}

// The button at the end of a tab strip, found by the strip's own hit test along its middle.
wxPoint TabStripButton(wxAuiTabCtrl& strip, int id) {
    const wxSize size = strip.GetClientSize();
    for (int x = size.x - 1; x >= 0; --x) {
        wxAuiTabContainerButton* hit = nullptr;
        if (strip.ButtonHitTest(x, size.y / 2, &hit) && hit && hit->id == id)
            return strip.ClientToScreen(wxPoint(hit->rect.x + hit->rect.width / 2, hit->rect.y + hit->rect.height / 2));
    }
    return wxDefaultPosition;
}

// The list of documents at the end of the tab strip names every open document, each one
// to choose, and the one chosen comes to the front. The list is wx's menu, its items
// numbered from 1000, and was taken for the frame's commands: all but the first greyed.
TEST_F(MainFrameGuiTest, TheTabStripsDocumentListBringsTheDocumentChosenToTheFront) {
    if (std::system("command -v xdotool >/dev/null </dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    std::vector<CAudioDoc*> docs;
    for (int i = 0; i < 4; ++i) docs.push_back(OpenShortAudio(app));
    ASSERT_EQ(std::count(docs.begin(), docs.end(), nullptr), 0);
    auto frameOf = [](CAudioDoc* doc) { return dynamic_cast<CMDIChildWnd*>(doc->GetFirstView()->GetParentFrame()); };
    frameOf(docs[0])->ActivateFrame();
    ASSERT_TRUE(testcommon::PumpUntil([&] { return frame->MDIGetActive() == frameOf(docs[0]); }));
    wxAuiManager* aui = wxAuiManager::GetManager(WxWindowOf(frame));
    ASSERT_NE(aui, nullptr);
    auto* book = dynamic_cast<wxAuiNotebook*>(aui->GetPane("mdiclient").window);
    ASSERT_NE(book, nullptr);
    wxAuiTabCtrl* strip = book->GetActiveTabCtrl();
    ASSERT_NE(strip, nullptr);
    testcommon::RepaintAndSync(strip);
    const wxPoint button = TabStripButton(*strip, wxAUI_BUTTON_WINDOWLIST);
    ASSERT_NE(button, wxDefaultPosition) << "no document list button on the strip";

    // The menu runs its own loop: what it holds is noted as it opens, and its last item
    // is chosen by key from outside the process.
    struct MenuWatch : wxEventFilter {
        std::vector<std::pair<std::string, bool>> items;
        int opened = 0;
        int FilterEvent(wxEvent& e) override {
            if (e.GetEventType() == wxEVT_MENU_OPEN && opened++ == 0) {
                if (wxMenu* menu = static_cast<wxMenuEvent&>(e).GetMenu())
                    for (wxMenuItem* item : menu->GetMenuItems())
                        items.emplace_back(item->GetItemLabelText().utf8_string(), item->IsEnabled());
                std::system("xdotool key End Return >/dev/null 2>&1 </dev/null &");
            }
            return Event_Skip;
        }
    } watch;
    wxEvtHandler::AddFilter(&watch);
    struct Unwatch {
        MenuWatch& w;
        ~Unwatch() { wxEvtHandler::RemoveFilter(&w); }
    } unwatch{watch};
    const std::string at = std::to_string(button.x) + " " + std::to_string(button.y);
    EXPECT_EQ(std::system(("xdotool mousemove " + at + " click 1 </dev/null").c_str()), 0);
    EXPECT_TRUE(testcommon::PumpUntil([&] { return frame->MDIGetActive() == frameOf(docs[3]); }))
        << "in front: " << (frame->MDIGetActive() ? frame->MDIGetActive()->GetWindowText() : std::string("none"));
    ASSERT_EQ(watch.opened, 1) << "no document list opened";
    // The empty recording of the start, then the four.
    std::vector<std::pair<std::string, bool>> want;
    for (const std::string& title : Titles(app.GetTemplate(CSonavelleApp::WaveTemplate))) want.emplace_back(title, true);
    ASSERT_EQ(want.size(), 5u);
    EXPECT_EQ(watch.items, want);
    Finish(app);
}

// Where the title of the bar's menu `index` is on the screen: its middle.
wxPoint MenuTitleOnScreen(wxMenuBar& bar, size_t index) {
    struct Allocation {
        int x, y, width, height;
    };
    using WindowOf = void* (*)(void*);
    using Origin = int (*)(void*, int*, int*);
    using GetAllocation = void (*)(void*, Allocation*);
    static auto windowOf = reinterpret_cast<WindowOf>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    static auto origin = reinterpret_cast<Origin>(dlsym(RTLD_DEFAULT, "gdk_window_get_origin"));
    static auto allocation = reinterpret_cast<GetAllocation>(dlsym(RTLD_DEFAULT, "gtk_widget_get_allocation"));
    wxMenu* menu = index < bar.GetMenuCount() ? bar.GetMenu(index) : nullptr;
    void* window = menu && menu->m_owner && windowOf ? windowOf(menu->m_owner) : nullptr;
    if (!window || !origin || !allocation) return wxDefaultPosition;
    int x = 0, y = 0;
    origin(window, &x, &y);
    Allocation a{};
    allocation(menu->m_owner, &a);
    return wxPoint(x + a.x + a.width / 2, y + a.y + a.height / 2);
}

// A letter typed in a menu opened with the mouse chooses that menu's item of the letter.
// GTK handed it to the menu bar, whose menu of the same letter opened instead ("s" in
// Datei opened Ansicht); only after opening the menu by key did the letters work.
TEST_F(MainFrameGuiTest, ALetterInAMenuOpenedWithTheMouseChoosesItsItem) {
    if (std::system("command -v xdotool >/dev/null </dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    auto* wxframe = dynamic_cast<wxFrame*>(WxWindowOf(frame));
    ASSERT_TRUE(wxframe && wxframe->GetMenuBar());
    // The menus opened, and the commands chosen (noted, not run).
    struct MenuWatch : wxEventFilter {
        int opened = 0;
        std::vector<UINT> chosen;
        int FilterEvent(wxEvent& e) override {
            if (e.GetEventType() == wxEVT_MENU_OPEN) ++opened;
            if (e.GetEventType() != wxEVT_MENU || !dynamic_cast<wxMenu*>(e.GetEventObject())) return Event_Skip;
            chosen.push_back(FromWxCommandId(e.GetId()));
            return Event_Processed;
        }
    } watch;
    wxEvtHandler::AddFilter(&watch);
    struct Unwatch {
        MenuWatch& w;
        ~Unwatch() { wxEvtHandler::RemoveFilter(&w); }
    } unwatch{watch};
    // The menus of a document window: the bar has Datei, Bearbeiten, Effekte, … Fenster.
    const struct {
        const char* menu;
        const char* letter;
        UINT command;  // 0: nothing is chosen, the menu stays open
    } cases[] = {
        {"Datei", "b", 57665},     // Beenden, not Bearbeiten
        {"Ansicht", "f", 32970},   // FFT-Analyse, not Fenster
        {"Effekte", "f", 0},       // no item of that letter: not Fenster either
    };
    wxMenuBar* bar = wxframe->GetMenuBar();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.menu) + " " + c.letter);
        watch.opened = 0;
        watch.chosen.clear();
        const int index = bar->FindMenu(c.menu);
        ASSERT_NE(index, wxNOT_FOUND);
        const wxPoint title = MenuTitleOnScreen(*bar, size_t(index));
        ASSERT_NE(title, wxDefaultPosition);
        const std::string at = std::to_string(title.x) + " " + std::to_string(title.y);
        EXPECT_EQ(std::system(("xdotool mousemove " + at + " click 1 </dev/null").c_str()), 0);
        // A key sent before the menu is on screen goes to the bar.
        ASSERT_TRUE(testcommon::PumpUntil([&] { return watch.opened > 0 && testcommon::OpenMenus() > 0; }))
            << "the click opened no menu";
        EXPECT_EQ(std::system((std::string("xdotool key ") + c.letter + " </dev/null").c_str()), 0);
        if (c.command) {
            testcommon::PumpUntil([&] { return !watch.chosen.empty() || watch.opened > 1; });
            EXPECT_EQ(watch.chosen, std::vector<UINT>{c.command});
        } else {
            testcommon::SyncWithDisplay();
            EXPECT_EQ(watch.chosen, std::vector<UINT>{});
            EXPECT_EQ(testcommon::OpenMenus(), 1);
        }
        EXPECT_EQ(watch.opened, 1) << "another menu opened";
        // Whatever stayed open is closed before the next case.
        for (int i = 0; i < 2 && watch.chosen.empty(); ++i) {
            EXPECT_EQ(std::system("xdotool key Escape </dev/null"), 0);
            testcommon::SyncWithDisplay();
        }
        ASSERT_TRUE(testcommon::PumpUntil([] { return testcommon::OpenMenus() == 0; }));
    }
    Finish(app);
}

// In the narrow column of the level meter only the tab in front fits its strip: the
// strip's ▸ and ◂ and the wheel over it bring the tab beside it to the front ("Lautstärke
// (Ausgabe)" came only by hiding and showing the pane: the arrows scrolled the strip, which
// was scrolled back to the tab in front when drawn). The group's caption names the tab in
// front, also after a restart with another tab in front than at the end (the kept layout
// brought back the caption of then).
TEST_F(MainFrameGuiTest, TheLevelMeterStripsArrowsAndWheelBringTheNextTabToTheFront) {
    if (std::system("command -v xdotool >/dev/null </dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    wxWindow* meter = WxWindowOf(&frame->m_wndLevelMeterPane);
    wxWindow* volume = WxWindowOf(&frame->m_wndOutputVolumePane);
    auto* book = dynamic_cast<wxAuiNotebook*>(meter->GetParent());
    ASSERT_NE(book, nullptr);
    ASSERT_EQ(book->GetPageIndex(volume), 1);
    wxAuiManager* aui = wxAuiManager::GetManager(WxWindowOf(frame));
    auto front = [&] { return book->GetSelection() >= 0 ? book->GetPage(size_t(book->GetSelection())) : nullptr; };
    auto caption = [&] { return aui->GetPane(book).caption.utf8_string(); };
    wxAuiTabCtrl* strip = book->GetActiveTabCtrl();
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(front(), meter);
    auto at = [](wxPoint p) { return std::to_string(p.x) + " " + std::to_string(p.y); };
    const struct {
        const char* how;
        std::function<std::string()> xdotool;  // what the user does, or "" when it cannot be done
        wxWindow* then;
    } steps[] = {
        {"▸", [&] {
             testcommon::RepaintAndSync(strip);
             const wxPoint arrow = TabStripButton(*strip, wxAUI_BUTTON_RIGHT);
             return arrow == wxDefaultPosition ? std::string() : "mousemove " + at(arrow) + " click 1";
         }, volume},
        {"◂", [&] {
             testcommon::RepaintAndSync(strip);
             const wxPoint arrow = TabStripButton(*strip, wxAUI_BUTTON_LEFT);
             return arrow == wxDefaultPosition ? std::string() : "mousemove " + at(arrow) + " click 1";
         }, meter},
        {"wheel down", [&] { return "mousemove " + at(strip->GetScreenRect().GetPosition() + wxPoint(40, 8)) + " click 5"; }, volume},
        {"wheel up", [&] { return "mousemove " + at(strip->GetScreenRect().GetPosition() + wxPoint(40, 8)) + " click 4"; }, meter},
        {"wheel down again", [&] { return "mousemove " + at(strip->GetScreenRect().GetPosition() + wxPoint(40, 8)) + " click 5"; }, volume},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.how);
        const std::string args = step.xdotool();
        ASSERT_FALSE(args.empty()) << "not on the strip";
        EXPECT_EQ(std::system(("xdotool " + args + " </dev/null").c_str()), 0) << args;
        EXPECT_TRUE(testcommon::PumpUntil([&] { return front() == step.then; }))
            << "in front: " << (front() ? book->GetPageText(size_t(book->GetSelection())).utf8_string() : "none");
        EXPECT_EQ(caption(), book->GetPageText(size_t(book->GetPageIndex(step.then))).utf8_string());
    }
    // Closed with "Lautstärke (Ausgabe)" in front; the next start has the meter in front.
    frame->SaveBarState(app.m_strRegistryBase);  // as closing the main window does
    Finish(app);
    PrepareAppStart();
    TestApp again;
    ASSERT_NO_FATAL_FAILURE(Start(again));
    book = dynamic_cast<wxAuiNotebook*>(WxWindowOf(&frame->m_wndLevelMeterPane)->GetParent());
    ASSERT_NE(book, nullptr);
    aui = wxAuiManager::GetManager(WxWindowOf(frame));
    ASSERT_GE(book->GetSelection(), 0);
    EXPECT_EQ(caption(), book->GetPageText(size_t(book->GetSelection())).utf8_string());
    Finish(again);
}

// Fenster › Neues Fenster gives the document a second window; the tabs are numbered
// ":1" and ":2" (both read the document's title alone), and the one left after the
// second closes reads the title again.
TEST_F(MainFrameGuiTest, TheWindowsOfADocumentAreNumberedInTheirTabs) {
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    CAudioDoc* doc = OpenShortAudio(app);
    ASSERT_NE(doc, nullptr);
    const std::string title = doc->GetTitle();
    auto* book = dynamic_cast<wxAuiNotebook*>(wxAuiManager::GetManager(WxWindowOf(frame))->GetPane("mdiclient").window);
    ASSERT_NE(book, nullptr);
    auto tabs = [&] {
        std::vector<std::string> out;
        for (size_t i = 0; i < book->GetPageCount(); ++i)
            if (book->GetPageText(i).utf8_string().rfind(title, 0) == 0) out.push_back(book->GetPageText(i).utf8_string());
        std::sort(out.begin(), out.end());
        return out;
    };
    frame->SendMessage(WM_COMMAND, ID_WINDOW_NEW);
    EXPECT_TRUE(testcommon::PumpUntil([&] { return tabs().size() == 2; }));
    EXPECT_EQ(tabs(), (std::vector<std::string>{title + ":1", title + ":2"}));
    CFrameWnd* second = frame->MDIGetActive();
    ASSERT_NE(second, nullptr);
    second->SendMessage(WM_CLOSE);
    EXPECT_TRUE(testcommon::PumpUntil([&] { return tabs().size() == 1; }));
    EXPECT_EQ(tabs(), std::vector<std::string>{title});
    Finish(app);
}

// The frame's keys work whatever window is in front: Strg+O over the batch wizard, and
// Strg+E in a session right after its clip's editor tab was closed by its button (both
// did nothing; the second until a click into the session).
TEST_F(MainFrameGuiTest, TheFramesKeysWorkWhateverWindowIsInFront) {
    if (std::system("command -v xdotool >/dev/null </dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    auto* book = dynamic_cast<wxAuiNotebook*>(wxAuiManager::GetManager(WxWindowOf(frame))->GetPane("mdiclient").window);
    ASSERT_NE(book, nullptr);
    auto inFront = [&] {
        CMDIChildWnd* child = frame->MDIGetActive();
        CDocument* doc = child ? child->GetActiveDocument() : nullptr;
        return doc ? doc->GetTitle() : std::string();
    };

    auto batchWizard = [&] {
        frame->SendMessage(WM_COMMAND, 33003);
        ASSERT_TRUE(testcommon::PumpUntil([&] { return inFront().find("Stapelverarbeitung") != std::string::npos; }))
            << inFront();
    };
    auto sessionAfterClipEditor = [&] {
        prompt.AnswerModal(IDOK, [](CDialog& d) {
            if (auto* settings = dynamic_cast<CSessionSettingsDlg*>(&d)) {
                settings->m_strName = "Sitzung";
                settings->m_strSessionFolder = std::string(getenv("TMPDIR")) + "/Sitzung";
            }
        });
        app.OnFileNewSession();
        auto* session = dynamic_cast<CMultitrackDoc*>(app.GetTemplate(CSonavelleApp::MultitrackTemplate)->GetDocuments().front());
        ASSERT_NE(session, nullptr);
        const std::string take = std::string(getenv("TMPDIR")) + "/Clip.wav";
        testcommon::WriteTone(take, 4410);
        LONGLONG length = 0;
        ASSERT_EQ(session->ImportFileAsClip(take, 1000, 0, &length), S_OK);
        CComPtr<ITrack> track;
        ASSERT_EQ(session->GetMixer()->GetTrack(0, &track), S_OK);
        LONGLONG key = 0;
        ASSERT_EQ(track->GetFirstClipPosition(&key), S_OK);
        CComPtr<IUnknown> clip;
        ASSERT_EQ(track->GetClipAt(key, &clip), S_OK);
        auto* view = dynamic_cast<CMultitrackView*>(session->GetFirstView());
        ASSERT_NE(view, nullptr);
        CDocTemplate* waves = app.GetTemplate(CSonavelleApp::WaveTemplate);
        const std::size_t before = waves->GetDocuments().size();
        view->OpenClipInEditor(clip);
        ASSERT_EQ(waves->GetDocuments().size(), before + 1);
        auto* clipDoc = dynamic_cast<CAudioDoc*>(waves->GetDocuments().back());
        ASSERT_NE(clipDoc, nullptr);
        const std::string editor = clipDoc->GetTitle();
        // An edit, which goes back into the session through question 580 on screen (Ja).
        IEditableWave* wave = clipDoc->GetWave();
        ASSERT_EQ(wave->BeginEdit(-1, CComBSTR("Löschen")), S_OK);
        ASSERT_EQ(wave->Remove(0, 1000), S_OK);
        ASSERT_EQ(wave->EndEdit(), S_OK);
        clipDoc->SetModifiedFlag(true);
        ASSERT_TRUE(testcommon::PumpUntil([&] { return inFront() == editor && book->GetActiveTabCtrl(); }));
        // The close button of the tab in front: at the right end of the tab.
        wxAuiTabCtrl* strip = book->GetActiveTabCtrl();
        testcommon::RepaintAndSync(strip);
        const wxRect tab = strip->GetPage(size_t(strip->GetActivePage())).rect;
        const wxPoint close = strip->ClientToScreen(wxPoint(tab.GetRight() - 10, tab.y + tab.height / 2));
        SetUserPrompt(prompt.screen);
        // The question is the window titled with the program's name alone.
        std::system("(for i in $(seq 600); do w=$(xdotool search --onlyvisible --name '^Sonavelle Ferrow Edition$' "
                    "2>/dev/null | tail -1); if [ -n \"$w\" ]; then xdotool windowfocus --sync \"$w\" key Return; break; fi; "
                    "sleep 0.1; done) >/dev/null 2>&1 </dev/null &");
        EXPECT_EQ(std::system(("xdotool mousemove " + std::to_string(close.x) + " " + std::to_string(close.y) +
                               " click 1 </dev/null").c_str()), 0);
        const bool closed = testcommon::PumpUntil([&] { return waves->GetDocuments().size() == before; });
        SetUserPrompt(&prompt);
        ASSERT_TRUE(closed) << "the tab's button did not close the clip's editor";
        ASSERT_EQ(inFront(), session->GetTitle());
    };

    // The commands the keys run, noted and not run.
    struct CommandWatch : wxEventFilter {
        std::vector<UINT> ran;
        int FilterEvent(wxEvent& e) override {
            if (e.GetEventType() != wxEVT_MENU) return Event_Skip;
            ran.push_back(FromWxCommandId(e.GetId()));
            return Event_Processed;
        }
    };
    const struct {
        const char* what;
        std::function<void()> bringToFront;
        const char* key;
        UINT command;
    } cases[] = {
        {"batch wizard", batchWizard, "ctrl+o", 57601},
        {"session after its clip's editor", sessionAfterClipEditor, "ctrl+e", 33088},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(c.bringToFront());
        testcommon::SyncWithDisplay();
        CommandWatch watch;
        wxEvtHandler::AddFilter(&watch);
        EXPECT_EQ(std::system((std::string("xdotool key ") + c.key + " </dev/null").c_str()), 0);
        EXPECT_TRUE(testcommon::PumpUntil([&] { return !watch.ran.empty(); }, 10)) << "the key ran nothing";
        wxEvtHandler::RemoveFilter(&watch);
        EXPECT_EQ(watch.ran, std::vector<UINT>{c.command});
    }
    Finish(app);
}

}  // namespace
}  // namespace apptest
