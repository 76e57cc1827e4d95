// The analyzer controls as the playback driver and the recording page use them: made
// by class identifier, told the format, fed blocks through IAnalyzer, and drawn from
// what each tick takes. Levels, modes, the position text, the spectrum's bands and the
// phase correlation on generated signals; feeding from two threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/com/Factory.h"
#include "platform/com/Variant.h"
#include "platform/controls/AnalyzerControls.h"

namespace analyzer_control_test {
namespace {

// One rate for both SetFormat and Tone; at 48000 Hz, 25 hours is 4,320,000,000 frames, more than
// 2^32.
constexpr LONG kRate = 48000;

// Interleaved sine of frames × channels samples: the first channel is scaled by left and the
// second by right, and any third or later channel stays zero. With channels 1, right is unused, so
// 2000 frames give 2000 samples.
std::vector<float> Tone(std::size_t frames, int channels, double hz, float left, float right) {
    std::vector<float> v(frames * std::size_t(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const float s = float(std::sin(2 * M_PI * hz * double(i) / kRate));
        v[i * std::size_t(channels)] = left * s;
        if (channels > 1) v[i * std::size_t(channels) + 1] = right * s;
    }
    return v;
}

// The safe array holds samples.size() floats, so its count is interleaved samples rather than
// frames. ASSERT_EQ in a void helper only leaves the helper, and the calling test carries on.
void Feed(IAnalyzer* analyzer, LONGLONG position, const std::vector<float>& samples) {
    CSafeArray block(VT_R4, ULONG(samples.size()));
    std::copy(samples.begin(), samples.end(), block.data<float>());
    ASSERT_EQ(analyzer->Process(position, block), S_OK);
}

// Creates the control by class identifier into the caller's CComPtr, which holds the reference.
// The raw pointer to the concrete class gives access to Tick and Model, stays valid only while
// that CComPtr lives, and is null if creation failed.
template <class Control>
Control* Make(CComPtr<IAnalyzer>& analyzer, const CLSID& clsid) {
    RegisterAnalyzerControls();
    EXPECT_EQ(analyzer.CoCreateInstance(clsid), S_OK);
    return analyzer ? dynamic_cast<Control*>(analyzer.p) : nullptr;
}

TEST(AnalyzerControls, EachIsMadeByClassIdAnswersIAnalyzerAndRefusesBadInput) {
    RegisterAnalyzerControls();
    struct Case {
        const char* name;
        CLSID clsid;
        LONG cx, cy;
    } cases[] = {
        {"level meter", CLSID_LevelMeterCtrl, 64, 140},
        {"position", CLSID_PositionDisplayCtrl, 150, 40},
        {"FFT", CLSID_SpectrumAnalyzerCtrl, 300, 150},
        {"phase", CLSID_PhaseScopeCtrl, 48, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CComPtr<IUnknown> control;
        ASSERT_EQ(control.CoCreateInstance(c.clsid), S_OK);
        CComQIPtr<IAnalyzer> analyzer(control);
        ASSERT_TRUE(analyzer);
        // The IAnalyzer pointer must be the same COM object as the IUnknown it was queried from.
        EXPECT_TRUE(analyzer.IsEqualObject(control));
        LONG cx = 0, cy = 0;
        ASSERT_EQ(analyzer->GetSize(&cx, &cy), S_OK);
        EXPECT_EQ(cx, c.cx);
        EXPECT_EQ(cy, c.cy);
        // A zero rate or zero channels is refused, and so is a block that is null or whose element
        // type is not VT_R4.
        EXPECT_EQ(analyzer->SetFormat(0, 2), E_INVALIDARG);
        EXPECT_EQ(analyzer->SetFormat(kRate, 0), E_INVALIDARG);
        CSafeArray wrong(VT_I4, 4);
        EXPECT_EQ(analyzer->Process(0, wrong), E_INVALIDARG);
        EXPECT_EQ(analyzer->Process(0, nullptr), E_INVALIDARG);
    }
}

TEST(AnalyzerControls, LevelMeterShowsEachChannelAndHoldsItsPeak) {
    CComPtr<IAnalyzer> analyzer;
    auto* meter = Make<LevelMeterControl>(analyzer, CLSID_LevelMeterCtrl);
    ASSERT_TRUE(meter);
    // Any channel count: three channels, the third silent.
    ASSERT_EQ(analyzer->SetFormat(kRate, 3), S_OK);
    // kRate / 25 is 1920 frames (40 ms), times 3 channels gives 5760 samples. A ±0.5 square has
    // peak and RMS both at 20·log10(0.5) = −6.02 dB. A 0.25 sine peaks at −12.04 dB and has RMS
    // 0.25/√2, which is −15.05 dB. The zero third channel must read −200 dB or lower.
    std::vector<float> block(std::size_t(kRate / 25) * 3, 0.0f);
    for (std::size_t i = 0; i < block.size() / 3; ++i) {
        block[i * 3] = i % 2 ? -0.5f : 0.5f;  // square: peak = RMS = −6.02 dBFS
        block[i * 3 + 1] = 0.25f * float(std::sin(2 * M_PI * 1000.0 * double(i) / kRate));
    }
    Feed(analyzer, 0, block);
    meter->Tick(kAnalyzerTickMs);
    const auto& ch = meter->Model().Channels();
    ASSERT_EQ(ch.size(), 3u);
    EXPECT_NEAR(ch[0].peakDb, -6.02, 0.01);
    EXPECT_NEAR(ch[0].rmsDb, -6.02, 0.01);
    EXPECT_NEAR(ch[1].peakDb, -12.04, 0.05);
    EXPECT_NEAR(ch[1].rmsDb, -15.05, 0.05);
    EXPECT_LE(ch[2].peakDb, -200.0);

    // Silence after: the bars fall at their rate, the held peak stays, then falls.
    meter->Tick(1000);
    // ch refers to the model's own vector, so later ticks show through it. One second with no new
    // block drops the bar by exactly kFallDbPerSecond, while the held peak stays until kHoldMs has
    // passed.
    EXPECT_NEAR(ch[0].peakDb, -6.02 - analyzer::kFallDbPerSecond, 0.01);
    EXPECT_NEAR(ch[0].heldDb, -6.02, 0.01);
    meter->Tick(analyzer::kHoldMs);
    EXPECT_LT(ch[0].heldDb, -6.1);
}

TEST(AnalyzerControls, LevelMeterModesPutZeroDecibelsAtTheirReference) {
    CComPtr<IAnalyzer> analyzer;
    auto* meter = Make<LevelMeterControl>(analyzer, CLSID_LevelMeterCtrl);
    ASSERT_TRUE(meter);
    CComQIPtr<ILevelMeterCtrl> modes(analyzer);
    ASSERT_TRUE(modes);
    LONG mode = -1;
    ASSERT_EQ(modes->GetMode(&mode), S_OK);
    EXPECT_EQ(mode, 2) << "the default";
    struct Case {
        LONG mode;
        double zeroAtDbfs;
        const char* top;  // the top label
    } cases[] = {{0, 0.0, "0"}, {1, -20.0, "+18"}, {2, -14.0, "+12"}, {3, -12.0, "+12"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(modes->SetMode(c.mode), S_OK);
        ASSERT_EQ(modes->GetMode(&mode), S_OK);
        EXPECT_EQ(mode, c.mode);
        // The scale is copied out for each mode; the "0" mark's fraction must equal ScaleFraction
        // of that mode's reference level.
        const auto scale = meter->Model().Scale();
        ASSERT_FALSE(scale.empty());
        EXPECT_EQ(scale.front().label, c.top);
        const auto zero = std::find_if(scale.begin(), scale.end(), [](const auto& m) { return m.label == "0"; });
        ASSERT_NE(zero, scale.end());
        EXPECT_DOUBLE_EQ(zero->fraction, analyzer::ScaleFraction(c.zeroAtDbfs));
    }
    // 4 and −1 lie outside 0..3. The mode stays at 3, the last one the loop set.
    EXPECT_EQ(modes->SetMode(4), E_INVALIDARG);
    EXPECT_EQ(modes->SetMode(-1), E_INVALIDARG);
    ASSERT_EQ(modes->GetMode(&mode), S_OK);
    EXPECT_EQ(mode, 3) << "a refused mode changes nothing";
}

TEST(AnalyzerControls, PositionDisplayShowsTheEndOfTheLastBlockAsTime) {
    CComPtr<IAnalyzer> analyzer;
    auto* display = Make<PositionDisplayControl>(analyzer, CLSID_PositionDisplayCtrl);
    ASSERT_TRUE(display);
    ASSERT_EQ(analyzer->SetFormat(kRate, 2), S_OK);
    // Past 2^32 frames: 25 h at 48 kHz.
    const LONGLONG at = 25LL * 3600 * kRate;
    // kRate / 2 is 24000 frames, sent as 48000 interleaved samples. The block ends half a second
    // after 25 h, which the display shows as 25:00:00:500, so it reports the end of the block, not
    // its start.
    Feed(analyzer, at, std::vector<float>(std::size_t(kRate / 2) * 2, 0.0f));
    display->Tick(kAnalyzerTickMs);
    EXPECT_EQ(display->Model().Text(), "25:00:00:500");
    CComQIPtr<IPositionDisplayCtrl> colour(analyzer);
    ASSERT_TRUE(colour);
    // The colour must come back unchanged through OLE_COLOR.
    ASSERT_EQ(colour->SetColor(RGB(255, 128, 64)), S_OK);
    OLE_COLOR shown = 0;
    ASSERT_EQ(colour->GetColor(&shown), S_OK);
    EXPECT_EQ(shown, OLE_COLOR(RGB(255, 128, 64)));
}

TEST(AnalyzerControls, SpectrumLightsTheBandOfATone) {
    CComPtr<IAnalyzer> analyzer;
    auto* fft = Make<SpectrumAnalyzerControl>(analyzer, CLSID_SpectrumAnalyzerCtrl);
    ASSERT_TRUE(fft);
    ASSERT_EQ(analyzer->SetFormat(kRate, 2), S_OK);
    // 8192 frames of a full-scale 1 kHz sine, the same in both channels.
    Feed(analyzer, 0, Tone(8192, 2, 1000.0, 1.0f, 1.0f));
    fft->Tick(kAnalyzerTickMs);
    const auto& model = fft->Model();
    int band = 0;
    while (band < analyzer::SpectrumModel::kBands - 1 && model.BandEdge(band + 1) <= 1000.0) ++band;
    EXPECT_NEAR(model.Bands()[std::size_t(band)], 0.0, 1.6) << "a full-scale sine reads about 0 dBFS";
    for (int b : {band - 5, band + 5}) EXPECT_LT(model.Bands()[std::size_t(b)], -40.0) << b;
    // Silence: the bars fall, the peak holds.
    fft->Tick(500);
    // With half a second of silence, the bar sits half a second's fall below the peak it holds.
    EXPECT_NEAR(model.Bands()[std::size_t(band)], model.Peaks()[std::size_t(band)] - analyzer::kFallDbPerSecond / 2, 1.0);

    // The fall is drawn down to the bottom of the picture, not only to the meters' floor.
    analyzer::SpectrumModel alone;
    analyzer::Feed::Taken tone, none;
    tone.rate = none.rate = kRate;
    tone.channels = none.channels = 2;
    tone.samples = Tone(8192, 2, 1000.0, 1.0f, 1.0f);
    alone.Tick(tone, kAnalyzerTickMs);
    bool redrawnLow = false;
    for (int tick = 0; tick < 200; ++tick)
        if (alone.Tick(none, kAnalyzerTickMs) && alone.Bands()[std::size_t(band)] < analyzer::kFloorDb - 10)
            redrawnLow = true;
    EXPECT_TRUE(redrawnLow);
    EXPECT_LT(alone.Bands()[std::size_t(band)], analyzer::kSpectrumFloorDb);
}

TEST(AnalyzerControls, PhaseCorrelationOfTwoChannels) {
    struct Case {
        const char* name;
        int channels;
        float left, right;
        double correlation;
    } cases[] = {
        {"same signal", 2, 0.5f, 0.5f, 1.0},
        {"inverted", 2, 0.5f, -0.5f, -1.0},
        {"one channel silent", 2, 0.5f, 0.0f, 0.0},
        {"mono", 1, 0.5f, 0.0f, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CComPtr<IAnalyzer> analyzer;
        auto* phase = Make<PhaseScopeControl>(analyzer, CLSID_PhaseScopeCtrl);
        ASSERT_TRUE(phase);
        ASSERT_EQ(analyzer->SetFormat(kRate, SHORT(c.channels)), S_OK);
        Feed(analyzer, 0, Tone(2000, c.channels, 440.0, c.left, c.right));
        phase->Tick(kAnalyzerTickMs);
        // The start value 5 lies outside the correlation range, so an out parameter left unwritten
        // fails the check.
        float r = 5;
        ASSERT_EQ(CComQIPtr<IPhaseScopeCtrl>(analyzer)->GetCorrelation(&r), S_OK);
        EXPECT_NEAR(r, c.correlation, 1e-5);
        EXPECT_EQ(phase->Model().Points().size(), analyzer::PhaseModel::kPoints);
        // Playback over: the picture empties after the hold time.
        phase->Tick(analyzer::kHoldMs);
        EXPECT_FALSE(phase->Model().Points().empty());
        phase->Tick(kAnalyzerTickMs);
        EXPECT_TRUE(phase->Model().Points().empty());
    }
}

// The playback driver's dispatcher and a capture thread may both feed a control while
// the user-interface thread draws.
TEST(AnalyzerControls, FedFromTwoThreadsWhileTicking) {
    // For each control, two threads call Process at once while this thread ticks 50 times. The
    // test passes when both threads stop and join.
    RegisterAnalyzerControls();
    for (const CLSID& clsid : {CLSID_LevelMeterCtrl, CLSID_PositionDisplayCtrl, CLSID_SpectrumAnalyzerCtrl,
                               CLSID_PhaseScopeCtrl}) {
        CComPtr<IAnalyzer> analyzer;
        ASSERT_EQ(analyzer.CoCreateInstance(clsid), S_OK);
        std::atomic<bool> stop{false};
        auto feeder = [&](LONGLONG start) {
            const std::vector<float> block = Tone(960, 2, 440.0, 0.5f, 0.25f);
            CSafeArray array(VT_R4, ULONG(block.size()));
            std::copy(block.begin(), block.end(), array.data<float>());
            // Only the thread starting at 0 ever calls SetFormat, once every tenth block (0, 9600,
            // …). 2^40 leaves a remainder of 1 when divided by 3 and 960 is a multiple of 3, so
            // the other thread's positions are never multiples of 9600. Results of Process are not
            // checked.
            for (LONGLONG at = start; !stop; at += 960) {
                analyzer->Process(at, array);
                if (at % 9600 == 0) analyzer->SetFormat(kRate, 2);
            }
        };
        analyzer->SetFormat(kRate, 2);
        std::thread a(feeder, 0), b(feeder, 1LL << 40);
        // Only one of the four casts below matches the control, so each pass ticks it once.
        auto* control = dynamic_cast<CControlObject*>(analyzer.p);
        ASSERT_TRUE(control);
        for (int tick = 0; tick < 50; ++tick) {
            if (auto* m = dynamic_cast<LevelMeterControl*>(control)) m->Tick(kAnalyzerTickMs);
            if (auto* p = dynamic_cast<PositionDisplayControl*>(control)) p->Tick(kAnalyzerTickMs);
            if (auto* f = dynamic_cast<SpectrumAnalyzerControl*>(control)) f->Tick(kAnalyzerTickMs);
            if (auto* s = dynamic_cast<PhaseScopeControl*>(control)) s->Tick(kAnalyzerTickMs);
            std::this_thread::yield();
        }
        // The threads are stopped and joined before analyzer goes out of scope, so no feeder calls
        // it after it is released.
        stop = true;
        a.join();
        b.join();
    }
}

}  // namespace
}  // namespace analyzer_control_test
