// The plug-in pages on screen (Xvfb): the parameter page of the test plug-in (rows,
// texts, fader, typed values) and the editor page of the test editor plug-in (its
// window inside the page, idle calls that end before the editor closes). Pictures of
// both are left in the build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <wx/image.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include "platform/controls/ControlBase.h"
#include "platform/ui/ControlInterfaces.h"
#include "platform/controls/wx/ControlViews.h"
#include "platform/ui/UiHost.h"
#include "platform/ui/wx/WxHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "tests/common/PageHost.h"
#include "tests/common/WxTestSupport.h"
#include "vsthost/VSTPages.h"
#include "VstTestSupport.h"

namespace {

using namespace vsttest;

::testing::Environment* const gEnvironment = testcommon::AddWxTestEnvironment("vst_pages_gui_tests", [] {
    // Runs when the wx test environment sets up, before any page test.
    AfxEnableControlContainer();
    RegisterStandardControls();
});

std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

using testcommon::OpenPage;

// Creates a page through the given factory function; on failure the expectation fails and the
// returned pointer stays null.
CComPtr<IPropertyPage> NewPage(HRESULT (*create)(REFIID, void**)) {
    CComPtr<IPropertyPage> page;
    EXPECT_EQ(create(__uuidof(IPropertyPage), reinterpret_cast<void**>(&page)), S_OK);
    return page;
}

std::string Text(OpenPage& open, int id) {
    wxWindow* w = open.host.Find(id);
    return w ? Utf8(w->GetLabel()) : "<none>";
}

void PressKey(wxWindow* w, int key) {
    // The key event goes straight to the window's handler, so it is handled before the call
    // returns.
    wxKeyEvent e(wxEVT_CHAR_HOOK);
    e.m_keyCode = key;
    e.SetEventObject(w);
    w->GetEventHandler()->ProcessEvent(e);
}

class VstPagesGuiTest : public VstTest {};

TEST_F(VstPagesGuiTest, ParameterPageShowsAndSetsParameters) {
    auto t = NewTransform();
    ASSERT_EQ(t->LoadVST(CComBSTR(Plugin("gain"))), S_OK);
    vst::AEffect* e = EffectOf(t);
    OpenPage open(NewPage(&plugwell::CreateParamPage), t->GetUnknown());
    ASSERT_TRUE(open.shown);
    EXPECT_EQ(open.title, "Testverstaerker (Parameters)");
    // Each parameter row is 22 pixels high, plus 40: 22 × 3 + 40 = 106.
    EXPECT_EQ(open.info.size.cy, 22 * 3 + 40);
    struct Row {
        const char* name;
        const char* value;
        const char* label;
    } rows[] = {{"Gain", "0.000", "dB"}, {"Offset", "4.000", "ms"}, {"Modus", "Raum", ""}};
    for (int r = 0; r < 3; ++r) {
        // Row controls have ids by kind: 1000 + r the name, 2000 + r the value text, 3000 + r the
        // label, 4000 + r the fader.
        EXPECT_EQ(Text(open, 1000 + r), rows[r].name);
        // Defaults traced through the display rules: gain 0.5 gives 20·log10(2 × 0.5) = 0.000 dB,
        // offset 0.25 × 16 = 4.000, and mode 0.0 is below 1/3, hence "Raum".
        EXPECT_EQ(Text(open, 2000 + r), rows[r].value);
        EXPECT_EQ(Text(open, 3000 + r), rows[r].label);
        EXPECT_EQ(open.host.Find(1000 + r)->GetForegroundColour(), *wxWHITE);
    }
    EXPECT_EQ(open.host.Find(4003), nullptr) << "a fourth row";
    const unsigned char page[3] = {0x34, 0x6E, 0xA7};
    EXPECT_TRUE(open.Screenshot("vst-page-parameters.png", page));

    // The fader of row 1 shows 0.25, and a click at its end sets 1.
    wxWindow* fader = open.host.Find(4001);
    ASSERT_NE(fader, nullptr);
    LONG position = -1;
    CComQIPtr<IFaderCtrl>(CWnd::FromHandle(ToHandle(fader))->GetControlUnknown())->GetValue(&position);
    // The fader runs from 0 to 10000, so 0.25 shows as 2500.
    EXPECT_EQ(position, 2500);
    testcommon::SendLeftClick(fader, wxPoint(fader->GetSize().x - 1, fader->GetSize().y / 2));
    // A click at the fader's last pixel gives 1.0, which shows as 1.0 × 16 = 16.000.
    EXPECT_EQ(e->getParameter(e, 1), 1.0f);
    EXPECT_EQ(Text(open, 2001), "16.000");

    // Typing 12 into the value box finds 0.75 by bisection; Escape leaves the value.
    for (int key : {WXK_RETURN, WXK_ESCAPE}) {
        // Each pass starts from 0.5, so Escape can be checked against a known value.
        e->setParameter(e, 1, 0.5f);
        testcommon::SendLeftClick(open.host.Find(2001), wxPoint(2, 2));
        // Clicking the value text opens an edit box with id 6000, filled with the shown text.
        auto* edit = static_cast<wxTextCtrl*>(open.host.Find(6000));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(Utf8(edit->GetValue()), Text(open, 2001));
        edit->SetValue("12");
        PressKey(edit, key);
        // The edit box is gone once the key is handled, whichever key closes it.
        EXPECT_TRUE(testcommon::PumpUntil([&] { return open.host.Find(6000) == nullptr; }));
        if (key == WXK_RETURN) {
            // 12 / 16 = 0.75 is the value whose text is 12.000.
            EXPECT_EQ(Text(open, 2001), "12.000");
        } else {
            EXPECT_EQ(e->getParameter(e, 1), 0.5f);
        }
    }
    // A program change from outside shows at once.
    ASSERT_EQ(t->SetProgram(1), S_OK);
    // Program 2's parameter 1 is 0.5, shown as 0.5 × 16 = 8.000.
    EXPECT_EQ(Text(open, 2001), "8.000");
}

TEST_F(VstPagesGuiTest, EditorPageHoldsThePluginsWindow) {
    // Keeps the editor library loaded, so its log can still be read after the host lets the
    // plug-in go.
    KeepLoaded keep(Plugin("editor"));
    auto t = NewTransform();
    ASSERT_EQ(t->LoadVST(CComBSTR(Plugin("editor"))), S_OK);
    ClearPluginLog("editor");
    OpenPage open(NewPage(&plugwell::CreateEditorPage), t->GetUnknown());
    ASSERT_TRUE(open.shown);
    EXPECT_EQ(open.title, "Testverstaerker (Editor)");
    // The page takes the editor's own size, 400 by 300, from the rectangle the plug-in reports.
    EXPECT_EQ(open.info.size.cx, 400);
    EXPECT_EQ(open.info.size.cy, 300);
    EXPECT_EQ(CountLines(PluginLog("editor"), "editopen"), 1) << PluginLog("editor");
    const unsigned char green[3] = {0, 255, 0};
    EXPECT_TRUE(open.Screenshot("vst-page-editor.png", green)) << "the editor's window is not in the page";
    // Waits for at least two idle calls, so idle calls are known to run while the editor is open.
    EXPECT_TRUE(testcommon::PumpUntil([] { return CountLines(PluginLog("editor"), "idle") >= 2; }));
    open.Close();
    const std::string log = PluginLog("editor");
    const std::size_t closed = log.find("editclose\n");
    ASSERT_NE(closed, std::string::npos) << log;
    // No idle call may come after the editor has closed.
    EXPECT_EQ(log.find("idle\n", closed), std::string::npos) << log;
    EXPECT_EQ(CountLines(log, "editopen"), 1) << log;
    // The page was laid out around the open editor without resizing the editor's parent.
    EXPECT_EQ(CountLines(log, "parentresized"), 0) << log;
}

TEST_F(VstPagesGuiTest, DistributionEditorDrawsInThePage) {
    const std::string lsp = "/usr/lib/vst/lsp-plugins/compressor-stereo.so";
    // The test needs an installed third-party editor and is skipped without it.
    if (!std::filesystem::exists(lsp)) GTEST_SKIP() << "lsp-plugins-vst is not installed";
    // Its folder must be a VST folder before the library can be loaded.
    SetVstFolders({"/usr/lib/vst"});
    auto t = NewTransform();
    ASSERT_EQ(t->LoadVST(CComBSTR(lsp)), S_OK);
    ASSERT_TRUE(EffectOf(t)->flags & vst::effFlagsHasEditor);
    OpenPage open(NewPage(&plugwell::CreateEditorPage), t->GetUnknown());
    ASSERT_TRUE(open.shown);
    EXPECT_GT(open.info.size.cx, 100);
    // No colour is given, so the screenshot only has to show that something was drawn in the page.
    EXPECT_TRUE(open.Screenshot("vst-page-lsp-editor.png")) << "nothing drawn in the page";
}

}  // namespace
