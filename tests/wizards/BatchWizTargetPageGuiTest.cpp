// The batch wizard in the running editor on a display: opened by its command, three
// files on the source page, the target page with an effect and WAV chosen, Start, the
// progress dialog while the second file is being processed, and the wizard closing
// after the run without a question. Screenshots (batch-*.png) are left in the build
// folder.
#include <dlfcn.h>
#include <sndfile.h>

#include <atomic>
#include <cstdio>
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
    // The end says where the files went.
    EXPECT_EQ(prompt.MessageIds(), (std::vector<UINT>{CBatchWizDoc::IDS_CREATE_FOLDER, CBatchWizDoc::IDS_RUN_DONE}));
    EXPECT_NE(prompt.Asked().back().text.find(dir + "/Out wurden geschrieben:\nLive/a.wav\nLive/b.wav\nLive/c.wav"),
              std::string::npos)
        << prompt.Asked().back().text;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) EXPECT_TRUE(fs::exists(dir + "/Out/Live/" + name)) << name;
    // A completed run closes the wizard without asking.
    EXPECT_TRUE(testcommon::PumpUntil([&] { return batches->GetDocuments().empty(); }));
    EXPECT_EQ(prompt.MessageIds().size(), 2u);

    wizardgui::EndEditor(app);
}

// The batch wizard set up as the user would for three stereo files into MP3 files of
// `out`, its target page on screen. Call through ASSERT_NO_FATAL_FAILURE.
void SetUpMp3Batch(TestApp& app, CMainFrame* frame, const std::vector<std::string>& files, const std::string& out,
                   CBatchWizDoc*& doc, CWizardView*& view) {
    ASSERT_NO_FATAL_FAILURE(wizardgui::OpenBatchWizard(app, frame, doc, view));
    ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(view->GetCurrentPage())->IsShownOnScreen(); }));
    for (const std::string& file : files) doc->m_root.Add(CBatchTreeEntry::MakeFile(file));
    static_cast<CBatchSourcePage*>(view->GetCurrentPage())->RebuildTree();
    ASSERT_TRUE(view->SetActivePage(CBatchTargetPage::IDD));
    auto* page = static_cast<CBatchTargetPage*>(view->GetCurrentPage());
    ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(page)->IsShownOnScreen(); }));
    CWnd* types = page->GetDlgItem(CBatchTargetPage::kTypes);
    for (int i = 0; i < types->GetCount(); ++i)
        if (FileTypeExtension(types->GetLBText(i)) == "mp3") types->SetCurSel(i);
    page->OnTypeChange();
    ASSERT_EQ(doc->m_extension, "mp3");
    page->SetDlgItemText(CBatchTargetPage::kFolder, out);
    ASSERT_TRUE(testcommon::PumpUntil([&] { return doc->m_targetFolder == out; }));
}

// The names in `folder`, hidden ones too.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

// Frames of an MP3 file as libsndfile decodes it; -1 when it does not open.
sf_count_t Mp3Frames(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return -1;
    sf_close(file);
    return info.frames;
}

// Abbrechen pressed at moments spread over the run (at its start, inside each file, about
// the ends of the files) and answered Ja, fifty times: the editor goes on, the dialog
// closes once the run's task has ended, the target folder holds exactly the files the
// end message names, each whole, and nothing half-written.
TEST_F(BatchTargetPageGuiTest, ACancelledRunEndsWithItsTaskAndSaysWhatItWrote) {
    TestApp app;
    CMainFrame* frame = nullptr;
    ASSERT_NO_FATAL_FAILURE(wizardgui::StartEditor(app, frame));
    using Register = HRESULT (*)();
    void* library = dlopen(SONAVELLE_BUILD_DIR "/lib/libencodrel.so", RTLD_NOW | RTLD_LOCAL);
    auto reg = library ? reinterpret_cast<Register>(dlsym(library, "DllRegisterServer")) : nullptr;
    ASSERT_TRUE(reg && reg() == S_OK) << dlerror();

    constexpr int kFrames = 3 * 44100;
    std::vector<std::string> files;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        files.push_back(dir + "/" + name);
        testcommon::WriteTone(files.back(), kFrames);
    }
    const std::string out = dir + "/Out";
    fs::create_directories(out);
    CDocTemplate* batches = app.GetTemplate(CSonavelleApp::BatchTemplate);
    CBatchWizDoc* doc = nullptr;
    CWizardView* view = nullptr;

    // Where Abbrechen comes: the overall progress in percent (each file a third).
    const int cancelAt[] = {0, 5, 15, 30, 33, 40, 60, 66, 80, 95};
    int cancelled = 0, finished = 0;
    for (int round = 0; round < 5; ++round) {
        for (int at : cancelAt) {
            SCOPED_TRACE(testing::Message() << "cancel at " << at << " %, round " << round);
            // A finished run closed the wizard: the user opens a new one.
            if (batches->GetDocuments().empty())
                ASSERT_NO_FATAL_FAILURE(SetUpMp3Batch(app, frame, files, out, doc, view));
            prompt.Clear();
            prompt.AnswerMessage(IDYES);  // the cancel question
            prompt.whileRunning = [&](CDialog& dialog) {
                testcommon::PumpUntil([&] {
                    return !dialog.IsWindowVisible() || dialog.GetDlgItem(CBatchProcessDlg::kOverallBarId)->GetPos() >= at;
                }, 60);
                if (!dialog.IsWindowVisible()) return;
                wxWindow* button = WxWindowOf(dialog.GetDlgItem(IDCANCEL));
                wxCommandEvent click(wxEVT_BUTTON, button->GetId());
                click.SetEventObject(button);
                button->GetEventHandler()->ProcessEvent(click);
            };
            view->OnNextClicked();
            ASSERT_TRUE(prompt.ended);
            const std::vector<UINT> ids = prompt.MessageIds();
            ASSERT_FALSE(ids.empty());
            const bool wasCancelled = ids.back() == CBatchWizDoc::IDS_RUN_CANCELLED;
            ASSERT_TRUE(wasCancelled || ids.back() == CBatchWizDoc::IDS_RUN_DONE) << ids.back();
            EXPECT_EQ(ids.front() == CBatchProcessDlg::IDS_CONFIRM_CANCEL, wasCancelled);
            (wasCancelled ? cancelled : finished)++;
            // The end names each file written, and only those: whole MP3 files, no part files.
            const std::string& end = prompt.Asked().back().text;
            for (const std::string& name : Names(out)) {
                EXPECT_TRUE(name == "a.mp3" || name == "b.mp3" || name == "c.mp3") << name << " left in " << out;
                EXPECT_NE(end.find("\n" + name), std::string::npos) << name << " not named in\n" << end;
                EXPECT_NEAR(double(Mp3Frames(out + "/" + name)), double(kFrames), 2 * 1152.0) << name;
            }
            for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
                if (!fs::exists(out + "/" + name)) EXPECT_EQ(end.find(name), std::string::npos) << name << " named in\n" << end;
            for (const std::string& name : Names(out)) fs::remove(out + "/" + name);
            // A finished run closes its wizard; a cancelled one keeps it for another start.
            if (!wasCancelled) ASSERT_TRUE(testcommon::PumpUntil([&] { return batches->GetDocuments().empty(); }));
            else ASSERT_EQ(batches->GetDocuments().size(), 1u);
        }
    }
    // The table reaches the run's end now and then, but most cancels come while it runs.
    EXPECT_GT(cancelled, 25);
    std::printf("%d runs cancelled, %d finished before the cancel\n", cancelled, finished);
    wizardgui::EndEditor(app);
}

}  // namespace
}  // namespace batchtargetpageguitest
