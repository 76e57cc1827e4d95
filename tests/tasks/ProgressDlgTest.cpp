// The progress dialog on the framework without a display: the prompt seam answers
// DoModal by running the dialog's window and moving the headless clock, the way the
// modal loop would.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "processing/ProgressDlg.h"
#include "processing/TaskCoreWrapper.h"
#include "tests/common/FakeEngineTask.h"
#include "tests/common/HeadlessUiTest.h"
#include "tests/common/ThreadWait.h"

namespace {

using namespace std::chrono_literals;

class LoopTask : public CBaseTask {
public:
    explicit LoopTask(std::string description, long blocks) : m_description(std::move(description)), m_blocks(blocks) {}
    float GetProgress() override { return m_progress.load(); }
    std::string GetDescription() override { return m_description; }

    std::atomic<float> m_progress{0.0f};
    long m_lastBlock = -1;  // the worker's last write, read after the dialog closed

protected:
    void Run() override {
        long block = 0;
        for (; block < m_blocks && !IsStopRequested(); ++block) std::this_thread::sleep_for(100us);
        std::this_thread::sleep_for(20ms);  // closing files
        m_lastBlock = block;
    }

private:
    std::string m_description;
    long m_blocks;
};

// An engine task that never starts.
class RefusingEngineTask : public testcommon::FakeEngineTask<RefusingEngineTask, ICoreTask> {
public:
    RefusingEngineTask() : FakeEngineTask("Dekodieren") {}
    HRESULT Start() override { return S_FALSE; }
};

class ProgressDlgTest : public HeadlessUiTest {
protected:
    // Answers the next DoModal: shows the dialog, then runs the clock in 100 ms steps
    // until the dialog has ended or ten seconds passed; before each step `before` acts
    // as the user (or waits for the worker).
    void ScriptRun(std::function<void(CProgressDlg&, int tick)> before = {}) {
        prompt.AnswerModal([this, before](CDialog& d) {
            auto& dlg = static_cast<CProgressDlg&>(d);
            if (!dlg.Create(CProgressDlg::IDD, nullptr)) return -1;
            shownText = dlg.GetDlgItemText(CProgressDlg::kDescriptionId);
            caption = dlg.GetWindowText();
            auto open = [&] { return host.IsTimerRunning(&dlg, CProgressDlg::kTimerId); };
            for (ticks = 0; open() && ticks < 100; ++ticks) {
                if (before) before(dlg, ticks);
                if (!open()) break;
                host.AdvanceTime(100);
            }
            const int result = dlg.GetModalResult();
            dlg.DestroyWindow();
            return result;
        });
    }

    std::string shownText, caption;
    int ticks = 0;
};

TEST_F(ProgressDlgTest, TaskEndingBeforeTheFirstTickClosesWithOkOnIt) {
    LoopTask task("Laden & Speichern", 1);
    ScriptRun([&task](CProgressDlg&, int) {
        testcommon::RunTaskToEnd(task);
    });
    CProgressDlg dlg(&task);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(caption, "Bitte warten");
    EXPECT_EQ(shownText, "Laden && Speichern") << "the ampersand shows as itself";
    EXPECT_EQ(task.m_lastBlock, 1);
}

TEST_F(ProgressDlgTest, CancelReturnsOnlyAfterTheWorkerEnded) {
    auto task = std::make_unique<LoopTask>("Normalisieren", 1'000'000);
    ScriptRun([](CProgressDlg& dlg, int tick) {
        if (tick == 0) dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));  // Enter does not end it
        if (tick == 2) dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0));
    });
    CProgressDlg dlg(task.get());
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(ticks, 2);
    EXPECT_FALSE(task->IsRunning());
    EXPECT_GE(task->m_lastBlock, 0);
    task.reset();  // the caller may destroy the task at once
}

TEST_F(ProgressDlgTest, EngineTaskThatDoesNotStartClosesWithOkButFailed) {
    CComPtr<RefusingEngineTask> engine = MakeComObject<RefusingEngineTask>();
    CCoreTaskWrapper task(engine);
    ScriptRun();
    CProgressDlg dlg(&task);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(shownText, "Dekodieren");
    EXPECT_TRUE(FAILED(task.GetResult()));
}

}  // namespace
