// CListCtrl: the list view of the window layer (report and list mode), in place of the
// common control. The object holds the items (texts per column, data, small icon,
// selected and focused state), so lists work and are tested without a display; the
// windowing layer's peer (IListCtrlPeer) shows them and reports what the user does.
//
// Notifications go as WM_NOTIFY (wParam the list's id, lParam an NMLISTVIEW*) first to
// the list's own reflection handler (SetReflect), then, unless it handled them, to the
// parent. The result of WM_NOTIFY answers LVN_BEGINLABELEDIT (non-zero: no editing) and
// LVN_ENDLABELEDIT (non-zero: the label takes the new text).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Wnd.h"

constexpr UINT WM_NOTIFY = 0x004E;

struct NMHDR {
    HWND hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    int code = 0;
};

// What a list reports, with the item it concerns (-1: none).
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem = -1;
    UINT wVKey = 0;                  // LVN_KEYDOWN
    std::optional<std::string> text;  // LVN_ENDLABELEDIT: the new label, none when cancelled
    std::intptr_t lParam = 0;         // LVN_DELETEITEM: the item's data
};

constexpr int NM_CLICK = -2;
constexpr int LVN_ITEMCHANGED = -101;
constexpr int LVN_DELETEITEM = -103;
constexpr int LVN_BEGINDRAG = -109;
constexpr int LVN_ITEMACTIVATE = -114;  // double click or Enter
constexpr int LVN_KEYDOWN = -155;
constexpr int LVN_BEGINLABELEDIT = -175;
constexpr int LVN_ENDLABELEDIT = -176;

constexpr DWORD LVS_REPORT = 0x0001;
constexpr DWORD LVS_LIST = 0x0003;
constexpr DWORD LVS_SINGLESEL = 0x0004;
constexpr DWORD LVS_EDITLABELS = 0x0200;
// Report mode for long lists: the window asks the object for the rows it shows instead
// of holding a copy of every row (filling 100 000 rows into the window took seconds).
constexpr DWORD LVS_OWNERDATA = 0x1000;
constexpr DWORD LVS_NOCOLUMNHEADER = 0x4000;
constexpr DWORD LVS_EX_GRIDLINES = 0x0001;
constexpr DWORD LVS_EX_FULLROWSELECT = 0x0020;
constexpr int LVCFMT_LEFT = 0x0000;
constexpr int LVCFMT_RIGHT = 0x0001;
constexpr UINT LVNI_FOCUSED = 0x0001;
constexpr UINT LVNI_SELECTED = 0x0002;

// The small icons a list can show, from the desktop's icon theme.
enum class ListIcon { None = -1, Home, Drive, Folder, File, Computer };

class CListCtrl;

// The windowing layer's list. Every call mirrors a change the object already made.
class IListCtrlPeer {
public:
    virtual ~IListCtrlPeer() = default;
    // `formats`: LVCFMT_* per column.
    virtual void ListSetColumns(const std::vector<std::pair<std::string, int>>& columns, const std::vector<int>& formats) = 0;
    virtual void ListInsert(int index, const std::vector<std::string>& texts, ListIcon icon) = 0;
    virtual void ListDelete(int index) = 0;
    virtual void ListDeleteAll() = 0;
    virtual void ListSetText(int index, int column, const std::string& text) = 0;
    virtual void ListSetState(int index, bool selected, bool focused) = 0;
    virtual void ListSetExtendedStyle(DWORD exStyle) = 0;
    virtual void ListEditLabel(int index) = 0;
    // Runs the drag of files out of the list (copy only); false when it could not start.
    virtual bool ListDragFiles(const std::vector<std::string>& paths) = 0;
    // The row at a point of the list's client area, -1 when none.
    virtual int ListHitTest(POINT) { return -1; }
    // Pixels `text` takes in the list's font; 0 where nothing is drawn.
    virtual int ListTextWidth(const std::string&) { return 0; }
    // The drop-target look of a row while rows are dragged within the list.
    virtual void ListSetDropHighlight(int, bool) {}
    // Reports the rows selected on screen that the peer has not reported yet (a window
    // that selects a range without naming each row); asked before the object acts on
    // what the user did.
    virtual void ListReportSelection() {}
};

class CListCtrl : public CWnd {
public:
    // LVS_* in `style` (with the WS_* styles).
    bool Create(DWORD style, const RECT& rect, CWnd* parent, int id);
    DWORD GetStyle() const { return style_; }

    // Columns (report mode).
    // `format`: LVCFMT_LEFT or LVCFMT_RIGHT, how the column's texts are aligned.
    int InsertColumn(int index, const std::string& heading, int width, int format = LVCFMT_LEFT);
    int GetColumnCount() const { return int(columns_.size()); }
    const std::string& GetColumnHeading(int i) const { return columns_[std::size_t(i)].first; }
    int GetColumnWidth(int i) const { return columns_[std::size_t(i)].second; }
    // Pixels `text` takes in the list's font (0 without a window on screen): a column
    // wide enough for its texts is this plus a margin.
    int GetStringWidth(const std::string& text) const;
    int GetColumnFormat(int i) const { return formats_[std::size_t(i)]; }
    void SetExtendedStyle(DWORD exStyle);
    DWORD GetExtendedStyle() const { return exStyle_; }

    // Items.
    int GetItemCount() const { return int(items_.size()); }
    // Inserts before `index` (at the end when beyond); returns where it went.
    int InsertItem(int index, const std::string& text, ListIcon icon = ListIcon::None);
    // An item with the texts of its columns and its data in one step: a list filled with
    // many rows takes them without a copy or a call per column.
    int InsertRow(int index, std::vector<std::string> texts, std::intptr_t data, ListIcon icon = ListIcon::None);
    bool SetItemText(int index, int column, const std::string& text);
    std::string GetItemText(int index, int column) const;
    bool SetItemData(int index, std::intptr_t data);
    std::intptr_t GetItemData(int index) const;
    ListIcon GetItemIcon(int index) const;
    // LVN_DELETEITEM for each item (when asked for), then they are gone.
    bool DeleteItem(int index);
    void DeleteAllItems();
    // Owners that keep something per item ask for LVN_DELETEITEM (off by default: a
    // notification per item costs more than refilling a long list otherwise does).
    void SetNotifyDeletions(bool on) { notifyDeletions_ = on; }

    // Selection and focus.
    bool SetItemState(int index, UINT state, UINT mask);  // LVNI_SELECTED | LVNI_FOCUSED
    UINT GetItemState(int index, UINT mask) const;
    int GetSelectedCount() const;
    // The next item after `start` (-1: from the top) with all of `flags`; -1 when none.
    int GetNextItem(int start, UINT flags) const;
    std::vector<int> GetSelectedItems() const;
    int GetSelectionMark() const { return mark_; }
    void SetSelectionMark(int index) { mark_ = index; }
    // The row at `point` (client coordinates), -1 when none or without a window.
    int HitTest(POINT point) const;
    // Marks a row as the target of a drag within the list.
    void SetDropHighlight(int index, bool on);

    // Label editing (LVS_EDITLABELS): LVN_BEGINLABELEDIT, then, when the user is done,
    // LVN_ENDLABELEDIT. Keys typed meanwhile belong to the editor.
    bool EditLabel(int index);
    bool IsEditingLabel() const { return editing_ >= 0; }

    // Dragging files out (the owner calls it on LVN_BEGINDRAG).
    bool DragFiles(const std::vector<std::string>& paths);
    const std::vector<std::string>& LastDraggedFiles() const { return lastDrag_; }

    // Reflection: notifications reach this first; true handles them (`result` answers).
    void SetReflect(std::function<bool(NMLISTVIEW&, LRESULT& result)> reflect) { reflect_ = std::move(reflect); }

    // What the user did, reported by the peer (and done by tests without a display).
    void PeerSelected(int index, bool selected);
    void PeerFocused(int index);
    void PeerClick();
    void PeerActivate(int index);
    // True when the owner handled the key.
    bool PeerKeyDown(UINT vk);
    // False refuses the edit.
    bool PeerBeginEdit(int index);
    // False refuses the new text (the editor keeps the old label).
    bool PeerEndEdit(int index, std::optional<std::string> text);
    void PeerBeginDrag(int index);
    // The wheel turned over the list: offered to PreTranslateMessage of the list and its
    // parents, as keys are; true when one of them took it.
    bool PeerMouseWheel(WPARAM wParam, LPARAM lParam);
    // The user's way in one call: a click selecting exactly `index` (-1: on no item).
    void UserClick(int index);
    void UserSelect(const std::vector<int>& indexes);

    void OnDestroy() override;

private:
    struct Item {
        std::vector<std::string> texts;
        std::intptr_t data = 0;
        ListIcon icon = ListIcon::None;
        bool selected = false;
    };
    IListCtrlPeer* ListPeer() const { return GetPeer() ? listPeer_ : nullptr; }
    bool Valid(int i) const { return i >= 0 && i < GetItemCount(); }
    LRESULT Notify(int code, int item, UINT key = 0, std::optional<std::string> text = std::nullopt,
                   std::intptr_t data = 0);
    void TakeShownSelection();

    DWORD style_ = 0;
    DWORD exStyle_ = 0;
    std::vector<std::pair<std::string, int>> columns_;
    std::vector<int> formats_;
    std::vector<Item> items_;
    int focus_ = -1;
    int mark_ = -1;
    int editing_ = -1;
    std::vector<std::string> lastDrag_;
    std::function<bool(NMLISTVIEW&, LRESULT&)> reflect_;
    IListCtrlPeer* listPeer_ = nullptr;  // the peer as a list, looked up once
    bool notifyDeletions_ = false;
};
