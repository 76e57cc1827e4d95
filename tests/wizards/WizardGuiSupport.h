// What the wizards' GUI tests share: the framework with the controls' windows, started
// once per program by whichever test comes first, and the editor opened on the screen
// and ended again.
#pragma once

#include "../cd/CdGuiTestSupport.h"
#include "AppTestSupport.h"
#include "platform/controls/wx/ControlViews.h"
#include "shell/MainFrame.h"
#include "tests/common/WxTestSupport.h"

namespace wizardgui {

inline bool WxStarted() {
    static const bool started = [] {
        if (!cdguitest::WxStarted()) return false;
        AfxEnableControlContainer();
        return true;
    }();
    return started;
}

// The editor started, shown and as large as the screen (no window manager maximises it
// here). Call through ASSERT_NO_FATAL_FAILURE.
inline void StartEditor(apptest::TestApp& app, CMainFrame*& frame) {
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(frame)->IsShownOnScreen(); }));
    frame->MoveWindow(0, 0, 1280, 1024);
}

inline void EndEditor(apptest::TestApp& app) {
    app.CloseAllDocuments(false);
    wxWindow* window = WxWindowOf(app.m_pMainWnd);
    app.m_pMainWnd->DestroyWindow();
    EXPECT_TRUE(testcommon::PumpUntilDestroyed(window));
    app.ExitInstance();
}

}  // namespace wizardgui
