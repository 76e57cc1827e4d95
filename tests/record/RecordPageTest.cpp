// The record page and its capture thread with the WAV-file input on a manual clock: what
// a take holds (the file's frames, none missing or repeated), pause and markers through
// the wave view's record command, the timed recordings, discard, lost frames, failed
// drivers and writes, and once in real time.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "editor/ProcessingDialogs.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/EditorProgram.h"
#include "tests/common/ThreadWait.h"

#include "RecordTestSupport.h"

namespace recordpagetest {
namespace {

using namespace recordtest;
using testcommon::FrameRange;

using Page = CRecordPage;

// A writer in front of the document's storage: it can hold a block back until released,
// or refuse blocks after a number of them, as a full disk does.
class GateSink : public ComObject<GateSink, IWaveSink> {
public:
    // Keeps its own reference to the writer it stands in front of; every call that passes the gate
    // goes on to that writer unchanged.
    explicit GateSink(IWaveSink* next) : next_(next) {}
    // The call is counted in entered before it waits, so a test can see that the capture thread
    // has reached the writer while it is held; the refusal is checked only after the wait, so a
    // released block can still be refused. Example: with failAfter 3 the first three blocks go on
    // to the storage and the fourth and every later one return STG_E_MEDIUMFULL.
    HRESULT Write(SAFEARRAY* block) override {
        {
            // The mutex guards hold_ and writes against SetHold, which runs on the test's thread
            // while the capture thread writes.
            std::unique_lock lock(mutex_);
            ++entered;
            // Waits here, with the lock, for as long as the predicate sees the hold still set;
            // SetHold changes hold_ under the same mutex before it wakes the waiter.
            testcommon::WaitReleased(released_, lock, [&] { return !hold_; });
            // A refused block is not counted, so writes stays at failAfter and every later call is
            // refused too.
            if (writes >= failAfter) return STG_E_MEDIUMFULL;
            ++writes;
        }
        // The storage write runs outside the lock, so a slow write never keeps the test's thread
        // out of Hold or its release.
        return next_->Write(block);
    }
    // Opening, closing and the format go straight through; only Write is gated or refused.
    HRESULT Open() override { return next_->Open(); }
    HRESULT Close() override { return next_->Close(); }
    HRESULT SetFormat(LONG rate, SHORT channels) override { return next_->SetFormat(rate, channels); }
    // While held, Write waits.
    testcommon::Held Hold() {
        // The hold is set before the Held object exists, so a Write that starts after Hold returns
        // always waits.
        SetHold(true);
        // Releasing the returned Held lifts the hold again and wakes a Write that is waiting, as
        // the stall test does after its clock has run on.
        return testcommon::Held([this] { SetHold(false); });
    }
    // Atomic because WaitFor polls it from the test's thread without taking the mutex.
    std::atomic<int> entered{0};
    // Accepted blocks; changed only under the mutex.
    int writes = 0;
    // 1 << 30 blocks is more than any test here writes, so by default nothing is refused; a test
    // lowers it before the capture starts.
    int failAfter = 1 << 30;

private:
    // The waiters are woken after the lock is let go, so a woken Write can take the mutex at once.
    void SetHold(bool on) {
        {
            std::lock_guard lock(mutex_);
            hold_ = on;
        }
        released_.notify_all();
    }

    // The writer the gate forwards to, held for the gate's lifetime.
    CComPtr<IWaveSink> next_;
    std::mutex mutex_;
    std::condition_variable released_;
    // Starts open: writes pass until Hold is called.
    bool hold_ = false;
};

// The storage returns S_OK only when it has a take to hand out; otherwise the expectation fails
// and the returned pointer may be null.
CComPtr<IWaveData> TakeOf(CAudioDoc* doc) {
    CComPtr<IWaveData> take;
    EXPECT_EQ(doc->GetStorage()->GetWave(&take), S_OK);
    return take;
}

// A null wave counts as length 0, so a missing take fails the length checks instead of crashing.
LONGLONG LengthOf(IWaveData* data) {
    LONGLONG length = 0;
    if (data) data->GetLength(&length);
    return length;
}

TEST_F(RecordTest, RecordingIsDisabledWhileATaskRuns) {
    CAudioDoc* doc = DocWith(viewtest::Ramp(1000, 2), kRate, 2);
    CWaveView* view = ViewOf(doc);
    EXPECT_TRUE(Enabled(view, ID_TRANSPORT_RECORD_AUDIO));
    // The task is handed to StartTask and let go with Release below, after which the document's
    // task can finish.
    auto* task = new viewtest::GateTask;
    ASSERT_TRUE(doc->StartTask(task));
    EXPECT_FALSE(Enabled(view, ID_TRANSPORT_RECORD_AUDIO));
    // The command is sent while disabled; an empty prompt log shows it opened no dialog and asked
    // no question.
    Run(view, ID_TRANSPORT_RECORD_AUDIO);
    EXPECT_EQ(prompt.Asked().size(), 0u) << "the key runs nothing either";
    task->Release();
    // Record is checked again only once the task has ended.
    ASSERT_TRUE(testcommon::FinishDocumentTask(*doc));
    EXPECT_TRUE(Enabled(view, ID_TRANSPORT_RECORD_AUDIO));
}

TEST_F(RecordTest, AnEmptyDocumentAsksForItsFormatFirst) {
    CAudioDoc* doc = DocWith({});
    CWaveView* view = ViewOf(doc);
    std::optional<ClockTicker> ending;
    // The format dialog is answered before the record dialog is operated, matching the order of
    // the test's name: format first, then recording.
    prompt.AnswerModal(IDOK, [](CDialog& d) {
        auto& format = static_cast<CSampleFormatDlg&>(d);
        format.m_nSampleRate = kRate;
        format.m_nChannels = 2;
        format.m_nResolution = 24;
    });
    prompt.OperateModal([&](CDialog& d) {
        Page& page = static_cast<CRecordDlg&>(d).GetPage();
        // The record page takes rate, channels and resolution from what was chosen in the format
        // dialog.
        EXPECT_EQ(page.m_context.sampleRate, kRate);
        EXPECT_EQ(page.m_context.channels, 2);
        EXPECT_EQ(page.m_context.bits, 24);
        // One block before Record is not written; two blocks while recording give the 2 * kBlock
        // checked below.
        Capture(page, 1);
        Click(page, Page::kRecord);
        Capture(page, 2);
        Click(page, Page::kPause);
        // The ticker keeps the manual clock running while OK closes the dialog, so the capture
        // thread can end.
        ending.emplace(clock);
        d.SendMessage(WM_COMMAND, IDOK);
    });
    Run(view, ID_TRANSPORT_RECORD_AUDIO);
    // The ticker stops only after the command, and with it the dialog, has returned.
    ending.reset();
    EXPECT_EQ(Length(doc), 2 * kBlock);
    EXPECT_EQ(doc->GetResolution(), 24);
}

TEST_F(RecordTest, RecordPauseRecordKeepInsertsBothSpansWithTheirMarkersAsOneStep) {
    CAudioDoc* doc = DocWith(viewtest::Ramp(1000, 2), kRate, 2);
    ASSERT_NE(doc, nullptr);
    CWaveView* view = ViewOf(doc);
    // Frame 400 is where the take is inserted and where the markers are counted from.
    view->SetCursor(400);
    // Interleaved stereo: 1000 frames give 2000 samples.
    const std::vector<float> before = Samples(doc->GetWave());
    ASSERT_TRUE(Enabled(view, ID_TRANSPORT_RECORD_AUDIO));

    std::optional<ClockTicker> ending;
    std::int64_t firstStart = 0, firstEnd = 0, secondStart = 0;
    prompt.OperateModal([&](CDialog& d) {
        auto& dialog = static_cast<CRecordDlg&>(d);
        Page& page = dialog.GetPage();
        // OK stays off until there is a take.
        EXPECT_FALSE(dialog.GetDlgItem(IDOK)->IsWindowEnabled()) << "nothing to keep before Record";
        Capture(page, 3);
        EXPECT_EQ(page.m_context.framesWritten, 0) << "nothing is written until Record";
        // The file frame at the first Record; the take still begins at the file's first frame, so
        // frames are counted from here.
        firstStart = page.m_context.framesCaptured;
        Click(page, Page::kRecord);
        EXPECT_TRUE(dialog.GetDlgItem(IDOK)->IsWindowEnabled());
        Capture(page, 5);
        Click(page, Page::kMarker);
        Capture(page, 2);
        Click(page, Page::kPause);
        firstEnd = page.m_context.framesCaptured;
        Capture(page, 4);
        secondStart = page.m_context.framesCaptured;
        Click(page, Page::kRecord);
        Capture(page, 3);
        Click(page, Page::kMarker);
        Capture(page, 1);
        Click(page, Page::kPause);
        // 5 + 2 blocks in the first span and 3 + 1 in the second make 11; the 3 blocks before
        // Record and the 4 while paused are not written.
        EXPECT_EQ(page.m_context.framesWritten, 11 * kBlock);
        ending.emplace(clock);
        d.SendMessage(WM_COMMAND, IDOK);
    });
    Run(view, ID_TRANSPORT_RECORD_AUDIO);
    ending.reset();

    // The first span is firstEnd - firstStart, the 7 blocks captured between Record and Pause; the
    // second is 3 + 1 blocks.
    const std::int64_t taken = (firstEnd - firstStart) + 4 * kBlock;
    // The document grows by exactly the take; nothing is overwritten.
    ASSERT_EQ(Length(doc), 1000 + taken);
    // The file input played while the dialog waited; the take starts at its first frame
    // all the same, and the second span goes on where the file got to.
    std::vector<std::int64_t> expected = FrameRange(0, firstEnd - firstStart);
    // The second span starts at file frame secondStart - firstStart: 7 recorded plus 4 paused
    // blocks, 11 * kBlock in all.
    const std::vector<std::int64_t> second = FrameRange(secondStart - firstStart, 4 * kBlock);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(FramesOf(doc->GetWave(), 400, taken), expected) << "the file's frames of both spans, in order";
    const std::vector<float> now = Samples(doc->GetWave());
    // 400 frames of two channels are 800 samples, unchanged before the cursor.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 800, now.begin()));
    // The rest of the old samples follow after the take's taken * 2 samples.
    EXPECT_TRUE(std::equal(before.begin() + 800, before.end(), now.begin() + 800 + taken * 2));

    CComQIPtr<IAnchorList> anchors(doc->GetWave());
    std::vector<std::pair<std::string, LONGLONG>> marks;
    LONGLONG pos = 0;
    anchors->GetHeadPosition(&pos);
    // A position of 0 ends the anchor list.
    while (pos) {
        CComPtr<IBaseAnchor> a;
        anchors->GetAt(pos, &a);
        CComBSTR name;
        LONGLONG at = 0;
        a->GetName(&name);
        a->GetPosition(&at);
        marks.emplace_back(name.ToUtf8(), at);
        anchors->GetNext(&pos);
    }
    // The first marker comes 5 recorded blocks after the cursor; the second 7 + 3 = 10 blocks
    // after it, since paused time adds nothing.
    EXPECT_EQ(marks, (std::vector<std::pair<std::string, LONGLONG>>{{"Marke 1", 400 + 5 * kBlock}, {"Marke 2", 400 + 10 * kBlock}}));

    std::vector<std::string> undo;
    doc->GetUndoDescriptions(undo);
    // Both spans and both markers make one undo step.
    EXPECT_EQ(undo, std::vector<std::string>{"Aufnehmen"});
    Run(view, ID_EDIT_UNDO);
    EXPECT_EQ(Samples(doc->GetWave()), before);
    LONGLONG left = 0;
    anchors->GetHeadPosition(&left);
    // An empty anchor list starts at position 0.
    EXPECT_EQ(left, 0) << "undo takes the markers away too";
}

// The timed cases that end by themselves: what the take holds and where it starts.
TEST_F(RecordTest, TimedRecordingsStopAndStartWhereTheirSettingsSay) {
    // Each case gives the input file, an optional take by hand, the timed settings, and what the
    // take must hold afterwards.
    struct Case {
        const char* name;
        std::int64_t fileFrames, silentFrames;  // the input file
        std::int64_t manualFirst;               // frames recorded by hand before
        std::function<void(CaptureContext&)> settings;
        int blocks;                  // capture time given after the settings
        std::int64_t written;        // frames written in all
        std::int64_t takeFirstFrame; // file frame the timed part starts with
    };
    // -30 dB as a linear level: 10^(-30/20), about 0.0316.
    const float threshold = float(std::pow(10.0, -30.0 / 20.0));
    const Case cases[] = {
        {"length 100000", 20 * kRate, 0, 0,
         [](CaptureContext& c) { c.stopMode = 2, c.lengthLimit = 100000; }, 60, 100000, 2 * kBlock},
        // The first take starts the file over: the timed part goes on where it ended.
        {"length after an earlier take", 20 * kRate, 0, 441000,
         [](CaptureContext& c) { c.stopMode = 2, c.lengthLimit = 100000; }, 60, 541000, 250 * kBlock},
        {"one second of silence", kRate, 0, 0,
         [threshold](CaptureContext& c) { c.stopMode = 1, c.silenceLimit = kRate, c.threshold = threshold; }, 60,
         (25 - 2 + 25) * kBlock, 2 * kBlock},
        {"on signal", 20 * kRate, 5 * kBlock + 500, 0,
         [threshold](CaptureContext& c) { c.startMode = 1, c.recording = false, c.threshold = threshold; }, 8,
         5 * kBlock, 5 * kBlock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pattern file is written again for each case, with silentFrames of silence at its
        // start.
        ASSERT_TRUE(testcommon::WritePatternWav(pattern, c.fileFrames, kRate, c.silentFrames));
        CAudioDoc* doc = DocWith({}, kRate, 2);
        // 16-bit stereo at kRate, the same as the file input gives.
        doc->GetWave()->SetFormat(kRate, 2, 16);
        std::int64_t timedFrom = 0;
        {
            LiveRecordDlg live(doc, clock, main);
            ASSERT_TRUE(live.created);
            Page& page = live.Page();
            // Two blocks are captured before anything is recorded, so a take that starts at once
            // begins at file frame 2 * kBlock.
            Capture(page, 2);
            if (c.manualFirst) {
                Click(page, Page::kRecord);
                // The case table takes 441000 frames as 250 blocks; the take by hand then starts
                // the file over at its first frame.
                Capture(page, int(c.manualFirst / kBlock));
                Click(page, Page::kPause);
            }
            // The timed part is appended after whatever the take by hand wrote.
            timedFrom = page.m_context.framesWritten;
            // What OK of the timed-recording dialog leaves.
            page.m_context.recording = true;
            // Set before the case's settings, so the on-signal case can turn recording back off.
            page.m_context.startPosition = timedFrom;
            c.settings(page.m_context);
            // On signal: blocks 2 to 9 are captured and the signal first appears in block 5, at 5
            // * kBlock + 500; that block is written whole, so 5 blocks from file frame 5 * kBlock.
            // Silence: the file's 25 blocks less the 2 already seen, then 25 blocks of silence
            // reach the one-second limit.
            Capture(page, c.blocks);
            // Only the on-signal case, the one with leading silence, has no stop of its own, so
            // recording stays on.
            EXPECT_EQ(page.m_context.recording, c.silentFrames > 0) << "a timed stop ends it by itself";
            EXPECT_EQ(page.m_context.framesWritten, c.written);
            Click(page, Page::kPause);
        }
        CComPtr<IWaveData> take = TakeOf(doc);
        ASSERT_EQ(LengthOf(take), c.written);
        // The frames written after timedFrom belong to the timed part.
        const std::int64_t timed = c.written - timedFrom;
        std::vector<std::int64_t> expected = FrameRange(c.takeFirstFrame, timed);
        for (std::int64_t i = 0; i < timed; ++i)
            if (c.takeFirstFrame + i < c.silentFrames || c.takeFirstFrame + i >= c.fileFrames) expected[std::size_t(i)] = 0;
        EXPECT_EQ(FramesOf(take, timedFrom, timed), expected);
    }
}

TEST_F(RecordTest, AStartTimeBeginsWithinHalfASecondAndOneInThePastIsRefused) {
    std::atomic<std::int64_t> wall{0};
    // The fake time starts on a whole minute an hour ahead, so the seconds typed into the dialog
    // match it exactly.
    const auto base = std::chrono::system_clock::from_time_t(std::time(nullptr) / 60 * 60 + 3600);
    wall = std::chrono::duration_cast<std::chrono::nanoseconds>(base.time_since_epoch()).count();
    // The wall time is atomic because the capture thread reads it through the page's now while the
    // test moves it.
    auto fakeNow = [&] { return std::chrono::system_clock::time_point(std::chrono::nanoseconds(wall.load())); };
    CAudioDoc* doc = DocWith(viewtest::Ramp(10, 2), kRate, 2);
    // The page's clock is swapped before the capture starts, so it never reads the real time.
    LiveRecordDlg live(doc, clock, main, [&](Page& page) { page.m_context.now = fakeNow; });
    ASSERT_TRUE(live.created);
    Page& page = live.Page();
    Capture(page, 1);

    auto chooseStart = [&](std::chrono::seconds offset) {
        const std::time_t t = std::chrono::system_clock::to_time_t(fakeNow() + offset);
        std::tm local{};
        // The dialog takes local time, so the chosen start is typed in the local zone.
        localtime_r(&t, &local);
        char date[16], time[16];
        std::strftime(date, sizeof date, "%Y-%m-%d", &local);
        std::strftime(time, sizeof time, "%H:%M:%S", &local);
        // The strings are copied into the handler because it runs only when the timer dialog
        // opens, after this function has returned.
        prompt.OperateModal([date = std::string(date), time = std::string(time)](CDialog& d) {
            d.CheckDlgButton(CTimerRecordDlg::kStartNow, BST_UNCHECKED);
            d.CheckDlgButton(CTimerRecordDlg::kStartOnSignal, BST_UNCHECKED);
            d.CheckDlgButton(CTimerRecordDlg::kStartAtTime, BST_CHECKED);
            d.SetDlgItemText(CTimerRecordDlg::kDate, date);
            d.SetDlgItemText(CTimerRecordDlg::kTime, time);
            d.SendMessage(WM_COMMAND, IDOK);
            // If OK refused the time and the dialog is still open, Cancel ends it so the modal
            // loop returns.
            if (d.GetModalResult() != IDOK) d.SendMessage(WM_COMMAND, IDCANCEL);
        });
    };

    // A minute in the past: message 280, the dialog stays until cancelled, nothing changes.
    chooseStart(std::chrono::seconds(-60));
    docHost.messages.clear();
    page.OnTimerRecording();
    // A refused time shows exactly one message and changes neither the start mode nor recording.
    EXPECT_EQ(docHost.messages, std::vector<UINT>{280});
    EXPECT_EQ(page.m_context.startMode, 0);
    EXPECT_FALSE(page.m_context.recording);

    chooseStart(std::chrono::seconds(60));
    page.OnTimerRecording();
    // Start mode 2 is a start at a time; recording waits for it.
    EXPECT_EQ(page.m_context.startMode, 2);
    EXPECT_FALSE(page.m_context.recording);
    // 59.4 s of the 60 s have passed: 0.6 s are left, more than half a second.
    wall += std::chrono::nanoseconds(std::chrono::milliseconds(59400)).count();
    Capture(page, 1);
    EXPECT_FALSE(page.m_context.recording) << "0.6 s before the start";
    // Now 59.6 s: 0.4 s before the start, within half a second, so this block starts the
    // recording.
    wall += std::chrono::nanoseconds(std::chrono::milliseconds(200)).count();
    Capture(page, 1);
    EXPECT_TRUE(page.m_context.recording) << "0.4 s before the start counts as the start";
    EXPECT_EQ(page.m_context.startMode, 0);
    // The block in which the start was seen is not written; the next one is, giving kBlock.
    EXPECT_EQ(page.m_context.framesWritten, 0) << "the block that saw the time is not written";
    Capture(page, 1);
    EXPECT_EQ(page.m_context.framesWritten, kBlock);
}

// With a take, Cancel asks before it drops it (without one it closes at once).
TEST_F(RecordTest, KeepWaitsForRecordingAndCancelAsksFirst) {
    CAudioDoc* doc = DocWith(viewtest::Ramp(10, 2), kRate, 2);
    main->ShowWindow(SW_SHOW);
    LiveRecordDlg live(doc, clock, main);
    ASSERT_TRUE(live.created);
    CRecordDlg& dialog = live.dialog;
    ASSERT_TRUE(dialog.IsWindowVisible());
    // Without a take there is nothing to keep.
    EXPECT_FALSE(dialog.GetDlgItem(IDOK)->IsWindowEnabled());
    Click(live.Page(), Page::kRecord);
    EXPECT_TRUE(dialog.GetDlgItem(IDOK)->IsWindowEnabled());
    Capture(live.Page(), 1);
    // No is queued as the answer to the question Cancel asks now that a take exists.
    prompt.AnswerMessage(IDNO);
    docHost.messages.clear();
    dialog.SendMessage(WM_COMMAND, IDCANCEL);
    EXPECT_EQ(docHost.messages, std::vector<UINT>{594});
    EXPECT_TRUE(dialog.IsWindowVisible()) << "No keeps the dialog";
    // Cancelling with No leaves the capture running.
    EXPECT_TRUE(live.Page().IsCapturing());
}

TEST_F(RecordTest, DiscardStartsTheStorageOverWithAFreshCapture) {
    CAudioDoc* doc = DocWith(viewtest::Ramp(10, 2), kRate, 2);
    {
        LiveRecordDlg live(doc, clock, main);
        Page& page = live.Page();
        Capture(page, 1);
        Click(page, Page::kRecord);
        Capture(page, 3);
        Click(page, Page::kMarker);
        // Yes answers the question before the take and its marker are dropped.
        prompt.AnswerMessage(IDYES);
        {
            ClockTicker ticker(clock);  // the old thread ends while time goes on
            Click(page, Page::kDiscard);
        }
        // Discard drops the markers and the written count with the take.
        EXPECT_TRUE(page.m_markers.empty());
        EXPECT_EQ(page.m_context.framesWritten, 0);
        Capture(page, 1);
        Click(page, Page::kRecord);
        Capture(page, 2);
        Click(page, Page::kPause);
    }
    CComPtr<IWaveData> take = TakeOf(doc);
    ASSERT_EQ(LengthOf(take), 2 * kBlock);
    // A fresh capture reads the file again from frame 0.
    EXPECT_EQ(FramesOf(take), FrameRange(0, 2 * kBlock)) << "a fresh capture starts at the file's start";
    CComPtr<IWaveData> more;
    // The storage hands out the new take once; a second request gets S_FALSE.
    EXPECT_EQ(doc->GetStorage()->GetWave(&more), S_FALSE) << "only the new take is handed out";
}

TEST_F(RecordTest, AWriterThatStallsLongerThanTheBufferHoldsShowsTheLostFrames) {
    CAudioDoc* doc = DocWith(viewtest::Ramp(10, 2), kRate, 2);
    CComPtr<GateSink> gate;
    LiveRecordDlg live(doc, clock, main, [&](Page& page) {
        // The gate replaces the page's writer before the capture starts, so every block passes
        // through it.
        gate = new GateSink(page.m_context.writer);
        page.m_context.writer = static_cast<IWaveSink*>(gate.p);
    });
    Page& page = live.Page();
    Capture(page, 1);
    // The hold is set before Record, so the first written block stops in the gate.
    testcommon::Held held = gate->Hold();
    Click(page, Page::kRecord);
    clock->Advance(kBlockNanos);
    // The capture thread is now stuck in Write with the first block.
    ASSERT_TRUE(WaitFor([&] { return gate->entered > 0; }));
    // The capture buffer holds four seconds.
    clock->Advance(5 * sonorith::devices::kNanosPerSecond);
    held.Release();
    ASSERT_TRUE(WaitFor([&] { return page.m_context.framesDropped > 0; }));
    EXPECT_EQ(page.m_context.framesDropped, kRate) << "the second past what the buffer holds";
    // The timer tick puts the lost count into the warning text.
    page.OnTimer(Page::kTimerId);
    const std::string warning = page.GetDlgItemText(Page::kWarning);
    EXPECT_NE(warning.find("44100 Samples gingen verloren"), std::string::npos) << warning;
}

TEST_F(RecordTest, AFullDiskStopsTheRecordingSaysSoAndKeepsWhatWasWritten) {
    CAudioDoc* doc = DocWith(viewtest::Ramp(10, 2), kRate, 2);
    {
        CComPtr<GateSink> gate;
        LiveRecordDlg live(doc, clock, main, [&](Page& page) {
            gate = new GateSink(page.m_context.writer);
            // Three blocks reach the storage; the fourth is refused as a full disk would.
            gate->failAfter = 3;
            page.m_context.writer = static_cast<IWaveSink*>(gate.p);
        });
        Page& page = live.Page();
        Capture(page, 1);
        Click(page, Page::kRecord);
        // Five blocks are more than enough to reach the refused fourth.
        clock->Advance(5 * kBlockNanos);
        ASSERT_TRUE(WaitFor([&] { return page.m_context.result < 0; }));
        EXPECT_EQ(page.m_context.result, STG_E_MEDIUMFULL);
        docHost.messages.clear();
        page.OnTimer(Page::kTimerId);
        // The full disk is said in one message.
        EXPECT_EQ(docHost.messages, std::vector<UINT>{29901});
        EXPECT_FALSE(page.IsCapturing());
        EXPECT_FALSE(page.m_context.recording);
        EXPECT_FALSE(page.GetDlgItem(Page::kRecord)->IsWindowEnabled());
        EXPECT_TRUE(live.dialog.GetDlgItem(IDOK)->IsWindowEnabled()) << "what was recorded can be kept";
        // A second tick says nothing more.
        page.OnTimer(Page::kTimerId);
        EXPECT_EQ(docHost.messages.size(), 1u) << "said once";
    }
    CComPtr<IWaveData> take = TakeOf(doc);
    // The three blocks written before the refusal are the whole take, from the file's first frame.
    ASSERT_EQ(LengthOf(take), 3 * kBlock);
    EXPECT_EQ(FramesOf(take), FrameRange(0, 3 * kBlock));
}

// A real full disk: a child process whose files may not grow past 2 MB records until
// the storage is refused; it reports what it saw, and the take, through a pipe.
TEST_F(RecordTest, AFileSizeLimitStopsTheRecordingAndTheTakeHoldsWhatReachedTheDisk) {
    // Sent through the pipe as raw bytes, so it holds plain values only.
    struct Report {
        HRESULT result;
        int messages, fullDiskMessages;
        bool recordDisabled, keepEnabled;
        std::int64_t written, take, firstFrame;
        bool consecutive;
    };
    int reportEnd = -1;
    const pid_t pid = testcommon::ForkWithPipe([&](int report) {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // process.
        signal(SIGXFSZ, SIG_IGN);
        // 2 << 20 bytes is 2 MiB, the most any file of the child may grow to.
        const rlimit limit{2 << 20, 2 << 20};
        setrlimit(RLIMIT_FSIZE, &limit);
        Report r{};
        CAudioDoc* doc = DocWith(viewtest::Ramp(10, 2), kRate, 2);
        // 32-bit stereo is 8 bytes a frame, so 2 MiB hold 262144 frames, more than the 2 * kRate
        // the take is checked against.
        doc->GetStorage()->SetSampleFormat(32, WAVE_DITHER_NONE);
        {
            LiveRecordDlg live(doc, clock, main);
            Page& page = live.Page();
            Capture(page, 1);
            Click(page, Page::kRecord);
            // Four seconds at a time, until the storage refuses a block.
            for (int i = 0; i < 20 && page.m_context.result >= 0; ++i) {
                const std::int64_t target = page.m_context.framesCaptured + 25 * kBlock;
                clock->Advance(25 * kBlockNanos);
                // Waits for either the refusal or the round's 25 blocks to be captured.
                WaitFor([&] { return page.m_context.result < 0 || page.m_context.framesCaptured >= target; });
            }
            docHost.messages.clear();
            page.OnTimer(Page::kTimerId);
            r.result = page.m_context.result;
            r.messages = int(docHost.messages.size());
            r.fullDiskMessages = int(std::count(docHost.messages.begin(), docHost.messages.end(), 29901u));
            r.recordDisabled = !page.GetDlgItem(Page::kRecord)->IsWindowEnabled();
            r.keepEnabled = live.dialog.GetDlgItem(IDOK)->IsWindowEnabled();
            r.written = page.m_context.framesWritten;
        }
        CComPtr<IWaveData> take;
        if (doc->GetStorage()->GetWave(&take) == S_OK) {
            r.take = LengthOf(take);
            const std::vector<std::int64_t> frames = FramesOf(take);
            r.firstFrame = frames.empty() ? -1 : frames.front();
            r.consecutive = !frames.empty() && frames == FrameRange(frames.front(), r.take);
        }
        // _exit ends the child without running the test process's exit handlers; a short write to
        // the pipe gives status 1.
        _exit(write(report, &r, sizeof r) == sizeof r ? 0 : 1);
    }, &reportEnd);
    ASSERT_GT(pid, 0);
    Report r{};
    // The report is read before the child is waited for.
    const bool reported = testcommon::ReadReport(reportEnd, r);
    close(reportEnd);
    int status = 0;
    EXPECT_TRUE(testcommon::WaitChild(pid, &status)) << "the recording process did not end";
    ASSERT_TRUE(reported) << "the recording process died, status " << status;
    EXPECT_EQ(r.result, STG_E_MEDIUMFULL);
    EXPECT_EQ(r.messages, 1);
    EXPECT_EQ(r.fullDiskMessages, 1) << "the disk is full and what was recorded is kept";
    EXPECT_TRUE(r.recordDisabled);
    EXPECT_TRUE(r.keepEnabled);
    EXPECT_GT(r.take, 2 * kRate) << "the blocks that reached the file";
    EXPECT_LE(r.take, r.written);
    // What the storage held in memory when the disk refused it is all that is missing.
    EXPECT_GE(r.take, r.written - 65536);
    EXPECT_EQ(r.firstFrame, 0) << "the take starts at the file's first frame";
    EXPECT_TRUE(r.consecutive);
}

TEST_F(RecordTest, ADriverThatFailsIsNamedWithoutAHangAndDiscardStartsAgain) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        UINT message;
        const char* text;  // in the message, for a driver's own words
    };
    const Case cases[] = {
        {"class that cannot be created", [&] { UseRecordingDriver(MakeGuid("{0BADC0DE-0000-4000-8000-000000000001}")); }, 388, ""},
        {"file of another rate", [&] { ASSERT_TRUE(testcommon::WritePatternWav(pattern, kRate, 48000)); }, 29902, "48000 Hz"},
        {"file missing", [&] { TestInput::File() = pattern + ".weg"; }, 29902, "lässt sich nicht lesen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets up its failure before the dialog opens, so the capture fails as it
        // starts.
        c.arrange();
        CAudioDoc* doc = DocWith(viewtest::Ramp(10, 2), kRate, 2);
        LiveRecordDlg live(doc, clock, main);
        Page& page = live.Page();
        // The capture thread reports the failure in result; no recording is needed.
        ASSERT_TRUE(WaitFor([&] { return page.m_context.result < 0; }));
        // The log is cleared so only the timer tick's question is counted.
        prompt.Clear();
        docHost.messages.clear();
        page.OnTimer(Page::kTimerId);
        const std::vector<ScriptedPrompt::Question>& asked = prompt.Asked();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].id, c.message);
        // The first case has an empty text, which any message contains.
        EXPECT_NE(asked[0].text.find(c.text), std::string::npos) << asked[0].text;

        // The input is put right: Discard runs a fresh capture at once.
        UseRecordingDriver(CLSID_TestFileInput);
        TestInput::File() = pattern;
        ASSERT_TRUE(testcommon::WritePatternWav(pattern, 20 * kRate));
        // The page's own driver is set back as well, since it is what Discard starts the new
        // capture with.
        page.m_context.inputDriver = CLSID_TestFileInput;
        docHost.messages.clear();
        Click(page, Page::kDiscard);
        // With nothing written, Discard asks nothing before restarting.
        EXPECT_EQ(docHost.messages, std::vector<UINT>{}) << "nothing was recorded to be discarded";
        Capture(page, 1);
        // The new capture runs without error and Record can be used again.
        EXPECT_GE(page.m_context.result, 0);
        EXPECT_TRUE(page.GetDlgItem(Page::kRecord)->IsWindowEnabled());
    }
}

TEST_F(RecordTest, RecordsTheFileInRealTime) {
    // Without a manual clock the file input runs in real time.
    TestInput::Clock() = nullptr;  // the system clock
    CAudioDoc* doc = DocWith(viewtest::Ramp(10, 2), kRate, 2);
    {
        LiveRecordDlg live(doc, nullptr, main);
        Page& page = live.Page();
        ASSERT_TRUE(WaitFor([&] { return page.m_context.started.load(); }));
        Click(page, Page::kRecord);
        // Waits for at least ten blocks to be written at the file's own pace.
        ASSERT_TRUE(WaitFor([&] { return page.m_context.framesWritten >= 10 * kBlock; }));
        Click(page, Page::kPause);
    }
    CComPtr<IWaveData> take = TakeOf(doc);
    const LONGLONG length = LengthOf(take);
    ASSERT_GE(length, 10 * kBlock);
    const std::vector<std::int64_t> frames = FramesOf(take);
    // The real-time take may start anywhere in the file, but from its first frame on it runs
    // without gaps or repeats.
    EXPECT_EQ(frames, FrameRange(frames.front(), length)) << "consecutive frames of the file, none missing or repeated";
}

}  // namespace
}  // namespace recordpagetest
