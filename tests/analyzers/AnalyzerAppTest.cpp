// The analyzer panes in the started application, headless: each pane made its control,
// the level meter's mode comes from General\LevelMeterMode and goes back there when the
// frame closes, and an active wave view tells the analyzers its format.
#include "AppTestSupport.h"
#include "editor/AudioDoc.h"
#include "platform/controls/AnalyzerControls.h"
#include "shell/MainFrame.h"

namespace analyzer_app_test {
namespace {

using namespace apptest;

// Runs AppTest's set-up first (profile prepared, headless host and scripted prompt installed),
// then registers the analyzer controls so the main frame's panes can create them during
// InitInstance.
class AnalyzerAppTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        RegisterAnalyzerControls();
    }
};

TEST_F(AnalyzerAppTest, LevelMeterModeComesFromTheProfileAndGoesBack) {
    HKEY key = nullptr;
    // The mode is written under the current user's product key before the application starts,
    // because InitInstance is where the frame reads it; 1 differs from the meter's default of 2,
    // so reading back 1 shows the profile was used.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, std::string(kProductKey) + "\\General", 0, nullptr, 0, KEY_WRITE,
                             nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetDwordValue(key, "LevelMeterMode", 1);
    RegCloseKey(key);
    TestApp app;
    ASSERT_TRUE(app.InitInstance());
    auto* frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd);
    ASSERT_TRUE(frame);
    for (CAnalyzerBar* pane : {&frame->m_wndLevelMeterPane, &frame->m_wndPositionPane, &frame->m_wndFFTPane,
                               &frame->m_wndPhasePane})
        EXPECT_TRUE(pane->GetAnalyzer());
    CComQIPtr<ILevelMeterCtrl> meter(frame->m_wndLevelMeterPane.GetControl());
    ASSERT_TRUE(meter);
    LONG mode = 0;
    ASSERT_EQ(meter->GetMode(&mode), S_OK);
    EXPECT_EQ(mode, 1);
    // 3 differs from both the stored 1 and the default, so the value left in the profile after
    // Finish can only have come from the meter as the frame closed.
    ASSERT_EQ(meter->SetMode(3), S_OK);
    Finish(app);
    EXPECT_EQ(ProfileValue("General", "LevelMeterMode"), "3");
}

TEST_F(AnalyzerAppTest, ActiveWaveViewTellsTheAnalyzersItsFormat) {
    TestApp app;
    ASSERT_TRUE(app.InitInstance());
    auto* frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd);
    ASSERT_TRUE(frame);
    // An empty wave document from the wave template, then 4410 mono frames at 22050 Hz (a fifth of
    // a second) loaded into it.
    auto* doc = dynamic_cast<CAudioDoc*>(app.GetTemplate(CSonavelleApp::WaveTemplate)->OpenDocumentFile(std::string()));
    ASSERT_TRUE(doc);
    doc->LoadAudioData(dochar::MakeAudio(std::vector<float>(4410, 0.25f), 22050, 1));
    app.SetActiveView(doc->GetFirstView());
    auto* meter = dynamic_cast<LevelMeterControl*>(frame->m_wndLevelMeterPane.GetAnalyzer());
    auto* position = dynamic_cast<PositionDisplayControl*>(frame->m_wndPositionPane.GetAnalyzer());
    ASSERT_TRUE(meter && position);
    // One tick lets each control take what activating the view handed it, so its model shows one
    // channel and the rate 22050.
    meter->Tick(kAnalyzerTickMs);
    position->Tick(kAnalyzerTickMs);
    EXPECT_EQ(meter->Model().Channels().size(), 1u);
    EXPECT_EQ(position->Model().Rate(), 22050);
    Finish(app);
}

}  // namespace
}  // namespace analyzer_app_test
