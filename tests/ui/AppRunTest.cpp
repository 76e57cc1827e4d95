// The program's run on wx: InitInstance, the main loop, a clean end with the exit code
// of ExitInstance when the main window closes.
#include <gtest/gtest.h>

#include "platform/ui/App.h"
#include "platform/ui/Frame.h"
#include "platform/ui/wx/WxHost.h"

namespace {

class ClosingFrame : public CMDIFrameWnd {
public:
    int OnCreate() override {
        if (CMDIFrameWnd::OnCreate() == -1) return -1;
        SetTimer(1, 50);
        return 0;
    }
    void OnTimer(UINT_PTR id) override {
        KillTimer(id);
        // As the user closing the window: the loop ends, the program with it.
        PostMessage(WM_CLOSE);
    }
};

class TestApp : public CWinApp {
public:
    TestApp() : CWinApp("Sonavelle Ferrow Edition") {}
    bool InitInstance() override {
        SetRegistryKey("Brimwick");
        auto* frame = new ClosingFrame;
        if (!frame->LoadFrame(128)) return false;
        m_pMainWnd = frame;
        frame->ShowWindow(SW_SHOW);
        initialised = true;
        return true;
    }
    int ExitInstance() override {
        CWinApp::ExitInstance();
        return 7;
    }
    bool initialised = false;
};

TEST(Application, RunsItsLoopUntilTheMainWindowClosesAndEndsWithExitInstancesCode) {
    TestApp app;
    char name[] = "ui_app_tests";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(RunApplication(app, 1, argv), 7);
    EXPECT_TRUE(app.initialised);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
}

class FailingApp : public CWinApp {
public:
    bool InitInstance() override { return false; }
};

TEST(Application, AFailedStartEndsAtOnce) {
    FailingApp app;
    char name[] = "ui_app_tests";
    char* argv[] = {name, nullptr};
    EXPECT_NE(RunApplication(app, 1, argv), 0);
}

}  // namespace
