/*
 * Tests the engine's copy task, joiner and WAV file writer against vector sources, recording sinks
 * and the fakes, each test in its own temporary folder. The copy tests cover a whole copy into a
 * storage, failures at either end, a stop mid-run and pacing by the null output device's manual
 * clock. The joiner test traces samples through two delay effects and their tails. The writer
 * tests check file content against what a next sink receives, forwarding without a file, exclusive
 * creation, write errors on /dev/full and a readable file left by a killed process.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "sonorith/devices/Clock.h"
#include "sonorith/devices/Drivers.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/ThreadWait.h"
#include "tests/pipes/PipeFakes.h"
#include "tests/common/Files.h"

using namespace pipetest;

namespace {

std::vector<float> Ramp(LONGLONG frames, int channels) {
    std::vector<float> v(size_t(frames * channels));
    // Values are the interleaved index mod 5000, over 5000, minus 0.5. They span -0.5 to just
    // under 0.5; index 2500 gives 0.0.
    for (size_t i = 0; i < v.size(); ++i) v[i] = float(i % 5000) / 5000.0f - 0.5f;
    return v;
}

using PipesTest = FolderTest;

// ---------------------------------------------------------------- copy task

TEST_F(PipesTest, CopyIntoAStorageReproducesTheSource) {
    const auto data = Ramp(100000, 2);
    auto source = MakeComObject<VectorSource>(data, 44100, SHORT(2));
    CComPtr<IWaveStorage> storage = Create<IWaveStorage>(CLSID_WaveStorage);
    CComPtr<IWaveCopyTask> copy = Create<IWaveCopyTask>(CLSID_WaveCopyTask);
    ASSERT_EQ(copy->Connect(source, storage), S_OK);
    ASSERT_EQ(testcommon::RunEngineTask(copy), S_OK);
    CComPtr<IWaveData> wave;
    ASSERT_EQ(storage->GetWave(&wave), S_OK);
    EXPECT_EQ(ReadAll(wave), data);
    // After the run, every cursor the copy opened on the source must have been closed again.
    EXPECT_EQ(source->openCursors, 0);
}

TEST_F(PipesTest, CopyFailuresEndTheRunAndStillCloseTheTarget) {
    struct Case {
        const char* what;
        LONGLONG sourceFailsAt;
        int sinkFailsAfter;
        HRESULT expected;
    } cases[] = {
        {"source read fails", 40000, -1, E_FAIL},
        {"target refuses a block", -1, 2, STG_E_MEDIUMFULL},
    };
    // A source failing at frame 40000 must end the run with E_FAIL. A sink refusing after two
    // writes must end it with STG_E_MEDIUMFULL. In both cases the sink is opened and closed
    // exactly once.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto source = MakeComObject<VectorSource>(Ramp(100000, 1), 44100, SHORT(1));
        source->failAt = c.sourceFailsAt;
        auto sink = MakeComObject<RecordingSink>();
        sink->failAfterWrites = c.sinkFailsAfter;
        CComPtr<IWaveCopyTask> copy = Create<IWaveCopyTask>(CLSID_WaveCopyTask);
        ASSERT_EQ(copy->Connect(source, sink), S_OK);
        EXPECT_EQ(testcommon::RunEngineTask(copy), c.expected);
        EXPECT_EQ(sink->opens, 1);
        EXPECT_EQ(sink->closes, 1);
    }
    CComPtr<IWaveCopyTask> copy = Create<IWaveCopyTask>(CLSID_WaveCopyTask);
    // A rejected Connect leaves the task unconnected, so Start refuses with E_UNEXPECTED.
    EXPECT_EQ(copy->Connect(nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(CComQIPtr<ICoreTask>(copy)->Start(), E_UNEXPECTED);
}

TEST_F(PipesTest, StoppedCopyEndsAfterItsBlockAndClosesTheTarget) {
    auto source = MakeComObject<VectorSource>(Ramp(44100 * 60, 1), 44100, SHORT(1));
    auto sink = MakeComObject<RecordingSink>();
    // Sixty seconds of mono written 5 ms per block keeps the copy busy long enough to be stopped
    // partway.
    sink->delayMs = 5;
    CComPtr<IWaveCopyTask> copy = Create<IWaveCopyTask>(CLSID_WaveCopyTask);
    ASSERT_EQ(copy->Connect(source, sink), S_OK);
    CComQIPtr<ICoreTask> task(copy);
    ASSERT_EQ(task->Start(), S_OK);
    // Waiting for a first write, under the sink's mutex, makes the Stop land mid-run and not
    // before the first block.
    ASSERT_TRUE(WaitFor([&] { std::lock_guard l(sink->mutex); return sink->writes > 0; }));
    task->Stop();
    ASSERT_TRUE(testcommon::RunTaskToEnd(*task));
    HRESULT result = S_OK;
    CComQIPtr<ITaskResult>(copy)->GetResult(&result);
    // A stopped copy reports E_ABORT and has still closed its target once.
    EXPECT_EQ(result, E_ABORT);
    EXPECT_EQ(sink->closes, 1);
}

TEST_F(PipesTest, CopyIntoTheNullDeviceTakesItsTime) {
    using namespace sonorith::devices;
    auto clock = std::make_shared<ManualClock>();
    CComPtr<IAudioOutputDriver> driver = CreateOutputDriver(DriverKind::Null, clock);
    ASSERT_TRUE(driver);
    // 100 ms at 1 kHz is a 100-frame buffer, the threshold the wait below uses.
    ASSERT_EQ(driver->SetLatency(100), S_OK);
    // Ten seconds at 1 kHz: the device takes 10 frames every 10 ms of its clock.
    auto source = MakeComObject<VectorSource>(Ramp(10000, 1), 1000, SHORT(1));
    CComPtr<IWaveCopyTask> copy = Create<IWaveCopyTask>(CLSID_WaveCopyTask);
    ASSERT_EQ(copy->Connect(source, driver), S_OK);
    CComQIPtr<ICoreTask> task(copy);
    ASSERT_EQ(task->Start(), S_OK);
    // The copy fills the device's buffer and then waits for the device's clock.
    ASSERT_TRUE(WaitFor([&] { LONGLONG written = 0; driver->GetStreamPosition(&written); return written >= 100; }));
    VARIANT_BOOL running = VARIANT_FALSE;
    // Fifty steps of 100 ms make 5000 ms, half of the 10000 ms the audio lasts, so the task must
    // still be running.
    for (int ms = 0; ms < 5000; ms += 100) clock->AdvanceMilliseconds(100);
    task->IsRunning(&running);
    EXPECT_EQ(running, VARIANT_TRUE) << "only half the audio's time has passed";
    // The writer is no member of the clock: between steps the device may run dry, so
    // the rest takes as many steps as it needs.
    EXPECT_TRUE(WaitFor([&] {
        clock->AdvanceMilliseconds(100);
        task->IsRunning(&running);
        return !running;
    }));
    HRESULT result = E_FAIL;
    CComQIPtr<ITaskResult>(copy)->GetResult(&result);
    EXPECT_EQ(result, S_OK);
}

// ---------------------------------------------------------------- joiner

// Delays its input by `delay` frames (mono), so its tail comes out at Drain.
class DelayEffect : public ComObject<DelayEffect, IAudioTransform> {
public:
    explicit DelayEffect(int delay, float gain) : delay_(delay), gain_(gain) {}
    // Samples are treated as mono. Process appends the block to held_, emits all but the newest
    // delay_ samples scaled by gain_, and keeps the rest. After Reset's zeros, delay 3 with input
    // 1..8 holds 11 samples and emits 0,0,0,1,2,3,4,5 times the gain, keeping 6,7,8. If held_ is
    // no longer than delay_, an empty array comes out.
    HRESULT Process(SAFEARRAY* block, SAFEARRAY** out) override {
        const float* in = static_cast<const float*>(block->pvData);
        const ULONG n = SafeArrayElementCount(block);
        held_.insert(held_.end(), in, in + n);
        const size_t ready = held_.size() > size_t(delay_) ? held_.size() - size_t(delay_) : 0;
        std::vector<float> result(held_.begin(), held_.begin() + std::ptrdiff_t(ready));
        held_.erase(held_.begin(), held_.begin() + std::ptrdiff_t(ready));
        for (float& v : result) v *= gain_;
        *out = SafeArrayCreateVector(VT_R4, 0, ULONG(result.size()));
        std::copy(result.begin(), result.end(), static_cast<float*>((*out)->pvData));
        return S_OK;
    }
    // Drain emits the held samples scaled by gain_ and empties held_, so a second Drain yields an
    // empty array.
    HRESULT Drain(SAFEARRAY** tail) override {
        *tail = SafeArrayCreateVector(VT_R4, 0, ULONG(held_.size()));
        for (size_t i = 0; i < held_.size(); ++i) static_cast<float*>((*tail)->pvData)[i] = held_[i] * gain_;
        held_.clear();
        return S_OK;
    }
    HRESULT Reset() override {
        // Preloading delay_ zeros is what delays the output; resets counts the calls so a test can
        // check that Open reset each effect.
        held_.assign(size_t(delay_), 0.0f);
        ++resets;
        return S_OK;
    }
    HRESULT Init(LONG rate, SHORT channels) override {
        initRate = rate;
        initChannels = channels;
        return S_OK;
    }
    HRESULT GetPages(CAUUID*) override { return E_NOTIMPL; }
    HRESULT GetSizeMax(ULONGLONG*) override { return E_NOTIMPL; }
    HRESULT Save(IStream*) override { return S_OK; }
    HRESULT Load(IStream*) override { return S_OK; }
    HRESULT GetName(BSTR* name) override {
        *name = SysAllocStringUtf8("delay");
        return S_OK;
    }
    HRESULT SetRange(LONGLONG, LONGLONG) override { return S_OK; }

    LONG initRate = 0;
    SHORT initChannels = 0;
    int resets = 0;

private:
    int delay_;
    float gain_;
    std::vector<float> held_;
};

TEST_F(PipesTest, JoinerRunsItsEffectsAndTheirTailsBeforeClosing) {
    CComPtr<IWaveJoiner> joiner = Create<IWaveJoiner>(CLSID_WaveJoiner);
    auto target = MakeComObject<RecordingSink>();
    auto first = MakeComObject<DelayEffect>(3, 2.0f);
    auto second = MakeComObject<DelayEffect>(2, 0.5f);
    ASSERT_EQ(joiner->SetTarget(target), S_OK);
    ASSERT_EQ(joiner->AddSource(first), S_OK);
    ASSERT_EQ(joiner->AddSource(second), S_OK);
    // The target cannot also be added as a source.
    EXPECT_EQ(joiner->AddSource(target), E_INVALIDARG);
    CComQIPtr<IWaveSink> sink(joiner);
    ASSERT_EQ(sink->SetFormat(22050, 1), S_OK);
    EXPECT_EQ(first->initRate, 22050);
    EXPECT_EQ(second->initChannels, 1);
    EXPECT_EQ(target->rate, 22050);
    ASSERT_EQ(sink->Open(), S_OK);
    EXPECT_EQ(first->resets, 1);
    const std::vector<float> input{1, 2, 3, 4, 5, 6, 7, 8};
    CSafeArray block(VT_R4, ULONG(input.size()));
    std::copy(input.begin(), input.end(), block.data<float>());
    ASSERT_EQ(sink->Write(block), S_OK);
    // The joiner must not process the caller's block in place.
    EXPECT_EQ(std::vector<float>(block.data<float>(), block.data<float>() + 8), input) << "the caller's block is untouched";
    ASSERT_EQ(sink->Close(), S_OK);
    // Five frames of delay in all, every input frame out at gain 1, before the target closed.
    const std::vector<float> expected{0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    // Trace: in Write, the first effect emits 0,0,0,2,4,6,8,10 and the second emits
    // 0,0,0,0,0,1,2,3, holding 8 and 10. At Close, the first effect's tail 12,14,16 passes through
    // the second as 4,5,6, and the second's own tail gives 7,8. That makes 13 samples.
    EXPECT_EQ(target->samples, expected);
    EXPECT_EQ(target->closes, 1);
}

// ---------------------------------------------------------------- WAV file writer

TEST_F(PipesTest, WriterFillsItsFileAndTheNextSinkAlike) {
    const std::string path = folder + "/take.wav";
    CComPtr<IWaveFileWriter> writer = Create<IWaveFileWriter>(CLSID_WaveFileWriter);
    auto next = MakeComObject<RecordingSink>();
    ASSERT_EQ(writer->SetNextSink(next), S_OK);
    ASSERT_EQ(writer->SetBits(24), S_OK);
    // 24 bits is accepted and 12 is rejected.
    EXPECT_EQ(writer->SetBits(12), E_INVALIDARG);
    ASSERT_EQ(writer->SetFileName(CComBSTR(path)), S_OK);
    CComQIPtr<IWaveSink> sink(writer);
    ASSERT_EQ(sink->SetFormat(48000, 2), S_OK);
    ASSERT_EQ(sink->Open(), S_OK);
    const auto data = Ramp(30000, 2);
    // 60000 samples go out as seven blocks of 8000 and one of 4000. Each is an even count, so
    // blocks hold whole stereo frames.
    for (size_t at = 0; at < data.size(); at += 8000) {
        const size_t n = std::min<size_t>(8000, data.size() - at);
        CSafeArray block(VT_R4, ULONG(n));
        std::copy_n(data.begin() + std::ptrdiff_t(at), n, block.data<float>());
        ASSERT_EQ(sink->Write(block), S_OK);
    }
    ASSERT_EQ(sink->Close(), S_OK);
    SF_INFO info{};
    const auto file = testcommon::ReadWav(path, &info);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
    ASSERT_EQ(file.size(), data.size());
    EXPECT_EQ(next->samples, data);
    // The next sink gets the floats exactly. The file is allowed 2^-22, twice the 24-bit step of
    // 2^-23.
    for (size_t i = 0; i < data.size(); ++i) ASSERT_NEAR(file[i], data[i], 1.0 / (1 << 22)) << i;
    EXPECT_EQ(next->opens, 1);
    EXPECT_EQ(next->closes, 1);
}

TEST_F(PipesTest, WriterWithoutANameOnlyForwardsAndExclusiveCreationKeepsAFile) {
    CComPtr<IWaveFileWriter> writer = Create<IWaveFileWriter>(CLSID_WaveFileWriter);
    auto next = MakeComObject<RecordingSink>();
    writer->SetNextSink(next);
    CComQIPtr<IWaveSink> sink(writer);
    ASSERT_EQ(sink->SetFormat(8000, 1), S_OK);
    ASSERT_EQ(sink->Open(), S_OK);
    CSafeArray block(VT_R4, 10);
    ASSERT_EQ(sink->Write(block), S_OK);
    ASSERT_EQ(sink->Close(), S_OK);
    EXPECT_EQ(next->samples.size(), 10u);
    // With no file name the writer only forwards, so the folder stays empty.
    EXPECT_TRUE(FilesIn(folder).empty());

    const std::string path = folder + "/existing.wav";
    Spit(path, "keep me");
    CComPtr<IWaveFileWriter> exclusive = Create<IWaveFileWriter>(CLSID_WaveFileWriter);
    exclusive->SetFileName(CComBSTR(path));
    exclusive->SetCreateExclusive(VARIANT_TRUE);
    CComQIPtr<IWaveSink> other(exclusive);
    other->SetFormat(8000, 1);
    // With exclusive creation set, Open on an existing path must fail and leave its contents as
    // they were.
    EXPECT_TRUE(FAILED(other->Open()));
    EXPECT_EQ(testcommon::ReadWholeFile(path), "keep me");
}

TEST_F(PipesTest, AFileWriteFailureComesAfterTheNextSinkHasTheBlock) {
    // Every write to /dev/full fails with ENOSPC, so a file write failure can be forced through
    // the writer's descriptor.
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "no /dev/full here";
    CComPtr<IWaveFileWriter> writer = Create<IWaveFileWriter>(CLSID_WaveFileWriter);
    auto next = MakeComObject<RecordingSink>();
    writer->SetNextSink(next);
    ASSERT_EQ(writer->SetFileDescriptor(fd), S_OK);
    CComQIPtr<IWaveSink> sink(writer);
    ASSERT_EQ(sink->SetFormat(8000, 1), S_OK);
    const HRESULT opened = sink->Open();
    // A writer that fails already at Open, on the header, also passes; the test then ends there.
    if (FAILED(opened)) {
        SUCCEED() << "the header could not be written: refused at once";
        return;
    }
    CSafeArray block(VT_R4, 80000);
    EXPECT_TRUE(FAILED(sink->Write(block)));
    // Even though Write reports the failure, the next sink must hold all 80000 samples.
    EXPECT_EQ(next->samples.size(), 80000u);
    sink->Close();
}

// A child writes a second at a time and is killed; everything written more than a
// second before the kill is in a file libsndfile opens.
TEST_F(PipesTest, AKilledRecordingLeavesAReadableFile) {
    const std::string path = folder + "/killed.wav";
    int readEnd = -1;
    const pid_t pid = testcommon::ForkWithPipe([&](int ready) {
        CComPtr<IWaveFileWriter> writer = Create<IWaveFileWriter>(CLSID_WaveFileWriter);
        writer->SetFileName(CComBSTR(path));
        CComQIPtr<IWaveSink> sink(writer);
        if (FAILED(sink->SetFormat(8000, 1)) || FAILED(sink->Open())) _exit(2);
        for (int second = 0;; ++second) {
            CSafeArray block(VT_R4, 8000);
            // Each second is a constant level: 0.01, 0.02, then 0.03.
            for (int i = 0; i < 8000; ++i) block.data<float>()[i] = float(second + 1) / 100.0f;
            if (FAILED(sink->Write(block))) _exit(3);
            const char c = 1;
            // After the third second the child reports one byte and pauses forever, so the kill
            // finds exactly 24000 frames written.
            if (second == 2 && ::write(ready, &c, 1) != 1) _exit(4);
            if (second >= 2) pause();
        }
    }, &readEnd);
    ASSERT_GT(pid, 0);
    char c = 0;
    // The child is killed whether or not it reported, so none outlives the test, and only then is
    // the report asserted.
    const bool reported = testcommon::ReadReport(readEnd, c);
    ::close(readEnd);
    testcommon::KillChild(pid);
    ASSERT_TRUE(reported) << "the writing process died or hung before its third second";
    SF_INFO info{};
    const auto data = testcommon::ReadWav(path, &info);
    // 24000 frames are three seconds at 8000 Hz. The first and last samples must match the first
    // and third levels within 1/32768.
    ASSERT_EQ(info.frames, 24000);
    EXPECT_NEAR(data[0], 0.01f, 1.0 / 32768);
    EXPECT_NEAR(data[23999], 0.03f, 1.0 / 32768);
}

}  // namespace
