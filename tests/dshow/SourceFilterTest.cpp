// The engine source filter over an editable wave, into a capturing renderer.
#include "tests/dshow/DShowTestSupport.h"

namespace {

using namespace dshow_test;

// Every test streams a 50000-value ramp wave through a capture renderer.
class SourceFilter : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterComponents();
        wave = MakeWave(Ramp(50000), 2);
    }

    // What a streaming run leaves behind: the captured buffers, whether EC_COMPLETE was posted,
    // and the source's position after the stop.
    struct Run {
        std::vector<Captured> samples;
        bool ended = false;
        LONGLONG position = 0;
    };

    // Streams 16-bit stereo until `count` buffers came or the stream ended.
    // With `hold`, the renderer blocks on the first buffer until the stop.
    Run Stream(IBaseFilter* source, std::size_t count, bool hold = false) {
        // Builds a new capture chain for each call, so the same source can be streamed twice, as
        // the resume test does.
        CComPtr<IBaseFilter> capture = MakeFilter<CaptureRenderer>();
        auto* renderer = static_cast<CaptureRenderer*>(capture.p);
        renderer->hold = hold;
        Chain chain;
        CMediaType pcm16 = MakeWaveType(WAVE_FORMAT_PCM, 2, 44100, 16);
        EXPECT_EQ(chain.Build({source, capture}, &pcm16), S_OK);
        chain.control->Run();
        EXPECT_TRUE(hold ? renderer->WaitForArrival() : renderer->WaitFor(count));
        chain.control->Stop();
        Run run;
        run.samples = renderer->Samples();
        // A zero-timeout wait after the stop only reports a completion that was already posted.
        run.ended = chain.WaitForCompletion(0) == EC_COMPLETE;
        // The position is read after the stop, so it shows where streaming halted.
        CComQIPtr<ISonorithSource>(source)->GetPosition(&run.position);
        return run;
    }

    // Each source gets the fixture's wave and its own range and loop setting.
    CComPtr<IBaseFilter> NewSource(LONGLONG start, LONGLONG end, SHORT loop) {
        CComPtr<IBaseFilter> source = Create<IBaseFilter>(CLSID_SonorithSourceFilter);
        CComQIPtr<ISonorithSource> control(source.p);
        control->SetSource(wave);
        control->SetRange(start, end);
        control->SetLoop(loop);
        return source;
    }

    // The ramp's frame number (mod 32768) of the buffer's first frame.
    static int FirstFrame(const Captured& c) { return static_cast<std::int16_t>(c.bytes[0] | c.bytes[1] << 8); }

    // Shared by every source the fixture creates.
    CComPtr<IWaveData> wave;
};

// One streaming scenario: a range, a loop flag, and the buffers it must produce.
struct StreamCase {
    const char* name;
    LONGLONG start, end;
    SHORT loop;
    std::size_t wanted;                // buffers to wait for
    std::vector<int> frames;           // frames of the buffers, in order (a prefix when looping)
    std::vector<int> firstFrames;      // the frame each buffer starts with
    bool ended;
};

// 50 ms at 44100 Hz is 2205 frames, and each 16-bit stereo frame is 4 bytes. One second is
// therefore 20 full buffers. The range 1000–6000 holds 5000 frames: 2205 + 2205 + 590, starting at
// 1000, 3205 and 5410. With looping, the 21st buffer starts again at frame 0 and the stream does
// not end.
TEST_F(SourceFilter, DeliversTheRangeInBuffersOfFiftyMilliseconds) {
    std::vector<int> twenty(20, 2205), starts;
    for (int i = 0; i < 20; ++i) starts.push_back(i * 2205);
    std::vector<int> looped = twenty, loopedStarts = starts;
    looped.push_back(2205);
    loopedStarts.push_back(0);
    const StreamCase cases[] = {
        {"one second ends after the 20th buffer", 0, 44100, 0, 100, twenty, starts, true},
        {"looping starts the 21st buffer at the range start", 0, 44100, 1, 21, looped, loopedStarts, false},
        {"a range end off the buffer grid gives a shorter last buffer", 1000, 6000, 0, 100, {2205, 2205, 590},
         {1000, 3205, 5410}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Run run = Stream(NewSource(c.start, c.end, c.loop), c.wanted);
        ASSERT_GE(run.samples.size(), c.frames.size());
        // A looping source keeps streaming, so only its first buffers are compared and more may
        // have arrived.
        if (!c.loop) {
            EXPECT_EQ(run.samples.size(), c.frames.size());
        }
        EXPECT_EQ(run.ended, c.ended);
        REFERENCE_TIME expectedStart = 0;
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            const Captured& s = run.samples[i];
            EXPECT_EQ(s.bytes.size(), static_cast<std::size_t>(c.frames[i]) * 4) << "buffer " << i;
            // Compared modulo 32768, matching FirstFrame's 16-bit reading of the ramp.
            EXPECT_EQ(FirstFrame(s), c.firstFrames[i] % 32768) << "buffer " << i;
            // Time stamps from 0, joined without gaps; media times name the range.
            ASSERT_TRUE(s.timed);
            EXPECT_EQ(s.start, expectedStart) << "buffer " << i;
            // A buffer's duration is its frame count converted to reference time at 44100 Hz, with
            // integer division.
            EXPECT_EQ(s.stop - s.start, c.frames[i] * kUnitsPerSecond / 44100) << "buffer " << i;
            expectedStart = s.stop;
            // Media times give the whole range on every buffer, not that buffer's own frames.
            EXPECT_EQ(s.mediaStart, c.start * kUnitsPerSecond / 44100);
            EXPECT_EQ(s.mediaStop, c.end * kUnitsPerSecond / 44100);
        }
    }
}

// The held renderer makes the run stop after the first buffer, part way into the second. Setting
// the read position back and streaming again must start exactly there.
TEST_F(SourceFilter, ResumesWhereItWasStopped) {
    CComPtr<IBaseFilter> source = NewSource(0, 44100, 0);
    Run first = Stream(source, 1, true);
    ASSERT_GT(first.position, 0);
    ASSERT_LT(first.position, 44100);
    CComQIPtr<ISonorithSource>(source.p)->SetPosition(first.position);
    Run second = Stream(source, 1);
    ASSERT_FALSE(second.samples.empty());
    EXPECT_EQ(FirstFrame(second.samples[0]), first.position);
}

// Consistent with position = start + (frame − start) % (end − start), using C++ remainder.
// Examples: (50 − 100) % 500 = −50 gives 50, and −100 stays −100. An empty or inverted range gives
// the start. No wave is set, so range and position work without a source.
TEST_F(SourceFilter, SetPositionFoldsIntoTheRange) {
    struct Case {
        LONGLONG start, end, frame, expected;
    } const cases[] = {
        {0, 500, 1000, 0},
        {0, 500, 750, 250},
        {0, 500, 499, 499},
        {100, 600, 50, 50},    // the remainder keeps the sign of frame − start
        {0, 500, -100, -100},
        {300, 300, 1000, 300},  // an empty range gives its start, no division by zero
        {300, 200, 1000, 300},
    };
    CComPtr<IBaseFilter> source = Create<IBaseFilter>(CLSID_SonorithSourceFilter);
    CComQIPtr<ISonorithSource> control(source.p);
    for (const auto& c : cases) {
        control->SetRange(c.start, c.end);
        control->SetPosition(c.frame);
        LONGLONG position = 0;
        control->GetPosition(&position);
        EXPECT_EQ(position, c.expected) << c.start << "–" << c.end << " at " << c.frame;
    }
}

// Accepts one tag and width only, so the offers can be walked.
class PickyRenderer final : public CBaseRenderer {
public:
    // Supplies the IUnknown plumbing for this test renderer.
    DSHOW_DECLARE_IUNKNOWN
    PickyRenderer(WORD tag, WORD bits) : CBaseRenderer(GUID_NULL), tag_(tag), bits_(bits) {}
    // Refuses any type without a wave format, and any wave whose tag or bit width differs. Each
    // case then connects only if the source offers that exact format.
    HRESULT CheckMediaType(const CMediaType* type) override {
        const WAVEFORMATEX* wfx = type->Wave();
        return wfx && wfx->wFormatTag == tag_ && wfx->wBitsPerSample == bits_ ? S_OK : E_INVALIDARG;
    }
    // Samples are discarded; only the connection is tested.
    HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }

private:
    // The one format tag and bit width this renderer will accept.
    WORD tag_, bits_;
};

// The source must offer 32-bit float and 16-, 24- and 32-bit PCM, but not 8-bit PCM. Each
// connected format keeps the wave's own rate and single channel, so the block alignment is bits /
// 8 and the byte rate is 48000 × bits / 8.
TEST_F(SourceFilter, OffersFloatFirstAtTheSourcesFormatThenPcm) {
    CComPtr<IWaveData> mono48 = MakeWave(std::vector<float>(100, 0.5f), 1, 48000);
    struct Case {
        WORD tag, bits;
        HRESULT connects;
    } const cases[] = {
        {WAVE_FORMAT_IEEE_FLOAT, 32, S_OK},
        {WAVE_FORMAT_PCM, 24, S_OK},
        {WAVE_FORMAT_PCM, 16, S_OK},
        {WAVE_FORMAT_PCM, 32, S_OK},
        {WAVE_FORMAT_PCM, 8, E_INVALIDARG},  // nothing after the fourth offer
    };
    for (const auto& c : cases) {
        CComPtr<IBaseFilter> source = Create<IBaseFilter>(CLSID_SonorithSourceFilter);
        CComQIPtr<ISonorithSource>(source.p)->SetSource(mono48);
        CComPtr<IBaseFilter> picky = MakeFilter<PickyRenderer>(c.tag, c.bits);
        Chain chain;
        ASSERT_EQ(chain.Build({source, picky}), c.connects) << c.bits;
        // A refused case has no connection to inspect.
        if (FAILED(c.connects)) continue;
        CMediaType type;
        ASSERT_EQ(PinOf(source, PINDIR_OUTPUT)->ConnectionMediaType(&type), S_OK);
        const WAVEFORMATEX* wfx = type.Wave();
        EXPECT_EQ(wfx->nChannels, 1);
        EXPECT_EQ(wfx->nSamplesPerSec, 48000u);
        EXPECT_EQ(wfx->nBlockAlign, c.bits / 8);
        EXPECT_EQ(wfx->nAvgBytesPerSec, 48000u * c.bits / 8);
    }
}

// A wave that fails to read.
class FailingWave final : public ComObject<FailingWave, IWaveData> {
public:
    // Every read fails, while all the other methods succeed. The failure can only surface during
    // streaming.
    HRESULT Read(LONGLONG, SAFEARRAY*) override { return STG_E_READFAULT; }
    HRESULT Seek(LONGLONG, LONGLONG) override { return S_OK; }
    HRESULT GetFormat(LONG* rate, SHORT* channels) override {
        *rate = 44100;
        *channels = 2;
        return S_OK;
    }
    HRESULT GetLength(LONGLONG* frames) override {
        *frames = 44100;
        return S_OK;
    }
    HRESULT Open(LONGLONG* cursor) override {
        *cursor = 1;
        return S_OK;
    }
    HRESULT Close(LONGLONG) override { return S_OK; }
};

// The first failed read must abort the run with that read's HRESULT as the reason. No buffer may
// reach the capture renderer, so nothing from an unfilled buffer is delivered.
TEST_F(SourceFilter, AFailedReadEndsTheRunWithAnErrorInsteadOfStaleData) {
    CComPtr<IBaseFilter> source = Create<IBaseFilter>(CLSID_SonorithSourceFilter);
    CComPtr<IWaveData> failing = MakeComObject<FailingWave>();
    CComQIPtr<ISonorithSource>(source.p)->SetSource(failing);
    CComPtr<IBaseFilter> capture = MakeFilter<CaptureRenderer>();
    Chain chain;
    ASSERT_EQ(chain.Build({source, capture}), S_OK);
    chain.control->Run();
    EXPECT_EQ(chain.WaitForCompletion(), EC_ERRORABORT);
    HRESULT why = S_OK;
    CComQIPtr<IMediaEvent>(chain.graph.p)->GetAbortReason(&why);
    EXPECT_EQ(why, STG_E_READFAULT);
    chain.control->Stop();
    EXPECT_TRUE(static_cast<CaptureRenderer*>(capture.p)->Samples().empty());
}

}  // namespace
