// The four analyzer controls on screen (Xvfb), fed by a thread of their own as the
// playback driver feeds them: their timers take the blocks and draw them. The level
// meter's bars rise, the position counts, the FFT lights the bands of both tones and the
// goniometer shows points. The screenshot is left in the build folder.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <wx/image.h>
#include <wx/window.h>

#include "platform/com/Variant.h"
#include "platform/controls/AnalyzerControls.h"
#include "platform/controls/wx/ControlViews.h"
#include "platform/ui/BaseDialog.h"
#include "platform/ui/UiHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "tests/common/ScreenshotSupport.h"
#include "tests/common/WxTestSupport.h"

namespace analyzer_gui_test {
namespace {

::testing::Environment* const gEnvironment =
    testcommon::AddWxTestEnvironment("analyzer_gui_tests", [] { AfxEnableControlContainer(); });

constexpr LONG kRate = 44100;

class AnalyzerHost : public CWnd {
public:
    bool Make() {
        WindowCreate p;
        p.kind = WindowKind::Frame;
        p.text = "Analyse";
        p.rect = MakeRect(0, 0, 620, 260);
        if (!GetUiHost().CreateWindowPeer(*this, p)) return false;
        ShowWindow(SW_SHOW);
        const CLSID classes[] = {CLSID_LevelMeterCtrl, CLSID_PositionDisplayCtrl, CLSID_SpectrumAnalyzerCtrl,
                                 CLSID_PhaseScopeCtrl};
        const RECT places[] = {MakeRect(5, 5, 64, 240), MakeRect(80, 5, 300, 40), MakeRect(80, 55, 300, 150),
                               MakeRect(400, 5, 100, 160)};
        for (int i = 0; i < 4; ++i) {
            hosts[i].SetClassId(classes[i]);
            if (!hosts[i].Create("", WS_CHILD | WS_VISIBLE, places[i], this, 100 + i)) return false;
            analyzers[i] = CComQIPtr<IAnalyzer>(hosts[i].GetControlUnknown());
            if (!analyzers[i]) return false;
        }
        return true;
    }
    CAXControl hosts[4];
    CComPtr<IAnalyzer> analyzers[4];
};

class AnalyzerGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.Make());
        ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(&host)->IsShownOnScreen(); }));
    }
    void TearDown() override {
        stop = true;
        if (feeder.joinable()) feeder.join();
        wxWindow* window = WxWindowOf(&host);
        host.DestroyWindow();
        EXPECT_TRUE(testcommon::PumpUntilDestroyed(window));
    }
    // 440 Hz and 3 kHz in both channels, a twentieth of a second per block, as the
    // output driver's dispatcher hands them on.
    void StartFeeding() {
        for (auto& a : host.analyzers) a->SetFormat(kRate, 2);
        feeder = std::thread([this] {
            const ULONG frames = kRate / 20;
            CSafeArray block(VT_R4, frames * 2);
            for (LONGLONG at = 0; !stop; at += frames) {
                float* x = block.data<float>();
                for (ULONG i = 0; i < frames; ++i) {
                    const double t = double(at + LONGLONG(i)) / kRate;
                    const float v = float(0.3 * std::sin(2 * M_PI * 440 * t) + 0.3 * std::sin(2 * M_PI * 3000 * t));
                    x[2 * i] = v;
                    x[2 * i + 1] = 0.8f * v;
                }
                for (auto& a : host.analyzers) a->Process(at, block);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    template <class Control>
    Control& ControlOf(int i) {
        return *dynamic_cast<Control*>(host.analyzers[i].p);
    }

    AnalyzerHost host;
    std::atomic<bool> stop{false};
    std::thread feeder;
};

TEST_F(AnalyzerGuiTest, PlayedBlocksMoveEveryAnalyzer) {
    StartFeeding();
    auto& meter = ControlOf<LevelMeterControl>(0);
    auto& position = ControlOf<PositionDisplayControl>(1);
    auto& fft = ControlOf<SpectrumAnalyzerControl>(2);
    auto& phase = ControlOf<PhaseScopeControl>(3);
    auto band = [&](double hz) {
        int b = 0;
        while (b < analyzer::SpectrumModel::kBands - 1 && fft.Model().BandEdge(b + 1) <= hz) ++b;
        return fft.Model().Bands()[std::size_t(b)];
    };
    // The views' timers do the taking: nothing here ticks.
    ASSERT_TRUE(testcommon::PumpUntil([&] {
        return meter.Model().Channels().size() == 2 && meter.Model().Channels()[0].peakDb > -12 &&
               position.Model().Position() > kRate && band(440) > -20 && band(3000) > -20 &&
               !phase.Model().Points().empty();
    }));
    EXPECT_GT(phase.Model().Correlation(), 0.99) << "the channels differ only in level";
    EXPECT_LT(band(1500), band(440) - 20);

    const wxImage image =
        testcommon::ShootFromScreen(WxWindowOf(&host), std::string(SONAVELLE_BUILD_DIR) + "/analyzers-playing.png");
    ASSERT_TRUE(image.IsOk());
    // The meter's first bar: coloured pixels near its bottom, not the background.
    const int x = 5 + 22 + 8, y = 5 + 230;
    const int red = image.GetRed(x, y), green = image.GetGreen(x, y), blue = image.GetBlue(x, y);
    EXPECT_TRUE(red > 100 || green > 100) << red << "," << green << "," << blue;
}

// Views whose picture stood still stop ticking (an idle program never wakes); audio
// that comes later wakes them.
TEST_F(AnalyzerGuiTest, StillAnalyzersSleepAndAudioWakesThem) {
    auto& meter = ControlOf<LevelMeterControl>(0);
    auto& position = ControlOf<PositionDisplayControl>(1);
    ASSERT_TRUE(testcommon::PumpUntil([&] { return meter.Asleep() && position.Asleep(); })) << "still views kept ticking";
    StartFeeding();
    ASSERT_TRUE(testcommon::PumpUntil([&] {
        return meter.Model().Channels().size() == 2 && meter.Model().Channels()[0].peakDb > -12 &&
               position.Model().Position() > kRate;
    })) << "audio did not wake the views";
    EXPECT_FALSE(meter.Asleep());
}

// After playback stops the phase scope empties its picture once its hold is over, before
// its view goes to sleep; the view slept first and the last figure stayed.
TEST_F(AnalyzerGuiTest, ThePhasePictureClearsAfterTheAudioStops) {
    auto& phase = ControlOf<PhaseScopeControl>(3);
    StartFeeding();
    ASSERT_TRUE(testcommon::PumpUntil([&] { return !phase.Model().Points().empty(); }));
    stop = true;
    feeder.join();
    EXPECT_TRUE(testcommon::PumpUntil([&] { return phase.Asleep(); }));
    EXPECT_TRUE(phase.Model().Points().empty());
    EXPECT_EQ(phase.Model().Correlation(), 0.0);
}

}  // namespace
}  // namespace analyzer_gui_test
