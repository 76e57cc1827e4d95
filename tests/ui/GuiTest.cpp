// The framework on screen (under Xvfb): German stock buttons, dialogs from layouts,
// controls created by class identifier and clicked, and a main frame with toolbars,
// docking panes and two document windows that opens and closes cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>

#include <wx/artprov.h>
#include <wx/app.h>
#include <wx/aui/aui.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combo.h>
#include <wx/combobox.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/timer.h>
#include <wx/stockitem.h>
#include <wx/uiaction.h>

#include "platform/controls/StandardControls.h"
#include "platform/controls/wx/ControlViews.h"
#include "platform/ui/App.h"
#include "platform/ui/BaseDialog.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/ComboBoxEx.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Document.h"
#include "platform/ui/Frame.h"
#include "platform/ui/wx/WxHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "tests/common/ShotFile.h"
#include "tests/common/WxTestSupport.h"
#include "tests/ui/WaitFor.h"

namespace {

::testing::Environment* const gEnvironment = testcommon::AddWxTestEnvironment("ui_gui_tests", [] {
    AfxEnableControlContainer();
});

std::string Plain(const wxString& label) {
    std::string s(label.utf8_str());
    std::string out;
    for (char c : s)
        if (c != '&' && c != '_') out += c;
    return out;
}

TEST(GermanTexts, StockButtonsReadJaNeinAbbrechen) {
    EXPECT_EQ(Plain(wxGetStockLabel(wxID_YES)), "Ja");
    EXPECT_EQ(Plain(wxGetStockLabel(wxID_NO)), "Nein");
    EXPECT_EQ(Plain(wxGetStockLabel(wxID_CANCEL)), "Abbrechen");
    // The message boxes of the prompt use wx's labels, not the toolkit's.
    wxMessageDialog question(nullptr, "?", "?", wxYES_NO | wxCANCEL);
    SetMessageBoxLabels(question, MB_YESNOCANCEL);
    EXPECT_EQ(Plain(question.GetYesLabel()), "Ja");
    EXPECT_EQ(Plain(question.GetNoLabel()), "Nein");
    EXPECT_EQ(Plain(question.GetCancelLabel()), "Abbrechen");
}

const char* kLayouts =
    "DIALOG\t7100\t220,150\tPOPUP,CAPTION\n"
    "CAPTION\tÜber §APPNAME§\n"
    "  LTEXT\t1001\t7,7,200,8\t-\tWillkommen bei §APPNAME§\n"
    "  PANEL\t1002\t7,20,200,12\t-\n"
    "    LTEXT\t1003\t0,0,180,8\t-\tIn §APPNAME§ eingebettet\n"
    "  END\n"
    "  CONTROL\t1079\t7,36,20,100\t-\tFaderCtrl\n"
    "    PROP\tMinimum\t-601\n"
    "    PROP\tMaximum\t0\n"
    "  CONTROL\t1158\t40,36,70,16\t-\tButtonCtrl\n"
    "    PROP\tCaption\tAufnahme\n"
    "  CONTROL\t1144\t40,58,90,12\t-\tSwitchCtrl\n"
    "    PROP\tCaption\tDC korrigieren\n"
    "  CONTROL\t1277\t40,74,90,12\t-\tLinkButtonCtrl\n"
    "    PROP\tCaption\tSpitzenwert\n"
    "  CHECKBOX\t1200\t140,36,70,10\t-\tMonitor\n"
    "  COMBOBOX\t1098\t140,50,60,80\tDROPDOWNLIST\n"
    "    LIST\t100%\t200%\t500%\n"
    "  EDITTEXT\t1300\t140,66,70,12\t-\n"
    "  EDITTEXT\t1301\t140,82,70,30\tMULTILINE\n"
    "  DEFPUSHBUTTON\t1\t110,130,50,14\t-\tOK\n"
    "  PUSHBUTTON\t2\t164,130,50,14\t-\tAbbrechen\n"
    "END\n";

// The status bars' update, asked for at every idle time: it runs when an event came since
// the last one; asked for again within the interval it runs once when that is over, and
// the timer that brought it is no event of the program's: the idle time after it asks
// for nothing more (each timer had armed the next, waking an untouched editor ten times
// a second).
TEST(IntervalUpdate, RunsOnceAfterAnEventAndNeverOnItsOwnTimer) {
    int runs = 0;
    IntervalUpdate update([&runs] { ++runs; }, 100);
    wxEvtHandler target;
    auto happening = [&target] {
        wxCommandEvent key(wxEVT_MENU);
        target.ProcessEvent(key);
    };
    happening();
    update.Request();
    EXPECT_EQ(runs, 1);
    update.Request();  // idle again with nothing between
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(update.Waiting());
    happening();
    update.Request();  // within the interval: waits for its end (or runs, on a slow machine)
    ASSERT_TRUE(testcommon::PumpUntil([&] { return runs == 2; }));
    EXPECT_FALSE(update.Waiting());
    update.Request();  // the idle time the timer brought
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(update.Waiting()) << "the update's own timer armed it again";
}

// A docked AUI toolbar asks the docking manager for itself at every idle time, through an
// event of its own. That question is no event of the program's: counted as one, each
// update's idle time armed the next, and after playing an untouched editor at times woke
// twenty times a second for good.
TEST(IntervalUpdate, ADockedToolbarsIdleTimeIsNoEvent) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Leisten");
    auto* aui = new wxAuiManager(frame);
    auto* bar = new wxAuiToolBar(frame, wxID_ANY);
    bar->AddTool(wxID_OPEN, "Öffnen", wxArtProvider::GetBitmap(wxART_FILE_OPEN, wxART_TOOLBAR));
    bar->Realize();
    aui->AddPane(bar, wxAuiPaneInfo().ToolbarPane().Top());
    aui->Update();
    frame->Show();
    int runs = 0;
    IntervalUpdate update([&runs] { ++runs; }, 100);
    wxEvtHandler target;
    wxCommandEvent key(wxEVT_MENU);
    target.ProcessEvent(key);
    update.Request();
    ASSERT_EQ(runs, 1);
    for (int pass = 0; pass < 3; ++pass) {
        wxTheApp->ProcessIdle();
        update.Request();
        EXPECT_EQ(runs, 1);
        EXPECT_FALSE(update.Waiting()) << "an idle time with nothing in it armed the update (pass " << pass << ")";
    }
    aui->UnInit();
    delete aui;
    frame->Destroy();
    EXPECT_TRUE(testcommon::PumpUntilDestroyed(frame));
}

// A bitmap drawn again at the same part and size shows what it holds now: one loaded
// in between (a skin changed) or released draws its own pixels, not the last drawing's.
TEST(AlphaBitmapDraw, ARepaintShowsTheBitmapAsItIsNow) {
    auto solid = [](BYTE b, BYTE g, BYTE r) {  // 2 × 2, 24 bits, rows padded to 8 bytes
        BITMAPINFOHEADER h;
        h.biWidth = 2;
        h.biHeight = 2;
        h.biBitCount = 24;
        std::vector<BYTE> dib(sizeof h + 16, 0);
        std::memcpy(dib.data(), &h, sizeof h);
        for (int row = 0; row < 2; ++row)
            for (int x = 0; x < 2; ++x) {
                BYTE* p = dib.data() + sizeof h + row * 8 + x * 3;
                p[0] = b, p[1] = g, p[2] = r;
            }
        return dib;
    };
    wxBitmap target(8, 8);
    auto drawn = [&](const CAlphaBitmap& bitmap) {
        wxMemoryDC memory(target);
        memory.SetBackground(*wxWHITE_BRUSH);
        memory.Clear();
        CDC dc(memory);
        for (int i = 0; i < 2; ++i) bitmap.Draw(&dc, 0, 0, 8, 8, 0, 0, 2, 2);  // stretched, as a splash is
        memory.SelectObject(wxNullBitmap);
        const wxImage image = target.ConvertToImage();
        return std::string(wxColour(image.GetRed(4, 4), image.GetGreen(4, 4), image.GetBlue(4, 4))
                               .GetAsString(wxC2S_HTML_SYNTAX)
                               .utf8_str());
    };
    CAlphaBitmap bitmap;
    const std::vector<BYTE> red = solid(0, 0, 255), blue = solid(255, 0, 0);
    ASSERT_TRUE(bitmap.LoadDib(red.data(), red.size()));
    EXPECT_EQ(drawn(bitmap), "#FF0000");
    ASSERT_TRUE(bitmap.LoadDib(blue.data(), blue.size()));
    EXPECT_EQ(drawn(bitmap), "#0000FF");
    bitmap.Release();
    EXPECT_EQ(drawn(bitmap), "#FFFFFF");  // nothing to draw
}

class AboutDialog : public CBaseDialog {
public:
    AboutDialog() : CBaseDialog(7100) {
        ON_EVENT(1079, DISPID_FADER_EVENT_CHANGED, OnFader);
        ON_EVENT(1158, DISPID_BUTTON_EVENT_CLICK, OnRecord);
    }
    bool OnInitDialog() override {
        CBaseDialog::OnInitDialog();
        SetButtonImage(1158, 336);
        if (closeAtOnce) PostMessage(WM_COMMAND, IDOK);
        return true;
    }
    void OnFader(const ControlEvent& e) { events.push_back("fader " + std::to_string(e.Long(0))); }
    void OnRecord(const ControlEvent&) { events.push_back("record"); }
    std::vector<std::string> events;
    bool closeAtOnce = false;
};

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(layouts.ParseDialogs(kLayouts, "gui", &error)) << error;
        dlg.SetTemplate(layouts.FindDialog(7100));
    }
    void TearDown() override {
        wxWindow* window = WxWindowOf(&dlg);
        dlg.DestroyWindow();
        EXPECT_TRUE(testcommon::PumpUntilDestroyed(window));
    }
    bool Shown() {
        return testcommon::PumpUntil([this] { return WxWindowOf(&dlg)->IsShownOnScreen(); });
    }
    CWinApp app{"Sonavelle Ferrow Edition"};
    ResourceSet layouts;
    AboutDialog dlg;
};

TEST_F(DialogTest, LayoutShowsTheApplicationNameInCaptionAndChildButNotGrandchild) {
    ASSERT_TRUE(dlg.Create(7100, nullptr));
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(Shown());
    auto* window = dynamic_cast<wxDialog*>(WxWindowOf(&dlg));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->IsShown());
    EXPECT_EQ(std::string(window->GetTitle().utf8_str()), "Über Sonavelle Ferrow Edition");
    auto* text = dynamic_cast<wxStaticText*>(window->FindWindow(1001));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text->GetLabel().utf8_str()), "Willkommen bei Sonavelle Ferrow Edition");
    auto* grandchild = dynamic_cast<wxStaticText*>(window->FindWindow(1003));
    ASSERT_NE(grandchild, nullptr);
    EXPECT_EQ(std::string(grandchild->GetLabel().utf8_str()), "In §APPNAME§ eingebettet");
    // IDOK and IDCANCEL are wx's own buttons; the layout's other ids stay.
    EXPECT_NE(window->FindWindow(wxID_OK), nullptr);
    EXPECT_NE(window->FindWindow(wxID_CANCEL), nullptr);
    EXPECT_EQ(dlg.GetDlgItem(IDOK)->GetWindowText(), "OK");
    // The native widgets keep the state the dialog code sets.
    dlg.CheckDlgButton(1200, BST_CHECKED);
    EXPECT_TRUE(static_cast<wxCheckBox*>(window->FindWindow(1200))->GetValue());
    EXPECT_EQ(dlg.IsDlgButtonChecked(1200), BST_CHECKED);
    CWnd* zoom = dlg.GetDlgItem(1098);
    EXPECT_EQ(zoom->GetCount(), 3);
    EXPECT_EQ(zoom->SetCurSel(2), 2);
    EXPECT_EQ(std::string(static_cast<wxComboBox*>(window->FindWindow(1098))->GetValue().utf8_str()), "500%");
}

// A dialog may act on one of its layout's controls taking the focus, as the headless
// host lets it (the controls' other events stay with wx).
TEST_F(DialogTest, ALayoutControlTakingTheFocusGetsSetFocus) {
    ASSERT_TRUE(dlg.Create(7100, nullptr));
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(Shown());
    CWnd* zoom = dlg.GetDlgItem(1098);
    int focused = 0;
    zoom->AddMessage(WM_SETFOCUS, [&](WPARAM, LPARAM) { return ++focused, LRESULT(0); });
    wxWindow* box = WxWindowOf(zoom);
    ASSERT_NE(box, nullptr);
    wxFocusEvent taken(wxEVT_SET_FOCUS, box->GetId());
    taken.SetEventObject(box);
    box->GetEventHandler()->ProcessEvent(taken);
    EXPECT_EQ(focused, 1);
}

TEST_F(DialogTest, FaderAndImageButtonCreatedByClassRaiseEventOneOnAClick) {
    ASSERT_TRUE(dlg.Create(7100, nullptr));
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(Shown());
    wxWindow* fader = WxWindowOf(dlg.GetDlgItem(1079));
    wxWindow* button = WxWindowOf(dlg.GetDlgItem(1158));
    ASSERT_TRUE(fader && button);
    EXPECT_GT(fader->GetSize().y, fader->GetSize().x);
    testcommon::SendLeftClick(fader, wxPoint(fader->GetSize().x / 2, fader->GetSize().y - 2));
    testcommon::SendLeftClick(button, wxPoint(button->GetSize().x / 2, button->GetSize().y / 2));
    EXPECT_TRUE(testcommon::PumpUntil([&] { return dlg.events.size() >= 2; }));
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"fader -601", "record"}));
    // The image button got its bitmap through a stream.
    CComQIPtr<IButtonCtrl> control(dlg.GetDlgItem(1158)->GetControlUnknown());
    ASSERT_TRUE(control);
    EXPECT_EQ(static_cast<ButtonControl*>(control.p)->ImageSize(), (SIZE{14, 14}));
    // A disabled button takes no clicks.
    dlg.GetDlgItem(1158)->EnableWindow(false);
    testcommon::SendLeftClick(button, wxPoint(5, 5));
    EXPECT_EQ(dlg.events.size(), 2u);
    std::string shot = std::string(SONAVELLE_BUILD_DIR) + "/ui-dialog.png";
    testcommon::RepaintAndSync(WxWindowOf(&dlg));
    SaveWindowScreenshot(WxWindowOf(&dlg), shot);
}

// Return in a one-line field presses the default button at once, as a click does (GTK
// would hold the button down a quarter second before it counts); a multi-line field keeps
// its Return, and a disabled default button is not pressed.
TEST_F(DialogTest, ReturnInAOneLineFieldPressesTheDefaultButtonAtOnce) {
    struct Case {
        int field;
        bool okEnabled;
        bool ends;
    };
    for (const Case& c : {Case{1300, true, true}, Case{1301, true, false}, Case{1300, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.field << (c.okEnabled ? "" : ", OK disabled"));
        AboutDialog dialog;
        dialog.SetTemplate(layouts.FindDialog(7100));
        ASSERT_TRUE(dialog.Create(7100, nullptr));
        dialog.ShowWindow(SW_SHOW);
        wxWindow* window = WxWindowOf(&dialog);
        ASSERT_TRUE(testcommon::PumpUntil([&] { return window->IsShownOnScreen(); }));
        dialog.GetDlgItem(IDOK)->EnableWindow(c.okEnabled);
        wxWindow* field = WxWindowOf(dialog.GetDlgItem(c.field));
        ASSERT_NE(field, nullptr);
        field->SetFocus();
        ASSERT_TRUE(testcommon::PumpUntil([&] { return wxWindow::FindFocus() == field; }));
        wxKeyEvent enter(wxEVT_CHAR_HOOK);
        enter.m_keyCode = WXK_RETURN;
        enter.SetEventObject(field);
        window->GetEventHandler()->ProcessEvent(enter);
        EXPECT_EQ(dialog.HasEnded(), c.ends);
        if (c.ends) EXPECT_EQ(dialog.GetModalResult(), IDOK);
        dialog.DestroyWindow();
        EXPECT_TRUE(testcommon::PumpUntilDestroyed(window));
    }
}

TEST_F(DialogTest, ModalDialogEndsWithTheButtonsResult) {
    dlg.closeAtOnce = true;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
}

class CountingPage : public CPropertyPage {
public:
    CountingPage(const DialogTemplate* layout) : CPropertyPage(layout->id) { SetTemplate(layout); }
    void OnOK() override { ++oks; }
    int oks = 0;
};

TEST_F(DialogTest, PropertySheetShowsPagesOnTabsAndAppliesThePagesShownOnOK) {
    std::string error;
    ASSERT_TRUE(layouts.ParseDialogs("DIALOG\t7101\t150,60\tCHILD\nCAPTION\tAllgemein\n"
                                     "  CHECKBOX\t1200\t7,7,120,10\t-\t§APPNAME§ beim Start zeigen\nEND\n",
                                     "pages", &error))
        << error;
    CountingPage first(layouts.FindDialog(7101)), second(layouts.FindDialog(7101));
    CPropertySheet sheet("Einstellungen");
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    std::vector<std::string> tabs;
    GetUiHost().Post([&] {
        wxWindow* window = WxWindowOf(&sheet);
        ASSERT_NE(window, nullptr);
        tabs.emplace_back(window->GetLabel().utf8_str());
        wxWindow* ok = window->FindWindow(wxID_OK);
        ASSERT_NE(ok, nullptr);
        wxCommandEvent press(wxEVT_BUTTON, wxID_OK);
        press.SetEventObject(ok);
        ok->GetEventHandler()->ProcessEvent(press);
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(tabs, (std::vector<std::string>{"Einstellungen"}));
    EXPECT_EQ(first.oks, 1);
    EXPECT_EQ(second.oks, 0);  // never shown
}

// A tab control's page that the framework came to know (focus, a look-up by handle)
// went before the notebook that still listed it, which then touched it as it died.
TEST_F(DialogTest, TabControlWithPagesKnownToTheFrameworkIsDestroyedCleanly) {
    std::string error;
    ASSERT_TRUE(layouts.ParseDialogs("DIALOG\t7102\t150,80\tPOPUP,CAPTION\nCAPTION\tReiter\n"
                                     "  TABCONTROL\t1300\t7,7,136,50\t-\n"
                                     "  DEFPUSHBUTTON\t1\t93,62,50,14\t-\tOK\nEND\n",
                                     "tabs", &error))
        << error;
    for (const bool known : {false, true}) {
        CBaseDialog tabbed(7102);
        tabbed.SetTemplate(layouts.FindDialog(7102));
        ASSERT_TRUE(tabbed.Create(7102, nullptr));
        CWnd* tabs = tabbed.GetDlgItem(1300);
        ASSERT_NE(tabs, nullptr);
        tabs->AddString("Echo");
        tabs->AddString("Hall");
        tabbed.ShowWindow(SW_SHOW);
        wxWindow* window = WxWindowOf(&tabbed);
        ASSERT_TRUE(testcommon::PumpUntil([&] { return window->IsShownOnScreen(); }));
        auto* book = dynamic_cast<wxNotebook*>(WxWindowOf(tabs));
        ASSERT_NE(book, nullptr);
        ASSERT_EQ(book->GetPageCount(), 2u);
        if (known) ASSERT_NE(CWnd::FromHandle(ToHandle(book->GetPage(1))), nullptr);
        tabbed.DestroyWindow();
        EXPECT_TRUE(testcommon::PumpUntilDestroyed(window)) << known;
    }
}

// A main frame as the program builds it, with a document type whose view draws.
class WaveLikeView : public CView {
public:
    bool PreTranslateMessage(MSG* msg) override {
        if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
            ++escapes;
            return true;
        }
        return CView::PreTranslateMessage(msg);
    }
    int escapes = 0;
    void OnDraw(CDC* dc) override {
        RECT r = GetClientRect();
        dc->FillSolidRect(r, RGB(255, 255, 255));
        wxDC& d = dc->Dc();
        d.SetPen(wxPen(wxColour(70, 130, 180)));
        const int mid = r.Height() / 2;
        for (int x = 0; x + 1 < r.Width(); ++x) {
            auto y = [&](int px) {
                double t = px / 12.0;
                return mid - static_cast<int>(std::sin(t) * std::sin(t / 7.0) * (mid - 8));
            };
            d.DrawLine(x, y(x), x + 1, y(x + 1));
        }
    }
};

class ChildFrame : public CMDIChildWnd {
public:
    ChildFrame() {
        AddUpdate(149, 149, [](CCmdUI* ui) { ui->SetText("Markierung, 00:00:01:000 - 00:00:02:500 (00:00:01:500)"); });
        AddUpdate(200, 200, [](CCmdUI* ui) { ui->SetText("44100 Hz, 16 Bits, stereo"); });
    }
    int OnCreate() override {
        if (CMDIChildWnd::OnCreate() == -1) return -1;
        if (!status.Create(this, WS_CHILD | WS_VISIBLE, 200)) return -1;
        status.SetIndicators({149, 155, 349, 200});
        status.SetPaneStyle(3, SBPS_STRETCH);
        return 0;
    }
    CStatusBar status;
};

class MainFrame : public CMDIFrameWnd {
public:
    MainFrame() {
        // Open on the standard bar, the second button of the transport bar.
        AddCommand(ID_FILE_OPEN, ID_FILE_OPEN, [this](UINT id) { commands.push_back(id); });
        AddCommand(1203, 1203, [this](UINT id) { commands.push_back(id); });
    }
    std::vector<UINT> commands;
    int OnCreate() override {
        if (CMDIFrameWnd::OnCreate() == -1) return -1;
        standard.Create(this, 59392, 128, "Standard");
        transport.Create(this, 59393, 214, "Transport");
        zoom.Create(this, 401, WS_CHILD | WS_VISIBLE, 59394);
        zoom.SetWindowText("Vertikale Vergrößerung");
        DockPane(&zoom);
        DockPaneNextTo(&transport, &zoom, DockSide::Left);
        DockPaneNextTo(&standard, &transport, DockSide::Left);
        status.Create(this, WS_CHILD | WS_VISIBLE, 59393);
        status.SetIndicators({ID_SEPARATOR, ID_INDICATOR_SCRL});
        volume.Create("Lautstärke (Ausgabe)", this, SIZE{100, 300}, 59431, 406);
        regions.Create("Liste der Bereiche", this, SIZE{400, 160}, 59428);
        markers.Create("Liste der Marken", this, SIZE{400, 160}, 59429);
        DockPane(&volume, DockSide::Right);
        DockPane(&regions, DockSide::Bottom);
        AttachToTabs(&markers, &regions, false);
        return 0;
    }
    CToolBar standard, transport;
    CDialogToolBar zoom;
    CStatusBar status;
    CDockablePane volume, regions, markers;
};

// Closes the program's main frame; true once it is gone.
bool CloseMainFrame(CWinApp& app, CWnd* main) {
    wxWindow* window = WxWindowOf(main);
    main->SendMessage(WM_CLOSE);
    return testcommon::PumpUntil([&] { return app.m_pMainWnd == nullptr; }) && testcommon::PumpUntilDestroyed(window);
}

// The file browser's folder box: opened once by the user, its window's end asserted
// that the popup was destroyed twice (the framework destroyed it, then the box did).
TEST_F(DialogTest, AComboBoxExWhosePopupWasOpenedIsDestroyedWithoutAnAssertion) {
    ASSERT_TRUE(dlg.Create(7100, nullptr));
    CComboBoxEx box;
    ASSERT_TRUE(box.Create(WS_CHILD | WS_VISIBLE, RECT{10, 10, 210, 36}, &dlg, 1400));
    box.InsertItem(-1, ComboExItem{"Musik", ListIcon::Folder, 0});
    box.InsertItem(-1, ComboExItem{"Alben", ListIcon::Folder, 1});
    box.SetCurSel(0);
    dlg.ShowWindow(SW_SHOW);
    ASSERT_TRUE(Shown());
    auto* combo = dynamic_cast<wxComboCtrl*>(WxWindowOf(&box));
    ASSERT_NE(combo, nullptr);
    const wxRect r = combo->GetScreenRect();
    wxUIActionSimulator input;
    input.MouseMove(wxPoint(r.GetRight() - 6, r.y + r.height / 2));
    PumpEvents(0);
    input.MouseClick();
    ASSERT_TRUE(WaitFor([&] { return combo->IsPopupShown(); }));
    input.MouseMove(wxPoint(r.GetRight() - 6, r.y + r.height / 2));
    PumpEvents(0);
    input.MouseClick();
    ASSERT_TRUE(WaitFor([&] { return !combo->IsPopupShown(); }));

    static std::vector<std::string> asserted;
    asserted.clear();
    const wxAssertHandler_t previous = wxSetAssertHandler(
        [](const wxString&, int, const wxString&, const wxString&, const wxString& msg) {
            asserted.push_back(std::string(msg.utf8_str()));
        });
    wxWindow* window = WxWindowOf(&dlg);
    dlg.DestroyWindow();
    EXPECT_TRUE(testcommon::PumpUntilDestroyed(window));
    PumpEvents(0);
    wxSetAssertHandler(previous);
    EXPECT_TRUE(asserted.empty()) << ::testing::PrintToString(asserted);
}

TEST(MainFrame, ToolbarsPanesAndTwoDocumentWindowsOpenAndCloseCleanly) {
    CWinApp app("Sonavelle Ferrow Edition");
    auto wave = MakeDocTemplate<CDocument, ChildFrame, WaveLikeView>(129);
    wave->SetDocString("\nAufnahme\nAufnahme\n\n\nWave.Document\nWave.Document");
    CDocTemplate* waveTemplate = wave.get();
    app.AddDocTemplate(std::move(wave));
    auto* main = new MainFrame;
    ASSERT_TRUE(main->LoadFrame(128));
    app.m_pMainWnd = main;
    main->ShowWindow(SW_SHOW);
    CDocument* first = waveTemplate->OpenDocumentFile("");
    CDocument* second = waveTemplate->OpenDocumentFile("");
    ASSERT_TRUE(first && second);
    auto* frame = dynamic_cast<wxFrame*>(WxWindowOf(main));
    ASSERT_NE(frame, nullptr);
    auto* child = static_cast<ChildFrame*>(second->GetFirstView()->GetParentFrame());
    // Titles, status texts and the bars' sizes follow once the windows are shown and idle.
    EXPECT_TRUE(testcommon::PumpUntil([&] {
        return frame->IsShownOnScreen() && WxWindowOf(&child->status)->IsShownOnScreen() &&
               child->status.GetPaneText(3) == "44100 Hz, 16 Bits, stereo" &&
               std::string(frame->GetTitle().utf8_str()) == "Sonavelle Ferrow Edition - Aufnahme2" &&
               main->zoom.CalcSize(false).cy == main->zoom.GetDialog().GetWindowRect().Height();
    }));
    ASSERT_NE(frame->GetMenuBar(), nullptr);
    EXPECT_EQ(std::string(frame->GetMenuBar()->GetMenuLabelText(0).utf8_str()), "Datei");
    EXPECT_EQ(main->GetChildFrames().size(), 2u);
    EXPECT_EQ(main->GetActiveDocument(), second);
    EXPECT_TRUE(main->IsPaneVisible(&main->standard));
    EXPECT_TRUE(main->IsPaneVisible(&main->volume));
    EXPECT_TRUE(main->IsPaneVisible(&main->markers));  // a tab behind the regions counts as visible
    EXPECT_EQ(main->zoom.CalcSize(false).cy, main->zoom.GetDialog().GetWindowRect().Height());
    auto* fader = main->volume.GetDlgItem(1223);
    ASSERT_NE(fader, nullptr);
    EXPECT_TRUE(CComQIPtr<IFaderCtrl>(fader->GetControlUnknown()));
    EXPECT_EQ(std::string(frame->GetTitle().utf8_str()), "Sonavelle Ferrow Edition - Aufnahme2");
    EXPECT_EQ(second->GetFirstView()->GetParentFrame()->GetWindowText(), "Aufnahme2");

    // The document window's status bar shows what its update handlers say.
    EXPECT_EQ(child->status.GetPaneText(3), "44100 Hz, 16 Bits, stereo");
    EXPECT_TRUE(WxWindowOf(&child->status)->IsShownOnScreen());

    // Keys reach the views' PreTranslateMessage before the window.
    auto* view = static_cast<WaveLikeView*>(second->GetFirstView());
    wxKeyEvent escape(wxEVT_KEY_DOWN);
    escape.m_keyCode = WXK_ESCAPE;
    escape.SetEventObject(WxWindowOf(view));
    WxWindowOf(view)->GetEventHandler()->ProcessEvent(escape);
    EXPECT_EQ(view->escapes, 1);

    const testcommon::ShotFile shot(std::string(SONAVELLE_BUILD_DIR) + "/ui-main-frame.png");
    std::filesystem::remove(shot.Taken());
    testcommon::RepaintAndSync(frame);
    EXPECT_TRUE(SaveWindowScreenshot(frame, shot.Taken()));
    EXPECT_TRUE(std::filesystem::exists(shot.Taken()));

    // One document window closes; the other comes to the front.
    second->GetFirstView()->GetParentFrame()->SendMessage(WM_CLOSE);
    EXPECT_TRUE(testcommon::PumpUntil([&] { return main->GetChildFrames().size() == 1 && main->GetActiveDocument() == first; }));
    EXPECT_EQ(main->GetChildFrames().size(), 1u);
    EXPECT_EQ(main->GetActiveDocument(), first);
    // Closing the main frame closes the rest and ends the program's windows.
    EXPECT_TRUE(CloseMainFrame(app, main));
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    EXPECT_TRUE(waveTemplate->GetDocuments().empty());
    EXPECT_TRUE(wxTopLevelWindows.IsEmpty());
}

}  // namespace

namespace {

MainFrame* OpenMainFrame(CWinApp& app) {
    auto* main = new MainFrame;
    if (!main->LoadFrame(128)) return nullptr;
    app.m_pMainWnd = main;
    main->ShowWindow(SW_SHOW);
    if (!testcommon::PumpUntil([main] { return WxWindowOf(main)->IsShownOnScreen(); })) return nullptr;
    return main;
}

// A document window's task panes: the running task's name with how to cancel it is
// shown whole where the window is too narrow for that and the panes' default widths
// (the progress bar gives way); a wide window keeps the bar as long as its default.
TEST(MainFrame, TheTaskNameIsShownWholeBesideTheProgressBar) {
    CWinApp app("Sonavelle Ferrow Edition");
    auto* main = new CFrameWnd;
    ASSERT_TRUE(main->LoadFrame(128));
    app.m_pMainWnd = main;
    CStatusBar status;
    ASSERT_TRUE(status.Create(main, WS_CHILD | WS_VISIBLE, 59393));
    // The document window's panes with their default texts: name, bar, percent, time left.
    status.SetIndicators({233, 586, 218, 236});
    status.SetPaneStyle(0, SBPS_STRETCH);
    status.EnablePaneProgressBar(1, 100);
    main->ShowWindow(SW_SHOW);
    auto* bar = dynamic_cast<wxStatusBar*>(WxWindowOf(&status));
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(testcommon::PumpUntil([&] { return bar->IsShownOnScreen(); }));
    const std::string name = "Zeitdehnung (um abzubrechen, drücken Sie bitte die Esc-Taste)";
    for (int width : {1000, 1250}) {
        SCOPED_TRACE(width);
        WxWindowOf(main)->SetSize(wxSize(width, 400));
        // The bar's width beside a short name.
        status.SetPaneText(0, "Normalisieren");
        status.SetPaneProgress(1, 40);
        wxRect field, gauge;
        ASSERT_TRUE(testcommon::PumpUntil([&] { return std::abs(bar->GetSize().x - width) < 40; }));
        ASSERT_TRUE(bar->GetFieldRect(1, gauge));
        const int barDefault = gauge.width;
        status.SetPaneText(0, name);
        const int text = bar->GetTextExtent(ToWxString(name)).x;
        EXPECT_TRUE(testcommon::PumpUntil([&] {
            const bool placed = std::abs(bar->GetSize().x - width) < 40;
            bar->GetFieldRect(0, field);
            bar->GetFieldRect(1, gauge);
            return placed && field.width >= text;
        })) << field.width << " < " << text << ", the bar " << bar->GetSize().x << " wide";
        if (width == 1250) EXPECT_EQ(gauge.width, barDefault);
        else EXPECT_LT(gauge.width, barDefault);
    }
    main->SendMessage(WM_CLOSE);
    testcommon::PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
}

TEST(MainFrame, DockingLayoutIsKeptInTheProfile) {
    CWinApp app("Sonavelle Ferrow Edition");
    app.SetRegistryKey("Brimwick");
    app.SetRegistryBase("Settings");
    MainFrame* main = OpenMainFrame(app);
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->IsPaneVisible(&main->volume));  // nothing kept yet: the default layout
    main->ShowPane(&main->volume, false);
    EXPECT_TRUE(CloseMainFrame(app, main));
    EXPECT_NE(app.GetProfileString("Settings", "Layout"), "");

    main = OpenMainFrame(app);
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(main->IsPaneVisible(&main->volume));
    EXPECT_TRUE(main->IsPaneVisible(&main->standard));
    EXPECT_TRUE(CloseMainFrame(app, main));

    // A damaged layout is not taken; the frame starts with its default.
    app.WriteProfileString("Settings", "Layout", "layout2|name=unbekannt;caption=x|");
    main = OpenMainFrame(app);
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->IsPaneVisible(&main->volume));
    EXPECT_TRUE(CloseMainFrame(app, main));
}

}  // namespace

namespace {

using testcommon::GtkLogCatcher;

class MainFrameInput : public ::testing::Test {
protected:
    void SetUp() override {
        main = new MainFrame;
        ASSERT_TRUE(main->LoadFrame(128));
        app.m_pMainWnd = main;
        main->ShowWindow(SW_SHOW);
        frame = dynamic_cast<wxFrame*>(WxWindowOf(main));
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(WaitFor([&] { return frame->IsShownOnScreen() && WxWindowOf(&main->standard)->IsShownOnScreen(); }));
    }
    void TearDown() override {
        if (app.m_pMainWnd) main->SendMessage(WM_CLOSE);
        WaitFor([] { return wxTopLevelWindows.IsEmpty(); });
    }
    CWinApp app{"Sonavelle Ferrow Edition"};
    MainFrame* main = nullptr;
    wxFrame* frame = nullptr;
};

// Clicks reach toolbar buttons through the X server's input, as a user's do: the
// toolbars used to be disabled as windows by their own update request.
TEST_F(MainFrameInput, ToolbarButtonsRunTheirCommandsOnRealPointerClicks) {
    struct Case {
        CToolBar* bar;
        UINT command;
    };
    for (const Case& c : {Case{&main->standard, ID_FILE_OPEN}, Case{&main->transport, 1203}}) {
        SCOPED_TRACE(c.command);
        auto* tb = dynamic_cast<wxAuiToolBar*>(WxWindowOf(c.bar));
        ASSERT_NE(tb, nullptr);
        const int id = ToWxCommandId(c.command);
        ASSERT_TRUE(WaitFor([&] { return tb->IsEnabled() && tb->GetToolEnabled(id); }));
        wxPoint at = tb->ClientToScreen(tb->GetToolRect(id).GetPosition() + wxPoint(6, 6));
        main->commands.clear();
        wxUIActionSimulator input;
        input.MouseMove(at);
        PumpEvents(0);
        input.MouseClick();
        EXPECT_TRUE(WaitFor([&] { return !main->commands.empty(); }));
        EXPECT_EQ(main->commands, std::vector<UINT>{c.command});
    }
}

// A frame with a menu, toolbars and a child window laid out in too small a space
// starts without Gtk complaining about sizes.
TEST(MainFrameStart, LogsNoGtkWarnings) {
    GtkLogCatcher log;
    CWinApp app("Sonavelle Ferrow Edition");
    auto* main = new MainFrame;
    ASSERT_TRUE(main->LoadFrame(128));
    app.m_pMainWnd = main;
    CWnd child;
    ASSERT_TRUE(child.Create("", WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, main, 4711));
    child.MoveWindow(55, 35, -55, -39, false);  // a layout's margins wider than its window
    main->ShowWindow(SW_SHOW);
    auto* frame = WxWindowOf(main);
    ASSERT_TRUE(WaitFor([&] { return frame->IsShownOnScreen(); }));
    EXPECT_EQ(child.GetClientRect().Width(), 0);
    EXPECT_TRUE(log.messages.empty()) << ::testing::PrintToString(log.messages);
    main->SendMessage(WM_CLOSE);
    WaitFor([] { return wxTopLevelWindows.IsEmpty(); });
}

}  // namespace

namespace {

// The modal dialog on screen, if one is.
wxDialog* ShownModalDialog() {
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal() && d->IsShownOnScreen()) return d;
    return nullptr;
}

template <class T>
std::vector<T*> ChildrenOf(wxWindow* parent) {
    std::vector<T*> out;
    for (wxWindow* child : parent->GetChildren()) {
        if (auto* t = dynamic_cast<T*>(child)) out.push_back(t);
        for (T* t : ChildrenOf<T>(child)) out.push_back(t);
    }
    return out;
}

// What a message box showed, and the user's answer given through the X server once
// it is on screen; after a generous deadline the box is closed so the test ends.
class MessageBoxWatch : public wxTimer {
public:
    // Answers with `key` (a wx key code), or by clicking the button labelled `click`.
    MessageBoxWatch(int key, std::string click) : key_(key), click_(std::move(click)) {
        deadline_ = wxGetLocalTimeMillis() + 30000;
        Start(20);
    }
    void Notify() override {
        wxDialog* box = ShownModalDialog();
        if (wxGetLocalTimeMillis() > deadline_) {
            timedOut = true;
            if (box)
                box->EndModal(wxID_CANCEL);
            else  // a box wx does not know as its own
                wxUIActionSimulator().Char(WXK_ESCAPE);
            return;
        }
        if (!box || answered_) return;
        answered_ = true;
        rect = box->GetScreenRect();
        for (wxStaticBitmap* icon : ChildrenOf<wxStaticBitmap>(box))
            if (icon->IsShownOnScreen() && icon->GetBitmap().IsOk()) this->icon = icon->GetBitmap();
        for (wxStaticText* text : ChildrenOf<wxStaticText>(box)) {
            const wxRect shown = text->GetScreenRect();
            if (text->GetBestSize().x > shown.width || !rect.Contains(shown)) textCut = true;
        }
        // The window manager's title bar holds the caption beside an icon and three buttons.
        const wxFont bold = box->GetFont().Bold();
        int titleWidth = 0, lineHeight = 0;
        box->GetTextExtent(box->GetTitle(), &titleWidth, &lineHeight, nullptr, nullptr, &bold);
        captionRoom = rect.width - (titleWidth + 4 * lineHeight);
        wxButton* target = nullptr;
        for (wxButton* button : ChildrenOf<wxButton>(box)) {
            buttons.push_back(Plain(button->GetLabel()));
            if (buttons.back() == click_) target = button;
        }
        wxUIActionSimulator input;
        if (target) {
            input.MouseMove(target->GetScreenRect().GetPosition() + target->GetSize() / 2);
            input.MouseClick();
        } else {
            // Keys go where the pointer is when no window manager hands out the focus.
            input.MouseMove(rect.GetPosition() + wxPoint(8, 8));
            input.Char(key_);
        }
    }
    wxRect rect;
    wxBitmap icon;
    std::vector<std::string> buttons;
    bool textCut = false;
    int captionRoom = 0;  // what the box's width leaves beyond the caption's title bar
    bool timedOut = false;

private:
    int key_;
    std::string click_;
    bool answered_ = false;
    wxLongLong deadline_;
};

// Whether `shown` is the toolkit's message box icon of that kind, pixel for pixel.
bool IsMessageIcon(const wxBitmap& shown, long kind) {
    if (!shown.IsOk()) return false;
    const wxImage a = shown.ConvertToImage();
    const wxImage b = wxArtProvider::GetMessageBoxIcon(int(kind)).ConvertToImage();
    return a.GetSize() == b.GetSize() &&
           std::equal(a.GetData(), a.GetData() + 3 * a.GetWidth() * a.GetHeight(), b.GetData());
}

// Message boxes sit over the main window, show their kind's icon (a caller naming none
// gets the one its buttons call for) and the German buttons of their type, and answer
// with the button the user chose.
TEST_F(MainFrameInput, MessageBoxesLieOverTheMainWindowWithIconAndButtons) {
    // Away from the screen's corner, where a box placed nowhere in particular would be.
    frame->SetSize(wxRect(420, 300, 640, 480));
    ASSERT_TRUE(WaitFor([&] { return frame->GetScreenRect().GetPosition() == wxPoint(420, 300); }));
    const std::string shortText = "Die Datei enthält keine Audiodaten.";
    const std::string tinyText = "Geben Sie eine Zahl ein.";  // narrower than the caption
    std::string longText = "Die Datei ist beschädigt: sie endet vorzeitig.";
    for (int i = 0; i < 6; ++i) longText += " Vorhanden sind 22050 von 44100 Sample-Frames (50 %).";
    struct Case {
        UINT type;
        const std::string& text;
        long icon;
        std::vector<std::string> buttons;
        int key;
        std::string click;
        int answer;
    };
    const std::vector<Case> cases = {
        {MB_YESNO | MB_ICONQUESTION, shortText, wxICON_QUESTION, {"Ja", "Nein"}, WXK_RETURN, "", IDYES},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, shortText, wxICON_QUESTION, {"Ja", "Nein"}, WXK_RETURN, "", IDNO},
        {MB_YESNO | MB_ICONQUESTION, shortText, wxICON_QUESTION, {"Ja", "Nein"}, WXK_ESCAPE, "", IDNO},
        {MB_YESNOCANCEL | MB_ICONWARNING, longText, wxICON_WARNING, {"Ja", "Nein", "Abbrechen"}, 0, "Nein", IDNO},
        {MB_OKCANCEL | MB_ICONINFORMATION, shortText, wxICON_INFORMATION, {"OK", "Abbrechen"}, WXK_ESCAPE, "", IDCANCEL},
        {MB_OK | MB_ICONERROR, longText, wxICON_ERROR, {"OK"}, 0, "OK", IDOK},
        {MB_OK, shortText, wxICON_WARNING, {"OK"}, WXK_ESCAPE, "", IDOK},
        {MB_OK | MB_ICONWARNING, tinyText, wxICON_WARNING, {"OK"}, WXK_ESCAPE, "", IDOK},
        {MB_OKCANCEL, shortText, wxICON_WARNING, {"OK", "Abbrechen"}, WXK_ESCAPE, "", IDCANCEL},
        {MB_YESNO, shortText, wxICON_QUESTION, {"Ja", "Nein"}, WXK_ESCAPE, "", IDNO},
        {MB_YESNOCANCEL, shortText, wxICON_QUESTION, {"Ja", "Nein", "Abbrechen"}, WXK_ESCAPE, "", IDCANCEL},
    };
    const wxRect screen(wxPoint(0, 0), wxGetDisplaySize());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        MessageBoxWatch watch(c.key, c.click);
        int answer = AfxMessageBox(c.text, c.type);
        watch.Stop();
        EXPECT_FALSE(watch.timedOut);
        EXPECT_EQ(answer, c.answer);
        const wxRect main = frame->GetScreenRect();
        const std::string box = Plain(
            wxString::Format("%d,%d %dx%d", watch.rect.x, watch.rect.y, watch.rect.width, watch.rect.height));
        EXPECT_TRUE(main.Contains(watch.rect.GetPosition() + watch.rect.GetSize() / 2)) << box;
        // A long text is broken into lines rather than running off the screen.
        EXPECT_TRUE(screen.Contains(watch.rect)) << box;
        EXPECT_FALSE(watch.textCut) << box;
        EXPECT_GE(watch.captionRoom, 0) << box << ": the window manager cuts the caption";
        EXPECT_TRUE(IsMessageIcon(watch.icon, c.icon)) << "no icon, or not the one of its kind";
        if (watch.icon.IsOk()) EXPECT_GE(std::min(watch.icon.GetWidth(), watch.icon.GetHeight()), 32);
        std::vector<std::string> buttons = watch.buttons;
        std::sort(buttons.begin(), buttons.end());
        std::vector<std::string> expected = c.buttons;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(buttons, expected);
        WaitFor([] { return !ShownModalDialog(); });
    }
}

}  // namespace

namespace {

// Where a GTK widget lies inside its toplevel window, as GTK placed it (the build has
// no GTK headers; wx has loaded the toolkit).
struct GtkPlacement {
    bool mapped = false;
    int windowHeight = 0;  // the popup window's height
    int naturalHeight = 0;  // what the menu asks for
    int itemTop = 0, itemHeight = 0;  // the item in the window's coordinates
};

GtkPlacement PlacementOf(void* menu, void* item) {
    struct Allocation {
        int x, y, width, height;
    };
    static auto toplevel = GtkFunction<void* (*)(void*)>("gtk_widget_get_toplevel");
    static auto mapped = GtkFunction<int (*)(void*)>("gtk_widget_get_mapped");
    static auto height = GtkFunction<int (*)(void*)>("gtk_widget_get_allocated_height");
    static auto preferred = GtkFunction<void (*)(void*, int*, int*)>("gtk_widget_get_preferred_height");
    static auto allocation = GtkFunction<void (*)(void*, Allocation*)>("gtk_widget_get_allocation");
    static auto translate =
        GtkFunction<int (*)(void*, void*, int, int, int*, int*)>("gtk_widget_translate_coordinates");
    GtkPlacement p;
    if (!toplevel || !mapped || !height || !preferred || !allocation || !translate) return p;
    void* window = toplevel(menu);
    p.mapped = window && mapped(window) && mapped(item);
    if (!p.mapped) return p;
    p.windowHeight = height(window);
    int minimum = 0;
    preferred(menu, &minimum, &p.naturalHeight);
    Allocation a{};
    allocation(item, &a);
    p.itemHeight = a.height;
    int x = 0;
    translate(item, window, 0, 0, &x, &p.itemTop);
    return p;
}

// The file menu, opened by a click for the first time after the start with recent
// files in the profile, is as tall as its items: "Beenden" at its end is inside.
TEST(MainFrameMenus, FileMenuShowsEveryItemTheFirstTimeItOpens) {
    CWinApp app("Sonavelle Ferrow Edition");
    app.SetRegistryKey("Brimwick");
    for (int i = 1; i <= 4; ++i)
        app.WriteProfileString("Recent File List", "File" + std::to_string(i),
                               "/home/anna/Aufnahmen/Probe " + std::to_string(i) + ".wav");
    app.LoadStdProfileSettings(4);
    auto* main = new MainFrame;
    ASSERT_TRUE(main->LoadFrame(128));
    app.m_pMainWnd = main;
    main->ShowWindow(SW_SHOW);
    auto* frame = dynamic_cast<wxFrame*>(WxWindowOf(main));
    ASSERT_NE(frame, nullptr);
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(WaitFor([&] { return frame->IsShownOnScreen() && bar->IsShownOnScreen(); }));
    wxMenu* file = bar->GetMenu(0);
    wxMenuItem* exit = file->FindItem(ToWxCommandId(ID_APP_EXIT));
    ASSERT_NE(exit, nullptr);

    wxUIActionSimulator input;
    input.MouseMove(bar->GetScreenPosition() + wxPoint(16, bar->GetSize().y / 2));
    PumpEvents(0);
    input.MouseClick();
    GtkPlacement shown;
    const bool whole = WaitFor([&] {
        shown = PlacementOf(file->m_menu, exit->GetMenuItem());
        return shown.mapped && shown.windowHeight >= shown.naturalHeight &&
               shown.itemTop + shown.itemHeight <= shown.windowHeight;
    });
    EXPECT_TRUE(whole) << "mapped " << shown.mapped << ", window " << shown.windowHeight << " of "
                       << shown.naturalHeight << ", Beenden at " << shown.itemTop << "+" << shown.itemHeight;
    std::string shot = std::string(SONAVELLE_BUILD_DIR) + "/ui-file-menu.png";
    SaveWindowScreenshot(frame, shot);
    input.Char(WXK_ESCAPE);
    WaitFor([&] { return !PlacementOf(file->m_menu, exit->GetMenuItem()).mapped; });
    main->SendMessage(WM_CLOSE);
    WaitFor([] { return wxTopLevelWindows.IsEmpty(); });
}

}  // namespace

namespace {

// The keys of a document window's table (129) typed on the X server: each key a menu
// shows reaches its command, a key naming two commands runs the one enabled, "+" works
// however the layout types it, and a focused list keeps only the keys it moves with.
class KeyFrame : public CMDIFrameWnd {
public:
    KeyFrame() {
        for (UINT id : {1402u, 1403u, 1203u, 1204u, 1206u, 1207u, 1208u, 32929u, 32936u, ID_FILE_OPEN})
            AddCommand(id, id, [this](UINT command) { commands.push_back(command); });
        // Play and stop share Space: play while nothing plays, stop while something does.
        AddCommand(1401, 1401, [this](UINT id) {
            commands.push_back(id);
            playing = true;
        });
        AddUpdate(1401, 1401, [this](CCmdUI* ui) { ui->Enable(!playing); });
        AddCommand(1404, 1404, [this](UINT id) {
            commands.push_back(id);
            playing = false;
        });
        AddUpdate(1404, 1404, [this](CCmdUI* ui) { ui->Enable(playing); });
    }
    int OnCreate() override {
        if (CMDIFrameWnd::OnCreate() == -1) return -1;
        pane.Create("Liste der Marken", this, SIZE{400, 160}, 59429);
        DockPane(&pane, DockSide::Bottom);
        other.Create("Lautstärke (Ausgabe)", this, SIZE{100, 160}, 59431);
        DockPane(&other, DockSide::Right);
        plain = new wxPanel(WxWindowOf(&other), wxID_ANY, wxDefaultPosition, wxSize(80, 80));
        list = new wxListCtrl(WxWindowOf(&pane), wxID_ANY, wxDefaultPosition, wxSize(380, 140), wxLC_REPORT);
        list->AppendColumn("Name");
        for (const char* name : {"Marke 1", "Marke 2", "Marke 3"}) list->InsertItem(list->GetItemCount(), name);
        return 0;
    }
    std::vector<UINT> commands;
    bool playing = false;
    CDockablePane pane, other;
    wxListCtrl* list = nullptr;
    wxPanel* plain = nullptr;  // a focused window that uses no key itself
};

class FrameKeys : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
        main = new KeyFrame;
        ASSERT_TRUE(main->LoadFrame(129));
        app.m_pMainWnd = main;
        main->ShowWindow(SW_SHOW);
        frame = dynamic_cast<wxFrame*>(WxWindowOf(main));
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(WaitFor([&] { return frame->IsShownOnScreen() && main->list->IsShownOnScreen(); }));
        frame->Raise();
    }
    void TearDown() override {
        if (app.m_pMainWnd) main->SendMessage(WM_CLOSE);
        WaitFor([] { return wxTopLevelWindows.IsEmpty(); });
    }
    // The commands one key press ran, once the display has handed it over.
    std::vector<UINT> Press(const std::string& key) {
        main->commands.clear();
        EXPECT_EQ(std::system(("xdotool key --clearmodifiers " + key + " </dev/null").c_str()), 0) << key;
        testcommon::SyncWithDisplay();
        WaitFor([&] { return !main->commands.empty(); }, 2000);  // none may come: then the deadline
        testcommon::SyncWithDisplay();
        return main->commands;
    }
    CWinApp app{"Sonavelle Ferrow Edition"};
    KeyFrame* main = nullptr;
    wxFrame* frame = nullptr;
};

TEST_F(FrameKeys, EveryShownKeyRunsItsCommand) {
    main->plain->SetFocus();
    ASSERT_TRUE(WaitFor([&] { return frame->IsActive() && wxWindow::FindFocus() == main->plain; }));
    struct Case {
        const char* key;
        UINT command;
    };
    for (const Case& c : {Case{"space", 1401}, Case{"space", 1404}, Case{"ctrl+space", 1402}, Case{"shift+space", 1403},
                          Case{"Home", 1203}, Case{"End", 1204}, Case{"1", 32929}, Case{"8", 32936},
                          // "+" is Shift+= on the display's US layout; the keypad's + and - too.
                          Case{"plus", 1207}, Case{"KP_Add", 1207}, Case{"minus", 1208}, Case{"KP_Subtract", 1208}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(Press(c.key), std::vector<UINT>{c.command});
    }
}

TEST_F(FrameKeys, AFocusedListKeepsItsMovingKeysAndPassesTheFramesKeysOn) {
    main->list->SetFocus();
    main->list->SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    ASSERT_TRUE(WaitFor([&] {
        wxWindow* focus = wxWindow::FindFocus();
        return focus && (focus == main->list || focus->GetParent() == main->list);
    }));
    EXPECT_EQ(Press("ctrl+o"), std::vector<UINT>{ID_FILE_OPEN});
    EXPECT_EQ(Press("space"), std::vector<UINT>{1401});
    // Down, Pos 1 and Bild Unten move in the list, not the document's cursor.
    EXPECT_TRUE(Press("Down").empty());
    EXPECT_TRUE(WaitFor([&] { return main->list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) == 1; }));
    EXPECT_TRUE(Press("End").empty());
    EXPECT_TRUE(WaitFor([&] { return main->list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) == 2; }));
    EXPECT_TRUE(Press("Home").empty());
    EXPECT_TRUE(Press("Next").empty());
}

}  // namespace
