// The program's entry on wx: translations, host and prompt, the main loop.
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/translation.h>
#include <wx/uilocale.h>
#include <wx/utils.h>

#include "platform/ui/App.h"
#include "platform/ui/UserPrompt.h"
#include "platform/ui/WorkArea.h"
#include "platform/ui/wx/WxHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "platform/win/System.h"

IUiHost* MakeWxHost();
int WxHostExitCode(IUiHost* host);
IUserPrompt* MakeWxPrompt();
bool PreTranslateKeyDown(wxWindow* focus, int keyCode, const wxPoint& screen);
// The active frame's accelerator table, as the frame's own message filter applies it.
bool TranslateFrameAccelerator(wxWindow* focus, const wxKeyEvent& key);

namespace {

std::unique_ptr<IUiHost> gHost;
std::unique_ptr<IUserPrompt> gPrompt;
// The loop events are dispatched through when wx runs without its main loop.
wxGUIEventLoop* gLoop = nullptr;

void InstallFramework() {
    wxInitAllImageHandlers();
    InstallGermanTranslations();
    // Numbers are written and read the C way whatever the desktop's language.
    std::setlocale(LC_NUMERIC, "C");
    // Update requests only for frames and toolbars: dialogs' controls have no handlers.
    wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_SPECIFIED);
    gHost.reset(MakeWxHost());
    gPrompt.reset(MakeWxPrompt());
    SetUiHost(gHost.get());
    SetUserPrompt(gPrompt.get());
    SetWorkAreaSource([](const CWnd& wnd) {
        // A window not shown yet is on no display: it comes up over its owner's.
        int index = wxNOT_FOUND;
        for (wxWindow* w = ToWx(wnd.GetSafeHwnd()); index == wxNOT_FOUND && w; w = w->GetParent())
            index = wxDisplay::GetFromWindow(w);
        const wxRect r = wxDisplay(index == wxNOT_FOUND ? 0u : unsigned(index)).GetClientArea();
        return RECT{r.x, r.y, r.x + r.width, r.y + r.height};
    });
}

// Whether a menu (of the bar, or a popup) is open: GTK lets it hold the input then,
// yet wx still hears its keys first. They are the menu's (Escape closes it, Pos 1 and
// the arrows move in it), not keys of the frame or a view.
bool MenuHoldsInput() {
    static auto current = GtkFunction<void* (*)()>("gtk_grab_get_current");
    static const GtkType menuShell("gtk_menu_shell_get_type");
    return current && menuShell.Matches(current());
}

void RemoveFramework() {
    SetWorkAreaSource(nullptr);
    SetUserPrompt(nullptr);
    SetUiHost(nullptr);
    gPrompt.reset();
    gHost.reset();
}

// A style sheet for every window of the program, through GTK's style sheets, reached
// through the toolkit wx already loaded.
void AddStyleSheet(const char* css) {
    using NewProvider = void* (*)();
    using LoadData = int (*)(void*, const char*, long, void**);
    using DefaultScreen = void* (*)();
    using AddProvider = void (*)(void*, void*, unsigned);
    auto newProvider = GtkFunction<NewProvider>("gtk_css_provider_new");
    auto loadData = GtkFunction<LoadData>("gtk_css_provider_load_from_data");
    auto defaultScreen = GtkFunction<DefaultScreen>("gdk_screen_get_default");
    auto addProvider = GtkFunction<AddProvider>("gtk_style_context_add_provider_for_screen");
    if (!newProvider || !loadData || !defaultScreen || !addProvider) return;
    void* screen = defaultScreen();
    void* provider = newProvider();
    if (!screen || !provider) return;
    constexpr unsigned kApplicationPriority = 600;
    if (loadData(provider, css, -1, nullptr)) addProvider(screen, provider, kApplicationPriority);
}

// Every menu item is a check item, since any command's update handler may check it;
// GTK would draw an empty box beside each one. Unchecked boxes are made invisible.
void HideUncheckedMenuMarks() {
    AddStyleSheet(
        "menu menuitem check:not(:checked), menu menuitem radio:not(:checked) {"
        " border-color: transparent; background-color: transparent; background-image: none;"
        " box-shadow: none; -gtk-icon-source: none; }");
}

// A field that takes no typing shows no caret when it has the focus: GTK drew one in
// the read-only name of Sitzungseigenschaften, which looked like a field to type in.
// The layout marks such fields with the style class "sv-read-only".
void NoCaretInReadOnlyFields() {
    AddStyleSheet(".sv-read-only, .sv-read-only entry, .sv-read-only text { caret-color: transparent; }");
}

// GTK focuses the selectable text of a message box first and selects all of it, so
// every question would show up highlighted; the text keeps its focus, not the selection.
void KeepMessageTextUnselected() {
    using Settings = void* (*)();
    using SetProperty = void (*)(void*, const char*, ...);
    auto settings = GtkFunction<Settings>("gtk_settings_get_default");
    auto set = GtkFunction<SetProperty>("g_object_set");
    if (!settings || !set) return;
    if (void* object = settings()) set(object, "gtk-label-select-on-focus", 0, nullptr);
}

class SvApp : public wxApp {
public:
    explicit SvApp(CWinApp* app) : app_(app) {}
    bool OnInit() override {
        HideUncheckedMenuMarks();
        NoCaretInReadOnlyFields();
        KeepMessageTextUnselected();
        InstallFramework();
        if (app_ && !app_->InitInstance()) {
            // The main window goes through the framework, then ExitInstance, as after a
            // normal run: wx deleting the frame at its cleanup freed the frame's bars a
            // second time (a cancelled load of the file named at start ended so).
            if (app_->m_pMainWnd) app_->m_pMainWnd->DestroyWindow();
            app_->ExitInstance();
            return false;
        }
        return true;
    }
    int OnRun() override {
        wxApp::OnRun();
        int code = app_ ? app_->ExitInstance() : 0;
        return code ? code : WxHostExitCode(gHost.get());
    }
    int OnExit() override {
        int r = wxApp::OnExit();
        RemoveFramework();
        return r;
    }
    int FilterEvent(wxEvent& event) override {
        if (event.GetEventType() == wxEVT_KEY_DOWN) {
            // The window a key goes to is the focused one.
            auto& key = static_cast<wxKeyEvent&>(event);
            auto* target = dynamic_cast<wxWindow*>(event.GetEventObject());
            if (!target) target = wxWindow::FindFocus();
            if (MenuHoldsInput()) return Event_Skip;
            if (target && PreTranslateKeyDown(target, key.GetKeyCode(), wxGetMousePosition())) return Event_Processed;
            if (target && TranslateFrameAccelerator(target, key)) return Event_Processed;
            // F1 in a dialog asks the application for help, as a frame's key table does.
            if (target && key.GetKeyCode() == WXK_F1 && !key.HasAnyModifiers() &&
                dynamic_cast<wxDialog*>(wxGetTopLevelParent(target)))
                if (CWinApp* app = AfxGetApp(); app && app->OnCmdMsg(ID_HELP, CN_COMMAND, nullptr, nullptr))
                    return Event_Processed;
        }
        return Event_Skip;
    }

private:
    CWinApp* app_;
};

}  // namespace

bool InstallGermanTranslations() {
    // GTK labels its stock buttons from its own catalogue in the process's message
    // locale; without this "Abbrechen" reads "Cancel" on a desktop in another language.
    // Date pickers and calendars write dates as wx's UI locale says: German too (it sets
    // the whole C locale; the caller puts numbers back).
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
        if (wxUILocale::UseLocaleName(name)) break;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
        if (std::setlocale(LC_MESSAGES, name)) break;
    auto* translations = new wxTranslations;
    translations->SetLanguage(wxLANGUAGE_GERMAN);
    bool found = translations->AddStdCatalog();
    wxTranslations::Set(translations);
    return found;
}

// GTK's file dialogs keep their settings through dconf, which is reached over the session
// bus. Where there is none and GLib cannot start one (a bare X server), every dialog printed
// dconf warnings and its settings were lost anyway: they are kept in memory instead.
static void KeepGtkSettingsInMemoryWithoutABus() {
    if (std::getenv("GSETTINGS_BACKEND") || std::getenv("DBUS_SESSION_BUS_ADDRESS")) return;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime &&
        ::access((std::string(runtime) + "/bus").c_str(), F_OK) == 0)
        return;
    if (!win::FindProgram("dbus-launch").empty()) return;
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
}

int RunApplication(CWinApp& app, int argc, char** argv) {
    KeepGtkSettingsInMemoryWithoutABus();
    wxApp::SetInstance(new SvApp(&app));
    // wx turns every argument into text and stops the program at one that is no UTF-8
    // (a file name from an old disk). The application has its arguments as bytes
    // already; wx gets only those it can read.
    std::vector<char*> readable;
    for (int i = 0; i < argc; ++i)
        if (i == 0 || win::IsValidUtf8(argv[i])) readable.push_back(argv[i]);
    int count = int(readable.size());
    readable.push_back(nullptr);
    return wxEntry(count, readable.data());
}

bool StartWxFramework(int& argc, char** argv) {
    wxApp::SetInstance(new SvApp(nullptr));
    if (!wxEntryStart(argc, argv)) return false;
    if (!wxTheApp->CallOnInit()) {
        wxEntryCleanup();
        return false;
    }
    gLoop = new wxGUIEventLoop;
    wxEventLoopBase::SetActive(gLoop);
    return true;
}

void StopWxFramework() {
    if (!wxTheApp) return;
    // Windows still open are destroyed before wx goes.
    for (wxWindow* w : wxTopLevelWindows) w->Destroy();
    PumpEvents(0);
    wxTheApp->OnExit();
    wxEventLoopBase::SetActive(nullptr);
    delete gLoop;
    gLoop = nullptr;
    wxEntryCleanup();
}

void PumpEvents(int ms) {
    wxLongLong end = wxGetLocalTimeMillis() + ms;
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (!loop || !wxTheApp) return;
    do {
        while (loop->Pending()) loop->Dispatch();
        wxTheApp->ProcessPendingEvents();
        loop->ProcessIdle();
        if (ms > 0) wxMilliSleep(5);
    } while (wxGetLocalTimeMillis() < end);
}
