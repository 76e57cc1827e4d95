// Normalize, DC offset, reverse and mute on a document, and the skeleton's rules:
// blocks of 16384 frames, engine failures and stops leave the document alone.
#include <algorithm>
#include <cmath>

#include "DocTestSupport.h"
#include "ProcessingFakes.h"
#include "processing/BasicTasks.h"
#include "tests/common/ThreadWait.h"

namespace {

using namespace doctest;
using namespace proctest;

// Runs a task to its end as the document and the view's timer do.
bool RunAsDocumentTask(CAudioDoc* doc, IAudioTask* task) {
    // The && stops at a refused start, so FinishDocumentTask runs only for a task the document
    // took; true means the task both started and was carried to its end.
    return doc->StartTask(task) && testcommon::FinishDocumentTask(*doc);
}

// Picks channel c out of interleaved samples by starting at index c and stepping by the channel
// count; with 2 channels and c = 1, {L0, R0, L1, R1} gives {R0, R1}.
std::vector<float> Channel(const std::vector<float>& samples, int channels, int c) {
    std::vector<float> out;
    for (std::size_t i = std::size_t(c); i < samples.size(); i += std::size_t(channels)) out.push_back(samples[i]);
    return out;
}

// Builds stereo frames as left, right, left, right; right must hold at least as many samples as
// left, since it is indexed by left's positions.
std::vector<float> Interleave(const std::vector<float>& left, const std::vector<float>& right) {
    std::vector<float> out;
    for (std::size_t i = 0; i < left.size(); ++i) {
        out.push_back(left[i]);
        out.push_back(right[i]);
    }
    return out;
}

// Sample i is scale * (i + 1) / frames, so the ramp never starts at zero and ends exactly at
// scale; for frames = 4 and scale 1 it is 0.25, 0.5, 0.75, 1. Its peak is therefore |scale|, and
// scale 0 gives silence.
std::vector<float> Ramp(std::size_t frames, float scale = 1.0f) {
    std::vector<float> v(frames);
    for (std::size_t i = 0; i < frames; ++i) v[i] = scale * float(i + 1) / float(frames);
    return v;
}

// Largest absolute sample value, and 0 for an empty vector.
float PeakOf(const std::vector<float>& v) {
    float p = 0;
    for (float x : v) p = std::max(p, std::fabs(x));
    return p;
}

class ProcessingTest : public DocTest {
protected:
    // Reads the document's whole wave back as floats, so a test can compare it sample for sample.
    std::vector<float> Audio(CAudioDoc* doc) { return dochar::ReadAll(doc->GetWave()); }
    std::vector<std::string> UndoNames(CAudioDoc* doc) {
        std::vector<std::string> names;
        doc->GetUndoDescriptions(names);
        return names;
    }
    // The task gets the document's storage through its IWaveSink interface, so what the task
    // writes lands in the document.
    CComPtr<IWaveSink> Sink(CAudioDoc* doc) { return CComPtr<IWaveSink>(CComQIPtr<IWaveSink>(doc->GetStorage()).p); }
};

TEST_F(ProcessingTest, NormalizeByPeakReachesTheTargetAndLeavesSilenceAlone) {
    struct Case {
        const char* name;
        float peak;        // of the input ramp, 0 = silence
        float target;      // linear
        float expectedPeak;
    } cases[] = {
        {"peak 0.5 to full scale", 0.5f, 1.0f, 1.0f},
        {"silence stays silence", 0.0f, 1.0f, 0.0f},
        {"level -601", 0.5f, float(std::pow(10.0, -601.0 / 10.0 / 20.0)), 0.000988553f},
    };
    // The last case asks for -60.1 dB: 10^(-601 / 10 / 20) = 10^(-3.005), about 0.000988553, which
    // is also the peak expected back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto input = Ramp(30000, c.peak);
        CAudioDoc* doc = DocWith(input, 44100, 1);
        ASSERT_TRUE(doc);
        // Section 0 to 30000 on channel mask 1; the final false asks for normalising by peak,
        // where the RMS test below passes true.
        ASSERT_TRUE(RunAsDocumentTask(doc, new CNormalizeTask(doc->GetWave(), Sink(doc), 0, 30000, 1, c.target, false)));
        const auto out = Audio(doc);
        ASSERT_EQ(out.size(), input.size());
        EXPECT_NEAR(PeakOf(out), c.expectedPeak, 1e-6);
        // Every sample should be scaled by one gain, expectedPeak / peak, e.g. 1.0 / 0.5 = 2 in
        // the first case; silence is skipped because the ratio would divide by zero.
        if (c.peak > 0) EXPECT_NEAR(out[1000] / input[1000], c.expectedPeak / c.peak, 1e-4);
        // One successful run adds exactly one undo step, under the task's description.
        EXPECT_EQ(UndoNames(doc), std::vector<std::string>{"Normalisieren"});
        // Each case makes its own document, so it is closed before the next one is made.
        doc->OnCloseDocument();
    }
}

// Written as 16-bit audio block by block: long enough that a single-precision square
// sum would go wrong, small enough to stay quick.
CComPtr<IWaveData> LongStereoSine(std::int64_t frames, LONG rate) {
    // Stores the sine as 16-bit samples without dither, writing whole 65536-frame stereo blocks;
    // frames should be a multiple of 65536, since any remainder is rounded up to a full block.
    // Both channels carry the same 100 Hz tone at amplitude 0.5.
    CComPtr<IWaveStorage> storage;
    storage.CoCreateInstance(CLSID_WaveStorage);
    CComQIPtr<IWaveSink> sink(storage);
    storage->SetSampleFormat(16, WAVE_DITHER_NONE);
    sink->SetFormat(rate, 2);
    sink->Open();
    CSafeArray block(VT_R4, ULONG(65536 * 2));
    float* x = block.data<float>();
    for (std::int64_t done = 0; done < frames; done += 65536) {
        for (std::int64_t i = 0; i < 65536; ++i) {
            const float v = 0.5f * float(std::sin(2.0 * M_PI * 100.0 * double(done + i) / rate));
            x[2 * i] = v;
            x[2 * i + 1] = v;
        }
        sink->Write(block);
    }
    sink->Close();
    CComPtr<IWaveData> audio;
    storage->GetWave(&audio);
    return audio;
}

TEST_F(ProcessingTest, NormalizeByRmsOfALongStereoSineMeetsTheTargetPerChannel) {
    // 40 minutes at 8 kHz: as many samples as about 7 minutes at 44.1 kHz.
    const LONG rate = 8000;
    // Rounds down to whole 65536-frame blocks so LongStereoSine writes exactly this many frames:
    // 8000 * 60 * 40 = 19,200,000, which holds 292 blocks, 19,136,512 frames.
    const std::int64_t frames = std::int64_t(rate) * 60 * 40 / 65536 * 65536;
    CAudioDoc* doc = NewDoc();
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->LoadAudioData(LongStereoSine(frames, rate)));
    // -20 dB as a linear level, 0.1.
    const float target = float(std::pow(10.0, -20.0 / 20.0));
    // Mask 3 takes both channels and true measures by RMS, so each channel's mean square should
    // come out near 0.01.
    ASSERT_TRUE(RunAsDocumentTask(doc, new CNormalizeTask(doc->GetWave(), Sink(doc), 0, frames, 3, target, true)));
    CComQIPtr<IWaveData> data(doc->GetWave());
    LONGLONG cursor = 0;
    data->Open(&cursor);
    CSafeArray block(VT_R4, ULONG(65536 * 2));
    double sum[2] = {0, 0};
    // Reads back in the same block size as was written and sums each channel's squares in double.
    for (std::int64_t done = 0; done < frames; done += 65536) {
        data->Read(cursor, block);
        for (std::int64_t i = 0; i < 65536; ++i)
            for (int c = 0; c < 2; ++c) sum[c] += double(block.data<float>()[2 * i + c]) * block.data<float>()[2 * i + c];
    }
    data->Close(cursor);
    // 10 * log10 of the mean square is the level in dB; it must land within 0.05 dB of -20 for
    // channel 0 and for channel 1.
    for (int c = 0; c < 2; ++c) EXPECT_NEAR(10.0 * std::log10(sum[c] / double(frames)), -20.0, 0.05) << c;
}

TEST_F(ProcessingTest, AStopInTheMeasuringPassChangesNothing) {
    auto source = MakeComObject<MemoryData>(Ramp(50000, 0.5f), 44100, 1);
    auto sink = MakeComObject<RecordingSink>();
    // HoldReads keeps the task's reads waiting until Release, so Stop arrives while the measuring
    // pass is under way; after Release the task goes on and sees the stop.
    testcommon::Held sourceReads = source->HoldReads();
    CNormalizeTask task(source, sink, 0, 50000, 1, 1.0f, false);
    ASSERT_TRUE(task.Start());
    EXPECT_TRUE(testcommon::WaitFor([&] { return source->Reads() > 0; }, 60)) << "the task never read";
    task.Stop();
    sourceReads.Release();
    // The run still ends; the stop shows as no result section, a sink that got no blocks, and
    // progress below one half.
    ASSERT_TRUE(testcommon::RunTaskToEnd(task));
    CSection section;
    EXPECT_FALSE(task.GetResultSection(section));
    EXPECT_TRUE(sink->blocks.empty());
    EXPECT_LT(task.GetProgress(), 0.5f);

    // The same through the document: its audio and its undo list stay as they were.
    const auto input = Ramp(50000, 0.5f);
    CAudioDoc* doc = DocWith(input, 44100, 1);
    auto gated = MakeComObject<MemoryData>(input, 44100, 1);
    // The task reads from a gated copy of the input while its sink is the document's storage, so a
    // stop during measuring must leave that storage unwritten.
    testcommon::Held gatedReads = gated->HoldReads();
    auto* normalize = new CNormalizeTask(gated, Sink(doc), 0, 50000, 1, 1.0f, false);
    ASSERT_TRUE(doc->StartTask(normalize));
    EXPECT_TRUE(testcommon::WaitFor([&] { return gated->Reads() > 0; }, 60)) << "the task never read";
    // The document's own stop path, in place of calling Stop on the task.
    doc->OnStopTask();
    gatedReads.Release();
    ASSERT_TRUE(testcommon::FinishDocumentTask(*doc));
    // Unchanged audio and an empty undo list: the stopped task left no trace in the document.
    EXPECT_EQ(Audio(doc), input);
    EXPECT_TRUE(UndoNames(doc).empty());
}

TEST_F(ProcessingTest, EngineFailuresEndTheRunWithoutAResult) {
    struct Case {
        const char* name;
        bool failRead, failWrite;
    } cases[] = {{"read fails", true, false}, {"write fails", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = MakeComObject<MemoryData>(Ramp(40000), 44100, 1);
        auto sink = MakeComObject<RecordingSink>();
        // Only one side fails per case; either way GetResultSection reports nothing and GetResult
        // holds a failure code.
        source->failReads = c.failRead;
        sink->failWrites = c.failWrite;
        CReverseTask task(source, sink, 0, 40000, 1);
        // StartAndRunToEnd succeeding shows the run itself completes even when the engine fails.
        ASSERT_TRUE(testcommon::StartAndRunToEnd(task));
        CSection section;
        EXPECT_FALSE(task.GetResultSection(section));
        EXPECT_TRUE(FAILED(task.GetResult()));
    }
}

TEST_F(ProcessingTest, AnEmptySectionWritesNothingAndIsDone) {
    auto source = MakeComObject<MemoryData>(Ramp(100), 44100, 1);
    auto sink = MakeComObject<RecordingSink>();
    // Start and end are both 50, an empty section, and progress already reads 1 before the task
    // starts.
    CDCOffsetTask task(source, sink, 50, 50, 1);
    EXPECT_EQ(task.GetProgress(), 1.0f);
    ASSERT_TRUE(testcommon::StartAndRunToEnd(task));
    CSection section;
    EXPECT_FALSE(task.GetResultSection(section));
    // The sink is never opened, so nothing at all is written.
    EXPECT_EQ(sink->opens, 0);
    EXPECT_EQ(task.GetProgress(), 1.0f);
}

TEST_F(ProcessingTest, DCOffsetIsMeasuredOverTheFirstFiveSeconds) {
    // At 1000 frames per second, five seconds is 5000 frames, the window the offset is measured
    // over.
    const LONG rate = 1000;
    struct Case {
        const char* name;
        std::size_t frames;
        std::size_t offsetFrom;  // the offset 0.25 starts here
        float removed;           // what is taken off every sample
    } cases[] = {
        {"three seconds, all measured", 3000, 0, 0.25f},
        {"eight seconds, offset after the fifth unseen", 8000, 6000, 0.0f},
        {"eight seconds, offset from the start", 8000, 0, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> left(c.frames), right(c.frames);
        for (std::size_t i = 0; i < c.frames; ++i) {
            // A 50 Hz tone at 1000 Hz repeats every 20 frames, so over 3000 or 5000 measured
            // frames it averages to zero and only the 0.25 step moves the mean.
            const float tone = 0.1f * float(std::sin(2.0 * M_PI * 50.0 * double(i) / rate));
            left[i] = tone + (i >= c.offsetFrom ? 0.25f : 0.0f);
            right[i] = left[i];
        }
        auto source = MakeComObject<MemoryData>(Interleave(left, right), rate, 2);
        auto sink = MakeComObject<RecordingSink>();
        // Mask 1 selects only the left channel.
        CDCOffsetTask task(source, sink, 0, LONGLONG(c.frames), 1);
        ASSERT_TRUE(testcommon::StartAndRunToEnd(task));
        CSection section;
        ASSERT_TRUE(task.GetResultSection(section));
        const auto outLeft = Channel(sink->samples, 2, 0);
        ASSERT_EQ(outLeft.size(), c.frames);
        // Checks the first, middle and last frame within 1e-3; in the second case the 0.25 from
        // frame 6000 on stays, since nothing was removed.
        for (std::size_t i : {std::size_t(0), c.frames / 2, c.frames - 1})
            EXPECT_NEAR(outLeft[i], left[i] - c.removed, 1e-3) << i;
        EXPECT_EQ(Channel(sink->samples, 2, 1), right);  // not selected
    }
}

TEST_F(ProcessingTest, ReverseWorksInBlocksFromTheEndAndKeepsUnselectedChannels) {
    struct Case {
        std::size_t frames;
        DWORD mask;
        // Frame counts of the sink's writes in order: full 16384-frame blocks first, the remainder
        // last, e.g. 40000 = 2 * 16384 + 7232 and 16385 = 16384 + 1.
        std::vector<LONGLONG> blocks;
    } cases[] = {
        {16385, 3, {16384, 1}},
        {40000, 3, {16384, 16384, 7232}},
        {40000, 1, {16384, 16384, 7232}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        const auto left = Ramp(c.frames), right = Ramp(c.frames, -1.0f);
        auto source = MakeComObject<MemoryData>(Interleave(left, right), 44100, 2);
        auto sink = MakeComObject<RecordingSink>();
        CReverseTask task(source, sink, 0, LONGLONG(c.frames), c.mask);
        ASSERT_TRUE(testcommon::StartAndRunToEnd(task));
        EXPECT_EQ(sink->blocks, c.blocks);
        EXPECT_EQ(Channel(sink->samples, 2, 0), std::vector<float>(left.rbegin(), left.rend()));
        // Left is reversed in every case, since bit 1 is in both masks; right is reversed only for
        // mask 3.
        EXPECT_EQ(Channel(sink->samples, 2, 1), c.mask == 3 ? std::vector<float>(right.rbegin(), right.rend()) : right);
    }
}

TEST_F(ProcessingTest, ReverseOnTheDocumentIsOneUndoStep) {
    const auto left = Ramp(20000), right = Ramp(20000, 0.5f);
    CAudioDoc* doc = DocWith(Interleave(left, right), 44100, 2);
    // Section 5000 to 15000, end exclusive, left channel only: frame i becomes frame 5000 + 14999
    // - i, so 5000 swaps with 14999.
    ASSERT_TRUE(RunAsDocumentTask(doc, new CReverseTask(doc->GetWave(), Sink(doc), 5000, 15000, 1)));
    const auto out = Audio(doc);
    const auto outLeft = Channel(out, 2, 0);
    EXPECT_EQ(outLeft[5000], left[14999]);
    EXPECT_EQ(outLeft[14999], left[5000]);
    // Frame 4999 lies just before the section and keeps its value.
    EXPECT_EQ(outLeft[4999], left[4999]);
    EXPECT_EQ(Channel(out, 2, 1), right);
    EXPECT_EQ(UndoNames(doc), std::vector<std::string>{"Dreht um"});
    // Undoing one step brings back the whole original interleaved audio.
    doc->UndoSteps(-1);
    EXPECT_EQ(Audio(doc), Interleave(left, right));
}

// A task's result goes in when its work ends, not at a tick of the views' timer: the
// headless clock stands still here, only work posted to the user-interface loop runs.
TEST_F(ProcessingTest, ADocumentTakesItsTasksResultWhenTheWorkEnds) {
    const auto left = Ramp(20000), right = Ramp(20000, 0.5f);
    CAudioDoc* doc = DocWith(Interleave(left, right), 44100, 2);
    // Mask 3 reverses both channels of frames 5000 to 15000.
    ASSERT_TRUE(doc->StartTask(new CReverseTask(doc->GetWave(), Sink(doc), 5000, 15000, 3)));
    // Polls with a limit of 20, each time running only the work posted to the user-interface loop;
    // the result is in once the document no longer has a task.
    ASSERT_TRUE(testcommon::WaitFor([&] {
        host.RunPending();
        return !doc->HasTask();
    }, 20)) << "the result waited for the timer";
    EXPECT_EQ(Channel(Audio(doc), 2, 0)[5000], left[14999]);
    EXPECT_EQ(UndoNames(doc), std::vector<std::string>{"Dreht um"});
    // The document's view must also have been sent the task-ended hint.
    const std::vector<int>& hints = ViewOf(doc)->hints;
    EXPECT_NE(std::find(hints.begin(), hints.end(), int(CAudioDoc::kHintTaskEnded)), hints.end());
}

TEST_F(ProcessingTest, MuteOfOneChannelIsOneUndoStepOfItsOwn) {
    const auto left = Ramp(30000), right = Ramp(30000, 0.7f);
    CAudioDoc* doc = DocWith(Interleave(left, right), 44100, 2);
    // Section 1000 to 21000 on mask 2, the right channel only.
    ASSERT_TRUE(RunAsDocumentTask(doc, new CMuteTask(doc, CSection(1000, 21000), 2)));
    const auto out = Audio(doc);
    // 30000 stereo frames are 60000 samples.
    ASSERT_EQ(out.size(), 60000u);
    EXPECT_EQ(Channel(out, 2, 0), left);
    const auto outRight = Channel(out, 2, 1);
    // Frames 999 and 21000 sit just outside the section and keep their values; 1000 and 20999 are
    // its first and last frames.
    EXPECT_EQ(outRight[999], right[999]);
    EXPECT_EQ(outRight[1000], 0.0f);
    EXPECT_EQ(outRight[20999], 0.0f);
    EXPECT_EQ(outRight[21000], right[21000]);
    EXPECT_EQ(UndoNames(doc), std::vector<std::string>{"Stummschalten"});
}

}  // namespace
