// The peer of a list view: a wxListCtrl in report or list mode that shows the items of
// its CListCtrl and reports what the user does to it.
#include <wx/artprov.h>
#include <wx/dataobj.h>
#include <wx/dnd.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>

#include <algorithm>
#include <vector>

#include "platform/ui/ListCtrl.h"
#include "platform/ui/wx/WxPeer.h"

namespace wxui {

namespace {

// Turns the wxListCtrl's events into the owner's Peer* calls and applies the owner's List* calls
// to the control; syncing_ keeps state changes made here from being reported back to the owner.
class WxListPeer : public WxPeer, public IListCtrlPeer {
public:
    WxListPeer(WxHost& host, wxListCtrl* list, CListCtrl* wnd)
        : WxPeer(host, list, wnd, WindowKind::ListView), list_(list), owner_(wnd), virtual_(list->IsVirtual()) {
        // The order of these images gives the index that ListInsert passes as int(icon) and
        // OnGetItemImage returns; the hard disk image sits at both index 1 and index 4.
        icons_.Create(16, 16, true);
        for (const char* art : {wxART_GO_HOME, wxART_HARDDISK, wxART_FOLDER, wxART_NORMAL_FILE, wxART_HARDDISK})
            icons_.Add(wxArtProvider::GetBitmap(art, wxART_LIST, wxSize(16, 16)));
        // SetImageList does not take ownership, so the list stays a member that lives as long as
        // the peer.
        list_->SetImageList(&icons_, wxIMAGE_LIST_SMALL);
        list_->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
            e.Skip();
            const wxSize s = list_->GetClientSize();
            // The owner gets the client area as a WM_SIZE, for example 300×200 as MAKELPARAM(300,
            // 200).
            Send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(s.x, s.y));
        });
        list_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) {
            e.Skip();
            // While ListSetState or Reselect sets states, the events they cause must not reach the
            // owner again as user actions.
            if (syncing_) return;
            // In a virtual list the whole selection is read back from the control, with the
            // event's row as the mark.
            if (virtual_)
                TakeSelection(int(e.GetIndex()));
            else
                owner_->PeerSelected(int(e.GetIndex()), true);
        });
        list_->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent& e) {
            e.Skip();
            if (syncing_) return;
            if (virtual_)
                TakeSelection(-1);
            else
                owner_->PeerSelected(int(e.GetIndex()), false);
        });
        list_->Bind(wxEVT_LIST_ITEM_FOCUSED, [this](wxListEvent& e) {
            e.Skip();
            if (syncing_) return;
            owner_->PeerFocused(int(e.GetIndex()));
            // A focus move in a virtual list can change the selection without a selection event,
            // so it is read again with no known mark.
            if (virtual_) TakeSelection(-1);
        });
        list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { owner_->PeerActivate(int(e.GetIndex())); });
        list_->Bind(wxEVT_LIST_KEY_DOWN, [this](wxListEvent& e) {
            const UINT vk = VirtualKey(e.GetKeyCode());
            // A key with no virtual key code, or one the owner does not handle, goes on to the
            // control's default handling.
            if (!vk || !owner_->PeerKeyDown(vk)) e.Skip();
        });
        list_->Bind(wxEVT_LIST_BEGIN_LABEL_EDIT, [this](wxListEvent& e) {
            // If the owner refuses, the in-place editor does not open.
            if (!owner_->PeerBeginEdit(int(e.GetIndex()))) e.Veto();
        });
        list_->Bind(wxEVT_LIST_END_LABEL_EDIT, [this](wxListEvent& e) {
            std::optional<std::string> text;
            if (!e.IsEditCancelled()) text = FromWxString(e.GetLabel());
            // Once the editor is gone: the owner may fill the list again.
            const int index = int(e.GetIndex());
            // The control never stores the edited label itself; the owner decides the text later
            // through PeerEndEdit and ListSetText.
            e.Veto();
            // The deferred call runs after this event is done, so it checks the token first and
            // does nothing once the owner is gone.
            std::weak_ptr<int> alive = owner_->AliveToken();
            list_->CallAfter([this, alive, index, text] {
                if (!alive.expired()) owner_->PeerEndEdit(index, text);
            });
        });
        list_->Bind(wxEVT_LIST_BEGIN_DRAG, [this](wxListEvent& e) { owner_->PeerBeginDrag(int(e.GetIndex())); });
        // While the owner holds the mouse (a drag of rows) the list itself gets it.
        for (UINT message : {WM_MOUSEMOVE, WM_LBUTTONUP})
            list_->Bind(message == WM_MOUSEMOVE ? wxEVT_MOTION : wxEVT_LEFT_UP, [this, message](wxMouseEvent& e) {
                e.Skip();
                Send(message, 0, MAKELPARAM(e.GetX(), e.GetY()));
            });
        // Clicks and the wheel reach the list's inner window (not its header).
        for (wxWindow* inner : list_->GetChildren()) {
            // The header is found by its class name; only the other children get the click, move
            // and wheel bindings.
            if (inner->GetClassInfo() && wxString(inner->GetClassInfo()->GetClassName()) == "wxListHeaderWindow") continue;
            inner->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
                e.Skip();
                std::weak_ptr<int> alive = owner_->AliveToken();
                // PeerClick runs later, after the control has finished with the button press.
                list_->CallAfter([this, alive] {
                    if (!alive.expired()) owner_->PeerClick();
                });
            });
            // Moves and the release, in the list's client coordinates, for owners that
            // drag rows within the list (GTK keeps them with this window while the button is held).
            auto mouse = [this, inner](UINT message) {
                return [this, inner, message](wxMouseEvent& e) {
                    e.Skip();
                    // Event positions are in the inner window's coordinates. Adding its offset
                    // gives list client coordinates, which ListHitTest undoes.
                    const wxPoint p = inner->GetPosition() + e.GetPosition();
                    Send(message, 0, MAKELPARAM(p.x, p.y));
                };
            };
            inner->Bind(wxEVT_MOTION, mouse(WM_MOUSEMOVE));
            inner->Bind(wxEVT_LEFT_UP, mouse(WM_LBUTTONUP));
            inner->Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent& e) {
                // The rotation is scaled to WHEEL_DELTA units: a rotation of 240 with a delta of
                // 120 gives 2·WHEEL_DELTA, and a zero delta gives 0. The WORD cast keeps negative
                // values in two's complement in the high word.
                const int delta = e.GetWheelDelta() ? e.GetWheelRotation() * WHEEL_DELTA / e.GetWheelDelta() : 0;
                const wxPoint s = wxGetMousePosition();
                if (!owner_->PeerMouseWheel(MAKEWPARAM(0, static_cast<WORD>(delta)), MAKELPARAM(s.x, s.y))) e.Skip();
            });
        }
    }

    void ListSetColumns(const std::vector<std::pair<std::string, int>>& columns, const std::vector<int>& formats) override {
        // Only the report view has columns; in list mode the call does nothing.
        if (!list_->InReportView()) return;
        while (list_->GetColumnCount() > 0) list_->DeleteColumn(0);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            // A column with no entry in formats is left-aligned.
            const bool right = i < formats.size() && formats[i] == LVCFMT_RIGHT;
            list_->InsertColumn(long(i), ToWxString(columns[i].first), right ? wxLIST_FORMAT_RIGHT : wxLIST_FORMAT_LEFT,
                                columns[i].second);
        }
    }
    void ListInsert(int index, const std::vector<std::string>& texts, ListIcon icon) override {
        // A virtual list only learns the new count. Inserting at 2 into 5 rows gives count 6, so
        // rows 2..5 are reselected from the owner.
        if (virtual_) {
            const int count = owner_->GetItemCount();
            list_->SetItemCount(count);
            // The window's selection does not move with the rows after an insert.
            if (index < count - 1) Reselect(index, count - 1);
            return;
        }
        // With no texts the row gets an empty label; further texts fill columns 1 and up.
        const long at = list_->InsertItem(index, ToWxString(texts.empty() ? std::string() : texts[0]), int(icon));
        for (std::size_t c = 1; c < texts.size(); ++c) list_->SetItem(at, int(c), ToWxString(texts[c]));
    }
    void ListDelete(int index) override {
        list_->DeleteItem(index);
        // Rows after the deleted one moved up, so in a virtual list the control's selection is
        // rebuilt from the owner's up to the last row.
        if (virtual_ && index < owner_->GetItemCount()) Reselect(index, owner_->GetItemCount() - 1);
    }
    void ListDeleteAll() override { list_->DeleteAllItems(); }
    void ListSetText(int index, int column, const std::string& text) override {
        // A virtual list asks the owner for its text when it draws, so a redraw of the row is
        // enough.
        if (virtual_)
            list_->RefreshItem(index);
        else
            list_->SetItem(index, column, ToWxString(text));
    }
    void ListSetState(int index, bool selected, bool focused) override {
        syncing_ = true;
        // Both bits are in the mask, so a false value clears the state rather than leaving it.
        list_->SetItemState(index, (selected ? wxLIST_STATE_SELECTED : 0) | (focused ? wxLIST_STATE_FOCUSED : 0),
                            wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        syncing_ = false;
    }
    void ListSetExtendedStyle(DWORD exStyle) override {
        // Only the rule bits are cleared and set; every other style flag stays.
        long style = list_->GetWindowStyleFlag() & ~(wxLC_HRULES | wxLC_VRULES);
        if (exStyle & LVS_EX_GRIDLINES) style |= wxLC_HRULES | wxLC_VRULES;
        list_->SetWindowStyleFlag(style);  // full-row selection is how wx's report view selects anyway
    }
    void ListEditLabel(int index) override { list_->EditLabel(index); }
    int ListTextWidth(const std::string& text) override { return list_->GetTextExtent(ToWxString(text)).x; }
    int ListHitTest(POINT point) override {
        int flags = 0;
        // The generic list hit-tests in its inner window's coordinates.
        wxPoint p(point.x, point.y);
        // The offset of the first child that is not the header is taken off, the reverse of the
        // mouse forwarding above.
        for (wxWindow* inner : list_->GetChildren())
            if (inner->GetClassInfo() && wxString(inner->GetClassInfo()->GetClassName()) != "wxListHeaderWindow") {
                p -= inner->GetPosition();
                break;
            }
        const long row = list_->HitTest(p, flags);
        // A point that is not on a row, such as the empty area below the last row, gives -1.
        return (flags & wxLIST_HITTEST_ONITEM) ? int(row) : -1;
    }
    void ListReportSelection() override {
        if (!virtual_ || syncing_) return;
        const long focused = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
        // The focused row is the mark only when it is also selected; otherwise no mark is given.
        TakeSelection(focused >= 0 && list_->GetItemState(focused, wxLIST_STATE_SELECTED) ? int(focused) : -1);
    }
    void ListSetDropHighlight(int index, bool on) override {
        list_->SetItemState(index, on ? wxLIST_STATE_DROPHILITED : 0, wxLIST_STATE_DROPHILITED);
    }
    bool ListDragFiles(const std::vector<std::string>& paths) override {
        wxFileDataObject data;  // text/uri-list on this platform
        for (const std::string& path : paths) data.AddFile(ToWxString(path));
        wxDropSource source(data, list_);
        // The result of the drag is not looked at; the call always reports true.
        source.DoDragDrop(wxDrag_CopyOnly);
        return true;
    }

private:
    // A virtual window changes the selection of many rows without telling each (a click
    // clears the others silently): the object takes the window's selection whole.
    // `mark`: the row the user selected, -1 when not known.
    void TakeSelection(int mark) {
        // Deselections go first, then new selections other than the mark, then the mark. The mark
        // is selected last, or only made the selection mark if it was already selected.
        const int count = owner_->GetItemCount();
        std::vector<int> selected;
        // Selected holds every row that is selected on either side, so the rows that differ are
        // all among them.
        for (int i : Selected(0, count - 1)) {
            const bool on = list_->GetItemState(i, wxLIST_STATE_SELECTED) != 0;
            if (!on && owner_->GetItemState(i, LVNI_SELECTED)) owner_->PeerSelected(i, false);
            if (on && !owner_->GetItemState(i, LVNI_SELECTED)) selected.push_back(i);
        }
        for (int i : selected)
            if (i != mark) owner_->PeerSelected(i, true);
        // A mark outside 0..count-1, including -1, is not applied.
        if (mark >= 0 && mark < count) {
            if (!owner_->GetItemState(mark, LVNI_SELECTED))
                owner_->PeerSelected(mark, true);
            else
                owner_->SetSelectionMark(mark);
        }
    }
    // The rows in [from, to] selected in the window or in the object, ascending: only
    // these can differ (asking the window row by row is slow on long lists).
    std::vector<int> Selected(int from, int to) const {
        std::vector<int> rows;
        // Starting after from-1 begins the search at from; with from 0 it starts at -1, the start
        // of the list.
        for (long i = list_->GetNextItem(from - 1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i >= 0 && i <= to;
             i = list_->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
            rows.push_back(int(i));
        for (int i = owner_->GetNextItem(from - 1, LVNI_SELECTED); i >= 0 && i <= to; i = owner_->GetNextItem(i, LVNI_SELECTED))
            rows.push_back(i);
        // The rows of both sides are merged and sorted, and a row selected on both sides stays
        // once.
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        return rows;
    }
    // The window's selection of rows [from, to] from the object's.
    void Reselect(int from, int to) {
        // syncing_ keeps the SELECTED and DESELECTED events from these changes from calling
        // TakeSelection.
        syncing_ = true;
        for (int i : Selected(from, to))
            list_->SetItemState(i, owner_->GetItemState(i, LVNI_SELECTED) ? wxLIST_STATE_SELECTED : 0,
                                wxLIST_STATE_SELECTED);
        syncing_ = false;
        // The rows are redrawn because their contents moved even where the selection did not
        // change.
        list_->RefreshItems(from, to);
    }

    wxListCtrl* list_;
    CListCtrl* owner_;
    wxImageList icons_;
    // True while this peer is setting item states itself.
    bool syncing_ = false;
    // Set from the control at construction and never changed afterwards.
    bool virtual_ = false;
};

// A report list whose rows come from its CListCtrl as they are drawn.
class WxVirtualList : public wxListCtrl {
public:
    // wxLC_VIRTUAL is always added, so rows are drawn from the owner and never stored in the
    // control.
    WxVirtualList(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style, CListCtrl* owner)
        : wxListCtrl(parent, id, pos, size, style | wxLC_VIRTUAL), owner_(owner) {}

protected:
    wxString OnGetItemText(long item, long column) const override {
        return ToWxString(owner_->GetItemText(int(item), int(column)));
    }
    // The owner's icon is used as an index into the peer's image list.
    int OnGetItemImage(long item) const override { return int(owner_->GetItemIcon(int(item))); }

private:
    CListCtrl* owner_;
};

}  // namespace

WxPeer* CreateListPeer(WxHost& host, CWnd& wnd, const WindowCreate& p, wxWindow* parent) {
    auto* owner = dynamic_cast<CListCtrl*>(&wnd);
    // A window that is not a CListCtrl, or a missing parent, creates no peer.
    if (!owner || !parent) return nullptr;
    // The two low style bits select the view: LVS_LIST gives list mode, every other value gives
    // report mode.
    long style = (p.style & 3) == LVS_LIST ? wxLC_LIST : wxLC_REPORT;
    if (p.style & LVS_SINGLESEL) style |= wxLC_SINGLE_SEL;
    if (p.style & LVS_EDITLABELS) style |= wxLC_EDIT_LABELS;
    if (p.style & LVS_NOCOLUMNHEADER) style |= wxLC_NO_HEADER;
    const wxRect r = ToWxRect(p.rect);
    wxListCtrl* list = nullptr;
    // Owner data is honoured only in report view; in list mode the control is an ordinary one that
    // ListInsert fills.
    if ((p.style & LVS_OWNERDATA) && (style & wxLC_REPORT))
        list = new WxVirtualList(parent, ToWxId(p.id), r.GetPosition(), r.GetSize(), style | wxBORDER_THEME, owner);
    else
        list = new wxListCtrl(parent, ToWxId(p.id), r.GetPosition(), r.GetSize(), style | wxBORDER_THEME);
    // The control is created visible, so it is hidden unless WS_VISIBLE was asked for.
    if (!(p.style & WS_VISIBLE)) list->Hide();
    auto* peer = new WxListPeer(host, list, owner);
    // The window takes the peer, which the function also returns.
    wnd.AttachPeer(peer);
    return peer;
}

}  // namespace wxui
