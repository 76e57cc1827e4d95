// The burner, the medium wait and the eraser on a display, onto the image recorder: what
// the user sees while a track is prepared, while the wait for a disc runs and while a
// disc is erased. Screenshots (cd-burner-*.png) are left in the build folder.
#include <wx/checkbox.h>
#include <wx/gauge.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "CdGuiTestSupport.h"
#include "cd/CDBurnerDlg.h"
#include "cd/CDEraserDlg.h"
#include "cd/MediumWaitDlg.h"
#include "platform/burner/ImageRecorder.h"
#include "platform/ui/wx/WxHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "platform/win/System.h"
#include "tests/common/WxTestSupport.h"

namespace cdburnerguitest {
namespace {

// A preparation that stays at 40 % until it is let go.
class HeldTask : public IAudioTask {
public:
    explicit HeldTask(std::atomic<bool>& go) : go_(go) {}
    bool Start() override { return true; }
    void Stop() override { go_ = true; }
    bool IsRunning() override { return !go_; }
    // The fixed 0.4 is what the dialog is expected to show as 40 on its prepare gauge while the
    // task is held.
    float GetProgress() override { return 0.4f; }
    std::string GetDescription() override { return {}; }
    // E_ABORT is reported however the task ends, so a release by the test still counts as a
    // preparation that did not finish, and no burn starts.
    HRESULT GetResult() override { return E_ABORT; }

private:
    // The flag lives in the test body; it is declared before the dialog there, so it is destroyed
    // after the dialog that owns this task.
    std::atomic<bool>& go_;
};

class BurnerGuiTest : public ::testing::Test {
protected:
    // Skips without a display, starts each run from an empty folder, and points both the
    // environment variable and the recorder at that folder. It keeps the current prompt so
    // TearDown can put it back before the scripted one is installed.
    void SetUp() override {
        if (!cdguitest::WxStarted()) GTEST_SKIP() << "no display";
        folder = win::GetTempPath() + "cd-burner-gui";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        ::setenv("SONAVELLE_CD_IMAGE_RECORDER", folder.c_str(), 1);
        recorder = burner::ImageRecorderAt(folder);
        screen = &GetUserPrompt();
        SetUserPrompt(&prompt);
    }
    void TearDown() override {
        // screen stays null when SetUp skipped before reaching GetUserPrompt, and then there is
        // nothing to restore.
        if (screen) SetUserPrompt(screen);
        ::unsetenv("SONAVELLE_CD_IMAGE_RECORDER");
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing during teardown.
        std::filesystem::remove_all(folder, ec);
    }
    static int GaugeValue(CWnd* dialog, int id) {
        // A missing control or one that is not a wxGauge gives -1, so a PumpUntil waiting for 40
        // or 30 just keeps polling instead of dereferencing null.
        auto* gauge = dynamic_cast<wxGauge*>(WxWindowOf(dialog->GetDlgItem(id)));
        return gauge ? gauge->GetValue() : -1;
    }
    template <class Dialog>
    static void ShowModeless(Dialog& dialog) {
        // The ASSERTs here return only from this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(dialog.Create(Dialog::IDD));
        dialog.ShowWindow(SW_SHOW);
        // Waits until the window is really on screen, so the screenshots that follow capture a
        // drawn dialog.
        ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(&dialog)->IsShownOnScreen(); }));
    }

    std::string folder;
    std::shared_ptr<burner::ImageRecorder> recorder;
    IUserPrompt* screen = nullptr;
    ScriptedPrompt prompt;
};

TEST_F(BurnerGuiTest, PreparingShowsItsProgressAndHidesTheTextBox) {
    recorder->InsertMedium(burner::Medium::BlankCdR);
    std::atomic<bool> go{false};
    CCDBurnerDlg burner;
    CTrackEntry entry;
    entry.tempPath = burner.NewTempPath();
    entry.length = 44100;
    entry.title = "Gehalten";
    entry.task = std::make_unique<HeldTask>(go);
    burner.QueueEntry(std::move(entry));
    ASSERT_NO_FATAL_FAILURE(ShowModeless(burner));
    // The CD-Text box exists as a control but must stay hidden.
    auto* box = dynamic_cast<wxCheckBox*>(WxWindowOf(burner.GetDlgItem(CCDBurnerDlg::kCdTextBox)));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->IsShown());
    // IDOK starts the preparation of the queued entry, whose task then reports 0.4.
    burner.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    EXPECT_TRUE(testcommon::PumpUntil([&] { return GaugeValue(&burner, CCDBurnerDlg::kPrepareBar) == 40; }));
    EXPECT_FALSE(WxWindowOf(burner.GetDlgItem(IDOK))->IsEnabled());
    cdguitest::Shoot(&burner, "cd-burner-preparing.png");
    // The held task ends stopped: the burn does not start.
    prompt.SetAutoAcknowledge(true);
    go = true;
    EXPECT_TRUE(testcommon::PumpUntil([&] { return burner.HasEnded(); }));
    // 2 is the result the burner ends with after a failure.
    EXPECT_EQ(burner.GetResult(), 2);
    EXPECT_EQ(prompt.MessageIds().size(), 1u);
    burner.DestroyWindow();
}

TEST_F(BurnerGuiTest, TheWaitAndTheEraseOnScreen) {
    recorder->InsertMedium(burner::Medium::None);
    recorder->SetEraseTime(std::chrono::milliseconds(1500), std::chrono::milliseconds(1500));
    std::unique_ptr<burner::Engine> engine = burner::CreateEngine();
    ASSERT_TRUE(engine->Initialise());
    {
        // The wait opens with no disc in the recorder, so its screenshot shows the waiting state;
        // inserting a blank CD-R afterwards must close it with IDOK.
        CWaitForMediumDlg wait(engine.get(), 0);
        ASSERT_NO_FATAL_FAILURE(ShowModeless(wait));
        cdguitest::Shoot(&wait, "cd-burner-wait.png");
        recorder->InsertMedium(burner::Medium::BlankCdR);
        EXPECT_TRUE(testcommon::PumpUntil([&] { return wait.GetModalResult() == IDOK; }));
        wait.DestroyWindow();
    }

    recorder->InsertMedium(burner::Medium::ClosedCdRw);
    CCDEraserDlg eraser;
    ASSERT_NO_FATAL_FAILURE(ShowModeless(eraser));
    // Held until looked at, however late the test's turn.
    recorder->HoldErase(true);
    eraser.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    // The erase is expected to be running as soon as the IDOK command returns, before any loop
    // turn.
    ASSERT_TRUE(eraser.IsErasing());
    // Progress is compared with >= 30 rather than an exact value because the gauge keeps moving
    // while the erase is held.
    EXPECT_TRUE(testcommon::PumpUntil([&] { return GaugeValue(&eraser, CCDEraserDlg::kProgressBar) >= 30; }));
    EXPECT_FALSE(WxWindowOf(eraser.GetDlgItem(IDOK))->IsEnabled());
    EXPECT_FALSE(WxWindowOf(eraser.GetDlgItem(IDCANCEL))->IsEnabled());
    cdguitest::Shoot(&eraser, "cd-burner-erasing.png");
    recorder->HoldErase(false);
    EXPECT_TRUE(testcommon::PumpUntil([&] { return eraser.GetModalResult() == IDOK; }));
    // An erased closed CD-RW comes back as a blank CD-RW.
    EXPECT_EQ(recorder->CurrentMedium(), burner::Medium::BlankCdRw);
    eraser.DestroyWindow();
}

}  // namespace
}  // namespace cdburnerguitest
