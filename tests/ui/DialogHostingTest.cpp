// Dialogs from layouts without a display: the placeholder, hosted controls created by
// class identifier with their persisted properties, the one-line setters, events into
// the sink map, modal results through the prompt seam, property sheets and bars.
#include "platform/controls/ControlBase.h"
#include "platform/controls/StandardControls.h"
#include "platform/ui/App.h"
#include "platform/ui/BaseDialog.h"
#include "tests/common/HeadlessUiTest.h"

// A control that reports a 64-bit position and an object, as the display controls do.
struct IProbeCtrl : IDispatch {
    virtual HRESULT Fire64(LONGLONG position, IUnknown* object) = 0;
};
COM_INTERFACE_ID(IProbeCtrl, "{6A1F0C2E-4B7D-4E58-9C31-0D2B7E8F9A14}");
struct _IProbeEvents : IDispatch {};
COM_INTERFACE_ID(_IProbeEvents, "{6A1F0C2E-4B7D-4E58-9C31-0D2B7E8F9A15}");

namespace {

// Tab-separated layout parsed once per test in SetUp. Indented lines up to END are children of the
// PANEL. PROP lines under a CONTROL give persisted properties, and LIST gives the combo box
// entries. A CONTROL names its class by a name or by a braced identifier, and 1300 names a class
// that is never registered.
const char* kLayout =
    "DIALOG\t7001\t240,160\tPOPUP,CAPTION\n"
    "CAPTION\tÜber §APPNAME§\n"
    "  LTEXT\t1001\t5,5,150,8\t-\t§APPNAME§ und §APPNAME§\n"
    "  PANEL\t1002\t5,20,150,20\t-\t\n"
    "    LTEXT\t1003\t0,0,100,8\t-\tIn §APPNAME§\n"
    "  END\n"
    "  CONTROL\t1079\t5,45,20,100\t-\tFaderCtrl\n"
    "    PROP\tMinimum\t-601\n"
    "    PROP\tMaximum\t0\n"
    "  CONTROL\t1158\t40,45,60,14\t-\tButtonCtrl\n"
    "    PROP\tCaption\tAufnahme\n"
    "  CONTROL\t1144\t40,65,60,10\t-\tToggleHeaderCtrl\n"
    "  CONTROL\t1277\t40,80,60,10\t-\t{0167FEEE-776B-A4B6-020E-E9018A7BFDAB}\n"
    "  CONTROL\t1300\t40,95,60,10\t-\tNoSuchCtrl\n"
    "  CHECKBOX\t1200\t120,5,100,10\t-\tMonitor\n"
    "  COMBOBOX\t1098\t120,20,60,80\tDROPDOWN\n"
    "    LIST\t100%\t200%\t500%\n"
    "  PROGRESS\t1400\t120,40,100,8\t-\n"
    "  DEFPUSHBUTTON\t1\t180,140,50,14\t-\tOK\n"
    "END\n";

// The constructor fills the sink map with ON_EVENT before any window exists, so the handlers are
// in place when Create or DoModal builds the controls. Each handler appends one string to events,
// and the tests compare these strings in order.
class HostDialog : public CBaseDialog {
public:
    HostDialog() : CBaseDialog(7001) {
        ON_EVENT(1079, DISPID_FADER_EVENT_CHANGED, OnFader);
        ON_EVENT(1158, DISPID_BUTTON_EVENT_CLICK, OnRecord);
        ON_EVENT(1144, DISPID_SWITCH_EVENT_CHANGED, OnSwitch);
    }
    // Records the first event argument as a long. A click at the bottom of the fader yields "fader
    // -601", the layout's Minimum.
    void OnFader(const ControlEvent& e) { events.push_back("fader " + std::to_string(e.Long(0))); }
    // Records only the argument count, so "record 0" shows that a button click fires with no
    // arguments.
    void OnRecord(const ControlEvent& e) { events.push_back("record " + std::to_string(e.args.size())); }
    void OnSwitch(const ControlEvent& e) { events.push_back(std::string("switch ") + (e.Bool(0) ? "on" : "off")); }
    std::vector<std::string> events;
};

// SetUp registers the standard controls before parsing, so the CONTROL class names can resolve
// when a test later creates the dialog. SetUp only assigns the template; each test decides whether
// to call Create, DoModal or neither.
class DialogHostingTest : public HeadlessUiTest {
protected:
    void SetUp() override {
        HeadlessUiTest::SetUp();
        RegisterStandardControls();
        std::string error;
        // If parsing fails, the ASSERT aborts the test and prints the parser's error text.
        ASSERT_TRUE(layouts.ParseDialogs(kLayout, "test", &error)) << error;
        dlg.SetTemplate(layouts.FindDialog(7001));
    }
    void TearDown() override {
        dlg.DestroyWindow();
        HeadlessUiTest::TearDown();
    }
    template <class I>
    CComQIPtr<I> Control(int id) {
        CWnd* item = dlg.GetDlgItem(id);
        return CComQIPtr<I>(item ? item->GetControlUnknown() : nullptr);
    }
    // Sends a press and a release at the same client point, which the controls count as one click.
    // Because this is a void helper, the ASSERT only leaves the helper.
    void Click(int id, POINT at) {
        CWnd* item = dlg.GetDlgItem(id);
        ASSERT_NE(item, nullptr);
        item->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
        item->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    }

    // This name is what §APPNAME§ expands to. It is declared before dlg, so it is constructed
    // first and destroyed last.
    CWinApp app{"Sonavelle Ferrow Edition"};
    ResourceSet layouts;
    HostDialog dlg;
};

// Both placeholders in 1001 are replaced, but 1003 sits inside panel 1002 and keeps its
// placeholder, because expansion reaches only the dialog's direct children.
TEST_F(DialogHostingTest, PlaceholderIsReplacedInTheDialogAndItsChildrenOnly) {
    ASSERT_TRUE(dlg.Create(7001, nullptr));
    EXPECT_EQ(dlg.GetWindowText(), "Über Sonavelle Ferrow Edition");
    EXPECT_EQ(dlg.GetDlgItemText(1001), "Sonavelle Ferrow Edition und Sonavelle Ferrow Edition");
    CWnd* panel = dlg.GetDlgItem(1002);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetDlgItemText(1003), "In §APPNAME§");
}

TEST_F(DialogHostingTest, StandardControlsKeepTheirState) {
    ASSERT_TRUE(dlg.Create(7001, nullptr));
    EXPECT_EQ(dlg.IsDlgButtonChecked(1200), BST_UNCHECKED);
    dlg.CheckDlgButton(1200, BST_CHECKED);
    EXPECT_EQ(dlg.IsDlgButtonChecked(1200), BST_CHECKED);
    // The message and the helper act on one shared check state, so either style of code sees the
    // other's change.
    dlg.GetDlgItem(1200)->SendMessage(BM_SETCHECK, BST_UNCHECKED);  // as code written with messages does
    EXPECT_EQ(dlg.IsDlgButtonChecked(1200), BST_UNCHECKED);

    CWnd* zoom = dlg.GetDlgItem(1098);
    // ASSERT_EQ rather than EXPECT_EQ, because GetLBText(2) needs all three entries to exist.
    ASSERT_EQ(zoom->GetCount(), 3);  // the layout's entries
    EXPECT_EQ(zoom->GetLBText(2), "500%");
    EXPECT_EQ(zoom->GetCurSel(), CB_ERR);
    EXPECT_EQ(zoom->SetCurSel(1), 1);
    // Index 7 is out of range, so the call fails and the earlier selection of 1 stays, as the next
    // line confirms.
    EXPECT_EQ(zoom->SetCurSel(7), CB_ERR);
    EXPECT_EQ(zoom->SendMessage(CB_GETCURSEL), 1);
    // CB_ADDSTRING returns the new entry's index, which is 3 after the layout's three entries.
    EXPECT_EQ(zoom->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("1000%")), 3);
    zoom->ResetContent();
    EXPECT_EQ(zoom->GetCount(), 0);

    CWnd* progress = dlg.GetDlgItem(1400);
    progress->SetRange(0, 100);
    progress->SetPos(142);  // beyond the end: the end
    EXPECT_EQ(progress->GetPos(), 100);
}

// Runs without creating the dialog. The second call must return the same pointer, so the font is
// built once and cached.
TEST_F(DialogHostingTest, HeadingFontIsMadeOnce) {
    CFont* font = dlg.GetHeadingFont();
    EXPECT_EQ(font, dlg.GetHeadingFont());
    EXPECT_EQ(font->height, 18);
    EXPECT_EQ(font->weight, FW_BOLD);
    EXPECT_EQ(font->face, "Arial");
    EXPECT_FLOAT_EQ(dlg.GetDpiScale(), 1.0f);
}

TEST_F(DialogHostingTest, ControlsAreCreatedByClassWithTheirPersistedProperties) {
    ASSERT_TRUE(dlg.Create(7001, nullptr));
    auto fader = Control<IFaderCtrl>(1079);
    ASSERT_TRUE(fader);
    // v starts at 1, so a GetMinimum that wrote nothing would fail the check against -601.
    LONG v = 1;
    fader->GetMinimum(&v);
    EXPECT_EQ(v, -601);
    fader->GetMaximum(&v);
    EXPECT_EQ(v, 0);
    auto button = Control<IButtonCtrl>(1158);
    ASSERT_TRUE(button);
    CComBSTR caption;
    button->GetCaption(&caption);
    EXPECT_EQ(caption.ToUtf8(), "Aufnahme");
    EXPECT_TRUE(Control<ISwitchCtrl>(1144));       // by its other name
    EXPECT_TRUE(Control<ILinkButtonCtrl>(1277));   // by class identifier
    // An unknown class leaves an empty child with the id, so the dialog still opens.
    ASSERT_NE(dlg.GetDlgItem(1300), nullptr);
    EXPECT_EQ(dlg.GetDlgItem(1300)->GetControlUnknown(), nullptr);
}

TEST_F(DialogHostingTest, OneLineSettersReachTheControls) {
    ASSERT_TRUE(dlg.Create(7001, nullptr));
    dlg.SetFaderValue(1079, -300);
    // Maximum is 0 from the layout's PROP, so the value 50 becomes 0. The check after the
    // wrong-kind calls then shows that the fader still holds 0.
    dlg.SetFaderValue(1079, 50);  // clamped by the control
    // The setters accept more than one control kind: the switch takes the check-box setter, the
    // link button takes the option setter, and the button takes the pressed setter.
    dlg.SetCheckBoxValue(1144, true);
    dlg.SetOptionValue(1277, true);
    dlg.SetImageButtonPressed(1158, true);
    // Wrong ids and wrong kinds do nothing.
    dlg.SetFaderValue(4242, 1);
    dlg.SetCheckBoxValue(1079, true);

    LONG v = 0;
    Control<IFaderCtrl>(1079)->GetValue(&v);
    EXPECT_EQ(v, 0);
    VARIANT_BOOL b = 0;
    Control<ISwitchCtrl>(1144)->GetState(&b);
    EXPECT_EQ(b, VARIANT_TRUE);
    Control<ILinkButtonCtrl>(1277)->GetSelected(&b);
    EXPECT_EQ(b, VARIANT_TRUE);
    Control<IButtonCtrl>(1158)->GetPressed(&b);
    EXPECT_EQ(b, VARIANT_TRUE);
    // The switch's state is also its property 2.
    CComQIPtr<IDispatch> disp(dlg.GetDlgItem(1144)->GetControlUnknown());
    // A property get with no arguments; the control writes its state into the result variant as a
    // VT_BOOL.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    CComVariant state;
    ASSERT_EQ(disp->Invoke(DISPID_SWITCH_STATE, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &state, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(state.vt, VT_BOOL);
    EXPECT_EQ(state.boolVal, VARIANT_TRUE);
}

TEST_F(DialogHostingTest, ClicksRaiseEventOneInTheSinkMap) {
    ASSERT_TRUE(dlg.Create(7001, nullptr));
    RECT fader = dlg.GetDlgItem(1079)->GetClientRect();
    // bottom - 1 is the lowest pixel row inside the client area. The two switch clicks that follow
    // toggle it on and then off.
    Click(1079, POINT{fader.right / 2, fader.bottom - 1});  // the bottom of a vertical fader: the minimum
    Click(1158, POINT{3, 3});
    Click(1144, POINT{3, 3});
    Click(1144, POINT{3, 3});
    // Released outside: no click.
    CWnd* button = dlg.GetDlgItem(1158);
    button->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    button->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(500, 3));
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"fader -601", "record 0", "switch on", "switch off"}));
    // Disabled controls take no input.
    button->EnableWindow(false);
    Click(1158, POINT{3, 3});
    // The count stays at the four events from before, so the click on the disabled button added
    // nothing.
    EXPECT_EQ(dlg.events.size(), 4u);
}

// The first click completes, so Escape finds no drag and returns 0. A press at the top without a
// release starts a drag that sets the value to 0 and fires "fader 0". Escape then returns 1,
// restores -601 and fires one more change event.
TEST_F(DialogHostingTest, EscapeDuringADragIsAnsweredByTheFader) {
    ASSERT_TRUE(dlg.Create(7001, nullptr));
    CWnd* fader = dlg.GetDlgItem(1079);
    RECT r = fader->GetClientRect();
    Click(1079, POINT{r.right / 2, r.bottom - 1});
    EXPECT_EQ(fader->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0), 0);  // nothing to end
    fader->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));  // the top: the maximum
    EXPECT_EQ(fader->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0), 1);
    LONG v = 1;
    Control<IFaderCtrl>(1079)->GetValue(&v);
    EXPECT_EQ(v, -601);  // back to where the drag began
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"fader -601", "fader 0", "fader -601"}));
}

// Built at compile time from the braced string, so the class can be registered and created by this
// identifier.
constexpr CLSID CLSID_Probe = MakeGuid("{6A1F0C2E-4B7D-4E58-9C31-0D2B7E8F9A16}");

// The overrides handle no messages, accept no properties and find no dispatch members, so Fire64
// is the control's only behaviour.
class ProbeControl : public ControlImpl<ProbeControl, IProbeCtrl, IID__IProbeEvents, CLSID_Probe> {
public:
    HRESULT Fire64(LONGLONG position, IUnknown* object) override {
        // The position travels as two variants, high half at index 0 and low half at index 1, and
        // the object travels at index 2. The host's LongLong(0) rebuilds the 64-bit value from the
        // two halves, and Unknown(2) reads the object.
        Fire(7, {CComVariant(HighPart(position)), CComVariant(LowPart(position)), CComVariant(object)});
        return S_OK;
    }

protected:
    LRESULT OnMessage(UINT, WPARAM, LPARAM, bool&) override { return 0; }
    bool SetProperty(const std::string&, const std::string&) override { return false; }
    HRESULT InvokeMember(DISPID, WORD, const VARIANT*, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }
};

// Uses the base fixture, so there is no dialog and no parsed layout. Registering the class lets
// CAXControl create the probe from its identifier.
TEST_F(HeadlessUiTest, SixtyFourBitValuesAndObjectsTravelWhole) {
    RegisterStaticClass(CLSID_Probe, &CreateComInstance<ProbeControl>);
    struct Host : CWnd {
        Host() {
            // The sink is keyed by control id 1027 and event 7, which match the id passed to
            // display.Create and the number passed to Fire.
            AddEventSink(1027, 7, [this](const ControlEvent& e) {
                position = e.LongLong(0);
                object = e.Unknown(2);
            });
        }
        LONGLONG position = 0;
        IUnknown* object = nullptr;
    } hostWnd;
    WindowCreate p;
    ASSERT_TRUE(host.CreateWindowPeer(hostWnd, p));
    CAXControl display(CLSID_Probe);
    ASSERT_TRUE(display.Create("", WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 50}, &hostWnd, 1027));
    CComQIPtr<IProbeCtrl> probe(display.GetControlUnknown());
    ASSERT_TRUE(probe);
    CComPtr<IStream> object;
    CreateMemoryStream(&object);
    // The high half is 5 and the low half is 0xFFFFFFF0, which reads as -16 when taken as a signed
    // 32-bit value. A rebuild that sign-extends the low half would give 5·2^32 − 16 instead of the
    // expected value.
    const LONGLONG position = (LONGLONG(5) << 32) + 0xFFFFFFF0LL;  // beyond 32 bits, low half with the top bit set
    probe->Fire64(position, object);
    EXPECT_EQ(hostWnd.position, position);
    // IsEqualObject compares COM identity through IUnknown, so a different interface pointer to
    // the same stream still passes.
    EXPECT_TRUE(object.IsEqualObject(hostWnd.object));
    // After the control's window is gone its events reach nobody.
    display.DestroyWindow();
    hostWnd.position = 0;
    probe->Fire64(position, object);
    // After the control's window is destroyed, the firing reaches no sink, so the zero set just
    // before stays.
    EXPECT_EQ(hostWnd.position, 0);
    hostWnd.DestroyWindow();
}

// CAxWindow creates a hosted control from a braced identifier string. An unregistered identifier
// and text that is not an identifier both fail creation.
TEST_F(DialogHostingTest, HostWindowNamedByClassIdentifierString) {
    CWnd page;
    ASSERT_TRUE(host.CreateWindowPeer(page, WindowCreate{}));
    CAxWindow window;
    ASSERT_TRUE(window.Create(&page, RECT{0, 0, 200, 20}, "{F7499266-0951-71B8-7757-00A9379793CB}",
                              WS_CHILD | WS_VISIBLE, 1));
    CComPtr<IFaderCtrl> fader;
    ASSERT_EQ(window.QueryControl(&fader), S_OK);
    EXPECT_EQ(fader->SetMaximum(10000), S_OK);
    CAxWindow unknown;
    EXPECT_FALSE(unknown.Create(&page, RECT{}, "{00000000-0000-0000-0000-000000000001}", WS_CHILD, 2));
    EXPECT_FALSE(unknown.Create(&page, RECT{}, "kein Steuerelement", WS_CHILD, 2));
    page.DestroyWindow();
}

// OnInitDialog calls the base first, so the check box exists before it is set from monitor. OnOK
// reads the check box back before the base OnOK ends the dialog.
class OptionsDialog : public CBaseDialog {
public:
    OptionsDialog() : CBaseDialog(7001) {}
    bool OnInitDialog() override {
        CBaseDialog::OnInitDialog();
        CheckDlgButton(1200, monitor ? BST_CHECKED : BST_UNCHECKED);
        return true;
    }
    void OnOK() override {
        monitor = IsDlgButtonChecked(1200) == BST_CHECKED;
        CBaseDialog::OnOK();
    }
    bool monitor = true;
};

// The script runs against the live dialog. On the first run the check box starts checked because
// monitor is true, the script unchecks it and sends IDOK, so monitor becomes false and the window
// is gone afterwards. On the second run the script only checks the box and never presses OK, so
// DoModal returns IDCANCEL and OnOK never copies the state back.
TEST_F(DialogHostingTest, ModalDialogOperatedLikeTheUserReadsItsControlsOnOK) {
    OptionsDialog options;
    options.SetTemplate(layouts.FindDialog(7001));
    prompt.OperateModal([](CDialog& d) {
        EXPECT_EQ(d.IsDlgButtonChecked(1200), BST_CHECKED);
        d.CheckDlgButton(1200, BST_UNCHECKED);
        d.SendMessage(WM_COMMAND, IDOK);
    });
    EXPECT_EQ(options.DoModal(), IDOK);
    EXPECT_FALSE(options.monitor);
    EXPECT_EQ(options.GetSafeHwnd(), nullptr);
    // Closed without OK, the members keep their values.
    prompt.OperateModal([](CDialog& d) { d.CheckDlgButton(1200, BST_CHECKED); });
    EXPECT_EQ(options.DoModal(), IDCANCEL);
    EXPECT_FALSE(options.monitor);
}

TEST_F(DialogHostingTest, ModalResultsComeFromThePromptSeam) {
    // The scripted answer covers one DoModal call. The second, unscripted call is declined with
    // IDCANCEL and counted as unanswered, and both calls are recorded with template id 7001.
    prompt.AnswerModal(IDOK, [](CDialog& d) { static_cast<HostDialog&>(d).events.push_back("shown"); });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);  // nothing scripted: declined, and noted
    ASSERT_EQ(prompt.Asked().size(), 2u);
    EXPECT_EQ(prompt.Asked()[0].id, 7001u);
    EXPECT_EQ(prompt.Unanswered(), 1);
    // The callback ran exactly once, for the scripted call only.
    EXPECT_EQ(dlg.events, (std::vector<std::string>{"shown"}));
}

class Page : public CPropertyPage {
public:
    Page(UINT id, std::vector<std::string>* log) : CPropertyPage(id), log_(log) {}
    // Returning false keeps the sheet on this page, and ApplyAll also fails while any page
    // refuses.
    bool OnKillActive() override { return valid; }
    void OnOK() override { log_->push_back("ok " + std::to_string(GetTemplateId())); }
    bool valid = true;

private:
    std::vector<std::string>* log_;
};

// Only pages a and b are created; c is added to the sheet but never created. While b refuses,
// ApplyAll runs no page's OnOK, so the log stays empty. After b accepts, only the two created
// pages log.
TEST_F(DialogHostingTest, PropertySheetAppliesThePagesThatWereShown) {
    std::vector<std::string> log;
    Page a(7001, &log), b(7001, &log), c(7001, &log);
    for (Page* p : {&a, &b, &c}) p->SetTemplate(layouts.FindDialog(7001));
    CPropertySheet sheet("Einstellungen");
    for (Page* p : {&a, &b, &c}) sheet.AddPage(p);
    CWnd holder;
    ASSERT_TRUE(host.CreateWindowPeer(holder, WindowCreate{}));
    ASSERT_TRUE(sheet.EnsurePageCreated(0, &holder));
    ASSERT_TRUE(sheet.SetActivePage(1));
    ASSERT_TRUE(sheet.EnsurePageCreated(1, &holder));
    b.valid = false;
    EXPECT_FALSE(sheet.SetActivePage(0));  // the page refuses to be left
    EXPECT_FALSE(sheet.ApplyAll());
    EXPECT_TRUE(log.empty());
    b.valid = true;
    EXPECT_TRUE(sheet.ApplyAll());
    EXPECT_EQ(log.size(), 2u);  // the third page was never shown
    // The page title is the template caption with its placeholder left unexpanded.
    EXPECT_EQ(a.GetPageTitle(), "Über §APPNAME§");
    holder.DestroyWindow();
}

TEST(DialogToolBar, ReportsTheBarHeightOrTheDialogs) {
    struct Case {
        bool hasDialog;
        SIZE dialog;
        int barHeight;
        SIZE expected;
    };
    // When there is a dialog, a positive bar height replaces its height (20 becomes 24), while a
    // negative or zero bar height keeps the dialog's height. Without a dialog, the width is 1 and
    // the height is the bar height, or 1 when the bar height is negative. Streaming barHeight
    // labels any failing case.
    for (Case c : {Case{true, {198, 20}, 24, {198, 24}}, Case{true, {198, 20}, -1, {198, 20}},
                   Case{true, {198, 30}, 0, {198, 30}}, Case{false, {}, 24, {1, 24}}, Case{false, {}, -1, {1, 1}}})
        EXPECT_EQ(DialogToolBarSize(c.hasDialog, c.dialog, c.barHeight), c.expected) << c.barHeight;
}

TEST_F(DialogHostingTest, BarDialogHandsCommandsToTheMainWindow) {
    CBarDialog bar(7001);
    bar.SetTemplate(layouts.FindDialog(7001));
    // The bar sends commands to app.m_pMainWnd. With no main window set, the command is dropped
    // and SendMessage returns false.
    EXPECT_FALSE(bar.SendMessage(WM_COMMAND, 1098));  // no main window: dropped
    struct Main : CFrameWnd {
        // The command range 1098 to 1098 covers exactly the zoom combo's id.
        Main() { AddCommand(1098, 1098, [this](UINT) { ++zoom; }); }
        int zoom = 0;
    };
    auto* main = new Main;
    ASSERT_TRUE(main->LoadFrame(128));
    // This must be set before commands are sent, because the bar looks up the main window through
    // the application object.
    app.m_pMainWnd = main;
    ASSERT_TRUE(bar.CreateAsChild(7001, main));
    bar.SendMessage(WM_COMMAND, 1098);
    EXPECT_EQ(main->zoom, 1);
    main->DestroyWindow();
}

}  // namespace
