// The peer of an extended combo box: a read-only owner-drawn combo box that draws each
// entry's small icon at its indentation, then its text.
#include <wx/artprov.h>
#include <wx/dc.h>
#include <wx/odcombo.h>

#include "platform/ui/ComboBoxEx.h"
#include "platform/ui/wx/WxPeer.h"

namespace wxui {

namespace {

// Each indent level moves an entry 10 pixels right in the drop-down list: indent 3 puts its icon
// at rect.x + 2 + 30.
constexpr int kIndentStep = 10;
constexpr int kIcon = 16;

class IconCombo : public wxOwnerDrawnComboBox {
public:
    IconCombo(wxWindow* parent, wxWindowID id, const wxRect& r)
        : wxOwnerDrawnComboBox(parent, id, wxEmptyString, r.GetPosition(), wxSize(r.width, -1), 0, nullptr,
                               wxCB_READONLY) {
        // An entry's icon value indexes these five bitmaps by position, so values 1 and 4 draw the
        // same disk image.
        for (const char* art : {wxART_GO_HOME, wxART_HARDDISK, wxART_FOLDER, wxART_NORMAL_FILE, wxART_HARDDISK})
            icons_.push_back(wxArtProvider::GetBitmap(art, wxART_LIST, wxSize(kIcon, kIcon)));
    }
    // Replaced together with the strings by ComboSetItems; OnDrawItem pairs row i with items[i]
    // and draws nothing for a row past its end.
    std::vector<ComboExItem> items;

protected:
    void OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const override {
        if (item < 0 || std::size_t(item) >= items.size()) return;
        const ComboExItem& entry = items[std::size_t(item)];
        // The box itself shows the entry without its indentation.
        int x = rect.x + 2 + ((flags & wxODCB_PAINTING_CONTROL) ? 0 : entry.indent * kIndentStep);
        // An icon value outside the list, or a bitmap the art provider could not supply, leaves
        // the icon space blank.
        const int icon = int(entry.icon);
        if (icon >= 0 && std::size_t(icon) < icons_.size() && icons_[std::size_t(icon)].IsOk())
            dc.DrawBitmap(icons_[std::size_t(icon)], x, rect.y + (rect.height - kIcon) / 2, true);
        // The text always starts 20 pixels after the icon column, with or without an icon, so
        // texts of the same indent line up.
        x += kIcon + 4;
        dc.DrawText(GetString(unsigned(item)), x, rect.y + (rect.height - dc.GetCharHeight()) / 2);
    }
    // Every row is 20 pixels high: the 16-pixel icon plus 4.
    wxCoord OnMeasureItem(size_t) const override { return kIcon + 4; }

private:
    std::vector<wxBitmap> icons_;
};

class WxComboExPeer : public WxPeer, public IComboBoxExPeer {
public:
    WxComboExPeer(WxHost& host, IconCombo* combo, CComboBoxEx* owner)
        : WxPeer(host, combo, owner, WindowKind::ComboBoxEx), combo_(combo), owner_(owner) {
        // A choice in the list reaches the owner as the newly selected index.
        combo_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { owner_->PeerSelChanged(combo_->GetSelection()); });
    }
    void ComboSetItems(const std::vector<ComboExItem>& items) override {
        combo_->items = items;
        wxArrayString texts;
        for (const ComboExItem& item : items) texts.Add(ToWxString(item.text));
        combo_->Set(texts);
    }
    void ComboSetSelection(int index) override { combo_->SetSelection(index); }

private:
    IconCombo* combo_;
    CComboBoxEx* owner_;
};

}  // namespace

// Answers null, with no peer attached, unless the window is a CComboBoxEx and has a parent; the
// width comes from the rect, the height is wx's default.
WxPeer* CreateComboExPeer(WxHost& host, CWnd& wnd, const WindowCreate& p, wxWindow* parent) {
    auto* owner = dynamic_cast<CComboBoxEx*>(&wnd);
    if (!owner || !parent) return nullptr;
    auto* combo = new IconCombo(parent, ToWxId(p.id), ToWxRect(p.rect));
    if (!(p.style & WS_VISIBLE)) combo->Hide();
    auto* peer = new WxComboExPeer(host, combo, owner);
    wnd.AttachPeer(peer);
    return peer;
}

}  // namespace wxui
