// The link control on a layout's static text: its text and target, hover and its
// timer, colours, and opening through the desktop's opener or the registered browser
// command, each target one argument, with the error box when that fails.
#include "StartTestSupport.h"

#include "platform/controls/link/HyperLink.h"
#include "common/HyperLinkLogic.h"
#include "platform/controls/link/ToggleHdrCtrl.h"
#include "platform/ui/ControlInterfaces.h"
#include "platform/ui/Dialog.h"
#include "shell/SplashScreen.h"

namespace starttest {
namespace hyperlinktest {
namespace {

// Fixture for the link tests: each test gets a fresh splash dialog created from its layout and a
// link not yet attached to any item.
constexpr int kStatic = 1141;  // the maker's link of the splash layout

// Creates or opens a key under HKEY_CLASSES_ROOT and sets its unnamed default value, which the
// browser-command test uses to register an association; an assertion failure returns only from
// this helper.
void SetClassesRoot(const std::string& key, const std::string& value) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, key, 0, "", 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetStringValue(h, "", value), ERROR_SUCCESS);
    RegCloseKey(h);
}

class HyperLink : public StartTest {
protected:
    void SetUp() override {
        StartTest::SetUp();
        ASSERT_TRUE(dialog.Create(IDD_SPLASH));
    }
    // The link is destroyed before the dialog that holds the item it replaced.
    void TearDown() override {
        link.DestroyWindow();
        dialog.DestroyWindow();
        StartTest::TearDown();
    }
    CDialog dialog{IDD_SPLASH};
    CHyperLink link;
};

TEST_F(HyperLink, TakesThePlaceOfTheStaticWithItsTextAsTargetOrTheTargetAsText) {
    // Subclassing replaces the static at kStatic, so after it the dialog's lookup of that id
    // returns the link object itself.
    ASSERT_TRUE(link.SubclassDlgItem(kStatic, &dialog));
    EXPECT_EQ(dialog.GetDlgItem(kStatic), &link);
    EXPECT_EQ(link.GetWindowText(), "www.brimwick.com");
    EXPECT_EQ(link.GetURL(), "www.brimwick.com") << "no target: the text is the target";
    link.DestroyWindow();

    // The second static is emptied first so the target set beforehand becomes its text; the last
    // check shows that subclassing an id absent from the layout fails.
    dialog.SetDlgItemText(1087, "");
    CHyperLink other;
    other.SetURL("https://example.org/");
    ASSERT_TRUE(other.SubclassDlgItem(1087, &dialog));
    EXPECT_EQ(other.GetWindowText(), "https://example.org/") << "no text: the target is the text";
    EXPECT_EQ(other.GetURL(), "https://example.org/");
    EXPECT_FALSE(CHyperLink().SubclassDlgItem(4711, &dialog));
}

TEST_F(HyperLink, HoverUnderlinesUntilTheTimerFindsThePointerOutside) {
    ASSERT_TRUE(link.SubclassDlgItem(kStatic, &dialog));
    POINT pointer{};
    // The lambda replaces the real cursor, so the test moves the pointer by assigning to pointer,
    // and each hover-timer tick reads it from there.
    link.SetCursorSource([&] { return pointer; });
    const RECT r = link.GetWindowRect();
    EXPECT_FALSE(link.IsUnderlined());
    EXPECT_EQ(link.TextColour(), hyperlink::kLinkColour);

    // A mouse move starts hover: underline, hover colour and the timer; the pointer is then placed
    // inside the window rectangle so the first tick still finds it inside.
    link.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
    pointer = POINT{r.left + 1, r.top + 1};
    EXPECT_TRUE(link.IsOver());
    EXPECT_TRUE(link.IsUnderlined());
    EXPECT_EQ(link.TextColour(), hyperlink::kHoverColour);
    EXPECT_TRUE(host.IsTimerRunning(&link, CHyperLink::kHoverTimer));
    host.AdvanceTime(CHyperLink::kHoverPeriodMs);
    EXPECT_TRUE(link.IsOver()) << "the pointer is still inside";

    // With the pointer 5 pixels right of the rectangle, the next tick ends hover, drops the
    // underline and stops the timer.
    pointer = POINT{r.right + 5, r.top + 1};
    host.AdvanceTime(CHyperLink::kHoverPeriodMs);
    EXPECT_FALSE(link.IsOver());
    EXPECT_FALSE(link.IsUnderlined());
    EXPECT_FALSE(host.IsTimerRunning(&link, CHyperLink::kHoverTimer));

    // Always-underline shows the line without hover; with never-underline even a new mouse move
    // leaves the text plain.
    link.SetUnderline(CHyperLink::kUnderlineAlways);
    EXPECT_TRUE(link.IsUnderlined());
    link.SetUnderline(CHyperLink::kUnderlineNever);
    link.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
    EXPECT_FALSE(link.IsUnderlined());
}

TEST_F(HyperLink, AClickHandsTheWebAddressToTheOpenerAsOneArgument) {
    RecordingOpener opener(dir);
    // The first target holds a space, quotes and a semicolon; the button-up click refuses it with
    // exactly one message box and leaves the link unvisited.
    link.SetURL("https://example.org/a b?c=\"d\";e");
    ASSERT_TRUE(link.SubclassDlgItem(kStatic, &dialog));
    link.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
    // A space makes it no web address; the same without one goes out as it is.
    EXPECT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked().back().text, CHyperLink::kOnlyWebAddresses);
    EXPECT_FALSE(link.IsVisited());

    // Without the space, the quotes, semicolon, ampersand and $( ) reach the opener unchanged as
    // one argument, and the successful open marks the link visited in the visited colour.
    link.SetURL("https://example.org/a?c=\"d\";e&f=$(g)");
    link.Click();
    EXPECT_EQ(opener.Arguments(), std::vector<std::string>{"https://example.org/a?c=\"d\";e&f=$(g)"});
    EXPECT_TRUE(link.IsVisited());
    EXPECT_EQ(link.TextColour(), hyperlink::kVisitedColour);
    EXPECT_EQ(prompt.Asked().size(), 1u) << "success shows nothing";
}

TEST_F(HyperLink, OnlyWebAddressesAreOpened) {
    RecordingOpener opener(dir);
    // Other schemes, a bare path, a target starting with an option and http with no host are all
    // refused with a result of 32 or below, and the opener never runs.
    for (const char* target : {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "mailto:a@b.c",
                               "-e http://x.org", "http://"}) {
        bool refused = false;
        EXPECT_LE(CHyperLink::OpenURL(target, &refused), 32) << target;
        EXPECT_TRUE(refused) << target;
    }
    EXPECT_FALSE(opener.Ran());
}

TEST_F(HyperLink, WithoutTheOpenerTheRegisteredBrowserCommandRunsCutAtPercentOne) {
    RecordingOpener noOpener(dir, false);
    // Nothing registered either: no program for web pages.
    EXPECT_EQ(CHyperLink::OpenURL("https://example.org/"), 31);

    const std::string browser = dir + "/browser", record = dir + "/browsed";
    WriteRecordingProgram(browser, record);
    SetClassesRoot(".htm", "htmlfile");
    // The expected arguments show the command cut after %1: the quoted program runs with
    // --new-window and the target as one argument, and --rest never arrives.
    SetClassesRoot("htmlfile\\shell\\open\\command", "\"" + browser + "\" --new-window \"%1\" --rest");
    EXPECT_GT(CHyperLink::OpenURL("https://example.org/x?y=1"), 32);
    EXPECT_EQ(RecordedArguments(record), (std::vector<std::string>{"--new-window", "https://example.org/x?y=1"}));

    // A command whose program is missing fails with "file not found", shown in the box.
    SetClassesRoot("htmlfile\\shell\\open\\command", dir + "/missing %1");
    // The failed click shows the error text for code 2 with the exclamation icon and leaves the
    // link unvisited.
    link.SetURL("https://example.org/");
    ASSERT_TRUE(link.SubclassDlgItem(kStatic, &dialog));
    link.Click();
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, hyperlink::ErrorMessage(2));
    EXPECT_EQ(prompt.Asked()[0].type & MB_ICONMASK, UINT(MB_ICONEXCLAMATION));
    EXPECT_FALSE(link.IsVisited());
}

TEST_F(HyperLink, TheToggleHeaderIsTheSwitchControlWhateverClassIsNamed) {
    CToggleHdrCtrl header;
    // The class name passed to Create is "ignored": the header still answers QueryInterface for
    // ISwitchCtrl through its control unknown.
    ASSERT_TRUE(header.Create("ignored", "Kopf", WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 20}, &dialog, 4000));
    EXPECT_EQ(dialog.GetDlgItem(4000), &header);
    CComQIPtr<ISwitchCtrl> control(header.GetControlUnknown());
    EXPECT_TRUE(control);
    header.DestroyWindow();
}

}  // namespace
}  // namespace hyperlinktest
}  // namespace starttest
