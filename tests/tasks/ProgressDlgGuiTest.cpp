// The progress dialog on screen (Xvfb): wx's modal loop ends when the task stops, the
// description shows its ampersand, and cancel ends the loop only once the worker has
// ended.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <wx/stattext.h>

#include "platform/ui/wx/WxHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "processing/ProgressDlg.h"
#include "tests/common/WxTestSupport.h"

namespace {

using namespace std::chrono_literals;

::testing::Environment* const gEnvironment = testcommon::AddWxTestEnvironment("tasks_gui_tests");

class SleepyTask : public CBaseTask {
public:
    explicit SleepyTask(std::chrono::milliseconds length) : m_length(length) {}
    float GetProgress() override { return 0.5f; }
    std::string GetDescription() override { return "Laden & Speichern"; }
    long m_lastStep = -1;

protected:
    void Run() override {
        long step = 0;
        for (auto end = std::chrono::steady_clock::now() + m_length;
             std::chrono::steady_clock::now() < end && !IsStopRequested(); ++step)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(30ms);
        m_lastStep = step;
    }

private:
    std::chrono::milliseconds m_length;
};

// Looks at the screen on each tick and, when asked, presses "Abbrechen".
class WatchedProgressDlg : public CProgressDlg {
public:
    using CProgressDlg::CProgressDlg;
    void OnTimer(UINT_PTR id) override {
        ++ticks;
        // Deaf for a while: only the task's own end notice can end the dialog then.
        if (ticks < deafTicks) return;
        if (auto* text = dynamic_cast<wxStaticText*>(WxWindowOf(GetDlgItem(kDescriptionId))))
            shown = text->GetLabelText().utf8_string();
        CProgressDlg::OnTimer(id);
        if (ticks == cancelAtTick) SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0));
    }
    int ticks = 0;
    int cancelAtTick = -1;
    int deafTicks = 0;
    std::string shown;
};

TEST(ProgressDlgOnScreen, ClosesWithOkWhenTheTaskEnds) {
    SleepyTask task(300ms);
    WatchedProgressDlg dlg(&task);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_FALSE(task.IsRunning());
    EXPECT_GE(dlg.ticks, 1);
    EXPECT_EQ(dlg.shown, "Laden & Speichern");
}

// The end is taken when the work ends, not at the dialog's next tick: work shorter than
// a tick before the dialog shows, longer work through the task's end notice. The timer
// is deaf here for 100 ticks, so a dialog left to its ticks would end only then.
TEST(ProgressDlgOnScreen, TheEndIsTakenWhenTheWorkEndsNotAtTheNextTick) {
    for (const auto length : {0ms, 250ms}) {
        SCOPED_TRACE(length.count());
        SleepyTask task(length);
        WatchedProgressDlg dlg(&task);
        dlg.deafTicks = 100;
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_FALSE(task.IsRunning());
        EXPECT_LT(dlg.ticks, dlg.deafTicks);
    }
}

TEST(ProgressDlgOnScreen, CancelEndsTheLoopAfterTheWorker) {
    auto task = std::make_unique<SleepyTask>(60s);
    WatchedProgressDlg dlg(task.get());
    dlg.cancelAtTick = 2;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_FALSE(task->IsRunning());
    EXPECT_GE(task->m_lastStep, 0);
    EXPECT_EQ(dlg.ticks, 2);
    task.reset();
}

}  // namespace
