// The peer of a dialog made from a dialog layout, the property sheet, and the panels
// of layouts inside other windows (property pages, form views).
#include <algorithm>
#include <optional>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "platform/ui/BaseDialog.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"
#include "platform/ui/wx/WxPeer.h"

namespace wxui {

namespace {

constexpr UINT kWmSysCommand = 0x0112;  // WM_SYSCOMMAND
constexpr WPARAM kScMinimize = 0xF020;  // SC_MINIMIZE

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
        // Escape cancels a dialog even when it has no Cancel button for wx to press.
        dialog_->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
            if (PressDefaultButton(e)) return;
            if (e.GetKeyCode() != WXK_ESCAPE || e.GetModifiers() != wxMOD_NONE || !wnd_ ||
                dialog_->FindWindow(wxID_CANCEL)) {
                e.Skip();
                return;
            }
            Send(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        });
        // The window manager minimised the dialog: its owner hears it as the system
        // command and may minimise something else instead.
        dialog_->Bind(wxEVT_ICONIZE, [this](wxIconizeEvent& e) {
            e.Skip();
            if (e.IsIconized() && wnd_) Send(kWmSysCommand, kScMinimize, 0);
        });
    }
    int RunModalLoop() override {
        WaitForOwnerOnScreen(dialog_->GetParent());
        // The wait runs timers and posted work: a dialog ended in it (a task that finished
        // quickly) has no loop to leave and would wait in ShowModal for good.
        if (endedBeforeLoop_) return *endedBeforeLoop_;
        KeepWherePlaced(dialog_);
        return dialog_->ShowModal();
    }
    void EndModalLoop(int result) override {
        if (dialog_->IsModal())
            dialog_->EndModal(result);
        else
            endedBeforeLoop_ = result;
    }

private:
    // Return in a one-line field presses the default button at once, as a click does:
    // GTK would show the button held down for a quarter second before it counts, which
    // every dialog confirmed with Return (an open among them) waited for.
    bool PressDefaultButton(const wxKeyEvent& e) {
        if ((e.GetKeyCode() != WXK_RETURN && e.GetKeyCode() != WXK_NUMPAD_ENTER) || e.GetModifiers() != wxMOD_NONE)
            return false;
        auto* field = dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus());
        if (!field || field->IsMultiLine() || field->HasFlag(wxTE_PROCESS_ENTER) ||
            wxGetTopLevelParent(field) != dialog_)
            return false;
        auto* button = dynamic_cast<wxButton*>(dialog_->GetDefaultItem());
        if (!button || !button->IsEnabled() || !button->IsShownOnScreen()) return false;
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
        return true;
    }

    wxDialog* dialog_;
    std::optional<int> endedBeforeLoop_;
};

// A child dialog whose content may be larger than its window. The layout lives in a panel
// inside a scrolled viewport, so scrolling moves the panel, not its controls: they keep
// the places the program gave them, and anchors lay out against the panel's size (the
// client area), not the smaller part that shows.
class WxScrolledChildPeer : public WxPeer {
public:
    WxScrolledChildPeer(WxHost& host, wxScrolled<wxPanel>* viewport, wxPanel* content, CWnd* wnd)
        : WxPeer(host, content, wnd, WindowKind::DialogChild), viewport_(viewport) {
        // The viewport stands for the dialog among its parent's windows.
        host_.Register(viewport_, this);
        // The control that takes the focus comes into view (wx's own scrolling to it
        // does not reach through the panel).
        content->Bind(wxEVT_CHILD_FOCUS, [this](wxChildFocusEvent& e) {
            e.Skip();
            ScrollToShow(e.GetWindow());
        });
    }
    void Move(const RECT& r, bool repaint) override {
        viewport_->SetSize(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height()), wxSIZE_ALLOW_MINUS_ONE);
        if (repaint) viewport_->Refresh();
    }
    // The window is the part that shows; its client area is the whole panel.
    RECT ScreenRect() override { return ScreenRectOf(viewport_); }
    void Show(int command) override {
        if (!viewport_->Show(command != SW_HIDE) || command == SW_HIDE) return;
        // GTK hands out space only to visible children: a page placed while hidden came on
        // screen without any and stayed blank until the window was resized.
        static auto give = GtkFunction<void (*)(void*, GtkPlace*)>("gtk_widget_size_allocate");
        const wxRect placed = viewport_->GetRect();
        GtkPlace given{};
        if (!give || placed.IsEmpty() || !GetGtkPlace(viewport_, given)) return;
        if (given.width > 1 || given.height > 1) return;
        GtkPlace wanted{placed.x, placed.y, placed.width, placed.height};
        give(viewport_->GetHandle(), &wanted);
    }
    CWnd* Parent() override {
        wxWindow* p = viewport_->GetParent();
        return p ? host_.FromHandle(ToHandle(p)) : nullptr;
    }
    void SetColors(COLORREF back, COLORREF text) override {
        WxPeer::SetColors(back, text);
        viewport_->SetBackgroundColour(ToWxColour(back));
        viewport_->Refresh();
    }
    void SetContentSize(SIZE size) override {
        // The viewport's sizer gives the panel at least this, and the rest of the
        // viewport's client area where that is larger; wx sets the scroll bars from it.
        window_->SetMinSize(wxSize(std::max<LONG>(0, size.cx), std::max<LONG>(0, size.cy)));
        viewport_->FitInside();
        viewport_->Layout();
    }
    void Destroy() override {
        if (dying_) return;
        Teardown();
        viewport_->Destroy();  // and with it the panel, whose destroy event ends this peer
    }

protected:
    void BeforeTeardown() override { host_.Forget(viewport_); }

private:
    void ScrollToShow(wxWindow* child) {
        // Where the child lies in the panel, from wx's own positions (the panel's children
        // do not move as it scrolls).
        wxPoint at;
        wxWindow* w = child;
        for (; w && w != window_; w = w->GetParent()) at += w->GetPosition();
        if (!w || child == window_) return;
        int unitX = 0, unitY = 0, startX = 0, startY = 0;
        viewport_->GetScrollPixelsPerUnit(&unitX, &unitY);
        viewport_->GetViewStart(&startX, &startY);
        const wxSize view = viewport_->GetClientSize(), size = child->GetSize();
        // The first unit that shows [at, at + length): up to its start, or down until its end shows.
        auto first = [](int unit, int start, int at, int length, int visible) {
            if (unit <= 0) return start;
            if (at < start * unit) return at / unit;
            if (at + length > start * unit + visible)
                return std::min(at / unit, (at + length - visible + unit - 1) / unit);
            return start;
        };
        const int x = first(unitX, startX, at.x, size.x, view.x), y = first(unitY, startY, at.y, size.y, view.y);
        if (x != startX || y != startY) viewport_->Scroll(x, y);
    }

    wxScrolled<wxPanel>* viewport_;
};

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
    auto* apply = new wxButton(dlg, wxID_APPLY);
    // Enabled while a page holds changes; the program asks only windows that want it.
    apply->SetExtraStyle(apply->GetExtraStyle() | wxWS_EX_PROCESS_UI_UPDATES);
    apply->Bind(wxEVT_UPDATE_UI, [&sheet](wxUpdateUIEvent& e) { e.Enable(sheet.AnyPageModified()); });
    buttons->Add(apply, 0, wxALL, 4);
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
    dlg->Bind(wxEVT_BUTTON, [&sheet](wxCommandEvent&) { sheet.Apply(); }, wxID_APPLY);
    ensure(0);
    sheet.PageShown(0);
    return dlg;
}

}  // namespace

WxPeer* CreateDialogPeer(WxHost& host, CWnd& wnd, const WindowCreate& p, wxWindow* parent) {
    wxWindow* owner = parent ? wxGetTopLevelParent(parent) : wxTheApp->GetTopWindow();
    wxDialog* dlg = nullptr;
    if (auto* sheet = dynamic_cast<CPropertySheet*>(&wnd); sheet && !p.layout) {
        dlg = BuildSheet(host, *sheet, owner);
        // Placed by the program, as the other dialogs are: where the window manager was
        // left to place it, it came up in a corner now and then.
        dlg->CentreOnParent();
    } else {
        if (!p.layout) return nullptr;
        long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
        if (p.layout->HasStyle("RESIZE")) style |= wxRESIZE_BORDER;
        if (p.layout->HasStyle("MINIMIZEBOX")) style |= wxMINIMIZE_BOX;
        dlg = new wxDialog(owner, wxID_ANY, ToWxString(p.text), wxDefaultPosition, wxDefaultSize, style);
        dlg->SetClientSize(dlg->ConvertDialogToPixels(wxSize(p.layout->size.cx, p.layout->size.cy)));
    }
    auto* dp = new WxDialogPeer(host, dlg, &wnd);
    dp->BindMessages(false);
    wnd.AttachPeer(dp);
    // The layout after the peer: its controls' events go to this dialog's sink map.
    if (p.layout) {
        BuildLayout(host, dlg, p.layout->items, dlg);
        dlg->CentreOnParent();
    }
    return dp;
}

WxPeer* CreateDialogChildPeer(WxHost& host, CWnd& wnd, const WindowCreate& p, wxWindow* parent) {
    WxPeer* peer = nullptr;
    wxPanel* panel = nullptr;
    if (p.scrolls) {
        auto* viewport = new wxScrolled<wxPanel>(parent, wxID_ANY);
        panel = new wxPanel(viewport, ToWxId(p.id));
        const wxSize natural = panel->ConvertDialogToPixels(wxSize(p.layout->size.cx, p.layout->size.cy));
        viewport->SetSize(natural);
        panel->SetSize(natural);
        panel->SetMinSize(wxSize(0, 0));
        // A line of the layout's font per step of a scroll bar's arrow (three per wheel notch).
        const wxSize step = panel->ConvertDialogToPixels(wxSize(8, 8));
        viewport->SetScrollRate(step.x, step.y);
        // Scroll bars that stay: a page that is cut off must show it (GTK's overlay bars
        // appear only while the mouse moves over them).
        using SetOverlayScrolling = void (*)(void*, int);
        static auto setOverlay = GtkFunction<SetOverlayScrolling>("gtk_scrolled_window_set_overlay_scrolling");
        if (setOverlay && viewport->GetHandle()) setOverlay(viewport->GetHandle(), 0);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(panel, 1, wxEXPAND);
        viewport->SetSizer(sizer);
        peer = new WxScrolledChildPeer(host, viewport, panel, &wnd);
    } else {
        panel = new wxPanel(parent, ToWxId(p.id));
        panel->SetSize(panel->ConvertDialogToPixels(wxSize(p.layout->size.cx, p.layout->size.cy)));
        peer = new WxPeer(host, panel, &wnd, WindowKind::DialogChild);
    }
    peer->BindMessages(false);
    wnd.AttachPeer(peer);
    BuildLayout(host, panel, p.layout->items, panel);
    return peer;
}

}  // namespace wxui
