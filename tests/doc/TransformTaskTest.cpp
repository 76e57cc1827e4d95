// The transform task: blocks through a chain of effects, unselected channels kept in
// place whatever the effects do to the length, the tails of every effect, stops, and
// a real effect through the document with its markers.
#include <cmath>

#include "DocTestSupport.h"
#include "ProcessingFakes.h"
#include "common/engine/Effects.h"
#include "processing/TransformTask.h"
#include "sonorith/effects/EffectBase.h"
#include "tests/common/ThreadWait.h"

namespace transform_task_test {

using namespace doctest;
using namespace proctest;

// Picks channel c out of interleaved samples, starting at frame `from` and stopping after `count`
// frames or at the last whole frame. Example: two channels, c = 1, from = 3000, count = 40000
// gives samples[6001], samples[6003], … up to frame 42999.
std::vector<float> Channel(const std::vector<float>& samples, int channels, int c, std::size_t from = 0,
                           std::size_t count = SIZE_MAX) {
    std::vector<float> out;
    for (std::size_t f = from; f < samples.size() / std::size_t(channels) && out.size() < count; ++f)
        out.push_back(samples[f * std::size_t(channels) + std::size_t(c)]);
    return out;
}

// Gives deterministic pseudo-random audio: each step advances a linear congruential state, so
// equal seeds give equal vectors and a test can rebuild its expected input.
std::vector<float> Noise(std::size_t n, unsigned seed) {
    std::vector<float> v(n);
    for (auto& x : v) {
        seed = seed * 1664525u + 1013904223u;
        // seed >> 8 is below 2^24, so the remainder lies in 0..20000 and the sample lies in −1..1
        // in steps of 0.0001.
        x = float(int(seed >> 8) % 20001 - 10000) / 10000.0f;
    }
    return v;
}

TEST(TransformTask, ASectionShorterThanABlockIsReadOnceWrittenOnceThenTheTail) {
    auto source = MakeComObject<MemoryData>(Noise(8000, 1), 44100, 1);
    auto sink = MakeComObject<RecordingSink>();
    auto effect = MakeComObject<FakeEffect>(EffectKind::Latency);
    CTransformTask task(source, sink, effect, CSection(1000, 6000), 1);
    ASSERT_TRUE(testcommon::StartAndRunToEnd(task));
    // The 5000-frame section fits in one block, so the source is read exactly once.
    EXPECT_EQ(source->Reads(), 1);
    // The 5000 frames leave as 4000 from the block and 1000 from the latency fake's drained tail,
    // and the samples below show that the two parts together reproduce the input unchanged.
    EXPECT_EQ(sink->blocks, (std::vector<LONGLONG>{4000, 1000}));
    EXPECT_EQ(sink->samples, Channel(Noise(8000, 1), 1, 0, 1000, 5000));
    CSection section;
    ASSERT_TRUE(task.GetResultSection(section));
    EXPECT_EQ(section, CSection(1000, 6000));
    EXPECT_EQ(task.GetProgress(), 1.0f);
}

// The right channel must come out as it went in, where the processed left channel
// lands: also when the effect makes the audio longer or later.
TEST(TransformTask, AChannelOutsideTheMaskStaysBitIdentical) {
    const std::size_t frames = 50000;
    const auto input = Noise(frames * 2, 7);
    const CSection section(3000, 43000);
    struct Case {
        EffectKind kind;
        std::size_t outFrames;
    } cases[] = {{EffectKind::Double, 40000}, {EffectKind::Stretch, 60000}, {EffectKind::Latency, 40000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        auto source = MakeComObject<MemoryData>(input, 44100, 2);
        auto sink = MakeComObject<RecordingSink>();
        auto effect = MakeComObject<FakeEffect>(c.kind);
        // With channel mask 1 only channel 0 goes through the effect, and channel 1 must be
        // carried across as it is.
        CTransformTask task(source, sink, effect, section, 1);
        ASSERT_TRUE(testcommon::StartAndRunToEnd(task));
        ASSERT_EQ(sink->samples.size(), c.outFrames * 2);
        const auto right = Channel(sink->samples, 2, 1);
        // The untouched channel must match input frames 3000..42999 at output frames 0..39999, and
        // any frames beyond that, such as the Stretch case's extra 20000, must be silence. For the
        // other kinds that range is empty, so the all_of check holds trivially.
        const auto expected = Channel(input, 2, 1, 3000, 40000);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), right.begin()));
        EXPECT_TRUE(std::all_of(right.begin() + 40000, right.end(), [](float x) { return x == 0.0f; }));
        // With the latency fake the processed channel is also aligned with its input, so the delay
        // does not shift the output.
        if (c.kind == EffectKind::Latency) EXPECT_EQ(Channel(sink->samples, 2, 0), Channel(input, 2, 0, 3000, 40000));
    }
}

TEST(TransformTask, AStoppedTaskStillDrainsAndHasNoResult) {
    auto source = MakeComObject<MemoryData>(Noise(100000, 3), 44100, 1);
    auto sink = MakeComObject<RecordingSink>();
    auto effect = MakeComObject<FakeEffect>(EffectKind::Latency);
    // Reads block while this is held, so the stop below lands while the task is inside a read.
    testcommon::Held sourceReads = source->HoldReads();
    CTransformTask task(source, sink, effect, CSection(0, 100000), 1);
    ASSERT_TRUE(task.Start());
    EXPECT_TRUE(testcommon::WaitFor([&] { return source->Reads() > 0; }, 60)) << "the task never read";
    task.Stop();
    sourceReads.Release();
    // The task still runs to the end after the stop: the effect is drained once and its 1000-frame
    // tail is the last block written, yet no result section is reported.
    ASSERT_TRUE(testcommon::RunTaskToEnd(task));
    EXPECT_EQ(effect->drains, 1);
    ASSERT_FALSE(sink->blocks.empty());
    EXPECT_EQ(sink->blocks.back(), 1000);
    CSection section;
    EXPECT_FALSE(task.GetResultSection(section));
}

TEST(TransformTask, EveryEffectIsInitialisedAndDrainedInOrder) {
    const auto input = Noise(30000 * 2, 5);
    auto source = MakeComObject<MemoryData>(input, 48000, 2);
    auto sink = MakeComObject<RecordingSink>();
    auto delay = MakeComObject<FakeEffect>(EffectKind::Latency, "Verzögerung");
    auto gain = MakeComObject<FakeEffect>(EffectKind::Double, "Verdoppeln");
    // Mask 3 sends both channels through the chain.
    CTransformTask task(source, sink, delay, CSection(0, 30000), 3);
    // With one effect the description is that effect's name, and once a second effect is added it
    // becomes the generic text.
    EXPECT_EQ(task.GetDescription(), "Verzögerung");
    task.AddEffect(gain);
    EXPECT_EQ(task.GetDescription(), "Prozessiert");
    ASSERT_TRUE(testcommon::StartAndRunToEnd(task));
    for (FakeEffect* e : {delay.p, gain.p}) {
        // Each effect in the chain is set up once with the source's rate and channel count, then
        // reset once and drained once.
        EXPECT_EQ(e->inits, (std::vector<std::pair<LONG, SHORT>>{{48000, 2}}));
        EXPECT_EQ(e->resets, 1);
        EXPECT_EQ(e->drains, 1);
    }
    // The delay's tail went through the gain after it.
    ASSERT_EQ(sink->samples.size(), input.size());
    // These are the first, middle and last samples. The last one lies in the delay's tail, which
    // only comes out doubled if the drained tail passes through the gain.
    for (std::size_t i : {std::size_t(0), input.size() / 2, input.size() - 1}) EXPECT_EQ(sink->samples[i], 2 * input[i]);
}

TEST(TransformTask, AFailingEffectEndsTheRunWithoutAResult) {
    auto source = MakeComObject<MemoryData>(Noise(40000, 9), 44100, 1);
    auto sink = MakeComObject<RecordingSink>();
    auto effect = MakeComObject<FakeEffect>(EffectKind::Double);
    effect->failProcess = true;
    CTransformTask task(source, sink, effect, CSection(0, 40000), 1);
    // A failing Process still ends the run, but GetResult carries the failure, no result section
    // is set and nothing reaches the sink.
    ASSERT_TRUE(testcommon::StartAndRunToEnd(task));
    CSection section;
    EXPECT_FALSE(task.GetResultSection(section));
    EXPECT_TRUE(FAILED(task.GetResult()));
    EXPECT_TRUE(sink->blocks.empty());
}

class TransformDocTest : public DocTest {};

// A time stretch through the document: the section takes its new length, markers after
// it move by the change and those inside are scaled.
TEST_F(TransformDocTest, ATimeStretchMovesTheDocumentsMarkers) {
    const LONG rate = 44100;
    std::vector<float> tone(std::size_t(rate) * 3);
    // This is three seconds (132300 frames) of a 440 Hz sine at amplitude 0.3, so the time stretch
    // has real audio to work on.
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * float(std::sin(2.0 * M_PI * 440.0 * double(i) / rate));
    CAudioDoc* doc = DocWith(tone, rate, 1);
    ASSERT_TRUE(doc);
    auto addMarker = [&](LONGLONG position) {
        CComPtr<IBaseAnchor> a;
        a.CoCreateInstance(CLSID_Marker);
        a->SetPosition(position);
        CComQIPtr<IAnchorList>(doc->GetWave())->Add(a, nullptr);
    };
    addMarker(33075);   // inside, at three quarters of the section
    addMarker(110250);  // after it
    CComPtr<IAudioTransform> stretch;
    ASSERT_EQ(stretch.CoCreateInstance(CLSID_TimeStretch), S_OK);
    // Setting parameter 0 to 150 shrinks the one-second section to 100/150 of its length, as the
    // expected length below shows.
    CComQIPtr<IEffectParameters>(stretch)->SetParameter(0, 150.0f);
    // The section is 44100 frames long, from 22050 to 66150.
    const CSection section(22050, 66150);
    CComQIPtr<IWaveSink> sink(doc->GetStorage());
    ASSERT_TRUE(doc->StartTask(new CTransformTask(doc->GetWave(), sink, stretch, section, 1)));
    ASSERT_TRUE(testcommon::FinishDocumentTask(*doc));

    const LONGLONG newLength = 29400;  // round(44100 × 100 / 150)
    // 132300 − 44100 + 29400 = 117600 frames.
    EXPECT_EQ(doc->GetLength(), LONGLONG(tone.size()) - 44100 + newLength);
    std::vector<LONGLONG> positions;
    CComQIPtr<IAnchorList> list(doc->GetWave());
    LONGLONG pos = 0;
    list->GetHeadPosition(&pos);
    // A position of 0 from the list ends the walk.
    while (pos != 0) {
        CComPtr<IBaseAnchor> a;
        list->GetAt(pos, &a);
        LONGLONG p = 0;
        a->GetPosition(&p);
        positions.push_back(p);
        list->GetNext(&pos);
    }
    std::sort(positions.begin(), positions.end());
    // The inner marker sits 11025 frames into the section and is scaled by 29400/44100 to 7350.
    // The later marker moves by −14700 to 95550.
    EXPECT_EQ(positions, (std::vector<LONGLONG>{22050 + 7350, 110250 - 44100 + newLength}));
    std::vector<std::string> names;
    doc->GetUndoDescriptions(names);
    // The whole transform is recorded as a single undo step.
    ASSERT_EQ(names.size(), 1u);
}

}  // namespace transform_task_test
