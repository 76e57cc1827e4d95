// The main frame's analyzer panes and output volume pane on the headless host: the
// control each pane makes by class identifier and its size rules, the fader's layout and
// its values as playback gains, and the 16-bit conversion the CD extraction uses.
#include <gtest/gtest.h>

#include <memory>

#include "../doc/DocTestSupport.h"
#include "editor/WaveView.h"
#include "platform/controls/AnalyzerControls.h"
#include "platform/controls/StandardControls.h"
#include "shell/AnalyzerBar.h"
#include "shell/ChildFrame.h"
#include "shell/SonavelleApp.h"

namespace analyzer_pane_test {
namespace {

// Keeps every gain passed to SetVolume, so a test can check that ApplyVolume made exactly one call
// and what gain it sent.
class RecordingVolume : public ComObject<RecordingVolume, IOutputVolume> {
public:
    HRESULT SetVolume(float gain) override {
        gains.push_back(gain);
        return S_OK;
    }
    std::vector<float> gains;
};

class AnalyzerPaneTest : public ::testing::Test {
protected:
    // Installs the headless hosts, registers both control sets, and starts a wave application with
    // CChildFrame and CWaveView. main is the frame the panes are created in.
    void SetUp() override {
        dochar::InstallHeadlessHosts(host, prompt, docHost);
        RegisterStandardControls();
        RegisterAnalyzerControls();
        ASSERT_NO_FATAL_FAILURE((dochar::StartWaveApp<CChildFrame, CWaveView>(app, waveTemplate, main,
                                                                             std::make_unique<CSonavelleApp>())));
        SetAudioDocHost(&docHost);
    }
    void TearDown() override { dochar::EndWaveApp(app); }

    // The width and height of the window's rectangle on screen.
    static SIZE SizeOf(CWnd& wnd) {
        const RECT r = wnd.GetWindowRect();
        return {r.Width(), r.Height()};
    }

    HeadlessUiHost host;
    ScriptedPrompt prompt;
    CAudioDocHost docHost;
    std::unique_ptr<CWinApp> app;
    CDocTemplate* waveTemplate = nullptr;
    CMDIFrameWnd* main = nullptr;
};

TEST_F(AnalyzerPaneTest, FaderValuesBecomeGains) {
    struct Case {
        LONG value;  // tenths of a decibel
        float gain;
        float tolerance;
    } cases[] = {
        {0, 1.0f, 0}, {-60, 0.5012f, 1e-4f}, {-600, 0.001f, 1e-7f}, {-601, 0.0f, 0}, {60, 1.995f, 1e-3f},
    };
    // Values are tenths of a decibel: −60 is −6 dB, 10^(−6/20) = 0.5012; −600 is −60 dB, 0.001;
    // +60 is 1.995. −601, one step below −60 dB, gives silence instead of 0.00099.
    CComPtr<RecordingVolume> volume = MakeComObject<RecordingVolume>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        volume->gains.clear();
        COutLevelBar::ApplyVolume(volume->GetUnknown(), c.value);
        ASSERT_EQ(volume->gains.size(), 1u);
        EXPECT_NEAR(volume->gains[0], c.gain, c.tolerance);
    }
    // Compared with EXPECT_EQ, not within a tolerance: the lowest fader value gives exactly 0.
    EXPECT_EQ(COutLevelBar::GainOf(-601), 0.0f) << "exactly silence";
    COutLevelBar::ApplyVolume(nullptr, -60);  // no driver: nothing happens
}

TEST_F(AnalyzerPaneTest, OutputVolumePaneCentresItsFader) {
    COutLevelBar pane;
    // The fader's range is −601 to 0 and it starts at 0, so it can only lower playback, never
    // raise it above unity.
    ASSERT_TRUE(pane.Create("Lautstärke (Ausgabe)", main, SIZE{0, 0}, 59431, COutLevelBar::IDD));
    CWnd* fader = pane.GetDlgItem(COutLevelBar::kFader);
    ASSERT_TRUE(fader);
    // It turns playback down to off, starting at 0 dB (tenths of a decibel).
    CComQIPtr<IFaderCtrl> control(fader->GetControlUnknown());
    ASSERT_TRUE(control);
    LONG minimum = 1, maximum = 1, value = 1;
    control->GetMinimum(&minimum);
    control->GetMaximum(&maximum);
    control->GetValue(&value);
    EXPECT_EQ(minimum, -601);
    EXPECT_EQ(maximum, 0);
    EXPECT_EQ(value, 0);
    // In a 200 × 300 pane the fader is 80 wide, 80 from the left, with 10 above and below it (10 +
    // 280 + 10 = 300).
    pane.MoveWindow(0, 0, 200, 300);
    const RECT p = pane.GetWindowRect(), f = fader->GetWindowRect();
    EXPECT_EQ(f.left - p.left, 80);
    EXPECT_EQ(f.top - p.top, 10);
    EXPECT_EQ(f.Width(), 80);
    EXPECT_EQ(f.Height(), 280);
    // Without an output driver a fader move changes nothing.
    ControlEvent moved;
    moved.childId = COutLevelBar::kFader;
    moved.dispid = 1;
    moved.args.push_back(CComVariant(LONG(-60)));
    pane.OnVolumeChanged(moved);
    pane.DestroyWindow();
}

TEST_F(AnalyzerPaneTest, AnalyzerPaneKeepsItsControlAtLeastAtThePreferredSize) {
    struct Case {
        const char* name;
        CLSID clsid;
        SIZE preferred;
    } cases[] = {
        {"level meter", CLSID_LevelMeterCtrl, {64, 140}},
        {"position", CLSID_PositionDisplayCtrl, {150, 40}},
        {"FFT", CLSID_SpectrumAnalyzerCtrl, {300, 150}},
        {"phase", CLSID_PhaseScopeCtrl, {48, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAnalyzerBar pane;
        pane.SetClassId(c.clsid);
        // Each pane is created at 100 × 100 and must hold an analyzer, whose control sits in a
        // host window with the ID kControlId.
        ASSERT_TRUE(pane.Create(c.name, main, SIZE{100, 100}, 59424));
        ASSERT_TRUE(pane.GetAnalyzer());
        // The pane's control and its analyzer must be one COM object.
        EXPECT_TRUE(CComQIPtr<IAnalyzer>(pane.GetControl()).IsEqualObject(pane.GetAnalyzer()));
        EXPECT_EQ(pane.GetPreferredSize().cx, c.preferred.cx);
        EXPECT_EQ(pane.GetPreferredSize().cy, c.preferred.cy);
        EXPECT_EQ(pane.GetHost().GetDlgCtrlID(), CAnalyzerBar::kControlId);
        // Resizing to 20 × 30 leaves the host at the preferred size; resizing to 500 × 600
        // stretches it to fill the pane.
        pane.MoveWindow(0, 0, 20, 30);
        EXPECT_EQ(SizeOf(pane.GetHost()).cx, c.preferred.cx) << "a smaller pane clips the control";
        EXPECT_EQ(SizeOf(pane.GetHost()).cy, c.preferred.cy);
        pane.MoveWindow(0, 0, 500, 600);
        EXPECT_EQ(SizeOf(pane.GetHost()).cx, 500);
        EXPECT_EQ(SizeOf(pane.GetHost()).cy, 600);
        pane.DestroyWindow();
    }
    // A class that cannot be made: an empty pane that feeds nothing.
    CAnalyzerBar empty;
    empty.SetClassId(MakeGuid("{00000000-1111-2222-3333-444444444444}"));
    // Create still succeeds for a class that cannot be made; the pane has no analyzer and its
    // preferred size is 0 × 0.
    ASSERT_TRUE(empty.Create("leer", main, SIZE{100, 100}, 59425));
    EXPECT_EQ(empty.GetAnalyzer(), nullptr);
    EXPECT_EQ(empty.GetPreferredSize().cx, 0);
    EXPECT_EQ(empty.GetPreferredSize().cy, 0);
    empty.DestroyWindow();
}

// Every value is divided by 32767, so 32767 becomes exactly 1.0 while −32768 becomes −1.0000305,
// just past −1; 16384 becomes 0.50002 rather than 0.5.
TEST(ConvertPcm16ToFloatTest, DividesBy32767) {
    const short in[] = {32767, 0, -32768, 16384, -1};
    float out[5] = {};
    ConvertPcm16ToFloat(out, 5, in);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_FLOAT_EQ(out[2], -1.0000305f);
    EXPECT_FLOAT_EQ(out[3], 16384.0f / 32767.0f);
    EXPECT_FLOAT_EQ(out[4], -1.0f / 32767.0f);
}

}  // namespace
}  // namespace analyzer_pane_test
