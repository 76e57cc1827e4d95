// The restoration wizard in the running editor on a display: opened by its command on
// the import page with Back and Next disabled, the restoration page with a file and its
// tracks, the file export page, and the question on closing. Screenshots
// (wizard-*.png) are left in the build folder.
#include <filesystem>

#include "../cd/CdGuiTestSupport.h"
#include "AppTestSupport.h"
#include "WizardGuiSupport.h"
#include "platform/controls/wx/ControlViews.h"
#include "platform/ui/wx/WxHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "processing/ProgressDlg.h"
#include "shell/MainFrame.h"
#include "tests/common/ToneWav.h"
#include "tests/common/WxTestSupport.h"
#include "wizards/CleaningWizDoc.h"
#include "wizards/RestorationPage.h"
#include "wizards/RestorationTracks.h"
#include "wizards/WizardView.h"

namespace wizardguitest {
namespace {

using apptest::TestApp;

using cdguitest::Shoot;

// Progress dialogs run on the screen; questions come from the script.
class WizardPrompt : public ScriptedPrompt {
public:
    int RunModal(CDialog& dialog) override {
        if (dynamic_cast<CProgressDlg*>(&dialog) && screen) return screen->RunModal(dialog);
        return ScriptedPrompt::RunModal(dialog);
    }
    IUserPrompt* screen = nullptr;
};

class WizardGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wizardgui::WxStarted()) GTEST_SKIP() << "no display";
        apptest::PrepareAppStart();
        ASSERT_NO_FATAL_FAILURE(testcommon::SetUpMachineHive());
        prompt.screen = &GetUserPrompt();
        SetUserPrompt(&prompt);
        tone = win::GetTempPath() + "wizard-gui-tone.wav";
        testcommon::WriteTone(tone, 4 * 44100);
    }
    void TearDown() override {
        if (prompt.screen) SetUserPrompt(prompt.screen);
        std::error_code ec;
        std::filesystem::remove(tone, ec);
    }

    WizardPrompt prompt;
    std::string tone;
};

TEST_F(WizardGuiTest, TheWizardWalksFromImportToFileExportAndAsksBeforeClosing) {
    TestApp app;
    CMainFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(wizardgui::StartEditor(app, frame));

    frame->SendMessage(WM_COMMAND, 32917);
    CDocTemplate* wizards = app.GetTemplate(CSonavelleApp::RestorationTemplate);
    ASSERT_EQ(wizards->GetDocuments().size(), 1u);
    auto* doc = dynamic_cast<CCleaningWizDoc*>(wizards->GetDocuments().front());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetTitle(), "Restaurationsassistent");
    auto* view = dynamic_cast<CWizardView*>(doc->GetFirstView());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(view->GetCurrentPage())->IsShownOnScreen(); }));
    EXPECT_EQ(view->GetCurrentPage()->GetPageID(), 109);
    EXPECT_FALSE(view->GetBackWindow().IsWindowEnabled());
    EXPECT_FALSE(view->GetNextWindow().IsWindowEnabled());
    Shoot(frame, "wizard-import.png");

    // A file and two more tracks in it, then the restoration page.
    ASSERT_TRUE(doc->InsertAudioFile(tone, 0, true));
    ASSERT_TRUE(AddTrack(doc->GetWave(), 0, 44100));
    ASSERT_TRUE(AddTrack(doc->GetWave(), 88200, 132300));
    ASSERT_TRUE(view->SetActivePage(CRestorationPage::IDD));
    auto* page = static_cast<CRestorationPage*>(view->GetCurrentPage());
    ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(page)->IsShownOnScreen(); }));
    EXPECT_EQ(page->GetTrackList().GetItemCount(), 3);
    EXPECT_TRUE(view->GetBackWindow().IsWindowEnabled());
    EXPECT_TRUE(view->GetNextWindow().IsWindowEnabled());
    Shoot(frame, "wizard-restoration.png");
    // The filters' switches on the page's blue.
    for (int id : {1145, 1146}) EXPECT_TRUE(wizardgui::ShowsPageColour(page, id, page->m_backgroundColor));

    page->OnNext();
    ASSERT_TRUE(view->SetActivePage(405));
    ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(view->GetCurrentPage())->IsShownOnScreen(); }));
    Shoot(frame, "wizard-file-export.png");

    // Closing asks first; No keeps the window, Yes closes it.
    prompt.AnswerMessage(IDNO).AnswerMessage(IDYES);
    CFrameWnd* child = view->GetParentFrame();
    child->SendMessage(WM_CLOSE);
    EXPECT_EQ(wizards->GetDocuments().size(), 1u);
    child->SendMessage(WM_CLOSE);
    EXPECT_TRUE(testcommon::PumpUntil([&] { return wizards->GetDocuments().empty(); }));
    EXPECT_EQ(prompt.MessageIds(), (std::vector<UINT>{289, 289}));

    wizardgui::EndEditor(app);
}

}  // namespace
}  // namespace wizardguitest
