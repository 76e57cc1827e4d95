// Every plug-in the real scan lists, through the editor as the user has it (a display,
// ideally a window manager): the plug-in list refreshed by its command, a stereo file
// opened, a range selected, each item of the effect menu's plug-in part run through the
// frame's command path, its dialog worked with the mouse (a tab switched, OK or Cancel),
// and the audio compared. A tool, not a check for every run: the walk takes many minutes
// and depends on the plug-ins installed. See tests/frame/README.md for how to run it.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <typeinfo>
#include <sstream>

#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/notebook.h>

#include "AppTestSupport.h"
#include "common/engine/ProductKey.h"
#include "editor/ApplyTransformDlg.h"
#include "editor/AudioDoc.h"
#include "editor/WaveView.h"
#include "platform/controls/wx/ControlViews.h"
#include "platform/ui/UiHost.h"
#include "platform/ui/wx/WxHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "processing/ProgressDlg.h"
#include "shell/MainFrame.h"
#include "tests/common/WxTestSupport.h"
#include "tests/common/Shell.h"

namespace apptest {
namespace {

constexpr UINT kRefreshPlugIns = 32949;
constexpr UINT kUndo = 57643;
constexpr UINT kFirstPlugIn = 5000, kLastPlugIn = 5999;

std::string Env(const char* name, const std::string& otherwise = {}) {
    const char* v = std::getenv(name);
    return v && *v ? v : otherwise;
}

// Modal dialogs run on screen; the apply dialog is handed to the walk while its loop runs.
// Messages are recorded and closed as Escape closes them.
class WalkPrompt : public IUserPrompt {
public:
    WalkPrompt() : screen_(&GetUserPrompt()) { SetUserPrompt(this); }
    ~WalkPrompt() override { SetUserPrompt(screen_); }
    WalkPrompt(const WalkPrompt&) = delete;
    WalkPrompt& operator=(const WalkPrompt&) = delete;
    int ShowMessage(const MessageRequest& request) override {
        messages.push_back(request.text);
        return EscapeAnswer(request.type);
    }
    bool ShowFileDialog(FileDialogRequest&) override { return false; }
    int RunModal(CDialog& dialog) override {
        auto* apply = dynamic_cast<CApplyTransformDlg*>(&dialog);
        // Nobody would answer another dialog (the recovery's questions are messages).
        if (!apply && !dynamic_cast<CProgressDlg*>(&dialog)) {
            messages.push_back(std::string("dialog ") + typeid(dialog).name());
            return IDCANCEL;
        }
        if (apply && operate) {
            current = apply;
            GetUiHost().Post([this, apply] {
                if (current == apply) operate(*apply);
            });
        }
        const int result = screen_->RunModal(dialog);
        if (apply) {
            current = nullptr;
            results.push_back(result);
        }
        return result;
    }
    std::function<void(CApplyTransformDlg&)> operate;
    CApplyTransformDlg* current = nullptr;  // while its loop runs
    std::vector<std::string> messages;
    std::vector<int> results;

private:
    IUserPrompt* screen_;
};

struct PlugInItem {
    std::string path;  // the menu's labels, " > " between
    UINT command;
};

void CollectPlugIns(wxMenu* menu, const std::string& prefix, std::vector<PlugInItem>& out) {
    for (wxMenuItem* item : menu->GetMenuItems()) {
        const std::string label = item->GetItemLabelText().utf8_string();
        if (wxMenu* sub = item->GetSubMenu()) {
            CollectPlugIns(sub, prefix + label + " > ", out);
            continue;
        }
        const UINT command = FromWxCommandId(item->GetId());
        if (command >= kFirstPlugIn && command <= kLastPlugIn) out.push_back({prefix + label, command});
    }
}

// The plug-in items of the frame's "Effekte" menu, as the bar shows them.
std::vector<PlugInItem> ShownPlugIns(CMainFrame* frame) {
    std::vector<PlugInItem> items;
    auto* wx = dynamic_cast<wxFrame*>(WxWindowOf(frame));
    wxMenuBar* bar = wx ? wx->GetMenuBar() : nullptr;
    if (!bar) return items;
    for (size_t i = 0; i < bar->GetMenuCount(); ++i)
        if (bar->GetMenuLabelText(i) == "Effekte") CollectPlugIns(bar->GetMenu(i), "", items);
    return items;
}

// The list the scan wrote, every value below "Plug Ins" as key path, name and data.
void DumpList(HKEY root, const std::string& path, std::ostream& out) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    std::vector<std::string> subkeys;
    for (DWORD i = 0;; ++i) {
        std::string name, value;
        DWORD chars = 16384, type = 0;
        if (RegEnumValue(key, i, &name, &chars, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (RegGetStringValue(key, name, &value) == ERROR_SUCCESS) out << "ENTRY\t" << path << "\t" << name << "\t" << value << "\n";
    }
    for (DWORD i = 0;; ++i) {
        std::string name;
        DWORD chars = 1024;
        if (RegEnumKeyEx(key, i, &name, &chars) != ERROR_SUCCESS) break;
        subkeys.push_back(name);
    }
    RegCloseKey(key);
    for (const std::string& sub : subkeys) DumpList(root, path + "\\" + sub, out);
}

bool KeyExists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// A click as the user's, through the X server, once the window manager has put the
// window where it stays (it may still be moving a dialog that shows already); false when
// the point is off every screen.
bool Click(wxWindow* w, wxPoint at) {
    // wx calls a dialog shown as soon as it asked for it; under a window manager the
    // server shows it only once the manager has framed it (slow under load), and a click
    // before that goes to whatever lies beneath. GTK hears of it as the toplevel's
    // "withdrawn" state ending.
    static auto windowOf = GtkFunction<void* (*)(void*)>("gtk_widget_get_window");
    static auto stateOf = GtkFunction<int (*)(void*)>("gdk_window_get_state");
    static auto mapped = GtkFunction<int (*)(void*)>("gtk_widget_get_mapped");
    constexpr int kWithdrawn = 1;
    wxWindow* top = wxGetTopLevelParent(w);
    std::optional<wxRect> last;
    int still = 0;
    testcommon::PumpUntil([&] {
        if (windowOf && stateOf && mapped && top && top->GetHandle()) {
            void* gdk = windowOf(top->GetHandle());
            if (!gdk || (stateOf(gdk) & kWithdrawn) || !mapped(w->GetHandle())) return false;
        }
        const wxRect place = w->GetScreenRect();
        still = last && *last == place ? still + 1 : 0;
        last = place;
        return still >= 3;
    });
    const wxPoint screen = w->ClientToScreen(at);
    if (wxDisplay::GetFromPoint(screen) == wxNOT_FOUND) return false;
    return testcommon::RunCommand("xdotool mousemove " + std::to_string(screen.x) + " " + std::to_string(screen.y) + " click 1", false) == 0;
}

wxPoint TabAt(wxNotebook* tabs, int index) {
    for (int y = 2; y < 40; y += 3)
        for (int x = 2; x < tabs->GetClientSize().x; x += 4) {
            long flags = 0;
            if (tabs->HitTest(wxPoint(x, y), &flags) == index) return wxPoint(x + 8, y + 2);
        }
    return wxDefaultPosition;
}

// The program's open sockets, its connections to the X server among them: an editor that
// leaves one behind each time it is shown soon reaches the server's limit of clients.
int OpenSockets() {
    int count = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec))
        if (std::filesystem::read_symlink(fd.path(), ec).string().rfind("socket:[", 0) == 0) ++count;
    return count;
}

bool AnyDialogShown() {
    for (wxWindowList::compatibility_iterator n = wxTopLevelWindows.GetFirst(); n; n = n->GetNext())
        if (dynamic_cast<wxDialog*>(n->GetData()) && n->GetData()->IsShown()) return true;
    return false;
}

struct Case {
    int tab;  // shown when the dialog is closed; tab 0 is reached through tab 1
    bool ok;
};

class PluginWalkGui : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "plugin_walk_gui";
        static char* argv[] = {name, nullptr};
        started_ = StartWxFramework(argc, argv);
        if (started_) AfxEnableControlContainer();
    }
    static bool started_;
};
bool PluginWalkGui::started_ = false;

// Environment: SONAVELLE_WALK_LOG (the outcome lines), SONAVELLE_WALK_WAV (a stereo file),
// optionally SONAVELLE_WALK_FROM (index of the first plug-in), SONAVELLE_WALK_ONLY (a part
// of the menu path), SONAVELLE_WALK_RESCAN (scan even when a list is there).
TEST_F(PluginWalkGui, DISABLED_EveryListedPlugInAppliesAndItsDialogClosesFromEitherTab) {
    if (!started_) GTEST_SKIP() << "no display";
    const std::string logPath = Env("SONAVELLE_WALK_LOG"), wav = Env("SONAVELLE_WALK_WAV");
    if (logPath.empty() || wav.empty()) GTEST_SKIP() << "SONAVELLE_WALK_LOG and SONAVELLE_WALK_WAV name the walk's files";
    if (testcommon::RunCommand("command -v xdotool >/dev/null", false) != 0) GTEST_SKIP() << "xdotool is not installed";
    const std::size_t from = std::size_t(std::stoul(Env("SONAVELLE_WALK_FROM", "0")));
    const std::string only = Env("SONAVELLE_WALK_ONLY");
    std::ofstream log(logPath, std::ios::app);
    auto note = [&](const std::string& line) {
        log << line << "\n";
        log.flush();
        std::fprintf(stderr, "=== %s\n", line.c_str());
        std::fflush(stderr);
    };

    PrepareAppStart();
    ASSERT_NO_FATAL_FAILURE(testcommon::SetUpMachineHive());
    win::SpawnOptions wait;
    wait.wait = true;
    // Every component the setup registers (the scanners, the filters the preview and the
    // apply run through, the generic page of the LADSPA plug-ins); a library that is no
    // component is refused by the registration program.
    for (const auto& entry : std::filesystem::directory_iterator(testcommon::BuildPath("lib")))
        if (entry.path().extension() == ".so")
            win::Spawn(testcommon::BuildPath("bin/sonavelle-regsvr"), {"-s", entry.path().string()}, wait);
    RegResetForTesting();
    const std::string plugInsKey = std::string(kProductKey) + "\\Plug Ins";
    {
        HKEY folders = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, std::string(kProductKey) + "\\VST Directories", 0, "", 0, KEY_ALL_ACCESS,
                                 nullptr, &folders, nullptr),
                  ERROR_SUCCESS);
        RegSetStringValue(folders, "Walk", "/usr/lib/vst");
        RegCloseKey(folders);
    }
    unsetenv("LADSPA_PATH");

    WalkPrompt prompt;
    TestApp app;
    // The program's own playback driver: the preview graph is built against it, and the
    // test's stand-in refused every plug-in's format.
    app.replaced.clear();
    ASSERT_TRUE(app.InitInstance()) << app.LastStep();
    auto* frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(frame)->IsShownOnScreen(); }));
    if (!Env("SONAVELLE_WALK_RESCAN").empty() || !KeyExists(plugInsKey + "\\VST") || !KeyExists(plugInsKey + "\\DirectX")) {
        note("SCAN");
        frame->SendMessage(WM_COMMAND, kRefreshPlugIns);
    }
    {
        std::ostringstream list;
        DumpList(HKEY_CURRENT_USER, plugInsKey, list);
        // The LADSPA plug-ins' class entries name their library and label.
        DumpList(HKEY_CURRENT_USER, "Software\\Classes\\CLSID", list);
        log << list.str();
    }

    CAudioDoc* doc = nullptr;
    CWaveView* view = nullptr;
    std::vector<float> original;
    const CSection selection(22050, 110250);
    auto open = [&] {
        app.CloseAllDocuments(false);
        doc = dynamic_cast<CAudioDoc*>(app.OpenDocumentFile(wav));
        ASSERT_NE(doc, nullptr);
        view = nullptr;
        for (CView* v : doc->GetViews())
            if (!view) view = dynamic_cast<CWaveView*>(v);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(testcommon::PumpUntil([&] { return WxWindowOf(view)->IsShownOnScreen(); }));
        view->SetSelection(selection);
        original = dochar::ReadAll(doc->GetWave());
        ASSERT_FALSE(original.empty());
    };
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(doc->GetChannelCount(), 2);

    std::vector<PlugInItem> items;
    testcommon::PumpUntil([&] { return !(items = ShownPlugIns(frame)).empty(); });
    for (const PlugInItem& item : items) log << "LISTED\t" << item.path << "\t" << item.command << "\n";
    log.flush();
    ASSERT_FALSE(items.empty()) << "the effect menu lists no plug-in";

    for (std::size_t index = from; index < items.size(); ++index) {
        const PlugInItem& item = items[index];
        if (!only.empty() && item.path.find(only) == std::string::npos) continue;
        note("BEGIN\t" + std::to_string(index) + "\t" + item.path);
        std::size_t pages = 0;
        for (const Case c : {Case{0, true}, Case{0, false}, Case{1, true}, Case{1, false}}) {
            if (c.tab == 1 && pages < 2) continue;
            view->SetSelection(selection);
            prompt.messages.clear();
            prompt.results.clear();
            std::vector<std::string> notes;
            bool shown = false, clicked = false, closed = false;
            prompt.operate = [&](CApplyTransformDlg& dialog) {
                wxWindow* window = WxWindowOf(&dialog);
                shown = window && testcommon::PumpUntil([&] { return prompt.current != &dialog || window->IsShownOnScreen(); });
                if (prompt.current != &dialog) return;
                if (!shown) notes.push_back("never shown");
                pages = dialog.GetPageCount();
                auto* tabs = dynamic_cast<wxNotebook*>(WxWindowOf(dialog.GetDlgItem(CApplyTransformDlg::kTabs)));
                auto show = [&](int index) {
                    // A dialog just shown has its tabs laid out by GTK a little later: asked
                    // before, the notebook finds no tab at any point and nothing was clicked.
                    wxPoint at = wxDefaultPosition;
                    if (tabs) testcommon::PumpUntil([&] { return (at = TabAt(tabs, index)) != wxDefaultPosition; });
                    if (at == wxDefaultPosition) notes.push_back("tab " + std::to_string(index) + " not found");
                    else if (!Click(tabs, at)) notes.push_back("tab " + std::to_string(index) + " off screen");
                    else if (!testcommon::PumpUntil([&] { return dialog.GetCurrentPage() == index; }))
                        notes.push_back("tab " + std::to_string(index) + " not reached");
                };
                if (pages >= 2) {
                    show(1);
                    if (c.tab == 0) show(0);
                }
                testcommon::SyncWithDisplay();
                wxWindow* button = WxWindowOf(dialog.GetDlgItem(c.ok ? IDOK : IDCANCEL));
                if (button) clicked = Click(button, wxPoint(button->GetClientSize().x / 2, button->GetClientSize().y / 2));
                if (!clicked) {
                    notes.push_back("button off screen");
                    dialog.SendMessage(WM_COMMAND, c.ok ? IDOK : IDCANCEL);
                }
                closed = testcommon::PumpUntil([&] { return prompt.current != &dialog || !window->IsShown(); });
                if (!closed) {
                    notes.push_back("did not close");
                    dialog.EndDialog(IDABORT);
                }
            };
            wxCommandEvent command(wxEVT_MENU, ToWxCommandId(item.command));
            command.SetEventObject(WxWindowOf(frame));
            WxWindowOf(frame)->GetEventHandler()->ProcessEvent(command);
            prompt.operate = nullptr;
            if (prompt.results.empty()) notes.push_back("no dialog");
            else if (prompt.results.back() != (c.ok ? IDOK : IDCANCEL))
                notes.push_back("ended with " + std::to_string(prompt.results.back()));
            for (const std::string& m : prompt.messages) notes.push_back("message: " + m);
            if (!testcommon::PumpUntil([&] { return !AnyDialogShown(); })) notes.push_back("a dialog stays");
            if (!testcommon::PumpUntil([&] { return !doc->HasTask(); }, 120)) notes.push_back("task never ends");

            const std::vector<float> now = dochar::ReadAll(doc->GetWave());
            // A plug-in may append what rings on (its tail): the audio after the selection
            // then comes later by as much.
            std::size_t inside = 0, outside = 0;
            double most = 0;
            const std::int64_t grown = std::int64_t(now.size() / 2) - std::int64_t(original.size() / 2);
            if (grown != 0) notes.push_back("length " + std::string(grown > 0 ? "+" : "") + std::to_string(grown) + " frames");
            auto differs = [&](std::int64_t frameNow, std::int64_t frameBefore) {
                int count = 0;
                for (int ch = 0; ch < 2; ++ch) {
                    const std::size_t a = std::size_t(frameNow * 2 + ch), b = std::size_t(frameBefore * 2 + ch);
                    const double d = a < now.size() && b < original.size() ? std::fabs(double(now[a]) - double(original[b])) : 1.0;
                    if (d >= 1e-6) ++count;
                    if (frameBefore >= selection.m_start && frameBefore < selection.m_end) most = std::max(most, d);
                }
                return count;
            };
            const std::int64_t frames = std::int64_t(original.size() / 2);
            for (std::int64_t f = 0; f < frames; ++f) {
                if (f < selection.m_start) outside += std::size_t(differs(f, f));
                else if (f < selection.m_end) inside += std::size_t(differs(f, f));
                else if (f + grown >= 0) outside += std::size_t(differs(f + grown, f));
            }
            if (outside) notes.push_back("changed outside the selection: " + std::to_string(outside));
            std::string changed = inside ? "changed" : "same";
            if (inside) changed += " (" + std::to_string(inside) + " samples, up to " + std::to_string(most) + ")";
            std::string notesText;
            for (const std::string& n : notes) notesText += (notesText.empty() ? "" : "; ") + n;
            note("CASE\t" + std::to_string(index) + "\t" + std::to_string(pages) + "\t" + std::to_string(c.tab) + "\t" +
                 (c.ok ? "OK" : "Cancel") + "\t" + changed + "\t" + notesText);
            // Back to the file as it was: undone, else opened anew.
            if (inside || outside || grown != 0 || doc->IsModified()) {
                frame->SendMessage(WM_COMMAND, kUndo);
                if (!testcommon::PumpUntil([&] { return !doc->HasTask() && dochar::ReadAll(doc->GetWave()) == original; }, 20)) {
                    note("REOPEN\t" + std::to_string(index));
                    ASSERT_NO_FATAL_FAILURE(open());
                }
            }
        }
        note("END\t" + std::to_string(index) + "\t" + std::to_string(pages) + "\t" + std::to_string(OpenSockets()));
    }
    note("DONE");
    app.CloseAllDocuments(false);
    wxWindow* window = WxWindowOf(app.m_pMainWnd);
    app.m_pMainWnd->DestroyWindow();
    testcommon::PumpUntilDestroyed(window);
    app.ExitInstance();
}

}  // namespace
}  // namespace apptest
