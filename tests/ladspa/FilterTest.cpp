// LADSPA plug-ins applied as DirectX plug-ins: through the filter task over a section with
// a channel mask, through the transform task inside the engine's filter host, and in
// effect-chain files and saved states.
#include <cstring>

#include "LadspaTestSupport.h"
#include "common/engine/EffectHosts.h"
#include "common/engine/Effects.h"
#include "processing/DXFilterTask.h"
#include "processing/TransformChain.h"
#include "processing/TransformTask.h"
#include "tests/common/ThreadWait.h"

namespace filter_test {
namespace {

using namespace ladspatest;
using namespace dshow_test;

// 20000 stereo frames, 40000 floats.
constexpr LONGLONG kFrames = 20000;

// Uses the same formula as the graph tests: `i * 7919 % 20000` is mapped onto [-1, 1).
std::vector<float> Signal() {
    std::vector<float> audio(2 * kFrames);
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<float>((i * 7919 % 20000) / 10000.0 - 1.0);
    return audio;
}

// Writes the 16 bytes of a GUID: Data1, Data2 and Data3 little-endian, then the eight Data4 bytes
// in order.
void PutGuid(std::vector<std::uint8_t>& out, const GUID& g) {
    const std::uint8_t b[16] = {std::uint8_t(g.Data1), std::uint8_t(g.Data1 >> 8), std::uint8_t(g.Data1 >> 16),
                                std::uint8_t(g.Data1 >> 24), std::uint8_t(g.Data2), std::uint8_t(g.Data2 >> 8),
                                std::uint8_t(g.Data3), std::uint8_t(g.Data3 >> 8), g.Data4[0], g.Data4[1], g.Data4[2],
                                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]};
    out.insert(out.end(), b, b + 16);
}

// A host state: the class, then the filter's record of (port, value) pairs.
std::vector<std::uint8_t> HostState(const CLSID& clsid, const std::vector<std::pair<std::uint16_t, float>>& ports) {
    std::vector<std::uint8_t> out;
    PutGuid(out, clsid);
    // After the class come the four letters, the bytes 1 and 0, then the pair count in one byte
    // followed by 0. Because the count takes one byte, more than 255 pairs would be truncated.
    out.insert(out.end(), {'S', 'v', 'L', 'd', 1, 0, std::uint8_t(ports.size()), 0});
    for (const auto& [port, value] : ports) {
        // Each port is written as a 16-bit little-endian value, followed by the float's four bytes
        // as they lie in memory. For example, port 1 with 1.0f gives 01 00 then those four bytes.
        out.push_back(std::uint8_t(port));
        out.push_back(std::uint8_t(port >> 8));
        std::uint8_t raw[4];
        std::memcpy(raw, &value, 4);
        out.insert(out.end(), raw, raw + 4);
    }
    return out;
}

// Wraps the bytes in a memory stream and returns what the host's Load returns.
HRESULT LoadState(IAudioTransform* host, const std::vector<std::uint8_t>& state) {
    CComPtr<IStream> stream;
    EXPECT_EQ(CreateMemoryStream(&stream, state.data(), state.size()), S_OK);
    return host->Load(stream);
}

std::vector<float> Stored(IWaveStorage* storage) {
    CComPtr<IWaveData> wave;
    EXPECT_EQ(storage->GetWave(&wave), S_OK);
    if (!wave) return {};
    LONGLONG frames = 0;
    wave->GetLength(&frames);
    return ReadAll(wave, 0, frames, 2);
}

// The 32-bit format without dither gives stored floats that compare exactly with the expected
// products.
CComPtr<IWaveStorage> FloatStorage() {
    CComPtr<IWaveStorage> storage = Create<IWaveStorage>(CLSID_WaveStorage);
    storage->SetSampleFormat(32, WAVE_DITHER_NONE);
    return storage;
}

// A template so that both the filter task and the transform task can run through it. The ASSERT
// returns early from this void function only.
template <class Task>
void RunToEnd(Task& task) {
    ASSERT_TRUE(testcommon::StartAndRunToEnd(task));
    CSection section;
    EXPECT_TRUE(task.GetResultSection(section));
    EXPECT_EQ(task.GetResult(), S_OK);
}

class LadspaFilters : public LadspaTest {
protected:
    void SetUp() override {
        LadspaTest::SetUp();
        ScanGoodPlugins();
        audio_ = MakeWave(Signal(), 2);
    }
    CComPtr<IWaveData> audio_;
    // Runs frames 1234 to 19223, so neither end of the section lines up with the wave's ends.
    const CSection section_{1234, kFrames - 777};
};

TEST_F(LadspaFilters, TheFilterTaskAndTheHostInATransformTaskGiveTheExpectedAudio) {
    // In the delay case the gain is 1 and the output must equal the dry input exactly, so the
    // plug-in's delay of kDelayFrames must be taken out.
    struct Case {
        const char* name;
        CLSID clsid;
        LONG mask;
        float gain;  // channels in the mask: input × gain; the others: as they were
    } const cases[] = {
        {"gain on the left channel", kGainClass, 1, 0.5f},
        {"delay with its latency taken out", kDelayClass, 3, 1.0f},
    };
    const std::vector<float> dry = ReadAll(audio_, section_.m_start, section_.GetLength(), 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CComPtr<IBaseFilter> filter = CreateFilter(c.clsid);
        ASSERT_TRUE(filter);
        // Parameter 0 is set only for the gain plug-in.
        if (c.clsid == kGainClass) {
            ASSERT_EQ(CComQIPtr<IEffectParameters>(filter.p)->SetParameter(0, c.gain), S_OK);
        }
        CComPtr<IWaveStorage> viaGraph = FloatStorage();
        CDXFilterTask graphTask("Effekt", audio_, CComQIPtr<IWaveSink>(viaGraph.p), c.mask, section_);
        graphTask.AddEffect(filter);
        RunToEnd(graphTask);
        const std::vector<float> got = Stored(viaGraph);
        ASSERT_EQ(got.size(), dry.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Channel i % 2 is masked when its bit is set. With mask 1, left samples (even i) are
            // scaled and right samples stay dry.
            const bool masked = (c.mask >> (i % 2)) & 1;
            ASSERT_EQ(got[i], masked ? dry[i] * c.gain : dry[i]) << i;
        }

        // The same plug-in, chosen by its class, inside the engine's host.
        CTransformInfo info(GuidToString(c.clsid));
        ASSERT_TRUE(info.HasEffect());
        EXPECT_EQ(info.m_clsid, CLSID_DirectXTransformHost);
        EXPECT_FALSE(info.GetName().empty());
        if (c.clsid == kGainClass) {
            ASSERT_EQ(CComQIPtr<IEffectParameters>(info.m_pEffect.p)->SetParameter(0, c.gain), S_OK);
        }
        CComPtr<IWaveStorage> viaHost = FloatStorage();
        // The transform task gets the same section and mask as the graph run.
        CTransformTask hostTask(audio_, CComQIPtr<IWaveSink>(viaHost.p), info.m_pEffect, section_, DWORD(c.mask));
        RunToEnd(hostTask);
        // The host path must match the graph path bit for bit.
        EXPECT_EQ(Stored(viaHost), got);
    }
}

TEST_F(LadspaFilters, AChainFileKeepsThePluginItsValuesAndItsSound) {
    const std::string path = folder_ + "/kette.qfc";
    {
        CTransformChain chain;
        chain.AddTail(std::make_unique<CTransformInfo>(GuidToString(kGainClass)));
        ASSERT_EQ(chain.GetCount(), 1u);
        CComQIPtr<IEffectParameters> params(chain.GetAt(0)->m_pEffect.p);
        // Parameter 0 is the gain, set to 2.5. Parameter 1 is set to 1.0, which the check after
        // the load expects to invert the sign.
        ASSERT_EQ(params->SetParameter(0, 2.5f), S_OK);
        ASSERT_EQ(params->SetParameter(1, 1.0f), S_OK);
        ASSERT_TRUE(chain.Save(path));
    }
    CTransformChain loaded;
    ASSERT_TRUE(loaded.Load(path));
    ASSERT_EQ(loaded.GetCount(), 1u);
    CTransformInfo* info = loaded.GetAt(0);
    EXPECT_EQ(info->m_clsid, CLSID_DirectXTransformHost);
    EXPECT_EQ(info->GetName(), "Testverstärker");
    // The saved values must come back exactly after the load.
    EXPECT_EQ(Parameter(info->m_pEffect, 0), 2.5f);
    EXPECT_EQ(Parameter(info->m_pEffect, 1), 1.0f);

    CAUUID pages;
    ASSERT_EQ(info->m_pEffect->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 1u);
    EXPECT_EQ(pages.pElems[0], CLSID_EffectParameterPage);
    CoTaskMemFree(pages.pElems);

    ASSERT_EQ(info->m_pEffect->Init(44100, 2), S_OK);
    ASSERT_EQ(info->m_pEffect->Reset(), S_OK);
    const std::vector<float> in = Signal();
    // 2000 floats, or 1000 stereo frames, copied from the start of Signal.
    CSafeArray block(VT_R4, 2000);
    std::memcpy(block.data<float>(), in.data(), 2000 * sizeof(float));
    CSafeArray out;
    ASSERT_EQ(info->m_pEffect->Process(block, &out), S_OK);
    EXPECT_FALSE(out);  // same length: in place
    // With gain 2.5 and inversion on, each sample becomes −2.5 times its input. For example,
    // −0.2081 becomes 0.52025.
    for (std::size_t i = 0; i < 2000; ++i) ASSERT_EQ(block.data<float>()[i], in[i] * -2.5f) << i;
    CSafeArray tail;
    EXPECT_EQ(info->m_pEffect->Drain(&tail), S_OK);
    // This plug-in leaves nothing behind to drain.
    EXPECT_FALSE(tail);
}

TEST_F(LadspaFilters, AStateCreatesOnlyListedClassesAndClampsItsValues) {
    // Not among the scanned classes, so a state naming it must not create anything.
    const CLSID unlisted = MakeGuid("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
    std::vector<std::uint8_t> junk;
    PutGuid(junk, kGainClass);
    // A listed class followed by a header with the wrong letters, so the filter's data must fail
    // to load.
    junk.insert(junk.end(), {'n', 'o', 'p', 'e', 1, 0, 0, 0});
    // Case expectations: a state with an unlisted class, fewer than 16 bytes, or bad or truncated
    // filter data fails. Gain 99 reads back as 4 and invert 0.3 as 0. Missing ports keep their
    // defaults. The unknown port 7 is skipped while port 1 is still read.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> state;
        bool loads;
        float gain, invert;  // after a load
    } const cases[] = {
        {"a class not in the tree", HostState(unlisted, {{0, 2}}), false, 0, 0},
        {"shorter than a class", std::vector<std::uint8_t>(10, 0x41), false, 0, 0},
        {"filter data that does not load", junk, false, 0, 0},
        {"a truncated filter record", [] { auto s = HostState(kGainClass, {{0, 2}, {1, 1}}); s.pop_back(); return s; }(),
         false, 0, 0},
        {"values out of range", HostState(kGainClass, {{0, 99}, {1, 0.3f}}), true, 4, 0},
        {"fewer ports keep the other defaults", HostState(kGainClass, {{0, 2}}), true, 2, 0},
        {"unknown ports are passed over", HostState(kGainClass, {{7, 3}, {1, 1}}), true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CComPtr<IAudioTransform> host = Create<IAudioTransform>(CLSID_DirectXTransformHost);
        const HRESULT hr = LoadState(host, c.state);
        ASSERT_EQ(SUCCEEDED(hr), c.loads) << std::hex << hr;
        LONG count = -1;
        if (!c.loads) {
            // After a failed load there is no filter. The parameter count fails and Init still
            // succeeds, but Process fails.
            EXPECT_TRUE(FAILED(CComQIPtr<IEffectParameters>(host.p)->GetParameterCount(&count)));
            EXPECT_EQ(host->Init(44100, 2), S_OK);
            CSafeArray block(VT_R4, 4);
            EXPECT_TRUE(FAILED(host->Process(block, nullptr))) << "no filter to run";
            continue;
        }
        EXPECT_EQ(Parameter(host, 0), c.gain);
        EXPECT_EQ(Parameter(host, 1), c.invert);
    }

    // A host that holds a filter loses it to a state that fails.
    CComPtr<IAudioTransform> host = Create<IAudioTransform>(CLSID_DirectXTransformHost);
    ASSERT_EQ(LoadState(host, HostState(kGainClass, {{0, 2}})), S_OK);
    // A failing load does not keep the filter from the earlier good load. The host ends up with no
    // filter.
    EXPECT_TRUE(FAILED(LoadState(host, junk)));
    LONG count = -1;
    EXPECT_TRUE(FAILED(CComQIPtr<IEffectParameters>(host.p)->GetParameterCount(&count)));
}

}  // namespace
}  // namespace filter_test
