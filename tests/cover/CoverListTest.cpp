// The dialogs' list views on wx: headings that are never cut.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/listctrl.h>

#include "../common/WxTestSupport.h"
#include "cover/WxCoverDialogHost.h"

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

}  // namespace
