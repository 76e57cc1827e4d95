// The transform wrapper between a pushing source and a capturing renderer.
#include "tests/dshow/DShowTestSupport.h"

#include "common/engine/TransformGUIConnect.h"

namespace {

using namespace dshow_test;

class Wrapper : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterComponents();
        wrapper = Create<IBaseFilter>(CLSID_AudioTransformWrapper);
        CComQIPtr<IAudioTransformWrapper>(wrapper.p)->SetTransform(static_cast<IAudioTransform*>(transform.p));
    }

    // Runs `buffers` through the wrapper to the end of the stream.
    std::vector<Captured> RunThrough(const CMediaType& type, std::vector<std::vector<BYTE>> buffers, LONG bufferBytes) {
        CComPtr<IBaseFilter> source = MakeFilter<PushSource>(type, std::move(buffers), bufferBytes);
        CComPtr<IBaseFilter> capture = MakeFilter<CaptureRenderer>();
        Chain chain;
        EXPECT_EQ(chain.Build({source, wrapper, capture}, &type), S_OK);
        chain.control->Run();
        EXPECT_EQ(chain.WaitForCompletion(), EC_COMPLETE);
        chain.control->Stop();
        return static_cast<CaptureRenderer*>(capture.p)->Samples();
    }

    CComPtr<FakeTransform> transform = MakeComObject<FakeTransform>();
    CComPtr<IBaseFilter> wrapper;
};

TEST_F(Wrapper, SpreadsALongerResultOverMoreBuffers) {
    // 4096 bytes of 16-bit stereo are 1024 frames; the effect answers 1500 frames.
    transform->answer = [](std::size_t in) {
        EXPECT_EQ(in, 2048u);
        return std::vector<float>(3000, 0.5f);
    };
    auto samples = RunThrough(MakeWaveType(WAVE_FORMAT_PCM, 2, 44100, 16), {std::vector<BYTE>(4096, 0)}, 4096);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].bytes.size(), 4096u);
    EXPECT_EQ(samples[0].start, 1000);  // the incoming sample keeps its times
    EXPECT_EQ(samples[1].bytes.size(), 476u * 4);
    EXPECT_TRUE(samples[1].timed);
    EXPECT_EQ(samples[1].start, 0);
    EXPECT_EQ(samples[1].stop, 0);
    const auto value = static_cast<std::int16_t>(samples[1].bytes[0] | samples[1].bytes[1] << 8);
    EXPECT_EQ(value, 16384);  // 0.5 on the engine's scale
}

TEST_F(Wrapper, AnEmptyResultSwallowsTheSampleUntilTheDrain) {
    transform->latency = 200;  // more than the one buffer: nothing comes out before the end
    const CMediaType type = MakeWaveType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32);
    std::vector<float> in(200, 0.5f);
    std::vector<BYTE> bytes(in.size() * 4);
    std::memcpy(bytes.data(), in.data(), bytes.size());
    auto samples = RunThrough(type, {bytes}, 8192);
    std::vector<float> out;
    for (const auto& s : samples) {
        const float* f = reinterpret_cast<const float*>(s.bytes.data());
        out.insert(out.end(), f, f + s.bytes.size() / 4);
    }
    ASSERT_EQ(out.size(), (100u + 200u) * 2);  // the held frames and the ring-out
    EXPECT_EQ(out.front(), 0.5f);
    EXPECT_EQ(out.back(), 0.25f);
    EXPECT_EQ(transform->resets, 1);
}

TEST_F(Wrapper, SavedStateStartsWithTheWrappersIdentifier) {
    CComQIPtr<IPersistStream> persist(wrapper.p);
    CComPtr<IStream> stream;
    CreateMemoryStream(&stream);
    ASSERT_EQ(persist->Save(stream, TRUE), S_OK);
    std::vector<BYTE> saved;
    GetMemoryStreamData(stream, &saved);
    const std::vector<BYTE> expected{0x56, 0x88, 0x66, 0x26, 0x29, 0x5D, 0x93, 0x4A, 0xB0, 0x68,
                                     0xB8, 0xB3, 0x26, 0x68, 0xCB, 0x9C, 1,    2,    3};
    EXPECT_EQ(saved, expected);
    ULONGLONG size = 0;
    EXPECT_EQ(persist->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size, 16u + 3u);

    std::vector<BYTE> foreign = saved;
    foreign[0] ^= 1;
    CComPtr<IStream> bad;
    CreateMemoryStream(&bad, foreign.data(), foreign.size());
    EXPECT_EQ(persist->Load(bad), E_FAIL);
    EXPECT_TRUE(transform->loaded.empty());

    CComPtr<IStream> good;
    CreateMemoryStream(&good, saved.data(), saved.size());
    EXPECT_EQ(persist->Load(good), S_OK);
    EXPECT_EQ(transform->loaded, (std::vector<BYTE>{1, 2, 3}));

    // Without a size of the transform's own there is none of the wrapper's.
    transform->sizeMax = E_NOTIMPL;
    EXPECT_EQ(persist->GetSizeMax(&size), E_NOTIMPL);
}

TEST_F(Wrapper, PassesPagesAndAnswersForMissingFacesOfTheTransform) {
    CAUUID pages;
    ASSERT_EQ(CComQIPtr<ISpecifyPropertyPages>(wrapper.p)->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 1u);
    EXPECT_EQ(pages.pElems[0], CLSID_AudioRender);
    CoTaskMemFree(pages.pElems);
    LONG count = 0;
    EXPECT_EQ(CComQIPtr<IStaticFilterPreset>(wrapper.p)->GetPresetCount(&count), E_NOINTERFACE);
    LONG rate = 0;
    SHORT channels = 0;
    EXPECT_EQ(CComQIPtr<ITransformGUIConnect>(wrapper.p)->GetFormat(&rate, &channels), E_FAIL);
    CLSID clsid{};
    CComQIPtr<IPersistStream>(wrapper.p)->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_AudioTransformWrapper);
}

TEST_F(Wrapper, InitFollowsTheConnectedFormat) {
    struct Step {
        CMediaType type;
        std::size_t inits;
    } const steps[] = {
        {MakeWaveType(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32), 1},
        {MakeWaveType(WAVE_FORMAT_PCM, 2, 44100, 16), 1},   // the same rate and channels
        {MakeWaveType(WAVE_FORMAT_IEEE_FLOAT, 1, 48000, 32), 2},
    };
    for (const auto& step : steps) {
        CComPtr<IBaseFilter> source = MakeFilter<PushSource>(step.type, std::vector<std::vector<BYTE>>{}, 4096);
        Chain chain;
        ASSERT_EQ(chain.Build({source, wrapper}, &step.type), S_OK);
        EXPECT_EQ(transform->inits.size(), step.inits);
        chain.graph->RemoveFilter(wrapper);
    }
    EXPECT_EQ(transform->inits.back(), (std::pair<LONG, SHORT>{48000, 1}));
}

TEST_F(Wrapper, RefusesPcmWidthsItCannotConvert) {
    for (WORD bits : {24, 32}) {
        const CMediaType type = MakeWaveType(WAVE_FORMAT_PCM, 2, 44100, bits);
        CComPtr<IBaseFilter> source = MakeFilter<PushSource>(type, std::vector<std::vector<BYTE>>{}, 4096);
        Chain chain;
        EXPECT_EQ(chain.Build({source, wrapper}, &type), VFW_E_TYPE_NOT_ACCEPTED) << bits;
    }
}

}  // namespace
