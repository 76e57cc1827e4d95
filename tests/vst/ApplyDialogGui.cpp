// The apply dialog around plug-ins with editors of their own (Xvfb): both pages of
// distribution plug-ins in the real dialog, closed with OK or Cancel from either tab, with
// the mouse; the test editor opened once, asked its size only when open, its parent never
// resized, the page below the tab strip; an editor larger than the screen scrolling in a
// dialog that fits the screen; VST programs saved and opened through the program's file
// dialogs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <dlfcn.h>

#include <wx/display.h>
#include <wx/image.h>
#include <wx/notebook.h>
#include <wx/scrolbar.h>
#include <wx/scrolwin.h>
#include <wx/timer.h>

#include "common/engine/VstHost.h"
#include "platform/ui/UiHost.h"
#include "platform/ui/wx/WxHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "platform/ui/UserPrompt.h"
#include "editor/ApplyTransformDlg.h"
#include "services/ExFileDialog.h"
#include "tests/common/ScreenshotSupport.h"
#include "tests/common/WxTestSupport.h"
#include "tests/doc/ProcessingFakes.h"
#include "vsthost/VSTPages.h"
#include "VstTestSupport.h"
#include "tests/common/Shell.h"
#include "tests/common/Files.h"

namespace applydialoggui {
namespace {

using namespace vsttest;

class ApplyDialogGui : public VstTest {
protected:
    void SetUp() override {
        if (testcommon::RunCommand("command -v xdotool >/dev/null", false) != 0) GTEST_SKIP() << "xdotool is not installed";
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
    ASSERT_EQ(testcommon::RunCommand("xdotool mousemove --sync " + std::to_string(screen.x) + " " + std::to_string(screen.y) +
                    " click 1", false),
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

// The user clicks the tab of page `index`; false when the dialog did not follow.
bool ShowPage(CApplyTransformDlg& dialog, int index) {
    auto* tabs = dynamic_cast<wxNotebook*>(WxWindowOf(dialog.GetDlgItem(CApplyTransformDlg::kTabs)));
    const wxPoint at = tabs ? TabAt(tabs, index) : wxDefaultPosition;
    if (at == wxDefaultPosition) return false;
    Click(tabs, at);
    return testcommon::PumpUntil([&] { return dialog.GetCurrentPage() == index; });
}

// Ends the dialog when the user's part is over, however it ends.
struct CancelAtEnd {
    CApplyTransformDlg& dialog;
    ~CancelAtEnd() { dialog.EndDialog(IDCANCEL); }
};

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
        ASSERT_TRUE(window);
        ASSERT_TRUE(testcommon::PumpUntil([&] { return window->IsShownOnScreen(); }));
        if (c.switched) ASSERT_TRUE(ShowPage(dialog, 1 - c.tab));
        if (dialog.GetCurrentPage() != c.tab) ASSERT_TRUE(ShowPage(dialog, c.tab));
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

// The editor opens once and tells its size after that: asked before it is open, DPF's
// plug-ins build a whole second editor to answer (a third of a second each). The page
// area is laid out around the open editor all the same, and the editor's parent window
// keeps its size while the editor is in it (LSP's editor, watching its parent on a thread
// of its own, crashed now and then when the parent was resized under it).
TEST_F(ApplyDialogGui, TheEditorIsOpenedOnceAskedItsSizeOnlyWhenOpenAndItsParentNeverResized) {
    SetVstFolders({PLUGTEST_DIR});
    KeepLoaded keep(Plugin("editor"));
    auto t = NewTransform();
    ASSERT_EQ(t->LoadVST(CComBSTR(Plugin("editor"))), S_OK);
    ClearPluginLog("editor");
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
            // The editor hears of its parent's changes in its idle calls.
            const auto idles = CountLines(PluginLog("editor"), "idle");
            testcommon::PumpUntil([&] { return CountLines(PluginLog("editor"), "idle") >= idles + 2; });
        }
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
    ASSERT_TRUE(shown);
    const std::string log = PluginLog("editor");
    EXPECT_EQ(CountLines(log, "editopen"), 1) << log;
    const std::size_t opened = log.find("editopen\n"), asked = log.find("getrect\n");
    EXPECT_NE(asked, std::string::npos) << log;
    EXPECT_GT(asked, opened) << "the size was asked before the editor was open\n" << log;
    EXPECT_EQ(CountLines(log, "parentresized"), 0) << log;
    // The test editor's rectangle is 400 × 300.
    const RECT area = dialog.GetPageArea();
    EXPECT_GE(area.right - area.left, 400);
    EXPECT_EQ(area.bottom - area.top, 300);
    // The page lies below the tab strip: laid over its lower edge, it hid the selected tab's mark.
    EXPECT_GE(pageTop, stripBottom);
}

// The page that scrolls the plug-in's editor: the viewport among the dialog's windows.
wxScrolled<wxPanel>* EditorViewport(wxWindow* w) {
    for (wxWindow* child : w->GetChildren()) {
        if (auto* viewport = dynamic_cast<wxScrolled<wxPanel>*>(child); viewport && viewport->IsShown()) return viewport;
        if (auto* found = EditorViewport(child)) return found;
    }
    return nullptr;
}

struct LargeEditor {
    std::string path;
    int width = 0, height = 0;  // the test editor's size to set; 0: the plug-in's own
};

void ShowLargeEditor(const LargeEditor& c) {
    SCOPED_TRACE(c.path);
    auto t = NewTransform();
    ASSERT_EQ(t->LoadVST(CComBSTR(c.path)), S_OK);
    vst::AEffect* e = EffectOf(t);
    CComPtr<IWaveData> audio(new proctest::MemoryData(std::vector<float>(2 * 4410, 0.1f), 44100, 2));
    CApplyTransformDlg dialog(audio, CSection(0, 4410), 3, t->GetUnknown(), false, CLSID_VSTTransform);
    GetUiHost().Post([&] {
        CancelAtEnd ending{dialog};
        wxWindow* window = WxWindowOf(&dialog);
        ASSERT_TRUE(window && testcommon::PumpUntil([&] { return window->IsShownOnScreen(); }));
        testcommon::SyncWithDisplay();
        const wxRect work = wxDisplay(0u).GetClientArea();
        for (int id : {IDOK, IDCANCEL}) {
            wxWindow* button = WxWindowOf(dialog.GetDlgItem(id));
            ASSERT_TRUE(button);
            EXPECT_TRUE(work.Contains(button->GetScreenRect()))
                << (id == IDOK ? "OK" : "Cancel") << " at " << button->GetScreenRect().GetBottomRight().x << ","
                << button->GetScreenRect().GetBottomRight().y << " off the screen";
        }
        EXPECT_TRUE(work.Contains(window->GetScreenRect()));

        // The editor scrolls inside its page to its far corner.
        wxScrolled<wxPanel>* viewport = EditorViewport(window);
        ASSERT_TRUE(viewport);
        const wxSize view = viewport->GetClientSize(), whole = viewport->GetVirtualSize();
        EXPECT_TRUE(whole.x > view.x || whole.y > view.y) << "nothing to scroll";
        if (c.width > 0) EXPECT_EQ(whole, wxSize(c.width, c.height));
        int unitX = 1, unitY = 1;
        viewport->GetScrollPixelsPerUnit(&unitX, &unitY);
        viewport->Scroll((whole.x - view.x + std::max(unitX, 1) - 1) / std::max(unitX, 1),
                         (whole.y - view.y + std::max(unitY, 1) - 1) / std::max(unitY, 1));
        testcommon::RepaintAndSync(viewport);
        if (c.width > 0) {
            const std::string shot = std::string(SONAVELLE_BUILD_DIR) + "/vst-large-editor-end.png";
            EXPECT_TRUE(testcommon::PumpUntil([&] {
                wxImage picture;
                return SaveWindowScreenshot(viewport, shot) && picture.LoadFile(shot, wxBITMAP_TYPE_PNG) &&
                       testcommon::CountPixels(picture, 255, 0, 0, 2) > 0;
            })) << "the editor's far corner is not in reach: " << shot;
        }
        // The plug-in hears of its parent in its idle calls, scrolled.
        const auto idles = CountLines(PluginLog("editor"), "idle");
        if (c.width > 0) testcommon::PumpUntil([&] { return CountLines(PluginLog("editor"), "idle") >= idles + 2; });

        // The parameter page, cut as short as the editor's, shows only the rows that fit.
        ASSERT_TRUE(ShowPage(dialog, 1));
        wxWindow* first = nullptr;
        ASSERT_TRUE(testcommon::PumpUntil([&] {
            first = wxWindow::FindWindowById(ToWxId(2000), window);
            return first && first->IsShownOnScreen();
        }));
        wxWindow* page = first->GetParent();
        const wxRect pageRect = page->GetScreenRect();
        int shown = 0;
        for (int r = 0; r < e->numParams; ++r) {
            wxWindow* value = wxWindow::FindWindowById(ToWxId(2000 + r), page);
            if (!value || !value->IsShown()) continue;
            ++shown;
            EXPECT_LE(value->GetScreenRect().GetBottom(), pageRect.GetBottom()) << "row " << r << " below the page";
        }
        EXPECT_GT(shown, 0);
        if (shown < e->numParams) {
            auto* bar = dynamic_cast<wxScrollBar*>(wxWindow::FindWindowById(ToWxId(5000), page));
            ASSERT_TRUE(bar && bar->IsShown()) << "no scroll bar to the rows below";
            EXPECT_EQ(bar->GetRange() - 1 + bar->GetPageSize(), e->numParams);
        }
    });
    dialog.DoModal();
}

// An editor larger than the screen put the dialog's lower rows, OK and Cancel with them,
// off the screen. The dialog stays within the screen's work area, the editor scrolls
// inside its page to its far corner while its parent keeps its size, and the parameter
// page cut as short shows the rows that fit and scrolls to the others. The test editor
// far larger than the screen, and LSP's tallest editor.
TEST_F(ApplyDialogGui, AnEditorLargerThanTheScreenScrollsInsideADialogThatFitsTheScreen) {
    SetVstFolders({PLUGTEST_DIR, "/usr/lib/vst"});
    KeepLoaded keep(Plugin("editor"));
    void* library = dlopen(Plugin("editor").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_TRUE(library);
    auto setSize = reinterpret_cast<void (*)(int, int)>(dlsym(library, "plugtest_set_editor_size"));
    dlclose(library);
    ASSERT_TRUE(setSize);
    setSize(2400, 1600);
    struct Restore {
        void (*set)(int, int);
        ~Restore() { set(400, 300); }
    } restore{setSize};
    ClearPluginLog("editor");
    ShowLargeEditor({Plugin("editor"), 2400, 1600});
    const std::string log = PluginLog("editor");
    EXPECT_EQ(CountLines(log, "editopen"), 1) << log;
    EXPECT_EQ(CountLines(log, "parentresized"), 0) << log;
    const std::string lsp = "/usr/lib/vst/lsp-plugins/art-delay-stereo.so";
    if (!std::filesystem::exists(lsp)) GTEST_SKIP() << lsp << " is not installed";
    ShowLargeEditor({lsp});
}

// A narrow editor made the dialog so narrow that its tab strip showed only the editor's
// tab between scroll arrows: the Parameters tab could be reached only through an arrow.
// The dialog is at least as wide as its tabs: each is found and clicked where it is, and
// the strip ends after the last one.
TEST_F(ApplyDialogGui, ANarrowEditorLeavesEveryTabInSight) {
    SetVstFolders({PLUGTEST_DIR});
    KeepLoaded keep(Plugin("editor"));
    void* library = dlopen(Plugin("editor").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_TRUE(library);
    auto setSize = reinterpret_cast<void (*)(int, int)>(dlsym(library, "plugtest_set_editor_size"));
    auto setName = reinterpret_cast<void (*)(const char*)>(dlsym(library, "plugtest_set_name"));
    dlclose(library);
    ASSERT_TRUE(setSize && setName);
    struct Restore {
        void (*set)(int, int);
        void (*name)(const char*);
        ~Restore() {
            set(400, 300);
            name("Testverstaerker");
        }
    } restore{setSize, setName};
    setName("Hall mit sehr langem Namen 2");
    for (int width : {120, 240, 450}) {
        SCOPED_TRACE(width);
        setSize(width, 200);
        auto t = NewTransform();
        ASSERT_EQ(t->LoadVST(CComBSTR(Plugin("editor"))), S_OK);
        CComPtr<IWaveData> audio(new proctest::MemoryData(std::vector<float>(2 * 4410, 0.1f), 44100, 2));
        CApplyTransformDlg dialog(audio, CSection(0, 4410), 3, t->GetUnknown(), false, CLSID_VSTTransform);
        GetUiHost().Post([&] {
            CancelAtEnd ending{dialog};
            wxWindow* window = WxWindowOf(&dialog);
            ASSERT_TRUE(window && testcommon::PumpUntil([&] { return window->IsShownOnScreen(); }));
            testcommon::SyncWithDisplay();
            auto* tabs = dynamic_cast<wxNotebook*>(WxWindowOf(dialog.GetDlgItem(CApplyTransformDlg::kTabs)));
            ASSERT_TRUE(tabs);
            ASSERT_EQ(tabs->GetPageCount(), 2u);
            // Past the last tab the strip is empty: nothing is scrolled out of sight.
            const wxPoint last = TabAt(tabs, 1);
            ASSERT_NE(last, wxDefaultPosition) << "the Parameters tab is not in sight";
            long flags = 0;
            EXPECT_EQ(tabs->HitTest(wxPoint(tabs->GetClientSize().x - 6, last.y - 2), &flags), wxNOT_FOUND)
                << "the strip ends inside a tab";
            ASSERT_TRUE(ShowPage(dialog, 1));
            ASSERT_TRUE(ShowPage(dialog, 0));
        });
        dialog.DoModal();
    }
}

// A text of the parameter page reads whole: it fits its window, or its window shows the
// rest in its tooltip.
bool ReadsWhole(wxWindow* text) {
    const wxString full = text->GetLabel();
    return text->GetTextExtent(full).x <= text->GetSize().x || text->GetToolTipText() == full;
}

// Every parameter's name, value and unit on the parameter page read whole in the real
// dialog, all parameters paged through: the texts the plug-ins give (DPF's names of up to
// twelve characters, LSP's values; LSP gives at most seven characters of a value itself,
// "Feed-fo", as VST 2's eight bytes allow).
TEST_F(ApplyDialogGui, EveryTextOfTheParameterPageReadsWhole) {
    const std::vector<std::string> plugins = {
        "/usr/lib/vst/3BandEQ-vst.so", "/usr/lib/vst/MVerb-vst.so", "/usr/lib/vst/CycleShifter-vst.so",
        "/usr/lib/vst/PingPongPan-vst.so", "/usr/lib/vst/lsp-plugins/compressor-stereo.so",
        "/usr/lib/vst/lsp-plugins/crossover-stereo.so"};
    for (const std::string& path : plugins) {
        SCOPED_TRACE(path);
        if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
        auto t = NewTransform();
        ASSERT_EQ(t->LoadVST(CComBSTR(path)), S_OK);
        vst::AEffect* e = EffectOf(t);
        CComPtr<IWaveData> audio(new proctest::MemoryData(std::vector<float>(2 * 4410, 0.1f), 44100, 2));
        CApplyTransformDlg dialog(audio, CSection(0, 4410), 3, t->GetUnknown(), false, CLSID_VSTTransform);
        std::vector<std::string> cut;
        int seen = 0;
        GetUiHost().Post([&] {
            CancelAtEnd ending{dialog};
            wxWindow* window = WxWindowOf(&dialog);
            ASSERT_TRUE(window && testcommon::PumpUntil([&] { return window->IsShownOnScreen(); }));
            const int tab = int(dialog.GetPageCount()) - 1;  // the parameters come last
            if (tab > 0) ASSERT_TRUE(ShowPage(dialog, tab));
            wxWindow* first = nullptr;
            ASSERT_TRUE(testcommon::PumpUntil([&] {
                first = wxWindow::FindWindowById(ToWxId(1000), window);
                return first && first->IsShownOnScreen();
            }));
            wxWindow* page = first->GetParent();
            auto* bar = dynamic_cast<wxScrollBar*>(wxWindow::FindWindowById(ToWxId(5000), page));
            for (int pass = 0; pass <= e->numParams; ++pass) {
                testcommon::SyncWithDisplay();
                int shown = 0;
                for (int r = 0; r < e->numParams; ++r) {
                    for (int id : {1000 + r, 2000 + r, 3000 + r}) {
                        wxWindow* text = wxWindow::FindWindowById(ToWxId(id), page);
                        if (!text || !text->IsShown()) continue;
                        if (id < 2000) ++shown;
                        if (!ReadsWhole(text))
                            cut.push_back(std::string(text->GetLabel().utf8_str()) + " (" + std::to_string(text->GetSize().x) +
                                          " px)");
                    }
                }
                const int position = bar && bar->IsShown() ? bar->GetThumbPosition() : 0;
                seen = std::max(seen, position + shown);
                if (!bar || !bar->IsShown() || position + shown >= e->numParams) break;
                wxScrollEvent down(wxEVT_SCROLL_PAGEDOWN, bar->GetId(), position, wxVERTICAL);
                down.SetEventObject(bar);
                bar->GetEventHandler()->ProcessEvent(down);
            }
        });
        dialog.DoModal();
        EXPECT_EQ(seen, e->numParams);
        EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
    }
}

// Modal dialogs run on screen as for the user; the one on top is known, so a timer can
// work it while its own loop runs. Messages are recorded and acknowledged.
class OnScreenPrompt : public IUserPrompt {
public:
    OnScreenPrompt() : screen_(&GetUserPrompt()) { SetUserPrompt(this); }
    ~OnScreenPrompt() override { SetUserPrompt(screen_); }
    OnScreenPrompt(const OnScreenPrompt&) = delete;
    OnScreenPrompt& operator=(const OnScreenPrompt&) = delete;
    int ShowMessage(const MessageRequest& request) override {
        messages.push_back(request);
        return IDOK;
    }
    bool ShowFileDialog(FileDialogRequest&) override {
        ADD_FAILURE() << "the toolkit's own file dialog";
        return false;
    }
    int RunModal(CDialog& dialog) override {
        running.push_back(&dialog);
        const int result = screen_->RunModal(dialog);
        running.pop_back();
        return result;
    }
    std::vector<CDialog*> running;
    std::vector<MessageRequest> messages;

private:
    IUserPrompt* screen_;
};

void Write(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// "Programm speichern…" writes the plug-in's program to the name typed in the program's
// save dialog (".fxp" added); "Programm laden…" brings it back into the plug-in and onto
// the parameter page, which showed the values from before the load. A file that is no
// program of this plug-in is named in a message and changes nothing.
TEST_F(ApplyDialogGui, ProgramFilesSavedAndOpenedThroughTheProgramsFileDialogsComeBack) {
    SetVstFolders({PLUGTEST_DIR});
    auto t = NewTransform();
    ASSERT_EQ(t->LoadVST(CComBSTR(Plugin("gain"))), S_OK);
    vst::AEffect* e = EffectOf(t);
    CComPtr<IWaveData> audio(new proctest::MemoryData(std::vector<float>(2 * 4410, 0.1f), 44100, 2));
    CApplyTransformDlg dialog(audio, CSection(0, 4410), 3, t->GetUnknown(), false, CLSID_VSTTransform);
    OnScreenPrompt prompt;
    const std::string saved = File("klang.fxp");
    auto values = [&] { return std::vector<float>{e->getParameter(e, 0), e->getParameter(e, 1), e->getParameter(e, 2)}; };
    std::vector<float> before, afterLoad, raised;
    std::string shownBefore, shownAfterLoad, shownRaised;
    std::vector<MessageRequest> goodMessages;
    struct Broken {
        const char* name;
        std::function<std::vector<char>(std::vector<char>)> bytes;  // from the saved program
    };
    const std::vector<Broken> broken = {
        {"leer.fxp", [](std::vector<char>) { return std::vector<char>(); }},
        {"text.fxp", [](std::vector<char>) { std::string t = "kein Programm\n"; return std::vector<char>(t.begin(), t.end()); }},
        {"gekuerzt.fxp", [](std::vector<char> b) { b.resize(std::min<std::size_t>(b.size(), 60)); return b; }},
        {"fremd.fxp", [](std::vector<char> b) { if (b.size() > 19) b[19] ^= 0x55; return b; }},  // another plug-in's id
    };
    struct Outcome {
        std::vector<MessageRequest> messages;
        std::vector<float> values;
        std::string shown;
    };
    std::vector<Outcome> outcomes;

    GetUiHost().Post([&] {
        wxWindow* window = WxWindowOf(&dialog);
        CancelAtEnd ending{dialog};
        ASSERT_TRUE(window && testcommon::PumpUntil([&] { return window->IsShownOnScreen(); }));
        wxWindow* value = nullptr;
        wxWindow* fader = nullptr;
        ASSERT_TRUE(testcommon::PumpUntil([&] {
            value = wxWindow::FindWindowById(ToWxId(2000), window);
            fader = wxWindow::FindWindowById(ToWxId(4000), window);
            return value && fader && value->IsShownOnScreen() && fader->IsShownOnScreen();
        }));
        auto shown = [&] { return std::string(value->GetLabel().utf8_str()); };
        // The program's file dialog, once on screen: the name typed, OK clicked.
        auto throughFileDialog = [&](UINT command, const std::string& typed) {
            bool worked = false;
            wxTimer watch;
            watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
                auto* files = prompt.running.empty() ? nullptr : dynamic_cast<CExFileDialog*>(prompt.running.back());
                wxWindow* ok = files ? WxWindowOf(files->GetDlgItem(IDOK)) : nullptr;
                if (worked || !ok || !ok->IsShownOnScreen()) return;
                worked = true;
                files->SetDlgItemText(CExFileDialog::kNameId, typed);
                Click(ok, wxPoint(ok->GetClientSize().x / 2, ok->GetClientSize().y / 2));
            });
            watch.Start(50);
            dialog.SendMessage(WM_COMMAND, command);
            watch.Stop();
            EXPECT_TRUE(worked) << "no file dialog of the program's own";
            testcommon::SyncWithDisplay();
        };
        // The fader of the first row clicked at its upper end, as the user changes the gain.
        auto raiseGain = [&] {
            Click(fader, wxPoint(fader->GetClientSize().x - 1, fader->GetClientSize().y / 2));
            ASSERT_TRUE(testcommon::PumpUntil([&] { return e->getParameter(e, 0) > 0.9f; }));
        };

        before = values();
        shownBefore = shown();
        throughFileDialog(CApplyTransformDlg::kSaveProgram, File("klang"));
        raiseGain();
        throughFileDialog(CApplyTransformDlg::kLoadProgram, saved);
        afterLoad = values();
        testcommon::PumpUntil([&] { return shown() == shownBefore; });
        shownAfterLoad = shown();
        goodMessages = prompt.messages;

        const std::vector<char> program = testcommon::ReadWholeFileAs<std::vector<char>>(saved);
        raiseGain();
        raised = values();
        shownRaised = shown();
        for (const Broken& b : broken) {
            Write(File(b.name), b.bytes(program));
            prompt.messages.clear();
            throughFileDialog(CApplyTransformDlg::kLoadProgram, File(b.name));
            outcomes.push_back({prompt.messages, values(), shown()});
        }
    });
    dialog.DoModal();

    EXPECT_TRUE(goodMessages.empty()) << goodMessages.front().text;
    ASSERT_TRUE(std::filesystem::exists(saved)) << "the typed name with .fxp added";
    EXPECT_EQ(std::filesystem::file_size(saved), 56u + 4 * 3);
    EXPECT_EQ(afterLoad, before);
    EXPECT_EQ(shownAfterLoad, shownBefore) << "the page shows the program opened";
    ASSERT_EQ(outcomes.size(), broken.size());
    for (std::size_t i = 0; i < broken.size(); ++i) {
        SCOPED_TRACE(broken[i].name);
        ASSERT_EQ(outcomes[i].messages.size(), 1u);
        EXPECT_EQ(outcomes[i].messages[0].text, "Datei " + File(broken[i].name) + " kann nicht geladen werden.");
        EXPECT_EQ(outcomes[i].values, raised) << "the plug-in keeps its values";
        EXPECT_EQ(outcomes[i].shown, shownRaised);
    }
}

// A dialog closed as soon as it shows closes the editor before its first idle call; LSP's
// editor crashed then on its own thread. The editor has had an idle call before it is
// closed, the test editor's and LSP's alike.
TEST_F(ApplyDialogGui, AnEditorClosedAsSoonAsItShowsHasHadAnIdleCall) {
    const std::string lsp = "/usr/lib/vst/lsp-plugins/compressor-stereo.so";
    SetVstFolders({PLUGTEST_DIR, "/usr/lib/vst"});
    KeepLoaded keep(Plugin("editor"));
    CComPtr<IWaveData> audio(new proctest::MemoryData(std::vector<float>(2 * 4410, 0.1f), 44100, 2));
    auto closeAtOnce = [&](const std::string& path) {
        auto t = NewTransform();
        ASSERT_EQ(t->LoadVST(CComBSTR(path)), S_OK);
        CApplyTransformDlg dialog(audio, CSection(0, 4410), 3, t->GetUnknown(), false, CLSID_VSTTransform);
        GetUiHost().Post([&] {
            wxWindow* window = WxWindowOf(&dialog);
            EXPECT_TRUE(window && testcommon::PumpUntil([&] { return window->IsShownOnScreen(); }));
            dialog.EndDialog(IDCANCEL);
        });
        dialog.DoModal();
    };
    ClearPluginLog("editor");
    closeAtOnce(Plugin("editor"));
    const std::string log = PluginLog("editor");
    const std::size_t opened = log.find("editopen\n"), idle = log.find("idle\n", opened), closed = log.find("editclose\n");
    ASSERT_NE(closed, std::string::npos) << log;
    EXPECT_LT(idle, closed) << log;
    if (!std::filesystem::exists(lsp)) GTEST_SKIP() << "lsp-plugins-vst is not installed";
    // Before, every few such dialogs one crashed.
    for (int i = 0; i < 10; ++i) closeAtOnce(lsp);
}

}  // namespace
}  // namespace applydialoggui
