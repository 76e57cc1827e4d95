// The frame's peer: menu, keys, update requests, the MDI notebook, and the docking of
// toolbars and panes.
#include "platform/ui/wx/WxFramePeer.h"

#include <algorithm>
#include <cctype>

#include <wx/anybutton.h>
#include <wx/aui/dockart.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/listctrl.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/utils.h>

#include "platform/ui/BaseDialog.h"
#include "platform/ui/Resources.h"
#include "platform/ui/wx/WxHost.h"

int IntervalUpdate::Happenings::FilterEvent(wxEvent& event) {
    const wxEventType type = event.GetEventType();
    // Idle time, its UI updates and drawing change nothing an update shows. Nor does the
    // docking manager's lookup that each AUI toolbar sends at every idle time: counted, it
    // kept an untouched editor waking twenty times a second (after playing, now and then).
    if (type != wxEVT_IDLE && type != wxEVT_UPDATE_UI && type != wxEVT_PAINT && type != wxEVT_ERASE_BACKGROUND &&
        type != wxEVT_AUI_FIND_MANAGER && type != wxEVT_AUI_RENDER)
        ++count;
    return Event_Skip;
}

namespace wxui {

namespace {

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

// Keys a list or tree moves with, and Space on what it presses or ticks, stay with the
// focused control; the frame's keys of the same name (Pos 1, Bild Oben, Space) act on
// the document, not on it.
bool IsKeyOfFocusedControl(wxWindow& focus, const wxKeyEvent& key) {
    if (key.ControlDown() || key.AltDown()) return false;
    // A generic list or tree has the focus in its inner window.
    wxWindow* parent = focus.GetParent();
    const bool list = dynamic_cast<wxListCtrl*>(&focus) || dynamic_cast<wxListCtrl*>(parent);
    const bool tree = dynamic_cast<wxTreeCtrl*>(&focus) || dynamic_cast<wxTreeCtrl*>(parent);
    switch (key.GetKeyCode()) {
    case WXK_UP: case WXK_DOWN: case WXK_LEFT: case WXK_RIGHT:
    case WXK_HOME: case WXK_END: case WXK_PAGEUP: case WXK_PAGEDOWN:
        return list || tree;
    case WXK_SPACE:
        return tree || dynamic_cast<wxAnyButton*>(&focus) || dynamic_cast<wxCheckBox*>(&focus);
    default: return false;
    }
}

// A key of the table against the key pressed. A character key (+, -, [, ]) is the
// character typed, with whatever Shift the layout needs for it: "+" is Shift+= on a US
// keyboard, a key of its own on a German one.
bool KeyMatches(const Accelerator& a, const wxKeyEvent& key) {
    if (a.ctrl != key.ControlDown() || a.alt != key.AltDown()) return false;
    const int code = WxKeyOf(a.key);
    const bool character = code > ' ' && code < 0x7F && !std::isalnum(code);
    if (character) return int(key.GetRawKeyCode()) == code || (key.GetKeyCode() == code && a.shift == key.ShiftDown());
    return code == key.GetKeyCode() && a.shift == key.ShiftDown();
}

// wx realizes a frame it is about to show with an allocation of 2×1 pixels (so GTK
// does not lay it out yet) and only shows it once the window manager has told the
// decoration's size; GTK then laid the menu bar out in those 2 pixels once, with a
// critical warning, and the frame was not placed where it was asked to be. The frame
// gets the size it is about to have instead.
void AllocateBeforeFirstShow(wxFrame& frame) {
    struct Allocation {
        int x, y, width, height;
    };
    using Realized = int (*)(void*);
    using GetAllocation = void (*)(void*, Allocation*);
    using SetAllocation = void (*)(void*, const Allocation*);
    using GetSize = void (*)(void*, int*, int*);
    static auto realized = GtkFunction<Realized>("gtk_widget_get_realized");
    static auto getAllocation = GtkFunction<GetAllocation>("gtk_widget_get_allocation");
    static auto setAllocation = GtkFunction<SetAllocation>("gtk_widget_set_allocation");
    static auto getSize = GtkFunction<GetSize>("gtk_window_get_size");
    void* widget = frame.GetHandle();
    if (!widget || !realized || !getAllocation || !setAllocation || !getSize || realized(widget)) return;
    Allocation a{};
    getAllocation(widget, &a);
    if (a.width != 1 || a.height != 1) return;  // laid out already
    int width = 0, height = 0;
    getSize(widget, &width, &height);
    if (width <= 1 || height <= 1) return;
    a = Allocation{0, 0, width, height};
    setAllocation(widget, &a);
}


// How wide a docked pane's window must be for its caption and, in a tab group, for every
// tab whole beside the strip's scroll arrows (a group's caption is its shown tab's label).
int WidthForTexts(wxAuiManager& aui, const wxAuiPaneInfo& info) {
    wxBitmap scratch(8, 8);
    wxMemoryDC dc(scratch);
    wxAuiDockArt* dockArt = aui.GetArtProvider();
    dc.SetFont(dockArt->GetFont(wxAUI_DOCKART_CAPTION_FONT));
    const int buttons = (info.HasCloseButton() ? 1 : 0) + (info.HasMaximizeButton() ? 1 : 0) + (info.HasPinButton() ? 1 : 0);
    // The art's caption leaves 3 pixels before the text and 2 before the buttons.
    const int captionRest = 5 + buttons * dockArt->GetMetric(wxAUI_DOCKART_PANE_BUTTON_SIZE);
    std::vector<wxString> captions{info.caption};
    auto* book = dynamic_cast<wxAuiNotebook*>(info.window);
    if (book)
        for (size_t i = 0; i < book->GetPageCount(); ++i) captions.push_back(book->GetPageText(i));
    int width = 0;
    for (const wxString& caption : captions) width = std::max(width, dc.GetTextExtent(caption).x + captionRest);
    if (!book || book->GetPageCount() == 0) return width;
    wxAuiTabArt* tabArt = book->GetArtProvider();
    wxAuiTabCtrl* strip = book->GetActiveTabCtrl();
    if (!tabArt || !strip) return width;
    int widest = 0;
    for (size_t i = 0; i < book->GetPageCount(); ++i) {
        int extent = 0;
        widest = std::max(widest, tabArt->GetTabSize(dc, strip, book->GetPageText(i), book->GetPageBitmap(i), true,
                                                     wxAUI_BUTTON_STATE_HIDDEN, &extent).x);
    }
    wxRect arrow;
    tabArt->DrawButton(dc, strip, wxRect(0, 0, 64, 64), wxAUI_BUTTON_LEFT, wxAUI_BUTTON_STATE_NORMAL, wxLEFT, &arrow);
    // Both arrows, the 2 pixels the strip keeps free at its right end, and the
    // notebook's own border.
    return std::max(width, widest + 2 * arrow.width + 2 + 4);
}
}  // namespace

WxFramePeer::WxFramePeer(WxHost& host, SvFrame* frame, CWnd* wnd, bool mdi)
    : WxPeer(host, frame, wnd, mdi ? WindowKind::MdiFrame : WindowKind::Frame), frame_(frame) {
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
    frame_->SetExtraStyle(frame_->GetExtraStyle() | wxWS_EX_PROCESS_UI_UPDATES);
    frame_->Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
        e.Skip();
        status_.Request();
        UpdateRecentFiles();
        UpdateMenuPopups();
        TakeFocusIfNone();
    });
}

void WxFramePeer::Show(int command) {
    if (command != SW_HIDE && !frame_->IsShown()) AllocateBeforeFirstShow(*frame_);
    WxPeer::Show(command);
    if (command != SW_HIDE) return;
    // Off the screen before whatever comes next: a closing program's end may wait long
    // before the loop would send the request.
    using DefaultDisplay = void* (*)();
    using Flush = void (*)(void*);
    static auto display = GtkFunction<DefaultDisplay>("gdk_display_get_default");
    static auto flush = GtkFunction<Flush>("gdk_display_flush");
    if (display && flush && display()) flush(display());
}

void WxFramePeer::BeforeTeardown() {
    aui_.UnInit();
    client_ = nullptr;
    groups_.clear();
    captions_.clear();
}

bool WxFramePeer::LoadLayout(const std::string& layout) {
    // Only a layout naming exactly the panes this frame has.
    wxString text = ToWxString(layout);
    std::vector<wxString> names;
    for (wxAuiPaneInfo& p : Panes()) names.push_back(p.name);
    for (const wxString& name : names)
        if (!text.Contains("name=" + name + ";")) return false;
    if (!aui_.LoadPerspective(text, true)) return false;
    // The layout keeps the captions it was saved with, also a group's of a tab that was
    // in front then.
    CaptionGroups();
    SizeDialogBars();
    FitPanesToTheirTexts();
    aui_.Update();
    return true;
}

void WxFramePeer::SetFullScreen(bool on) {
    // The menu, the bars and the status bar stay; only border and caption go. wx keeps
    // the placement to return to (the window manager does, where it does full screen).
    if (on == frame_->IsFullScreen()) return;
    if (on) maximizedBeforeFullScreen_ = frame_->IsMaximized();
    frame_->ShowFullScreen(on, wxFULLSCREEN_NOBORDER | wxFULLSCREEN_NOCAPTION);
    if (on && !WindowManagerDoesFullScreen()) frame_->SetSize(wxDisplay(frame_).GetGeometry());
}

void WxFramePeer::SetCenter(wxWindow* view) {
    aui_.AddPane(view, wxAuiPaneInfo().Name("view").CenterPane().PaneBorder(false));
    aui_.Update();
}

void WxFramePeer::AddChildPage(wxWindow* page, const wxString& title) {
    client_->AddPage(page, title, false);
    aui_.Update();
}

void WxFramePeer::PageTitle(wxWindow* page, const wxString& title) {
    if (!client_) return;
    int i = client_->GetPageIndex(page);
    if (i != wxNOT_FOUND) client_->SetPageText(static_cast<size_t>(i), title);
}

void WxFramePeer::PageGone(wxWindow* page) {
    int i = client_ ? client_->GetPageIndex(page) : wxNOT_FOUND;
    if (i != wxNOT_FOUND) client_->RemovePage(static_cast<size_t>(i));
}

void WxFramePeer::TakeFocusIfNone() {
    if (frame_->IsActive() && !wxWindow::FindFocus()) frame_->SetFocus();
}

void WxFramePeer::UpdateStatus() {
    auto* frame = dynamic_cast<CFrameWnd*>(wnd_);
    wxStatusBar* sb = frame_->GetStatusBar();
    if (!frame || !sb) return;
    if (WxPeer* p = host_.PeerOf(sb))
        if (auto* bar = dynamic_cast<CStatusBar*>(p->Wnd())) bar->UpdatePanes(frame);
}

void WxFramePeer::UpdateRecentFiles() {
    // GTK sizes a menu before wx says it opens: items added then were cut off (and the
    // menu scrolled) the first time it opened, so the menus follow the list beforehand.
    wxMenuBar* bar = frame_->GetMenuBar();
    if (!bar) return;
    std::vector<std::string> names = RecentFileNames();
    if (recentShown_ == names) return;
    for (size_t i = 0; i < bar->GetMenuCount(); ++i) RefreshRecentFiles(bar->GetMenu(i));
    recentShown_ = std::move(names);
}

namespace {

void AppendShape(const std::vector<MenuItem>& items, std::string& out) {
    for (const MenuItem& item : items) {
        out += std::to_string(int(item.kind)) + ":" + std::to_string(item.id) + ":" + item.text + "\n";
        if (item.kind == MenuItem::Kind::Popup) {
            out += "{";
            AppendShape(item.items, out);
            out += "}";
        }
    }
}

}  // namespace

void WxFramePeer::UpdateMenuPopups() {
    // The frame's popup hook may change a menu of the bar (the plug-in items of the
    // active document); as with the recent files, the menus follow before they open.
    auto* frame = dynamic_cast<CFrameWnd*>(wnd_);
    wxMenuBar* bar = frame_->GetMenuBar();
    const MenuResource* res = AppResources().FindMenu(menuId_);
    const wxLongLong now = wxGetLocalTimeMillis();
    if (!frame || !bar || !res || now - lastPopups_ < 250) return;
    lastPopups_ = now;
    popupsShown_.resize(res->items.size());
    for (std::size_t i = 0; i < res->items.size() && i < bar->GetMenuCount(); ++i) {
        MenuItem popup = res->items[i];
        if (!frame->OnShowPopupMenu(popup)) continue;
        std::string shape;
        AppendShape(popup.items, shape);
        if (shape == popupsShown_[i]) continue;
        // A fresh bar shows the resource as it is.
        if (!popupsShown_[i].empty() || shape != [&] {
                std::string plain;
                AppendShape(res->items[i].items, plain);
                return plain;
            }())
            ReplaceMenuItems(bar->GetMenu(i), popup.items);
        popupsShown_[i] = std::move(shape);
    }
}

std::vector<std::reference_wrapper<wxAuiPaneInfo>> WxFramePeer::Panes() {
    std::vector<std::reference_wrapper<wxAuiPaneInfo>> out;
    wxAuiPaneInfoArray& all = aui_.GetAllPanes();
    for (size_t i = 0; i < all.GetCount(); ++i) out.emplace_back(all.Item(i));
    return out;
}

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
    recentShown_.reset();
    UpdateRecentFiles();
    popupsShown_.clear();
    lastPopups_ = 0;
    keys_ = AppResources().FindAccelerators(menuId);
    if (!keys_) keys_ = AppResources().FindAccelerators(128);
}

bool WxFramePeer::TranslateAccelerator(wxWindow* focus, const wxKeyEvent& key) {
    if (!keys_) return false;
    if (focus && dynamic_cast<wxTextEntry*>(focus) && IsTextEditingKey(key)) return false;
    if (focus && IsKeyOfFocusedControl(*focus, key)) return false;
    auto* frame = dynamic_cast<CFrameWnd*>(wnd_);
    bool bound = false;
    for (const Accelerator& a : keys_->keys) {
        if (!KeyMatches(a, key)) continue;
        bound = true;
        // A key may name several commands (Space plays, or stops what plays): the first
        // one enabled runs. A key of a disabled command does nothing, as its menu item.
        if (frame) {
            CCmdUI ui(a.command);
            frame->UpdateCommandUI(ui);
            if (!ui.m_enabled) continue;
        }
        wxCommandEvent command(wxEVT_MENU, ToWxCommandId(a.command));
        command.SetEventObject(frame_);
        frame_->GetEventHandler()->ProcessEvent(command);
        return true;
    }
    return bound;
}

void WxFramePeer::UpdateUi(wxUpdateUIEvent& e) {
    auto* frame = dynamic_cast<CFrameWnd*>(wnd_);
    UINT id = FromWxCommandId(e.GetId());
    if (!frame || id == 0) return;
    // Only menu items and toolbar buttons; windows have no update handlers here.
    wxObject* source = e.GetEventObject();
    // The document list of the tab strip is wx's own menu, its items numbered from 1000:
    // they are no commands (the first took the state of command 1000, the rest were
    // greyed as commands nobody handles).
    if (auto* menu = dynamic_cast<wxMenu*>(source); menu && dynamic_cast<wxAuiTabCtrl*>(menu->GetInvokingWindow()))
        return;
    // A toolbar also asks under its own window id for itself: disabled by the command of
    // that id, it took no pointer input at all while its buttons still looked usable.
    if (auto* w = dynamic_cast<wxWindow*>(source)) {
        auto* bar = dynamic_cast<wxAuiToolBar*>(w);
        if (!bar || (e.GetId() == bar->GetId() && !bar->FindTool(e.GetId()))) return;
    }
    CCmdUI ui(id);
    frame->UpdateCommandUI(ui);
    e.Enable(ui.m_enabled);
    if (ui.m_radio) e.Check(*ui.m_radio);
    else e.Check(ui.m_check.value_or(0) != 0);
    if (ui.m_text) e.SetText(ToWxString(*ui.m_text));
}

void WxFramePeer::UpdateBarStates() {
    for (wxAuiPaneInfo& p : Panes())
        if (auto* bar = dynamic_cast<wxAuiToolBar*>(p.window); bar && bar->IsShown())
            bar->UpdateWindowUI(wxUPDATE_UI_FROMIDLE);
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
    FitPanesToTheirTexts();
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
        // wx scrolls a tab into view only when it is chosen: the one brought to the front
        // before the strip was first drawn (the file browser) stayed cut at its end.
        if (wxAuiTabCtrl* strip = g->book->GetActiveTabCtrl())
            strip->Bind(wxEVT_PAINT, [strip](wxPaintEvent& e) {
                e.Skip();
                strip->CallAfter([strip] {
                    if (const int front = strip->GetActivePage(); front >= 0) strip->MakeTabVisible(front, strip);
                });
            });
        // The strip's arrows and the wheel over it bring the tab beside the one in front
        // to the front: they only scrolled the strip, and the strip was scrolled back to
        // the tab in front as soon as it was drawn.
        if (wxAuiTabCtrl* strip = g->book->GetActiveTabCtrl()) {
            auto step = [book = g->book](int by) {
                const int next = book->GetSelection() + by;
                if (next >= 0 && next < int(book->GetPageCount())) book->SetSelection(size_t(next));
            };
            strip->Bind(wxEVT_AUINOTEBOOK_BUTTON, [step](wxAuiNotebookEvent& e) {
                if (e.GetInt() == wxAUI_BUTTON_LEFT) step(-1);
                else if (e.GetInt() == wxAUI_BUTTON_RIGHT) step(1);
                else e.Skip();
            });
            strip->Bind(wxEVT_MOUSEWHEEL, [step](wxMouseEvent& e) {
                if (e.GetWheelAxis() == wxMOUSE_WHEEL_VERTICAL && e.GetWheelRotation() != 0) step(e.GetWheelRotation() > 0 ? -1 : 1);
            });
        }
        g->book->Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, [this](wxAuiNotebookEvent& e) {
            e.Skip();
            CaptionGroups();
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
    CaptionGroups();
    aui_.GetPane(group->book).Show();
    FitPanesToTheirTexts();
    aui_.Update();
}

void WxFramePeer::FloatBar(CWnd& bar, const RECT& r) {
    wxAuiPaneInfo* info = Info(Managed(ToWx(bar.GetSafeHwnd())));
    if (!info) return;
    info->Float().FloatingPosition(r.left, r.top).FloatingSize(r.Width(), r.Height()).Show();
    // Before the frame is on screen the floating window waits for the layout that follows.
    // Shown now and hidden at once (a pane that starts hidden), wx never maps it again
    // under a window manager that is still telling it the window's borders.
    if (frame_->IsShown()) aui_.Update();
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
        CaptionGroups();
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

void WxFramePeer::FitPanesToTheirTexts() {
    // Never narrower than their texts, also when a layout kept from before says so; the
    // width the user gives a column beyond that is kept with the layout.
    for (wxAuiPaneInfo& p : Panes()) {
        if (p.IsToolbar() || p.dock_direction == wxAUI_DOCK_CENTER || !p.window) continue;
        const int width = WidthForTexts(aui_, p);
        p.MinSize(std::max(40, width), p.min_size.y);
        if (p.best_size.x < width) p.BestSize(width, p.best_size.y);
    }
}

void WxFramePeer::CaptionGroups() {
    for (auto& g : groups_) {
        const int front = g->book->GetSelection();
        wxAuiPaneInfo& info = aui_.GetPane(g->book);
        if (front >= 0 && info.IsOk()) info.Caption(g->book->GetPageText(size_t(front)));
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
    CaptionGroups();
    if (Info(pane)) aui_.DetachPane(pane);
    captions_.erase(pane);
}

WxPeer* CreateFramePeer(WxHost& host, CWnd& wnd, const WindowCreate& p, wxWindow* parent) {
    // Wide enough by default for the document status bar's panes and their texts beside
    // the column of the level meters, within the screen.
    wxSize size(1280, 860);
    const wxRect screen = wxDisplay(0u).GetClientArea();
    size.x = std::min(size.x, screen.width);
    size.y = std::min(size.y, screen.height * 9 / 10);
    auto* frame = new SvFrame(parent, wxID_ANY, ToWxString(p.text.empty() ? AppName() : p.text), wxDefaultPosition, size);
    auto* fp = new WxFramePeer(host, frame, &wnd, p.kind == WindowKind::MdiFrame);
    fp->BindMessages(false);
    wnd.AttachPeer(fp);
    fp->SetMenu(p.resourceId);
    frame->Centre();
    return fp;
}

}  // namespace wxui
