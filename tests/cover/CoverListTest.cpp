// The dialogs' list views on wx: headings that are never cut, the new-cover dialog's
// pictures with their labels whole; the main frame's pane keys.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/image.h>
#include <wx/listctrl.h>

#include <cmath>

#include "../common/WxTestSupport.h"
#include "cover/CoverResources.h"
#include "cover/MainFrame.h"
#include "cover/WxCoverDialogHost.h"
#include "platform/ui/Resources.h"

namespace {

TEST(CoverLists, AColumnIsAtLeastAsWideAsItsHeading) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Liste");
    auto* list = new wxListCtrl(frame, wxID_ANY, wxDefaultPosition, wxSize(400, 200), wxLC_REPORT);
    // The title dialog's columns; "Spieldauer" was given less than its heading needs.
    cover::SetReportColumns(*list, {{"Titel", 140}, {"Künstler", 140}, {"Spieldauer", 20}});
    ASSERT_EQ(list->GetColumnCount(), 3);
    EXPECT_EQ(list->GetColumnWidth(0), 140);
    EXPECT_GT(list->GetColumnWidth(2), list->GetTextExtent("Spieldauer").x);
    frame->Destroy();
    EXPECT_TRUE(testcommon::PumpUntilDestroyed(frame));
}

// The CD and DVD pictures (48 × 48 each): "CD" in white inside the disc's blue ring,
// "DVD" in ink inside the case's white label, away from the label's edges.
TEST(CoverLists, TheLayoutPicturesHoldTheirLabelsWhole) {
    wxImage image;
    ASSERT_TRUE(image.LoadFile(SONAVELLE_SOURCE_DIR "/resources/bitmaps/20323.bmp", wxBITMAP_TYPE_BMP));
    ASSERT_EQ(image.GetWidth(), 96);
    auto is = [&](int x, int y, int r, int g, int b) {
        return image.GetRed(x, y) == r && image.GetGreen(x, y) == g && image.GetBlue(x, y) == b;
    };
    int label = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            if (!is(x, y, 0xFF, 0xFF, 0xFF)) continue;
            ++label;
            const double r = std::hypot(x - 24, y - 24);
            EXPECT_TRUE(r > 7 && r < 20) << "CD's label at " << x << "," << y;
        }
    EXPECT_GT(label, 20);
    label = 0;
    for (int y = 24; y < 42; ++y)
        for (int x = 13; x <= 34; ++x) {  // inside the label's outline
            if (!is(48 + x, y, 0x3C, 0x46, 0x50)) continue;
            ++label;
            EXPECT_TRUE(x > 13 && x < 34 && y < 41) << "DVD's label at " << x << "," << y;
        }
    EXPECT_GT(label, 20);
}

// F6 and Shift+F6 are in the key table and reach the frame, which hands the keys to
// the view.
TEST(CoverKeys, F6AndShiftF6AreBoundAndHandled) {
    const AcceleratorTable* table = AppResources().FindAccelerators(cover::IDR_INLAYRA);
    ASSERT_NE(table, nullptr);
    auto bound = [&](bool shift) {
        for (const Accelerator& a : table->keys)
            if (a.key == VK_F1 + 5 && a.shift == shift && !a.ctrl && !a.alt) return a.command;
        return 0u;
    };
    EXPECT_EQ(bound(false), cover::CMainFrame::ID_NEXT_PANE);
    EXPECT_EQ(bound(true), cover::CMainFrame::ID_PREV_PANE);
    cover::CMainFrame frame;
    AFX_CMDHANDLERINFO handler;
    EXPECT_TRUE(frame.OnCmdMsg(cover::CMainFrame::ID_NEXT_PANE, CN_COMMAND, nullptr, &handler));
    EXPECT_TRUE(frame.OnCmdMsg(cover::CMainFrame::ID_PREV_PANE, CN_COMMAND, nullptr, &handler));
}

}  // namespace
