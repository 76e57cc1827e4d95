// The spectrum and colour-map windows on a display (Xvfb) in the program's child frame:
// the read-out under the real mouse (xdotool), in the view and in status pane 200, at a
// click and while dragging. Screenshots are left in the build folder (spectral-gui/).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <wx/window.h>

#include "../doc/WaveDocApp.h"
#include "ViewTestSupport.h"
#include "editor/ColorMapView.h"
#include "editor/FrequencyPlotView.h"
#include "platform/controls/wx/ControlViews.h"
#include "platform/ui/wx/WxSupport.h"
#include "shell/ChildFrame.h"
#include "tests/common/WxTestSupport.h"
#include "tests/common/Shell.h"

namespace analysisviewsguitest {
namespace {

using namespace viewtest;

::testing::Environment* const gEnvironment = testcommon::AddWxTestEnvironment("frequency_gui_tests", [] {
    // Runs once, when the wx test environment is set up.
    AfxEnableControlContainer();
});

constexpr LONG kRate = 44100;

class AnalysisGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests move the real pointer with xdotool, so they are skipped when it is not
        // installed.
        if (testcommon::RunCommand("command -v xdotool >/dev/null", false) != 0) GTEST_SKIP() << "xdotool is not installed";
        RegResetForTesting();
        // The host is set before the application starts and cleared in TearDown, after the
        // application is gone.
        SetAudioDocHost(&docHost);
        dochar::RegisterEngine();
        ASSERT_NO_FATAL_FAILURE((dochar::StartWaveApp<CChildFrame, CWaveView>(app, waveTemplate, main)));
        // Builds a multi-document template for resource `id` with the audio document, a child
        // frame and `view`. AddDocTemplate takes ownership, so the raw pointer returned stays
        // valid while `app` lives.
        auto add = [this](UINT id, CDocTemplate::ViewFactory view) {
            auto t = std::make_unique<CMultiDocTemplate>(
                id, [] { return NewAudioDocument<CAudioDoc>(); }, [] { return static_cast<CFrameWnd*>(new CChildFrame); },
                std::move(view));
            CDocTemplate* raw = t.get();
            app->AddDocTemplate(std::move(t));
            return raw;
        };
        spectrumTemplate = add(590, [] { return static_cast<CView*>(new CSpectrumView); });
        colorMapTemplate = add(133, [] { return static_cast<CView*>(new CColorMapView); });
        main->ShowWindow(SW_SHOW);
        // A fixed 1000 × 700 main window gives the plot layouts the tests measure.
        WxWindowOf(main)->SetSize(0, 0, 1000, 700);
        ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(main)->IsShownOnScreen(); }));
    }
    void TearDown() override {
        // The windows are destroyed and the display synced before the application is reset.
        if (main) main->DestroyWindow();
        testcommon::SyncWithDisplay();
        app.reset();
        SetAudioDocHost(nullptr);
    }

    // A window of `analysis` as the application opens one: a new document, the frame and
    // view of the template, `fill` before the first update.
    template <class View>
    View* Open(CDocTemplate* analysis, const std::function<void(View&)>& fill) {
        // The document comes from the wave template, while the frame and view come from the
        // analysis template.
        CDocument* doc = waveTemplate->CreateNewDocument();
        CFrameWnd* frame = analysis->CreateNewFrame(doc, nullptr);
        if (!frame) return nullptr;
        // Returns null if the document's first view is not of type View.
        auto* view = dynamic_cast<View*>(doc->GetFirstView());
        if (!view) return nullptr;
        // `fill` runs before InitialUpdateFrame, so the first update already sees the data.
        fill(*view);
        analysis->InitialUpdateFrame(frame, doc, true);
        testcommon::PumpUntil([&] { return WxWindowOf(view)->IsShownOnScreen(); });
        return view;
    }

    static std::string PaneText(CView* view) {
        auto* frame = dynamic_cast<CChildFrame*>(view->GetParentFrame());
        // Pane 0 of the child frame's status bar; empty if there is no child frame or no bar.
        return frame && frame->GetStatusBar() ? frame->GetStatusBar()->GetPaneText(0) : std::string();
    }
    void Shot(const std::string& name) {
        const std::string folder = std::string(SONAVELLE_BUILD_DIR) + "/spectral-gui";
        std::filesystem::create_directories(folder);
        // Syncs first so the last drawing is on the screen before it is captured.
        testcommon::SyncWithDisplay();
        // ImageMagick's import captures the whole root window, and its exit status is not checked.
        testcommon::RunCommand("import -silent -window root 'png:" + folder + "/" + name + ".png'", false);
    }
    void Xdo(const std::string& args) {
        // A failing xdotool call fails the test. The sync afterwards lets the display deliver the
        // events it caused.
        EXPECT_EQ(testcommon::RunCommand("xdotool " + args, false), 0) << args;
        testcommon::SyncWithDisplay();
    }
    static std::string At(CWnd* view, int x, int y) {
        // GTK places a window just opened on its next frame; a click before that lands elsewhere.
        testcommon::PumpUntil([&] { return testcommon::PlacedByGtk(WxWindowOf(view)); });
        // xdotool moves in screen coordinates, so the client point is converted.
        const wxPoint p = WxWindowOf(view)->ClientToScreen(wxPoint(x, y));
        return std::to_string(p.x) + " " + std::to_string(p.y);
    }
    // The frequency a read-out names, −1 when it names none.
    static int FrequencyOf(const std::string& text) {
        const auto at = text.find("Frequenz: ");
        // The 10 skips the length of "Frequenz: ", and atoi reads the digits that follow it:
        // "Frequenz: 440 Hz" gives 440.
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 10);
    }

    PlayingHost docHost;
    std::unique_ptr<CWinApp> app;
    CDocTemplate* waveTemplate = nullptr;
    CDocTemplate* spectrumTemplate = nullptr;
    CDocTemplate* colorMapTemplate = nullptr;
    CMDIFrameWnd* main = nullptr;
};

TEST_F(AnalysisGuiTest, SpectrumReadOutFollowsTheMouse) {
    SpectrumData data;
    data.channels = 1;
    data.bins = 2049;
    data.sampleRate = kRate;
    data.minFrequency = 20;
    data.maxFrequency = 22050;
    data.values.assign(2049, 0.0f);
    data.values[40] = 0.5f;  // 430.7 … 441.4 Hz
    CSpectrumView* view = Open<CSpectrumView>(spectrumTemplate, [&](CSpectrumView& v) { v.SetSpectrum(data, CSection(0, 1)); });
    ASSERT_NE(view, nullptr);
    const RECT plot = view->GetLayout().plot;
    ASSERT_GT(plot.Width(), 300);
    // Maps a frequency to a plot column on a log axis from 20 to 22050 Hz. 440 Hz lies at
    // log10(22)/log10(1102.5) ≈ 0.44 of the width.
    auto columnOf = [&](double f) {
        return plot.left + int(std::log10(f / 20.0) / std::log10(22050.0 / 20.0) * plot.Width());
    };
    const int y = (plot.top + plot.bottom) / 2;
    // The button is pressed at 440 Hz and stays down for the drag that follows.
    Xdo("mousemove " + At(view, columnOf(440.0), y) + " mousedown 1");
    testcommon::PumpUntil([&] { return FrequencyOf(PaneText(view)) > 0; });
    Shot("spektrum-440");
    EXPECT_NEAR(FrequencyOf(view->GetCursorText()), 440, 6) << view->GetCursorText();
    EXPECT_EQ(PaneText(view), view->GetCursorText()) << "status pane 200 shows the read-out";
    // The pointer moves with the button still held.
    Xdo("mousemove " + At(view, columnOf(3000.0), y));
    testcommon::PumpUntil([&] { return FrequencyOf(PaneText(view)) > 2000; });
    Xdo("mouseup 1");
    EXPECT_NEAR(FrequencyOf(PaneText(view)), 3000, 40) << "dragging moves the read-out";
    Xdo("mousemove " + At(view, columnOf(8000.0), y));
    PumpEvents(100);
    // After mouseup, moving to 8000 Hz must leave the read-out at 3000 Hz.
    EXPECT_NEAR(FrequencyOf(PaneText(view)), 3000, 40) << "without the button it stays";
    Shot("spektrum-3000");
}

TEST_F(AnalysisGuiTest, ColorMapReadOutNamesTimeFrequencyAndLevel) {
    // One channel, 100 × 100, 0 … 22050 Hz: row r at level r − 100 dB.
    ColorMaps maps;
    std::vector<BYTE> picture(100 * 100);
    for (int r = 0; r < 100; ++r)
        for (int c = 0; c < 100; ++c) picture[std::size_t(r * 100 + c)] = BYTE(r * 255 / 99);
    maps.push_back(std::make_unique<CColorMap>());
    maps[0]->Create(0, 100, 100, picture.data());
    maps[0]->m_nMaxFrequency = 22050;
    CColorMapView* view = Open<CColorMapView>(colorMapTemplate, [&](CColorMapView& v) {
        // The window's document holds the analysed audio, as the application gives it.
        v.GetAudioDoc()->LoadAudioData(dochar::MakeAudio(std::vector<float>(std::size_t(2 * kRate), 0.0f), kRate, 1));
        v.SetSection(CSection(0, 2 * kRate));
        v.SetData(std::move(maps), kRate, 1, CAnalysisTask::kSpectrogram, -100.0f, 0.0f);
    });
    ASSERT_NE(view, nullptr);
    const CColorMapView::Layout layout = view->GetLayout();
    ASSERT_GT(layout.stripHeight, 100);
    const int x = (layout.plot.left + layout.plot.right) / 2;
    // A quarter of the strip up from the bottom: the read-out should name about 22050/4 Hz, with
    // the level about −75 dB.
    const int y = layout.plot.bottom - layout.stripHeight / 4;
    // The click is at the middle of the 2 s section.
    Xdo("mousemove " + At(view, x, y) + " click 1");
    testcommon::PumpUntil([&] { return FrequencyOf(PaneText(view)) >= 0; });
    Shot("spektrogramm-ablesung");
    const std::string text = PaneText(view);
    // rfind with position 0 checks that the text starts with this prefix.
    EXPECT_EQ(text.rfind("Position 00:00:01", 0), 0u) << text;
    EXPECT_NEAR(FrequencyOf(text), 22050 / 4, 22050 / 50) << text;
    double level = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + text.find("Intensität "), "Intensität %lf", &level), 1) << text;
    EXPECT_NEAR(level, -75.0, 2.0);
}

// A repaint draws the kept pictures; only a new size stretches the maps again.
TEST_F(AnalysisGuiTest, ColorMapPicturesAreMadeOncePerSize) {
    ColorMaps maps;
    // Two channels of 2000 × 300, all at 128; the count of builds is checked, not what they look
    // like.
    std::vector<BYTE> picture(std::size_t(2000 * 300), 128);
    for (int c = 0; c < 2; ++c) {
        maps.push_back(std::make_unique<CColorMap>());
        maps.back()->Create(0, 2000, 300, picture.data());
    }
    CColorMapView* view = Open<CColorMapView>(colorMapTemplate, [&](CColorMapView& v) {
        v.GetAudioDoc()->LoadAudioData(dochar::MakeAudio(std::vector<float>(std::size_t(4 * kRate), 0.0f), kRate, 2));
        v.SetSection(CSection(0, 2 * kRate));
        v.SetData(std::move(maps), kRate, 2, CAnalysisTask::kSpectrogram, -100.0f, 0.0f);
    });
    ASSERT_NE(view, nullptr);
    wxWindow* window = WxWindowOf(view);
    // The first repaint builds the two channel pictures and the legend.
    testcommon::RepaintAndSync(window);
    const int first = view->GetPictureBuilds();
    EXPECT_EQ(first, 3) << "two channels and the legend";
    // Five more repaints reuse the kept pictures and build nothing.
    for (int i = 0; i < 5; ++i) testcommon::RepaintAndSync(window);
    EXPECT_EQ(view->GetPictureBuilds(), first);
    // Another size: each picture once more.
    WxWindowOf(main)->SetSize(0, 0, 900, 650);
    // Waits until the new size has rebuilt at least as many pictures again.
    testcommon::PumpUntil([&] { return view->GetPictureBuilds() >= 2 * first; });
    testcommon::RepaintAndSync(window);
    const int resized = view->GetPictureBuilds();
    EXPECT_GE(resized, 2 * first);
    for (int i = 0; i < 3; ++i) testcommon::RepaintAndSync(window);
    // Repaints at the new size build nothing more.
    EXPECT_EQ(view->GetPictureBuilds(), resized);
}

}  // namespace
}  // namespace analysisviewsguitest
