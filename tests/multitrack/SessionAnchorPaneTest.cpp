// The panes that follow a session's view: the marker and region panes (the mixer's
// anchors as rows, a click moves the display's cursor, Delete and rename are one session
// step each, keys go on to the display) and the status panes of its window.
#include "SessionViewSupport.h"

#include "shell/AnchorBar.h"
#include "shell/ChildFrame.h"

namespace sessionanchorpanetest {
namespace {

using namespace sessionview;
using namespace mtview;

class SessionAnchorPaneTest : public SessionViewTest {
protected:
    void SetUp() override {
        SessionViewTest::SetUp();
        // The regions pane is switched away from markers before Create; the markers pane keeps its
        // default.
        regions.SetMarkerPane(false);
        ASSERT_TRUE(regions.Create("Bereiche", main, SIZE{400, 220}, 59440));
        ASSERT_TRUE(markers.Create("Marken", main, SIZE{400, 220}, 59441));
    }
    void TearDown() override {
        // Both panes are destroyed before the base teardown.
        regions.DestroyWindow();
        markers.DestroyWindow();
        SessionViewTest::TearDown();
    }
    // A session with markers at 100 and 300 and a region at 200, shown in both panes.
    CMultitrackDoc* SessionWithAnchors() {
        CMultitrackDoc* doc = NewShownSession();
        if (!doc) return nullptr;
        CMultitrackView* view = ViewOf(doc);
        // Each command adds an anchor at the display's cursor, so the cursor is set first: markers
        // at 100 and 300, a region at 200.
        for (auto [command, cursor] : {std::pair{ID_ADD_MARKER, 100}, {ID_ADD_REGION, 200}, {ID_ADD_MARKER, 300}}) {
            DisplayOf(doc)->cursor = cursor;
            Run(view, command);
        }
        markers.SetActiveView(view);
        regions.SetActiveView(view);
        return doc;
    }
    static std::vector<std::string> Column(CAnchorBar& pane, int column) {
        std::vector<std::string> texts;
        for (int i = 0; i < pane.GetList().GetItemCount(); ++i) texts.push_back(pane.GetList().GetItemText(i, column));
        return texts;
    }
    // True when the pane kept the key.
    static bool Key(CAnchorBar& pane, UINT vk) {
        MSG msg{};
        msg.message = WM_KEYDOWN;
        msg.wParam = vk;
        // The key goes through PreTranslateMessage as a bare WM_KEYDOWN, with no window handle.
        return pane.PreTranslateMessage(&msg);
    }

    CAnchorBar regions;
    CAnchorBar markers;
};

TEST_F(SessionAnchorPaneTest, RowsClicksAndEdits) {
    CMultitrackDoc* doc = SessionWithAnchors();
    ASSERT_NE(doc, nullptr);
    WriteDocProfileInt("TimeString", "Mode", 4);  // sample index
    // Both panes are refreshed so that their rows are rebuilt with the time setting just written.
    markers.OnActiveDocumentChanged();
    regions.OnActiveDocumentChanged();
    // Markers and regions are split between the two panes and numbered in order.
    EXPECT_EQ(Column(markers, 0), (std::vector<std::string>{"Marke 1", "Marke 2"}));
    EXPECT_EQ(Column(regions, 0), (std::vector<std::string>{"Bereich 1"}));
    ASSERT_EQ(markers.GetList().GetItemCount(), 2);

    FakeDisplay* display = DisplayOf(doc);
    // Clicking the second marker row moves the display cursor to that marker's position, 300.
    markers.GetList().UserClick(1);
    EXPECT_EQ(display->cursor, 300);
    regions.GetList().UserClick(0);
    EXPECT_EQ(display->cursor, 200);

    const std::size_t steps = doc->GetUndoCount();
    // Selects both markers, so one Delete removes both in a single undo step.
    markers.GetList().UserSelect({0, 1});
    Key(markers, VK_DELETE);
    EXPECT_EQ(doc->GetUndoCount(), steps + 1);
    std::vector<std::string> undo;
    doc->GetUndoDescriptions(undo);
    EXPECT_EQ(undo.back(), "Marke löschen");
    markers.OnActiveDocumentChanged();
    // Only the markers went; the region pane still has its row.
    EXPECT_EQ(markers.GetList().GetItemCount(), 0);
    EXPECT_EQ(regions.GetList().GetItemCount(), 1);

    CListCtrl& list = regions.GetList();
    ASSERT_TRUE(list.EditLabel(0));
    // Ending the label edit with a new text renames the region as its own undo step.
    EXPECT_TRUE(list.PeerEndEdit(0, std::string("Refrain")));
    undo.clear();
    doc->GetUndoDescriptions(undo);
    EXPECT_EQ(undo.back(), "Bereich umbenennen");
    regions.OnActiveDocumentChanged();
    EXPECT_EQ(Column(regions, 0), (std::vector<std::string>{"Refrain"}));
}

TEST_F(SessionAnchorPaneTest, OnlyDeleteAndF2StayWithThePane) {
    CMultitrackDoc* doc = SessionWithAnchors();
    ASSERT_NE(doc, nullptr);
    // Other keys go on to the frame's keys (Space plays, Strg+Z undoes), not to the display.
    for (UINT vk : {UINT(VK_SPACE), UINT(VK_ESCAPE), UINT('Z')}) EXPECT_FALSE(Key(markers, vk)) << vk;
    EXPECT_EQ(DisplayOf(doc)->escapes, 0);
    // Without a session or wave view the pane lists nothing.
    markers.SetActiveView(nullptr);
    EXPECT_EQ(markers.GetList().GetItemCount(), 0);
}

TEST_F(SessionAnchorPaneTest, StatusPanesShowTheDisplaysRangeAndCursor) {
    // A session template whose frame is a CChildFrame, which has a status bar; it replaces
    // sessionTemplate for this test only.
    auto framed = std::make_unique<CMultiDocTemplate>(
        mtids::IDR_MULTITRACK, [] { return static_cast<CDocument*>(new CMultitrackDoc); },
        [] { return static_cast<CFrameWnd*>(new CChildFrame); }, [] { return static_cast<CView*>(new CMultitrackView); });
    framed->SetDocString(LoadResString(mtids::IDR_MULTITRACK));
    CDocTemplate* plain = sessionTemplate;
    sessionTemplate = framed.get();
    app->AddDocTemplate(std::move(framed));
    CMultitrackDoc* doc = NewShownSession("Mit Statuszeile");
    std::map<UINT, std::string> texts;
    if (doc) {
        FakeDisplay* display = DisplayOf(doc);
        // At 44100 frames per second, 44100 is 1 s, 4 * 44100 + 22050 is 4.5 s and 2 * 44100 is 2
        // s, the times in the expected pane texts.
        display->viewStart = 44100;
        display->viewEnd = 4 * 44100 + 22050;
        display->cursor = 2 * 44100;
        auto* frame = dynamic_cast<CChildFrame*>(ViewOf(doc)->GetParentFrame());
        if (CStatusBar* bar = frame ? frame->GetStatusBar() : nullptr) {
            bar->UpdatePanes(frame);
            // Pane texts are keyed by pane ID, so the checks below do not depend on the order of
            // the panes.
            for (int i = 0; i < bar->GetCount(); ++i) texts[bar->GetItemID(i)] = bar->GetPaneText(i);
        }
    }
    // Cleanup comes before the ASSERT, so a missing document still closes the framed session and
    // restores the plain template.
    sessionTemplate->CloseAllDocuments(true);
    sessionTemplate = plain;
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(texts[155], "Ansicht, 00:00:01:000 - 00:00:04:500");
    EXPECT_EQ(texts[349], "Cursor, 00:00:02:000");
    EXPECT_EQ(texts[571], "4:4");
    EXPECT_EQ(texts[572], "120.00 BPM");
}

}  // namespace
}  // namespace sessionanchorpanetest
