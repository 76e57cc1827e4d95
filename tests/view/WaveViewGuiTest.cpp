// The wave view on a display (Xvfb), in the framework's MDI frame with a zoom bar:
// the picture (strips, channel buttons, the controls in place), channel buttons and
// the zoom bar's box used with the real mouse and keyboard (xdotool), the keys typed
// into the box staying out of the frame's accelerators, and the frame's keys reaching
// the view through the focused waveform. Screenshots are left in
// the build folder (view-gui/).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <wx/app.h>
#include <wx/bookctrl.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/combobox.h>
#include <wx/eventfilter.h>
#include <wx/image.h>
#include <wx/window.h>

#include "../doc/WaveDocApp.h"
#include "ViewTestSupport.h"
#include "common/engine/Anchors.h"
#include "common/engine/Engine.h"
#include "editor/AudioDocIds.h"
#include "editor/DocumentDialogs.h"
#include "editor/WaveViewEffects.h"
#include "editor/ZoomBar.h"
#include "platform/controls/wx/ControlViews.h"
#include "platform/ui/wx/WxHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "tests/common/ShotFile.h"
#include "tests/common/WxTestSupport.h"
#include "tests/common/Shell.h"

namespace {

using namespace viewtest;

::testing::Environment* const gEnvironment = testcommon::AddWxTestEnvironment("view_gui_tests", [] {
    AfxEnableControlContainer();
});

CWaveView* ViewOf(CDocument* doc) { return static_cast<CWaveView*>(doc->GetFirstView()); }

class ViewGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (testcommon::RunCommand("command -v xdotool >/dev/null", false) != 0) GTEST_SKIP() << "xdotool is not installed";
        RegResetForTesting();
        SetAudioDocHost(&docHost);
        dochar::RegisterEngine();
        sonorith::RegisterDevicesStaticClasses();
        docHost.MakeDriver();
        ASSERT_NO_FATAL_FAILURE((dochar::StartWaveApp<CMDIChildWnd, CWaveView>(app, waveTemplate, main)));
        ASSERT_TRUE(zoomBar.Create(main, CZoomBar::IDD, WS_CHILD | WS_VISIBLE, 59394));
        main->DockPane(&zoomBar);
        main->ShowWindow(SW_SHOW);
        WxWindowOf(main)->SetSize(0, 0, 1000, 700);
        ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(main)->IsShownOnScreen(); }));
    }
    void TearDown() override {
        if (main) main->DestroyWindow();
        testcommon::SyncWithDisplay();
        app.reset();
        SetAudioDocHost(nullptr);
    }

    CAudioDoc* OpenTone(SHORT channels, int seconds = 1) {
        std::vector<float> samples(std::size_t(44100 * channels * seconds));
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5f * float(std::sin(double(i / channels) * 0.05));
        const std::string path = std::string(getenv("TMPDIR")) + "/tone.wav";
        if (!dochar::WriteWav(path, dochar::MakeAudio(samples, 44100, channels))) return nullptr;
        auto* doc = static_cast<CAudioDoc*>(waveTemplate->OpenDocumentFile(path));
        if (doc)
            testcommon::PumpUntil([&] {
                auto* view = static_cast<CWaveView*>(doc->GetFirstView());
                return view && WxWindowOf(&view->GetDisplayWindow())->IsShownOnScreen();
            });
        return doc;
    }

    // The screen, left as view-gui/<name>.png in the build folder.
    wxImage Shot(const std::string& name) {
        const std::string folder = std::string(SONAVELLE_BUILD_DIR) + "/view-gui";
        std::filesystem::create_directories(folder);
        const testcommon::ShotFile path(folder + "/" + name + ".png");
        testcommon::SyncWithDisplay();
        testcommon::RunCommand("import -silent -window root 'png:" + path.Taken() + "'", false);
        return wxImage(wxString::FromUTF8(path.Taken().c_str()), wxBITMAP_TYPE_PNG);
    }

    void Xdo(const std::string& args) {
        EXPECT_EQ(testcommon::RunCommand("xdotool " + args, false), 0) << args;
        testcommon::SyncWithDisplay();
    }
    // Waits for what the input sent last leads to.
    static void Until(const std::function<bool()>& done) { testcommon::PumpUntil(done); }
    static std::string At(wxPoint p) { return std::to_string(p.x) + " " + std::to_string(p.y); }
    // A click into the middle of the waveform, which takes the keyboard with it.
    void ClickIntoDisplay(CWaveView* view) {
        const wxRect display = WxWindowOf(&view->GetDisplayWindow())->GetScreenRect();
        Xdo("mousemove " + At(wxPoint(display.x + display.width / 2, display.y + display.height / 2)) + " click 1");
    }

    PlayingHost docHost;
    std::unique_ptr<CWinApp> app;
    CDocTemplate* waveTemplate = nullptr;
    CMDIFrameWnd* main = nullptr;
    CZoomBar zoomBar;
};

TEST_F(ViewGuiTest, StripsButtonsAndControlsWhereTheyBelong) {
    CAudioDoc* doc = OpenTone(2);
    ASSERT_NE(doc, nullptr);
    CWaveView* view = ViewOf(doc);
    wxWindow* w = WxWindowOf(view);
    ASSERT_NE(w, nullptr);
    const wxPoint origin = w->GetScreenPosition();
    const wxSize size = w->GetClientSize();
    wxImage screen;
    auto colour = [&](int x, int y) {
        const int sx = origin.x + x, sy = origin.y + y;
        return wxColour(screen.GetRed(sx, sy), screen.GetGreen(sx, sy), screen.GetBlue(sx, sy));
    };
    const wxColour strip(232, 238, 255);
    // The view is drawn when the display asks for it: pictures are taken until one shows it.
    Until([&] {
        screen = Shot("wave-view");
        return screen.IsOk() && colour(3, 5) == strip;
    });
    ASSERT_TRUE(screen.IsOk());
    // The left strip and the strip under the display.
    EXPECT_EQ(colour(3, 5), strip);
    EXPECT_EQ(colour(3, size.y - 2), strip);
    EXPECT_EQ(colour(size.x / 2, size.y - 2), strip);
    // The display fills the rest from (55, 35).
    const wxRect display = WxWindowOf(&view->GetDisplayWindow())->GetScreenRect();
    EXPECT_EQ(display.GetPosition(), origin + wxPoint(55, 35));
    EXPECT_EQ(display.GetSize(), wxSize(size.x - 55, size.y - 39));
    // Each channel button shows its bitmap: something other than the strip's colour.
    ASSERT_EQ(view->GetChannelButtons().size(), 2u);
    for (const RECT& r : view->GetChannelButtons()) {
        int drawn = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) drawn += colour(x, y) != strip;
        EXPECT_GT(drawn, r.Width() * r.Height() / 4);
    }
}

TEST_F(ViewGuiTest, ChannelButtonsAnswerTheMouse) {
    CAudioDoc* doc = OpenTone(2);
    ASSERT_NE(doc, nullptr);
    CWaveView* view = ViewOf(doc);
    wxWindow* w = WxWindowOf(view);
    const RECT left = view->GetChannelButtons().at(0);
    const wxPoint point = w->ClientToScreen(wxPoint((left.left + left.right) / 2, (left.top + left.bottom) / 2));
    Xdo("mousemove " + At(point) + " click 1");
    Until([&] { return view->GetSelectedChannels() == 0x2; });
    EXPECT_EQ(view->GetSelectedChannels(), 0x2);
    Shot("channel-left-off");
    Xdo("click 1");
    Until([&] { return view->GetSelectedChannels() == 0x3; });
    EXPECT_EQ(view->GetSelectedChannels(), 0x3);
}

TEST_F(ViewGuiTest, TypingIntoTheZoomBarSetsTheMagnificationAndNoCommand) {
    CAudioDoc* doc = OpenTone(1);
    ASSERT_NE(doc, nullptr);
    CWaveView* view = ViewOf(doc);
    auto* combo = static_cast<wxComboBox*>(WxWindowOf(zoomBar.GetDialog().GetDlgItem(CZoomBar::kComboId)));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetValue(), "100%");  // the active view's magnification
    // Wide enough for its longest entry ("1000%" lost its "%").
    EXPECT_GE(combo->GetSize().x, combo->GetBestSize().x);

    const wxRect box = combo->GetScreenRect();
    Xdo("mousemove " + At(wxPoint(box.x + 10, box.y + box.height / 2)) + " click 1");
    Xdo("key --clearmodifiers ctrl+a");
    Xdo("type --delay 30 150");
    LONG vz = 0;
    Until([&] { return combo->GetValue() == "150" && view->GetDisplay()->GetVerticalZoom(&vz) == S_OK && vz == 150; });
    view->GetDisplay()->GetVerticalZoom(&vz);
    EXPECT_EQ(vz, 150);
    LONG maximum = 0;
    view->GetLevelRuler()->GetMaximum(&maximum);
    EXPECT_EQ(maximum, 10000 / 150);
    Shot("zoom-150");

    // Letters the frame uses as keys (Z: zoom mode, S: selection mode, A: scrubbing)
    // go into the box.
    Xdo("type --delay 30 zas");
    Until([&] { return combo->GetValue() == "150zas"; });
    EXPECT_EQ(view->GetEditMode(), CWaveView::kSelectMode);
    EXPECT_EQ(combo->GetValue(), "150zas");
    view->GetDisplay()->GetVerticalZoom(&vz);
    EXPECT_EQ(vz, 150);

    // A list item.
    combo->SetSelection(1);
    wxCommandEvent picked(wxEVT_COMBOBOX, combo->GetId());
    picked.SetEventObject(combo);
    picked.SetInt(1);
    combo->GetEventHandler()->ProcessEvent(picked);
    Until([&] { return view->GetDisplay()->GetVerticalZoom(&vz) == S_OK && vz == 200; });
    view->GetDisplay()->GetVerticalZoom(&vz);
    EXPECT_EQ(vz, 200);
    Shot("zoom-200");
}

TEST_F(ViewGuiTest, TableKeysReachTheViewOnceWhileTheWaveformHasTheFocus) {
    CAudioDoc* doc = OpenTone(1);
    ASSERT_NE(doc, nullptr);
    CWaveView* view = ViewOf(doc);
    ClickIntoDisplay(view);
    // Plain letters, which the focused waveform passes on.
    Xdo("key z");
    Until([&] { return view->GetEditMode() == CWaveView::kZoomMode; });
    EXPECT_EQ(view->GetEditMode(), CWaveView::kZoomMode);
    Xdo("key s");
    Until([&] { return view->GetEditMode() == CWaveView::kSelectMode; });
    EXPECT_EQ(view->GetEditMode(), CWaveView::kSelectMode);
    // The bracket keys put the selection's ends at the cursor.
    view->GetDisplay()->SetSelectionStart(100);
    view->GetDisplay()->SetSelectionEnd(20000);
    view->GetDisplay()->SetCursor(3000);
    Xdo("key bracketleft");
    Until([&] { return view->GetSelection().m_start == 3000; });
    view->GetDisplay()->SetCursor(9000);
    Xdo("key bracketright");
    Until([&] { return view->GetSelection().m_end == 9000; });
    EXPECT_EQ(view->GetSelection().m_start, 3000);
    EXPECT_EQ(view->GetSelection().m_end, 9000);
    // Keys a menu text names as well: each press is one command.
    for (std::size_t cuts : {1u, 2u}) {
        const LONGLONG start = cuts == 1 ? 1000 : 5000;
        view->GetDisplay()->SetSelectionStart(start);
        view->GetDisplay()->SetSelectionEnd(start + 1000);
        Xdo("key --clearmodifiers ctrl+x");
        Until([&] { return doc->GetUndoCount() >= cuts; });
    }
    EXPECT_EQ(doc->GetUndoCount(), 2u);
    Xdo("key --clearmodifiers ctrl+z");
    Until([&] { return doc->GetRedoCount() >= 1u; });
    EXPECT_EQ(doc->GetUndoCount(), 1u);
    EXPECT_EQ(doc->GetRedoCount(), 1u);
}

TEST_F(ViewGuiTest, AMarkerDraggedWithTheMouseIsOneUndoableEditThatMarksTheDocument) {
    CAudioDoc* doc = OpenTone(1);
    ASSERT_NE(doc, nullptr);
    CWaveView* view = ViewOf(doc);
    view->GetDisplay()->SetCursor(11025);
    main->SendMessage(WM_COMMAND, 32839);  // L
    CComQIPtr<IAnchorList> anchors(doc->GetWave());
    auto position = [&] {
        LONGLONG key = 0, at = -1;
        anchors->GetHeadPosition(&key);
        CComPtr<IBaseAnchor> a;
        if (key != 0 && SUCCEEDED(anchors->GetAt(key, &a)) && a) a->GetPosition(&at);
        return at;
    };
    ASSERT_EQ(position(), 11025);
    ASSERT_EQ(doc->GetUndoCount(), 1u);
    doc->SetModifiedFlag(false);

    // The marker's flag hangs right of its line in the band at the top of the display.
    const wxRect display = WxWindowOf(&view->GetDisplayWindow())->GetScreenRect();
    const int flagX = display.x + 1 + int(11025LL * (display.width - 1) / 44100) + 4;
    const int flagY = display.y + 2 + 7;
    Xdo("mousemove " + At(wxPoint(flagX, flagY)) + " mousedown 1");
    Xdo("mousemove " + At(wxPoint(flagX + 100, flagY)));
    Xdo("mousemove " + At(wxPoint(flagX + 200, flagY)) + " mouseup 1");
    Until([&] { return position() > 11025 + 100 * 44100 / display.width; });
    const LONGLONG moved = position();
    EXPECT_GT(moved, 11025 + 100 * 44100 / display.width);
    Until([&] { return doc->GetUndoCount() == 2u; });
    std::vector<std::string> steps;
    doc->GetUndoDescriptions(steps);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps.back(), "Marke verschieben");
    EXPECT_TRUE(doc->IsModified());

    main->SendMessage(WM_COMMAND, ID_EDIT_UNDO);
    EXPECT_EQ(position(), 11025);
    main->SendMessage(WM_COMMAND, ID_EDIT_REDO);
    EXPECT_EQ(position(), moved);
}

// After Ausschneiden the selection lay over the next stretch of audio, and after a
// delete the cursor behind the range kept its old time: both go to the edit point.
TEST_F(ViewGuiTest, CutAndDeleteLeaveSelectionAndCursorAtTheEditPoint) {
    CAudioDoc* doc = OpenTone(1);
    ASSERT_NE(doc, nullptr);
    CWaveView* view = ViewOf(doc);
    ClickIntoDisplay(view);
    for (const char* key : {"ctrl+x", "Delete"}) {
        SCOPED_TRACE(key);
        const std::size_t steps = doc->GetUndoCount();
        view->GetDisplay()->SetSelectionStart(1000);
        view->GetDisplay()->SetSelectionEnd(5000);
        view->GetDisplay()->SetCursor(5000);
        Xdo(std::string("key --clearmodifiers ") + key);
        Until([&] { return doc->GetUndoCount() > steps; });
        ASSERT_EQ(doc->GetUndoCount(), steps + 1);
        EXPECT_EQ(view->GetSelection(), CSection(1000, 1000));
        EXPECT_EQ(view->GetCursor(), 1000);
    }
}

TEST_F(ViewGuiTest, RightClickShowsTheContextMenu) {
    CAudioDoc* doc = OpenTone(1);
    ASSERT_NE(doc, nullptr);
    CWaveView* view = ViewOf(doc);
    const wxRect display = WxWindowOf(&view->GetDisplayWindow())->GetScreenRect();
    const wxPoint p(display.x + display.width / 3, display.y + display.height / 2);
    const std::string folder = std::string(SONAVELLE_BUILD_DIR) + "/view-gui";
    std::filesystem::create_directories(folder);
    const testcommon::ShotFile picture(folder + "/context-menu.png");
    std::filesystem::remove(picture.Taken());
    // The menu runs its own loop; once it is open, a picture is taken and the key that
    // closes it is sent, from outside the process.
    struct MenuWatch : wxEventFilter {
        int opened = 0, closed = 0;
        std::string picture;
        int FilterEvent(wxEvent& e) override {
            if (e.GetEventType() == wxEVT_MENU_OPEN && opened++ == 0)
                testcommon::RunCommand("(import -silent -window root 'png:" + picture + "'; xdotool key Escape) >/dev/null 2>&1 &", false);
            if (e.GetEventType() == wxEVT_MENU_CLOSE) ++closed;
            return Event_Skip;
        }
    } watch;
    watch.picture = picture.Taken();
    wxEvtHandler::AddFilter(&watch);
    Xdo("mousemove " + At(p) + " click 3");
    EXPECT_TRUE(testcommon::PumpUntil([&] { return watch.closed > 0; })) << "the context menu never opened and closed";
    wxEvtHandler::RemoveFilter(&watch);
    EXPECT_EQ(watch.opened, 1);
    EXPECT_TRUE(testcommon::PumpUntil([&] { return std::filesystem::exists(watch.picture); }));
}

// The menu's keys are the menu's: Escape closes a popup while a task runs and the
// display plays, and stops neither (it used to run the key table's stop command and
// stay with the frame, so the menu stayed open and swallowed the next click). Escape
// typed in the view stops the task; Space plays and stops.
TEST_F(ViewGuiTest, EscapeClosesAMenuAndStopsATaskOnlyInTheView) {
    CAudioDoc* doc = OpenTone(1, 60);
    ASSERT_NE(doc, nullptr);
    CWaveView* view = ViewOf(doc);
    const wxRect display = WxWindowOf(&view->GetDisplayWindow())->GetScreenRect();
    const int y = display.y + display.height / 2;
    Xdo("mousemove " + At(wxPoint(display.x + display.width / 4, y)) + " click 1");
    Xdo("key space");
    ASSERT_TRUE(testcommon::PumpUntil([&] { return view->IsPlaying(); })) << "Space did not play";
    auto* task = new GateTask;
    ASSERT_TRUE(doc->StartTask(task));

    struct MenuWatch : wxEventFilter {
        int opened = 0, closed = 0;
        int FilterEvent(wxEvent& e) override {
            if (e.GetEventType() == wxEVT_MENU_OPEN && opened++ == 0) testcommon::RunCommand("xdotool key Escape >/dev/null 2>&1 &", false);
            if (e.GetEventType() == wxEVT_MENU_CLOSE) ++closed;
            return Event_Skip;
        }
    } watch;
    wxEvtHandler::AddFilter(&watch);
    Xdo("mousemove " + At(wxPoint(display.x + display.width / 3, y)) + " click 3");
    const bool closed = testcommon::PumpUntil([&] { return watch.closed > 0; });
    wxEvtHandler::RemoveFilter(&watch);
    ASSERT_TRUE(closed) << "Escape did not close the context menu";
    EXPECT_TRUE(task->IsRunning());
    EXPECT_TRUE(view->IsPlaying());

    // Space stops what plays; the click after the menu reaches the display.
    Xdo("key space");
    EXPECT_TRUE(testcommon::PumpUntil([&] { return !view->IsPlaying(); })) << "Space did not stop";
    const int x = display.x + display.width * 3 / 4;
    Xdo("mousemove " + At(wxPoint(x, y)) + " click 1");
    LONGLONG cursor = 0;
    EXPECT_TRUE(testcommon::PumpUntil([&] {
        view->GetDisplay()->GetCursor(&cursor);
        return cursor > doc->GetLength() / 2;
    })) << "the click after the menu was lost";
    EXPECT_TRUE(task->IsRunning());

    Xdo("key Escape");
    EXPECT_TRUE(testcommon::PumpUntil([&] { return !doc->HasTask(); })) << "Escape in the view did not stop the task";
}

// The tempo page of the properties (Eigenschaften) has arrows beside its fine-tuning
// field: wide enough to show both, clear of the field and of "Cent"; the pointer steps
// the number within 0 to 99, and OK takes it as the sampler pitch.
TEST_F(ViewGuiTest, TheFineTuningArrowsShowBothAndStepTheNumberWithinItsRange) {
    CAudioDoc* doc = OpenTone(1);
    ASSERT_NE(doc, nullptr);
    std::vector<std::string> steps;
    bool laidOut = false;
    GetUiHost().Post([&] {
        wxDialog* sheet = nullptr;
        Until([&] {
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal() && d->IsShownOnScreen()) sheet = d;
            return sheet != nullptr;
        });
        if (!sheet) return;
        wxBookCtrlBase* tabs = nullptr;
        for (wxWindow* child : sheet->GetChildren())
            if (auto* book = dynamic_cast<wxBookCtrlBase*>(child)) tabs = book;
        if (tabs) tabs->SetSelection(1);  // "Tempo und Tonart"
        wxWindow* spin = nullptr;
        wxWindow* field = nullptr;
        Until([&] {
            spin = sheet->FindWindow(ToWxId(CTempoKeyPage::kFineTuneSpin));
            field = sheet->FindWindow(ToWxId(CTempoKeyPage::kFineTune));
            return spin && field && spin->IsShownOnScreen();
        });
        if (spin && field) {
            // The page just chosen is shown to wx before GTK has mapped and placed its
            // controls: a click at a position taken earlier went to no arrow at all.
            // Mapped is not yet placed: GTK lays new controls out on its next frame, at a
            // lower priority than input, so a press already queued is handled first,
            // with the arrows still where GTK made them (a pixel in the page's corner).
            testcommon::RepaintAndSync(spin->GetParent());
            Until([&] { return testcommon::PlacedByGtk(spin) && testcommon::PlacedByGtk(field); });
            Shot("fine-tuning");
            const wxRect arrows = spin->GetScreenRect();
            laidOut = arrows.width >= spin->GetBestSize().x && arrows.height >= spin->GetBestSize().y && !arrows.Intersects(field->GetScreenRect()) &&
                      spin->GetParent()->GetScreenRect().Contains(arrows);
            for (wxWindow* sibling : spin->GetParent()->GetChildren())
                if (auto* label = dynamic_cast<wxStaticText*>(sibling); label && label->GetLabel() == "Cent")
                    laidOut = laidOut && !arrows.Intersects(label->GetScreenRect());
            static_cast<wxTextCtrl*>(field)->SetValue("98");
            // "+" is the right half, "−" the left one.
            const wxPoint plus(arrows.GetRight() - arrows.width / 4, arrows.y + arrows.height / 2);
            const wxPoint minus(arrows.x + arrows.width / 4, arrows.y + arrows.height / 2);
            // The second "+" finds 99, the top; the "−" after it comes down from there.
            // (A click held long on a loaded machine repeats: the numbers are bounds.)
            auto value = [&] { return static_cast<wxTextCtrl*>(field)->GetValue(); };
            Xdo("mousemove " + At(plus) + " click 1");
            Until([&] { return value() == "99"; });
            steps.emplace_back(value().utf8_str());
            Xdo("mousemove " + At(plus) + " click 1");
            Xdo("mousemove " + At(minus) + " click 1");
            Until([&] { return value() != "99"; });
            steps.emplace_back(value().utf8_str());
        }
        wxWindow* ok = sheet->FindWindow(wxID_OK);
        if (!ok) return;
        Xdo("mousemove " + At(ok->GetScreenRect().GetPosition() + ok->GetSize() / 2) + " click 1");
    });
    doc->OnCmdMsg(ID_EDIT_PROPERTIES, CN_COMMAND, nullptr, nullptr);
    EXPECT_TRUE(laidOut) << "the arrows are cut or lie over their neighbours";
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0], "99");
    const int last = std::atoi(steps[1].c_str());
    EXPECT_TRUE(last >= 0 && last < 99) << steps[1];
    LONG note = 0;
    ULONG fraction = 0;
    CComQIPtr<ISamplerInfo>(doc->GetWave())->GetPitch(&note, &fraction);
    EXPECT_EQ(waveeffects::FractionToCents(std::uint32_t(fraction)), last);
}

}  // namespace
