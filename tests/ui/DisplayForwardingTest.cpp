// What a view hands on to its display control: Esc before the frame's keys, the keys
// and the wheel from OnWndMsg, and nothing else; a click inside the view focuses it.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/ui/DisplayForwarding.h"
#include "tests/common/HeadlessUiTest.h"

namespace display_forwarding_test {
namespace {

// One message as the display received it; the defaulted == lets whole vectors of them be compared
// in EXPECT_EQ.
struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    friend bool operator==(const Received&, const Received&) = default;
};

// Answers every key and wheel message with `answer` and keeps them.
class Display : public CWnd {
public:
    // The display itself records WM_CHAR and WM_MOUSEMOVE as well, so when a test expects nothing
    // to arrive, that shows the forwarding code held the message back. Every other message goes to
    // CWnd::OnWndMsg unrecorded.
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message != WM_KEYDOWN && message != WM_MOUSEWHEEL && message != WM_CHAR && message != WM_MOUSEMOVE)
            return CWnd::OnWndMsg(message, wParam, lParam, result);
        got.push_back({message, wParam, lParam});
        // `result` may be null, as in the last ForwardToDisplay call below.
        if (result) *result = answer;
        return true;
    }
    LRESULT answer = 0;
    std::vector<Received> got;
};

class DisplayForwarding : public HeadlessUiTest {
protected:
    // The display's rect is inside the view's: the view spans 100..500 × 50..350 and the display
    // sits 10 pixels in from its corner.
    void SetUp() override {
        HeadlessUiTest::SetUp();
        WindowCreate p;
        p.kind = WindowKind::Child;
        p.rect = RECT{100, 50, 500, 350};
        ASSERT_TRUE(host.CreateWindowPeer(view, p));
        WindowCreate d;
        d.kind = WindowKind::Child;
        d.parent = &view;
        d.rect = RECT{10, 10, 390, 290};
        ASSERT_TRUE(host.CreateWindowPeer(display, d));
    }
    void TearDown() override {
        display.DestroyWindow();
        view.DestroyWindow();
        HeadlessUiTest::TearDown();
    }
    CWnd view;
    Display display;
};

TEST_F(DisplayForwarding, EscGoesToTheDisplayBeforeTheFrame) {
    const struct {
        const char* what;
        MSG msg;
        LRESULT answer;
        // The expected return: true or false when the display took or left Esc, and nullopt for a
        // message that is not the display's to judge.
        std::optional<bool> handled;
        bool reaches;
    } cases[] = {
        {"Esc the display takes", {nullptr, WM_KEYDOWN, VK_ESCAPE, 7, {}}, 1, true, true},
        {"Esc the display leaves", {nullptr, WM_KEYDOWN, VK_ESCAPE, 7, {}}, 0, false, true},
        {"another key", {nullptr, WM_KEYDOWN, 'A', 7, {}}, 1, std::nullopt, false},
        {"Esc as a character", {nullptr, WM_CHAR, VK_ESCAPE, 7, {}}, 1, std::nullopt, false},
    };
    for (const auto& c : cases) {
        display.got.clear();
        display.answer = c.answer;
        // lParam 7 must reach the display unchanged, as `want` spells out.
        EXPECT_EQ(PreTranslateForDisplay(view, display, c.msg), c.handled) << c.what;
        const std::vector<Received> want =
            c.reaches ? std::vector<Received>{{WM_KEYDOWN, VK_ESCAPE, 7}} : std::vector<Received>{};
        EXPECT_EQ(display.got, want) << c.what;
    }
    // With no display window, Esc yields false rather than nullopt.
    display.DestroyWindow();
    EXPECT_EQ(PreTranslateForDisplay(view, display, MSG{nullptr, WM_KEYDOWN, VK_ESCAPE, 0, {}}), false)
        << "no display window";
}

TEST_F(DisplayForwarding, AClickInsideTheViewFocusesIt) {
    // Against the view's rect (x 100..500): x 50 lies left of it and x 120 inside.
    const POINT outside{50, 60}, inside{120, 70};
    // A click returns nullopt in both cases, so focusing the view does not consume it.
    EXPECT_EQ(PreTranslateForDisplay(view, display, MSG{nullptr, WM_LBUTTONDOWN, 0, 0, outside}), std::nullopt);
    EXPECT_FALSE(view.GetPeer()->HasFocus());
    EXPECT_EQ(PreTranslateForDisplay(view, display, MSG{nullptr, WM_LBUTTONDOWN, 0, 0, inside}), std::nullopt);
    EXPECT_TRUE(view.GetPeer()->HasFocus());
}

TEST_F(DisplayForwarding, KeysAndTheWheelGoOnWithTheDisplaysAnswer) {
    const struct {
        UINT message;
        bool forwarded;
    } cases[] = {{WM_KEYDOWN, true}, {WM_MOUSEWHEEL, true}, {WM_CHAR, false}, {WM_MOUSEMOVE, false}, {WM_SIZE, false}};
    // The display answers 42 and `result` starts at -1, so the -1 is left only where nothing was
    // forwarded.
    display.answer = 42;
    for (const auto& c : cases) {
        display.got.clear();
        LRESULT result = -1;
        EXPECT_EQ(ForwardToDisplay(display, c.message, 3, 4, &result), c.forwarded) << c.message;
        EXPECT_EQ(result, c.forwarded ? 42 : -1) << c.message;
        // Counting what the display got shows that WM_CHAR, WM_MOUSEMOVE and WM_SIZE were never
        // delivered.
        EXPECT_EQ(display.got.size(), c.forwarded ? 1u : 0u) << c.message;
    }
    display.DestroyWindow();
    // A destroyed display forwards nothing, even when no result pointer is given.
    EXPECT_FALSE(ForwardToDisplay(display, WM_KEYDOWN, 3, 4, nullptr)) << "no display window";
}

}  // namespace
}  // namespace display_forwarding_test
