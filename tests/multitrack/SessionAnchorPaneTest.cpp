// The marker and region panes following a session's view: the mixer's anchors as rows,
// a click moves the display's cursor, Delete and rename are one session step each, and
// keys go on to the display.
#include "SessionViewSupport.h"

#include "shell/AnchorBar.h"

namespace sessionanchorpanetest {
namespace {

using namespace sessionview;
using namespace mtview;

class SessionAnchorPaneTest : public SessionViewTest {
protected:
    void SetUp() override {
        SessionViewTest::SetUp();
        regions.SetMarkerPane(false);
        ASSERT_TRUE(regions.Create("Bereiche", main, SIZE{400, 220}, 59440));
        ASSERT_TRUE(markers.Create("Marken", main, SIZE{400, 220}, 59441));
    }
    void TearDown() override {
        regions.DestroyWindow();
        markers.DestroyWindow();
        SessionViewTest::TearDown();
    }
    // A session with markers at 100 and 300 and a region at 200, shown in both panes.
    CMultitrackDoc* SessionWithAnchors() {
        CMultitrackDoc* doc = NewShownSession();
        if (!doc) return nullptr;
        CMultitrackView* view = ViewOf(doc);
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
    static void Key(CAnchorBar& pane, UINT vk) {
        MSG msg{};
        msg.message = WM_KEYDOWN;
        msg.wParam = vk;
        pane.PreTranslateMessage(&msg);
    }

    CAnchorBar regions;
    CAnchorBar markers;
};

TEST_F(SessionAnchorPaneTest, RowsClicksAndEdits) {
    CMultitrackDoc* doc = SessionWithAnchors();
    ASSERT_NE(doc, nullptr);
    WriteDocProfileInt("TimeString", "Mode", 4);  // sample index
    markers.OnActiveDocumentChanged();
    regions.OnActiveDocumentChanged();
    EXPECT_EQ(Column(markers, 0), (std::vector<std::string>{"Marke 1", "Marke 2"}));
    EXPECT_EQ(Column(regions, 0), (std::vector<std::string>{"Bereich 1"}));
    ASSERT_EQ(markers.GetList().GetItemCount(), 2);

    FakeDisplay* display = DisplayOf(doc);
    markers.GetList().UserClick(1);
    EXPECT_EQ(display->cursor, 300);
    regions.GetList().UserClick(0);
    EXPECT_EQ(display->cursor, 200);

    const std::size_t steps = doc->GetUndoCount();
    markers.GetList().UserSelect({0, 1});
    Key(markers, VK_DELETE);
    EXPECT_EQ(doc->GetUndoCount(), steps + 1);
    std::vector<std::string> undo;
    doc->GetUndoDescriptions(undo);
    EXPECT_EQ(undo.back(), "Marke löschen");
    markers.OnActiveDocumentChanged();
    EXPECT_EQ(markers.GetList().GetItemCount(), 0);
    EXPECT_EQ(regions.GetList().GetItemCount(), 1);

    CListCtrl& list = regions.GetList();
    ASSERT_TRUE(list.EditLabel(0));
    EXPECT_TRUE(list.PeerEndEdit(0, std::string("Refrain")));
    undo.clear();
    doc->GetUndoDescriptions(undo);
    EXPECT_EQ(undo.back(), "Bereich umbenennen");
    regions.OnActiveDocumentChanged();
    EXPECT_EQ(Column(regions, 0), (std::vector<std::string>{"Refrain"}));
}

TEST_F(SessionAnchorPaneTest, KeysGoOnToTheDisplay) {
    CMultitrackDoc* doc = SessionWithAnchors();
    ASSERT_NE(doc, nullptr);
    Key(markers, VK_SPACE);
    Key(markers, VK_ESCAPE);
    EXPECT_EQ(DisplayOf(doc)->escapes, 1);
    // Without a session or wave view the pane lists nothing.
    markers.SetActiveView(nullptr);
    EXPECT_EQ(markers.GetList().GetItemCount(), 0);
}

}  // namespace
}  // namespace sessionanchorpanetest
