// What the wizards' GUI tests share: the framework with the controls' windows, started
// once per program by whichever test comes first, and the editor opened on the screen
// and ended again.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../cd/CdGuiTestSupport.h"
#include "AppTestSupport.h"
#include "platform/controls/wx/ControlViews.h"
#include "platform/win/System.h"
#include "shell/MainFrame.h"
#include "tests/common/ScreenshotSupport.h"
#include "tests/common/WxTestSupport.h"
#include "wizards/BatchWizDoc.h"
#include "wizards/CleaningWizDoc.h"
#include "wizards/WizardView.h"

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

// The restoration wizard opened by its command, its first page on screen. Call through
// ASSERT_NO_FATAL_FAILURE.
inline void OpenRestorationWizard(apptest::TestApp& app, CMainFrame* frame, CDocTemplate*& wizards,
                                  CCleaningWizDoc*& doc, CWizardView*& view) {
    frame->SendMessage(WM_COMMAND, 32917);
    wizards = app.GetTemplate(CSonavelleApp::RestorationTemplate);
    ASSERT_EQ(wizards->GetDocuments().size(), 1u);
    doc = dynamic_cast<CCleaningWizDoc*>(wizards->GetDocuments().front());
    view = doc ? dynamic_cast<CWizardView*>(doc->GetFirstView()) : nullptr;
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(view->GetCurrentPage())->IsShownOnScreen(); }));
}

// The batch wizard opened by its command: its document and view. Call through
// ASSERT_NO_FATAL_FAILURE.
inline void OpenBatchWizard(apptest::TestApp& app, CMainFrame* frame, CBatchWizDoc*& doc, CWizardView*& view) {
    frame->SendMessage(WM_COMMAND, 33003);
    CDocTemplate* batches = app.GetTemplate(CSonavelleApp::BatchTemplate);
    ASSERT_EQ(batches->GetDocuments().size(), 1u);
    doc = dynamic_cast<CBatchWizDoc*>(batches->GetDocuments().front());
    ASSERT_NE(doc, nullptr);
    view = dynamic_cast<CWizardView*>(doc->GetFirstView());
    ASSERT_NE(view, nullptr);
}

// Tests of the editor on the screen whose questions `prompt` answers. Derived SetUps
// return when this one skipped or failed.
template <class Prompt>
class ScriptedScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!WxStarted()) GTEST_SKIP() << "no display";
        apptest::PrepareAppStart();
        ASSERT_NO_FATAL_FAILURE(testcommon::SetUpMachineHive());
        screen = &GetUserPrompt();
        SetUserPrompt(&prompt);
    }
    void TearDown() override {
        if (screen) SetUserPrompt(screen);
    }

    IUserPrompt* screen = nullptr;
    Prompt prompt;
};

// Whether the control of `page` shows the page's colour beside its text (the right end
// of its window, half way down and at the top; caption and marks stand at the left).
inline ::testing::AssertionResult ShowsPageColour(CWnd* page, int id, COLORREF colour) {
    CWnd* control = page->GetDlgItem(id);
    if (!control) return ::testing::AssertionFailure() << "no control " << id;
    const std::string path = win::GetTempPath() + "surface-" + std::to_string(getpid()) + ".png";
    const wxImage picture = testcommon::ShootWindow(WxWindowOf(control), path);
    std::remove(path.c_str());
    if (!picture.IsOk() || picture.GetWidth() < 4) return ::testing::AssertionFailure() << "no picture of " << id;
    const int x = picture.GetWidth() - 3;
    for (int y : {picture.GetHeight() / 2, 1}) {
        const int r = picture.GetRed(x, y), g = picture.GetGreen(x, y), b = picture.GetBlue(x, y);
        if (std::abs(r - GetRValue(colour)) > 8 || std::abs(g - GetGValue(colour)) > 8 ||
            std::abs(b - GetBValue(colour)) > 8)
            return ::testing::AssertionFailure() << "control " << id << " shows RGB(" << r << ", " << g << ", " << b
                                                 << ") at " << x << ", " << y;
    }
    return ::testing::AssertionSuccess();
}

inline void EndEditor(apptest::TestApp& app) {
    app.CloseAllDocuments(false);
    wxWindow* window = WxWindowOf(app.m_pMainWnd);
    app.m_pMainWnd->DestroyWindow();
    EXPECT_TRUE(testcommon::PumpUntilDestroyed(window));
    app.ExitInstance();
}

}  // namespace wizardgui
