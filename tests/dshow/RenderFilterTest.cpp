// The engine render filter, fed sample by sample through its input pin.
#include "tests/dshow/DShowTestSupport.h"

#include "platform/dshow/Allocator.h"

namespace {

using namespace dshow_test;

// The mask tests compare each output sample against this value to tell graph audio from source
// audio.
constexpr float kGraph = 0.75f;  // what the graph delivers on every channel

// A render filter connected (for its type) to a source that never streams; samples
// go in through the input pin while only the renderer runs.
struct RenderHarness {
    // Members are initialized in declaration order. `control` queries `render`, so `render` must
    // be declared first.
    CComPtr<IBaseFilter> render = Create<IBaseFilter>(CLSID_SonorithRenderFilter);
    CComQIPtr<ISonorithRenderer> control{render.p};
    CComPtr<RecordingSink> sink = MakeComObject<RecordingSink>();
    CComPtr<IBaseFilter> upstream;
    CComPtr<IMemAllocator> allocator;
    CComQIPtr<IMemInputPin> input;
    Chain chain;

    // The sink is set before the chain is built, and the first test reads the sink's rate and
    // channels right after Connect. The build result is returned only after the allocator is set
    // up and committed, so a rejected type still leaves a committed allocator for the destructor
    // to decommit.
    HRESULT Connect(const CMediaType& type) {
        control->SetSink(sink);
        upstream = MakeFilter<PushSource>(type, std::vector<std::vector<BYTE>>{}, 65536);
        HRESULT hr = chain.Build({upstream, render}, &type);
        input = CComQIPtr<IMemInputPin>(PinOf(render, PINDIR_INPUT).p);
        CreateMemAllocator(&allocator);
        // Two buffers of 64 KiB each; every Push must fit in 65536 bytes.
        ALLOCATOR_PROPERTIES want{2, 65536, 1, 0}, got{};
        allocator->SetProperties(&want, &got);
        allocator->Commit();
        return hr;
    }
    // Copies the bytes into a fresh buffer and hands it straight to the input pin's Receive. The
    // tests inspect sink->blocks right after Push returns, so they rely on Receive writing to the
    // sink before it returns.
    HRESULT Push(const std::vector<BYTE>& bytes) {
        CComPtr<IMediaSample> sample;
        allocator->GetBuffer(&sample, nullptr, nullptr, 0);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::memcpy(data, bytes.data(), bytes.size());
        sample->SetActualDataLength(static_cast<LONG>(bytes.size()));
        return input->Receive(sample);
    }
    // Stops the renderer before decommitting. The null check covers harnesses whose Connect is
    // never called, as in the failed-write test.
    ~RenderHarness() {
        render->Stop();
        if (allocator) allocator->Decommit();
    }
};

// Example: 300 frames × 2 channels = 600 floats = 2400 bytes of 32-bit float data.
std::vector<BYTE> FloatBytes(std::size_t frames, int channels, float value) {
    std::vector<float> f(frames * static_cast<std::size_t>(channels), value);
    std::vector<BYTE> bytes(f.size() * 4);
    std::memcpy(bytes.data(), f.data(), bytes.size());
    return bytes;
}

class RenderFilter : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterComponents();
        // The ramp is kept so that expected source values can be looked up by interleaved index 2
        // × frame + channel.
        ramp = Ramp(2000);
        wave = MakeWave(ramp, 2);
    }
    std::vector<float> ramp;
    CComPtr<IWaveData> wave;
};

struct MaskCase {
    const char* name;
    LONG mask;
    LONG loop;
    LONGLONG start, end;
    // Each pushed buffer holds 300 frames, and each entry gives the source frame its first frame
    // must match.
    std::vector<LONGLONG> positions;  // the source frame each 300-frame buffer matches
};

// A channel whose bit is set in the mask passes the graph's kGraph value; any other channel comes
// from the source at its current position. In the loop case the fourth buffer covers frames
// 900–1199, so its frames from 1000 on are silent. The fifth buffer then resumes at 1200 − 1000 =
// 200. Without a loop, frames past the end stay silent.
TEST_F(RenderFilter, TakesChannelsOutsideTheMaskFromTheSourceAtItsPosition) {
    const MaskCase cases[] = {
        {"mask 1: channel 1 from the source", 1, 0, 0, 1000, {0, 300}},
        {"mask 2: channel 0 from the source", 2, 0, 500, 1500, {500, 800}},
        {"mask 0: bypass, every channel from the source", 0, 0, 0, 1000, {0, 300}},
        {"mask -1: the graph's audio unchanged", -1, 0, 0, 1000, {0, 300}},
        {"loop: positions wrap, the loop point's rest is silent", 1, 1, 0, 1000, {0, 300, 600, 900, 200}},
        {"no loop: past the range end the source is silent", 1, 0, 0, 1000, {0, 300, 600, 900, 1200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderHarness h;
        ASSERT_EQ(h.Connect(MakeWaveType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32)), S_OK);
        EXPECT_EQ(h.sink->rate, 44100);
        EXPECT_EQ(h.sink->channels, 2);
        h.control->Init(wave, c.start, c.end, c.loop);
        h.control->SetChannelMask(c.mask);
        ASSERT_EQ(h.render->Run(0), S_OK);
        // Each push is 300 frames of stereo graph audio at kGraph.
        for (std::size_t b = 0; b < c.positions.size(); ++b) ASSERT_EQ(h.Push(FloatBytes(300, 2, kGraph)), S_OK);
        ASSERT_EQ(h.sink->blocks.size(), c.positions.size());
        for (std::size_t b = 0; b < c.positions.size(); ++b) {
            const auto& block = h.sink->blocks[b];
            // 600 floats = 300 frames × 2 channels.
            ASSERT_EQ(block.size(), 600u);
            for (LONGLONG f = 0; f < 300; ++f)
                for (int ch = 0; ch < 2; ++ch) {
                    const LONGLONG frame = c.positions[b] + f;
                    float expected = kGraph;
                    // Shift binds tighter than &, so this tests bit `ch` of the mask. A source
                    // frame at or past the range end is expected to be silent.
                    if (!(c.mask >> ch & 1)) expected = frame < c.end ? ramp[static_cast<std::size_t>(2 * frame + ch)] : 0.0f;
                    ASSERT_EQ(block[static_cast<std::size_t>(2 * f + ch)], expected) << "block " << b << " frame " << f;
                }
        }
    }
}

// The first buffer is pushed before any mask is set. Under mask 1, channel 1 of the second buffer
// must come from frame 300, which shows the cursor advanced by the first 300 frames.
TEST_F(RenderFilter, PositionAdvancesWhileEveryChannelPasses) {
    RenderHarness h;
    ASSERT_EQ(h.Connect(MakeWaveType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32)), S_OK);
    h.control->Init(wave, 0, 2000, 0);
    ASSERT_EQ(h.render->Run(0), S_OK);
    h.Push(FloatBytes(300, 2, kGraph));
    h.control->SetChannelMask(1);
    h.Push(FloatBytes(300, 2, kGraph));
    ASSERT_EQ(h.sink->blocks.size(), 2u);
    EXPECT_EQ(h.sink->blocks[1][1], ramp[2 * 300 + 1]);
    // A stop rewinds to the range start and closes sink and cursor.
    h.render->Stop();
    // One open for the run, and at least one close after the stop.
    EXPECT_EQ(h.sink->opens, 1);
    EXPECT_GE(h.sink->closes, 1);
}

// Three cases share the same 24-bit, 3-byte layout. Block alignment is 2 channels × 3 bytes = 6,
// and 22 is the size of the extensible fields. As float, 24 bits with 6-byte frames do not fit,
// and MEDIATYPE_Audio is not a sample sub-format, so both must be refused.
TEST_F(RenderFilter, AcceptsExtensibleFormatsByTheirSubFormat) {
    struct Case {
        GUID subFormat;
        bool accepted;
    } const cases[] = {{KSDATAFORMAT_SUBTYPE_PCM, true}, {KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, false}, {MEDIATYPE_Audio, false}};
    for (const auto& c : cases) {
        // 24-bit samples in three bytes; as float the block alignment does not fit.
        WAVEFORMATEXTENSIBLE ext{};
        ext.Format = WAVEFORMATEX{WAVE_FORMAT_EXTENSIBLE, 2, 44100, 44100 * 6, 6, 24, 22};
        ext.wValidBitsPerSample = 24;
        ext.SubFormat = c.subFormat;
        CMediaType type;
        type.majortype = MEDIATYPE_Audio;
        type.subtype = c.subFormat;
        type.formattype = FORMAT_WaveFormatEx;
        type.SetFormat(&ext, sizeof ext);
        RenderHarness h;
        // Connect returns the build result, so a refused type shows up as a failed Connect.
        EXPECT_EQ(SUCCEEDED(h.Connect(type)), c.accepted);
        if (!c.accepted) continue;
        ASSERT_EQ(h.render->Run(0), S_OK);
        // One stereo frame of little-endian 24-bit samples: 0x7FFFFF, the largest positive value,
        // then 0x800000, the most negative.
        h.Push({0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80});
        ASSERT_EQ(h.sink->blocks.size(), 1u);
        // The expected values follow a shift into the top of 32 bits, then a division by 2^31.
        // 0x7FFFFF becomes 0x7FFFFF00 / 2^31, just under 1, and 0x800000 becomes exactly −1.
        EXPECT_FLOAT_EQ(h.sink->blocks[0][0], 0x7FFFFF00 / 2147483648.0f);
        EXPECT_FLOAT_EQ(h.sink->blocks[0][1], -1.0f);
        SHORT bits = 0;
        h.control->GetBitsPerSample(&bits);
        EXPECT_EQ(bits, 24);
    }
}

// With a zero timeout, E_ABORT means no completion event was posted. End of stream while paused
// must not complete the graph; while running it must post EC_COMPLETE.
TEST_F(RenderFilter, EndOfStreamCountsOnlyWhileRunning) {
    RenderHarness h;
    ASSERT_EQ(h.Connect(MakeWaveType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32)), S_OK);
    CComQIPtr<IMediaEvent> events(h.chain.graph.p);
    LONG code = 0;
    ASSERT_EQ(h.render->Pause(), S_OK);
    PinOf(h.render, PINDIR_INPUT)->EndOfStream();
    EXPECT_EQ(events->WaitForCompletion(0, &code), E_ABORT);
    ASSERT_EQ(h.render->Run(0), S_OK);
    PinOf(h.render, PINDIR_INPUT)->EndOfStream();
    EXPECT_EQ(events->WaitForCompletion(0, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
}

// A real source streams into the renderer whose sink fails every write. The graph must abort with
// EC_ERRORABORT, and its abort reason must be the sink's own HRESULT.
TEST_F(RenderFilter, AFailedWriteStopsTheRunWithItsCause) {
    CComPtr<IBaseFilter> source = Create<IBaseFilter>(CLSID_SonorithSourceFilter);
    CComQIPtr<ISonorithSource>(source.p)->SetSource(wave);
    RenderHarness h;
    h.sink->failWrites = STG_E_MEDIUMFULL;
    // The harness's Connect is not used here, so the sink has to be attached by hand.
    h.control->SetSink(h.sink);
    Chain chain;
    ASSERT_EQ(chain.Build({source, h.render}), S_OK);
    chain.control->Run();
    EXPECT_EQ(chain.WaitForCompletion(), EC_ERRORABORT);
    HRESULT why = S_OK;
    CComQIPtr<IMediaEvent>(chain.graph.p)->GetAbortReason(&why);
    EXPECT_EQ(why, STG_E_MEDIUMFULL);
    chain.control->Stop();
}

}  // namespace
