// The record page's capture thread without the page's windows, against a fake recording
// driver whose samples name their frame, a fake writer and a fake monitor output: what
// the page switches while the thread runs (record, pause, gain, monitor), the level
// meter and time display fed from the thread while this thread draws them, and every
// way the thread ends or is stopped. Built to run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "common/engine/DurableSink.h"
#include "editor/CaptureThread.h"
#include "platform/com/Factory.h"
#include "platform/com/Variant.h"
#include "platform/controls/AnalyzerControls.h"

namespace capturethreadtest {
namespace {

constexpr LONG kRate = 44100;
constexpr std::int64_t kBlock = kRate / 25;
constexpr CLSID CLSID_FakeInput = MakeGuid("{7C41D0A2-5B8E-4F63-A1D9-3E20B6C84F17}");
constexpr CLSID CLSID_FakeMonitor = MakeGuid("{9A02E6F3-1C47-4B85-8D3A-6F51C2B09E84}");
constexpr CLSID CLSID_NoSuchDriver = MakeGuid("{0BADC0DE-0000-4000-8000-00000000C0DE}");
// Frame f of the pattern reads (f + 1) / 2^20 on the left and its negative on the right:
// exact in float for the frames a test records.
constexpr float kPatternStep = 1.0f / 1048576.0f;

// The recording driver: the pattern, or a square wave of a given level; it can hold its
// audio back (a read then times out with silence, as a real one does), fail a read,
// and refuse its format or device.
class FakeInput : public ComObject<FakeInput, IAudioInputDriver, IWaveData, IDriverStatus, ICaptureStatus>,
                  public IRecordMonitor {
    using Base = ComObject<FakeInput, IAudioInputDriver, IWaveData, IDriverStatus, ICaptureStatus>;

public:
    HRESULT QueryInterface(REFIID iid, void** out) override { return Base::QueryInterface(iid, out); }
    ULONG AddRef() override { return Base::AddRef(); }
    ULONG Release() override { return Base::Release(); }

    // IAudioInputDriver
    HRESULT Open(LONG rate, SHORT channels, SHORT) override {
        channels_ = channels;
        return rate > 0 ? openResult : E_INVALIDARG;
    }
    HRESULT SelectDevice(LONG) override { return selectResult; }
    HRESULT LoadSettings(BSTR) override { return S_OK; }
    // IWaveData
    HRESULT Read(LONGLONG, SAFEARRAY* block) override {
        std::unique_lock lock(mutex_);
        ++reads_;
        if (failReadAfter >= 0 && reads_ > failReadAfter) {
            status_ = "Lesefehler";
            return E_FAIL;
        }
        auto* samples = static_cast<float*>(block->pvData);
        const std::size_t count = SafeArrayElementCount(block);
        if (!released_.wait_for(lock, std::chrono::milliseconds(200), [&] { return !hold_; })) {
            std::fill(samples, samples + count, 0.0f);
            status_ = "keine Daten";
            return S_FALSE;
        }
        const std::size_t channels = std::size_t(channels_);
        for (std::size_t i = 0; i < count; i += channels) {
            const float v = level > 0.0f ? ((frame_ & 1) ? -level : level) : float(frame_ + 1) * kPatternStep;
            samples[i] = v;
            for (std::size_t c = 1; c < channels; ++c) samples[i + c] = -v;
            ++frame_;
        }
        return S_OK;
    }
    HRESULT Seek(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    HRESULT GetFormat(LONG* rate, SHORT* channels) override {
        *rate = kRate;
        *channels = channels_;
        return S_OK;
    }
    HRESULT GetLength(LONGLONG* frames) override {
        std::lock_guard lock(mutex_);
        *frames = frame_;
        return S_OK;
    }
    HRESULT Open(LONGLONG* cursor) override {
        *cursor = 1;
        return S_OK;
    }
    HRESULT Close(LONGLONG) override {
        ++cursorsClosed;
        return S_OK;
    }
    // IDriverStatus
    HRESULT GetStatusText(BSTR* text) override {
        std::lock_guard lock(mutex_);
        if (status_.empty()) return S_FALSE;
        *text = CComBSTR(status_).Detach();
        return S_OK;
    }
    // ICaptureStatus
    HRESULT GetDroppedFrames(LONGLONG* frames) override {
        *frames = dropped;
        return S_OK;
    }
    // IRecordMonitor, answered only when the driver monitors by itself
    HRESULT EnableMonitoring(VARIANT_BOOL enable) override {
        monitoring = enable == VARIANT_TRUE;
        ++monitorCalls;
        return S_OK;
    }

    void Hold(bool on) {
        {
            std::lock_guard lock(mutex_);
            hold_ = on;
        }
        released_.notify_all();
    }

    // Set before the thread starts.
    float level = 0.0f;
    bool monitors = false;
    int failReadAfter = -1;
    HRESULT openResult = S_OK;
    HRESULT selectResult = S_OK;
    // Read by the test while the thread runs.
    std::atomic<LONGLONG> dropped{0};
    std::atomic<bool> monitoring{false};
    std::atomic<int> monitorCalls{0};
    std::atomic<int> cursorsClosed{0};

protected:
    bool QueryInterfaceExtra(REFIID iid, void** out) override {
        if (iid != __uuidof(IRecordMonitor) || !monitors) return false;
        *out = static_cast<IRecordMonitor*>(this);
        return true;
    }

private:
    SHORT channels_ = 2;
    std::mutex mutex_;
    std::condition_variable released_;
    bool hold_ = false;
    int reads_ = 0;
    std::int64_t frame_ = 0;
    std::string status_;
};

// A block sink that keeps what it gets; it can refuse blocks after some, as a full disk does.
class FakeSink {
public:
    HRESULT Take(SAFEARRAY* block) {
        std::lock_guard lock(mutex_);
        if (writes_ >= failAfter) return STG_E_MEDIUMFULL;
        ++writes_;
        const auto* s = static_cast<const float*>(block->pvData);
        blocks_.emplace_back(s, s + SafeArrayElementCount(block));
        return S_OK;
    }
    std::vector<std::vector<float>> Blocks() {
        std::lock_guard lock(mutex_);
        return blocks_;
    }
    int failAfter = 1 << 30;
    std::atomic<int> opened{0}, closed{0};
    std::atomic<LONG> rate{0};
    std::atomic<bool> durable{false}, openedDurable{false};

private:
    std::mutex mutex_;
    int writes_ = 0;
    std::vector<std::vector<float>> blocks_;
};

class FakeWriter : public ComObject<FakeWriter, IWaveSink, IDurableSink> {
public:
    HRESULT Write(SAFEARRAY* block) override { return sink.Take(block); }
    HRESULT Open() override {
        ++sink.opened;
        sink.openedDurable = sink.durable.exchange(false);
        return S_OK;
    }
    HRESULT SetDurable(BOOL durable) override {
        sink.durable = durable != FALSE;
        return S_OK;
    }
    HRESULT Close() override {
        ++sink.closed;
        return S_OK;
    }
    HRESULT SetFormat(LONG rate, SHORT) override {
        sink.rate = rate;
        return S_OK;
    }
    FakeSink sink;
};

// The playback device a monitor plays through when the recording driver cannot.
class FakeMonitor : public ComObject<FakeMonitor, IAudioOutputDriver, IWaveSink> {
public:
    HRESULT SetRegistryKey(BSTR) override { return S_OK; }
    HRESULT SetPlaybackFormat(LONG, SHORT, SHORT) override { return S_OK; }
    HRESULT GetPosition(LONGLONG* p) override {
        *p = 0;
        return S_OK;
    }
    HRESULT SetStreamPosition(LONGLONG) override { return S_OK; }
    HRESULT GetStreamPosition(LONGLONG* p) override {
        *p = 0;
        return S_OK;
    }
    HRESULT SelectDevice(LONG index) override {
        device = index;
        return S_OK;
    }
    HRESULT SetLatency(LONG) override { return S_OK; }
    HRESULT AddAnalyzer(IUnknown*) override { return S_OK; }
    HRESULT IsPlaying(VARIANT_BOOL* playing) override {
        *playing = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT Write(SAFEARRAY* block) override { return sink.Take(block); }
    HRESULT Open() override {
        ++sink.opened;
        return S_OK;
    }
    HRESULT Close() override {
        ++sink.closed;
        return S_OK;
    }
    HRESULT SetFormat(LONG rate, SHORT) override {
        sink.rate = rate;
        return S_OK;
    }
    FakeSink sink;
    std::atomic<LONG> device{-1};
};

// The objects the registered classes hand out: the test's own.
CComPtr<FakeInput>& CurrentInput() {
    static CComPtr<FakeInput> input;
    return input;
}
CComPtr<FakeMonitor>& CurrentMonitor() {
    static CComPtr<FakeMonitor> monitor;
    return monitor;
}
template <class T>
HRESULT HandOut(CComPtr<T>& object, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return object ? object->QueryInterface(iid, out) : E_FAIL;
}

// The frame a pattern sample names; -1 for silence.
std::int64_t FrameOf(float sample) { return std::int64_t(std::lround(sample / kPatternStep)) - 1; }

class CaptureThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterAnalyzerControls();
        RegisterStaticClass(CLSID_FakeInput, [](REFIID iid, void** out) { return HandOut(CurrentInput(), iid, out); });
        RegisterStaticClass(CLSID_FakeMonitor, [](REFIID iid, void** out) { return HandOut(CurrentMonitor(), iid, out); });
        input = CurrentInput() = MakeComObject<FakeInput>();
        monitor = CurrentMonitor() = MakeComObject<FakeMonitor>();
        writer = MakeComObject<FakeWriter>();
        context.writer = static_cast<IWaveSink*>(writer.p);
        context.inputDriver = CLSID_FakeInput;
        context.monitorDriver = CLSID_FakeMonitor;
        context.monitorDevice = 3;
        context.sampleRate = kRate;
        context.channels = 2;
        // The pattern must reach the writer as it was read.
        context.dcCorrection = false;
        ASSERT_EQ(meterUnknown.CoCreateInstance(CLSID_LevelMeterCtrl), S_OK);
        ASSERT_EQ(timeUnknown.CoCreateInstance(CLSID_PositionDisplayCtrl), S_OK);
        context.levelMeter = CComQIPtr<IAnalyzer>(meterUnknown);
        context.timeDisplay = CComQIPtr<IAnalyzer>(timeUnknown);
        meter = dynamic_cast<LevelMeterControl*>(context.levelMeter.p);
        time = dynamic_cast<PositionDisplayControl*>(context.timeDisplay.p);
        ASSERT_TRUE(meter && time);
    }
    void TearDown() override {
        capture.Stop();
        CurrentInput().Release();
        CurrentMonitor().Release();
        UnregisterStaticClass(CLSID_FakeInput);
        UnregisterStaticClass(CLSID_FakeMonitor);
    }

    // Draws the analyzers as the page's timer does until `done`; false when it never
    // came (the limit only ends a test that would hang).
    bool DrawUntil(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            meter->Tick(5);
            time->Tick(5);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Lets the thread capture `blocks` more blocks.
    bool CaptureBlocks(int blocks) {
        const std::int64_t target = context.framesCaptured + blocks * kBlock;
        return DrawUntil([&] { return context.framesCaptured >= target; });
    }
    // Stops the capture from another thread so that a stop that hangs fails the test.
    bool StopsWithin(std::chrono::seconds limit) {
        auto stopped = std::async(std::launch::async, [this] { capture.Stop(); });
        return stopped.wait_for(limit) == std::future_status::ready;
    }

    CaptureContext context;
    CCaptureThread capture;  // after the context: joined before it goes
    CComPtr<FakeInput> input;
    CComPtr<FakeMonitor> monitor;
    CComPtr<FakeWriter> writer;
    CComPtr<IUnknown> meterUnknown, timeUnknown;
    LevelMeterControl* meter = nullptr;
    PositionDisplayControl* time = nullptr;
};

TEST_F(CaptureThreadTest, RecordAndPauseFromThePageWriteWholeBlocksOfTheDriversFramesInOrder) {
    input->dropped = 123;
    capture.Start(context);
    ASSERT_TRUE(DrawUntil([&] { return context.started.load(); }));
    EXPECT_EQ(writer->sink.opened, 1);
    EXPECT_TRUE(writer->sink.openedDurable) << "a take must outlive a crash of the machine";
    EXPECT_EQ(writer->sink.rate, kRate);
    ASSERT_TRUE(CaptureBlocks(2));
    EXPECT_EQ(context.framesWritten, 0) << "nothing is written before Record";
    context.recording = true;
    ASSERT_TRUE(DrawUntil([&] { return context.framesWritten >= 3 * kBlock; }));
    context.recording = false;
    ASSERT_TRUE(CaptureBlocks(3));
    const std::int64_t firstSpan = context.framesWritten;
    context.recording = true;
    ASSERT_TRUE(DrawUntil([&] { return context.framesWritten >= firstSpan + 2 * kBlock; }));
    ASSERT_TRUE(StopsWithin(std::chrono::seconds(10)));
    EXPECT_TRUE(context.ended);
    EXPECT_EQ(context.result, S_OK);
    EXPECT_EQ(writer->sink.closed, 1);
    EXPECT_EQ(input->cursorsClosed, 1);
    EXPECT_EQ(context.framesDropped, 123) << "the driver's lost frames reach the page";

    // Every block whole, the frames consecutive within each span and the two spans apart.
    const auto blocks = writer->sink.Blocks();
    std::vector<std::int64_t> frames;
    for (const auto& b : blocks) {
        ASSERT_EQ(std::int64_t(b.size()), 2 * kBlock);
        for (std::size_t i = 0; i < b.size(); i += 2) {
            frames.push_back(FrameOf(b[i]));
            ASSERT_EQ(b[i + 1], -b[i]);
        }
    }
    ASSERT_EQ(std::int64_t(frames.size()), context.framesWritten.load());
    int gaps = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        ASSERT_GT(frames[i], frames[i - 1]);
        if (frames[i] != frames[i - 1] + 1) ++gaps;
    }
    EXPECT_EQ(gaps, 1) << "the paused blocks are missing, nothing else";
    EXPECT_GE(frames.front(), 2 * kBlock);
}

TEST_F(CaptureThreadTest, FeedsTheLevelMeterAndTimeDisplayWhileThePageDrawsThemAndTakesItsGain) {
    input->level = 0.25f;
    capture.Start(context);
    context.recording = true;
    // −12 dBFS on both channels, and the time display at the frames written.
    ASSERT_TRUE(DrawUntil([&] {
        const auto& channels = meter->Model().Channels();
        return channels.size() == 2 && channels[0].heldDb > -12.1 && channels[1].heldDb > -12.1;
    }));
    for (const auto& channel : meter->Model().Channels()) EXPECT_NEAR(channel.heldDb, -12.04, 0.05);
    EXPECT_FLOAT_EQ(context.heldPeak, 0.25f);
    ASSERT_TRUE(DrawUntil([&] { return time->Model().Position() >= 2 * kBlock; }));
    EXPECT_EQ(time->Model().Rate(), kRate);

    // The page's fader: four times the gain takes the input to full scale.
    context.gain = 4.0f;
    ASSERT_TRUE(DrawUntil([&] { return context.heldPeak >= 1.0f; }));
    ASSERT_TRUE(CaptureBlocks(1));
    EXPECT_FLOAT_EQ(context.blockPeak, 1.0f);
    ASSERT_TRUE(StopsWithin(std::chrono::seconds(10)));
    const auto blocks = writer->sink.Blocks();
    ASSERT_FALSE(blocks.empty());
    EXPECT_FLOAT_EQ(std::fabs(blocks.back().front()), 1.0f) << "the gain reaches the take too";
}

TEST_F(CaptureThreadTest, MonitorsThroughTheDriverOrThePlaybackDeviceAsThePageSwitchesIt) {
    struct Case {
        const char* name;
        bool driverMonitors;
    } cases[] = {{"the driver monitors itself", true}, {"through the playback device", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input = CurrentInput() = MakeComObject<FakeInput>();
        monitor = CurrentMonitor() = MakeComObject<FakeMonitor>();
        input->monitors = c.driverMonitors;
        capture.Start(context);
        ASSERT_TRUE(CaptureBlocks(1));
        EXPECT_FALSE(input->monitoring);
        context.monitor = true;
        if (c.driverMonitors) {
            ASSERT_TRUE(DrawUntil([&] { return input->monitoring.load(); }));
        } else {
            // The first block opens the output, the next ones play.
            ASSERT_TRUE(DrawUntil([&] { return monitor->sink.Blocks().size() >= 2; }));
            EXPECT_EQ(monitor->device, 3);
            EXPECT_EQ(monitor->sink.opened, 1);
            EXPECT_EQ(monitor->sink.rate, kRate);
        }
        context.monitor = false;
        ASSERT_TRUE(CaptureBlocks(2));
        const std::size_t played = monitor->sink.Blocks().size();
        ASSERT_TRUE(CaptureBlocks(2));
        EXPECT_EQ(monitor->sink.Blocks().size(), played) << "nothing plays once it is off";
        EXPECT_FALSE(input->monitoring);
        ASSERT_TRUE(StopsWithin(std::chrono::seconds(10)));
        EXPECT_EQ(monitor->sink.closed, c.driverMonitors ? 0 : 1);
        if (c.driverMonitors) {
            EXPECT_GE(input->monitorCalls, 4) << "told for every block";
        }
    }
}

TEST_F(CaptureThreadTest, EndsOrStopsOnEveryWayOutClosesWhatItOpenedAndStartsAfresh) {
    struct Case {
        const char* name;
        std::function<void(FakeInput&, FakeSink&, CaptureContext&)> arrange;
        HRESULT result;        // S_OK: stopped by the page
        bool writerOpened;
        std::int64_t written;  // blocks; -1: the silent blocks of reads that timed out
        const char* driverText;
    } cases[] = {
        {"stopped while the driver holds its audio back", [](FakeInput& in, FakeSink&, CaptureContext&) { in.Hold(true); }, S_OK, true,
         -1, "keine Daten"},
        {"a read that fails", [](FakeInput& in, FakeSink&, CaptureContext&) { in.failReadAfter = 4; }, E_FAIL, true, 4, "Lesefehler"},
        {"a full disk", [](FakeInput&, FakeSink& sink, CaptureContext&) { sink.failAfter = 2; }, STG_E_MEDIUMFULL, true, 2, ""},
        {"a driver that cannot be made", [](FakeInput&, FakeSink&, CaptureContext& ctx) { ctx.inputDriver = CLSID_NoSuchDriver; },
         REGDB_E_CLASSNOTREG, false, 0, ""},
        {"a device that refuses the format", [](FakeInput& in, FakeSink&, CaptureContext&) { in.selectResult = E_INVALIDARG; },
         E_INVALIDARG, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input = CurrentInput() = MakeComObject<FakeInput>();
        writer = MakeComObject<FakeWriter>();
        context.writer = static_cast<IWaveSink*>(writer.p);
        context.inputDriver = CLSID_FakeInput;
        context.ResetProgress();
        context.recording = true;
        c.arrange(*input, writer->sink, context);
        capture.Start(context);
        if (c.result == S_OK) {
            ASSERT_TRUE(DrawUntil([&] { return context.readTimeouts > 0; }));
        } else {
            ASSERT_TRUE(DrawUntil([&] { return context.result < 0; }));
        }
        ASSERT_TRUE(StopsWithin(std::chrono::seconds(10))) << "the page would hang";
        EXPECT_FALSE(capture.IsRunning());
        EXPECT_EQ(context.result, c.result);
        EXPECT_EQ(context.ended, c.result == S_OK);
        EXPECT_EQ(writer->sink.opened, c.writerOpened ? 1 : 0);
        EXPECT_EQ(writer->sink.closed, writer->sink.opened) << "what was written stays a finished take";
        const auto blocks = writer->sink.Blocks();
        EXPECT_EQ(context.framesWritten, std::int64_t(blocks.size()) * kBlock);
        if (c.written >= 0) {
            EXPECT_EQ(std::int64_t(blocks.size()), c.written);
        }
        EXPECT_EQ(context.DriverText(), c.driverText);

        // Put right, as Discard does: a fresh thread captures at once.
        input->Hold(false);
        input->failReadAfter = -1;
        input->selectResult = S_OK;
        writer->sink.failAfter = 1 << 30;
        context.inputDriver = CLSID_FakeInput;
        context.ResetProgress();
        capture.Start(context);
        ASSERT_TRUE(CaptureBlocks(1));
        EXPECT_GE(context.result, 0);
        ASSERT_TRUE(StopsWithin(std::chrono::seconds(10)));
    }
}

}  // namespace
}  // namespace capturethreadtest
