#include "platform/ui/wx/WxHost.h"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>

#include <wx/app.h>
#include <wx/aui/aui.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dcbuffer.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/image.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/treectrl.h>
#include <wx/utils.h>
#include <wx/button.h>
#include <wx/sizer.h>

#include "platform/ui/BaseDialog.h"
#include "platform/ui/ControlHost.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Resources.h"
#include "platform/ui/wx/WxSupport.h"

namespace {
std::map<int, int>& IdToWx() {
    static auto* map = new std::map<int, int>;
    return *map;
}
std::map<int, int>& WxToId() {
    static auto* map = new std::map<int, int>;
    return *map;
}
}  // namespace

// wx takes window and menu ids only below 0x7FFF and keeps 4999…5999 for its stock
// items; the program's other ids get wx ids of wx's reserved range, kept for the run,
// so no window or menu item ever shares one.
int ToWxId(int id) {
    if (id == IDOK) return wxID_OK;
    if (id == IDCANCEL) return wxID_CANCEL;
    if (id == IDC_STATIC || id < 0) return wxID_ANY;
    if (id < 0x7FFF && (id < wxID_LOWEST || id > wxID_HIGHEST)) return id;
    auto it = IdToWx().find(id);
    if (it != IdToWx().end()) return it->second;
    int wxId = wxWindow::NewControlId();
    IdToWx()[id] = wxId;
    WxToId()[wxId] = id;
    return wxId;
}

int FromWxId(int wxId) {
    if (wxId == wxID_OK) return IDOK;
    if (wxId == wxID_CANCEL) return IDCANCEL;
    auto it = WxToId().find(wxId);
    if (it != WxToId().end()) return it->second;
    return wxId < 0 ? IDC_STATIC : wxId;
}

int ToWxCommandId(UINT command) { return ToWxId(static_cast<int>(command)); }

UINT FromWxCommandId(int wxId) {
    int id = FromWxId(wxId);
    return id < 0 ? 0 : static_cast<UINT>(id);
}

namespace {

class WxHost;
class WxPeer;
class WxFramePeer;
WxHost* gWxHost = nullptr;

std::string AppName() {
    CWinApp* app = AfxGetApp();
    return app ? app->m_pszAppName : std::string();
}

wxString ToWxString(const std::string& s) { return wxString::FromUTF8(s.c_str()); }
std::string FromWxString(const wxString& s) { return std::string(s.utf8_str()); }

UINT MouseFlags(const wxMouseState& m) {
    UINT f = 0;
    if (m.LeftIsDown()) f |= MK_LBUTTON;
    if (m.RightIsDown()) f |= MK_RBUTTON;
    if (m.ShiftDown()) f |= MK_SHIFT;
    if (m.ControlDown()) f |= MK_CONTROL;
    return f;
}

UINT VirtualKey(int code) {
    switch (code) {
    case WXK_ESCAPE: return VK_ESCAPE;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: return VK_RETURN;
    case WXK_SPACE: return VK_SPACE;
    case WXK_TAB: return VK_TAB;
    case WXK_BACK: return VK_BACK;
    case WXK_DELETE: return VK_DELETE;
    case WXK_LEFT: return VK_LEFT;
    case WXK_RIGHT: return VK_RIGHT;
    case WXK_UP: return VK_UP;
    case WXK_DOWN: return VK_DOWN;
    case WXK_HOME: return VK_HOME;
    case WXK_END: return VK_END;
    case WXK_PAGEUP: return VK_PRIOR;
    case WXK_PAGEDOWN: return VK_NEXT;
    case WXK_SHIFT: return VK_SHIFT;
    case WXK_CONTROL: return VK_CONTROL;
    default: break;
    }
    if (code >= WXK_F1 && code <= WXK_F24) return VK_F1 + static_cast<UINT>(code - WXK_F1);
    if (code >= 'a' && code <= 'z') return static_cast<UINT>(code - 'a' + 'A');
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return static_cast<UINT>(code);
    return 0;
}

int WxKeyOf(UINT vk) {
    switch (vk) {
    case VK_ESCAPE: return WXK_ESCAPE;
    case VK_RETURN: return WXK_RETURN;
    case VK_SPACE: return WXK_SPACE;
    case VK_TAB: return WXK_TAB;
    case VK_BACK: return WXK_BACK;
    case VK_DELETE: return WXK_DELETE;
    case 0x2D: return WXK_INSERT;
    case VK_LEFT: return WXK_LEFT;
    case VK_RIGHT: return WXK_RIGHT;
    case VK_UP: return WXK_UP;
    case VK_DOWN: return WXK_DOWN;
    case VK_HOME: return WXK_HOME;
    case VK_END: return WXK_END;
    case VK_PRIOR: return WXK_PAGEUP;
    case VK_NEXT: return WXK_PAGEDOWN;
    case 0x6B: return WXK_NUMPAD_ADD;
    case 0x6D: return WXK_NUMPAD_SUBTRACT;
    case 0xBB: return '+';
    case 0xBD: return '-';
    case 0xDB: return '[';
    case 0xDD: return ']';
    default: break;
    }
    if (vk >= VK_F1 && vk < VK_F1 + 24) return WXK_F1 + static_cast<int>(vk - VK_F1);
    return static_cast<int>(vk);
}

// ---------------------------------------------------------------------------
// Menus


// Menu texts name keys in German after the tab; wx reads only its own names there and
// would drop the key from the item (GTK then shows it in the desktop's language).
std::string WithWxKeyNames(const std::string& text) {
    const std::size_t tab = text.find('\t');
    if (tab == std::string::npos) return text;
    static const std::pair<const char*, const char*> names[] = {
        {"Rück", "Back"}, {"Leertaste", "Space"}, {"Bild Oben", "PgUp"}, {"Bild Unten", "PgDn"},
        {"Pos 1", "Home"}, {"Ende", "End"}};
    std::string keys = text.substr(tab + 1);
    std::string out;
    std::size_t start = 0;
    while (start <= keys.size()) {
        std::size_t plus = keys.find('+', start + 1);  // "+" alone may be the key itself
        if (plus == std::string::npos) plus = keys.size();
        std::string part = keys.substr(start, plus - start);
        for (const auto& [german, wx] : names)
            if (part == german) part = wx;
        out += part;
        if (plus < keys.size()) out += '+';
        start = plus + 1;
    }
    return text.substr(0, tab + 1) + out;
}

void AppendItems(wxMenu* menu, const std::vector<MenuItem>& items, const std::string& app) {
    for (const MenuItem& item : items) {
        switch (item.kind) {
        case MenuItem::Kind::Separator:
            menu->AppendSeparator();
            break;
        case MenuItem::Kind::Popup: {
            auto* sub = new wxMenu;
            AppendItems(sub, item.items, app);
            menu->AppendSubMenu(sub, ToWxString(ReplaceAppName(item.text, app)));
            break;
        }
        case MenuItem::Kind::Command: {
            // Checkable, so any command's update handler may check it (GTK shows no
            // images in menus, so none are set; the program hides unchecked marks).
            wxMenuItem* mi = menu->Append(ToWxCommandId(item.id), ToWxString(WithWxKeyNames(ReplaceAppName(item.text, app))),
                                          wxEmptyString, wxITEM_CHECK);
            if (item.grayed) mi->Enable(false);
            if (item.checked) mi->Check(true);
            break;
        }
        }
    }
}

// Puts the recent files where the menu has its first recent-file item.
void RefreshRecentFiles(wxMenu* menu) {
    CWinApp* app = AfxGetApp();
    CRecentFileList* list = app ? app->GetRecentFileList() : nullptr;
    int position = -1;
    wxString placeholder;
    const wxMenuItemList& items = menu->GetMenuItems();
    int index = 0;
    for (auto it = items.begin(); it != items.end(); ++index) {
        wxMenuItem* mi = *it++;
        UINT id = FromWxCommandId(mi->GetId());
        if (id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_LAST) {
            if (position < 0) {
                position = index;
                placeholder = mi->GetItemLabel();
            }
            menu->Destroy(mi);
            --index;
        }
    }
    if (position < 0) return;
    int count = list ? list->GetCount() : 0;
    if (count == 0) {
        wxMenuItem* mi = menu->Insert(static_cast<size_t>(position), ToWxCommandId(ID_FILE_MRU_FILE1), placeholder);
        mi->Enable(false);
        return;
    }
    for (int i = 0; i < count; ++i)
        menu->Insert(static_cast<size_t>(position + i), ToWxCommandId(ID_FILE_MRU_FILE1 + static_cast<UINT>(i)),
                     ToWxString(list->GetDisplayName(i)));
}

}  // namespace

namespace {

void UnbindMenuKeys(wxFrame& frame, wxMenu& menu, void (*remove)(void*, void*)) {
    if (menu.m_accel) remove(frame.GetHandle(), menu.m_accel);
    for (wxMenuItem* item : menu.GetMenuItems())
        if (wxMenu* sub = item->GetSubMenu()) UnbindMenuKeys(frame, *sub, remove);
}

// Each menu's key group is taken off the window again; the items keep showing their keys.
void UnbindMenuKeys(wxFrame& frame, wxMenuBar& bar) {
    using Remove = void (*)(void*, void*);
    static auto remove = GtkFunction<Remove>("gtk_window_remove_accel_group");
    if (!remove || !frame.GetHandle()) return;
    for (size_t i = 0; i < bar.GetMenuCount(); ++i) UnbindMenuKeys(frame, *bar.GetMenu(i), remove);
}

// Whether the window manager takes windows to full screen itself. Without one, wx's
// own way places the window off the screen by its earlier position.
bool WindowManagerDoesFullScreen() {
    if (wxGetDisplayInfo().type != wxDisplayX11) return true;
    using DefaultScreen = void* (*)();
    using Intern = void* (*)(const char*, int);
    using Supports = int (*)(void*, void*);
    static auto screen = GtkFunction<DefaultScreen>("gdk_screen_get_default");
    static auto intern = GtkFunction<Intern>("gdk_atom_intern");
    static auto supports = GtkFunction<Supports>("gdk_x11_screen_supports_net_wm_hint");
    if (!screen || !intern || !supports || !screen()) return true;
    return supports(screen(), intern("_NET_WM_STATE_FULLSCREEN", 0)) != 0;
}

}  // namespace

wxMenuBar* BuildMenuBar(UINT id) {
    const MenuResource* res = AppResources().FindMenu(id);
    if (!res) return nullptr;
    auto* bar = new wxMenuBar;
    std::string app = AppName();
    for (const MenuItem& popup : res->items) {
        auto* menu = new wxMenu;
        AppendItems(menu, popup.items, app);
        bar->Append(menu, ToWxString(ReplaceAppName(popup.text, app)));
    }
    return bar;
}

wxMenu* BuildPopupMenu(const MenuItem& popup) {
    auto* menu = new wxMenu;
    AppendItems(menu, popup.items, AppName());
    return menu;
}

namespace {

// ---------------------------------------------------------------------------
// Peers

class WxHost : public IUiHost {
public:
    WxHost();
    ~WxHost() override;
    void Post(std::function<void()> work) override;
    void SetTimer(CWnd* wnd, UINT_PTR id, UINT ms) override;
    void KillTimer(CWnd* wnd, UINT_PTR id) override;
    void KillAllTimers(CWnd* wnd) override;
    void BeginWaitCursor() override { wxBeginBusyCursor(); }
    void EndWaitCursor() override {
        if (wxIsBusy()) wxEndBusyCursor();
    }
    bool CreateWindowPeer(CWnd& wnd, const WindowCreate& params) override;
    CWnd* FromHandle(HWND hwnd) override;
    void Quit(int exitCode) override;
    UINT TrackPopupMenu(const MenuItem& popup, POINT screen, CWnd* owner) override;
    int LogicalDpi() override;

    WxPeer* PeerOf(wxWindow* w) {
        auto it = peers_.find(w);
        return it == peers_.end() ? nullptr : it->second;
    }
    void Register(wxWindow* w, WxPeer* p) { peers_[w] = p; }
    void Forget(wxWindow* w) { peers_.erase(w); }
    WxPeer* Wrap(wxWindow* w);
    int exitCode = 0;

private:
    class Timer : public wxTimer {
    public:
        Timer(CWnd* wnd, UINT_PTR id) : wnd_(wnd), alive_(wnd->AliveToken()), id_(id) {}
        void Notify() override {
            if (!alive_.expired()) wnd_->SendMessage(WM_TIMER, id_, 0);
        }

    private:
        CWnd* wnd_;
        std::weak_ptr<int> alive_;
        UINT_PTR id_;
    };
    void Retire(std::unique_ptr<Timer> timer);
    std::unordered_map<wxWindow*, WxPeer*> peers_;
    std::map<std::pair<CWnd*, UINT_PTR>, std::unique_ptr<Timer>> timers_;
    std::vector<std::unique_ptr<Timer>> retired_;
};

class WxPeer : public IWindowPeer {
public:
    WxPeer(WxHost& host, wxWindow* window, CWnd* wnd, WindowKind kind) : host_(host), window_(window), wnd_(wnd), kind_(kind) {
        host_.Register(window_, this);
        window_->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
            if (e.GetEventObject() == window_) WindowGone();
            else e.Skip();
        });
    }
    ~WxPeer() override = default;

    HWND Handle() override { return ToHandle(window_); }
    void SetText(const std::string& text) override;
    std::string GetText() override;
    RECT ClientRect() override {
        wxSize s = window_->GetClientSize();
        return RECT{0, 0, s.x, s.y};
    }
    RECT ScreenRect() override {
        wxPoint origin = ScreenPosition(window_);
        wxSize size = window_->GetSize();
        return RECT{origin.x, origin.y, origin.x + size.x, origin.y + size.y};
    }
    POINT ClientToScreen(POINT p) override {
        wxPoint origin = ScreenPosition(window_) + window_->GetClientAreaOrigin();
        return POINT{origin.x + p.x, origin.y + p.y};
    }
    void Move(const RECT& r, bool repaint) override {
        window_->SetSize(r.left, r.top, r.Width(), r.Height(), wxSIZE_ALLOW_MINUS_ONE);
        if (repaint) window_->Refresh();
    }
    void Show(int command) override;
    bool IsVisible() override { return window_->IsShownOnScreen(); }
    void Enable(bool on) override { window_->Enable(on); }
    bool IsEnabled() override { return window_->IsThisEnabled(); }
    void Invalidate(bool erase) override { window_->Refresh(erase); }
    void Update() override { window_->Update(); }
    void SetFocus() override { window_->SetFocus(); }
    bool HasFocus() override { return window_->HasFocus(); }
    CWnd* Parent() override {
        wxWindow* p = window_->GetParent();
        return p ? host_.FromHandle(ToHandle(p)) : nullptr;
    }
    std::vector<CWnd*> Children() override {
        std::vector<CWnd*> out;
        for (wxWindow* c : window_->GetChildren())
            if (c && !c->IsBeingDeleted() && !c->IsTopLevel()) out.push_back(host_.FromHandle(ToHandle(c)));
        return out;
    }
    int ControlId() override { return FromWxId(window_->GetId()); }
    IUnknown* ControlUnknown() override { return control_; }
    LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (!control_) {
            bool handled = false;
            LRESULT r = StandardControlMessage(*this, message, wParam, lParam, &handled);
            return handled ? r : 0;
        }
        CComQIPtr<IControlWindow> c(control_.p);
        LRESULT r = 0;
        if (c) c->WindowMessage(message, wParam, lParam, &r);
        return r;
    }
    void Destroy() override;

    int GetCheck() override {
        if (auto* c = dynamic_cast<wxCheckBox*>(window_))
            return c->Is3State() && c->Get3StateValue() == wxCHK_UNDETERMINED ? BST_INDETERMINATE
                                                                              : (c->GetValue() ? BST_CHECKED : BST_UNCHECKED);
        if (auto* r = dynamic_cast<wxRadioButton*>(window_)) return r->GetValue() ? BST_CHECKED : BST_UNCHECKED;
        return BST_UNCHECKED;
    }
    void SetCheck(int check) override {
        if (auto* c = dynamic_cast<wxCheckBox*>(window_)) {
            if (check == BST_INDETERMINATE && c->Is3State()) c->Set3StateValue(wxCHK_UNDETERMINED);
            else c->SetValue(check != BST_UNCHECKED);
        } else if (auto* r = dynamic_cast<wxRadioButton*>(window_)) {
            r->SetValue(check != BST_UNCHECKED);
        }
    }
    int AddItem(const std::string& text) override {
        auto* items = dynamic_cast<wxItemContainer*>(window_);
        return items ? items->Append(ToWxString(text)) : CB_ERR;
    }
    void ResetItems() override {
        if (auto* items = dynamic_cast<wxItemContainer*>(window_)) items->Clear();
    }
    int ItemCount() override {
        auto* items = dynamic_cast<wxItemContainer*>(window_);
        return items ? static_cast<int>(items->GetCount()) : 0;
    }
    std::string ItemText(int i) override {
        auto* items = dynamic_cast<wxItemContainer*>(window_);
        return items && i >= 0 && i < static_cast<int>(items->GetCount()) ? FromWxString(items->GetString(static_cast<unsigned>(i)))
                                                                            : std::string();
    }
    int GetSelection() override {
        auto* items = dynamic_cast<wxItemContainer*>(window_);
        int sel = items ? items->GetSelection() : wxNOT_FOUND;
        return sel == wxNOT_FOUND ? CB_ERR : sel;
    }
    bool SetSelection(int i) override {
        auto* items = dynamic_cast<wxItemContainer*>(window_);
        if (!items || i < -1 || i >= static_cast<int>(items->GetCount())) return false;
        items->SetSelection(i < 0 ? wxNOT_FOUND : i);
        return i >= 0;
    }
    void SetRange(int low, int high) override {
        if (auto* g = dynamic_cast<wxGauge*>(window_)) {
            low_ = low;
            g->SetRange(std::max(1, high - low));
        } else if (auto* s = dynamic_cast<wxSlider*>(window_)) {
            s->SetRange(low, high);
        }
    }
    void SetPos(int pos) override {
        if (auto* g = dynamic_cast<wxGauge*>(window_)) g->SetValue(std::clamp(pos - low_, 0, g->GetRange()));
        else if (auto* s = dynamic_cast<wxSlider*>(window_)) s->SetValue(pos);
    }
    int GetPos() override {
        if (auto* g = dynamic_cast<wxGauge*>(window_)) return g->GetValue() + low_;
        if (auto* s = dynamic_cast<wxSlider*>(window_)) return s->GetValue();
        return 0;
    }
    void SetFont(const CFont* font) override {
        if (!font) return;
        wxFontInfo info = font->height > 0 ? wxFontInfo(wxSize(font->width, font->height)) : wxFontInfo();
        info.Family(font->swiss ? wxFONTFAMILY_SWISS : wxFONTFAMILY_DEFAULT).Italic(font->italic).Underlined(font->underline).Strikethrough(font->strikeOut);
        if (!font->face.empty()) info.FaceName(ToWxString(font->face));
        if (font->weight >= FW_BOLD) info.Bold();
        window_->SetFont(wxFont(info));
    }
    void Capture(bool on) override {
        if (on && !window_->HasCapture()) window_->CaptureMouse();
        if (!on && window_->HasCapture()) window_->ReleaseMouse();
    }
    void AcceptFiles(bool accept) override {
        window_->DragAcceptFiles(accept);
        if (accept && !filesBound_) {
            filesBound_ = true;
            window_->Bind(wxEVT_DROP_FILES, [this](wxDropFilesEvent& e) {
                if (!wnd_) return;
                std::vector<std::string> paths;
                for (int i = 0; i < e.GetNumberOfFiles(); ++i) paths.emplace_back(e.GetFiles()[i].utf8_str());
                wxPoint p = e.GetPosition();
                wnd_->OnDropFiles(paths, POINT{p.x, p.y});
            });
        }
    }
    wxWindow* Window() const { return window_; }
    CWnd* Wnd() const { return wnd_; }
    WindowKind Kind() const { return kind_; }
    void OwnWnd(std::unique_ptr<CWnd> w) { owned_ = std::move(w); }
    void SetControl(IUnknown* control) { control_ = control; }
    // Window messages from wx events, for windows whose CWnd is one of the framework's.
    void BindMessages(bool paint);

protected:
    // Where a window is on the screen, also while its top-level window is not shown yet
    // (wx asks the window system only for shown windows).
    static wxPoint ScreenPosition(wxWindow* w) {
        wxWindow* top = wxGetTopLevelParent(w);
        if (top && top->IsShown()) return w->GetScreenPosition();
        wxPoint p(0, 0);
        for (wxWindow* c = w; c; c = c->IsTopLevel() ? nullptr : c->GetParent()) {
            p += c->GetPosition();
            if (!c->IsTopLevel() && c->GetParent()) p += c->GetParent()->GetClientAreaOrigin();
        }
        return p;
    }
    // Before the children go (frames take their docking layout down first).
    virtual void BeforeTeardown() {}
    // The wx window is going away (or we take it away): notify, children first.
    void Teardown();
    void WindowGone() {
        if (!dying_) Teardown();
        delete this;
    }
    LRESULT Send(UINT message, WPARAM w = 0, LPARAM l = 0) { return wnd_ ? wnd_->SendMessage(message, w, l) : 0; }

    WxHost& host_;
    wxWindow* window_;
    CWnd* wnd_;
    WindowKind kind_;
    std::unique_ptr<CWnd> owned_;
    CComPtr<IUnknown> control_;
    bool dying_ = false;
    bool filesBound_ = false;
    int low_ = 0;  // a progress bar's lower end (wx's gauges start at 0)
};

void WxPeer::Teardown() {
    dying_ = true;
    CWnd* wnd = wnd_;
    if (wnd) wnd->NotifyDestroying();
    BeforeTeardown();
    // Children go before their parent's last notice, as windows are destroyed.
    wxWindowList children = window_->GetChildren();
    for (wxWindow* c : children) {
        if (c->IsBeingDeleted()) continue;
        if (WxPeer* p = host_.PeerOf(c))
            p->Destroy();
        else
            c->Destroy();
    }
    host_.Forget(window_);
    wnd_ = nullptr;
    if (wnd) wnd->NotifyDestroyed();
    owned_.reset();
    control_.Release();
}

void WxPeer::Destroy() {
    if (dying_) return;
    Teardown();
    // The peer lives until the window's destroy event, which comes at once for child
    // windows and at the next idle time for top-level ones.
    window_->Destroy();
}

void WxPeer::SetText(const std::string& text) {
    wxString s = ToWxString(text);
    if (auto* tlw = dynamic_cast<wxTopLevelWindow*>(window_)) {
        tlw->SetTitle(s);
    } else if (auto* edit = dynamic_cast<wxTextCtrl*>(window_)) {
        edit->SetValue(s);
    } else if (auto* combo = dynamic_cast<wxComboBox*>(window_)) {
        if (!(combo->GetWindowStyle() & wxCB_READONLY)) combo->SetValue(s);
        else combo->SetStringSelection(s);
    } else {
        window_->SetLabel(s);
    }
}

std::string WxPeer::GetText() {
    if (auto* tlw = dynamic_cast<wxTopLevelWindow*>(window_)) return FromWxString(tlw->GetTitle());
    if (auto* edit = dynamic_cast<wxTextCtrl*>(window_)) return FromWxString(edit->GetValue());
    if (auto* combo = dynamic_cast<wxComboBox*>(window_)) return FromWxString(combo->GetValue());
    return FromWxString(window_->GetLabel());
}

void WxPeer::Show(int command) {
    if (auto* tlw = dynamic_cast<wxTopLevelWindow*>(window_)) {
        if (command == SW_SHOWMAXIMIZED) tlw->Maximize(true);
        if (command == SW_RESTORE) tlw->Restore();
    }
    window_->Show(command != SW_HIDE);
}

void WxPeer::BindMessages(bool paint) {
    wxWindow* w = window_;
    w->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        wxSize s = window_->GetClientSize();
        Send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(s.x, s.y));
    });
    w->Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
        e.Skip();
        Send(WM_SHOWWINDOW, e.IsShown() ? 1 : 0, 0);
    });
    w->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        e.Skip();
        Send(WM_SETFOCUS, reinterpret_cast<WPARAM>(ToHandle(e.GetWindow())), 0);
    });
    w->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        e.Skip();
        Send(WM_KILLFOCUS, reinterpret_cast<WPARAM>(ToHandle(e.GetWindow())), 0);
    });
    auto mouse = [this](UINT message) {
        return [this, message](wxMouseEvent& e) {
            e.Skip();
            Send(message, MouseFlags(e), MAKELPARAM(e.GetX(), e.GetY()));
        };
    };
    w->Bind(wxEVT_LEFT_DOWN, mouse(WM_LBUTTONDOWN));
    w->Bind(wxEVT_LEFT_UP, mouse(WM_LBUTTONUP));
    w->Bind(wxEVT_LEFT_DCLICK, mouse(WM_LBUTTONDBLCLK));
    w->Bind(wxEVT_RIGHT_DOWN, mouse(WM_RBUTTONDOWN));
    w->Bind(wxEVT_RIGHT_UP, mouse(WM_RBUTTONUP));
    w->Bind(wxEVT_MOTION, mouse(WM_MOUSEMOVE));
    w->Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent& e) {
        int delta = e.GetWheelDelta() ? e.GetWheelRotation() * WHEEL_DELTA / e.GetWheelDelta() : 0;
        wxPoint s = window_->ClientToScreen(e.GetPosition());
        if (!Send(WM_MOUSEWHEEL, MAKEWPARAM(static_cast<WORD>(MouseFlags(e)), static_cast<WORD>(delta)),
                  MAKELPARAM(s.x, s.y)))
            e.Skip();
    });
    w->Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});
    w->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
        UINT vk = VirtualKey(e.GetKeyCode());
        if (!vk || !Send(WM_KEYDOWN, vk, 1)) e.Skip();
    });
    // Commands from child widgets arrive at the nearest framework window.
    auto command = [this](int code) {
        return [this, code](wxCommandEvent& e) {
            if (!wnd_) {
                e.Skip();
                return;
            }
            int id = FromWxId(e.GetId());
            if (!wnd_->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(code)), 0)) e.Skip();
        };
    };
    w->Bind(wxEVT_BUTTON, command(BN_CLICKED));
    w->Bind(wxEVT_CHECKBOX, command(BN_CLICKED));
    w->Bind(wxEVT_RADIOBUTTON, command(BN_CLICKED));
    w->Bind(wxEVT_COMBOBOX, command(CBN_SELCHANGE));
    w->Bind(wxEVT_CHOICE, command(CBN_SELCHANGE));
    w->Bind(wxEVT_LISTBOX, command(LBN_SELCHANGE));
    w->Bind(wxEVT_LISTBOX_DCLICK, command(LBN_DBLCLK));
    w->Bind(wxEVT_TEXT, command(EN_CHANGE));
    w->Bind(wxEVT_MENU, command(0));
    if (paint) {
        w->SetBackgroundStyle(wxBG_STYLE_PAINT);
        w->Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxAutoBufferedPaintDC dc(window_);
            CDC cdc(dc);
            if (!wnd_ || !wnd_->OnEraseBkgnd(&cdc)) {
                dc.SetBackground(wxBrush(window_->GetBackgroundColour()));
                dc.Clear();
            }
            if (wnd_) wnd_->OnPaint(&cdc);
        });
    }
}

// A status bar: fields sized by their default texts, one stretched; a progress bar
// can sit in a field.
class WxStatusPeer : public WxPeer, public IStatusBarPeer {
public:
    WxStatusPeer(WxHost& host, wxStatusBar* bar, CWnd* wnd) : WxPeer(host, bar, wnd, WindowKind::StatusBar), bar_(bar) {
        bar_->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
            e.Skip();
            PlaceGauges();
        });
    }
    void SetPanes(const std::vector<UINT>& ids, const std::vector<std::string>& sizeTexts, int stretch) override {
        for (auto& [i, g] : gauges_) g->Destroy();
        gauges_.clear();
        int n = std::max<int>(1, static_cast<int>(ids.size()));
        std::vector<int> widths(n, -1);
        for (int i = 0; i < static_cast<int>(ids.size()); ++i) {
            if (i == stretch) continue;
            int w = bar_->GetTextExtent(ToWxString(sizeTexts[i])).x + 12;
            widths[i] = sizeTexts[i].empty() ? 80 : w;
        }
        if (stretch < 0 && !ids.empty() && ids[0] == ID_SEPARATOR) widths[0] = -1;
        bar_->SetFieldsCount(n, widths.data());
        for (int i = 0; i < static_cast<int>(ids.size()); ++i) bar_->SetStatusText(ToWxString(sizeTexts[i]), i);
    }
    void SetPaneText(int index, const std::string& text) override {
        if (index < bar_->GetFieldsCount()) bar_->SetStatusText(ToWxString(text), index);
    }
    std::string GetPaneText(int index) override {
        return index < bar_->GetFieldsCount() ? FromWxString(bar_->GetStatusText(index)) : std::string();
    }
    void SetPaneProgress(int index, int max, int value) override {
        auto it = gauges_.find(index);
        if (max <= 0) {
            if (it != gauges_.end()) {
                it->second->Destroy();
                gauges_.erase(it);
            }
            return;
        }
        wxGauge* g = it == gauges_.end() ? nullptr : it->second;
        if (!g) {
            g = new wxGauge(bar_, wxID_ANY, max);
            gauges_[index] = g;
            bar_->SetStatusText(wxEmptyString, index);
        }
        if (g->GetRange() != max) g->SetRange(max);
        int v = std::clamp(value, 0, max);
        if (g->GetValue() != v) g->SetValue(v);
        PlaceGauges();
    }

private:
    void PlaceGauges() {
        for (auto& [i, g] : gauges_) {
            wxRect r;
            if (bar_->GetFieldRect(i, r)) g->SetSize(r.Deflate(1, 2));
        }
    }
    wxStatusBar* bar_;
    std::map<int, wxGauge*> gauges_;
};

// A toolbar of a toolbar resource: its buttons with the images of the strip.
class WxToolBarPeer : public WxPeer, public IToolBarPeer {
public:
    WxToolBarPeer(WxHost& host, wxWindow* bar, CWnd* wnd) : WxPeer(host, bar, wnd, WindowKind::ToolBar) {}
    void SetDropDown(UINT command, std::function<void(POINT)> onDropDown) override {
        auto* tb = dynamic_cast<wxAuiToolBar*>(window_);
        if (!tb) return;
        int id = ToWxCommandId(command);
        tb->SetToolDropDown(id, true);
        dropDowns_[id] = std::move(onDropDown);
        if (!bound_) {
            bound_ = true;
            tb->Bind(wxEVT_AUITOOLBAR_TOOL_DROPDOWN, [this, tb](wxAuiToolBarEvent& e) {
                auto it = dropDowns_.find(e.GetId());
                if (!e.IsDropDownClicked() || it == dropDowns_.end()) {
                    e.Skip();
                    return;
                }
                wxRect r = e.GetItemRect();
                wxPoint p = tb->ClientToScreen(r.GetBottomLeft());
                auto fn = it->second;
                fn(POINT{p.x, p.y});
            });
        }
        tb->Realize();
    }

private:
    std::map<int, std::function<void(POINT)>> dropDowns_;
    bool bound_ = false;
};

class WxDialogPeer : public WxPeer, public IDialogPeer {
public:
    WxDialogPeer(WxHost& host, wxDialog* dialog, CWnd* wnd) : WxPeer(host, dialog, wnd, WindowKind::Dialog), dialog_(dialog) {
        dialog_->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
            if (!wnd_ || !e.CanVeto()) {
                e.Skip();
                return;
            }
            e.Veto();
            Send(WM_CLOSE);
        });
    }
    int RunModalLoop() override { return dialog_->ShowModal(); }
    void EndModalLoop(int result) override {
        if (dialog_->IsModal()) dialog_->EndModal(result);
    }

private:
    wxDialog* dialog_;
};

// Tab groups of docking panes: a notebook pane holding the panes as pages.
struct TabGroup {
    wxAuiNotebook* book;
    std::vector<wxWindow*> members;
};

class SvFrame : public wxFrame {
public:
    using wxFrame::wxFrame;
};

class WxFramePeer : public WxPeer, public IFramePeer {
public:
    WxFramePeer(WxHost& host, SvFrame* frame, CWnd* wnd, bool mdi) : WxPeer(host, frame, wnd, mdi ? WindowKind::MdiFrame : WindowKind::Frame), frame_(frame) {
        aui_.SetManagedWindow(frame_);
        if (mdi) {
            client_ = new wxAuiNotebook(frame_, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                        wxAUI_NB_TOP | wxAUI_NB_TAB_MOVE | wxAUI_NB_SCROLL_BUTTONS |
                                            wxAUI_NB_CLOSE_ON_ACTIVE_TAB | wxAUI_NB_WINDOWLIST_BUTTON);
            aui_.AddPane(client_, wxAuiPaneInfo().Name("mdiclient").CenterPane().PaneBorder(false));
            client_->Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, [this](wxAuiNotebookEvent& e) {
                e.Skip();
                ChildActivated();
            });
            client_->Bind(wxEVT_AUINOTEBOOK_PAGE_CLOSE, [this](wxAuiNotebookEvent& e) {
                e.Veto();
                wxWindow* page = client_->GetPage(static_cast<size_t>(e.GetSelection()));
                if (WxPeer* p = host_.PeerOf(page))
                    if (CWnd* child = p->Wnd()) child->PostMessage(WM_CLOSE);
            });
        }
        frame_->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
            if (!wnd_ || !e.CanVeto()) {
                e.Skip();
                return;
            }
            e.Veto();
            Send(WM_CLOSE);
        });
        frame_->Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { UpdateUi(e); });
        frame_->Bind(wxEVT_MENU_OPEN, [](wxMenuEvent& e) {
            e.Skip();
            if (wxMenu* m = e.GetMenu()) RefreshRecentFiles(m);
        });
        frame_->SetExtraStyle(frame_->GetExtraStyle() | wxWS_EX_PROCESS_UI_UPDATES);
        frame_->Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
            e.Skip();
            UpdateStatus();
            // With no window focused (the last document closed) keys would reach no
            // window and so no accelerator; the frame takes them then.
            if (frame_->IsActive() && !wxWindow::FindFocus()) frame_->SetFocus();
        });
    }
    ~WxFramePeer() override { aui_.UnInit(); }
    void BeforeTeardown() override {
        aui_.UnInit();
        client_ = nullptr;
        groups_.clear();
        captions_.clear();
    }

    wxAuiNotebook* Client() const { return client_; }
    wxAuiManager& Aui() { return aui_; }

    // The key, when the frame's accelerator table binds it, becomes its command.
    bool TranslateAccelerator(wxWindow* focus, const wxKeyEvent& key);

    // IFramePeer
    void SetMenu(UINT menuId) override;
    void DockBar(CWnd& bar, DockSide side) override;
    void DockBarNextTo(CWnd& bar, CWnd& neighbour, DockSide side) override;
    void AttachToTabs(CWnd& pane, CWnd& owner, bool activate) override;
    void FloatBar(CWnd& bar, const RECT& screenRect) override;
    void ShowBar(CWnd& bar, bool show) override;
    bool IsBarVisible(CWnd& bar) override;
    void RecalcLayout() override;
    std::string SaveLayout() override { return FromWxString(aui_.SavePerspective()); }
    bool LoadLayout(const std::string& layout) override {
        // Only a layout naming exactly the panes this frame has.
        wxString text = ToWxString(layout);
        std::vector<wxString> names;
        for (wxAuiPaneInfo& p : Panes()) names.push_back(p.name);
        for (const wxString& name : names)
            if (!text.Contains("name=" + name + ";")) return false;
        if (!aui_.LoadPerspective(text, true)) return false;
        SizeDialogBars();
        aui_.Update();
        return true;
    }
    void SizeDialogBars();
    void ActivateChild(CWnd& child) override;
    void MaximizeChild(CWnd&) override {}
    void SetFullScreen(bool on) override {
        // The menu, the bars and the status bar stay; only border and caption go. wx keeps
        // the placement to return to (the window manager does, where it does full screen).
        if (on == frame_->IsFullScreen()) return;
        frame_->ShowFullScreen(on, wxFULLSCREEN_NOBORDER | wxFULLSCREEN_NOCAPTION);
        if (on && !WindowManagerDoesFullScreen()) frame_->SetSize(wxDisplay(frame_).GetGeometry());
    }
    bool IsFullScreen() override { return frame_->IsFullScreen(); }
    void Raise() override { frame_->Raise(); }

    void AddToolBarPane(wxWindow* bar, const wxString& name, const wxString& caption);
    void AddDockPane(wxWindow* pane, const wxString& caption, wxSize size);
    void SetCenter(wxWindow* view) {
        aui_.AddPane(view, wxAuiPaneInfo().Name("view").CenterPane().PaneBorder(false));
        aui_.Update();
    }
    void AddChildPage(wxWindow* page, const wxString& title) {
        client_->AddPage(page, title, false);
        aui_.Update();
    }
    void PageTitle(wxWindow* page, const wxString& title) {
        if (!client_) return;
        int i = client_->GetPageIndex(page);
        if (i != wxNOT_FOUND) client_->SetPageText(static_cast<size_t>(i), title);
    }
    void PageGone(wxWindow* page) {
        int i = client_ ? client_->GetPageIndex(page) : wxNOT_FOUND;
        if (i != wxNOT_FOUND) client_->RemovePage(static_cast<size_t>(i));
    }
    void PaneGone(wxWindow* pane);

private:
    void ChildActivated();
    void UpdateUi(wxUpdateUIEvent& e);
    void UpdateStatus() {
        auto* frame = dynamic_cast<CFrameWnd*>(wnd_);
        wxStatusBar* sb = frame_->GetStatusBar();
        if (!frame || !sb) return;
        wxLongLong now = wxGetLocalTimeMillis();
        if (now - lastStatus_ < 100) return;
        lastStatus_ = now;
        if (WxPeer* p = host_.PeerOf(sb))
            if (auto* bar = dynamic_cast<CStatusBar*>(p->Wnd())) bar->UpdatePanes(frame);
    }
    wxLongLong lastStatus_ = 0;
    wxAuiPaneInfo* Info(wxWindow* w);
    TabGroup* GroupOf(wxWindow* w);
    std::vector<std::reference_wrapper<wxAuiPaneInfo>> Panes() {
        std::vector<std::reference_wrapper<wxAuiPaneInfo>> out;
        wxAuiPaneInfoArray& all = aui_.GetAllPanes();
        for (size_t i = 0; i < all.GetCount(); ++i) out.emplace_back(all.Item(i));
        return out;
    }
    // The window AUI manages for `w`: its tab group's notebook, or itself.
    wxWindow* Managed(wxWindow* w) {
        TabGroup* g = GroupOf(w);
        return g ? g->book : w;
    }

    SvFrame* frame_;
    wxAuiManager aui_;
    wxAuiNotebook* client_ = nullptr;
    UINT menuId_ = 0;
    const AcceleratorTable* keys_ = nullptr;
    std::vector<std::unique_ptr<TabGroup>> groups_;
    std::map<wxWindow*, wxString> captions_;
};

wxAuiPaneInfo* WxFramePeer::Info(wxWindow* w) {
    wxAuiPaneInfo& info = aui_.GetPane(w);
    return info.IsOk() ? &info : nullptr;
}

TabGroup* WxFramePeer::GroupOf(wxWindow* w) {
    for (auto& g : groups_)
        if (std::find(g->members.begin(), g->members.end(), w) != g->members.end()) return g.get();
    return nullptr;
}

void WxFramePeer::SetMenu(UINT menuId) {
    if (menuId == menuId_ && frame_->GetMenuBar()) return;
    wxMenuBar* bar = BuildMenuBar(menuId);
    if (!bar) return;
    menuId_ = menuId;
    wxMenuBar* old = frame_->GetMenuBar();
    frame_->SetMenuBar(bar);
    delete old;
    // The keys named in menu texts are shown only; the accelerator table alone binds
    // keys, through TranslateAccelerator. GTK would bind the named ones as well, and
    // only after the focused window passed them on: plain keys then did nothing in the
    // wave display, and a key in both places ran its command twice.
    UnbindMenuKeys(*frame_, *bar);
    keys_ = AppResources().FindAccelerators(menuId);
    if (!keys_) keys_ = AppResources().FindAccelerators(128);
}

namespace {

// Keys a text box needs for editing keep going to it, as they would in any program.
bool IsTextEditingKey(const wxKeyEvent& key) {
    if (key.AltDown()) return false;
    if (!key.ControlDown()) return true;
    switch (key.GetKeyCode()) {
    case 'A': case 'C': case 'V': case 'X': case 'Y': case 'Z':
    case WXK_INSERT: case WXK_BACK: case WXK_DELETE: case WXK_LEFT: case WXK_RIGHT: case WXK_HOME: case WXK_END:
        return true;
    default: return false;
    }
}

}  // namespace

bool WxFramePeer::TranslateAccelerator(wxWindow* focus, const wxKeyEvent& key) {
    if (!keys_) return false;
    if (focus && dynamic_cast<wxTextEntry*>(focus) && IsTextEditingKey(key)) return false;
    for (const Accelerator& a : keys_->keys) {
        if (WxKeyOf(a.key) != key.GetKeyCode() || a.ctrl != key.ControlDown() || a.shift != key.ShiftDown() ||
            a.alt != key.AltDown())
            continue;
        wxCommandEvent command(wxEVT_MENU, ToWxCommandId(a.command));
        command.SetEventObject(frame_);
        frame_->GetEventHandler()->ProcessEvent(command);
        return true;
    }
    return false;
}

void WxFramePeer::UpdateUi(wxUpdateUIEvent& e) {
    auto* frame = dynamic_cast<CFrameWnd*>(wnd_);
    UINT id = FromWxCommandId(e.GetId());
    if (!frame || id == 0) return;
    // Only menu items and toolbar buttons; windows have no update handlers here.
    wxObject* source = e.GetEventObject();
    if (source && dynamic_cast<wxWindow*>(source) && !dynamic_cast<wxAuiToolBar*>(source)) return;
    CCmdUI ui(id);
    frame->UpdateCommandUI(ui);
    e.Enable(ui.m_enabled);
    if (ui.m_radio) e.Check(*ui.m_radio);
    else e.Check(ui.m_check.value_or(0) != 0);
    if (ui.m_text) e.SetText(ToWxString(*ui.m_text));
}

void WxFramePeer::ChildActivated() {
    auto* mdi = dynamic_cast<CMDIFrameWnd*>(wnd_);
    if (!mdi || !client_) return;
    int sel = client_->GetSelection();
    wxWindow* page = sel >= 0 ? client_->GetPage(static_cast<size_t>(sel)) : nullptr;
    WxPeer* p = page ? host_.PeerOf(page) : nullptr;
    auto* child = p ? dynamic_cast<CMDIChildWnd*>(p->Wnd()) : nullptr;
    if (child) mdi->MDIActivate(child);
}

void WxFramePeer::ActivateChild(CWnd& child) {
    if (!client_) return;
    int i = client_->GetPageIndex(ToWx(child.GetSafeHwnd()));
    if (i != wxNOT_FOUND && client_->GetSelection() != i) client_->ChangeSelection(static_cast<size_t>(i));
}

void WxFramePeer::AddToolBarPane(wxWindow* bar, const wxString& name, const wxString& caption) {
    aui_.AddPane(bar, wxAuiPaneInfo().Name(name).Caption(caption).ToolbarPane().Top().Gripper().LeftDockable(false).RightDockable(false));
    captions_[bar] = caption;
    aui_.Update();
}

void WxFramePeer::AddDockPane(wxWindow* pane, const wxString& caption, wxSize size) {
    aui_.AddPane(pane, wxAuiPaneInfo()
                           .Name(wxString::Format("pane%d", FromWxId(pane->GetId())))
                           .Caption(caption)
                           .BestSize(size)
                           .MinSize(wxSize(40, 40))
                           .FloatingSize(size)
                           .CloseButton(true)
                           .Right()
                           .Hide());
    captions_[pane] = caption;
}

void WxFramePeer::DockBar(CWnd& bar, DockSide side) {
    wxWindow* w = Managed(ToWx(bar.GetSafeHwnd()));
    wxAuiPaneInfo* info = Info(w);
    if (!info) return;
    switch (side) {
    case DockSide::Left: info->Left(); break;
    case DockSide::Top: info->Top(); break;
    case DockSide::Right: info->Right(); break;
    case DockSide::Bottom: info->Bottom(); break;
    }
    info->Dock();
    if (info->IsToolbar()) {
        // A toolbar docked later goes into a new row below the earlier ones.
        int rows = 0;
        for (wxAuiPaneInfo& p : Panes())
            if (p.IsToolbar() && p.window != w && p.dock_direction == info->dock_direction) rows = std::max(rows, p.dock_row + 1);
        info->Row(rows).Position(0);
    } else {
        info->Layer(0).Row(0).Position(0);
    }
    info->Show();
    SizeDialogBars();
    aui_.Update();
}

void WxFramePeer::DockBarNextTo(CWnd& bar, CWnd& neighbour, DockSide side) {
    wxAuiPaneInfo* info = Info(Managed(ToWx(bar.GetSafeHwnd())));
    wxAuiPaneInfo* other = Info(Managed(ToWx(neighbour.GetSafeHwnd())));
    if (!info || !other) return;
    info->Dock().Direction(other->dock_direction).Layer(other->dock_layer).Row(other->dock_row);
    bool before = side == DockSide::Left || side == DockSide::Top;
    // Make room: panes of that row from the neighbour on (or after it) move one place on.
    int at = before ? other->dock_pos : other->dock_pos + 1;
    for (wxAuiPaneInfo& p : Panes())
        if (&p != info && p.dock_direction == info->dock_direction && p.dock_layer == info->dock_layer &&
            p.dock_row == info->dock_row && p.dock_pos >= at)
            p.dock_pos += 1;
    info->Position(at).Show();
    SizeDialogBars();
    aui_.Update();
}

void WxFramePeer::AttachToTabs(CWnd& paneWnd, CWnd& ownerWnd, bool activate) {
    wxWindow* pane = ToWx(paneWnd.GetSafeHwnd());
    wxWindow* owner = ToWx(ownerWnd.GetSafeHwnd());
    if (!pane || !owner || pane == owner) return;
    TabGroup* group = GroupOf(owner);
    if (!group) {
        wxAuiPaneInfo* ownerInfo = Info(owner);
        if (!ownerInfo) return;
        auto g = std::make_unique<TabGroup>();
        g->book = new wxAuiNotebook(frame_, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxAUI_NB_TOP | wxAUI_NB_TAB_MOVE | wxAUI_NB_SCROLL_BUTTONS);
        wxAuiPaneInfo info = *ownerInfo;
        info.window = g->book;
        info.name = ownerInfo->name + "-tabs";
        info.Caption(captions_[owner]);
        bool shown = ownerInfo->IsShown();
        aui_.DetachPane(owner);
        owner->Reparent(g->book);
        g->book->AddPage(owner, captions_[owner], true);
        g->members.push_back(owner);
        aui_.AddPane(g->book, info.Show(shown));
        g->book->Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, [this, book = g->book](wxAuiNotebookEvent& e) {
            e.Skip();
            int sel = book->GetSelection();
            if (sel >= 0) aui_.GetPane(book).Caption(book->GetPageText(static_cast<size_t>(sel)));
            aui_.Update();
        });
        groups_.push_back(std::move(g));
        group = groups_.back().get();
    }
    if (TabGroup* old = GroupOf(pane); old && old != group) return;  // already in another group
    if (Info(pane)) aui_.DetachPane(pane);
    pane->Reparent(group->book);
    if (std::find(group->members.begin(), group->members.end(), pane) == group->members.end())
        group->members.push_back(pane);
    group->book->AddPage(pane, captions_[pane], activate);
    int sel = group->book->GetSelection();
    if (sel >= 0) aui_.GetPane(group->book).Caption(group->book->GetPageText(static_cast<size_t>(sel)));
    aui_.GetPane(group->book).Show();
    aui_.Update();
}

void WxFramePeer::FloatBar(CWnd& bar, const RECT& r) {
    wxAuiPaneInfo* info = Info(Managed(ToWx(bar.GetSafeHwnd())));
    if (!info) return;
    info->Float().FloatingPosition(r.left, r.top).FloatingSize(r.Width(), r.Height()).Show();
    aui_.Update();
}

void WxFramePeer::ShowBar(CWnd& bar, bool show) {
    wxWindow* w = ToWx(bar.GetSafeHwnd());
    if (TabGroup* g = GroupOf(w)) {
        int i = g->book->GetPageIndex(w);
        if (show && i == wxNOT_FOUND) {
            g->book->AddPage(w, captions_[w], true);
        } else if (show) {
            g->book->SetSelection(static_cast<size_t>(i));
        } else if (i != wxNOT_FOUND) {
            g->book->RemovePage(static_cast<size_t>(i));
            w->Hide();
        }
        aui_.GetPane(g->book).Show(g->book->GetPageCount() > 0);
        aui_.Update();
        return;
    }
    if (wxAuiPaneInfo* info = Info(w)) {
        info->Show(show);
        aui_.Update();
    } else {
        w->Show(show);
    }
}

bool WxFramePeer::IsBarVisible(CWnd& bar) {
    wxWindow* w = ToWx(bar.GetSafeHwnd());
    if (TabGroup* g = GroupOf(w))
        return g->book->GetPageIndex(w) != wxNOT_FOUND && aui_.GetPane(g->book).IsShown();
    wxAuiPaneInfo* info = Info(w);
    return info ? info->IsShown() : w->IsShown();
}

void WxFramePeer::SizeDialogBars() {
    // Dialog toolbars report their size through the framework.
    for (wxAuiPaneInfo& p : Panes()) {
        if (!p.IsToolbar()) continue;
        WxPeer* peer = host_.PeerOf(p.window);
        if (auto* bar = peer ? dynamic_cast<CDialogToolBar*>(peer->Wnd()) : nullptr) {
            SIZE s = bar->CalcSize(false);
            wxSize size(s.cx, s.cy);
            p.window->SetMinSize(size);
            p.window->SetSize(size);
            p.BestSize(size).MinSize(size);
        }
    }
}

void WxFramePeer::RecalcLayout() {
    SizeDialogBars();
    aui_.Update();
}

void WxFramePeer::PaneGone(wxWindow* pane) {
    for (auto& g : groups_) {
        auto it = std::find(g->members.begin(), g->members.end(), pane);
        if (it == g->members.end()) continue;
        int i = g->book->GetPageIndex(pane);
        if (i != wxNOT_FOUND) g->book->RemovePage(static_cast<size_t>(i));
        g->members.erase(it);
    }
    if (Info(pane)) aui_.DetachPane(pane);
    captions_.erase(pane);
}

// A document window: a page of the MDI frame's notebook holding the view and, at the
// bottom, the window's status bar.
class WxMdiChildPeer : public WxPeer {
public:
    WxMdiChildPeer(WxHost& host, wxPanel* page, CWnd* wnd, WxFramePeer* frame)
        : WxPeer(host, page, wnd, WindowKind::MdiChild), page_(page), frame_(frame) {
        page_->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
            e.Skip();
            Layout();
        });
        page_->Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
            e.Skip();
            UpdateStatus();
        });
    }
    void SetText(const std::string& text) override {
        page_->SetLabel(ToWxString(text));
        if (frame_) frame_->PageTitle(page_, ToWxString(text));
    }
    std::string GetText() override { return FromWxString(page_->GetLabel()); }
    void Show(int command) override {
        if (command == SW_HIDE) return;  // a page is shown by its notebook
        page_->Show(true);
        // Showing a document window brings it to the front, as it does in an MDI frame.
        if (auto* child = dynamic_cast<CMDIChildWnd*>(wnd_); child && child->GetMDIFrame()) child->MDIActivate();
    }
    void Destroy() override {
        if (dying_) return;
        if (frame_) frame_->PageGone(page_);
        WxPeer::Destroy();
    }
    void Layout() {
        wxSize s = page_->GetClientSize();
        int statusHeight = 0;
        for (wxWindow* c : page_->GetChildren())
            if (auto* sb = dynamic_cast<wxStatusBar*>(c)) {
                statusHeight = sb->GetBestSize().y;
                sb->SetSize(0, s.y - statusHeight, s.x, statusHeight);
            }
        if (wxWindow* view = page_->FindWindow(static_cast<long>(ToWxId(static_cast<int>(AFX_IDW_PANE_FIRST)))))
            if (view->GetParent() == page_) view->SetSize(0, 0, s.x, std::max(0, s.y - statusHeight));
    }
    void UpdateStatus() {
        auto* frame = dynamic_cast<CFrameWnd*>(wnd_);
        if (!frame) return;
        wxLongLong now = wxGetLocalTimeMillis();
        if (now - lastStatus_ < 100) return;
        lastStatus_ = now;
        for (wxWindow* c : page_->GetChildren())
            if (dynamic_cast<wxStatusBar*>(c))
                if (WxPeer* p = host_.PeerOf(c))
                    if (auto* bar = dynamic_cast<CStatusBar*>(p->Wnd())) bar->UpdatePanes(frame);
    }

private:
    wxPanel* page_;
    WxFramePeer* frame_;
    wxLongLong lastStatus_ = 0;
};

// A docking pane or toolbar pane of a frame.
class WxPanePeer : public WxPeer {
public:
    WxPanePeer(WxHost& host, wxWindow* pane, CWnd* wnd, WindowKind kind, WxFramePeer* frame)
        : WxPeer(host, pane, wnd, kind), frame_(frame) {}
    void SetText(const std::string& text) override {
        window_->SetLabel(ToWxString(text));
        if (frame_) {
            wxAuiPaneInfo& info = frame_->Aui().GetPane(window_);
            if (info.IsOk()) {
                info.Caption(ToWxString(text));
                frame_->Aui().Update();
            }
        }
    }
    void Show(int command) override {
        CWnd* wnd = wnd_;
        if (auto* frame = wnd ? wnd->GetParentFrame() : nullptr) {
            frame->ShowPane(wnd, command != SW_HIDE);
            return;
        }
        WxPeer::Show(command);
    }
    void Destroy() override {
        if (dying_) return;
        if (frame_) frame_->PaneGone(window_);
        WxPeer::Destroy();
    }

private:
    WxFramePeer* frame_;
};

// ---------------------------------------------------------------------------
// Layouts

wxRect DluRect(wxWindow* ref, const RECT& r) {
    wxPoint p = ref->ConvertDialogToPixels(wxPoint(r.left, r.top));
    wxSize s = ref->ConvertDialogToPixels(wxSize(r.Width(), r.Height()));
    return wxRect(p, s);
}

void BuildLayout(WxHost& host, wxWindow* container, const std::vector<DialogItem>& items, wxWindow* ref) {
    for (const DialogItem& item : items) {
        wxRect r = DluRect(ref, item.rect);
        int id = ToWxId(item.id);
        wxString text = ToWxString(item.text);
        wxWindow* made = nullptr;
        const std::string& k = item.kind;
        if (k == "LTEXT" || k == "CTEXT" || k == "RTEXT") {
            long align = k == "CTEXT" ? wxALIGN_CENTRE_HORIZONTAL : k == "RTEXT" ? wxALIGN_RIGHT : wxALIGN_LEFT;
            made = new wxStaticText(container, id, text, r.GetPosition(), r.GetSize(), align | wxST_NO_AUTORESIZE);
        } else if (k == "PUSHBUTTON" || k == "DEFPUSHBUTTON") {
            auto* b = new wxButton(container, id, text, r.GetPosition(), r.GetSize());
            if (k == "DEFPUSHBUTTON") b->SetDefault();
            made = b;
        } else if (k == "EDITTEXT") {
            long style = 0;
            if (item.HasStyle("MULTILINE")) style |= wxTE_MULTILINE;
            if (item.HasStyle("READONLY")) style |= wxTE_READONLY;
            if (item.HasStyle("PASSWORD")) style |= wxTE_PASSWORD;
            if (item.HasStyle("RIGHT")) style |= wxTE_RIGHT;
            made = new wxTextCtrl(container, id, text, r.GetPosition(), r.GetSize(), style);
        } else if (k == "CHECKBOX") {
            made = new wxCheckBox(container, id, text, r.GetPosition(), r.GetSize());
        } else if (k == "RADIOBUTTON") {
            made = new wxRadioButton(container, id, text, r.GetPosition(), r.GetSize(), item.HasStyle("GROUP") ? wxRB_GROUP : 0);
        } else if (k == "COMBOBOX") {
            long style = item.HasStyle("DROPDOWNLIST") ? wxCB_READONLY : 0;
            if (item.HasStyle("SORT")) style |= wxCB_SORT;
            // The layout's height includes the drop-down list; the box itself is one line.
            auto* combo = new wxComboBox(container, id, wxEmptyString, r.GetPosition(), wxSize(r.width, -1), 0, nullptr, style);
            for (const std::string& entry : item.listItems) combo->Append(ToWxString(entry));
            made = combo;
        } else if (k == "LISTBOX") {
            auto* list = new wxListBox(container, id, r.GetPosition(), r.GetSize(), 0, nullptr, item.HasStyle("SORT") ? wxLB_SORT : 0);
            for (const std::string& entry : item.listItems) list->Append(ToWxString(entry));
            made = list;
        } else if (k == "LISTVIEW") {
            long style = item.HasStyle("REPORT") ? wxLC_REPORT : wxLC_LIST;
            if (item.HasStyle("SINGLESEL")) style |= wxLC_SINGLE_SEL;
            if (item.HasStyle("NOHEADER")) style |= wxLC_NO_HEADER;
            made = new wxListCtrl(container, id, r.GetPosition(), r.GetSize(), style | wxBORDER_THEME);
        } else if (k == "TREEVIEW") {
            made = new wxTreeCtrl(container, id, r.GetPosition(), r.GetSize(), wxTR_DEFAULT_STYLE | wxBORDER_THEME);
        } else if (k == "GROUPBOX") {
            made = new wxStaticBox(container, id, text, r.GetPosition(), r.GetSize());
        } else if (k == "PROGRESS") {
            made = new wxGauge(container, id, 100, r.GetPosition(), r.GetSize(), r.height > r.width ? wxGA_VERTICAL : wxGA_HORIZONTAL);
        } else if (k == "SLIDER") {
            made = new wxSlider(container, id, 0, 0, 100, r.GetPosition(), r.GetSize(), r.height > r.width ? wxSL_VERTICAL : wxSL_HORIZONTAL);
        } else if (k == "FRAME") {
            made = new wxPanel(container, id, r.GetPosition(), r.GetSize(), wxBORDER_SIMPLE);
        } else if (k == "PANEL") {
            auto* panel = new wxPanel(container, id, r.GetPosition(), r.GetSize());
            BuildLayout(host, panel, item.children, ref);
            made = panel;
        } else if (k == "CONTROL") {
            CLSID clsid{};
            auto wrapper = std::make_unique<CWnd>();
            DWORD style = WS_CHILD | (item.HasStyle("HIDDEN") ? 0 : WS_VISIBLE) | (item.HasStyle("DISABLED") ? WS_DISABLED : 0);
            CWnd* parent = host.FromHandle(ToHandle(container));
            if (ResolveControlClass(item.text, &clsid) &&
                wrapper->CreateControl(clsid, std::string(), style, FromWxRect(r), parent, item.id, &item.properties)) {
                if (WxPeer* p = host.PeerOf(ToWx(wrapper->GetSafeHwnd()))) p->OwnWnd(std::move(wrapper));
                continue;
            }
            // An unknown class leaves an empty window with the id, so the dialog still opens.
            made = new wxWindow(container, id, r.GetPosition(), r.GetSize());
        }
        if (!made) continue;
        if (item.HasStyle("HIDDEN")) made->Hide();
        if (item.HasStyle("DISABLED")) made->Disable();
    }
}

// ---------------------------------------------------------------------------
// The property sheet: pages on a notebook with OK, Cancel and Apply.
wxDialog* BuildSheet(WxHost& host, CPropertySheet& sheet, wxWindow* parent) {
    auto* dlg = new wxDialog(parent, wxID_ANY, ToWxString(sheet.GetCaption()), wxDefaultPosition, wxDefaultSize,
                             wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    auto* book = new wxNotebook(dlg, wxID_ANY);
    std::vector<wxPanel*> holders;
    wxSize largest(200, 100);
    for (CPropertyPage* page : sheet.Pages()) {
        auto* holder = new wxPanel(book, wxID_ANY);
        holders.push_back(holder);
        book->AddPage(holder, ToWxString(page->GetPageTitle()));
        if (const DialogTemplate* t = page->GetTemplate()) {
            wxSize s = holder->ConvertDialogToPixels(wxSize(t->size.cx, t->size.cy));
            largest.x = std::max(largest.x, s.x);
            largest.y = std::max(largest.y, s.y);
        }
    }
    for (wxPanel* h : holders) h->SetMinSize(largest);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(book, 1, wxEXPAND | wxALL, 6);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(new wxButton(dlg, wxID_OK), 0, wxALL, 4);
    buttons->Add(new wxButton(dlg, wxID_CANCEL), 0, wxALL, 4);
    buttons->Add(new wxButton(dlg, wxID_APPLY), 0, wxALL, 4);
    sizer->Add(buttons, 0, wxEXPAND | wxRIGHT | wxBOTTOM, 4);
    dlg->SetSizerAndFit(sizer);
    auto ensure = [&host, &sheet, holders](int index) {
        if (index < 0 || index >= static_cast<int>(holders.size())) return;
        sheet.EnsurePageCreated(index, host.FromHandle(ToHandle(holders[index])));
    };
    book->Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, [&sheet](wxBookCtrlEvent& e) {
        if (!sheet.CanLeaveActivePage()) e.Veto();
    });
    book->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [ensure, &sheet](wxBookCtrlEvent& e) {
        e.Skip();
        ensure(e.GetSelection());
        sheet.PageShown(e.GetSelection());
    });
    dlg->Bind(wxEVT_BUTTON, [&sheet](wxCommandEvent&) {
        if (CPropertyPage* page = sheet.GetActivePage()) page->OnApply();
    }, wxID_APPLY);
    ensure(0);
    sheet.PageShown(0);
    return dlg;
}

// ---------------------------------------------------------------------------

WxHost::WxHost() = default;

WxHost::~WxHost() {
    for (auto& [key, t] : timers_) t->Stop();
}

void WxHost::Post(std::function<void()> work) {
    if (wxTheApp) wxTheApp->CallAfter(std::move(work));
}

void WxHost::Retire(std::unique_ptr<Timer> timer) {
    // A timer may be killed from its own tick: it is deleted later, not under its feet.
    timer->Stop();
    retired_.push_back(std::move(timer));
    if (retired_.size() == 1 && wxTheApp)
        wxTheApp->CallAfter([this] { retired_.clear(); });
}

void WxHost::SetTimer(CWnd* wnd, UINT_PTR id, UINT ms) {
    auto key = std::make_pair(wnd, id);
    auto it = timers_.find(key);
    if (it != timers_.end()) {
        Retire(std::move(it->second));
        timers_.erase(it);
    }
    auto t = std::make_unique<Timer>(wnd, id);
    t->Start(static_cast<int>(ms ? ms : 1));
    timers_[key] = std::move(t);
}

void WxHost::KillTimer(CWnd* wnd, UINT_PTR id) {
    auto it = timers_.find(std::make_pair(wnd, id));
    if (it == timers_.end()) return;
    Retire(std::move(it->second));
    timers_.erase(it);
}

void WxHost::KillAllTimers(CWnd* wnd) {
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->first.first == wnd) {
            Retire(std::move(it->second));
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
}

WxPeer* WxHost::Wrap(wxWindow* w) {
    auto wrapper = std::make_unique<CWnd>();
    auto* peer = new WxPeer(*this, w, wrapper.get(), WindowKind::Child);
    wrapper->AttachPeer(peer);
    peer->OwnWnd(std::move(wrapper));
    return peer;
}

CWnd* WxHost::FromHandle(HWND hwnd) {
    wxWindow* w = ToWx(hwnd);
    if (!w) return nullptr;
    if (WxPeer* p = PeerOf(w)) return p->Wnd();
    if (w->IsBeingDeleted()) return nullptr;
    return Wrap(w)->Wnd();
}

void WxHost::Quit(int code) {
    exitCode = code;
    if (wxTheApp) wxTheApp->ExitMainLoop();
}

UINT WxHost::TrackPopupMenu(const MenuItem& popup, POINT screen, CWnd* owner) {
    wxWindow* w = owner ? ToWx(owner->GetSafeHwnd()) : nullptr;
    if (!w) w = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    if (!w) return 0;
    std::unique_ptr<wxMenu> menu(BuildPopupMenu(popup));
    int chosen = w->GetPopupMenuSelectionFromUser(*menu, w->ScreenToClient(wxPoint(screen.x, screen.y)));
    if (chosen == wxID_NONE) return 0;
    UINT command = FromWxCommandId(chosen);
    if (owner) owner->SendMessage(WM_COMMAND, command, 0);
    return command;
}

int WxHost::LogicalDpi() {
    wxScreenDC dc;
    return dc.GetPPI().x > 0 ? dc.GetPPI().x : 96;
}

bool WxHost::CreateWindowPeer(CWnd& wnd, const WindowCreate& p) {
    if (wnd.GetPeer()) return false;
    wxWindow* parent = p.parent ? ToWx(p.parent->GetSafeHwnd()) : nullptr;
    WxPeer* parentPeer = parent ? PeerOf(parent) : nullptr;
    auto* parentFrame = dynamic_cast<WxFramePeer*>(parentPeer);
    WxPeer* peer = nullptr;
    bool sendCreate = true;
    wxRect rect = ToWxRect(p.rect);
    switch (p.kind) {
    case WindowKind::Frame:
    case WindowKind::MdiFrame: {
        auto* frame = new SvFrame(parent, wxID_ANY, ToWxString(p.text.empty() ? AppName() : p.text), wxDefaultPosition,
                                  wxSize(1024, 740));
        auto* fp = new WxFramePeer(*this, frame, &wnd, p.kind == WindowKind::MdiFrame);
        fp->BindMessages(false);
        peer = fp;
        wnd.AttachPeer(peer);
        fp->SetMenu(p.resourceId);
        frame->Centre();
        break;
    }
    case WindowKind::MdiChild: {
        auto* mdi = parentFrame && parentFrame->Client() ? parentFrame : nullptr;
        if (!mdi) {
            // Without an MDI frame a document window is a frame of its own.
            auto* frame = new SvFrame(nullptr, wxID_ANY, ToWxString(AppName()), wxDefaultPosition, wxSize(800, 600));
            auto* fp = new WxFramePeer(*this, frame, &wnd, false);
            fp->BindMessages(false);
            peer = fp;
            break;
        }
        auto* page = new wxPanel(mdi->Client(), wxID_ANY);
        auto* cp = new WxMdiChildPeer(*this, page, &wnd, mdi);
        cp->BindMessages(false);
        peer = cp;
        wnd.AttachPeer(peer);
        mdi->AddChildPage(page, ToWxString(p.text));
        break;
    }
    case WindowKind::Child: {
        if (!parent) return false;
        long style = wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE | ((p.style & WS_BORDER) ? wxBORDER_SIMPLE : wxBORDER_NONE);
        auto* w = new wxWindow(parent, ToWxId(p.id), rect.GetPosition(), rect.GetSize(), style);
        peer = new WxPeer(*this, w, &wnd, WindowKind::Child);
        peer->BindMessages(true);
        if (!(p.style & WS_VISIBLE)) w->Hide();
        if (p.style & WS_DISABLED) w->Disable();
        wnd.AttachPeer(peer);
        // The view of an SDI frame fills its middle.
        if (parentFrame && !parentFrame->Client() && p.id == static_cast<int>(AFX_IDW_PANE_FIRST)) parentFrame->SetCenter(w);
        if (auto* child = dynamic_cast<WxMdiChildPeer*>(parentPeer)) child->Layout();
        break;
    }
    case WindowKind::Dialog: {
        wxWindow* owner = parent ? wxGetTopLevelParent(parent) : wxTheApp->GetTopWindow();
        wxDialog* dlg = nullptr;
        if (auto* sheet = dynamic_cast<CPropertySheet*>(&wnd); sheet && !p.layout) {
            dlg = BuildSheet(*this, *sheet, owner);
        } else {
            if (!p.layout) return false;
            long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
            if (p.layout->HasStyle("RESIZE")) style |= wxRESIZE_BORDER;
            dlg = new wxDialog(owner, wxID_ANY, ToWxString(p.text), wxDefaultPosition, wxDefaultSize, style);
            dlg->SetClientSize(dlg->ConvertDialogToPixels(wxSize(p.layout->size.cx, p.layout->size.cy)));
        }
        auto* dp = new WxDialogPeer(*this, dlg, &wnd);
        dp->BindMessages(false);
        peer = dp;
        wnd.AttachPeer(peer);
        // The layout after the peer: its controls' events go to this dialog's sink map.
        if (p.layout) {
            BuildLayout(*this, dlg, p.layout->items, dlg);
            dlg->CentreOnParent();
        }
        break;
    }
    case WindowKind::DialogChild: {
        if (!parent || !p.layout) return false;
        auto* panel = new wxPanel(parent, ToWxId(p.id));
        panel->SetSize(panel->ConvertDialogToPixels(wxSize(p.layout->size.cx, p.layout->size.cy)));
        peer = new WxPeer(*this, panel, &wnd, WindowKind::DialogChild);
        peer->BindMessages(false);
        wnd.AttachPeer(peer);
        BuildLayout(*this, panel, p.layout->items, panel);
        if (auto* child = dynamic_cast<WxMdiChildPeer*>(parentPeer)) child->Layout();
        break;
    }
    case WindowKind::Control: {
        CComQIPtr<IControlWindow> control(p.control);
        if (!control || !parent) return false;
        HWND made = nullptr;
        if (control->CreateControlWindow(ToHandle(parent), p.rect, p.id, p.style, &made) != S_OK || !made) return false;
        wxWindow* w = ToWx(made);
        if (!(p.style & WS_VISIBLE)) w->Hide();
        if (p.style & WS_DISABLED) w->Disable();
        peer = new WxPeer(*this, w, &wnd, WindowKind::Control);
        peer->SetControl(p.control);
        wnd.AttachPeer(peer);
        sendCreate = false;  // a control's window is its own; the host window only wraps it
        break;
    }
    case WindowKind::ToolBar: {
        if (!parentFrame) return false;
        const ToolbarResource* res = p.resourceId ? AppResources().FindToolbar(p.resourceId) : nullptr;
        wxWindow* bar = nullptr;
        if (res) {
            auto* tb = new wxAuiToolBar(parentFrame->Window(), ToWxId(p.id), wxDefaultPosition, wxDefaultSize,
                                        wxAUI_TB_DEFAULT_STYLE | wxAUI_TB_GRIPPER);
            tb->SetExtraStyle(tb->GetExtraStyle() | wxWS_EX_PROCESS_UI_UPDATES);
            wxImage strip;
            std::string path = AppResources().BitmapPath(p.resourceId);
            if (!path.empty()) strip.LoadFile(ToWxString(path));
            const int w = res->buttonSize.cx, h = res->buttonSize.cy;
            // Screens above 96 pixels per inch get images one and a half times as large:
            // the large strip when there is one, else the normal one scaled.
            const bool large = LogicalDpi() > 96;
            wxImage largeStrip;
            if (large && res->largeBitmap) {
                std::string lp = AppResources().BitmapPath(res->largeBitmap);
                if (!lp.empty()) largeStrip.LoadFile(ToWxString(lp));
            }
            const int lw = w * 3 / 2, lh = h * 3 / 2;
            std::string app = AppName();
            for (UINT id : res->buttons) {
                if (id == ID_SEPARATOR) {
                    tb->AddSeparator();
                    continue;
                }
                int index = res->ImageIndex(id);
                wxBitmap image;
                if (large && largeStrip.IsOk() && (index + 1) * lw <= largeStrip.GetWidth()) {
                    image = wxBitmap(largeStrip.GetSubImage(wxRect(index * lw, 0, lw, std::min(lh, largeStrip.GetHeight()))));
                } else if (strip.IsOk() && (index + 1) * w <= strip.GetWidth()) {
                    wxImage one = strip.GetSubImage(wxRect(index * w, 0, w, std::min(h, strip.GetHeight())));
                    if (large) one.Rescale(lw, lh, wxIMAGE_QUALITY_HIGH);
                    image = wxBitmap(one);
                } else {
                    image = wxBitmap(large ? lw : w, large ? lh : h);
                }
                // The command's string: "status prompt\ntooltip".
                std::string tip = ReplaceAppName(LoadResString(id), app);
                if (auto nl = tip.find('\n'); nl != std::string::npos) tip = tip.substr(nl + 1);
                tb->AddTool(ToWxCommandId(id), wxEmptyString, image, ToWxString(tip), wxITEM_CHECK);
            }
            tb->Realize();
            bar = tb;
        } else {
            bar = new wxPanel(parentFrame->Window(), ToWxId(p.id));
        }
        peer = new WxToolBarPeer(*this, bar, &wnd);
        peer->BindMessages(false);
        wnd.AttachPeer(peer);
        parentFrame->AddToolBarPane(bar, wxString::Format("bar%d", p.id), ToWxString(p.text));
        break;
    }
    case WindowKind::DockPane: {
        if (!parentFrame) return false;
        auto* pane = new wxPanel(parentFrame->Window(), ToWxId(p.id));
        wxSize size(rect.width > 0 ? rect.width : 200, rect.height > 0 ? rect.height : 200);
        peer = new WxPanePeer(*this, pane, &wnd, WindowKind::DockPane, parentFrame);
        peer->BindMessages(false);
        wnd.AttachPeer(peer);
        if (p.layout) {
            size = pane->ConvertDialogToPixels(wxSize(p.layout->size.cx, p.layout->size.cy));
            BuildLayout(*this, pane, p.layout->items, pane);
        }
        parentFrame->AddDockPane(pane, ToWxString(p.text), size);
        break;
    }
    case WindowKind::StatusBar: {
        if (!parent) return false;
        auto* bar = new wxStatusBar(parent, ToWxId(p.id), 0);
        if (auto* frame = dynamic_cast<wxFrame*>(parent)) frame->SetStatusBar(bar);
        peer = new WxStatusPeer(*this, bar, &wnd);
        wnd.AttachPeer(peer);
        if (auto* child = dynamic_cast<WxMdiChildPeer*>(parentPeer)) child->Layout();
        break;
    }
    }
    if (!peer) return false;
    if (!wnd.GetPeer()) wnd.AttachPeer(peer);
    if (sendCreate) {
        std::weak_ptr<int> alive = wnd.AliveToken();
        if (wnd.SendMessage(WM_CREATE) == -1) {
            if (!alive.expired() && wnd.GetPeer()) wnd.DestroyWindow();
            return false;
        }
        if (alive.expired() || !wnd.GetPeer()) return false;
    }
    if (auto* fp = dynamic_cast<WxFramePeer*>(peer)) {
        fp->Aui().Update();
        // The main frame comes back with the layout the user left.
        CWinApp* app = AfxGetApp();
        if (app && !app->m_strRegistryBase.empty() && p.kind != WindowKind::MdiChild)
            if (auto* frame = dynamic_cast<CFrameWnd*>(&wnd)) frame->LoadBarState(app->m_strRegistryBase);
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry points (see WxPrompt.cpp and WxApp.cpp for the rest)

// The key as the accelerator table of the frame it is typed in binds it.
bool TranslateFrameAccelerator(wxWindow* focus, const wxKeyEvent& key) {
    if (!gWxHost || !focus) return false;
    // A floating pane is a window of its own whose keys are still the frame's; a
    // dialog's are not.
    for (wxWindow* top = wxGetTopLevelParent(focus); top && !dynamic_cast<wxDialog*>(top);
         top = top->GetParent() ? wxGetTopLevelParent(top->GetParent()) : nullptr)
        if (auto* frame = dynamic_cast<WxFramePeer*>(gWxHost->PeerOf(top))) return frame->TranslateAccelerator(focus, key);
    return false;
}

// Offers a key press to PreTranslateMessage of the framework windows from the focused
// window up to its top-level window; true when one of them took it.
bool PreTranslateKeyDown(wxWindow* focus, int keyCode, const wxPoint& screen) {
    if (!gWxHost) return false;
    UINT vk = VirtualKey(keyCode);
    if (!vk) return false;
    MSG msg;
    msg.hwnd = ToHandle(focus);
    msg.message = WM_KEYDOWN;
    msg.wParam = vk;
    msg.lParam = 1;
    msg.pt = POINT{screen.x, screen.y};
    for (wxWindow* w = focus; w; w = w->IsTopLevel() ? nullptr : w->GetParent()) {
        WxPeer* peer = gWxHost->PeerOf(w);
        CWnd* wnd = peer ? peer->Wnd() : nullptr;
        if (wnd && wnd->PreTranslateMessage(&msg)) return true;
    }
    return false;
}

IUiHost* MakeWxHost() {
    gWxHost = new WxHost;
    return gWxHost;
}
int WxHostExitCode(IUiHost* host) { return static_cast<WxHost*>(host)->exitCode; }
