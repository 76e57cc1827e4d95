// Undo and redo, interpolation, zero crossings, and what a running task keeps others
// from doing.
#include <atomic>
#include <thread>

#include "DocTestSupport.h"
#include "editor/AudioDocIds.h"
#include "tests/common/ThreadWait.h"

namespace {

using namespace doctest;

// Fills frames*channels interleaved samples with a sawtooth repeating every 1000 samples, from
// -0.5 at index 0 to 0.499 at index 999, so each removal changes what ReadAll returns and the
// channels of a frame differ.
std::vector<float> Ramp(std::int64_t frames, int channels) {
    std::vector<float> v(std::size_t(frames * channels));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = float(i % 1000) / 1000.0f - 0.5f;
    return v;
}

// The expectations below show the undo list oldest first, with the next step to undo last, and the
// redo list ending with the next step to redo.
std::vector<std::string> Undos(const CAudioDoc* doc) {
    std::vector<std::string> list;
    doc->GetUndoDescriptions(list);
    return list;
}
std::vector<std::string> Redos(const CAudioDoc* doc) {
    std::vector<std::string> list;
    doc->GetRedoDescriptions(list);
    return list;
}

using UndoTest = DocTest;

// UndoSteps takes a signed count: negative undoes, positive redoes. Each edit removes the first
// 1000 frames, so states[k] is the audio after k edits, and going back two from three edits must
// give states[1].
TEST_F(UndoTest, ThreeEditsUndoTwoRedoOneThenANewEdit) {
    CAudioDoc* doc = DocWith(Ramp(10000, 1));
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(doc->IsModified());
    std::vector<std::vector<float>> states{dochar::ReadAll(doc->GetWave())};
    for (const char* name : {"Eins", "Zwei", "Drei"}) {
        Edit(doc, name, [](IEditableWave* w) { w->Remove(0, 1000); });
        states.push_back(dochar::ReadAll(doc->GetWave()));
    }
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(Undos(doc), (std::vector<std::string>{"Eins", "Zwei", "Drei"}));

    // Clearing the flag first lets the check after the undo show that undoing marks the document
    // modified by itself.
    doc->SetModifiedFlag(false);
    ASSERT_TRUE(doc->UndoSteps(-2));
    EXPECT_EQ(Undos(doc), std::vector<std::string>{"Eins"});
    EXPECT_EQ(Redos(doc), (std::vector<std::string>{"Drei", "Zwei"}));
    EXPECT_EQ(dochar::ReadAll(doc->GetWave()), states[1]);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(ViewOf(doc)->hints.back(), int(CAudioDoc::kHintAll));

    ASSERT_TRUE(doc->UndoSteps(1));
    EXPECT_EQ(dochar::ReadAll(doc->GetWave()), states[2]);
    EXPECT_EQ(Undos(doc), (std::vector<std::string>{"Eins", "Zwei"}));
    EXPECT_EQ(Redos(doc), std::vector<std::string>{"Drei"});

    // A new edit after an undo drops the redo list: "Drei" is gone and "Vier" follows "Zwei".
    Edit(doc, "Vier", [](IEditableWave* w) { w->Remove(0, 10); });
    EXPECT_EQ(Undos(doc), (std::vector<std::string>{"Eins", "Zwei", "Vier"}));
    EXPECT_TRUE(Redos(doc).empty());
}

// Counts beyond the lists are clamped, not refused: -10 with two steps undoes both and returns
// true, and -1 with nothing left still returns true without touching the two redo steps; 10 then
// redoes both.
TEST_F(UndoTest, StepCountsAreClampedToTheLists) {
    CAudioDoc* doc = DocWith(Ramp(5000, 2), 44100, 2);
    ASSERT_NE(doc, nullptr);
    const std::vector<float> original = dochar::ReadAll(doc->GetWave());
    Edit(doc, "A", [](IEditableWave* w) { w->Remove(0, 100); });
    Edit(doc, "B", [](IEditableWave* w) { w->Remove(0, 100); });
    const std::vector<float> edited = dochar::ReadAll(doc->GetWave());
    EXPECT_TRUE(doc->UndoSteps(-10));
    EXPECT_EQ(dochar::ReadAll(doc->GetWave()), original);
    EXPECT_EQ(doc->GetRedoCount(), 2u);
    EXPECT_TRUE(doc->UndoSteps(-1));
    EXPECT_EQ(doc->GetRedoCount(), 2u);
    EXPECT_TRUE(doc->UndoSteps(10));
    EXPECT_EQ(dochar::ReadAll(doc->GetWave()), edited);
    EXPECT_EQ(doc->GetUndoCount(), 2u);
}

// The storage takes the format of the next run written into it.
std::pair<LONG, SHORT> StorageFormat(IWaveStorage* storage) {
    // Writes one block of eight VT_R4 values through the storage's sink, then reads the format of
    // the resulting wave; rate and channels stay 0 when no wave comes back.
    CComQIPtr<IWaveSink> sink(storage);
    sink->Open();
    CSafeArray block(VT_R4, 8);
    sink->Write(block);
    sink->Close();
    CComPtr<IWaveData> written;
    storage->GetWave(&written);
    LONG rate = 0;
    SHORT channels = 0;
    if (written) written->GetFormat(&rate, &channels);
    return {rate, channels};
}

// Undoing a conversion must restore the format of the document and of the storage, so the next
// write lands as 44100 Hz stereo; redoing brings the storage back to 22050 Hz mono.
TEST_F(UndoTest, UndoingAConversionGivesTheStorageTheOldFormat) {
    CAudioDoc* doc = DocWith(Ramp(4000, 2), 44100, 2);
    ASSERT_NE(doc, nullptr);
    CComPtr<IWaveData> mono = dochar::MakeAudio(Ramp(2000, 1), 22050, 1);
    Edit(doc, "Konvertieren", [&](IEditableWave* w) {
        w->SetFormat(22050, 1, 16);
        w->Assign(mono, 0, 2000);
    });
    doc->GetStorage()->SetFormat(22050, 1);  // as the conversion leaves it
    ASSERT_TRUE(doc->UndoSteps(-1));
    EXPECT_EQ(doc->GetSampleRate(), 44100);
    EXPECT_EQ(doc->GetChannelCount(), 2);
    EXPECT_EQ(StorageFormat(doc->GetStorage()), (std::pair<LONG, SHORT>{44100, 2}));
    ASSERT_TRUE(doc->UndoSteps(1));
    EXPECT_EQ(StorageFormat(doc->GetStorage()), (std::pair<LONG, SHORT>{22050, 1}));
}

// ---- interpolation ----------------------------------------------------------------

struct Call {
    // Frames in the block; from and to count from the block's first frame, and bit c of mask
    // selects channel c.
    LONG frames;
    LONG from;
    LONG to;
    LONG mask;
};

// Marks the rebuilt frames with 0.75 in the channels of the mask.
class MarkingInterpolator : public IRangeInterpolator {
public:
    // Holds calls by reference, so the vector must outlive every interpolator the host creates.
    MarkingInterpolator(SHORT channels, std::vector<Call>& calls) : channels_(channels), calls_(calls) {}
    HRESULT Interpolate(SAFEARRAY* block, LONG from, LONG to, LONG mask) override {
        // The block is interleaved: 200 floats in stereo give 100 frames.
        const LONG frames = LONG(SafeArrayElementCount(block) / ULONG(channels_));
        calls_.push_back({frames, from, to, mask});
        auto* s = static_cast<float*>(block->pvData);
        for (LONG f = from; f < to; ++f)
            for (SHORT c = 0; c < channels_; ++c)
                if (mask & (1 << c)) s[f * channels_ + c] = 0.75f;
        return S_OK;
    }

private:
    SHORT channels_;
    std::vector<Call>& calls_;
};

// The interpolator must be called once with a window around the section. The expected windows
// start ahead of it, stop at frame 0 and reach ten section lengths unless the audio ends first:
// [1000, 1010) gives 100 frames with the section at 45..55, [2, 5) gives [0, 30), [L-3, L) only 17
// frames. Sections past the end or empty are refused.
TEST_F(UndoTest, InterpolationWindowIsTenTimesTheSectionInsideTheAudio) {
    constexpr std::int64_t L = 100000;
    std::vector<Call> calls;
    docHost.interpolator = [&](LONG, SHORT channels) { return std::make_unique<MarkingInterpolator>(channels, calls); };
    struct Case {
        CSection section;
        bool done;
        Call call;  // frames, from, to within the window
    };
    const Case cases[] = {
        {{1000, 1010}, true, {100, 45, 55, 1}},  // [955, 1055)
        {{2, 5}, true, {30, 2, 5, 1}},           // [0, 30): cut at the start
        {{L - 3, L}, true, {17, 14, 17, 1}},     // [L − 17, L): cut at the end
        {{0, L}, true, {LONG(L), 0, LONG(L), 1}},
        {{L + 5, L + 10}, false, {}},
        {{500, 500}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section.m_start);
        CAudioDoc* doc = DocWith(Ramp(L, 2), 44100, 2);
        ASSERT_NE(doc, nullptr);
        CComPtr<IBaseAnchor> marker;
        marker.CoCreateInstance(CLSID_Marker);
        // The marker lies inside the first case's section; every successful case must still find
        // it at 1005.
        marker->SetPosition(1005);
        CComQIPtr<IAnchorList>(doc->GetWave())->Add(marker, nullptr);
        const std::vector<float> before = dochar::ReadAll(doc->GetWave());
        calls.clear();
        EXPECT_EQ(doc->InterpolateSelection(c.section, 1), c.done);
        const std::vector<float> after = dochar::ReadAll(doc->GetWave());
        ASSERT_EQ(after.size(), before.size());
        if (!c.done) {
            EXPECT_EQ(after, before);
            EXPECT_EQ(doc->GetUndoCount(), 0u);
            continue;
        }
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].frames, c.call.frames);
        EXPECT_EQ(calls[0].from, c.call.from);
        EXPECT_EQ(calls[0].to, c.call.to);
        // The first channel reads 0.75 exactly inside the section and is unchanged elsewhere, even
        // inside the window; the second channel, outside mask 1, is never touched.
        for (std::int64_t f = 0; f < L; ++f) {
            const bool inside = f >= c.section.m_start && f < c.section.m_end;
            ASSERT_EQ(after[std::size_t(2 * f)], inside ? 0.75f : before[std::size_t(2 * f)]) << f;
            ASSERT_EQ(after[std::size_t(2 * f + 1)], before[std::size_t(2 * f + 1)]) << f;
        }
        EXPECT_EQ(Undos(doc), std::vector<std::string>{"Interpolieren"});
        CComQIPtr<IAnchorList> anchors(doc->GetWave());
        LONGLONG pos = 0, at = 0;
        anchors->GetHeadPosition(&pos);
        CComPtr<IBaseAnchor> kept;
        anchors->GetAt(pos, &kept);
        kept->GetPosition(&at);
        EXPECT_EQ(at, 1005);
        doc->OnCloseDocument();
    }
}

// This test gives the host no interpolator, so even a mask with every bit set must return false,
// add no undo step and leave the document unmodified.
TEST_F(UndoTest, InterpolationWithoutTheEffectChangesNothing) {
    CAudioDoc* doc = DocWith(Ramp(20000, 1));
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(doc->InterpolateSelection(CSection(1000, 1010), 0xFFFFFFFF));
    EXPECT_EQ(doc->GetUndoCount(), 0u);
    EXPECT_FALSE(doc->IsModified());
}

// ---- zero crossings ---------------------------------------------------------------

TEST_F(UndoTest, ZeroCrossingNearestInItsDirectionOnTheFirstChannel) {
    // Crossings (below zero, then at or above) at 10, 30 and 50; from 60 on all below.
    std::vector<float> first(100);
    // Frames 10-19, 30-39 and 50-59 hold 0.5 and the rest -0.5, so rising edges lie at 10, 30 and
    // 50; the falling edges at 20 and 40 do not count.
    for (int f = 0; f < 100; ++f) first[std::size_t(f)] = (f < 60 && (f / 10) % 2 == 1) ? 0.5f : -0.5f;
    first[30] = 0.0f;  // zero counts as reached
    CAudioDoc* doc = DocWith(first);
    ASSERT_NE(doc, nullptr);
    struct Case {
        std::int64_t p;
        std::int32_t d;
        std::int64_t expected;
    };
    // The search reaches |d| frames from p in the direction of d's sign and returns the nearest
    // crossing, else p: from 35 a reach of 10 back hits 30 but 2 does not, and 1 from 9 misses 10.
    // Starts outside the audio are brought inside first: 500 back 60 finds 50, -20 forward 20
    // finds 10.
    const Case cases[] = {
        {0, -5, 0},      {100, 5, 100},   {30, -5, 30},  {30, 5, 30},     {35, -10, 30},  {35, -2, 35},
        {12, 40, 30},    {45, -40, 30},   {5, 100, 10},  {70, 1000, 70},  {99, -1000, 50}, {11, 0, 11},
        {9, 1, 9},       {10, 1, 10},     {500, -60, 50}, {-20, 20, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(doc->FindZeroCrossing(c.p, c.d), c.expected) << "p " << c.p << " d " << c.d;

    // Only the first channel decides.
    std::vector<float> stereo(200);
    // Crossings move to the second channel while the first stays below zero, so both searches
    // return their start.
    for (int f = 0; f < 100; ++f) {
        stereo[std::size_t(2 * f)] = -0.5f;
        stereo[std::size_t(2 * f + 1)] = first[std::size_t(f)];
    }
    CAudioDoc* second = DocWith(stereo, 44100, 2);
    EXPECT_EQ(second->FindZeroCrossing(50, -50), 50);
    EXPECT_EQ(second->FindZeroCrossing(0, 100), 0);

    // Far searches pass over many pieces.
    std::vector<float> longer(300000, -0.25f);
    std::fill(longer.begin() + 1000, longer.begin() + 2000, 0.25f);
    CAudioDoc* far = DocWith(longer);
    EXPECT_EQ(far->FindZeroCrossing(299000, -2000000000), 1000);
    EXPECT_EQ(far->FindZeroCrossing(0, 2000000000), 1000);
    EXPECT_EQ(far->FindZeroCrossing(2000, 2000000000), 2000);
}

// ---- a running task ---------------------------------------------------------------

class RunningTask : public CBaseTask {
public:
    float GetProgress() override { return 0.5f; }
    std::string GetDescription() override { return "Warten"; }

protected:
    // Returns once a stop is requested, or when WaitFor gives up at its limit of 300, keeping the
    // task alive while the test checks what it blocks.
    void Run() override {
        testcommon::WaitFor([this] { return IsStopRequested(); }, 300);
    }
};

// Runs the document's update handler for the command through a CCmdUI and reports whether it left
// the command enabled.
bool Enabled(CAudioDoc* doc, UINT id) {
    CCmdUI ui(id);
    ui.DoUpdate(doc, true);
    return ui.m_enabled;
}

// While a task runs, every path that could change or save the audio must be refused or do nothing,
// and closing must be refused without asking; after the stop everything works again.
TEST_F(UndoTest, NothingChangesTheAudioWhileATaskRuns) {
    std::vector<Call> calls;
    docHost.interpolator = [&](LONG, SHORT channels) { return std::make_unique<MarkingInterpolator>(channels, calls); };
    CAudioDoc* doc = DocWith(Ramp(50000, 1));
    ASSERT_NE(doc, nullptr);
    CComPtr<IRegion> region;
    region.CoCreateInstance(CLSID_RegionMarker);
    region->SetLength(100);
    CComQIPtr<IAnchorList>(doc->GetWave())->Add(region, nullptr);
    Edit(doc, "Eins", [](IEditableWave* w) { w->Remove(0, 10); });
    EXPECT_TRUE(Enabled(doc, ID_FILE_SAVE));
    EXPECT_TRUE(Enabled(doc, ID_SAVE_REGIONS_AS_FILES));

    auto* task = new RunningTask;
    ASSERT_TRUE(doc->StartTask(task));
    EXPECT_EQ(ViewOf(doc)->hints.back(), int(CAudioDoc::kHintTaskStarted));
    RunningTask second;
    EXPECT_FALSE(doc->StartTask(&second)) << "one task at a time";
    const std::vector<float> before = dochar::ReadAll(doc->GetWave());
    for (UINT id : {ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_SPLIT_INTO_TRACKS, ID_SAVE_REGIONS_AS_FILES})
        EXPECT_FALSE(Enabled(doc, id)) << id;
    EXPECT_FALSE(doc->UndoSteps(-1));
    EXPECT_FALSE(doc->InterpolateSelection(CSection(100, 110), 1));
    EXPECT_FALSE(doc->CrossfadeLoop(10, false, CSection(10000, 20000)));
    EXPECT_FALSE(doc->LoadAudioData(dochar::MakeAudio(Ramp(10, 1), 44100, 1)));
    // SetTrackRegions and the save command return nothing, so their refusal shows only in the
    // unchanged audio, the single undo step and the empty calls list checked next.
    std::vector<CSection> tracks{CSection(0, 100)};
    doc->SetTrackRegions(tracks);
    doc->OnCmdMsg(ID_FILE_SAVE, CN_COMMAND, nullptr, nullptr);
    EXPECT_EQ(dochar::ReadAll(doc->GetWave()), before);
    EXPECT_EQ(doc->GetUndoCount(), 1u);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(doc->CanCloseFrame(ViewOf(doc)->GetParentFrame()));
    EXPECT_EQ(prompt.Asked().size(), 0u);

    // The stop command requests the stop that ends Run; once the task has finished, the document
    // must drop it, send kHintAll and allow saving and undo again.
    doc->OnCmdMsg(ID_STOP_TASK, CN_COMMAND, nullptr, nullptr);
    ASSERT_TRUE(testcommon::FinishDocumentTask(*doc));
    EXPECT_FALSE(doc->HasTask());
    EXPECT_EQ(ViewOf(doc)->hints.back(), int(CAudioDoc::kHintAll));
    EXPECT_TRUE(Enabled(doc, ID_FILE_SAVE));
    EXPECT_TRUE(doc->UndoSteps(-1));
}

}  // namespace
