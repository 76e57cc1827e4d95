// The inlayra program on the test's display under openbox, looked at through
// screenshots of the screen: a new cover, a saved cover, disc information opened into
// it, the print preview; editing with mouse and keys, checked in the file the program
// saves after each step; paper positions in the preview; templates; the about box.
#include <gtest/gtest.h>

#include <cairo.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>

#include "CoverTestSupport.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/Files.h"
#include "tests/common/ProgramWindows.h"
#include "tests/common/Shell.h"

using namespace cover;
using namespace covertest;

namespace {

// Ends the program as the desktop would, and forgets it.
void Stop(std::unique_ptr<testcommon::ChildProgram>& program) {
    if (program) program->End(SIGTERM);
    program.reset();
}

struct Shot {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;
    std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x] & 0xFFFFFF; }
};

struct Box {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive; empty when x1 < x0
    int Width() const { return x1 - x0 + 1; }
    int Height() const { return y1 - y0 + 1; }
    bool Empty() const { return x1 < x0; }
};

bool Dark(std::uint32_t c) { return ((c >> 16) & 0xFF) < 100 && ((c >> 8) & 0xFF) < 100 && (c & 0xFF) < 100; }

class CoverProgram : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("FONTCONFIG_FILE", SONAVELLE_SOURCE_DIR "/tests/cover/fonts.conf", 1);
        // The program itself keeps GTK's settings where there is no session bus to reach dconf.
        unsetenv("GSETTINGS_BACKEND");
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);  // the user's templates
        if (testcommon::RunCommand("command -v openbox") != 0) GTEST_SKIP() << "no openbox";
        wm_ = std::make_unique<testcommon::ChildProgram>(
            std::vector<std::string>{"openbox", "--startup", "touch '" + (folder / "wm-ready") + "'"},
            testcommon::ChildProgram::Output::Quiet);
        ASSERT_TRUE(testcommon::PollUntil([&] { return fs::exists(folder / "wm-ready"); }));
    }
    void TearDown() override {
        Stop(program_);
        Stop(wm_);
        // The toolkit's and its libraries' complaints are faults of the program too.
        std::ifstream errors(folder / "program.err");
        for (std::string line; std::getline(errors, line);)
            for (const char* fault : {"Gtk-WARNING", "Gtk-CRITICAL", "GLib-CRITICAL", "GLib-GObject-CRITICAL",
                                      "Pango-WARNING", "Pango-CRITICAL", "pixman_", "dconf-WARNING"})
                EXPECT_EQ(line.find(fault), std::string::npos) << line;
    }

    void Start(const std::vector<std::string>& args) {
        std::vector<std::string> all = {SONAVELLE_BUILD_DIR "/bin/inlayra"};
        all.insert(all.end(), args.begin(), args.end());
        program_ = std::make_unique<testcommon::ChildProgram>(all, testcommon::ChildProgram::Output::ErrorsTo,
                                                              folder / "program.err");
        ASSERT_GT(program_->Pid(), 0);
    }

    // The first window whose name starts with `name`: its id, or "".
    static std::string FindWindow(const std::string& name) {
        const std::vector<std::string> ids = testcommon::SearchWindows("--onlyvisible --name '^" + name + "'");
        return ids.empty() ? std::string() : ids.front();
    }
    Box WindowBox(const std::string& id) {
        std::string text = testcommon::CommandOutput("xdotool getwindowgeometry --shell " + id);
        Box b;
        int x = 0, y = 0, w = 0, h = 0;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            std::string line = text.substr(at, end - at);
            if (line.rfind("X=", 0) == 0) x = std::stoi(line.substr(2));
            if (line.rfind("Y=", 0) == 0) y = std::stoi(line.substr(2));
            if (line.rfind("WIDTH=", 0) == 0) w = std::stoi(line.substr(6));
            if (line.rfind("HEIGHT=", 0) == 0) h = std::stoi(line.substr(7));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        b.x0 = x, b.y0 = y, b.x1 = x + w - 1, b.y1 = y + h - 1;
        return b;
    }
    Shot Screenshot() {
        Shot s;
        std::string path = folder / "screen.png";
        if (std::system(("import -window root '" + path + "'").c_str()) != 0) return s;
        cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
            s.width = cairo_image_surface_get_width(surface);
            s.height = cairo_image_surface_get_height(surface);
            int stride = cairo_image_surface_get_stride(surface);
            const unsigned char* data = cairo_image_surface_get_data(surface);
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x)
                    s.rgb.push_back(*reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4));
        }
        cairo_surface_destroy(surface);
        return s;
    }
    // The canvas: the white pixels of the window that lie in white runs of 40 or more
    // both across and down (toolbar images, titles and 1-pixel lines have none).
    static Box CanvasBox(const Shot& s, const Box& window) {
        const int x0 = std::max(0, window.x0), y0 = std::max(0, window.y0);
        const int x1 = std::min(s.width - 1, window.x1), y1 = std::min(s.height - 1, window.y1);
        if (x1 < x0 || y1 < y0) return Box{};
        const int w = x1 - x0 + 1, h = y1 - y0 + 1;
        auto white = [&](int x, int y) { return s.At(x0 + x, y0 + y) == 0xFFFFFF; };
        std::vector<int> across(static_cast<std::size_t>(w) * h), down(across.size());
        auto mark = [](std::vector<int>& runs, int count, int stride, int first, const std::function<bool(int)>& on) {
            for (int i = 0; i <= count; ++i) {
                int start = i;
                while (i < count && on(i)) ++i;
                for (int j = start; j < i; ++j) runs[first + j * stride] = i - start;
            }
        };
        for (int y = 0; y < h; ++y) mark(across, w, 1, y * w, [&](int x) { return white(x, y); });
        for (int x = 0; x < w; ++x) mark(down, h, w, x, [&](int y) { return white(x, y); });
        Box b{1 << 30, 1 << 30, -1, -1};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (across[y * w + x] >= 40 && down[y * w + x] >= 40) {
                    b.x0 = std::min(b.x0, x0 + x), b.x1 = std::max(b.x1, x0 + x);
                    b.y0 = std::min(b.y0, y0 + y), b.y1 = std::max(b.y1, y0 + y);
                }
        return b;
    }
    static int Count(const Shot& s, const Box& b, const std::function<bool(std::uint32_t)>& which) {
        int n = 0;
        for (int y = b.y0; y <= b.y1; ++y)
            for (int x = b.x0; x <= b.x1; ++x) n += which(s.At(x, y));
        return n;
    }
    // Rows of `b` holding dark pixels, counted as separate bands.
    static int DarkBands(const Shot& s, const Box& b) {
        int bands = 0;
        bool in = false;
        for (int y = b.y0; y <= b.y1; ++y) {
            bool dark = false;
            for (int x = b.x0; x <= b.x1 && !dark; ++x) dark = Dark(s.At(x, y));
            if (dark && !in) ++bands;
            in = dark;
        }
        return bands;
    }

    // Waits for the main window and a screenshot in which `ready` holds.
    Shot WaitForShot(const std::string& windowName, Box& window, const std::function<bool(const Shot&, const Box&)>& ready) {
        Shot shot;
        EXPECT_TRUE(testcommon::PollUntil([&] {
            std::string id = FindWindow(windowName);
            if (id.empty()) return false;
            window = WindowBox(id);
            shot = Screenshot();
            return shot.width > 0 && ready(shot, window);
        })) << "no window \"" << windowName << "\" as expected";
        return shot;
    }

    // Waits for a visible window whose name starts with `name`; its id.
    std::string WaitForWindow(const std::string& name) {
        std::string id;
        EXPECT_TRUE(testcommon::PollUntil([&] { return !(id = FindWindow(name)).empty(); })) << "no window \"" << name << "\"";
        return id;
    }
    static void Xdo(const std::string& args) { std::system(("xdotool " + args + " 2>/dev/null").c_str()); }
    // Keys to a window, made active first.
    static void Keys(const std::string& id, const std::string& keys) {
        Xdo("windowactivate --sync " + id + " key --clearmodifiers --delay 100 " + keys);
    }
    // A click at a point of a window's client area given as fractions of its size.
    static void ClickIn(const std::string& id, double fx, double fy) {
        Box b = WindowBoxOf(id);
        Xdo("mousemove --window " + id + " " + std::to_string(static_cast<int>(b.Width() * fx)) + " " +
            std::to_string(static_cast<int>(b.Height() * fy)) + " sleep 0.2 click 1");
    }
    static Box WindowBoxOf(const std::string& id) {
        std::string text = testcommon::CommandOutput("xdotool getwindowgeometry --shell " + id);
        Box b;
        auto value = [&](const char* key) {
            std::size_t at = text.find(key);
            return at == std::string::npos ? 0 : std::stoi(text.substr(at + std::strlen(key)));
        };
        b.x1 = value("WIDTH=") - 1, b.y1 = value("HEIGHT=") - 1;
        return b;
    }
    // A drag with the left button, paced like a hand.
    static void Drag(int x0, int y0, int x1, int y1) {
        auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
        Xdo("mousemove " + at(x0, y0) + " sleep 0.2 mousedown 1 sleep 0.2 mousemove " + at((x0 + x1) / 2, (y0 + y1) / 2) +
            " sleep 0.2 mousemove " + at(x1, y1) + " sleep 0.2 mouseup 1 sleep 0.2");
    }
    // An item of a menu of window `id` by its letter, sent once the menu is on screen.
    static void MenuItem(const std::string& id, const std::string& opener, const std::string& letter) {
        Xdo("windowactivate --sync " + id);
        testcommon::PressInMenu(opener, letter);
    }
    // The item after the chosen one in the drop-down list at a point of a dialog: the
    // keys once the list is open, the next click once it closed (it takes the mouse).
    static void ChooseNextInList(const std::string& dialog, double fx, double fy) {
        ClickIn(dialog, fx, fy);
        ASSERT_TRUE(testcommon::PollUntil([] { return testcommon::OpenMenus() > 0; }))
            << "the list did not open; windows: "
            << testcommon::CommandOutput("for w in $(xdotool search --onlyvisible --classname '.*'); do xwininfo -id $w | "
                                         "grep -E 'id:|Override|geometry'; xprop -id $w _NET_WM_WINDOW_TYPE; done");
        Xdo("key Down Return");
        ASSERT_TRUE(testcommon::PollUntil([] { return testcommon::OpenMenus() == 0; })) << "the list stays open";
    }
    // The new-cover question at start: OK, a CD cover.
    void AnswerNewCover() { Keys(WaitForWindow("Neues Cover anlegen"), "Return"); }
    // Ctrl+S in the main window, then the file as soon as it is no longer `previous`.
    Bytes SaveAndRead(const std::string& path, const Bytes& previous) {
        Keys(FindWindow("Sonavelle Inlayra"), "ctrl+s");
        Bytes now;
        EXPECT_TRUE(testcommon::PollUntil([&] { return (now = testcommon::ReadWholeFileAs<cover::Bytes>(path)) != previous && !now.empty(); })) << "not saved";
        return now;
    }
    static CoverContent Parse(const Bytes& bytes) {
        CoverContent c;
        EXPECT_TRUE(ReadCover(bytes, c));
        return c;
    }
    // Opens an item of the file menu by moving down from its first item; the window it
    // shows, or "". Sent once: a dialog slow to come under load must not be asked for
    // again, as the second request opens it anew over the one the test goes on with.
    std::string FileMenuItem(int downs, const std::string& window) {
        std::string keys;
        for (int i = 0; i < downs; ++i) keys += "Down ";
        MenuItem(FindWindow("Sonavelle Inlayra"), "alt+d", keys + "Return");
        return HasFatalFailure() ? std::string() : WaitForWindow(window);
    }

    // The file menu's "Seiten&ansicht", then the sheet's box and the box of its dark pixels.
    void PreviewDark(Box& sheet, Box& dark) {
        ASSERT_NO_FATAL_FAILURE(MenuItem(FindWindow("Sonavelle Inlayra"), "alt+d", "a"));
        ASSERT_FALSE(WaitForWindow("Seitenansicht").empty());
        Box preview;
        WaitForShot("Seitenansicht", preview, [&](const Shot& s, const Box& w) {
            sheet = CanvasBox(s, w);
            if (sheet.Empty() || sheet.Height() < 100) return false;
            dark = Box{1 << 30, 1 << 30, -1, -1};
            for (int y = sheet.y0; y <= sheet.y1; ++y)
                for (int x = sheet.x0; x <= sheet.x1; ++x)
                    if (Dark(s.At(x, y))) dark.x0 = std::min(dark.x0, x), dark.x1 = std::max(dark.x1, x), dark.y0 = std::min(dark.y0, y),
                                         dark.y1 = std::max(dark.y1, y);
            return !dark.Empty() && dark.Width() > 20;
        });
    }

    TempFolder folder;
    std::unique_ptr<testcommon::ChildProgram> wm_, program_;
};

constexpr int kTrackCount = 5;
// The track text's rectangle on the disc (1/100 mm from the canvas's top-left).
constexpr int kTextLeft = 3000, kTextTop = 6500, kTextRight = 8700, kTextBottom = 10500, kDisc = 11700;

// Where the track text lies on screen, given the disc canvas's box.
Box TextBox(const Box& canvas) {
    auto x = [&](int v) { return canvas.x0 + canvas.Width() * v / kDisc; };
    auto y = [&](int v) { return canvas.y0 + canvas.Height() * v / kDisc; };
    return Box{x(kTextLeft) + 2, y(kTextTop) + 2, x(kTextRight) - 2, y(kTextBottom) - 2};
}

// A CD cover whose disc holds a black ring, a text of the track titles, and a black
// booklet front.
void WriteCover(const std::string& path) {
    TestDoc doc;
    doc.CreateCdLayout();
    CCanvas* disc = doc.FindCanvas(CANVAS_DISC);
    disc->m_objects.push_back(std::make_unique<CRectangleObj>(CoverRect{0, 0, 11700, -11700}, kNoColour, 0));
    const CoverRect textRect{kTextLeft, -kTextTop, kTextRight, -kTextBottom};
    disc->m_objects.push_back(std::make_unique<CRectangleObj>(textRect, kNoColour, 0xFFFFFF));
    auto text = std::make_unique<CTextObj>(textRect);
    text->m_strText = "<tracktitles>";
    disc->m_objects.push_back(std::move(text));
    CCanvas* front = doc.FindCanvas(CANVAS_BOOKLET_FRONT);
    front->m_objects.push_back(std::make_unique<CRectangleObj>(CoverRect{0, 0, 12100, -12100}, kNoColour, 0));
    ASSERT_TRUE(doc.OnSaveDocument(path));
}

std::string DiscInfo() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<discinfo>\n"
                      "  <field name=\"disctitle\">Platte</field>\n  <field name=\"discartist\">Band</field>\n"
                      "  <tracklist>\n";
    for (int i = 1; i <= kTrackCount; ++i)
        xml += "    <track><title>Titel " + std::to_string(i) + "</title><artist>Band</artist><playtime>3:0" +
               std::to_string(i) + "</playtime></track>\n";
    return xml + "  </tracklist>\n</discinfo>\n";
}

TEST_F(CoverProgram, ANewCoverShowsTheWhiteDiscWithItsFolds) {
    Start({});
    AnswerNewCover();
    Box window;
    Shot shot = WaitForShot("Sonavelle Inlayra", window, [](const Shot& s, const Box& w) {
        Box c = CanvasBox(s, w);
        return !c.Empty() && c.Width() > 200 && std::abs(c.Width() - c.Height()) <= 2;
    });
    Box canvas = CanvasBox(shot, window);
    EXPECT_GT(Count(shot, canvas, [](std::uint32_t c) { return c == 0x808080; }), 200) << "dotted grey folds";
    EXPECT_EQ(Count(shot, canvas, Dark), 0);
    std::uint32_t outside = shot.At(std::min(canvas.x1 + 20, window.x1 - 5), (canvas.y0 + canvas.y1) / 2);
    EXPECT_NE(outside, 0xFFFFFFu) << "the workspace beside the canvas is not canvas white";

    // A rubber band held over the canvas is dotted in the selection frames' grey.
    const int x0 = canvas.x0 + canvas.Width() / 4, y0 = canvas.y0 + canvas.Height() / 4;
    const int x1 = canvas.x0 + canvas.Width() * 3 / 4, y1 = canvas.y0 + canvas.Height() * 3 / 4;
    auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
    Xdo("mousemove " + at(x0, y0) + " sleep 0.2 mousedown 1 sleep 0.2 mousemove " + at((x0 + x1) / 2, (y0 + y1) / 2) +
        " sleep 0.2 mousemove " + at(x1, y1) + " sleep 0.3");
    const Box edge{x0 + 10, y0 - 2, x1 - 10, y0 + 2};  // along the band's top
    Shot band;
    EXPECT_TRUE(testcommon::PollUntil([&] {
        band = Screenshot();
        return band.width > 0 && Count(band, edge, [](std::uint32_t c) {
                   const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
                   return r == g && g == b && r >= 0xB0 && r <= 0xD8;
               }) > 20;
    })) << "no grey band";
    EXPECT_EQ(Count(band, edge, Dark), 0) << "the band is drawn black";
    Xdo("mouseup 1");
}

// The new-cover question has only OK; Escape and the window's close answer it too, with
// a blank CD cover whatever was chosen (here a template with a black ring, and the DVD).
TEST_F(CoverProgram, TheNewCoverQuestionClosedWithoutOkGivesABlankCdCover) {
    fs::create_directories(folder / "data/inlayra/Inlayra Templates");
    WriteCover(folder / "data/inlayra/Inlayra Templates/Ring.covtempl");
    for (const char* close : {"Escape", "alt+F4"}) {
        SCOPED_TRACE(close);
        Stop(program_);
        Start({});
        const std::string question = WaitForWindow("Neues Cover anlegen");
        // "DVD-Cover", then the template list's "[Benutzer] Ring". The arrow key alone moves
        // the choice: a Return that reaches the dialog before the list has the focus is OK.
        ClickIn(question, 0.23, 0.23);
        ClickIn(question, 0.5, 0.755);
        Xdo("key Down");
        Keys(question, close);
        ASSERT_TRUE(testcommon::PollUntil([&] { return FindWindow("Neues Cover anlegen").empty(); })) << "the question stays";
        Box window;
        Shot shot = WaitForShot("Sonavelle Inlayra - Unbenannt", window, [](const Shot& s, const Box& w) {
            const Box c = CanvasBox(s, w);
            return !c.Empty() && c.Width() > 200 && Count(s, c, [](std::uint32_t p) { return p == 0x808080; }) > 200;
        });
        const Box canvas = CanvasBox(shot, window);
        EXPECT_LE(std::abs(canvas.Width() - canvas.Height()), 2) << "the disc";
        EXPECT_EQ(Count(shot, canvas, Dark), 0) << "the template's ring";
    }
}

TEST_F(CoverProgram, ASavedCoverOpensAndDiscInformationFillsItsTrackText) {
    WriteCover(folder / "cover.cover");
    WriteText(folder / "New.xml", DiscInfo());
    Start({folder / "cover.cover"});
    Box window;
    auto bands = [](int expected) {
        return [expected](const Shot& s, const Box& w) {
            Box canvas = CanvasBox(s, w);  // the disc canvas's white corners span it
            return !canvas.Empty() && canvas.Width() > 200 && DarkBands(s, TextBox(canvas)) == expected;
        };
    };
    // Without tracks the placeholder stays as it is: one line.
    WaitForShot("Sonavelle Inlayra - cover.cover", window, bands(1));

    const std::string id = FindWindow("Sonavelle Inlayra");
    std::system(("xdotool windowactivate --sync " + id + " key --clearmodifiers ctrl+o").c_str());
    ASSERT_TRUE(testcommon::PollUntil([] {
        std::string names = testcommon::CommandOutput("xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null");
        for (std::size_t at = 0; at < names.size();) {
            std::size_t end = names.find('\n', at);
            std::string name = names.substr(at, end - at);
            if (!name.empty() && name.rfind("Sonavelle Inlayra", 0) != 0) return true;
            at = end == std::string::npos ? names.size() : end + 1;
        }
        return false;
    })) << "no file dialog";
    std::system(("xdotool type --delay 20 '" + (folder / "New.xml") + "'").c_str());
    std::system("xdotool key Return");
    // The design stays, the text lists every track, and the cover has no file yet.
    WaitForShot("Sonavelle Inlayra - Unbenannt", window, bands(kTrackCount));
}

TEST_F(CoverProgram, StartingWithDiscInformationGivesANewUntitledCover) {
    WriteText(folder / "New.xml", DiscInfo());
    Start({folder / "New.xml"});
    AnswerNewCover();
    Box window;
    WaitForShot("Sonavelle Inlayra - Unbenannt", window, [](const Shot& s, const Box& w) {
        Box c = CanvasBox(s, w);
        return !c.Empty() && c.Width() > 200;
    });
    EXPECT_TRUE(FindWindow("Sonavelle Inlayra - New.xml").empty());
}

TEST_F(CoverProgram, UnreadableDiscInformationAtStartIsReportedAndANewCoverFollows) {
    WriteText(folder / "New.xml", "<discinfo><tracklist>");
    Start({folder / "New.xml"});
    std::string box;
    ASSERT_TRUE(testcommon::PollUntil([&] {
        box = FindWindow("Sonavelle Inlayra$");  // the message box carries the program's name alone
        return !box.empty();
    })) << "no message";
    std::system(("xdotool windowactivate --sync " + box + " key --clearmodifiers Return").c_str());
    AnswerNewCover();
    Box window;
    WaitForShot("Sonavelle Inlayra - Unbenannt", window, [](const Shot& s, const Box& w) {
        Box c = CanvasBox(s, w);
        return !c.Empty() && c.Width() > 200;
    });
}

TEST_F(CoverProgram, ThePrintPreviewShowsThePage) {
    WriteCover(folder / "cover.cover");
    Start({folder / "cover.cover"});
    Box window;
    WaitForShot("Sonavelle Inlayra - cover.cover", window, [](const Shot& s, const Box& w) { return !CanvasBox(s, w).Empty(); });
    // The file menu's "Seiten&ansicht".
    ASSERT_NO_FATAL_FAILURE(MenuItem(FindWindow("Sonavelle Inlayra"), "alt+d", "a"));
    ASSERT_FALSE(WaitForWindow("Seitenansicht").empty());
    Box preview;
    Shot shot = WaitForShot("Seitenansicht", preview, [](const Shot& s, const Box& w) {
        // The page: a white sheet with the black booklet front in its corner.
        Box sheet = CanvasBox(s, w);
        return !sheet.Empty() && sheet.Height() > 100 && Count(s, sheet, Dark) > 400;
    });
    Box sheet = CanvasBox(shot, preview);
    EXPECT_GT(sheet.Height(), sheet.Width()) << "a portrait sheet";
}

// A cover that cannot be read empties the document; the window then shows no cover,
// also where no dialog lay over the one shown before.
TEST_F(CoverProgram, AFailedOpenOrAnUnreadableTemplateLeavesNoOldCoverOnScreen) {
    struct Case {
        const char* name;
        std::function<void(const std::string& main)> fail;
    };
    const Case cases[] = {
        {"open",
         [this](const std::string& main) {
             Keys(main, "ctrl+o");
             ASSERT_TRUE(testcommon::PollUntil([] {
                 const std::string names = testcommon::CommandOutput("xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null");
                 for (std::size_t at = 0; at < names.size();) {
                     const std::size_t end = names.find('\n', at);
                     const std::string name = names.substr(at, end - at);
                     if (!name.empty() && name.rfind("Sonavelle Inlayra", 0) != 0) return true;
                     at = end == std::string::npos ? names.size() : end + 1;
                 }
                 return false;
             })) << "no file dialog";
             Xdo("type --delay 20 '" + (folder / "bad.cover") + "'");
             Xdo("key Return");
         }},
        {"template",
         [this](const std::string& main) {
             Keys(main, "ctrl+n");
             const std::string fresh = WaitForWindow("Neues Cover anlegen");
             // The template list: "Leeres Dokument", then "[Benutzer] Kaputt".
             ClickIn(fresh, 0.5, 0.755);
             Xdo("key Down");
             ClickIn(fresh, 205.0 / 237, 192.0 / 206);
         }},
    };
    WriteCover(folder / "cover.cover");
    WriteText(folder / "bad.cover", "no cover at all");
    fs::create_directories(folder / "data/inlayra/Inlayra Templates");
    WriteText(folder / "data/inlayra/Inlayra Templates/Kaputt.covtempl", "no cover at all");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stop(program_);
        Start({folder / "cover.cover"});
        Box window;
        Shot shot = WaitForShot("Sonavelle Inlayra - cover.cover", window, [](const Shot& s, const Box& w) {
            const Box canvas = CanvasBox(s, w);
            return !canvas.Empty() && canvas.Width() > 200 && Count(s, canvas, Dark) > 1000;
        });
        const Box before = CanvasBox(shot, window);
        ASSERT_NO_FATAL_FAILURE(c.fail(FindWindow("Sonavelle Inlayra")));
        std::string box;
        ASSERT_TRUE(testcommon::PollUntil([&] { return !(box = FindWindow("Sonavelle Inlayra$")).empty(); })) << "no message";
        Keys(box, "Return");
        ASSERT_TRUE(testcommon::PollUntil([&] { return FindWindow("Sonavelle Inlayra$").empty(); }));
        WaitForShot("Sonavelle Inlayra - Unbenannt", window, [&](const Shot& s, const Box& w) {
            return Count(s, before, Dark) == 0 && CanvasBox(s, w).Empty();
        });
    }
}

// On a disc of the largest size the view showed text beyond the disc's edge, which
// print leaves out. The window shows the canvas's corner, far outside the circle.
TEST_F(CoverProgram, TextOutsideTheLargestDiscIsNotDrawn) {
    {
        TestDoc doc;
        doc.Content().canvases.push_back(std::make_unique<CDiscCanvas>(2200, kMaxCoverLength, kMaxCoverLength));
        auto text = std::make_unique<CTextObj>(CoverRect{300, -300, 12000, -6000});
        text->m_strText = "Außerhalb";
        text->m_logFont.lfHeight = 72;
        doc.FindCanvas(CANVAS_DISC)->m_objects.push_back(std::move(text));
        ASSERT_TRUE(doc.OnSaveDocument(folder / "large.cover"));
    }
    Start({folder / "large.cover"});
    Box window;
    Shot shot = WaitForShot("Sonavelle Inlayra - large.cover", window, [](const Shot& s, const Box& w) {
        const Box c = CanvasBox(s, w);
        return !c.Empty() && c.Width() > 300 && c.Height() > 200;
    });
    const Box canvas = CanvasBox(shot, window);
    EXPECT_EQ(Count(shot, canvas, Dark), 0) << "text drawn outside the disc";
}

// The text dialog's controls as fractions of its client area.
constexpr double kTextEditX = 0.5, kTextEditY = 0.6, kFontArrowX = 0.535, kFontArrowY = 0.089, kTextOkX = 0.71,
                 kTextOkY = 0.92;

TEST_F(CoverProgram, DrawMoveResizeUndoRedoAndAFontAreWhatTheProgramSaves) {
    const std::string path = folder / "edit.cover";
    {
        TestDoc doc;
        doc.CreateCdLayout();
        ASSERT_TRUE(doc.OnSaveDocument(path));
    }
    Bytes saved = testcommon::ReadWholeFileAs<cover::Bytes>(path);
    Start({path});
    Box window;
    Shot shot = WaitForShot("Sonavelle Inlayra - edit.cover", window, [](const Shot& s, const Box& w) {
        Box c = CanvasBox(s, w);
        return !c.Empty() && c.Width() > 200;
    });
    Box canvas = CanvasBox(shot, window);
    const std::string main = FindWindow("Sonavelle Inlayra");
    const double k = 11700.0 / canvas.Width();  // model units per pixel
    auto sx = [&](int modelX) { return canvas.x0 + static_cast<int>(modelX / k); };
    auto sy = [&](int modelY) { return canvas.y0 + static_cast<int>(-modelY / k); };
    auto disc = [](const CoverContent& c) -> const auto& { return c.FindCanvas(CANVAS_DISC)->m_objects; };
    const int slack = static_cast<int>(3 * k);
    // Waits until the window shows `r` selected, its bottom-right handle drawn, and takes
    // the canvas's place anew: a drag that follows grabs what the program has drawn, not
    // where its events were sent while it was still busy.
    auto showsHandle = [&](const CoverRect& r) {
        return testcommon::PollUntil([&] {
            const std::string id = FindWindow("Sonavelle Inlayra");
            if (id.empty()) return false;
            const Shot s = Screenshot();
            const Box c = s.width > 0 ? CanvasBox(s, WindowBox(id)) : Box{};
            if (c.Empty() || std::abs(c.Width() - canvas.Width()) > 1) return false;
            canvas = Box{c.x0, c.y0, c.x0 + canvas.Width() - 1, c.y0 + canvas.Height() - 1};
            const int x = sx(r.right) - 1, y = sy(r.bottom) - 1;
            return Count(s, Box{x - 2, y - 2, x + 2, y + 2}, [](std::uint32_t p) { return p == 0xC0C0C0; }) >= 16;
        });
    };

    // A rectangle drawn with its tool.
    ASSERT_NO_FATAL_FAILURE(MenuItem(main, "alt+z", "r"));
    Drag(canvas.x0 + 100, canvas.y0 + 100, canvas.x0 + 200, canvas.y0 + 160);
    saved = SaveAndRead(path, saved);
    CoverContent c = Parse(saved);
    ASSERT_EQ(disc(c).size(), 1u);
    ASSERT_EQ(disc(c)[0]->m_nKind, OBJ_RECTANGLE);
    const CoverRect drawn = disc(c)[0]->m_rect;
    EXPECT_NEAR(drawn.left, 100 * k, slack);
    EXPECT_NEAR(drawn.top, -100 * k, slack);
    EXPECT_NEAR(drawn.right - drawn.left, 100 * k, slack);
    EXPECT_NEAR(drawn.top - drawn.bottom, 60 * k, slack);

    // Moved by its middle (select tool again), then resized by its bottom-right handle.
    Drag(sx((drawn.left + drawn.right) / 2), sy((drawn.top + drawn.bottom) / 2),
         sx((drawn.left + drawn.right) / 2) + 40, sy((drawn.top + drawn.bottom) / 2) + 30);
    saved = SaveAndRead(path, saved);
    const CoverRect moved = disc(Parse(saved))[0]->m_rect;
    EXPECT_NEAR(moved.left - drawn.left, 40 * k, slack);
    EXPECT_NEAR(moved.bottom - drawn.bottom, -30 * k, slack);
    EXPECT_EQ(moved.right - moved.left, drawn.right - drawn.left);
    ASSERT_TRUE(showsHandle(moved)) << "the moved rectangle is not shown selected";
    Drag(sx(moved.right) - 1, sy(moved.bottom) - 1, sx(moved.right) + 29, sy(moved.bottom) + 19);
    saved = SaveAndRead(path, saved);
    const CoverRect resized = disc(Parse(saved))[0]->m_rect;
    EXPECT_EQ(resized.left, moved.left);
    EXPECT_EQ(resized.top, moved.top);
    EXPECT_NEAR(resized.right - moved.right, 30 * k, slack);
    EXPECT_NEAR(resized.bottom - moved.bottom, -20 * k, slack);

    Keys(main, "ctrl+z");
    saved = SaveAndRead(path, saved);
    EXPECT_EQ(disc(Parse(saved))[0]->m_rect, moved) << "undo: the step before the resize";
    Keys(main, "ctrl+y");
    saved = SaveAndRead(path, saved);
    EXPECT_EQ(disc(Parse(saved))[0]->m_rect, resized) << "redo";

    // A text at a click, moved with the mouse, then its font changed through a double click.
    ASSERT_NO_FATAL_FAILURE(MenuItem(main, "alt+z", "t"));
    Xdo("mousemove " + std::to_string(canvas.x0 + 120) + " " + std::to_string(canvas.y0 + 300) + " sleep 0.2 click 1");
    std::string dialog = WaitForWindow("Text-Eigenschaften");
    ClickIn(dialog, kTextEditX, kTextEditY);
    Xdo("type --delay 50 Hallo");
    ClickIn(dialog, kTextOkX, kTextOkY);
    ASSERT_TRUE(testcommon::PollUntil([&] { return FindWindow("Text-Eigenschaften").empty(); }));
    saved = SaveAndRead(path, saved);
    c = Parse(saved);
    ASSERT_EQ(disc(c).size(), 2u);
    auto* text = dynamic_cast<const CTextObj*>(disc(c)[1].get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->m_strText, "Hallo");
    EXPECT_EQ(FaceName(text->m_logFont), "Arial");
    EXPECT_NEAR(text->m_rect.left, 120 * k, slack);
    EXPECT_GT(text->m_rect.right - text->m_rect.left, 300) << "sized to its text";
    EXPECT_NEAR(text->m_rect.top - text->m_rect.bottom, 423, 10) << "one line of 12 points";
    const CoverRect placed = text->m_rect;
    ASSERT_TRUE(showsHandle(placed)) << "the new text is not shown selected";
    const int midX = sx((placed.left + placed.right) / 2), midY = sy((placed.top + placed.bottom) / 2);
    Drag(midX, midY, midX + 30, midY - 20);
    saved = SaveAndRead(path, saved);
    const CoverRect shifted = disc(Parse(saved))[1]->m_rect;
    EXPECT_NEAR(shifted.left - placed.left, 30 * k, slack);
    EXPECT_NEAR(shifted.top - placed.top, 20 * k, slack);

    Xdo("mousemove " + std::to_string(midX + 30) + " " + std::to_string(midY - 20) + " sleep 0.2 click --repeat 2 --delay 80 1");
    dialog = WaitForWindow("Text-Eigenschaften");
    ASSERT_NO_FATAL_FAILURE(ChooseNextInList(dialog, kFontArrowX, kFontArrowY));
    shot = Screenshot();  // the dialog with the chosen font, to look at
    ClickIn(dialog, kTextOkX, kTextOkY);
    ASSERT_TRUE(testcommon::PollUntil([&] { return FindWindow("Text-Eigenschaften").empty(); }));
    saved = SaveAndRead(path, saved);
    c = Parse(saved);
    text = dynamic_cast<const CTextObj*>(disc(c)[1].get());
    ASSERT_NE(text, nullptr);
    EXPECT_NE(FaceName(text->m_logFont), "Arial");
    EXPECT_FALSE(FaceName(text->m_logFont).empty());
    EXPECT_EQ(text->m_strText, "Hallo");
    EXPECT_EQ(text->m_rect, shifted);
    shot = WaitForShot("Sonavelle Inlayra - edit.cover", window, [&](const Shot& s, const Box&) {
        return Count(s, Box{sx(shifted.left), sy(shifted.top), sx(shifted.right), sy(shifted.bottom)}, Dark) > 20;
    });
}

TEST_F(CoverProgram, PaperPositionsMoveTheBookletInThePreview) {
    WriteCover(folder / "cover.cover");
    Start({folder / "cover.cover"});
    Box window;
    WaitForShot("Sonavelle Inlayra - cover.cover", window, [](const Shot& s, const Box& w) { return !CanvasBox(s, w).Empty(); });
    // "Papiersorte festlegen…": the sixth item of the file menu.
    const std::string dialog = FileMenuItem(5, "Papiersorte festlegen");
    ASSERT_FALSE(dialog.empty());
    // The booklet front's position edits and OK, by the layout's dialog units (310 × 291).
    auto edit = [&](double x, double y, const std::string& text) {
        ClickIn(dialog, x / 310, y / 291);
        Xdo("key --delay 80 ctrl+a BackSpace type --delay 50 " + text);
    };
    edit(35, 218, "80");
    edit(35, 236, "100");
    ClickIn(dialog, 224.0 / 310, 277.0 / 291);
    ASSERT_TRUE(testcommon::PollUntil([&] { return FindWindow("Papiersorte festlegen").empty(); }));

    Box sheet, dark;
    PreviewDark(sheet, dark);
    // 80 mm of 210 across and 100 mm of 297 down, from the printable area's corner.
    const double across = double(dark.x0 - sheet.x0) / sheet.Width(), down = double(dark.y0 - sheet.y0) / sheet.Height();
    EXPECT_GT(across, 0.33);
    EXPECT_LT(across, 0.48);
    EXPECT_GT(down, 0.30);
    EXPECT_LT(down, 0.42);
}

// "CD-Label drucken" ticked and confirmed holds in the next run: the preview's dark
// area then reaches the disc's right edge (25 + 117 mm), beyond the booklet's 121 mm.
TEST_F(CoverProgram, PaperChoicesHoldInANewRun) {
    WriteCover(folder / "cover.cover");
    auto darkRight = [&] {
        Start({folder / "cover.cover"});
        Box window;
        WaitForShot("Sonavelle Inlayra - cover.cover", window, [](const Shot& s, const Box& w) { return !CanvasBox(s, w).Empty(); });
        Box sheet, dark;
        PreviewDark(sheet, dark);
        return double(dark.x1 - sheet.x0) / sheet.Width();
    };

    EXPECT_LT(darkRight(), 0.62) << "the disc printed before it was asked for";
    Stop(program_);
    Start({folder / "cover.cover"});
    Box window;
    WaitForShot("Sonavelle Inlayra - cover.cover", window, [](const Shot& s, const Box& w) { return !CanvasBox(s, w).Empty(); });
    const std::string dialog = FileMenuItem(5, "Papiersorte festlegen");
    ASSERT_FALSE(dialog.empty());
    ClickIn(dialog, 20.0 / 310, 115.0 / 291);  // "CD-Label drucken"
    ClickIn(dialog, 224.0 / 310, 277.0 / 291);  // OK
    ASSERT_TRUE(testcommon::PollUntil([&] { return FindWindow("Papiersorte festlegen").empty(); }));
    Stop(program_);

    EXPECT_GT(darkRight(), 0.64);
}

TEST_F(CoverProgram, ASavedTemplateStartsANewCoverAndTheAboutBoxShowsItsLink) {
    WriteCover(folder / "cover.cover");
    Start({folder / "cover.cover"});
    Box window;
    WaitForShot("Sonavelle Inlayra - cover.cover", window, [](const Shot& s, const Box& w) { return !CanvasBox(s, w).Empty(); });
    // "Vorlage speichern…": the fifth item of the file menu.
    const std::string name = FileMenuItem(4, "Benutzervorlage speichern");
    ASSERT_FALSE(name.empty());
    Keys(name, "M e i n e Return");
    const std::string templ = folder / "data/inlayra/Inlayra Templates/Meine.covtempl";
    ASSERT_TRUE(testcommon::PollUntil([&] { return !testcommon::ReadWholeFileAs<cover::Bytes>(templ).empty(); }));
    ASSERT_TRUE(testcommon::PollUntil([&] { return FindWindow("Benutzervorlage speichern").empty(); })) << "the name stays asked for";
    CoverContent c = Parse(testcommon::ReadWholeFileAs<cover::Bytes>(templ));
    EXPECT_EQ(c.FindCanvas(CANVAS_DISC)->m_objects.size(), 3u);

    Keys(FindWindow("Sonavelle Inlayra"), "ctrl+n");
    const std::string fresh = WaitForWindow("Neues Cover anlegen");
    // The template list: "Leeres Dokument", then "[Benutzer] Meine".
    // This list opens no popup (none shows in a minute): the keys move its choice in place.
    ClickIn(fresh, 0.5, 0.755);
    Xdo("key Down");
    ClickIn(fresh, 205.0 / 237, 192.0 / 206);
    // The new, untitled cover has the template's black ring on its disc.
    WaitForShot("Sonavelle Inlayra - Unbenannt", window, [](const Shot& s, const Box& w) {
        Box canvas = CanvasBox(s, w);
        return !canvas.Empty() && canvas.Width() > 200 && Count(s, canvas, Dark) > 1000;
    });

    ASSERT_NO_FATAL_FAILURE(MenuItem(FindWindow("Sonavelle Inlayra"), "alt+h", "i"));
    Box about;
    WaitForShot("Information über Inlayra", about, [](const Shot& s, const Box& w) {
        // The link: blue text in the lower right, below the picture.
        Box corner{w.x0 + w.Width() / 2, w.y1 - w.Height() / 5, std::min(w.x1, s.width - 1), std::min(w.y1, s.height - 1)};
        return Count(s, corner, [](std::uint32_t c) {
                   return ((c >> 16) & 0xFF) < 110 && (c & 0xFF) > 150 && ((c >> 8) & 0xFF) < 170;
               }) > 30;
    });
}

// From its second showing on, the about box came in the screen's corner; the toolbar
// dialog "Anpassen" came there from its first, the print preview at the screen's edge.
TEST_F(CoverProgram, TheAboutBoxTheToolbarDialogAndThePreviewComeCentredOverTheWindowEachTime) {
    struct Case {
        const char* window;
        const char* menu;
        const char* letter;
        const char* close;
    };
    const Case cases[] = {{"Seitenansicht", "alt+d", "a", "alt+F4"},
                          {"Information über Inlayra", "alt+h", "i", "Escape"},
                          {"Anpassen", "alt+a", "a", "alt+F4"}};
    Start({});
    AnswerNewCover();
    const std::string main = WaitForWindow("Sonavelle Inlayra - Unbenannt");
    for (const Case& c : cases) {
        Box first;
        for (int time = 1; time <= 3; ++time) {
            SCOPED_TRACE(std::string(c.window) + " " + std::to_string(time));
            ASSERT_NO_FATAL_FAILURE(MenuItem(main, c.menu, c.letter));
            const std::string dialog = WaitForWindow(c.window);
            // The window as it stands: the window manager may still be placing it after it
            // first shows, and the dialog follows where it went. From the second showing on
            // the dialog has the size it first had (the preview came back as a strip).
            Box box, window;
            EXPECT_TRUE(testcommon::PollUntil([&] {
                box = WindowBox(dialog);
                window = WindowBox(main);
                return std::abs((box.x0 + box.x1) - (window.x0 + window.x1)) <= 80 &&
                       std::abs((box.y0 + box.y1) - (window.y0 + window.y1)) <= 80 &&
                       (first.Empty() || (std::abs(box.Width() - first.Width()) <= 8 &&
                                          std::abs(box.Height() - first.Height()) <= 8));
            })) << "dialog at " << box.x0 << "," << box.y0 << " (" << box.Width() << " × " << box.Height() << "), window at "
                << window.x0 << "," << window.y0 << " (" << window.Width() << " × " << window.Height() << "), first "
                << first.Width() << " × " << first.Height();
            if (first.Empty()) first = box;
            Keys(dialog, c.close);
            ASSERT_TRUE(testcommon::PollUntil([&] { return FindWindow(c.window).empty(); }));
        }
    }
}

}  // namespace
