// Effect graphs as the editor uses them: off-line processing through the filter task
// into a storage, and looping previews into an output driver.
#include <atomic>

#include "tests/common/ThreadWait.h"
#include "tests/dshow/DShowTestSupport.h"

#include "processing/DXFilterTask.h"
#include "processing/EffectGraph.h"

namespace {

using namespace dshow_test;

// One hour of frames at 44100 Hz: 3600 × 44100 = 158,760,000. The LL suffix makes the product a
// 64-bit value.
constexpr LONGLONG kHour = 3600LL * 44100;

// Each test gets a fresh wave from SetUp. `audio` holds an hour of silence in front of generated
// stereo audio, and `length` holds its frame count once the silence has been inserted.
class EffectGraphs : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterComponents();
        // An hour of silence followed by a generated stereo signal: positions past 2^31
        // samples, audio without much storage.
        std::vector<float> signal(2 * 30000);
        // `i * 7919 % 20000` runs over 0..19999, and the division with the subtraction maps that
        // to [-1, 0.9999]. For example, i = 1 gives 7919 / 10000 − 1 = −0.2081, and i = 3 gives
        // 23757 % 20000 = 3757, so −0.6243.
        for (std::size_t i = 0; i < signal.size(); ++i) signal[i] = static_cast<float>((i * 7919 % 20000) / 10000.0 - 1.0);
        audio = MakeWave(signal, 2);
        CComPtr<ISilenceSource> silence = Create<ISilenceSource>(CLSID_SilenceSource);
        silence->Init(kHour, 44100, 2);
        // The silence source goes in at frame 0, so the generated frames come after it. GetLength
        // runs only after the insert, so `length` counts both.
        CComQIPtr<IEditableWave>(audio.p)->Insert(0, silence, 0, kHour);
        audio->GetLength(&length);
    }

    // Runs a task to its end; the task's result section, or none.
    bool RunTask(CDXFilterTask& task, CSection* result = nullptr) {
        // If Start fails, the task never runs and `result` stays untouched.
        if (!task.Start()) return false;
        // This is EXPECT, not ASSERT, so the result section is still read after a run that did not
        // end cleanly.
        EXPECT_TRUE(testcommon::RunTaskToEnd(task));
        CSection section;
        // The section is copied out even when the task reports none, so callers must check the
        // returned flag before trusting it.
        const bool has = task.GetResultSection(section);
        if (result) *result = section;
        return has;
    }

    // What the effect gives when called directly in blocks of 16384 frames, tail included.
    std::vector<float> Direct(FakeTransform* effect, const CSection& section) {
        effect->Init(44100, 2);
        effect->Reset();
        std::vector<float> in = ReadAll(audio, section.m_start, section.GetLength(), 2), out;
        for (std::size_t at = 0; at < in.size(); at += 2 * 16384) {
            const std::size_t n = std::min<std::size_t>(2 * 16384, in.size() - at);
            CSafeArray block;
            block.Attach(FakeTransform::NewBlock(std::vector<float>(in.begin() + static_cast<long>(at),
                                                                    in.begin() + static_cast<long>(at + n))));
            CSafeArray result;
            effect->Process(block, &result);
            // An empty result means Process worked in place, so the output is the block itself.
            const CSafeArray& got = result ? result : block;
            out.insert(out.end(), got.data<float>(), got.data<float>() + got.size());
        }
        // Drain hands back whatever the effect still holds, such as delayed frames. It is appended
        // only when it is not empty.
        CSafeArray tail;
        effect->Drain(&tail);
        if (tail) out.insert(out.end(), tail.data<float>(), tail.data<float>() + tail.size());
        return out;
    }

    // Reads the storage's wave back as stereo floats. If the storage gives no wave, the failed
    // expectation is recorded and an empty vector comes back.
    std::vector<float> Stored(IWaveStorage* storage) {
        CComPtr<IWaveData> wave;
        EXPECT_EQ(storage->GetWave(&wave), S_OK);
        if (!wave) return {};
        LONGLONG frames = 0;
        wave->GetLength(&frames);
        return ReadAll(wave, 0, frames, 2);
    }

    CComPtr<IWaveData> audio;
    LONGLONG length = 0;
};

TEST_F(EffectGraphs, RenderGivesWhatTheEffectGivesCalledDirectly) {
    struct Case {
        const char* name;
        float gain;
        int latency;
        bool asFilter;  // a filter of its own instead of an engine effect
        bool none;      // no effect at all: the section is copied
    } const cases[] = {
        {"no effect", 1.0f, 0, false, true},
        {"gain", 0.5f, 0, false, false},
        {"latency and tail", 1.0f, 300, false, false},
        {"a filter of its own", 0.5f, 0, true, false},
    };
    // The section is 40000 − 1234 = 38766 frames long and ends 1234 frames before the end of the
    // wave.
    const CSection section(length - 40000, length - 1234);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CComPtr<IWaveStorage> storage = Create<IWaveStorage>(CLSID_WaveStorage);
        // The 32-bit format without dither keeps stored floats exact, so EXPECT_EQ can compare
        // whole vectors.
        storage->SetSampleFormat(32, WAVE_DITHER_NONE);
        // The task owns `effect` and Direct drives `reference`. Two objects with the same settings
        // keep the task's processing state from leaking into the expected output.
        CComPtr<FakeTransform> effect = MakeComObject<FakeTransform>(), reference = MakeComObject<FakeTransform>();
        effect->gain = reference->gain = c.gain;
        effect->latency = reference->latency = c.latency;
        // A mask of -1 has every bit set, so every channel is processed.
        CDXFilterTask task("Effekt", audio, CComQIPtr<IWaveSink>(storage.p), -1, section);
        // In the filter case the FakeTransform reference has the same gain and latency 0. In the
        // no-effect case nothing is added, and the reference still runs with gain 1 and latency 0.
        if (c.asFilter) task.AddEffect(MakeFilter<GainFilter>(c.gain));
        else if (!c.none) task.AddEffect(static_cast<IAudioTransform*>(effect.p));
        // WaitFor polls for the notice, so it can arrive from another thread. That is why the
        // count is atomic.
        std::atomic<int> told{0};
        task.SetEndNotice([&told] { ++told; });
        CSection result;
        ASSERT_TRUE(RunTask(task, &result));
        // The owner is told of the end once, so it need not ask again and again.
        EXPECT_TRUE(testcommon::WaitFor([&told] { return told.load() > 0; }, 10));
        // Checked after the wait, so a second notice given by the end of the run would show up as
        // 2.
        EXPECT_EQ(told.load(), 1);
        EXPECT_EQ(result, section);
        EXPECT_EQ(task.GetResult(), S_OK);
        // A complete run must report its progress as exactly 1.0.
        EXPECT_FLOAT_EQ(task.GetProgress(), 1.0f);
        const std::vector<float> got = Stored(storage);
        const std::vector<float> expected = Direct(reference, section);
        // Comparing sizes first gives a short failure message when the tail or latency handling
        // changes the length.
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_EQ(got, expected);
    }
}

// The effect's gain is 0, so the masked channel must come out as silence while the unmasked
// channel keeps the dry samples.
TEST_F(EffectGraphs, ChannelsOutsideTheMaskKeepTheirAudio) {
    const CSection section(length - 5000, length);
    CComPtr<IWaveStorage> storage = Create<IWaveStorage>(CLSID_WaveStorage);
    storage->SetSampleFormat(32, WAVE_DITHER_NONE);
    CComPtr<FakeTransform> effect = MakeComObject<FakeTransform>();
    effect->gain = 0.0f;
    // A mask of 2 has only bit 1 set, so only the right channel (odd interleaved index) goes
    // through the effect.
    CDXFilterTask task("Effekt", audio, CComQIPtr<IWaveSink>(storage.p), 2, section);
    task.AddEffect(static_cast<IAudioTransform*>(effect.p));
    ASSERT_TRUE(RunTask(task));
    const std::vector<float> dry = ReadAll(audio, section.m_start, section.GetLength(), 2);
    const std::vector<float> got = Stored(storage);
    ASSERT_EQ(got.size(), dry.size());
    // Samples are interleaved left then right, so frame f sits at indices 2f and 2f + 1. The frame
    // index is printed on failure.
    for (std::size_t f = 0; f < got.size() / 2; ++f) {
        ASSERT_EQ(got[2 * f], dry[2 * f]) << f;
        ASSERT_EQ(got[2 * f + 1], 0.0f) << f;
    }
}

TEST_F(EffectGraphs, AStoppedOrFailedTaskReportsNoSection) {
    const CSection section(length - 44100 * 5, length);
    {
        // Stopped by its owner while the effect works.
        CComPtr<IWaveStorage> storage = Create<IWaveStorage>(CLSID_WaveStorage);
        CComPtr<FakeTransform> slow = MakeComObject<FakeTransform>();
        // With 10 ms per block, plenty of work is left when Stop arrives.
        slow->slowness = std::chrono::milliseconds(10);
        CDXFilterTask task("Effekt", audio, CComQIPtr<IWaveSink>(storage.p), -1, section);
        task.AddEffect(static_cast<IAudioTransform*>(slow.p));
        ASSERT_TRUE(task.Start());
        // Waiting for the first block means Stop lands while the effect is working, not before the
        // graph has started.
        ASSERT_TRUE(WaitUntil([&] { return slow->blocks > 0; }));
        task.Stop();
        EXPECT_FALSE(task.IsRunning());
        CSection result;
        EXPECT_FALSE(task.GetResultSection(result));
        // Fewer than 100 blocks shows that Stop did not let the rest of the five-second section
        // run.
        EXPECT_LT(slow->blocks, 100);
    }
    {
        // The sink cannot take the audio (a full disk): no short result.
        CComPtr<RecordingSink> full = MakeComObject<RecordingSink>();
        // Every write fails with this code. RunTask must then report no section, and the task must
        // carry the sink's error as its result.
        full->failWrites = STG_E_MEDIUMFULL;
        CDXFilterTask task("Effekt", audio, full, -1, section);
        EXPECT_FALSE(RunTask(task));
        EXPECT_EQ(task.GetResult(), STG_E_MEDIUMFULL);
    }
    {
        // Neither an engine effect nor a filter: the graph cannot be built.
        CComPtr<RecordingSink> sink = MakeComObject<RecordingSink>();
        CDXFilterTask task("Effekt", audio, sink, -1, section);
        // The sink is neither an engine effect nor a filter, so Start refuses to build the graph.
        task.AddEffect(sink);
        EXPECT_FALSE(task.Start());
        EXPECT_FALSE(task.IsRunning());
        CSection result;
        EXPECT_FALSE(task.GetResultSection(result));
    }
}

// A filter of its own that takes 16-bit PCM only and passes it on, so the engine's audio
// crosses the graph as 16-bit integers and the wrapper after it converts them.
class Pcm16Pass final : public CTransInPlaceFilter {
public:
    DSHOW_DECLARE_IUNKNOWN
    Pcm16Pass() : CTransInPlaceFilter(GUID_NULL) {}
    // Accepts only 16-bit PCM, so the graph has to deliver integer samples to this filter and
    // convert them back after it.
    HRESULT CheckInputType(const CMediaType* type) override {
        const WAVEFORMATEX* wfx = type->Wave();
        return wfx && wfx->wFormatTag == WAVE_FORMAT_PCM && wfx->wBitsPerSample == 16 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Returns S_OK without touching the sample, so the data passes on unchanged.
    HRESULT Transform(IMediaSample*) override { return S_OK; }
};

// A 16-bit round trip through the filter must reproduce every value exactly when the engine's
// scale is v / 32768.
TEST_F(EffectGraphs, SixteenBitAudioCrossesASixteenBitGraphUnchanged) {
    // Every 16-bit value on the engine's scale (v / 32768), its complement on the right.
    std::vector<float> all(2 * 65536);
    // Frame f = v + 32768 covers all 65536 values. For example, v = −32768 gives −1.0 on the left
    // and 32767 / 32768 on the right.
    for (int v = -32768; v <= 32767; ++v) {
        const std::size_t f = static_cast<std::size_t>(v + 32768);
        all[2 * f] = static_cast<float>(v) / 32768.0f;
        all[2 * f + 1] = static_cast<float>(-1 - v) / 32768.0f;
    }
    CComPtr<IWaveData> wave = MakeWave(all, 2);
    CComPtr<IWaveStorage> storage = Create<IWaveStorage>(CLSID_WaveStorage);
    storage->SetSampleFormat(32, WAVE_DITHER_NONE);
    CComPtr<FakeTransform> unity = MakeComObject<FakeTransform>();
    // The section 0..65536 covers every frame of the wave.
    CDXFilterTask task("Effekt", wave, CComQIPtr<IWaveSink>(storage.p), -1, CSection(0, 65536));
    // The 16-bit filter comes before the unity transform, so the integers are converted back
    // before the engine effect sees them.
    task.AddEffect(MakeFilter<Pcm16Pass>());
    task.AddEffect(static_cast<IAudioTransform*>(unity.p));
    ASSERT_TRUE(RunTask(task));
    const std::vector<float> got = Stored(storage);
    ASSERT_EQ(got.size(), all.size());
    // Spot checks at both extremes, near the middle and around zero, scaled back to integers.
    for (int v : {32767, -32767, -32768, 16385, 1, 0, -1}) {
        const std::size_t f = static_cast<std::size_t>(v + 32768);
        EXPECT_EQ(got[2 * f] * 32768.0f, static_cast<float>(v)) << v;
    }
    std::size_t changed = 0;
    // Counts differences over both channels. Zero means the whole round trip was exact.
    for (std::size_t i = 0; i < got.size(); ++i) changed += got[i] != all[i];
    EXPECT_EQ(changed, 0u);
}

// An output driver whose positions the test sets.
class FakeDriver final : public ComObject<FakeDriver, IAudioOutputDriver, IWaveSink> {
public:
    HRESULT SetRegistryKey(BSTR) override { return S_OK; }
    // Keeps the format the graph asks for, so the test can check rate and bits.
    HRESULT SetPlaybackFormat(LONG r, SHORT c, SHORT b) override {
        rate = r;
        channels = c;
        bits = b;
        return S_OK;
    }
    // Reports `play`, which the test sets to stand for the device's position.
    HRESULT GetPosition(LONGLONG* p) override {
        *p = play;
        return S_OK;
    }
    HRESULT SetStreamPosition(LONGLONG p) override {
        stream = p;
        return S_OK;
    }
    HRESULT GetStreamPosition(LONGLONG* p) override {
        *p = stream;
        return S_OK;
    }
    HRESULT SelectDevice(LONG) override { return S_OK; }
    HRESULT SetLatency(LONG) override { return S_OK; }
    HRESULT AddAnalyzer(IUnknown*) override { return S_OK; }
    // Always reports not playing.
    HRESULT IsPlaying(VARIANT_BOOL* playing) override {
        *playing = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT Write(SAFEARRAY*) override { return S_OK; }
    HRESULT Open() override { return S_OK; }
    HRESULT Close() override { return S_OK; }
    HRESULT SetFormat(LONG, SHORT) override { return S_OK; }

    LONG rate = 0;
    SHORT channels = 0, bits = 0;
    // `play` is set by the test. `stream` is written by the graph through SetStreamPosition and
    // also set by the test.
    LONGLONG play = 0, stream = 0;
};

TEST_F(EffectGraphs, PreviewPositionsFoldIntoTheRange) {
    CEffectGraph graph;
    // A graph with no player or source reports position 0.
    EXPECT_EQ(graph.GetPosition(), 0);  // neither player nor source
    CComPtr<FakeDriver> driver = MakeComObject<FakeDriver>();
    graph.SetOutputBits(24);
    ASSERT_TRUE(graph.BuildPreviewGraph(CSection(1000, 5000), audio, -1, driver));
    EXPECT_EQ(driver->rate, 44100);
    EXPECT_EQ(driver->bits, 24);
    // Building the preview puts the stream at the start of the range.
    EXPECT_EQ(driver->stream, 1000);
    driver->play = 5200;
    driver->stream = 9000;
    // The range is 1000..5000, 4000 frames long. A play position of 5200 folds to 5200 − 4000 =
    // 1200. After the call the stream position reads 5000, the end of the range, not the 9000 the
    // test set.
    EXPECT_EQ(graph.GetPosition(), 1200);
    EXPECT_EQ(driver->stream, 5000);
    driver->play = 4999;
    // Positions already inside the range come back unchanged.
    EXPECT_EQ(graph.GetPosition(), 4999);
    EXPECT_EQ(driver->stream, 5000);
}

TEST_F(EffectGraphs, PauseAndResumeWithoutARun) {
    CEffectGraph graph;
    CComPtr<FakeDriver> driver = MakeComObject<FakeDriver>();
    ASSERT_TRUE(graph.BuildPreviewGraph(CSection(1000, 5000), audio, -1, driver));
    graph.SetPausePosition(3000);
    graph.Pause();  // not running: no position to keep
    // Pause keeps no position when the graph is not running, so the 3000 set before is gone.
    EXPECT_EQ(graph.GetPausePosition(), -1);
    graph.Resume();  // nothing stored: nothing runs
    EXPECT_FALSE(graph.IsRunning());
    // The stream still sits where the build put it.
    EXPECT_EQ(driver->stream, 1000);
}

TEST_F(EffectGraphs, ObjectsThatAreNoEffectFailBothBuilds) {
    CComPtr<FakeDriver> driver = MakeComObject<FakeDriver>();
    CEffectGraph preview, render;
    // The same driver object goes to both graphs. It is not an effect, so each build must fail.
    preview.AddEffect(driver->GetUnknown());
    render.AddEffect(driver->GetUnknown());
    EXPECT_FALSE(preview.BuildPreviewGraph(CSection(0, 100), audio, -1, driver));
    EXPECT_FALSE(render.BuildRenderGraph(CSection(0, 100), audio, driver, -1));
}

TEST_F(EffectGraphs, LoopingPreviewPlaysThroughTheNullDriverAndStopsPromptly) {
    CComPtr<IAudioOutputDriver> driver = Create<IAudioOutputDriver>(CLSID_NullOutputDriver);
    // A latency of 10 keeps the null driver's buffer small, so the loop soon comes round.
    driver->SetLatency(10);
    CEffectGraph graph;
    CComPtr<FakeTransform> effect = MakeComObject<FakeTransform>();
    graph.AddEffect(static_cast<IAudioTransform*>(effect.p));
    const CSection range(length - 5000, length - 1000);
    ASSERT_TRUE(graph.BuildPreviewGraph(range, audio, -1, driver));
    graph.Run();
    ASSERT_TRUE(graph.IsRunning());
    // A running graph refuses to be rebuilt.
    EXPECT_FALSE(graph.BuildPreviewGraph(range, audio, -1, driver));  // not while it runs

    // Positions stay inside the range while the loop goes round.
    LONGLONG previous = range.m_start;
    bool wrapped = false;
    // Each reading must fall inside the range. The wait ends once a position is lower than the one
    // before, meaning the loop has wrapped.
    ASSERT_TRUE(WaitUntil([&] {
        const LONGLONG p = graph.GetPosition();
        EXPECT_GE(p, range.m_start);
        EXPECT_LT(p, range.m_end);
        wrapped = wrapped || p < previous;
        previous = p;
        return wrapped;
    }));

    // The driver's sink paces the stream, so the streaming thread waits in it now and
    // then; stopping must not wait for it.
    const auto before = std::chrono::steady_clock::now();
    graph.Pause();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_FALSE(graph.IsRunning());
    // Pause keeps a position inside the range so that Resume can continue from it.
    const LONGLONG paused = graph.GetPausePosition();
    EXPECT_GE(paused, range.m_start);
    EXPECT_LT(paused, range.m_end);

    graph.Resume();
    EXPECT_TRUE(graph.IsRunning());
    LONGLONG stream = 0;
    driver->GetStreamPosition(&stream);
    // Resume must put the driver's stream at or after the paused position, not back at the start
    // of the range.
    EXPECT_GE(stream, paused);
    graph.Stop();
}

}  // namespace
