// The task framework: worker tasks, the engine task wrapper, and the progress
// dialog's behaviour (start, ticks, closing, cancel that waits for the worker).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

#include "processing/Task.h"
#include "processing/TaskCoreWrapper.h"
#include "processing/TaskProgress.h"
#include "tests/common/ThreadWait.h"

namespace {

using namespace std::chrono_literals;

// Works in blocks until told to stop or until `blocks` are done; the last block is
// written without atomics, so a reader that does not wait for the worker races.
class CountingTask : public CBaseTask {
public:
    explicit CountingTask(long blocks, std::chrono::microseconds perBlock = 100us, std::chrono::milliseconds tail = 0ms)
        : m_blocks(blocks), m_perBlock(perBlock), m_tail(tail) {}

    // Divides the finished blocks by all blocks; after a full run of 20 blocks m_done is 20, so
    // the result is 20 / 20 = 1.0f. m_done is atomic because the test thread reads it while the
    // worker writes it.
    float GetProgress() override { return static_cast<float>(m_done.load()) / static_cast<float>(m_blocks); }
    std::string GetDescription() override { return "Zählen"; }

    long m_lastBlock = -1;  // written by the worker only, read once it has stopped
    // Run waits for this to clear, up to WaitFor's limit of 300, after its loop and tail. Setting
    // it keeps IsRunning true after a stop, so a test can see whether Stop waits.
    std::atomic<bool> m_hold{false};  // keeps the worker from ending while set

protected:
    // The loop ends either after m_blocks blocks or at the first stop check that sees a request.
    // So block ends as the count of blocks done, between 0 and m_blocks.
    void Run() override {
        long block = 0;
        for (; block < m_blocks && !IsStopRequested(); ++block) {
            std::this_thread::sleep_for(m_perBlock);
            m_done.store(block + 1);
        }
        // The tail lets a cancel test stop the task while the worker is still busy after its loop.
        std::this_thread::sleep_for(m_tail);  // closing what was opened
        testcommon::WaitFor([this] { return !m_hold.load(); }, 300);
        m_lastBlock = block;
    }

private:
    long m_blocks;
    std::chrono::microseconds m_perBlock;
    std::chrono::milliseconds m_tail;
    std::atomic<long> m_done{0};
};

// Ends Run with a failure in one of three ways; BaseTaskTest expects a reported result, a
// std::runtime_error and a std::bad_alloc to become STG_E_MEDIUMFULL, E_UNEXPECTED and
// E_OUTOFMEMORY as the task's result.
class FailingTask : public CBaseTask {
public:
    enum How { kReports, kThrows, kRunsOutOfMemory };
    explicit FailingTask(How how) : m_how(how) {}
    float GetProgress() override { return 0; }
    std::string GetDescription() override { return {}; }

protected:
    void Run() override {
        if (m_how == kReports) SetResult(STG_E_MEDIUMFULL);
        if (m_how == kThrows) throw std::runtime_error("engine call failed");
        if (m_how == kRunsOutOfMemory) throw std::bad_alloc();
    }

private:
    How m_how;
};


// A task that never started keeps GetResultSection from writing its argument, and its result is
// S_OK.
TEST(BaseTaskTest, NeverStartedTaskIsNotRunning) {
    CountingTask task(10);
    EXPECT_FALSE(task.IsRunning());
    CSection untouched(7, 9);
    EXPECT_FALSE(task.GetResultSection(untouched));
    EXPECT_EQ(untouched, CSection(7, 9));
    EXPECT_EQ(task.GetResult(), S_OK);
}

TEST(BaseTaskTest, RunsToItsEndOnTheWorker) {
    CountingTask task(20);
    ASSERT_TRUE(task.Start());
    EXPECT_FALSE(task.Start()) << "a task starts once";
    ASSERT_TRUE(testcommon::RunTaskToEnd(task));
    EXPECT_EQ(task.m_lastBlock, 20);
    EXPECT_FLOAT_EQ(task.GetProgress(), 1.0f);
    EXPECT_EQ(task.GetResult(), S_OK);
}

TEST(BaseTaskTest, StopEndsTheWorkEarlyWithoutWaiting) {
    CountingTask task(1'000'000);
    task.m_hold = true;
    ASSERT_TRUE(task.Start());
    // Gives the worker time to enter its loop before Stop is called.
    std::this_thread::sleep_for(5ms);
    task.Stop();  // would hang here if it waited for the held worker
    EXPECT_TRUE(task.IsRunning()) << "the worker is still closing";
    task.m_hold = false;
    ASSERT_TRUE(testcommon::RunTaskToEnd(task));
    // Fewer than all blocks shows that the stop request, not the block count, ended the loop.
    EXPECT_LT(task.m_lastBlock, 1'000'000);
}

TEST(BaseTaskTest, FailuresInRunAreTheTaskResult) {
    const struct {
        FailingTask::How how;
        HRESULT result;
    } cases[] = {
        {FailingTask::kReports, STG_E_MEDIUMFULL},
        {FailingTask::kThrows, E_UNEXPECTED},
        {FailingTask::kRunsOutOfMemory, E_OUTOFMEMORY},
    };
    for (const auto& c : cases) {
        FailingTask task(c.how);
        ASSERT_TRUE(testcommon::StartAndRunToEnd(task));
        EXPECT_EQ(task.GetResult(), c.result);
    }
}

// Repeated so that a race between the worker's last writes and the task's destruction has more
// chances to show.
TEST(BaseTaskTest, DestroyingAStoppedTaskRightAwayIsSafe) {
    for (int i = 0; i < 20; ++i) {
        CountingTask task(1);
        ASSERT_TRUE(testcommon::StartAndRunToEnd(task));
    }
}

// An engine task that works on a thread of its own, as the engine's tasks do.
class FakeEngineTask : public ComObject<FakeEngineTask, ICoreTask>, public ITaskResult {
public:
    // Each of these public fields sets how the fake engine answers, so one test can set up many
    // cases before the wrapper uses it.
    HRESULT startAnswer = S_OK;
    HRESULT progressAnswer = S_OK;
    // Returned only while the worker thread has not finished; after that IsRunning always reports
    // VARIANT_FALSE.
    VARIANT_BOOL runningAnswer = VARIANT_TRUE;  // what IsRunning reports while running
    const char* description = nullptr;
    // Decides whether QueryInterfaceExtra hands out ITaskResult, that is, whether the task has a
    // final status to read.
    bool keepsResult = false;
    HRESULT finalStatus = S_OK;
    // A failing value is returned as is. S_FALSE makes the status E_UNEXPECTED. Any other value
    // returns finalStatus.
    HRESULT resultCallAnswer = S_OK;
    int blocks = 1'000'000;
    // How long the worker keeps m_running set after a stop, so a test can measure whether a cancel
    // waits for the engine.
    std::chrono::milliseconds stopDelay{0};
    std::atomic<int> stopCalls{0};

    // Stops and joins the worker so the thread never runs on after the object it captures has been
    // destroyed.
    ~FakeEngineTask() override {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }

    // These three forward to ComObject, so calls through either base share one implementation and
    // one reference count.
    HRESULT QueryInterface(REFIID iid, void** out) override { return ComObject::QueryInterface(iid, out); }
    ULONG AddRef() override { return ComObject::AddRef(); }
    ULONG Release() override { return ComObject::Release(); }

    // Any answer but S_OK, S_FALSE included, is returned without starting the worker, so m_running
    // stays false.
    HRESULT Start() override {
        if (startAnswer != S_OK) return startAnswer;
        m_running = true;
        m_thread = std::thread([this] {
            for (int i = 0; i < blocks && !m_stop; ++i) {
                // Progress after each block; with 4 blocks it goes 0.25, 0.5, 0.75, 1.0.
                m_progress = static_cast<float>(i + 1) / static_cast<float>(blocks);
                std::this_thread::sleep_for(50us);
            }
            // The delay applies only when stopped, not when all blocks finished.
            if (m_stop) std::this_thread::sleep_for(stopDelay);
            m_running = false;
        });
        return S_OK;
    }
    // Only sets the flag and counts the call; it never waits for the worker.
    HRESULT Stop() override {
        ++stopCalls;
        m_stop = true;
        return S_OK;
    }
    HRESULT IsRunning(VARIANT_BOOL* running) override {
        *running = m_running ? runningAnswer : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT GetProgress(float* progress) override {
        if (FAILED(progressAnswer)) return progressAnswer;
        *progress = m_progress;
        return S_OK;
    }
    HRESULT GetDescription(BSTR* text) override {
        *text = description ? SysAllocStringUtf8(description) : nullptr;
        return S_OK;
    }
    HRESULT GetResult(HRESULT* status) override {
        if (FAILED(resultCallAnswer)) return resultCallAnswer;
        *status = resultCallAnswer == S_FALSE ? E_UNEXPECTED : finalStatus;  // S_FALSE: no run has ended
        return resultCallAnswer;
    }
    // Reads the current count as the value Release returns after a matching AddRef.
    ULONG References() {
        AddRef();
        return Release();
    }

protected:
    // Adds ITaskResult only when keepsResult is set. Otherwise the query falls back to ComObject's
    // own interfaces.
    bool QueryInterfaceExtra(REFIID iid, void** out) override {
        if (!keepsResult || iid != IID_ITaskResult) return false;
        *out = static_cast<ITaskResult*>(this);
        return true;
    }

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::atomic<float> m_progress{0.0f};
};

// The wrapper adds one reference to the engine task and gives it back when it is destroyed.
TEST(CoreTaskWrapperTest, HoldsAReferenceForItsLifetime) {
    CComPtr<FakeEngineTask> engine = MakeComObject<FakeEngineTask>();
    ASSERT_EQ(engine->References(), 1u);
    {
        CCoreTaskWrapper task(engine);
        EXPECT_EQ(engine->References(), 2u);
    }
    EXPECT_EQ(engine->References(), 1u);
}

// Only S_OK counts as started. A never-started task's result is E_FAIL for S_FALSE and the
// engine's own error otherwise.
TEST(CoreTaskWrapperTest, StartsOnlyOnSOk) {
    const struct {
        HRESULT answer;
        bool started;
        HRESULT result;  // GetResult once stopped
    } cases[] = {
        {S_OK, true, S_OK},
        {S_FALSE, false, E_FAIL},
        {E_ACCESSDENIED, false, E_ACCESSDENIED},
    };
    for (const auto& c : cases) {
        CComPtr<FakeEngineTask> engine = MakeComObject<FakeEngineTask>();
        engine->startAnswer = c.answer;
        engine->blocks = 1;
        CCoreTaskWrapper task(engine);
        EXPECT_EQ(task.Start(), c.started) << c.answer;
        // Also expected to succeed for a task that never started.
        ASSERT_TRUE(testcommon::RunTaskToEnd(task));
        EXPECT_EQ(task.GetResult(), c.result) << c.answer;
    }
}

TEST(CoreTaskWrapperTest, RunningOnlyWhenTheEngineSaysVariantTrue) {
    CComPtr<FakeEngineTask> engine = MakeComObject<FakeEngineTask>();
    CCoreTaskWrapper task(engine);
    EXPECT_FALSE(task.IsRunning()) << "not started";
    ASSERT_TRUE(task.Start());
    EXPECT_TRUE(task.IsRunning());
    // 1 is not VARIANT_TRUE (-1), so the wrapper reports not running.
    engine->runningAnswer = 1;  // non-zero, but not VARIANT_TRUE
    EXPECT_FALSE(task.IsRunning());
    task.Stop();
    EXPECT_EQ(engine->stopCalls.load(), 1);
}

TEST(CoreTaskWrapperTest, ForwardsProgressAndDescription) {
    CComPtr<FakeEngineTask> engine = MakeComObject<FakeEngineTask>();
    engine->blocks = 4;
    CCoreTaskWrapper task(engine);
    // A null BSTR from the engine becomes an empty string.
    EXPECT_EQ(task.GetDescription(), "") << "the engine gave none";
    engine->description = "Öffnen von \"a & b.wav\"";
    EXPECT_EQ(task.GetDescription(), "Öffnen von \"a & b.wav\"");

    ASSERT_TRUE(testcommon::StartAndRunToEnd(task));
    EXPECT_FLOAT_EQ(task.GetProgress(), 1.0f);
    engine->progressAnswer = E_FAIL;
    // The engine fails after a full run, yet the wrapper answers 0 rather than a stale or unset
    // value.
    EXPECT_FLOAT_EQ(task.GetProgress(), 0.0f) << "a failed call leaves no garbage";
}

TEST(CoreTaskWrapperTest, ResultIsTheEngineTasksFinalStatus) {
    const struct {
        bool keepsResult;
        HRESULT finalStatus, callAnswer, expected;
    } cases[] = {
        {false, E_FAIL, S_OK, S_OK},  // an engine task without a status counts as done
        {true, S_OK, S_OK, S_OK},
        {true, STG_E_WRITEFAULT, S_OK, STG_E_WRITEFAULT},
        {true, E_ABORT, S_OK, E_ABORT},
        {true, S_OK, E_UNEXPECTED, E_UNEXPECTED},  // the status cannot be read
        {true, S_OK, S_FALSE, E_UNEXPECTED},       // the engine saw no run end
    };
    for (const auto& c : cases) {
        CComPtr<FakeEngineTask> engine = MakeComObject<FakeEngineTask>();
        engine->blocks = 1;
        engine->keepsResult = c.keepsResult;
        engine->finalStatus = c.finalStatus;
        engine->resultCallAnswer = c.callAnswer;
        CCoreTaskWrapper task(engine);
        ASSERT_TRUE(testcommon::StartAndRunToEnd(task));
        EXPECT_EQ(task.GetResult(), c.expected) << c.finalStatus << " " << c.callAnswer;
    }
}

// With no engine task, every call answers as if the task never ran and its result is a failure.
TEST(CoreTaskWrapperTest, NullEngineTaskNeverRuns) {
    CCoreTaskWrapper task(nullptr);
    EXPECT_FALSE(task.Start());
    EXPECT_FALSE(task.IsRunning());
    task.Stop();
    EXPECT_EQ(task.GetProgress(), 0.0f);
    EXPECT_EQ(task.GetDescription(), "");
    EXPECT_TRUE(FAILED(task.GetResult()));
}

// Progress is scaled to 0..100 and truncated, so 0.999 gives 99. Values outside 0..1 are clamped,
// NaN counts as 0 and infinity as 100.
TEST(TaskProgressTest, ProgressPositions) {
    const struct {
        float progress;
        int position;
    } cases[] = {
        {0.0f, 0},
        {0.5f, 50},
        {0.999f, 99},
        {0.9999f, 99},
        {1.0f, 100},
        {-0.5f, 0},
        {1.5f, 100},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 100},
    };
    for (const auto& c : cases) EXPECT_EQ(CTaskProgress::ToPosition(c.progress), c.position) << c.progress;
}

TEST(TaskProgressTest, AmpersandsShowAsThemselves) {
    EXPECT_EQ(CTaskProgress::EscapeAmpersands("Laden & Speichern"), "Laden && Speichern");
    // Each ampersand is doubled on its own, so three become six.
    EXPECT_EQ(CTaskProgress::EscapeAmpersands("&&&"), "&&&&&&");
    EXPECT_EQ(CTaskProgress::EscapeAmpersands("ohne"), "ohne");
}

// A task that has finished before the first tick: the description is shown, the first
// tick ends the dialog and still sets the bar.
TEST(TaskProgressTest, TaskEndingBeforeTheFirstTickClosesOnIt) {
    CountingTask task(3, 10us);
    CTaskProgress progress(&task);
    EXPECT_EQ(progress.Begin(), "Zählen");
    ASSERT_TRUE(testcommon::RunTaskToEnd(task));
    // The task has already ended, so this first tick ends the dialog and still sets the bar to
    // 100.
    const CTaskProgress::Tick tick = progress.OnTick();
    EXPECT_TRUE(tick.finished);
    EXPECT_EQ(tick.position, 100);
}

TEST(TaskProgressTest, TicksWhileTheTaskRuns) {
    CountingTask task(1'000'000);
    CTaskProgress progress(&task);
    progress.Begin();
    const CTaskProgress::Tick tick = progress.OnTick();
    EXPECT_FALSE(tick.finished);
    EXPECT_LT(tick.position, 100);
    // Ends the worker before the task goes out of scope.
    progress.Cancel();
}

TEST(TaskProgressTest, CancelReturnsOnlyAfterTheWorkerEnded) {
    // The 50 ms tail keeps the worker busy after the stop, so a cancel that returned early would
    // find it still running.
    auto task = std::make_unique<CountingTask>(1'000'000, 100us, 50ms);
    CTaskProgress progress(task.get());
    progress.Begin();
    std::this_thread::sleep_for(5ms);
    progress.Cancel();
    EXPECT_FALSE(task->IsRunning());
    EXPECT_GE(task->m_lastBlock, 0) << "the worker's last write is visible";
    // Safe only because Cancel returned after the worker ended.
    task.reset();  // the caller may destroy it at once
}

TEST(TaskProgressTest, CancelOfAnEngineTaskWaitsForTheEngine) {
    CComPtr<FakeEngineTask> engine = MakeComObject<FakeEngineTask>();
    // The engine worker stays running for 40 ms after Stop, so a Cancel taking at least that long
    // shows it waited.
    engine->stopDelay = 40ms;
    CCoreTaskWrapper task(engine);
    CTaskProgress progress(&task);
    progress.Begin();
    EXPECT_FALSE(progress.OnTick().finished);
    const auto before = std::chrono::steady_clock::now();
    progress.Cancel();
    EXPECT_GE(std::chrono::steady_clock::now() - before, 40ms);
    EXPECT_EQ(engine->stopCalls.load(), 1);
    EXPECT_FALSE(task.IsRunning());
}

TEST(TaskProgressTest, EngineRefusingToStartClosesAtTheFirstTick) {
    CComPtr<FakeEngineTask> engine = MakeComObject<FakeEngineTask>();
    engine->startAnswer = S_FALSE;
    CCoreTaskWrapper task(engine);
    CTaskProgress progress(&task);
    progress.Begin();
    EXPECT_TRUE(progress.OnTick().finished);
    // The dialog ends on the first tick even though the task failed, so callers must check
    // GetResult.
    EXPECT_TRUE(FAILED(task.GetResult())) << "closing with IDOK is not success";
}

}  // namespace
