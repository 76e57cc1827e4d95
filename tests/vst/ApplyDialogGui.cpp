// The apply dialog around plug-ins with editors of their own (Xvfb): both pages of
// distribution plug-ins in the real dialog, closed with OK or Cancel from either tab, with
// the mouse; the page area laid out around the test editor, below the tab strip.
#include <gtest/gtest.h>

#include <filesystem>

#include <wx/notebook.h>

#include "common/engine/VstHost.h"
#include "platform/ui/UiHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "processing/ApplyTransformDlg.h"
#include "tests/common/WxTestSupport.h"
#include "tests/processing/ProcessingFakes.h"
#include "vsthost/VSTPages.h"
#include "VstTestSupport.h"

namespace applydialoggui {
namespace {

using namespace vsttest;

int Shell(const std::string& command) { return std::system(command.c_str()); }

class ApplyDialogGui : public VstTest {
protected:
    void SetUp() override {
        if (Shell("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
        VstTest::SetUp();
        SetVstFolders({"/usr/lib/vst"});
        RegisterStaticClass(CLSID_VSTParamProp, &plugwell::CreateParamPage);
        RegisterStaticClass(CLSID_VSTEditorProp, &plugwell::CreateEditorPage);
    }
    void TearDown() override {
        UnregisterStaticClass(CLSID_VSTParamProp);
        UnregisterStaticClass(CLSID_VSTEditorProp);
        VstTest::TearDown();
    }
};

// A click with the pointer at `at` of `w` (client coordinates), through the X server.
void Click(wxWindow* w, wxPoint at) {
    const wxPoint screen = w->ClientToScreen(at);
    ASSERT_EQ(Shell("xdotool mousemove --sync " + std::to_string(screen.x) + " " + std::to_string(screen.y) +
                    " click 1"),
              0);
}

// Where tab `index` of the notebook is, from the notebook's own hit test.
wxPoint TabAt(wxNotebook* tabs, int index) {
    for (int y = 2; y < 40; y += 3)
        for (int x = 2; x < tabs->GetClientSize().x; x += 4) {
            long flags = 0;
            if (tabs->HitTest(wxPoint(x, y), &flags) == index) return wxPoint(x + 8, y + 2);
        }
    return wxDefaultPosition;
}

struct CloseCase {
    int tab;        // showing when closed: 0 the editor, 1 the parameters
    bool ok;        // OK, else Cancel
    bool switched;  // the other tab was shown before
};

void CloseFromTab(const std::string& path, const CloseCase& c) {
    SCOPED_TRACE(path + " tab " + std::to_string(c.tab) + (c.ok ? " OK" : " Cancel") + (c.switched ? " switched" : ""));
    auto t = NewTransform();
    ASSERT_EQ(t->LoadVST(CComBSTR(path)), S_OK);
    ASSERT_TRUE(EffectOf(t)->flags & vst::effFlagsHasEditor);
    CComPtr<IWaveData> audio(new proctest::MemoryData(std::vector<float>(2 * 4410, 0.1f), 44100, 2));
    CApplyTransformDlg dialog(audio, CSection(0, 4410), 3, t->GetUnknown(), false, CLSID_VSTTransform);
    ASSERT_EQ(dialog.GetPageCount(), 2u);
    // The user's part runs inside the dialog's own modal loop, as posted work.
    bool operated = false;
    GetUiHost().Post([&] {
        wxWindow* window = WxWindowOf(&dialog);
        auto* tabs = dynamic_cast<wxNotebook*>(WxWindowOf(dialog.GetDlgItem(CApplyTransformDlg::kTabs)));
        ASSERT_TRUE(window && tabs);
        ASSERT_TRUE(testcommon::PumpUntil([&] { return window->IsShownOnScreen(); }));
        auto show = [&](int index) {
            const wxPoint at = TabAt(tabs, index);
            ASSERT_NE(at, wxDefaultPosition);
            Click(tabs, at);
            ASSERT_TRUE(testcommon::PumpUntil([&] { return dialog.GetCurrentPage() == index; }));
        };
        if (c.switched) show(1 - c.tab);
        if (dialog.GetCurrentPage() != c.tab) show(c.tab);
        wxWindow* button = WxWindowOf(dialog.GetDlgItem(c.ok ? IDOK : IDCANCEL));
        ASSERT_TRUE(button);
        Click(button, wxPoint(button->GetClientSize().x / 2, button->GetClientSize().y / 2));
        operated = testcommon::PumpUntil([&] { return !window->IsShown(); });
        // A dialog the mouse failed to close still has to end.
        if (!operated) dialog.EndDialog(IDABORT);
    });
    const int result = int(dialog.DoModal());
    EXPECT_TRUE(operated);
    EXPECT_EQ(result, c.ok ? IDOK : IDCANCEL);
}

// Each page's windows go exactly once, whichever tab shows when the dialog closes (the
// parameter tab showing crashed the program, the editor's holder having gone before).
TEST_F(ApplyDialogGui, ClosesFromEitherTab) {
    // A toolkit editor of the DPF kind, one drawn with OpenGL (the editor page made anew
    // inside the dying dialog crashed in the GL driver), and LSP's.
    const std::vector<std::string> plugins = {"/usr/lib/vst/3BandEQ-vst.so", "/usr/lib/vst/glBars-vst.so",
                                              "/usr/lib/vst/lsp-plugins/compressor-stereo.so"};
    for (const std::string& path : plugins) {
        if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
        for (int tab : {0, 1})
            for (bool ok : {true, false})
                for (bool switched : {false, true}) CloseFromTab(path, CloseCase{tab, ok, switched});
    }
}

// The page area is laid out around the editor, below the tab strip.
TEST_F(ApplyDialogGui, ThePageAreaHoldsTheEditorBelowTheTabStrip) {
    SetVstFolders({PLUGTEST_DIR});
    KeepLoaded keep(Plugin("editor"));
    auto t = NewTransform();
    ASSERT_EQ(t->LoadVST(CComBSTR(Plugin("editor"))), S_OK);
    CComPtr<IWaveData> audio(new proctest::MemoryData(std::vector<float>(2 * 4410, 0.1f), 44100, 2));
    CApplyTransformDlg dialog(audio, CSection(0, 4410), 3, t->GetUnknown(), false, CLSID_VSTTransform);
    bool shown = false;
    int stripBottom = 0, pageTop = 0;
    GetUiHost().Post([&] {
        wxWindow* window = WxWindowOf(&dialog);
        shown = window && testcommon::PumpUntil([&] { return window->IsShownOnScreen(); });
        auto* tabs = dynamic_cast<wxNotebook*>(WxWindowOf(dialog.GetDlgItem(CApplyTransformDlg::kTabs)));
        if (shown && tabs) {
            testcommon::SyncWithDisplay();
            stripBottom = tabs->GetPage(0)->GetScreenPosition().y;
            pageTop = window->ClientToScreen(wxPoint(0, int(dialog.GetPageArea().top))).y;
        }
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
    ASSERT_TRUE(shown);
    // The test editor's rectangle is 400 × 300.
    const RECT area = dialog.GetPageArea();
    EXPECT_GE(area.right - area.left, 400);
    EXPECT_EQ(area.bottom - area.top, 300);
    // The page lies below the tab strip: laid over its lower edge, it hid the selected tab's mark.
    EXPECT_GE(pageTop, stripBottom);
}

}  // namespace
}  // namespace applydialoggui
