// Command routing and update requests through view, document, template, document
// window, main frame and application; the application's hook that asks a pane first;
// posted commands and window timers.
#include <string>
#include <vector>

#include "platform/ui/App.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Document.h"
#include "platform/ui/Frame.h"
#include "tests/common/HeadlessUiTest.h"

namespace {

std::vector<std::string> gTrace;

constexpr UINT kEveryone = 300;    // every target handles it and passes it on
constexpr UINT kOnlyDoc = 301;     // only the document has a command handler
constexpr UINT kNobody = 302;      // nobody handles it
constexpr UINT kShared = 303;      // the view and the application both handle it
constexpr UINT kDisabledByDoc = 304;
constexpr UINT kPaneAndApp = 305;  // the pane and the application both handle it
constexpr UINT kRangeFirst = 310, kRangeLast = 317;

// Handles kEveryone with a handler that lets the command go on, and its update
// request with ContinueRouting, so the trace shows the whole road.
#define TRACE_EVERYONE(name)                                                       \
    AddCommandEx(kEveryone, kEveryone, [](UINT) {                                  \
        gTrace.push_back(name);                                                    \
        return false;                                                              \
    });                                                                            \
    AddUpdate(kEveryone, kEveryone, [](CCmdUI* ui) {                               \
        gTrace.push_back(std::string(name) + "?");                                 \
        ui->ContinueRouting();                                                     \
    })

class TDoc : public CDocument {
public:
    TDoc() {
        TRACE_EVERYONE("doc");
        AddCommand(kOnlyDoc, kOnlyDoc, [](UINT) { gTrace.push_back("doc:only"); });
        AddUpdate(kDisabledByDoc, kDisabledByDoc, [](CCmdUI* ui) { ui->Enable(false); });
        AddCommand(kDisabledByDoc, kDisabledByDoc, [](UINT) { gTrace.push_back("doc:disabled"); });
    }
};

class TView : public CView {
public:
    TView() {
        TRACE_EVERYONE("view");
        AddCommand(kShared, kShared, [](UINT) { gTrace.push_back("view:shared"); });
        ON_COMMAND_RANGE(kRangeFirst, kRangeLast, OnRange);
        ON_UPDATE_COMMAND_UI_RANGE(kRangeFirst, kRangeLast, OnUpdateRange);
    }
    void OnRange(UINT id) { gTrace.push_back("range:" + std::to_string(id - kRangeFirst)); }
    void OnUpdateRange(CCmdUI* ui) { ui->SetCheck(ui->m_nID == kRangeFirst + 2 ? 1 : 0); }
};

class TChild : public CMDIChildWnd {
public:
    TChild() { TRACE_EVERYONE("child"); }
};

class TTemplate : public CMultiDocTemplate {
public:
    TTemplate()
        : CMultiDocTemplate(
              900, [] { return static_cast<CDocument*>(new TDoc); }, [] { return static_cast<CFrameWnd*>(new TChild); },
              [] { return static_cast<CView*>(new TView); }) {
        SetDocString("\nTest\nTest\nTestdateien (*.tst)\n.tst\nTest.Document\nTest");
        TRACE_EVERYONE("template");
    }
};

class TMain : public CMDIFrameWnd {
public:
    TMain() { TRACE_EVERYONE("main"); }
};

// A pane the application asks before its own handlers.
class TPane : public CCmdTarget {
public:
    TPane() {
        TRACE_EVERYONE("pane");
        AddCommand(kPaneAndApp, kPaneAndApp, [](UINT) { gTrace.push_back("pane:both"); });
    }
};

class TApp : public CWinApp {
public:
    TApp() : CWinApp("Testprogramm") {
        TRACE_EVERYONE("app");
        AddCommand(kShared, kShared, [](UINT) { gTrace.push_back("app:shared"); });
        AddCommand(kPaneAndApp, kPaneAndApp, [](UINT) { gTrace.push_back("app:both"); });
    }
    bool OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override {
        if (pane && pane->OnCmdMsg(id, code, extra, info)) return true;
        return CWinApp::OnCmdMsg(id, code, extra, info);
    }
    TPane* pane = nullptr;
};

class RoutingTest : public HeadlessUiTest {
protected:
    void SetUp() override {
        HeadlessUiTest::SetUp();
        gTrace.clear();
        app = std::make_unique<TApp>();
        auto t = std::make_unique<TTemplate>();
        docTemplate = t.get();
        app->AddDocTemplate(std::move(t));
        main = new TMain;
        ASSERT_TRUE(main->LoadFrame(128));
        app->m_pMainWnd = main;
    }
    void TearDown() override {
        if (app->m_pMainWnd) app->m_pMainWnd->DestroyWindow();
        app.reset();
        HeadlessUiTest::TearDown();
    }
    void Command(UINT id) { main->SendMessage(WM_COMMAND, id, 0); }

    std::unique_ptr<TApp> app;
    TTemplate* docTemplate = nullptr;
    TMain* main = nullptr;
};

TEST_F(RoutingTest, CommandTravelsViewDocumentTemplateFrameMainFrameApplication) {
    ASSERT_NE(docTemplate->OpenDocumentFile(""), nullptr);
    TPane pane;
    app->pane = &pane;
    Command(kEveryone);
    // The update request first: it decides whether the command may run.
    EXPECT_EQ(gTrace, (std::vector<std::string>{"view?", "doc?", "template?", "child?", "main?", "pane?", "app?",
                                                "view", "doc", "template", "child", "main", "pane", "app"}));

    gTrace.clear();
    CCmdUI ui(kEveryone);
    main->UpdateCommandUI(ui);
    EXPECT_EQ(gTrace, (std::vector<std::string>{"view?", "doc?", "template?", "child?", "main?", "pane?", "app?"}));
}

TEST_F(RoutingTest, WithoutDocumentWindowsTheMainFrameAndApplicationRemain) {
    Command(kEveryone);
    EXPECT_EQ(gTrace, (std::vector<std::string>{"main?", "app?", "main", "app"}));
}

TEST_F(RoutingTest, TheFirstHandlerOnTheRoadTakesTheCommand) {
    ASSERT_NE(docTemplate->OpenDocumentFile(""), nullptr);
    TPane pane;
    app->pane = &pane;
    Command(kShared);
    Command(kOnlyDoc);
    Command(kPaneAndApp);  // the pane comes before the application's own map
    Command(kRangeFirst + 5);
    EXPECT_EQ(gTrace, (std::vector<std::string>{"view:shared", "doc:only", "pane:both", "range:5"}));
}

TEST_F(RoutingTest, UpdateRequestsEnableItemsByTheirHandlers) {
    ASSERT_NE(docTemplate->OpenDocumentFile(""), nullptr);
    struct Case {
        UINT id;
        bool enabled;
    };
    // No update handler: enabled exactly when some target handles the command.
    for (Case c : {Case{kOnlyDoc, true}, Case{kNobody, false}, Case{kDisabledByDoc, false}, Case{kShared, true}}) {
        CCmdUI ui(c.id);
        main->UpdateCommandUI(ui);
        EXPECT_EQ(ui.m_enabled, c.enabled) << c.id;
    }
    CCmdUI ui(kRangeFirst + 2);
    main->UpdateCommandUI(ui);
    EXPECT_EQ(ui.m_check, 1);
    EXPECT_TRUE(ui.m_enabled);
}

// Menus and the frame's accelerator keys both send WM_COMMAND without a control.
TEST_F(RoutingTest, AMenuOrKeyCommandRunsOnlyWhenItsUpdateHandlerLeavesItEnabled) {
    ASSERT_NE(docTemplate->OpenDocumentFile(""), nullptr);
    struct Case {
        UINT id;
        std::vector<std::string> trace;
    };
    for (const Case& c : {Case{kDisabledByDoc, {}}, Case{kRangeFirst + 2, {"range:2"}},  // enabled by its handler
                          Case{kOnlyDoc, {"doc:only"}}}) {                             // no update handler
        gTrace.clear();
        Command(c.id);
        EXPECT_EQ(gTrace, c.trace) << c.id;
    }
}

TEST_F(RoutingTest, TheActiveDocumentWindowDecides) {
    CDocument* first = docTemplate->OpenDocumentFile("");
    CDocument* second = docTemplate->OpenDocumentFile("");
    ASSERT_TRUE(first && second);
    auto* firstFrame = dynamic_cast<CMDIChildWnd*>(first->GetFirstView()->GetParentFrame());
    auto* secondFrame = dynamic_cast<CMDIChildWnd*>(second->GetFirstView()->GetParentFrame());
    EXPECT_EQ(main->MDIGetActive(), secondFrame);
    EXPECT_EQ(main->GetActiveDocument(), second);
    firstFrame->MDIActivate();
    EXPECT_EQ(main->GetActiveDocument(), first);
    // Closing the active window brings the other to the front.
    firstFrame->SendMessage(WM_CLOSE);
    EXPECT_EQ(main->MDIGetActive(), secondFrame);
    EXPECT_EQ(docTemplate->GetDocuments().size(), 1u);
}

TEST_F(RoutingTest, PostedCommandsRunLaterAndNotAfterTheirWindowIsGone) {
    ASSERT_NE(docTemplate->OpenDocumentFile(""), nullptr);
    main->PostMessage(WM_COMMAND, kOnlyDoc);
    EXPECT_TRUE(gTrace.empty());
    EXPECT_EQ(host.RunPending(), 1);
    EXPECT_EQ(gTrace, (std::vector<std::string>{"doc:only"}));

    gTrace.clear();
    CFrameWnd* child = main->MDIGetActive();
    child->PostMessage(WM_COMMAND, kOnlyDoc);
    child->SendMessage(WM_CLOSE);
    host.RunPending();
    EXPECT_TRUE(gTrace.empty());
}

class TimerView : public CView {
public:
    void OnTimer(UINT_PTR id) override {
        ticks.push_back(static_cast<int>(id));
        if (id == 101 && ++windTicks == 3) KillTimer(101);
    }
    std::vector<int> ticks;
    int windTicks = 0;
};

TEST_F(HeadlessUiTest, TimersFireByIdInTimeOrderUntilKilled) {
    auto* view = new TimerView;
    ASSERT_TRUE(view->Create(nullptr, 1));
    view->SetTimer(100, 100);
    view->SetTimer(101, 20);
    host.AdvanceTime(99);
    EXPECT_EQ(view->ticks, (std::vector<int>{101, 101, 101}));  // 20, 40, 60; killed at the third
    host.AdvanceTime(1);
    EXPECT_EQ(view->ticks.back(), 100);
    EXPECT_FALSE(host.IsTimerRunning(view, 101));
    // Setting a running timer again restarts its period.
    view->SetTimer(100, 100);
    host.AdvanceTime(99);
    EXPECT_EQ(view->ticks.size(), 4u);
    view->DestroyWindow();  // deletes the view; its timers end with it
    host.AdvanceTime(500);
    EXPECT_FALSE(host.IsTimerRunning(view, 100));
}

}  // namespace
