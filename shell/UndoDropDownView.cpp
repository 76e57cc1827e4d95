// The undo and redo drop-downs on screen: a transient popup of 160 × 115 pixels below
// the button (wider when the status line needs it), a list that selects from the top to
// the item under the mouse, and the status line under it. The model (editor/UndoBar.h)
// decides; this only shows it.
#include <algorithm>
#include <memory>

#include <wx/app.h>
#include <wx/dcbuffer.h>
#include <wx/popupwin.h>
#include <wx/settings.h>
#include <wx/vlbox.h>

#include "platform/ui/wx/WxSupport.h"
#include "shell/MainFrame.h"
#include "shell/UndoDropDown.h"

void ShowUndoPopup(CMainFrame& frame, const CUndoListModel& model, POINT screen);

namespace {

const wxColour kUndoListBackground(232, 238, 255);
constexpr int kWidth = 160;
constexpr int kHeight = 115;

class UndoPopup;

class UndoList : public wxVListBox {
public:
    UndoList(UndoPopup* popup, CUndoListModel& model);
    // The selection is the model's: wx's own would scroll to the last item it selects.
    void OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const override {
        if (!model_.IsSelected(int(n))) return;
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
        dc.DrawRectangle(rect);
    }
    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override {
        dc.SetFont(GetFont());
        dc.SetTextForeground(model_.IsSelected(int(n)) ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT)
                                                       : wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT));
        dc.DrawText(wxString::FromUTF8(model_.Names()[n].c_str()), rect.x + 3, rect.y + 1);
    }
    wxCoord OnMeasureItem(size_t) const override { return GetCharHeight() + 2; }

private:
    // Only a point inside the list is over an item: the list hears the mouse outside it
    // too (over the status line) while the popup holds the pointer.
    int ItemAt(const wxMouseEvent& e) const {
        if (!GetClientRect().Contains(e.GetPosition())) return -1;
        const int item = VirtualHitTest(e.GetPosition().y);
        return item == wxNOT_FOUND ? -1 : item;
    }
    UndoPopup* popup_;
    CUndoListModel& model_;
};

class UndoPopup : public wxPopupTransientWindow {
public:
    UndoPopup(CMainFrame& frame, wxWindow* parent, const CUndoListModel& model)
        : wxPopupTransientWindow(parent, wxBORDER_SIMPLE), frame_(frame), alive_(frame.AliveToken()), model_(model) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
        // The status line for every step fits; its longest text counts them all.
        CUndoListModel longest = model_;
        longest.Hover(int(longest.Names().size()) - 1);
        width_ = std::max(kWidth, GetTextExtent(wxString::FromUTF8(longest.StatusText().c_str())).x + 12);
        SetClientSize(width_, kHeight);
        statusHeight_ = GetCharHeight() + 2;
        list_ = new UndoList(this, model_);
        list_->SetSize(0, 0, width_, kHeight - statusHeight_);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxAutoBufferedPaintDC dc(this);
            dc.SetBackground(wxBrush(kUndoListBackground));
            dc.Clear();
            dc.SetFont(GetFont());
            dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
            // Centred across, from the top of the strip.
            const wxRect strip(1, kHeight - statusHeight_ + 1, width_ - 2, statusHeight_ - 2);
            dc.DrawLabel(wxString::FromUTF8(model_.StatusText().c_str()), strip, wxALIGN_CENTRE_HORIZONTAL | wxALIGN_TOP);
        });
    }
    // The popup takes the keys while it is open: Escape closes it without a step.
    void OnKey(wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_ESCAPE) Send(0);
        else e.Skip();
    }
    void SetAnchor(wxPoint screen) { anchor_ = screen; }
    void StatusChanged() { RefreshRect(wxRect(0, kHeight - statusHeight_, width_, statusHeight_)); }
    // Released on an item: the command goes to the frame once the popup is gone. Closed
    // so by the program, not by a click outside, it still lets the toolbar go (a plain
    // Dismiss skips OnDismiss: the button stayed lit after Escape, the popup was kept).
    void Send(UINT command) {
        std::weak_ptr<int> alive = alive_;
        CMainFrame* frame = &frame_;
        DismissAndNotify();
        if (command && !alive.expired()) frame->PostMessage(WM_COMMAND, command);
    }

protected:
    void OnDismiss() override {
        // The toolbar under the popup's anchor saw no mouse while the popup held it and
        // would keep its button lit: it hears where the mouse is now.
        if (wxWindow* bar = wxFindWindowAtPoint(anchor_ - wxPoint(0, 2))) {
            wxMouseEvent motion(wxEVT_MOTION);
            motion.SetPosition(bar->ScreenToClient(wxGetMousePosition()));
            motion.SetEventObject(bar);
            bar->GetEventHandler()->ProcessEvent(motion);
        }
        // Deleted after the event that closed it is done.
        CallAfter([this] { Destroy(); });
    }

private:
    CMainFrame& frame_;
    std::weak_ptr<int> alive_;
    CUndoListModel model_;
    UndoList* list_ = nullptr;
    int statusHeight_ = 0;
    int width_ = kWidth;
    wxPoint anchor_;
};

UndoList::UndoList(UndoPopup* popup, CUndoListModel& model)
    : wxVListBox(popup, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE),
      popup_(popup), model_(model) {
    SetBackgroundColour(*wxWHITE);
    SetFont(popup->GetFont());
    SetItemCount(model_.Names().size());
    Bind(wxEVT_KEY_DOWN, &UndoPopup::OnKey, popup);
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
        const int item = ItemAt(e);
        if (item < 0) return;
        model_.Hover(item);
        Refresh();
        popup_->StatusChanged();
    });
    // A press never toggles an item: the list shows a range from the top.
    Bind(wxEVT_LEFT_DOWN, [](wxMouseEvent&) {});
    Bind(wxEVT_LEFT_DCLICK, [](wxMouseEvent&) {});
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
        const UINT command = model_.Release(ItemAt(e));
        if (command) popup_->Send(command);
    });
}

}  // namespace

void ShowUndoPopup(CMainFrame& frame, const CUndoListModel& model, POINT screen) {
    wxWindow* parent = WxWindowOf(&frame);
    if (!wxTheApp || !parent) return;
    auto* popup = new UndoPopup(frame, parent, model);
    popup->SetAnchor(wxPoint(screen.x, screen.y));
    popup->Position(wxPoint(screen.x, screen.y), wxSize(0, 0));
    popup->Bind(wxEVT_CHAR_HOOK, &UndoPopup::OnKey, popup);
    popup->Popup();
}
