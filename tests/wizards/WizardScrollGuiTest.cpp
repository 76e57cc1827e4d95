// A wizard page taller than the page area, in the editor's window as wide as it opens on
// the test's 1280-pixel screen and 730 high: the batch wizard's target page keeps its natural layout, scrolls inside
// the area, its option item shows the page's colour, and Tab from its first control down
// to the target folder at its bottom follows the layout and brings each control into view.
// Screenshots wizard-scroll-*.png are left in the build folder.
#include <algorithm>
#include <vector>

#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include "../cd/CdGuiTestSupport.h"
#include "AppTestSupport.h"
#include "WizardGuiSupport.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "shell/MainFrame.h"
#include "tests/common/WxTestSupport.h"
#include "wizards/BatchWizDoc.h"
#include "wizards/BatchWizTargetPage.h"
#include "wizards/WizardView.h"

namespace wizardscrollguitest {
namespace {

using apptest::TestApp;
using cdguitest::Shoot;

using WizardScrollGuiTest = wizardgui::ScriptedScreenTest<ScriptedPrompt>;

// Screen rectangles: whether `inner` lies within `outer`.
bool Within(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

TEST_F(WizardScrollGuiTest, TheTargetPageScrollsItsFolderIntoViewInTheDefaultWindow) {
    TestApp app;
    CMainFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(wizardgui::StartEditor(app, frame));
    // Narrower, the level meters' column leaves the page less than its width and the
    // effect list can never be wholly in view.
    frame->MoveWindow(0, 0, 1280, 730);
    ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(frame)->GetSize() == wxSize(1280, 730); }));

    CBatchWizDoc* doc = nullptr;
    CWizardView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(wizardgui::OpenBatchWizard(app, frame, doc, view));
    ASSERT_TRUE(view->SetActivePage(CBatchTargetPage::IDD));
    auto* page = static_cast<CBatchTargetPage*>(view->GetCurrentPage());
    ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(page)->IsShownOnScreen(); }));

    const RECT client = view->GetClientRect();
    RECT area = LayOutWizard(client.Width(), client.Height()).pageArea;
    const SIZE natural = page->GetNaturalSize();
    ASSERT_GT(natural.cy, area.Height()) << "the page fits this screen's page area; nothing to scroll";
    view->ClientToScreen(area);

    // The page is laid out at its natural size, not the part that shows: the folder
    // (tied to the bottom) stays below the file type (tied to the bottom as well).
    const RECT layout = page->GetClientRect();
    EXPECT_GE(layout.Height(), natural.cy);
    EXPECT_GE(layout.Width(), std::min<LONG>(natural.cx, area.right - area.left - GetUiHost().ScrollBarWidth()));
    CWnd* folder = page->GetDlgItem(CBatchTargetPage::kFolder);
    CWnd* types = page->GetDlgItem(CBatchTargetPage::kTypes);
    ASSERT_NE(folder, nullptr);
    ASSERT_NE(types, nullptr);
    RECT inPage = folder->GetWindowRect();
    page->ScreenToClient(inPage);
    RECT typesInPage = types->GetWindowRect();
    page->ScreenToClient(typesInPage);
    EXPECT_GT(inPage.top, typesInPage.bottom);
    EXPECT_LE(inPage.bottom, layout.bottom);

    // The window is the part that shows, with a scroll bar.
    EXPECT_TRUE(Within(page->GetWindowRect(), area));
    auto* viewport = dynamic_cast<wxScrolled<wxPanel>*>(WxWindowOf(page)->GetParent());
    ASSERT_NE(viewport, nullptr);
    EXPECT_TRUE(viewport->IsScrollbarShown(wxVERTICAL));
    EXPECT_FALSE(Within(folder->GetWindowRect(), area));
    Shoot(frame, "wizard-scroll-top.png");

    // Tab goes from control to control of the page in the layout's order, the effect list
    // (made after the layout) at its place, down to the folder, and each one comes into
    // view as it takes the focus. Without a window manager the frame is given the keyboard
    // itself, or no window hears of keys or focus.
    auto* top = dynamic_cast<wxTopLevelWindow*>(WxWindowOf(frame));
    ASSERT_NE(top, nullptr);
    top->Raise();
    ASSERT_TRUE(testcommon::PumpUntil([&] { return top->IsActive(); }));
    CWnd* first = page->GetDlgItem(CBatchTargetPage::kAddEffect);
    first->SetFocus();
    ASSERT_TRUE(testcommon::PumpUntil([&] { return wxWindow::FindFocus() == WxWindowOf(first); }));
    const std::vector<DialogItem>& items = page->GetTemplate()->items;
    auto placeInLayout = [&items](int id) {
        return std::find_if(items.begin(), items.end(), [id](const DialogItem& item) { return item.id == id; }) -
               items.begin();
    };
    std::vector<int> walked{CBatchTargetPage::kAddEffect};
    for (int tabs = 0; tabs < 24 && wxWindow::FindFocus() != WxWindowOf(folder); ++tabs) {
        wxWindow* before = wxWindow::FindFocus();
        wxUIActionSimulator().Char(WXK_TAB);
        ASSERT_TRUE(testcommon::PumpUntil([&] { return wxWindow::FindFocus() != before; }));
        wxWindow* now = wxWindow::FindFocus();
        ASSERT_TRUE(now && now->GetParent() == WxWindowOf(page)) << "Tab left the page after " << tabs << " steps";
        CWnd* control = CWnd::FromHandle(ToHandle(now));
        EXPECT_TRUE(testcommon::PumpUntil([&] { return Within(control->GetWindowRect(), area); }))
            << "control " << control->GetDlgCtrlID();
        EXPECT_GT(placeInLayout(control->GetDlgCtrlID()), placeInLayout(walked.back()))
            << control->GetDlgCtrlID() << " after " << walked.back();
        walked.push_back(control->GetDlgCtrlID());
    }
    ASSERT_EQ(wxWindow::FindFocus(), WxWindowOf(folder));
    EXPECT_EQ(std::count(walked.begin(), walked.end(), int(CBatchTargetPage::kEffects)), 1);
    RECT after = folder->GetWindowRect();
    page->ScreenToClient(after);
    EXPECT_EQ(after, inPage);
    Shoot(frame, "wizard-scroll-folder.png");
    // Scrolled down, the option item shows on the page's blue, not on a strip of its own.
    ASSERT_TRUE(Within(page->GetDlgItem(CBatchTargetPage::kKeepFormat)->GetWindowRect(), area));
    EXPECT_TRUE(wizardgui::ShowsPageColour(page, CBatchTargetPage::kKeepFormat, CWizardPage::kBackgroundColor));

    wizardgui::EndEditor(app);
}

}  // namespace
}  // namespace wizardscrollguitest
