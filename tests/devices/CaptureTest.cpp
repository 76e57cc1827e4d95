// Capture: the null input's block sizes, reads that wait for their whole block or time
// out with silence, the one-cursor rule, and the shared input of the duplex output.
#include <atomic>

#include "DeviceTestSupport.h"
#include "sonorith/devices/SoundCard.h"
#include "sonorith/devices/StreamEngine.h"

using namespace devtest;
using namespace sonorith::devices;

namespace {

// Pre-fills every sample with a non-zero value, so a read that leaves any element untouched shows
// up as a non-silent or stale sample.
CSafeArray Filled(std::size_t samples, float value) {
    CSafeArray a(VT_R4, static_cast<ULONG>(samples));
    std::fill_n(a.data<float>(), samples, value);
    return a;
}

bool AllZero(const CSafeArray& a) {
    return std::all_of(a.data<float>(), a.data<float>() + a.size(), [](float v) { return v == 0.0f; });
}

// Time passes before the reads and then stands still, so every read finds its audio
// due and none can run into its timeout.
void ReadBlocks(IWaveData* data, std::shared_ptr<ManualClock> clock, LONG rate, SHORT channels,
                std::size_t samples, int blocks) {
    // Read requires the cursor that Open hands out; the test only checks that it is non-zero, not
    // what value it has.
    LONGLONG cursor = 0;
    ASSERT_EQ(data->Open(&cursor), S_OK);
    EXPECT_NE(cursor, 0);
    const std::int64_t frames = static_cast<std::int64_t>(samples) / channels;
    // Moves the manual clock past the time of all blocks, plus a margin, before the first read.
    // Example: 44100 Hz stereo with 3528 samples is 1764 frames, and ten blocks of that take 17640
    // × kNanosPerSecond / 44100, which is 0.4 seconds.
    clock->Advance(blocks * frames * kNanosPerSecond / rate + 20000000);
    for (int i = 0; i < blocks; ++i) {
        CSafeArray block = Filled(samples, 1.0f);
        ASSERT_EQ(data->Read(cursor, block), S_OK) << "block " << i;
        ASSERT_EQ(block.size(), samples) << "the array keeps its size";
        EXPECT_TRUE(AllZero(block)) << "the null device records silence";
    }
    LONGLONG length = 0;
    ASSERT_EQ(data->GetLength(&length), S_OK);
    // The length counts frames, not samples: each block adds samples / channels frames.
    EXPECT_EQ(length, blocks * frames);
    EXPECT_EQ(data->Close(cursor), S_OK);
}

TEST(NullCapture, DeliversTheRequestedBlockSizes) {
    struct Case {
        LONG rate;
        SHORT channels;
        std::size_t samples;
    };
    // The recording page reads rate / 25 frames, the track recorder 1024 samples.
    for (Case c : {Case{44100, 2, 44100 / 25 * 2}, {48000, 1, 48000 / 25}, {8000, 2, 8000 / 25 * 2},
                   {44100, 2, 1024}, {22050, 1, 1024}, {96000, 8, 1024}}) {
        // Each case reports its rate, channels and block size, so a failure names the format that
        // broke.
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.samples);
        auto clock = std::make_shared<ManualClock>();
        CComPtr<IAudioInputDriver> input = CreateInputDriver(DriverKind::Null, clock);
        ASSERT_EQ(input->Open(c.rate, c.channels, 16), S_OK);
        ASSERT_EQ(input->SelectDevice(0), S_OK);
        CComQIPtr<IWaveData> data(input.p);
        ASSERT_TRUE(data);
        input.Release();  // the captured stream keeps the driver alive
        LONG rate = 0;
        SHORT channels = 0;
        ASSERT_EQ(data->GetFormat(&rate, &channels), S_OK);
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(channels, c.channels);
        ReadBlocks(data, clock, c.rate, c.channels, c.samples, 10);
    }
}

TEST(Capture, AReadWaitsForItsWholeBlockAndTimesOutWithSilence) {
    auto clock = std::make_shared<ManualClock>();
    StreamCallback* device = nullptr;
    StreamEngine::Options o = PushedDevice(clock, &device);
    o.playback = false;
    StreamEngine engine(std::move(o));
    // At 1000 Hz stereo, a 200-sample block holds 100 frames.
    ASSERT_EQ(engine.SetCaptureFormat({1000, 2, 16}), S_OK);
    LONGLONG cursor = 0;
    ASSERT_EQ(engine.OpenCursor(&cursor), S_OK);
    ASSERT_NE(device, nullptr);

    std::vector<float> input(2 * 110);
    // Values 0.001 × (i + 1) are distinct and non-zero, so silence, reordering or a dropped frame
    // in the later block is detectable.
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = 0.001f * static_cast<float>(i + 1);
    device->OnBuffer(input.data(), nullptr, 50, 0);  // half a block

    // 100 frames at 1000 Hz: a block period of 100 ms, so the read gives up after 400 ms.
    CSafeArray block = Filled(200, 9.0f);
    std::atomic<bool> done{false};
    std::atomic<HRESULT> result{S_OK};
    // The read blocks until its whole block is in or it times out. It runs on its own thread so
    // that the main thread can keep moving the manual clock.
    std::thread reader([&] {
        result = engine.Read(cursor, block);
        done = true;
    });
    // The clock moves 50 ms per poll only while the read is still waiting. The read therefore
    // gives up after about eight steps (400 ms).
    const bool ended = testcommon::WaitFor([&] {
        if (done) return true;
        clock->AdvanceMilliseconds(50);
        return false;
    });
    reader.join();
    ASSERT_TRUE(ended) << "the read did not give up";
    // S_FALSE marks a read that timed out; the whole block is then overwritten with zeros.
    EXPECT_EQ(result.load(), S_FALSE);
    EXPECT_TRUE(AllZero(block)) << "a stall costs silence, never stale audio";
    // A timed-out read counts no frames.
    EXPECT_EQ(engine.FramesRead(), 0);

    // The half block was kept: with the rest it makes the next block, in order.
    device->OnBuffer(input.data() + 100, nullptr, 60, 0);
    ASSERT_EQ(engine.Read(cursor, block), S_OK);
    // The 50 kept frames and the first 50 of the new 60 fill samples 0–199 exactly. The remaining
    // 10 frames stay queued.
    for (std::size_t i = 0; i < 200; ++i) ASSERT_EQ(block.data<float>()[i], input[i]) << i;
    EXPECT_EQ(engine.FramesRead(), 100);
    EXPECT_EQ(engine.CloseCursor(cursor), S_OK);
}

// A device paced by the system clock whose thread, once, does not get its turn for a
// while, as on a busy machine; its samples count the frames.
class LateClockedStream final : public DeviceStream {
public:
    LateClockedStream(StreamCallback* callback, int rate, std::int64_t lateAt) {
        clock_->Join();
        thread_ = std::jthread([=, this](std::stop_token stop) {
            // step is the number of frames in 10 ms; at 1000 Hz that is 10.
            const std::int64_t start = clock_->Now(), step = rate / 100;
            std::int64_t done = 0;
            bool late = false;
            std::vector<float> in;
            while (!stop.stop_requested()) {
                // The stall happens once, after lateAt frames, and the flag keeps it from
                // repeating.
                if (!late && done >= lateAt) {
                    late = true;
                    std::this_thread::sleep_for(std::chrono::seconds(1));  // descheduled
                }
                // Frames due by the clock, less those already delivered. After the one-second
                // sleep this is about a second's worth, delivered at once to catch up.
                const std::int64_t due = (clock_->Now() - start) * rate / kNanosPerSecond - done;
                for (std::int64_t n = 0; n < due; ++n, ++done) {
                    in = {float(done), float(done)};
                    callback->OnBuffer(in.data(), nullptr, 1, 0);
                }
                // Sleeps until the next step of frames is due. A false return ends the loop.
                if (!clock_->SleepUntil(start + (done + step) * kNanosPerSecond / rate, stop)) break;
            }
            clock_->Leave();
        });
    }
    ~LateClockedStream() override { Stop(); }
    // Requests stop and joins the thread, so no callback reaches the engine after Stop.
    void Stop() override {
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
    }
    bool CanStall() const override { return false; }

private:
    std::shared_ptr<Clock> clock_ = SystemClock();
    std::jthread thread_;
};

TEST(Capture, AClockedDevicesLateThreadCostsNoSilence) {
    constexpr int kRate = 1000;
    StreamEngine::Options o;
    o.playback = false;
    o.clock = SystemClock();
    o.start = [](const StreamConfig& config, StreamCallback* cb, std::string*) {
        // lateAt is 2 × 1000 / 10 = 200 frames, so the thread stalls after about 200 ms of audio.
        return std::make_unique<LateClockedStream>(cb, config.rate, 2 * kRate / 10);
    };
    StreamEngine engine(std::move(o));
    ASSERT_EQ(engine.SetCaptureFormat({kRate, 2, 16}), S_OK);
    LONGLONG cursor = 0;
    ASSERT_EQ(engine.OpenCursor(&cursor), S_OK);
    // Blocks of 100 ms: a read gives up after 400 ms, the thread is away for a second.
    float frame = -1.0f;
    // Six 100-frame blocks run past frame 200, where the stall falls, into the catch-up burst.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        CSafeArray block = Filled(200, -1.0f);
        ASSERT_EQ(engine.Read(cursor, block), S_OK);
        // The first frame's index depends on where the engine starts taking input. Every later
        // frame must follow it by exactly one.
        if (i == 0) frame = block.data<float>()[0];
        // Only the left channel (even index) is checked. A zero or a gap anywhere breaks the +1
        // sequence.
        for (std::size_t f = 0; f < 100; ++f, frame += 1.0f) ASSERT_EQ(block.data<float>()[2 * f], frame) << f;
    }
    EXPECT_EQ(engine.CloseCursor(cursor), S_OK);
}

TEST(Capture, OneCursorReadsWholeFramesOfAnOpenedFormat) {
    auto clock = std::make_shared<ManualClock>();
    CComPtr<IAudioInputDriver> input = CreateInputDriver(DriverKind::Null, clock);
    CComQIPtr<IWaveData> data(input.p);
    LONGLONG cursor = 0;
    // Opening a cursor before any format is set fails.
    EXPECT_EQ(data->Open(&cursor), E_UNEXPECTED) << "no format opened yet";
    LONG rate = -1;
    SHORT channels = -1;
    ASSERT_EQ(data->GetFormat(&rate, &channels), S_OK);
    // With no format opened, GetFormat still succeeds and reports zero channels.
    EXPECT_EQ(channels, 0);

    struct Format {
        LONG rate;
        SHORT channels, bits;
    };
    // Each of these is rejected: rate 0, zero channels, nine channels, 7 bits, and 900 Hz.
    for (Format f : {Format{0, 2, 16}, {44100, 0, 16}, {44100, 9, 16}, {44100, 2, 7}, {900, 1, 16}})
        EXPECT_EQ(input->Open(f.rate, f.channels, f.bits), E_INVALIDARG);
    EXPECT_EQ(input->SelectDevice(-1), E_INVALIDARG);

    // 24 bits is accepted here even though every read delivers floats.
    ASSERT_EQ(input->Open(8000, 2, 24), S_OK);
    ASSERT_EQ(data->Open(&cursor), S_OK);
    LONGLONG second = 0;
    EXPECT_EQ(data->Open(&second), E_UNEXPECTED) << "one reader at a time";
    // 33 samples cannot be divided into stereo frames.
    CSafeArray odd = Filled(33, 0.0f);
    EXPECT_EQ(data->Read(cursor, odd), E_INVALIDARG) << "not whole stereo frames";
    CSafeArray block = Filled(64, 0.0f);
    // A cursor value other than the open one is refused.
    EXPECT_EQ(data->Read(cursor + 1, block), E_INVALIDARG);
    EXPECT_EQ(data->Read(cursor, nullptr), E_POINTER);
    EXPECT_EQ(data->Seek(cursor, 0), E_NOTIMPL);
    ASSERT_EQ(data->Close(cursor), S_OK);
    EXPECT_EQ(data->Read(cursor, block), E_INVALIDARG) << "closed";
    // Closing the same cursor twice fails the second time.
    EXPECT_EQ(data->Close(cursor), E_INVALIDARG);

    ASSERT_EQ(data->Open(&second), S_OK) << "a closed cursor makes room for the next";
    // A fresh cursor never reuses the value of the closed one.
    EXPECT_NE(second, cursor);
    EXPECT_EQ(data->Close(second), S_OK);

    EXPECT_FALSE(CComQIPtr<IRecordMonitor>(input.p)) << "only the duplex driver monitors by itself";
}

// The rest needs a machine without a sound card, where the sound card drivers fall back
// to the null device.
class WithoutSoundCard : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips when either an output or an input device is listed, since the fallback to the null
        // device would not happen.
        if (!ListSoundDevices(DeviceKind::Output).empty() || !ListSoundDevices(DeviceKind::Input).empty())
            GTEST_SKIP() << "this machine has a sound card";
    }
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

TEST_F(WithoutSoundCard, TheDefaultRecordingDriverRecordsSilenceAndSaysWhy) {
    CComPtr<IAudioInputDriver> input = CreateInputDriver(DriverKind::SoundCard, clock);
    LONG count = -1;
    ASSERT_EQ(CComQIPtr<IDriverInfo>(input.p)->GetDeviceCount(&count), S_OK);
    EXPECT_EQ(count, 0);
    HRESULT hr = S_FALSE;
    // The status text reports the missing sound card, and GetStatusText itself succeeds.
    EXPECT_NE(Status(input, &hr).find("Keine Soundkarte"), std::string::npos);
    EXPECT_EQ(hr, S_OK);
    ASSERT_EQ(input->Open(44100, 2, 16), S_OK);
    // S_FALSE: the requested device is not there, but the driver still opens on the null device.
    EXPECT_EQ(input->SelectDevice(0), S_FALSE) << "a stored device that is not there";
    // 1764 × 2 samples is 44100 / 25 stereo frames, the recording page's block.
    ReadBlocks(CComQIPtr<IWaveData>(input.p), clock, 44100, 2, 1764 * 2, 5);
}

TEST_F(WithoutSoundCard, TheDuplexOutputSharesItsInputAtThePlaybackRate) {
    CComPtr<IAudioOutputDriver> output = CreateOutputDriver(DriverKind::Duplex, clock);
    CComQIPtr<ISharedInput> shared(output.p);
    CComQIPtr<IWaveData> data(output.p);
    ASSERT_TRUE(shared && data);
    // Zero channels are rejected.
    EXPECT_EQ(shared->Open(0, 16), E_INVALIDARG);
    ASSERT_EQ(output->SetPlaybackFormat(8000, 2, 16), S_OK);
    // The shared input opens mono at the 8000 Hz set as the playback rate, as GetFormat then
    // shows.
    ASSERT_EQ(shared->Open(1, 16), S_OK);
    LONG rate = 0;
    SHORT channels = 0;
    ASSERT_EQ(data->GetFormat(&rate, &channels), S_OK);
    EXPECT_EQ(rate, 8000);
    EXPECT_EQ(channels, 1);

    // Playing and recording at once on the one device.
    CComQIPtr<IWaveSink> sink(output.p);
    ASSERT_EQ(sink->Open(), S_OK);
    CSafeArray block = Ramp(2 * 400);
    ASSERT_EQ(sink->Write(block), S_OK);
    // The clock advance inside ReadBlocks also drives playback of the 400 written frames. The play
    // position therefore moves while the input is read.
    ReadBlocks(data, clock, 8000, 1, 1024, 4);
    EXPECT_GT(PlayPosition(output), 0);

    EXPECT_NE(Status(output).find("Keine Soundkarte"), std::string::npos);
    // A separate input driver of the duplex kind offers monitoring, unlike the null input driver.
    CComPtr<IAudioInputDriver> input = CreateInputDriver(DriverKind::Duplex, clock);
    CComQIPtr<IRecordMonitor> monitor(input.p);
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->EnableMonitoring(VARIANT_TRUE), S_OK);
}

}  // namespace
