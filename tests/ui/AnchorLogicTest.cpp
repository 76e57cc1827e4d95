// Anchoring controls to the edges of a resizable window.
#include "platform/ui/AnchorLogic.h"
#include "platform/ui/Wnd.h"
#include "tests/common/HeadlessUiTest.h"

namespace {

struct AnchorCase {
    const char* name;
    int flags;
    RECT control;       // in a 300 × 200 client area
    SIZE resized;       // the client size afterwards
    RECT expected;
    bool shown;
};
void PrintTo(const AnchorCase& c, std::ostream* os) { *os << c.name; }

class AnchorGeometry : public ::testing::TestWithParam<AnchorCase> {};

TEST_P(AnchorGeometry, ControlFollowsItsEdges) {
    const AnchorCase& c = GetParam();
    CAnchorInfo a = MakeAnchor(7, c.flags, c.control, 300, 200);
    RECT layout{0, 0, c.resized.cx, c.resized.cy};
    RECT target = AnchorTarget(a, c.resized.cx, c.resized.cy);
    EXPECT_EQ(target, c.expected);
    EXPECT_EQ(AnchorShows(target, layout), c.shown);
    // At the size it was recorded at, every control stays where it is.
    EXPECT_EQ(AnchorTarget(a, 300, 200), c.control);
}

constexpr int L = ANCHOR_LEFT, T = ANCHOR_TOP, R = ANCHOR_RIGHT, B = ANCHOR_BOTTOM;

INSTANTIATE_TEST_SUITE_P(
    Cases, AnchorGeometry,
    ::testing::Values(
        // A list 10 px inside every edge keeps its margins when the window grows.
        AnchorCase{"AllEdges", L | T | R | B, {10, 10, 290, 190}, {500, 400}, {10, 10, 490, 390}, true},
        AnchorCase{"KeepsPlace", L | T, {20, 30, 80, 50}, {500, 400}, {20, 30, 80, 50}, true},
        AnchorCase{"StretchesWithWidth", L | R, {20, 30, 280, 50}, {400, 200}, {20, 30, 380, 50}, true},
        AnchorCase{"MovesWithRight", R, {200, 30, 280, 50}, {400, 200}, {300, 30, 380, 50}, true},
        AnchorCase{"StretchesWithHeight", T | B, {20, 30, 80, 180}, {300, 300}, {20, 30, 80, 280}, true},
        AnchorCase{"MovesWithBottom", B, {20, 160, 80, 190}, {300, 100}, {20, 60, 80, 90}, true},
        // Exactly on the right edge, it keeps touching it.
        AnchorCase{"TouchesRightEdge", R, {250, 10, 300, 30}, {450, 200}, {400, 10, 450, 30}, true},
        // Zero width: hidden; and shown again when the window is widened.
        AnchorCase{"ShrunkToNothing", L | R, {100, 10, 200, 30}, {200, 200}, {100, 10, 100, 30}, false},
        AnchorCase{"WidenedAgain", L | R, {100, 10, 200, 30}, {250, 200}, {100, 10, 150, 30}, true},
        // A control that keeps its place but reaches past a smaller window is hidden.
        AnchorCase{"PastTheRight", L | T, {200, 10, 280, 30}, {250, 200}, {200, 10, 280, 30}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnchorLayoutRect, MinimumSizeWidensTheLayout) {
    EXPECT_EQ(AnchorLayoutRect(RECT{0, 0, 200, 100}, SIZE{400, 300}), (RECT{0, 0, 400, 300}));
    EXPECT_EQ(AnchorLayoutRect(RECT{0, 0, 500, 100}, SIZE{400, 300}), (RECT{0, 0, 500, 300}));
}

// The class on windows of the headless host.
class AnchorWindowTest : public HeadlessUiTest {
protected:
    void SetUp() override {
        HeadlessUiTest::SetUp();
        WindowCreate p;
        p.kind = WindowKind::Child;
        p.rect = RECT{0, 0, 300, 200};
        ASSERT_TRUE(host.CreateWindowPeer(owner, p));
        for (auto [id, r] : {std::pair{1, RECT{10, 10, 290, 190}}, std::pair{2, RECT{200, 10, 280, 30}}}) {
            WindowCreate c;
            c.kind = WindowKind::Child;
            c.parent = &owner;
            c.id = id;
            c.rect = r;
            ASSERT_TRUE(host.CreateWindowPeer(children[id - 1], c));
        }
        logic.SetWindow(&owner);
        logic.AddAnchor(1, L | T | R | B);
        logic.AddAnchor(2, L | T);
        logic.AddAnchor(99, L);  // no such control: nothing recorded
    }
    void TearDown() override {
        owner.DestroyWindow();
        HeadlessUiTest::TearDown();
    }
    void Resize(int w, int h) { owner.MoveWindow(RECT{0, 0, w, h}); }
    RECT Place(int i) {
        RECT r = children[i].GetWindowRect();
        owner.ScreenToClient(r);
        return r;
    }

    CWnd owner;
    CWnd children[2];
    CAnchorLogic logic;
};

TEST_F(AnchorWindowTest, RelayoutMovesHidesAndShows) {
    EXPECT_EQ(logic.Anchors().size(), 2u);
    Resize(500, 400);
    logic.Relayout();
    EXPECT_EQ(Place(0), (RECT{10, 10, 490, 390}));
    EXPECT_TRUE(children[1].IsWindowVisible());

    Resize(250, 400);
    logic.Relayout();
    EXPECT_FALSE(children[1].IsWindowVisible());
    // The owner hid it; a re-layout at a fitting size shows it again.
    Resize(400, 400);
    logic.Relayout();
    EXPECT_TRUE(children[1].IsWindowVisible());

    // An unchanged size does nothing, not even repaint a control.
    int moves = static_cast<HeadlessWindowPeer*>(children[0].GetPeer())->MoveCount();
    logic.Relayout();
    EXPECT_EQ(static_cast<HeadlessWindowPeer*>(children[0].GetPeer())->MoveCount(), moves);
}

TEST_F(AnchorWindowTest, MinimumSizeLaysOutAsForTheMinimumAndRunsAgain) {
    logic.SetMinSize(SIZE{400, 300});
    Resize(200, 100);
    logic.Relayout();
    EXPECT_EQ(Place(0), (RECT{10, 10, 390, 290}));
    EXPECT_TRUE(children[0].IsWindowVisible());
    EXPECT_TRUE(children[1].IsWindowVisible());
    // The recorded size is the minimum, so the same small size lays out again.
    children[0].MoveWindow(RECT{0, 0, 5, 5});
    logic.Relayout();
    EXPECT_EQ(Place(0), (RECT{10, 10, 390, 290}));
}

}  // namespace
