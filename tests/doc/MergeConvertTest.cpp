// Merging a clip into a document (insert, mix, overwrite; channel mapping; another
// rate) and converting the document's format, with undo.
#include <chrono>
#include <cmath>
#include <thread>

#include "DocTestSupport.h"
#include "ProcessingFakes.h"
#include "processing/ConvertFormatTask.h"
#include "processing/MergeTask.h"
#include "tests/common/ThreadWait.h"

namespace {

using namespace doctest;

// Repeats one interleaved frame `frames` times: Constant(3, {0.1f, 0.2f}) gives 6 samples.
std::vector<float> Constant(std::size_t frames, std::vector<float> frame) {
    std::vector<float> v;
    for (std::size_t i = 0; i < frames; ++i) v.insert(v.end(), frame.begin(), frame.end());
    return v;
}

// Channel `c` of `frame` in interleaved samples, read without a bounds check.
float At(const std::vector<float>& v, int channels, std::size_t frame, int c) {
    return v[frame * std::size_t(channels) + std::size_t(c)];
}

// Traced: destination 2 with clip 3 means channel 0 is not a destination (-1), and channel 1, the
// first destination bit, takes the first clip bit, channel 0; a clip mask of 2 feeds clip channel
// 1 to both; a clip mask of 0 falls back to channel 0.
TEST(MergeTask, ChannelsMapInOrderOfTheirBits) {
    const struct {
        DWORD destination, clip;
        int clipChannels;
        int expected[2];
    } cases[] = {
        {3, 1, 1, {0, 0}},   // mono into both
        {2, 3, 2, {-1, 0}},  // stereo into the right only: its first channel
        {3, 3, 2, {0, 1}},
        {3, 2, 2, {1, 1}},   // one clip channel for two
        {1, 0, 2, {0, -1}},  // no clip channel selected: channel 0
    };
    for (const auto& c : cases)
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ(CMergeTask::SourceChannel(ch, c.destination, c.clip, c.clipChannels), c.expected[ch])
                << c.destination << "/" << c.clip << " channel " << ch;
}

class MergeTest : public DocTest {
protected:
    CComPtr<IWaveData> Clip(const std::vector<float>& samples, LONG rate, SHORT channels) {
        return dochar::MakeAudio(samples, rate, channels);
    }
    // Starting and finishing are both asserted, so a task that fails to start or finish stops the
    // case before its results are read.
    void Merge(CAudioDoc* doc, CSection section, IWaveData* clip, DWORD clipMask, DWORD mask, CMergeTask::Mode mode,
               bool longest = false, float clipLevel = 1.0f, float selectionLevel = 1.0f) {
        ASSERT_TRUE(doc->StartTask(
            new CMergeTask(section, doc, clip, clipMask, mask, mode, longest, clipLevel, selectionLevel)));
        ASSERT_TRUE(testcommon::FinishDocumentTask(*doc));
    }
    std::vector<std::string> UndoNames(CAudioDoc* doc) {
        std::vector<std::string> names;
        doc->GetUndoDescriptions(names);
        return names;
    }
};

TEST_F(MergeTest, InsertPutsTheClipIntoTheSelectedChannels) {
    const struct {
        const char* name;
        std::vector<float> clipFrame;
        SHORT clipChannels;
        DWORD clipMask, mask;
        float left, right;  // in the inserted range
    } cases[] = {
        {"mono into both", {0.5f}, 1, 1, 3, 0.5f, 0.5f},
        {"stereo into the right only", {0.25f, 0.75f}, 2, 3, 2, 0.0f, 0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 1000 stereo frames, each (0.1, 0.2); inserting 500 clip frames at frame 100 makes 1500
        // frames, with frames 100 to 599 new and frame 600 the old frame 100.
        CAudioDoc* doc = DocWith(Constant(1000, {0.1f, 0.2f}), 44100, 2);
        // An end of INT64_MAX reaches past the document's end; in insert mode the whole clip goes
        // in at frame 100.
        Merge(doc, CSection(100, INT64_MAX), Clip(Constant(500, c.clipFrame), 44100, c.clipChannels), c.clipMask, c.mask,
              CMergeTask::kInsert);
        const auto out = dochar::ReadAll(doc->GetWave());
        ASSERT_EQ(doc->GetLength(), 1500);
        EXPECT_EQ(At(out, 2, 99, 0), 0.1f);
        EXPECT_EQ(At(out, 2, 100, 0), c.left);
        EXPECT_EQ(At(out, 2, 599, 1), c.right);
        EXPECT_EQ(At(out, 2, 600, 1), 0.2f);
        EXPECT_EQ(UndoNames(doc), std::vector<std::string>{"Einfügen"});
        doc->OnCloseDocument();
    }
}

// Selection 2000..3000 is 1000 frames against a 3000-frame clip: "shortest" changes 1000 frames,
// "longest" 3000; mixed, 0.1 × 0.5 + 0.4 × 2 = 0.85.
TEST_F(MergeTest, MixAndOverwriteFollowTheLengthRule) {
    const struct {
        const char* name;
        CMergeTask::Mode mode;
        bool longest;
        std::size_t changed;  // frames from the selection start that took the clip
        float value;          // what they hold
        const char* undo;
    } cases[] = {
        {"mix, shortest", CMergeTask::kMix, false, 1000, 0.1f * 0.5f + 0.4f * 2.0f, "Mischen"},
        {"mix, longest", CMergeTask::kMix, true, 3000, 0.1f * 0.5f + 0.4f * 2.0f, "Mischen"},
        {"overwrite, shortest", CMergeTask::kOverwrite, false, 1000, 0.4f, "Überschreiben"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CAudioDoc* doc = DocWith(Constant(10000, {0.1f}), 44100, 1);
        // The clip level of 2 applies only when mixing; overwriting writes the clip at level 1, so
        // 0.4 appears unchanged.
        const float clipLevel = c.mode == CMergeTask::kMix ? 2.0f : 1.0f;
        Merge(doc, CSection(2000, 3000), Clip(Constant(3000, {0.4f}), 44100, 1), 1, 1, c.mode, c.longest, clipLevel,
              0.5f);
        const auto out = dochar::ReadAll(doc->GetWave());
        // Even with "longest" the clip ends at frame 5000, inside the 10000 frames, so the length
        // stays the same.
        ASSERT_EQ(out.size(), 10000u);
        EXPECT_EQ(out[1999], 0.1f);
        EXPECT_FLOAT_EQ(out[2000], c.value);
        EXPECT_FLOAT_EQ(out[2000 + c.changed - 1], c.value);
        EXPECT_EQ(out[2000 + c.changed], 0.1f);
        EXPECT_EQ(UndoNames(doc), std::vector<std::string>{c.undo});
        doc->OnCloseDocument();
    }
}

// One second at 44100 Hz resampled to 48000 Hz must become exactly 48000 frames, added to the 1000
// already there.
TEST_F(MergeTest, AClipOfAnotherRateKeepsItsWholeLength) {
    CAudioDoc* doc = DocWith(Constant(1000, {0.0f, 0.0f}), 48000, 2);
    std::vector<float> clip;
    for (int i = 0; i < 44100; ++i) {
        const float v = 0.5f * float(std::sin(2.0 * M_PI * 1000.0 * i / 44100.0));
        clip.push_back(v);
        clip.push_back(v);
    }
    Merge(doc, CSection(500, INT64_MAX), Clip(clip, 44100, 2), 3, 3, CMergeTask::kInsert);
    EXPECT_EQ(doc->GetLength(), 1000 + 48000);
}

TEST_F(MergeTest, AStoppedMergeChangesNothing) {
    const auto audio = Constant(1000, {0.1f});
    CAudioDoc* doc = DocWith(audio, 44100, 1);
    // Reads of this clip wait until clipReads is released, so the task is sure to be mid-run when
    // it is stopped.
    auto clip = MakeComObject<proctest::MemoryData>(Constant(50000, {0.3f}), 44100, 1);
    testcommon::Held clipReads = clip->HoldReads();
    auto* task = new CMergeTask(CSection(0, INT64_MAX), doc, clip, 1, 1, CMergeTask::kInsert, false, 1, 1);
    ASSERT_TRUE(doc->StartTask(task));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits up to 60 s for the worker's first read, so the stop arrives while it is running, not
    // before it starts.
    while (clip->Reads() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    doc->OnStopTask();
    // Released after the stop so the waiting read returns and the worker can see the stop and end.
    clipReads.Release();
    ASSERT_TRUE(testcommon::FinishDocumentTask(*doc));
    EXPECT_EQ(dochar::ReadAll(doc->GetWave()), audio);
    EXPECT_TRUE(UndoNames(doc).empty());
}

// A storage that records the sample formats it is given and hands the writing on.
class RecordingStorage : public ComObject<RecordingStorage, IWaveStorage, IWaveSink> {
public:
    // Wraps a real storage and passes every call on; `formats` logs each SetSampleFormat, so a
    // test sees the order of format changes.
    RecordingStorage() { inner_.CoCreateInstance(CLSID_WaveStorage); }
    HRESULT GetWave(IWaveData** audio) override { return inner_->GetWave(audio); }
    HRESULT SetSampleFormat(SHORT bits, LONG dither) override {
        formats.push_back({bits, dither});
        return inner_->SetSampleFormat(bits, dither);
    }
    HRESULT SetFormat(LONG rate, SHORT channels) override { return inner_->SetFormat(rate, channels); }
    HRESULT AddSource(IUnknown* t) override { return inner_->AddSource(t); }
    HRESULT Recover(BSTR a, BSTR p, IWaveData** audio) override { return inner_->Recover(a, p, audio); }
    HRESULT Write(SAFEARRAY* block) override { return Sink()->Write(block); }
    HRESULT Open() override { return Sink()->Open(); }
    HRESULT Close() override { return Sink()->Close(); }
    std::vector<std::pair<SHORT, LONG>> formats;

private:
    CComQIPtr<IWaveSink> Sink() { return CComQIPtr<IWaveSink>(inner_); }
    CComPtr<IWaveStorage> inner_;
};

class ConvertTest : public MergeTest {
protected:
    void Convert(CAudioDoc* doc, LONG rate, SHORT channels, SHORT bits, LONG dither = 2) {
        ASSERT_TRUE(doc->StartTask(new CConvertFormatTask(doc->GetWave(), doc->GetStorage(), rate, channels, bits, dither)));
        ASSERT_TRUE(testcommon::FinishDocumentTask(*doc));
    }
};

// Equal power means (L + R) × 0.70710678: L = 0.3, R = 0.2 give about 0.354; three frames across
// the 30000 are checked to within 1e-4.
TEST_F(ConvertTest, StereoToMonoAddsTheChannelsAtEqualPowerAndKeepsTheLength) {
    std::vector<float> audio;
    for (int i = 0; i < 30000; ++i) {
        audio.push_back(0.3f * float(std::sin(i * 0.01)));
        audio.push_back(0.2f * float(std::cos(i * 0.013)));
    }
    CAudioDoc* doc = DocWith(audio, 44100, 2);
    Convert(doc, 44100, 1, 32);
    EXPECT_EQ(doc->GetChannelCount(), 1);
    const auto out = dochar::ReadAll(doc->GetWave());
    ASSERT_EQ(out.size(), 30000u);
    for (std::size_t i : {std::size_t(100), std::size_t(15000), std::size_t(29999)})
        EXPECT_NEAR(out[i], 0.70710678f * (audio[2 * i] + audio[2 * i + 1]), 1e-4) << i;
}

// 48000 frames at 48 kHz is one second, so at 44.1 kHz it must be 44100 frames; undo must bring
// back rate, channels, bits and the very same samples.
TEST_F(ConvertTest, AnotherRateKeepsTheWholeLengthAndUndoGivesTheOldFormatBack) {
    std::vector<float> audio;
    for (int i = 0; i < 48000; ++i) audio.push_back(0.5f * float(std::sin(2.0 * M_PI * 440.0 * i / 48000.0)));
    CAudioDoc* doc = DocWith(audio, 48000, 1);
    const SHORT oldBits = doc->GetResolution();
    const auto before = dochar::ReadAll(doc->GetWave());
    Convert(doc, 44100, 2, 24);
    EXPECT_EQ(doc->GetSampleRate(), 44100);
    EXPECT_EQ(doc->GetChannelCount(), 2);
    EXPECT_EQ(doc->GetResolution(), 24);
    EXPECT_EQ(doc->GetLength(), 44100);
    std::vector<std::string> names;
    doc->GetUndoDescriptions(names);
    EXPECT_EQ(names, std::vector<std::string>{"Wandelt Abtastformat um"});
    ASSERT_TRUE(doc->UndoSteps(-1));
    EXPECT_EQ(doc->GetSampleRate(), 48000);
    EXPECT_EQ(doc->GetChannelCount(), 1);
    EXPECT_EQ(doc->GetResolution(), oldBits);
    EXPECT_EQ(dochar::ReadAll(doc->GetWave()), before);
}

TEST_F(ConvertTest, TheDitherModeReachesTheStorageAndFloatComesBackAfterAnyRun) {
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        CAudioDoc* doc = DocWith(Constant(100000, {0.25f}), 44100, 1);
        auto storage = MakeComObject<RecordingStorage>();
        auto* task = new CConvertFormatTask(doc->GetWave(), storage, 22050, 1, 16, 1);
        // Checked before StartTask: creating the task already passes 16 bits and dither mode 1 to
        // the storage.
        EXPECT_EQ(storage->formats, (std::vector<std::pair<SHORT, LONG>>{{16, 1}}));
        ASSERT_TRUE(doc->StartTask(task));
        if (stop) doc->OnStopTask();
        ASSERT_TRUE(testcommon::FinishDocumentTask(*doc));
        // Whether the task runs to its end or is stopped at once, its last format call sets the
        // storage back to 32-bit float.
        EXPECT_EQ(storage->formats.back(), (std::pair<SHORT, LONG>{32, 0}));
        // The new rate is checked only for the run that finished; a stopped run's rate is left
        // unchecked.
        if (!stop) EXPECT_EQ(doc->GetSampleRate(), 22050);
        doc->OnCloseDocument();
    }
}

}  // namespace
