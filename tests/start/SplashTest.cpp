// The splash window and the about box: the version line, the maker's link in its
// colours, the splash gone by its own timer after 1.5 s, the about box closed by its button.
#include "StartTestSupport.h"

#include "platform/ui/ControlInterfaces.h"
#include "shell/SplashScreen.h"

namespace starttest {
namespace splashtest {
namespace {

// Missing parts count as zero and a fourth part is dropped; a build of 70000 comes out as 70000 −
// 65536 = 4464, so only its low 16 bits are kept.
TEST(VersionLine, TakesMajorMinorAndBuildOfTheVersion) {
    struct Case {
        const char* version;
        const char* line;
    };
    const Case cases[] = {
        {"6.0.123", "Version 6.0 (build 123)"}, {"6.0.123.0", "Version 6.0 (build 123)"},
        {"6.1", "Version 6.1 (build 0)"},        {"7", "Version 7.0 (build 0)"},
        {"", "Version 0.0 (build 0)"},           {"6.0.70000", "Version 6.0 (build 4464)"},
    };
    // Streaming the input version into each failure names the case that failed.
    for (const Case& c : cases) EXPECT_EQ(VersionLine(c.version), c.line) << c.version;
}

using Splash = StartTest;

TEST_F(Splash, TheAboutBoxShowsVersionAndMakerAndClosesWithItsButton) {
    CSplashScreen about(IDD_ABOUTBOX);
    const int result = about.RunModalWindowAs([&](CDialog&) {
        EXPECT_EQ(about.GetWindowText(), std::string("About ") + kAppName);
        const std::string text = about.GetDlgItemText(1087);
        // rfind at position 0 checks that the text starts with the version line and a newline, not
        // merely that it contains them.
        EXPECT_EQ(text.rfind(VersionLine(SONAVELLE_VERSION) + "\n", 0), 0u) << text;
        // The placeholder for the program's name must be replaced everywhere in the text.
        EXPECT_EQ(text.find(kAppNamePlaceholder), std::string::npos);
        EXPECT_EQ(about.GetDlgItem(1141), &about.m_link);
        EXPECT_EQ(about.m_link.GetURL(), LoadResString(IDS_MAKER_ADDRESS));
        EXPECT_EQ(about.m_link.TextColour(), RGB(0, 0, 255));
        EXPECT_EQ(about.m_link.GetBackgroundColour(), RGB(255, 255, 255));
        EXPECT_FALSE(about.m_picture.Bitmap().IsEmpty());
        EXPECT_FALSE(about.m_logo.Bitmap().IsEmpty());
        CWnd* button = about.GetDlgItem(1154);
        ASSERT_NE(button, nullptr);
        // A space key-down on the button ends the modal run, and the result checked below shows it
        // ends with IDOK.
        button->SendMessage(WM_KEYDOWN, VK_SPACE, 0);
    });
    EXPECT_EQ(result, IDOK);
}

TEST_F(Splash, TheSplashWindowGoesByItselfAfterOneAndAHalfSeconds) {
    CSplashScreen splash(IDD_SPLASH);
    ASSERT_TRUE(splash.Create(IDD_SPLASH));
    // The test starts the timer itself, so host time alone decides when it fires.
    splash.SetTimer(kSplashTimer, kSplashMs);
    // One millisecond short of the period the window still exists; the last millisecond fires the
    // timer, which destroys it and leaves no handle.
    host.AdvanceTime(kSplashMs - 1);
    EXPECT_NE(splash.GetSafeHwnd(), nullptr);
    host.AdvanceTime(1);
    EXPECT_EQ(splash.GetSafeHwnd(), nullptr);
}

}  // namespace
}  // namespace splashtest
}  // namespace starttest
