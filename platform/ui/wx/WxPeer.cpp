// The peer of a plain window, which the other peers extend; window and command ids,
// keys and the helpers the peers share.
#include "platform/ui/wx/WxPeer.h"

#include <algorithm>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/combo.h>
#include <wx/datectrl.h>
#include <wx/dcbuffer.h>
#include <wx/gauge.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include "platform/ui/BaseDialog.h"
#include "platform/ui/ControlHost.h"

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

namespace wxui {

std::string AppName() {
    CWinApp* app = AfxGetApp();
    return app ? app->m_pszAppName : std::string();
}

namespace {

UINT MouseFlags(const wxMouseState& m) {
    UINT f = 0;
    if (m.LeftIsDown()) f |= MK_LBUTTON;
    if (m.RightIsDown()) f |= MK_RBUTTON;
    if (m.ShiftDown()) f |= MK_SHIFT;
    if (m.ControlDown()) f |= MK_CONTROL;
    return f;
}

}  // namespace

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

WxPeer::WxPeer(WxHost& host, wxWindow* window, CWnd* wnd, WindowKind kind) : host_(host), window_(window), wnd_(wnd), kind_(kind) {
    host_.Register(window_, this);
    window_->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
        if (e.GetEventObject() == window_) WindowGone();
        else e.Skip();
    });
}

RECT WxPeer::ClientRect() {
    wxSize s = window_->GetClientSize();
    return RECT{0, 0, s.x, s.y};
}

RECT WxPeer::ScreenRect() { return ScreenRectOf(window_); }

RECT WxPeer::ScreenRectOf(wxWindow* w) {
    const wxPoint origin = ScreenPosition(w);
    const wxSize size = w->GetSize();
    return RECT{origin.x, origin.y, origin.x + size.x, origin.y + size.y};
}

POINT WxPeer::ClientToScreen(POINT p) {
    const wxPoint origin = ClientOrigin(window_);
    return POINT{origin.x + p.x, origin.y + p.y};
}

void WxPeer::Move(const RECT& r, bool repaint) {
    // A rectangle turned inside out (a layout in a window smaller than its margins)
    // gives an empty window, as it does on Windows; GTK refuses negative sizes.
    window_->SetSize(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height()), wxSIZE_ALLOW_MINUS_ONE);
    // GTK keeps a fixed-size window's content at the size its client area was first
    // given; setting the client size again is what lets such a window shrink.
    if (auto* top = dynamic_cast<wxTopLevelWindow*>(window_); top && !top->HasFlag(wxRESIZE_BORDER))
        top->SetClientSize(top->GetClientSize());
    if (repaint) window_->Refresh();
}

bool WxPeer::IsVisible() { return window_->IsShownOnScreen(); }
void WxPeer::Enable(bool on) { window_->Enable(on); }
bool WxPeer::IsEnabled() { return window_->IsThisEnabled(); }
void WxPeer::Invalidate(bool erase) { window_->Refresh(erase); }
void WxPeer::Update() { window_->Update(); }
void WxPeer::SetFocus() { window_->SetFocus(); }
bool WxPeer::HasFocus() { return window_->HasFocus(); }

CWnd* WxPeer::Parent() {
    wxWindow* p = window_->GetParent();
    return p ? host_.FromHandle(ToHandle(p)) : nullptr;
}

std::vector<CWnd*> WxPeer::Children() {
    std::vector<CWnd*> out;
    for (wxWindow* c : window_->GetChildren())
        if (c && !c->IsBeingDeleted() && !c->IsTopLevel()) out.push_back(host_.FromHandle(ToHandle(c)));
    return out;
}

LRESULT WxPeer::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A tab control's display area: below GTK's tab strip, which is taller than the one
    // the layouts were drawn for (a page laid over it hid the selected tab's mark).
    if (auto* tabs = dynamic_cast<wxNotebook*>(window_); tabs && message == TCM_ADJUSTRECT && !wParam && lParam) {
        // The strip's height with empty pages is known before the window is shown.
        auto* r = reinterpret_cast<RECT*>(lParam);
        r->top = std::min(r->bottom, r->top + LONG(tabs->GetBestSize().y));
        return 0;
    }
    // The last tab's rectangle with every tab whole: its right edge is how wide the control
    // must be for all its tabs (GTK's strip, narrower, scrolls and hides tabs behind arrows).
    if (auto* tabs = dynamic_cast<wxNotebook*>(window_);
        tabs && message == TCM_GETITEMRECT && lParam && tabs->GetPageCount() > 0 && wParam == tabs->GetPageCount() - 1) {
        static auto getScrollable = GtkFunction<int (*)(void*)>("gtk_notebook_get_scrollable");
        static auto setScrollable = GtkFunction<void (*)(void*, int)>("gtk_notebook_set_scrollable");
        static auto preferred = GtkFunction<void (*)(void*, int*, int*)>("gtk_widget_get_preferred_width");
        void* widget = tabs->GetHandle();
        if (!getScrollable || !setScrollable || !preferred || !widget) return FALSE;
        const int scrollable = getScrollable(widget);
        setScrollable(widget, 0);
        int least = 0, natural = 0;
        preferred(widget, &least, &natural);
        setScrollable(widget, scrollable);
        *reinterpret_cast<RECT*>(lParam) = RECT{0, 0, LONG(std::max(least, natural)), LONG(tabs->GetBestSize().y)};
        return TRUE;
    }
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

int WxPeer::GetCheck() {
    if (auto* c = dynamic_cast<wxCheckBox*>(window_))
        return c->Is3State() && c->Get3StateValue() == wxCHK_UNDETERMINED ? BST_INDETERMINATE
                                                                          : (c->GetValue() ? BST_CHECKED : BST_UNCHECKED);
    if (auto* r = dynamic_cast<wxRadioButton*>(window_)) return r->GetValue() ? BST_CHECKED : BST_UNCHECKED;
    return BST_UNCHECKED;
}

void WxPeer::SetCheck(int check) {
    if (auto* c = dynamic_cast<wxCheckBox*>(window_)) {
        if (check == BST_INDETERMINATE && c->Is3State()) c->Set3StateValue(wxCHK_UNDETERMINED);
        else c->SetValue(check != BST_UNCHECKED);
    } else if (auto* r = dynamic_cast<wxRadioButton*>(window_)) {
        r->SetValue(check != BST_UNCHECKED);
    }
}

int WxPeer::AddItem(const std::string& text) {
    // A tab control's items are its tabs, each over an empty page.
    if (auto* tabs = dynamic_cast<wxNotebook*>(window_))
        return tabs->AddPage(new wxPanel(tabs), ToWxString(text)) ? int(tabs->GetPageCount()) - 1 : CB_ERR;
    auto* items = dynamic_cast<wxItemContainer*>(window_);
    return items ? items->Append(ToWxString(text)) : CB_ERR;
}

void WxPeer::ResetItems() {
    if (auto* tabs = dynamic_cast<wxNotebook*>(window_)) tabs->DeleteAllPages();
    if (auto* items = dynamic_cast<wxItemContainer*>(window_)) items->Clear();
}

int WxPeer::ItemCount() {
    if (auto* tabs = dynamic_cast<wxNotebook*>(window_)) return int(tabs->GetPageCount());
    auto* items = dynamic_cast<wxItemContainer*>(window_);
    return items ? static_cast<int>(items->GetCount()) : 0;
}

std::string WxPeer::ItemText(int i) {
    if (auto* tabs = dynamic_cast<wxNotebook*>(window_))
        return i >= 0 && i < int(tabs->GetPageCount()) ? FromWxString(tabs->GetPageText(size_t(i))) : std::string();
    auto* items = dynamic_cast<wxItemContainer*>(window_);
    return items && i >= 0 && i < static_cast<int>(items->GetCount()) ? FromWxString(items->GetString(static_cast<unsigned>(i)))
                                                                        : std::string();
}

int WxPeer::GetSelection() {
    if (auto* tabs = dynamic_cast<wxNotebook*>(window_)) return tabs->GetSelection() == wxNOT_FOUND ? CB_ERR : tabs->GetSelection();
    auto* items = dynamic_cast<wxItemContainer*>(window_);
    int sel = items ? items->GetSelection() : wxNOT_FOUND;
    return sel == wxNOT_FOUND ? CB_ERR : sel;
}

bool WxPeer::SetSelection(int i) {
    if (auto* tabs = dynamic_cast<wxNotebook*>(window_)) {
        if (i < 0 || i >= int(tabs->GetPageCount())) return false;
        tabs->ChangeSelection(size_t(i));  // as SetCurSel: no notification
        return true;
    }
    auto* items = dynamic_cast<wxItemContainer*>(window_);
    if (!items || i < -1 || i >= static_cast<int>(items->GetCount())) return false;
    items->SetSelection(i < 0 ? wxNOT_FOUND : i);
    return i >= 0;
}

void WxPeer::SetRange(int low, int high) {
    if (auto* g = dynamic_cast<wxGauge*>(window_)) {
        low_ = low;
        g->SetRange(std::max(1, high - low));
    } else if (auto* s = dynamic_cast<wxSlider*>(window_)) {
        s->SetRange(low, high);
    } else if (auto* spin = dynamic_cast<wxSpinButton*>(window_)) {
        spin->SetRange(low, high);
    }
}

void WxPeer::SetPos(int pos) {
    if (auto* g = dynamic_cast<wxGauge*>(window_)) g->SetValue(std::clamp(pos - low_, 0, g->GetRange()));
    else if (auto* s = dynamic_cast<wxSlider*>(window_)) s->SetValue(pos);
    else if (auto* spin = dynamic_cast<wxSpinButton*>(window_)) spin->SetValue(pos);
}

int WxPeer::GetPos() {
    if (auto* g = dynamic_cast<wxGauge*>(window_)) return g->GetValue() + low_;
    if (auto* s = dynamic_cast<wxSlider*>(window_)) return s->GetValue();
    if (auto* spin = dynamic_cast<wxSpinButton*>(window_)) return spin->GetValue();
    return 0;
}

void WxPeer::SetFont(const CFont* font) {
    if (!font) return;
    wxFontInfo info = font->height > 0 ? wxFontInfo(wxSize(font->width, font->height)) : wxFontInfo();
    info.Family(font->swiss ? wxFONTFAMILY_SWISS : wxFONTFAMILY_DEFAULT).Italic(font->italic).Underlined(font->underline).Strikethrough(font->strikeOut);
    if (!font->face.empty()) info.FaceName(ToWxString(font->face));
    if (font->weight >= FW_BOLD) info.Bold();
    window_->SetFont(wxFont(info));
}

void WxPeer::SetColors(COLORREF back, COLORREF text) {
    window_->SetBackgroundColour(ToWxColour(back));
    window_->SetForegroundColour(ToWxColour(text));
    window_->Refresh();
}

void WxPeer::PlaceAfter(IWindowPeer* sibling) {
    auto* other = dynamic_cast<WxPeer*>(sibling);
    // wx orders siblings only (a scrolling dialog's panel is no sibling of the windows
    // beside its viewport).
    if (other && other->window_ != window_ && other->window_->GetParent() == window_->GetParent())
        window_->MoveAfterInTabOrder(other->window_);
}

void WxPeer::Capture(bool on) {
    if (on && !window_->HasCapture()) window_->CaptureMouse();
    if (!on && window_->HasCapture()) window_->ReleaseMouse();
}

void WxPeer::AcceptFiles(bool accept) {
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

namespace {

// Whether GTK has laid a child out where wx put it. Until then GTK's idea of where it
// is on the screen is stale: the children of a page made inside a shown frame were
// each off by a different amount, and anchors taken from them overlapped controls.
bool LaidOutWhereWxPutIt(wxWindow* w) {
    if (w->IsTopLevel()) return true;
    GtkPlace a{};
    if (!GetGtkPlace(w, a)) return true;
    const wxPoint at = w->GetPosition();
    return a.x == at.x && a.y == at.y;
}

}  // namespace

wxPoint WxPeer::ScreenPosition(wxWindow* w) {
    wxWindow* top = wxGetTopLevelParent(w);
    const bool shown = top && top->IsShown();
    // From the nearest window GTK can place (it must have made the window's own window,
    // or wx cannot map its points and says so on stderr), down by wx's own positions.
    wxPoint p(0, 0);
    for (wxWindow* c = w; c; c = c->IsTopLevel() ? nullptr : c->GetParent()) {
        if (shown && c->GTKGetDrawingWindow() && LaidOutWhereWxPutIt(c)) {
            // A top-level window's corner is its frame's, above the title bar; its
            // children sit in its client area, below the title bar and inside the borders.
            if (c != w && c->IsTopLevel()) return p - c->GetClientAreaOrigin() + c->ClientToScreen(wxPoint(0, 0));
            return p + c->GetScreenPosition();
        }
        p += c->GetPosition();
        if (!c->IsTopLevel() && c->GetParent()) p += c->GetParent()->GetClientAreaOrigin();
    }
    return p;
}

wxPoint WxPeer::ClientOrigin(wxWindow* w) {
    wxWindow* top = wxGetTopLevelParent(w);
    if (w->IsTopLevel() && top->IsShown() && w->GTKGetDrawingWindow()) return w->ClientToScreen(wxPoint(0, 0));
    return ScreenPosition(w) + w->GetClientAreaOrigin();
}

void WxPeer::Teardown() {
    dying_ = true;
    CWnd* wnd = wnd_;
    if (wnd) wnd->NotifyDestroying();
    BeforeTeardown();
    // A notebook touches the pages it lists as it dies: it lets go of them first, and
    // they go below with the other children (some have peers of their own by now).
    if (auto* tabs = dynamic_cast<wxNotebook*>(window_))
        while (tabs->GetPageCount() > 0) tabs->RemovePage(tabs->GetPageCount() - 1);
    // Children go before their parent's last notice, as windows are destroyed. A date
    // picker's inner windows are its own to destroy (it touches them as it goes), and so
    // are a combo control's: it destroys its popup itself, and a popup destroyed twice is
    // an assertion.
    const bool composite =
        dynamic_cast<wxDatePickerCtrl*>(window_) != nullptr || dynamic_cast<wxComboCtrl*>(window_) != nullptr;
    wxWindowList children = composite ? wxWindowList() : window_->GetChildren();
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
    } else if (auto* date = dynamic_cast<wxDatePickerCtrl*>(window_)) {
        wxDateTime d;
        if (d.ParseISODate(s)) date->SetValue(d);
    } else {
        window_->SetLabel(s);
    }
}

std::string WxPeer::GetText() {
    if (auto* tlw = dynamic_cast<wxTopLevelWindow*>(window_)) return FromWxString(tlw->GetTitle());
    if (auto* edit = dynamic_cast<wxTextCtrl*>(window_)) return FromWxString(edit->GetValue());
    if (auto* combo = dynamic_cast<wxComboBox*>(window_)) return FromWxString(combo->GetValue());
    if (auto* date = dynamic_cast<wxDatePickerCtrl*>(window_))
        return date->GetValue().IsValid() ? FromWxString(date->GetValue().FormatISODate()) : std::string();
    return FromWxString(window_->GetLabel());
}

void WxPeer::Show(int command) {
    if (auto* tlw = dynamic_cast<wxTopLevelWindow*>(window_)) {
        if (command == SW_SHOWMAXIMIZED) tlw->Maximize(true);
        if (command == SW_SHOWMINIMIZED) tlw->Iconize(true);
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
    // Commands from child widgets arrive at the nearest framework window, but none while
    // it is torn down: a notebook letting go of its pages then changes its selection, and
    // a dialog that heard of it would make and destroy windows in the middle.
    auto command = [this](int code) {
        return [this, code](wxCommandEvent& e) {
            if (!wnd_ || dying_) {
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
    w->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, command(TCN_SELCHANGE));
    w->Bind(wxEVT_LISTBOX_DCLICK, command(LBN_DBLCLK));
    w->Bind(wxEVT_TEXT, command(EN_CHANGE));
    w->Bind(EVT_EDIT_LEFT, command(EN_KILLFOCUS));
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

}  // namespace wxui
