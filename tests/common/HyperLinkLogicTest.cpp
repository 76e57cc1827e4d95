// The link control's decisions without a window.
#include <gtest/gtest.h>

#include "common/HyperLinkLogic.h"

namespace {

using namespace hyperlink;

// In each case the word holding %1, and every word after it, is dropped and the URL is appended
// last. With no placeholder, all words stay. In "browser \"-o %1\" \"%1\"" the first quoted word
// already holds %1, so only "browser" is left. A quoted empty word is kept as "".
TEST(HyperLinkLogic, BrowserCommandCutsFromTheWordHoldingThePlaceholder) {
    const std::string url = "https://example.org/a b";
    struct Case {
        const char* command;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {R"("C:\Program Files\Browser\b.exe" -nohome "%1")", {R"(C:\Program Files\Browser\b.exe)", "-nohome", url}},
        {"/usr/bin/browser %1 --new-tab", {"/usr/bin/browser", url}},
        {"/usr/bin/browser --new-window", {"/usr/bin/browser", "--new-window", url}},
        {"browser -url=%1 -x", {"browser", url}},
        {"browser \"-o %1\" \"%1\"", {"browser", url}},
        {"  browser   \"\"  ", {"browser", "", url}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BrowserCommand(SplitCommandWords(c.command), url), c.expected) << c.command;
}

// Any code without a text of its own, 33 or -1 for instance, gets "Unknown Error (n) occurred.".
// ErrorMessage puts a fixed heading and a blank line before the text.
TEST(HyperLinkLogic, ErrorTexts) {
    const std::pair<int, const char*> cases[] = {
        {0, "The operating system is out\nof memory or resources."},
        {2, "The specified file was not found."},
        {5, "The operating system denied\naccess to the specified file."},
        {26, "A sharing violation occurred. "},
        {31, "There is no application associated\nwith the given filename extension."},
        {32, "The specified dynamic-link library was not found."},
        {33, "Unknown Error (33) occurred."},
        {-1, "Unknown Error (-1) occurred."},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(ErrorText(code), text) << code;
    EXPECT_EQ(ErrorMessage(2), "Unable to open hyperlink:\n\nThe specified file was not found.");
}

// The first flag is hover and the second is visited. Hover gives 0x0000FF whether or not the link
// was visited.
TEST(HyperLinkLogic, HoverWinsOverVisitedOverLink) {
    const Colours colours;
    EXPECT_EQ(TextColour(colours, false, false), 0xEE0000u);
    EXPECT_EQ(TextColour(colours, false, true), 0x8B1A55u);
    EXPECT_EQ(TextColour(colours, true, false), 0x0000FFu);
    EXPECT_EQ(TextColour(colours, true, true), 0x0000FFu);
}

// The frame is 100 - 96 = 4 wide and 20 - 16 = 4 high, so the fitted window is 64 × 16. Center
// gives left 10 + (100 - 64) / 2 = 28. Right gives 110 - 64 = 46. centerImage gives top 30 + (20 -
// 16) / 2 = 32.
TEST(HyperLinkLogic, FitKeepsTheEdgeTheAlignmentNames) {
    // A 100 × 20 window at (10, 30) with a 2-pixel frame; the text is 60 × 12.
    const Rect window{10, 30, 110, 50}, client{0, 0, 96, 16};
    struct Case {
        HAlign align;
        bool centerImage;
        Rect expected;
    };
    const Case cases[] = {
        {HAlign::Left, false, {10, 30, 74, 46}},
        {HAlign::Center, false, {28, 30, 92, 46}},
        {HAlign::Right, false, {46, 30, 110, 46}},
        {HAlign::Left, true, {10, 32, 74, 48}},
    };
    for (const Case& c : cases) {
        const Rect r = FitToText(window, client, 60, 12, c.align, c.centerImage);
        EXPECT_EQ(r, c.expected) << int(c.align) << c.centerImage << ": " << r.left << "," << r.top << ","
                                 << r.right << "," << r.bottom;
    }
}

}  // namespace
