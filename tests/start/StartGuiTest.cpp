// The editor program's start on a display, with real X events (xdotool): the splash
// window and its end about 1.5 s later, the start dialog without its news area while
// the news do not load, with the news and the "Mehr..." menu when a loopback feed does, the
// "new recording" button, and the about box of the Help menu closed by its button.
// Screenshots of each step are kept under the build folder (start-acceptance/).
#include "StartTestSupport.h"

#include <cstdio>

#include "tests/common/EditorProgram.h"
#include "tests/common/ProgramWindows.h"
#include "tests/common/Shell.h"

namespace starttest {
namespace startguitest {
namespace {

using testcommon::LoopbackServer;


// The visible windows named exactly `name`.
std::vector<std::string> Windows(const std::string& name) {
    return testcommon::SearchWindows("--onlyvisible --name '^" + name + "$'");
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};
Geometry GeometryOf(const std::string& window) {
    const std::string text = testcommon::CommandOutput("xdotool getwindowgeometry --shell " + window + " 2>/dev/null");
    auto value = [&](const std::string& key) {
        const std::size_t at = text.find("\n" + key + "=");
        return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + key.size() + 2);
    };
    return Geometry{value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
}

// Clicks the point of a dialog given in its layout's dialog units (the whole layout
// is `w` × `h` units and fills the window).
void ClickAt(const std::string& window, int x, int y, int w, int h) {
    const Geometry g = GeometryOf(window);
    EXPECT_EQ(testcommon::RunCommand("xdotool mousemove " + std::to_string(g.x + g.width * x / w) + " " +
                  std::to_string(g.y + g.height * y / h) + " click 1"),
              0);
}

// The screen as start-acceptance/<name>.png in the build folder.
void Shot(const std::string& name) {
    const std::string folder = testcommon::BuildPath("start-acceptance");
    std::filesystem::create_directories(folder);
    testcommon::RunCommand("import -silent -window root 'png:" + folder + "/" + name + ".png'");
}

const std::string kApp = "Sonavelle Ferrow Edition";
const std::string kStart = "Willkommen zu " + kApp;
const std::string kSplash = kApp + " wird gestartet";

class StartGui : public StartTest {
protected:
    void SetUp() override {
        if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
        if (testcommon::RunCommand("command -v xdotool") != 0 || testcommon::RunCommand("command -v import") != 0)
            GTEST_SKIP() << "xdotool or ImageMagick is not installed";
        StartTest::SetUp();
        unsetenv("XDG_RUNTIME_DIR");
        ASSERT_NO_FATAL_FAILURE(testcommon::SetUpMachineHive());
    }
    void TearDown() override {
        unsetenv("SONAVELLE_RESOURCE_DIR");
        StartTest::TearDown();
    }
    // The editor started with the news address at `feed`; it waits until its start
    // dialog is on the screen.
    std::string StartEditor(const std::string& feed, std::unique_ptr<testcommon::EditorProcess>& editor) {
        PointNewsAt(feed);
        setenv("SONAVELLE_RESOURCE_DIR", resourceCopy.c_str(), 1);
        editor = std::make_unique<testcommon::EditorProcess>();
        std::string dialog;
        EXPECT_TRUE(testcommon::PollUntil([&] {
            const auto ids = Windows(kStart);
            if (!ids.empty()) dialog = ids[0];
            return !dialog.empty();
        })) << testcommon::CommandOutput("xwininfo -root -tree | grep '\"' | head -20");
        return dialog;
    }
};

TEST_F(StartGui, SplashThenTheStartDialogShortUntilTheNewsLoad) {
    std::unique_ptr<testcommon::EditorProcess> editor;
    // No feed: nothing listens there.
    PointNewsAt("http://127.0.0.1:1/de_sonavelle6_ferrow.xml");
    setenv("SONAVELLE_RESOURCE_DIR", resourceCopy.c_str(), 1);
    // Timed from the launch: a loaded machine lets the test see the splash late, never early.
    const auto launched = std::chrono::steady_clock::now();
    editor = std::make_unique<testcommon::EditorProcess>();
    ASSERT_TRUE(testcommon::PollUntil([] { return !Windows(kSplash).empty(); })) << "no splash window";
    Shot("1-splash");
    ASSERT_TRUE(testcommon::PollUntil([] { return Windows(kSplash).empty(); }));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - launched).count();
    EXPECT_GT(seconds, 1.5) << "the splash window stays 1.5 s";
    std::string dialog;
    ASSERT_TRUE(testcommon::PollUntil([&] { return !(dialog = testcommon::VisibleWindow(kStart)).empty(); }));
    // Its news area stays hidden and the window ends above it (the full dialog is
    // 330 × 262 units, the news heading starts at 212).
    EXPECT_TRUE(testcommon::PollUntil([&] {
        const Geometry g = GeometryOf(dialog);
        return g.width > 0 && g.height * 330 < g.width * 240;
    })) << "the dialog kept its full height";
    Shot("2-start-dialog-short");
    // Escape closes it although it has no Cancel button.
    testcommon::RunCommand("xdotool windowactivate --sync " + dialog);
    EXPECT_EQ(testcommon::RunCommand("xdotool key Escape"), 0);
    EXPECT_TRUE(testcommon::PollUntil([] { return Windows(kStart).empty(); })) << "Escape left the start dialog open";
}

TEST_F(StartGui, TheLoadedNewsShowTheirAreaAndMenuAndTheFirstButtonMakesARecording) {
    LoopbackServer feed(Reply(TwoChannelFeed(60000)), TwoChannelFeed(60000));
    std::unique_ptr<testcommon::EditorProcess> editor;
    const std::string dialog = StartEditor(feed.Url("/de_sonavelle6_ferrow.xml"), editor);
    ASSERT_FALSE(dialog.empty());
    // The full dialog is 330 × 262 units.
    ASSERT_TRUE(testcommon::PollUntil([&] {
        const Geometry g = GeometryOf(dialog);
        return g.width > 0 && g.height * 330 > g.width * 250;
    })) << "the news never showed";
    Shot("3-start-dialog-news");
    ClickAt(dialog, 295, 217, 330, 262);  // "Mehr..."
    ASSERT_TRUE(testcommon::PollUntil([] { return testcommon::OpenMenus() > 0; })) << "no menu";
    Shot("4-more-menu");
    testcommon::RunCommand("xdotool key Escape");
    // While the menu holds the mouse, a click only closes it.
    ASSERT_TRUE(testcommon::PollUntil([] { return testcommon::OpenMenus() == 0; })) << "Escape left the menu open";
    ClickAt(dialog, 60, 72, 330, 262);  // "Neue Aufnahme"
    std::string main;
    // One look per check: a second look could find the window off screen and index an empty list.
    const auto shown = [&] { return !(main = testcommon::VisibleWindow(kApp + " - Aufnahme1")).empty(); };
    EXPECT_TRUE(testcommon::PollUntil(shown));
    EXPECT_TRUE(Windows(kStart).empty());
    Shot("5-new-recording");

    // Help > About: the about box, closed by its button.
    ASSERT_TRUE(testcommon::PollUntil(shown));
    testcommon::RunCommand("xdotool windowactivate --sync " + main);
    ASSERT_NO_FATAL_FAILURE(testcommon::PressInMenu("alt+h", "Up Return", main));
    std::string about;
    ASSERT_TRUE(testcommon::PollUntil([&] { return !(about = testcommon::VisibleWindow("About " + kApp)).empty(); }))
        << "no about box";
    Shot("6-about-box");
    ClickAt(about, 206, 153, 240, 166);  // its button
    EXPECT_TRUE(testcommon::PollUntil([] { return Windows("About " + kApp).empty(); }));
}

}  // namespace
}  // namespace startguitest
}  // namespace starttest
