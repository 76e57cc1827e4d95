// The wizard base classes: the page's button flags reach its manager, and Enter and
// Escape never end a page unless a control wants Enter.
#include <gtest/gtest.h>

#include "platform/ui/UiHost.h"
#include "tests/common/HeadlessUiTest.h"
#include "services/WizardDoc.h"
#include "services/WizardMgr.h"
#include "services/WizardPage.h"

namespace {

// This manager stub only counts UpdateButtons calls, so a test can see each flag change reach it.
class CountingMgr : public CWizardMgr {
public:
    void AddStep(int, const std::string&) override {}
    bool SetActivePage(int) override { return false; }
    void UpdateButtons() override { ++updates; }
    void Close() override {}
    int updates = 0;
};

class Page : public CWizardPage {
public:
    Page(CWizardMgr* mgr) : CWizardPage(226, nullptr, mgr) {}
    int GetPageID() override { return 226; }
};

// A control that takes Enter itself (a multi-line edit).
class WantsEnter : public CWnd {
public:
    // Its only handler answers message 0x0087 with a fixed value. The cases below show that with
    // this handler Enter reaches the control, while Escape is still swallowed.
    WantsEnter() {
        AddMessage(0x0087, [](WPARAM, LPARAM) -> LRESULT { return 0x0004; });
    }
};

using WizardBaseTest = HeadlessUiTest;

TEST_F(WizardBaseTest, ButtonFlagsGoThroughTheManager) {
    CountingMgr mgr;
    Page page(&mgr);
    EXPECT_FALSE(page.m_bNextEnabled);
    EXPECT_FALSE(page.m_bBackEnabled);
    page.EnableNext(true);
    page.EnableBack(true);
    EXPECT_TRUE(page.m_bNextEnabled);
    EXPECT_TRUE(page.m_bBackEnabled);
    // Each of the two Enable calls updated the buttons once.
    EXPECT_EQ(mgr.updates, 2);
    CWizardDoc doc;
    std::vector<CWizardPage*> pages;
    // The base document builds no pages and reports failure.
    EXPECT_FALSE(doc.CreatePages(&pages, &mgr));
    EXPECT_TRUE(pages.empty());
}

TEST_F(WizardBaseTest, EnterAndEscapeNeverEndAPage) {
    CountingMgr mgr;
    Page page(&mgr);
    ASSERT_TRUE(page.Create(226));
    // 1121 is a control from page 226's template, and the cases below treat it as a field that
    // does not take Enter.
    CWnd* field = page.GetDlgItem(1121);
    ASSERT_NE(field, nullptr);
    WantsEnter multiLine;
    WindowCreate params;
    params.parent = &page;
    params.id = 4711;
    ASSERT_TRUE(GetUiHost().CreateWindowPeer(multiLine, params));
    struct Case {
        CWnd* target;
        UINT key;
        bool swallowed;
    };
    const Case cases[] = {
        {field, VK_ESCAPE, true}, {field, VK_RETURN, true}, {&multiLine, VK_RETURN, false}, {&multiLine, VK_ESCAPE, true},
    };
    for (const Case& c : cases) {
        MSG msg;
        msg.hwnd = c.target->GetSafeHwnd();
        msg.message = WM_KEYDOWN;
        msg.wParam = c.key;
        // PreTranslateMessage returns true when the page swallows the key, and the key code is
        // printed when a case fails.
        EXPECT_EQ(page.PreTranslateMessage(&msg), c.swallowed) << c.key;
    }
    page.DestroyWindow();
}

}  // namespace
