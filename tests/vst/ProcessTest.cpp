// Streaming through a plug-in: block counts, delay, channel mapping, resets and the
// order of what the plug-in is told.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "VstTestSupport.h"
#include "common/PluginTail.h"
#include "common/Registry.h"
#include "common/engine/ProductKey.h"

namespace {

using namespace vsttest;

std::vector<float> Ramp(std::size_t n, float start = 1.0f) {
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

std::vector<float> Stream(IAudioTransform* t, const std::vector<float>& in, HRESULT* hr = nullptr) {
    SAFEARRAY* block = Floats(in);
    SAFEARRAY* out = nullptr;
    HRESULT r = t->Process(block, &out);
    if (hr) *hr = r;
    SafeArrayDestroy(block);
    std::vector<float> values = Values(out);
    SafeArrayDestroy(out);
    return values;
}

std::vector<float> DrainAll(IAudioTransform* t) {
    SAFEARRAY* out = nullptr;
    EXPECT_EQ(t->Drain(&out), S_OK);
    std::vector<float> values = Values(out);
    SafeArrayDestroy(out);
    return values;
}

CComPtr<plugwell::CVSTTransform> Ready(const std::string& variant, SHORT channels) {
    auto t = NewTransform();
    EXPECT_EQ(t->LoadVST(CComBSTR(Plugin(variant))), S_OK);
    EXPECT_EQ(t->Init(44100, channels), S_OK);
    return t;
}

TEST_F(VstTest, OutputCountsFollowWholeBlocksAndTheDelay) {
    struct Step {
        std::size_t frames;  // handed in
        std::size_t floats;  // expected back
    };
    struct Case {
        const char* variant;
        std::vector<Step> steps;
        std::size_t drained;
    } cases[] = {
        {"gain", {{2048, 4096}}, 0},
        {"gain", {{2047, 0}, {1, 4096}}, 0},
        {"gain", {{0, 0}, {5000, 8192}}, 2 * (5000 - 4096)},
        {"delay", {{2048, 2 * (2048 - 100)}, {2048, 4096}}, 200},
        {"delay", {{2048, 2 * (2048 - 100)}, {10, 0}}, 20 + 200},
        // Shorter than the delay: the rest and the delay's tail.
        {"delay", {{50, 0}}, 2 * (50 + 100)},
    };
    for (const Case& c : cases) {
        auto t = Ready(c.variant, 2);
        std::size_t in = 0, out = 0;
        for (const Step& s : c.steps) {
            std::size_t got = Stream(t, std::vector<float>(2 * s.frames, 0.5f)).size();
            EXPECT_EQ(got, s.floats) << c.variant << " after " << in + s.frames;
            in += s.frames;
            out += got;
        }
        EXPECT_EQ(DrainAll(t).size(), c.drained) << c.variant;
    }
}

TEST_F(VstTest, TheTailRingsOnAfterTheStream) {
    // An impulse in the last frame: the echo comes 1500 frames after it, past the end of
    // the stream, whether the plug-in tells its tail or not; the quiet rest is left off.
    for (const char* variant : {"echo", "echo-untold"}) {
        SCOPED_TRACE(variant);
        auto t = Ready(variant, 2);
        std::vector<float> in(2 * 3000, 0.0f);
        in[2 * 2999] = in[2 * 2999 + 1] = 1.0f;
        std::vector<float> all = Stream(t, in);
        const std::vector<float> tail = DrainAll(t);
        all.insert(all.end(), tail.begin(), tail.end());
        ASSERT_EQ(all.size(), 2u * (2999 + 1500 + 1));
        EXPECT_FLOAT_EQ(all[2 * 2999], 1.0f);
        EXPECT_FLOAT_EQ(all[2 * (2999 + 1500) + 1], 0.5f);
    }
    // A plug-in whose output stops with its input adds nothing.
    auto gain = Ready("gain", 2);
    EXPECT_EQ(Stream(gain, std::vector<float>(2 * 3000, 0.5f)).size(), 2u * 2048);
    EXPECT_EQ(DrainAll(gain).size(), 2u * (3000 - 2048));
}

// A hall that does not tell its tail (an echo fed back, about 10 s down to -90 dBFS)
// rings on while its output is above -90 dBFS, not a fixed few seconds, and never past
// the limit the user set in the options.
TEST_F(VstTest, AnUntoldHallRingsOnUntilQuietOrTheUsersLimit) {
    struct Case {
        int limit;  // "General" / "PluginTailSeconds"; 0: not set
        double shortest, longest;  // the tail's seconds
    } cases[] = {{0, 9.5, 11}, {3, 2.95, 3}, {60, 9.5, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        CRegistry profile;
        ASSERT_EQ(profile.Open(HKEY_CURRENT_USER, std::string(kProductKey) + "\\" + kPluginTailSection, false), 0);
        if (c.limit > 0)
            profile.SetDword(kPluginTailEntry, DWORD(c.limit));
        else
            profile.DeleteValue(kPluginTailEntry);
        auto t = Ready("hall", 2);
        std::vector<float> in(2 * 3000, 0.0f);
        in[2 * 2999] = in[2 * 2999 + 1] = 1.0f;
        std::vector<float> all = Stream(t, in);
        const std::vector<float> tail = DrainAll(t);
        all.insert(all.end(), tail.begin(), tail.end());
        const double seconds = double(all.size() / 2 - 3000) / 44100;
        EXPECT_GE(seconds, c.shortest);
        EXPECT_LE(seconds, c.longest);
        const float last = std::max(std::fabs(all[all.size() - 2]), std::fabs(all.back()));
        EXPECT_GT(last, 0.0f) << "the quiet end is left off";
    }
}

TEST_F(VstTest, DelayedOutputLinesUpWithTheInput) {
    // The test plug-in has no real delay: what comes back is the input shifted by it.
    auto t = Ready("delay", 1);
    std::vector<float> in = Ramp(3000);
    std::vector<float> out = Stream(t, in);
    std::vector<float> tail = DrainAll(t);
    out.insert(out.end(), tail.begin(), tail.end());
    ASSERT_EQ(out.size(), in.size());
    EXPECT_EQ(out[0], in[100]);
    EXPECT_EQ(out[2899], in[2999]);
    EXPECT_EQ(out[2900], 0.0f);
}

TEST_F(VstTest, PiecesOfAnyLengthGiveTheStreamBackInOrder) {
    // Pieces that end inside a block, fill up what waits, hold several blocks or none;
    // the test plug-ins pass the signal through unchanged, "delay" shifted by its 100 frames.
    // Before them the stream had another format, and frames of it were waiting.
    struct Case {
        const char* variant;
        SHORT before, channels;
        std::size_t delay;
    } cases[] = {{"gain", 2, 1, 0}, {"gain", 1, 2, 0}, {"delay", 2, 2, 100}, {"delay", 2, 3, 100}};
    const std::size_t pieces[] = {1, 2047, 3, 0, 6141, 4096, 13, 2035, 9000, 7};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.variant << ", " << c.channels << " channels");
        auto t = Ready(c.variant, c.before);
        Stream(t, std::vector<float>(static_cast<std::size_t>(c.before) * 3000, 9.0f));
        ASSERT_EQ(t->Init(44100, c.channels), S_OK);
        const std::size_t C = static_cast<std::size_t>(c.channels);
        const std::vector<float> in = Ramp(C * std::accumulate(std::begin(pieces), std::end(pieces), std::size_t{0}));
        std::vector<float> out;
        std::size_t at = 0;
        for (std::size_t frames : pieces) {
            std::vector<float> piece(in.begin() + static_cast<std::ptrdiff_t>(at),
                                     in.begin() + static_cast<std::ptrdiff_t>(at + C * frames));
            at += C * frames;
            std::vector<float> got = Stream(t, piece);
            out.insert(out.end(), got.begin(), got.end());
        }
        std::vector<float> tail = DrainAll(t);
        out.insert(out.end(), tail.begin(), tail.end());

        std::vector<float> expected(in.begin() + static_cast<std::ptrdiff_t>(C * c.delay), in.end());
        expected.resize(in.size(), 0.0f);
        ASSERT_EQ(out.size(), expected.size());
        const auto differs = std::mismatch(out.begin(), out.end(), expected.begin());
        EXPECT_TRUE(differs.first == out.end()) << "first difference at float " << differs.first - out.begin();
    }
}

TEST_F(VstTest, ChannelsMapOntoThePluginsBuffers) {
    // Mono through the stereo plug-in: both inputs hear the channel, the first output comes back.
    auto mono = Ready("gain", 1);
    std::vector<float> in = Ramp(2048);
    EXPECT_EQ(Stream(mono, in), in);

    // Stereo through a one-output plug-in at gain 2: the second channel passes untouched.
    auto one = Ready("mono-out", 2);
    EffectOf(one)->setParameter(EffectOf(one), 0, 1.0f);
    std::vector<float> stereo = Ramp(4096);
    std::vector<float> out = Stream(one, stereo);
    ASSERT_EQ(out.size(), stereo.size());
    EXPECT_EQ(out[0], 2 * stereo[0]);
    EXPECT_EQ(out[1], stereo[1]);
    EXPECT_EQ(out[4095], stereo[4095]);

    // Without processReplacing the accumulating process gets cleared outputs each block.
    auto acc = Ready("noreplacing", 2);
    std::vector<float> ones(4096 * 3, 1.0f);
    std::vector<float> got = Stream(acc, ones);
    ASSERT_EQ(got.size(), ones.size());
    EXPECT_EQ(got.front(), 1.0f);
    EXPECT_EQ(got.back(), 1.0f);
}

TEST_F(VstTest, ResetDropsWaitingSamplesAndRestartsTheDelay) {
    auto t = Ready("delay", 2);
    EXPECT_EQ(Stream(t, std::vector<float>(2 * 2048, 1.0f)).size(), 2u * (2048 - 100));
    EXPECT_EQ(Stream(t, std::vector<float>(2 * 1000, 1.0f)).size(), 0u);
    ASSERT_EQ(t->Reset(), S_OK);
    EXPECT_EQ(Stream(t, std::vector<float>(2 * 1048, 1.0f)).size(), 0u) << "old samples completed a block";
    EXPECT_EQ(Stream(t, std::vector<float>(2 * 1000, 1.0f)).size(), 2u * (2048 - 100));
}

TEST_F(VstTest, StreamingBeforeInitIsRefused) {
    auto empty = NewTransform();
    EXPECT_EQ(empty->Init(44100, 2), E_FAIL);
    auto t = NewTransform();
    ASSERT_EQ(t->LoadVST(CComBSTR(Plugin("gain"))), S_OK);
    HRESULT hr = S_OK;
    Stream(t, std::vector<float>(4096), &hr);
    EXPECT_EQ(hr, E_UNEXPECTED);
    SAFEARRAY* out = nullptr;
    EXPECT_EQ(t->Drain(&out), E_UNEXPECTED);
    EXPECT_EQ(t->Reset(), E_UNEXPECTED);
    EXPECT_EQ(t->Init(44100, 0), E_INVALIDARG);
    EXPECT_EQ(empty->Reset(), E_FAIL);
}

TEST_F(VstTest, InitOpensOnceAndTeardownClosesWhatWasOpened) {
    ClearPluginLog("gain");
    {
        auto t = Ready("gain", 2);
        ASSERT_EQ(t->Init(48000, 1), S_OK);
        std::string log = PluginLog("gain");
        EXPECT_EQ(CountLines(log, "open"), 1) << log;
        EXPECT_EQ(CountLines(log, "rate 48000"), 2) << log;  // Init and its Reset
        EXPECT_EQ(CountLines(log, "arrangement 1"), 1) << log;
        ClearPluginLog("gain");
    }
    KeepLoaded keep(Plugin("gain"));
    auto t = NewTransform();
    ASSERT_EQ(t->LoadVST(CComBSTR(Plugin("gain"))), S_OK);
    ClearPluginLog("gain");
    // Never opened: only effClose, which frees the instance.
    ASSERT_EQ(t->LoadVST(CComBSTR(Plugin("gain"))), S_OK);
    std::string log = PluginLog("gain");
    EXPECT_EQ(log.find("stop"), std::string::npos) << log;
    EXPECT_EQ(CountLines(log, "close"), 1) << log;
}

TEST_F(VstTest, InitBeforeLoadKeepsTheFormat) {
    auto t = NewTransform();
    EXPECT_EQ(t->Init(22050, 1), E_FAIL);
    LONG rate = 0;
    SHORT channels = 0;
    t->GetFormat(&rate, &channels);
    EXPECT_EQ(rate, 22050);
    EXPECT_EQ(channels, 1);
    ASSERT_EQ(t->LoadVST(CComBSTR(Plugin("gain"))), S_OK);
    // Opened with the format on load: mono frames stream without another Init.
    EXPECT_EQ(Stream(t, std::vector<float>(2048, 0.25f)).size(), 2048u);
}

TEST_F(VstTest, PagesAndListeners) {
    struct Case {
        const char* variant;
        std::vector<GUID> pages;
    } cases[] = {
        {"gain", {CLSID_VSTParamProp}},
        {"editor", {CLSID_VSTEditorProp, CLSID_VSTParamProp}},
    };
    for (const Case& c : cases) {
        auto t = NewTransform();
        ASSERT_EQ(t->LoadVST(CComBSTR(Plugin(c.variant))), S_OK);
        CAUUID pages;
        ASSERT_EQ(t->GetPages(&pages), S_OK);
        EXPECT_EQ(std::vector<GUID>(pages.pElems, pages.pElems + pages.cElems), c.pages) << c.variant;
        CoTaskMemFree(pages.pElems);
    }

    auto t = NewTransform();
    ASSERT_EQ(t->LoadVST(CComBSTR(Plugin("gain"))), S_OK);
    auto page = MakeComObject<CountingPage>();
    CComPtr<IAudioTransform> back;
    ASSERT_EQ(t->Connect(page->GetUnknown(), &back), S_OK);
    EXPECT_TRUE(back.IsEqualObject(t->GetUnknown()));
    back.Release();
    ASSERT_EQ(t->Connect(page->GetUnknown(), &back), S_OK);
    ASSERT_EQ(t->SetProgram(1), S_OK);
    EXPECT_EQ(page->shows, 1) << "connected twice, told twice";
    EXPECT_EQ(t->SetProgram(2), E_INVALIDARG);
    EXPECT_EQ(t->Disconnect(page->GetUnknown()), S_OK);
    EXPECT_EQ(t->Disconnect(page->GetUnknown()), S_OK);
    ASSERT_EQ(t->SetProgram(0), S_OK);
    EXPECT_EQ(page->shows, 1);
    EXPECT_EQ(t->GetSizeMax(nullptr), E_NOTIMPL);
    EXPECT_EQ(t->SetRange(0, 10), E_NOTIMPL);
}

}  // namespace
