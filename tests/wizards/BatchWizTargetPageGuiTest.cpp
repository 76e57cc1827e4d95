// The batch wizard in the running editor on a display: opened by its command, three
// files on the source page, the target page with an effect and WAV chosen, Start, the
// progress dialog while the second file is being processed, and the wizard closing
// after the run without a question. Screenshots (batch-*.png) are left in the build
// folder.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "../cd/CdGuiTestSupport.h"
#include "AppTestSupport.h"
#include "WizardGuiSupport.h"
#include "WizardTestSupport.h"
#include "platform/controls/wx/ControlViews.h"
#include "processing/TransformChain.h"
#include "services/FilterRegistry.h"
#include "shell/MainFrame.h"
#include "tests/common/ToneWav.h"
#include "tests/common/WxTestSupport.h"
#include "wizards/BatchWizDoc.h"
#include "wizards/BatchWizProcessDlg.h"
#include "wizards/BatchWizSourcePage.h"
#include "wizards/BatchWizTargetPage.h"
#include "wizards/RestorationExport.h"
#include "wizards/WizardView.h"

namespace batchtargetpageguitest {
namespace {

using apptest::TestApp;
using cdguitest::Shoot;
namespace fs = std::filesystem;

// Passes the audio on; the second file's blocks it holds back a while each until let go
// (the engine's polls wait for a block in the works, so it must not hold one for long),
// so that the progress dialog can be looked at mid-run.
class SlowEffect : public wizardtest::FakeTool {
public:
    HRESULT Process(SAFEARRAY*, SAFEARRAY**) override {
        ++blocks;
        if (slow && !released) std::this_thread::sleep_for(std::chrono::milliseconds(40));
        return S_OK;
    }
    // Once per file, before its audio comes.
    HRESULT Init(LONG rate, SHORT channels) override {
        slow = ++files == 2;
        return wizardtest::FakeTool::Init(rate, channels);
    }
    std::atomic<int> files{0}, blocks{0};
    std::atomic<bool> slow{false}, released{false};
};

// The progress dialog runs on screen without a modal loop of its own, so the test can
// look at it while it runs; questions come from the script.
class BatchPrompt : public ScriptedPrompt {
public:
    int RunModal(CDialog& dialog) override {
        if (!dynamic_cast<CBatchProcessDlg*>(&dialog)) return ScriptedPrompt::RunModal(dialog);
        if (!dialog.Create(CBatchProcessDlg::IDD, AfxGetMainWnd())) return -1;
        dialog.ShowWindow(SW_SHOW);
        if (whileRunning) whileRunning(dialog);
        ended = testcommon::PumpUntil([&] { return !dialog.IsWindowVisible(); }, 60);
        const int result = dialog.GetModalResult();
        dialog.DestroyWindow();
        return result;
    }
    std::function<void(CDialog&)> whileRunning;
    bool ended = false;
};

class BatchTargetPageGuiTest : public wizardgui::ScriptedScreenTest<BatchPrompt> {
protected:
    void SetUp() override {
        ScriptedScreenTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        dir = dochar::ScratchFolder("batch-gui");
    }
    void TearDown() override {
        ScriptedScreenTest::TearDown();
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }

    std::string dir;
};

TEST_F(BatchTargetPageGuiTest, TheTargetPageStartsARunThatShowsItsProgressAndClosesTheWizard) {
    TestApp app;
    CMainFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(wizardgui::StartEditor(app, frame));

    CBatchWizDoc* doc = nullptr;
    CWizardView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(wizardgui::OpenBatchWizard(app, frame, doc, view));
    CDocTemplate* batches = app.GetTemplate(CSonavelleApp::BatchTemplate);
    ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(view->GetCurrentPage())->IsShownOnScreen(); }));
    EXPECT_EQ(view->GetCurrentPage()->GetPageID(), CBatchSourcePage::IDD);
    EXPECT_EQ(view->GetSteps(), (std::vector<int>{CBatchSourcePage::IDD, CBatchTargetPage::IDD}));

    // Three files in a folder of the tree; the second one long enough to be caught at.
    CBatchTreeEntry* live = doc->m_root.Add(CBatchTreeEntry::MakeFolder("Live"));
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        testcommon::WriteTone(dir + "/" + name, name[0] == 'b' ? 30 * 44100 : 44100);
        live->Add(CBatchTreeEntry::MakeFile(dir + "/" + name));
    }
    static_cast<CBatchSourcePage*>(view->GetCurrentPage())->RebuildTree();
    ASSERT_TRUE(view->SetActivePage(CBatchTargetPage::IDD));
    auto* page = static_cast<CBatchTargetPage*>(view->GetCurrentPage());
    ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(page)->IsShownOnScreen(); }));
    EXPECT_EQ(page->GetDlgItem(CBatchTargetPage::kPreviewList)->GetCount(), 3);

    CComPtr<SlowEffect> effect = MakeComObject<SlowEffect>();
    doc->m_chain.AddTail(std::make_unique<CTransformInfo>(effect, GUID_NULL));
    page->FillEffectList();
    CWnd* types = page->GetDlgItem(CBatchTargetPage::kTypes);
    for (int i = 0; i < types->GetCount(); ++i)
        if (FileTypeExtension(types->GetLBText(i)) == "wav") types->SetCurSel(i);
    page->OnTypeChange();
    ASSERT_EQ(doc->m_extension, "wav");
    page->SetDlgItemText(CBatchTargetPage::kFolder, dir + "/Out");
    ASSERT_TRUE(testcommon::PumpUntil([&] { return doc->m_targetFolder == dir + "/Out"; }));
    Shoot(frame, "batch-target.png");
    EXPECT_TRUE(wizardgui::ShowsPageColour(page, CBatchTargetPage::kKeepFormat, CWizardPage::kBackgroundColor));

    // Start: the target folder is made after the question; the dialog is looked at while
    // the second file waits in the effect.
    std::string current;
    int overall = -1;
    prompt.whileRunning = [&](CDialog& dialog) {
        const bool held = testcommon::PumpUntil([&] {
            return dialog.GetDlgItemText(CBatchProcessDlg::kCurrentFileId) == "b.wav" &&
                   dialog.GetDlgItem(CBatchProcessDlg::kOverallBarId)->GetPos() > 0;
        }, 60);
        EXPECT_TRUE(held);
        current = dialog.GetDlgItemText(CBatchProcessDlg::kCurrentFileId);
        overall = dialog.GetDlgItem(CBatchProcessDlg::kOverallBarId)->GetPos();
        Shoot(&dialog, "batch-progress.png");
        effect->released = true;
    };
    prompt.AnswerMessage(IDYES);
    view->OnNextClicked();
    EXPECT_TRUE(prompt.ended);
    EXPECT_EQ(current, "b.wav");
    EXPECT_GE(overall, 33);
    EXPECT_LT(overall, 67);
    EXPECT_EQ(prompt.MessageIds(), std::vector<UINT>{CBatchWizDoc::IDS_CREATE_FOLDER});
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) EXPECT_TRUE(fs::exists(dir + "/Out/Live/" + name)) << name;
    // A completed run closes the wizard without asking.
    EXPECT_TRUE(testcommon::PumpUntil([&] { return batches->GetDocuments().empty(); }));
    EXPECT_EQ(prompt.MessageIds().size(), 1u);

    wizardgui::EndEditor(app);
}

}  // namespace
}  // namespace batchtargetpageguitest
