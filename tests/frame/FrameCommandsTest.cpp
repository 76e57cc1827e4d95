// The main frame's own commands, headless: pane and toolbar toggles with their check
// marks, the time format and its radio marks, full screen's state, closing every
// document window, and dropped files.
#include <filesystem>
#include <fstream>
#include <functional>

#include "AppTestSupport.h"
#include "shell/MainFrame.h"

namespace apptest {
namespace {

class FrameCommandsTest : public AppTest {
protected:
    // Start must run before Update, Check or Command, since all three reach the frame through the
    // pointer it sets here.
    void Start(CSonavelleApp& app) {
        ASSERT_TRUE(app.InitInstance());
        frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd);
        ASSERT_NE(frame, nullptr);
    }
    // Builds a fresh command UI record and lets the frame's update handlers fill it, so each call
    // reads the current enabled, check and radio state at that moment.
    CCmdUI Update(UINT command) {
        CCmdUI ui(command);
        frame->UpdateCommandUI(ui);
        return ui;
    }
    // Folds an unset check mark into 0, so a handler that leaves the mark alone reads as
    // unchecked; the first pane check below uses -1 instead to tell the two apart.
    int Check(UINT command) { return Update(command).m_check.value_or(0); }
    // SendMessage runs the handler before returning, so the command's effect can be checked on the
    // next line.
    void Command(UINT command) { frame->SendMessage(WM_COMMAND, command); }
    CMainFrame* frame = nullptr;
};

// One toggleable window: its command, a label for traces, and an accessor that fetches the live
// member from whichever frame is passed, since the table exists before any frame does.
struct PaneRow {
    UINT command;
    const char* name;
    std::function<CWnd*(CMainFrame&)> pane;
};

// Panes and toolbars share one table; the toggle test walks it both for the row under test and for
// the visibility of every other row.
const PaneRow kPaneRows[] = {
    {32973, "level meter", [](CMainFrame& f) -> CWnd* { return &f.m_wndLevelMeterPane; }},
    {32970, "FFT", [](CMainFrame& f) -> CWnd* { return &f.m_wndFFTPane; }},
    {32971, "phase", [](CMainFrame& f) -> CWnd* { return &f.m_wndPhasePane; }},
    {32972, "position", [](CMainFrame& f) -> CWnd* { return &f.m_wndPositionPane; }},
    {32980, "standard", [](CMainFrame& f) -> CWnd* { return &f.m_wndStandardBar; }},
    {32981, "transport", [](CMainFrame& f) -> CWnd* { return &f.m_wndTransportBar; }},
    {32982, "zoom", [](CMainFrame& f) -> CWnd* { return &f.m_wndZoomBar; }},
    {32991, "volume", [](CMainFrame& f) -> CWnd* { return &f.m_wndVolumeBar; }},
    {32989, "effects", [](CMainFrame& f) -> CWnd* { return &f.m_wndEffectsBar; }},
    {32990, "enhancement", [](CMainFrame& f) -> CWnd* { return &f.m_wndEnhancementBar; }},
    {32999, "channels", [](CMainFrame& f) -> CWnd* { return &f.m_wndChannelsBar; }},
    {33030, "browser", [](CMainFrame& f) -> CWnd* { return &f.m_wndBrowserPane; }},
    {32866, "markers", [](CMainFrame& f) -> CWnd* { return &f.m_wndMarkersPane; }},
    {32867, "regions", [](CMainFrame& f) -> CWnd* { return &f.m_wndRegionsPane; }},
    {32892, "effect chain", [](CMainFrame& f) -> CWnd* { return &f.m_wndChainPane; }},
    {33000, "output volume", [](CMainFrame& f) -> CWnd* { return &f.m_wndOutputVolumePane; }},
};

TEST_F(FrameCommandsTest, EachPaneCommandTogglesItsOwnPaneAndChecksTheItemWhileShown) {
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    for (const PaneRow& row : kPaneRows) {
        SCOPED_TRACE(row.name);
        CWnd* pane = row.pane(*frame);
        // Every other pane keeps its state.
        std::vector<bool> others;
        // Snapshot of every row, the current one included; the double toggle below restores the
        // current pane, so all sixteen entries must match afterwards.
        for (const PaneRow& o : kPaneRows) others.push_back(o.pane(*frame)->IsWindowVisible());
        const bool shown = frame->IsPaneVisible(pane);
        CCmdUI ui = Update(row.command);
        EXPECT_TRUE(ui.m_enabled);
        // Falling back to -1 makes a handler that sets no check mark at all fail here rather than
        // pass as unchecked.
        EXPECT_EQ(ui.m_check.value_or(-1), shown ? 1 : 0);
        // Toggles to the opposite state and back, so each pane ends as it began and the next row
        // and the layout check below see the start layout.
        for (bool expected : {!shown, shown}) {
            Command(row.command);
            EXPECT_EQ(frame->IsPaneVisible(pane), expected);
            EXPECT_EQ(Check(row.command), expected ? 1 : 0);
        }
        for (size_t i = 0; i < std::size(kPaneRows); ++i)
            EXPECT_EQ(kPaneRows[i].pane(*frame)->IsWindowVisible(), others[i]) << kPaneRows[i].name;
    }
    // The first start's layout: the position pane and four toolbars hidden, the rest shown.
    for (UINT hidden : {32972u, 32991u, 32989u, 32990u, 32999u}) EXPECT_EQ(Check(hidden), 0) << hidden;
    // These five are the shown side of the first-start layout; the position pane's row shows it
    // stays hidden after its round trip.
    for (UINT shown : {32973u, 32980u, 32981u, 32982u, 32892u}) EXPECT_EQ(Check(shown), 1) << shown;
    Finish(app);
}

TEST_F(FrameCommandsTest, APaneThatWasNeverMadeStaysUncheckedAndItsCommandDoesNothing) {
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    // Destroying the windows leaves their members without a window handle, as a pane that was
    // never made.
    frame->m_wndFFTPane.DestroyWindow();
    frame->m_wndVolumeBar.DestroyWindow();
    // For each missing pane the item is unchecked before and after its command; the handle check
    // below shows the command did not create the FFT pane again.
    for (UINT command : {32970u, 32991u}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(Check(command), 0);
        Command(command);
        EXPECT_EQ(Check(command), 0);
    }
    EXPECT_EQ(frame->m_wndFFTPane.GetSafeHwnd(), nullptr);
    // The phase pane, left alone, still reads as checked, so the missing neighbours do not disturb
    // it.
    EXPECT_EQ(Check(32971), 1);
    Finish(app);
}

TEST_F(FrameCommandsTest, TimeFormatStoresItsModeTellsEveryViewAndMarksOnlyItsItem) {
    // Records every update hint it is sent, so the test can count how many views a time-format
    // command reached and with which hint.
    struct HintView : CView {
        std::vector<LPARAM>* hints = nullptr;
        void OnUpdate(CView*, LPARAM hint, CObject*) override {
            if (hints) hints->push_back(hint);
        }
    };
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    std::vector<LPARAM> hints;
    std::vector<std::unique_ptr<HintView>> views;
    // Two wave documents and one CD project, so the hint has to reach views under both templates:
    // three views, three hints.
    for (auto index : {CSonavelleApp::WaveTemplate, CSonavelleApp::WaveTemplate, CSonavelleApp::CDProjectTemplate}) {
        CDocument* doc = app.GetTemplate(index)->OpenDocumentFile(std::string());
        ASSERT_NE(doc, nullptr);
        views.push_back(std::make_unique<HintView>());
        views.back()->hints = &hints;
        doc->AddView(views.back().get());
    }
    // Each row pairs a time-format command with the mode it stores under TimeString/Mode; no row
    // stores mode 1, which the check at the end relies on.
    const std::pair<UINT, int> rows[] = {{32908, 4}, {32909, 3}, {32910, 2}, {32907, 0}};
    for (const auto& [command, mode] : rows) {
        SCOPED_TRACE(command);
        hints.clear();
        Command(command);
        EXPECT_EQ(ProfileValue("TimeString", "Mode"), std::to_string(mode));
        // Each of the three views gets exactly one update, with hint 4, whichever mode was chosen.
        EXPECT_EQ(hints, std::vector<LPARAM>(3, 4));
        for (const auto& [other, otherMode] : rows) {
            CCmdUI ui = Update(other);
            EXPECT_TRUE(ui.m_enabled);
            EXPECT_EQ(ui.m_radio.value_or(false), other == command) << other;
        }
    }
    // A value stored elsewhere shows at once; mode 1, which no item offers, marks none.
    app.WriteProfileInt("TimeString", "Mode", 3);
    // The radio mark follows the stored profile value at update time, not the last command:
    // writing 3 directly marks the row that stores 3.
    EXPECT_TRUE(Update(32909).m_radio.value_or(false));
    app.WriteProfileInt("TimeString", "Mode", 1);
    for (const auto& [command, mode] : rows) EXPECT_FALSE(Update(command).m_radio.value_or(false)) << command;
    // Detaches the views from their documents before Finish closes those, so no document keeps a
    // pointer to a view the vector frees at the end of the test.
    for (auto& v : views)
        if (v->GetDocument()) v->GetDocument()->RemoveView(v.get());
    Finish(app);
}

TEST_F(FrameCommandsTest, ZoomItemsAndCustomiseAreAlwaysEnabled) {
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    EXPECT_TRUE(Update(32926).m_enabled);
    EXPECT_TRUE(Update(32928).m_enabled);
    EXPECT_TRUE(Update(32945).m_enabled);
    // Full screen without a screen: only its state and check mark change.
    for (int expected : {1, 0}) {
        // Each command flips the full-screen state: the first call checks the item, the second
        // clears it.
        Command(32923);
        EXPECT_EQ(Check(32923), expected);
    }
    Finish(app);
}

TEST_F(FrameCommandsTest, CloseAllAsksNothingUntilTheClosesRunThenEachWindowAsksItself) {
    TestApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    CDocTemplate* waves = app.GetTemplate(CSonavelleApp::WaveTemplate);
    CDocTemplate* cds = app.GetTemplate(CSonavelleApp::CDProjectTemplate);
    CDocument* kept = waves->OpenDocumentFile(std::string());
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(waves->OpenDocumentFile(std::string()), nullptr);
    ASSERT_NE(cds->OpenDocumentFile(std::string()), nullptr);
    // A second window of the kept document: it asks only when its last window goes.
    CFrameWnd* second = waves->CreateNewFrame(kept, nullptr);
    ASSERT_NE(second, nullptr);
    waves->InitialUpdateFrame(second, kept);
    kept->SetModifiedFlag(true);
    // Runs work queued by opening the windows, then clears the prompt log so later checks see only
    // what closing asks; the queued IDCANCEL answers the save question.
    host.RunPending();
    prompt.Clear();
    prompt.AnswerMessage(IDCANCEL);

    const std::size_t open = waves->GetDocuments().size();
    // The command only schedules the closes: right after it every document is still open and
    // nothing has been asked.
    Command(ID_WINDOW_CLOSE_ALL);
    EXPECT_EQ(waves->GetDocuments().size(), open);
    EXPECT_EQ(cds->GetDocuments().size(), 1u);
    EXPECT_TRUE(prompt.Asked().empty());

    // The scheduled closes run now: the CD project and the unmodified wave close without a
    // question, while the modified document keeps its window after the cancelled question.
    host.RunPending();
    EXPECT_EQ(cds->GetDocuments().size(), 0u);
    ASSERT_EQ(waves->GetDocuments().size(), 1u);
    EXPECT_EQ(waves->GetDocuments().front(), kept);
    // Asked once, for its last window; cancelled, that window stays.
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{AFX_IDP_ASK_TO_SAVE});
    EXPECT_EQ(frame->GetChildFrames().size(), 1u);
    // Clears the flag so Finish closes the document without asking again.
    kept->SetModifiedFlag(false);
    Finish(app);
}

// Records the paths the application is asked to open.
class DropApp : public TestApp {
public:
    // Records the path before delegating, so failed opens are logged too.
    CDocument* OpenDocumentFile(const std::string& path) override {
        opened.push_back(path);
        return TestApp::OpenDocumentFile(path);
    }
    std::vector<std::string> opened;
};

TEST_F(FrameCommandsTest, DroppedFilesOpenInDropOrderAndOneThatFailsStopsNoOther) {
    DropApp app;
    ASSERT_NO_FATAL_FAILURE(Start(app));
    const std::string dir = std::string(getenv("TMPDIR"));
    // A chain file whose content is no chain, a path that does not exist, and the command-line
    // take, dropped in that order.
    const std::string chain = dir + "/kette.qfc";
    std::ofstream(chain) << "x";
    const std::string missing = dir + "/fehlt.wav";
    const std::string take = CommandLineTake();
    const std::size_t waves = app.GetTemplate(CSonavelleApp::WaveTemplate)->GetDocuments().size();
    prompt.Clear();

    frame->OnDropFiles({chain, missing, take}, POINT{10, 10});
    EXPECT_EQ(app.opened, (std::vector<std::string>{chain, missing, take}));
    // The chain file (no chain: 414) and the missing file each say why they do not open;
    // the chain brings a new recording, and the take opens.
    ASSERT_EQ(prompt.MessageIds(), (std::vector<UINT>{414, AFX_IDP_FAILED_TO_OPEN_DOC}));
    // The second message is the failed open and must name the missing path.
    EXPECT_NE(prompt.Asked()[1].text.find(missing), std::string::npos);
    ASSERT_EQ(app.GetTemplate(CSonavelleApp::WaveTemplate)->GetDocuments().size(), waves + 2);
    EXPECT_EQ(app.GetTemplate(CSonavelleApp::WaveTemplate)->GetDocuments().back()->GetPathName(), take);
    Finish(app);
}

}  // namespace
}  // namespace apptest
