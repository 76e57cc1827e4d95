// The wizard view: where its parts and pages go, which page is current and what the
// pages are told, over a fake frame and fake pages; then the view itself headless with
// its real header and buttons.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/controls/ControlBase.h"
#include "platform/ui/ControlInterfaces.h"
#include "platform/controls/FrameControls.h"
#include "platform/ui/App.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Frame.h"
#include "platform/ui/HeadlessHost.h"
#include "WizardApp.h"
#include "tests/common/HeadlessUiTest.h"
#include "services/WizardDoc.h"
#include "wizards/WizardModel.h"
#include "services/WizardPage.h"
#include "wizards/WizardView.h"

namespace wizardviewtest {
namespace {

using Log = std::vector<std::string>;

class FakePage : public CWizardPage {
public:
    FakePage(int id, Log* log, CWizardMgr* mgr = nullptr) : CWizardPage(UINT(id), nullptr, mgr), id_(id), log_(log) {}
    int GetPageID() override { return id_; }
    bool FillsPageArea() override { return fills; }
    bool CanJumpTo() override { return canJump; }
    bool GetNextCaption(std::string* caption, int* image) override {
        if (nextCaption.empty()) return false;
        *caption = nextCaption;
        *image = 999;
        return true;
    }
    void OnSetActive() override { Note("set"); }
    void OnKillActive() override { Note("kill"); }
    void OnNext() override { Note("next"); }
    void OnBack() override { Note("back"); }
    void OnUpdate(CView*, LPARAM hint, CObject*) override { Note("update " + std::to_string(hint)); }

    bool fills = false;
    bool canJump = true;
    std::string nextCaption;

private:
    void Note(const std::string& what) {
        if (log_) log_->push_back(std::to_string(id_) + " " + what);
    }
    int id_;
    Log* log_;
};

class FakeFrame : public IWizardFrame {
public:
    void AddHeaderStep(const std::string& title) override { titles.push_back(title); }
    void SelectHeaderStep(int index) override { selected.push_back(index); }
    void SetButtons(bool back, bool next, const std::string& caption, int image) override {
        backEnabled = back, nextEnabled = next, nextCaption = caption, nextImage = image;
    }
    bool PageHasWindow(CWizardPage*) override { return true; }
    void PlacePage(CWizardPage* page, const WizardPagePlace& place) override {
        placed.push_back({page->GetPageID(), place.rect});
    }
    void ShowPage(CWizardPage* page, bool show, bool) override {
        shown.push_back((show ? "show " : "hide ") + std::to_string(page->GetPageID()));
    }
    void InvalidateAll() override {}
    void CloseFrame() override { ++closes; }

    std::vector<std::string> titles;
    std::vector<int> selected;
    bool backEnabled = true, nextEnabled = true;
    std::string nextCaption;
    int nextImage = 0;
    std::vector<std::pair<int, RECT>> placed;
    std::vector<std::string> shown;
    int closes = 0;
};

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(WizardLayoutTest, FrameParts) {
    const WizardLayout layout = LayOutWizard(1000, 700);
    EXPECT_TRUE(SameRect(layout.header, RECT{15, 15, 985, 640}));
    EXPECT_TRUE(SameRect(layout.next, RECT{885, 655, 985, 685}));
    EXPECT_TRUE(SameRect(layout.back, RECT{770, 655, 870, 685}));
    EXPECT_TRUE(SameRect(layout.pageArea, RECT{27, 47, 973, 628}));
    const auto bands = WizardBands(1000, 700);
    EXPECT_TRUE(SameRect(bands[0], RECT{0, 0, 15, 700}));
    EXPECT_TRUE(SameRect(bands[1], RECT{985, 0, 1000, 700}));
    EXPECT_TRUE(SameRect(bands[2], RECT{0, 0, 1000, 15}));
    EXPECT_TRUE(SameRect(bands[3], RECT{0, 640, 1000, 700}));
}

// The rect shows the page; the content size is what its controls are laid out in at least,
// so a page cut to the area keeps its natural layout and scrolls.
TEST(WizardLayoutTest, PagePlacement) {
    struct Case {
        int cx, cy;
        SIZE natural;
        bool fills;
        RECT expected;
        bool scrolls;  // the content is larger than the rect
        int scrollBar = 0;
    };
    const Case cases[] = {
        {1000, 700, {400, 300}, false, {300, 200, 700, 500}, false},  // centred in the client area
        {1001, 701, {400, 300}, false, {300, 200, 700, 500}, false},  // the halves truncate
        {300, 200, {400, 300}, false, {27, 47, 273, 128}, true},      // cut to the area, at its corner
        {500, 700, {450, 100}, false, {27, 300, 473, 400}, true},     // too wide only: clamped left, centred down
        {1000, 700, {946, 581}, false, {27, 59, 973, 640}, false},    // as large as the area, centred
        {1000, 700, {947, 581}, false, {27, 59, 973, 640}, true},     // one pixel wider: cut, scrolls
        {1000, 700, {946, 582}, false, {27, 59, 973, 640}, true},     // one pixel taller
        {1000, 700, {400, 300}, true, {27, 47, 973, 628}, false},     // fills the area
        {1000, 700, {946, 581}, true, {27, 47, 973, 628}, false},     // fills it exactly
        {1000, 730, {836, 574}, true, {27, 47, 973, 658}, false},     // the batch target page on a large screen
        {1000, 500, {836, 574}, true, {27, 47, 973, 428}, true},      // on the editor's default window
        // Room for the scroll bar beside (below) a page cut in height (width), where the area has it.
        {1000, 700, {400, 300}, false, {300, 200, 700, 500}, false, 15},  // fits: no room taken
        {1000, 700, {400, 700}, false, {292, 47, 707, 628}, true, 15},
        {1000, 700, {940, 700}, false, {27, 47, 973, 628}, true, 15},     // the area has only 6 of the 15
        {1000, 700, {1200, 300}, false, {27, 192, 973, 507}, true, 15},
        {1000, 500, {836, 574}, true, {27, 47, 973, 428}, true, 15},     // filling pages take the area as it is
    };
    for (const Case& c : cases) {
        const RECT area = LayOutWizard(c.cx, c.cy).pageArea;
        const WizardPagePlace got = PlaceWizardPage(area, c.cx, c.cy, c.natural, c.fills, c.scrollBar);
        const RECT& r = got.rect;
        EXPECT_TRUE(SameRect(r, c.expected))
            << c.cx << "x" << c.cy << " -> " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        EXPECT_EQ(got.content.cx, c.natural.cx) << c.cx << "x" << c.cy;
        EXPECT_EQ(got.content.cy, c.natural.cy) << c.cx << "x" << c.cy;
        EXPECT_EQ(got.content.cx > r.Width() || got.content.cy > r.Height(), c.scrolls) << c.cx << "x" << c.cy;
    }
}

class WizardModelTest : public HeadlessUiTest {
protected:
    // Pages 1, 2, 3 (3 fills the area); steps for 1 and 3 and one for a page that does not exist.
    void SetUp() override {
        HeadlessUiTest::SetUp();
        for (int id : {1, 2, 3}) model.GetPages().push_back(new FakePage(id, &log, &model));
        Page(3)->fills = true;
        for (CWizardPage* page : model.GetPages()) page->SetNaturalSize(SIZE{400, 300});
        model.AddStep(1, "Eins");
        model.AddStep(3, "Drei");
        model.AddStep(7, "Sieben");
        ASSERT_TRUE(model.MakeFirstPageCurrent());
    }
    FakePage* Page(int id) { return static_cast<FakePage*>(model.FindPage(id)); }

    Log log;
    FakeFrame frame;
    CWizardModel model{&frame};
};

TEST_F(WizardModelTest, ActivationTellsBothPagesAndFollowsInTheHeader) {
    EXPECT_EQ(frame.titles, (std::vector<std::string>{"Eins", "Drei", "Sieben"}));
    EXPECT_EQ(model.GetCurrentPage(), Page(1));
    ASSERT_TRUE(model.SetActivePage(3));
    EXPECT_EQ(log, (Log{"1 kill", "3 set"}));
    EXPECT_EQ(frame.shown, (std::vector<std::string>{"hide 1", "show 3"}));
    EXPECT_EQ(frame.selected, std::vector<int>{1});
    // A page that is no step leaves the header as it was.
    ASSERT_TRUE(model.SetActivePage(2));
    EXPECT_EQ(frame.selected, std::vector<int>{1});
    EXPECT_EQ(model.GetCurrentPage(), Page(2));
}

TEST_F(WizardModelTest, AnUnknownPageIsRefusedAfterTheKill) {
    EXPECT_FALSE(model.SetActivePage(42));
    EXPECT_EQ(log, Log{"1 kill"});
    EXPECT_TRUE(frame.shown.empty());
    EXPECT_EQ(model.GetCurrentPage(), Page(1));
}

TEST_F(WizardModelTest, HeaderClicks) {
    model.OnHeaderClick(1);
    EXPECT_EQ(model.GetCurrentPage(), Page(3));
    log.clear();
    // Out of range, and a step whose page does not exist: nothing happens.
    for (int index : {-1, 3, 2}) model.OnHeaderClick(index);
    EXPECT_TRUE(log.empty());
    // A page that may not be jumped to: the current one is told kill and set, and its
    // step is selected again.
    Page(1)->canJump = false;
    frame.selected.clear();
    model.OnHeaderClick(0);
    EXPECT_EQ(model.GetCurrentPage(), Page(3));
    EXPECT_EQ(log, (Log{"3 kill", "3 set"}));
    EXPECT_EQ(frame.selected, std::vector<int>{1});
}

TEST_F(WizardModelTest, ButtonsFollowTheCurrentPage) {
    model.UpdateButtons();
    EXPECT_FALSE(frame.backEnabled);
    EXPECT_FALSE(frame.nextEnabled);
    EXPECT_EQ(frame.nextCaption, "Weiter");
    EXPECT_EQ(frame.nextImage, 287);
    Page(1)->nextCaption = "Fertig";
    Page(1)->EnableNext(true);
    EXPECT_TRUE(frame.nextEnabled);
    EXPECT_FALSE(frame.backEnabled);
    EXPECT_EQ(frame.nextCaption, "Fertig");
    EXPECT_EQ(frame.nextImage, 999);
}

TEST_F(WizardModelTest, ClicksUpdatesAndClosingReachThePages) {
    model.OnNextClicked();
    model.OnBackClicked();
    model.ForwardUpdate(nullptr, 5, nullptr);
    model.OnFrameDestroying();
    EXPECT_EQ(log, (Log{"1 next", "1 back", "1 update 5", "2 update 5", "3 update 5", "1 kill"}));
    model.Close();
    EXPECT_EQ(frame.closes, 1);
}

TEST_F(WizardModelTest, LayoutHidesEveryPageAndShowsTheCurrentOne) {
    model.LayOutPages(1000, 700);
    EXPECT_EQ(frame.shown, (std::vector<std::string>{"hide 1", "show 1", "hide 2", "hide 3"}));
    ASSERT_EQ(frame.placed.size(), 3u);
    EXPECT_TRUE(SameRect(frame.placed[0].second, RECT{300, 200, 700, 500}));
    EXPECT_TRUE(SameRect(frame.placed[2].second, RECT{27, 47, 973, 628}));
}

// ---- the view, headless ----------------------------------------------------------------------

// Two pages from the framework's layouts; the second counts its activations.
class TwoPageDoc : public CWizardDoc {
public:
    bool CreatePages(std::vector<CWizardPage*>* pages, CWizardMgr* manager) override {
        if (makeNone) return false;
        pages->push_back(new FakePage(226, nullptr, manager));
        pages->push_back(new FakePage(401, nullptr, manager));
        manager->AddStep(226, "Erste");
        manager->AddStep(401, "Zweite");
        return true;
    }
    void OnPagesCreated() override { ++pagesCreated; }
    static inline bool makeNone = false;
    int pagesCreated = 0;
};

class WizardViewTest : public HeadlessUiTest {
protected:
    void SetUp() override {
        HeadlessUiTest::SetUp();
        RegisterStandardControls();
        RegisterFrameControls();
        TwoPageDoc::makeNone = false;
        ASSERT_NO_FATAL_FAILURE(wizardtest::StartWizardApp(app, wizardTemplate, 530,
                                                           [] { return static_cast<CDocument*>(new TwoPageDoc); }));
    }
    void TearDown() override {
        wizardtest::EndWizardApp(app);
        HeadlessUiTest::TearDown();
    }
    static std::string Caption(IButtonCtrl* button) {
        CComBSTR text;
        button->GetCaption(&text);
        return BstrToUtf8(text);
    }

    std::unique_ptr<CWinApp> app;
    CDocTemplate* wizardTemplate = nullptr;
};

TEST_F(WizardViewTest, OpensOnTheFirstPageWithBothButtonsEnabled) {
    CDocument* doc = wizardTemplate->OpenDocumentFile("");
    ASSERT_NE(doc, nullptr);
    auto* view = dynamic_cast<CWizardView*>(doc->GetFirstView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(static_cast<TwoPageDoc*>(doc)->pagesCreated, 1);
    ASSERT_EQ(view->GetPages().size(), 2u);
    EXPECT_EQ(view->GetCurrentPage(), view->GetPages()[0]);
    for (CWizardPage* page : view->GetPages()) EXPECT_NE(page->GetSafeHwnd(), nullptr);
    EXPECT_TRUE(view->GetPages()[0]->IsWindowVisible());
    EXPECT_FALSE(view->GetPages()[1]->IsWindowVisible());
    // No page updated the buttons: both as made.
    EXPECT_TRUE(view->GetDlgItem(CWizardView::kNextId)->IsWindowEnabled());
    EXPECT_TRUE(view->GetDlgItem(CWizardView::kBackId)->IsWindowEnabled());
    EXPECT_EQ(Caption(view->GetNextButton()), "Weiter");
    EXPECT_EQ(Caption(view->GetBackButton()), "Zurück");
    LONG steps = 0;
    view->GetHeader()->GetStepCount(&steps);
    EXPECT_EQ(steps, 2);

    // A click on the second step goes there; the header follows.
    ControlEvent click;
    click.childId = CWizardView::kHeaderId;
    click.dispid = 1;
    click.args.emplace_back(SHORT(1));
    view->OnControlEvent(click);
    EXPECT_EQ(view->GetCurrentPage(), view->GetPages()[1]);
    LONG current = -1;
    view->GetHeader()->GetCurrentStep(&current);
    EXPECT_EQ(current, 1);
    EXPECT_FALSE(view->GetPages()[0]->IsWindowVisible());
    EXPECT_TRUE(view->GetPages()[1]->IsWindowVisible());

    CCmdUI save(ID_FILE_SAVE);
    save.DoUpdate(view, true);
    EXPECT_FALSE(save.m_enabled);
}

// A page larger than the page area shows cut to it but keeps its natural size as the
// client area its controls are laid out in: a control tied to the bottom right corner
// stays where the layout put it (it would slide over the others), and the page scrolls.
TEST_F(WizardViewTest, APageLargerThanTheAreaKeepsItsLayoutSize) {
    CDocument* doc = wizardTemplate->OpenDocumentFile("");
    ASSERT_NE(doc, nullptr);
    auto* view = dynamic_cast<CWizardView*>(doc->GetFirstView());
    ASSERT_NE(view, nullptr);
    view->MoveWindow(0, 0, 800, 600);
    CWizardPage* page = view->GetPages()[0];
    const SIZE natural = page->GetNaturalSize();
    page->AddAnchor(IDOK, ANCHOR_RIGHT | ANCHOR_BOTTOM);
    auto okInPage = [&] {
        RECT r = page->GetDlgItem(IDOK)->GetWindowRect();
        page->ScreenToClient(r);
        return r;
    };
    const RECT ok = okInPage();
    auto* peer = dynamic_cast<HeadlessWindowPeer*>(page->GetPeer());
    ASSERT_NE(peer, nullptr);

    for (const SIZE viewSize : {SIZE{300, 200}, SIZE{300, 600}, SIZE{800, 200}, SIZE{800, 600}}) {
        view->MoveWindow(0, 0, viewSize.cx, viewSize.cy);
        const RECT area = LayOutWizard(viewSize.cx, viewSize.cy).pageArea;
        const RECT shown = page->GetWindowRect();
        EXPECT_EQ(shown.Width(), std::min<LONG>(natural.cx, area.Width())) << viewSize.cx << "x" << viewSize.cy;
        EXPECT_EQ(shown.Height(), std::min<LONG>(natural.cy, area.Height())) << viewSize.cx << "x" << viewSize.cy;
        EXPECT_EQ(peer->ContentSize(), natural);
        const RECT client = page->GetClientRect();
        EXPECT_EQ(client.Width(), natural.cx) << viewSize.cx << "x" << viewSize.cy;
        EXPECT_EQ(client.Height(), natural.cy) << viewSize.cx << "x" << viewSize.cy;
        EXPECT_TRUE(SameRect(okInPage(), ok)) << viewSize.cx << "x" << viewSize.cy;
    }
    doc->OnCloseDocument();
}

TEST_F(WizardViewTest, ADocumentWithoutPagesOpensAnEmptyWizard) {
    TwoPageDoc::makeNone = true;
    CDocument* doc = wizardTemplate->OpenDocumentFile("");
    ASSERT_NE(doc, nullptr);
    auto* view = dynamic_cast<CWizardView*>(doc->GetFirstView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetCurrentPage(), nullptr);
    // Nothing to tell: buttons and header clicks do nothing, nothing is activated.
    view->OnNextClicked();
    view->OnHeaderClick(0);
    EXPECT_FALSE(view->SetActivePage(226));
    view->MoveWindow(0, 0, 800, 600);
    doc->OnCloseDocument();
}

}  // namespace
}  // namespace wizardviewtest
