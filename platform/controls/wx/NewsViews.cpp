// The wx views of the news feed and the link text.
#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include "platform/controls/NewsControls.h"
#include "platform/controls/wx/ControlViews.h"
#include "platform/ui/wx/WxSupport.h"

namespace {

// The link colour shared by the feed and the link text.
const wxColour kLinkBlue(0, 0, 238);


// The current channel's items one per row, as links; updates bold.
class NewsFeedView : public ControlView {
public:
    NewsFeedView(NewsFeedControl& c, wxWindow* parent, const RECT& r, int id, DWORD style)
        : ControlView(c, parent, r, id, style), news_(c) {
        // The hand cursor covers the whole feed area, not just the drawn text.
        SetCursor(wxCursor(wxCURSOR_HAND));
    }

protected:
    void Paint(wxDC& dc) override {
        dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
        dc.Clear();
        // Each visible item takes one fixed-height row from the top; rows beyond the window's
        // height are simply cut off by the window.
        const int rowHeight = NewsFeedModel::kRowHeight;
        int y = 0;
        for (const news::Item& item : news_.Model().Visible()) {
            wxFont font = GetFont();
            font.SetUnderlined(true);
            // Only a kind that is exactly "Update" is drawn bold.
            if (item.kind == "Update") font.SetWeight(wxFONTWEIGHT_BOLD);
            dc.SetFont(font);
            dc.SetTextForeground(kLinkBlue);
            // An item with no text shows its target instead.
            const wxString text = ToWxString(item.text.empty() ? item.target : item.text);
            // Centres the text in its row; for example, a 20-px row with 14-px text draws it 3 px
            // below the row's top.
            dc.DrawText(text, 2, y + (rowHeight - dc.GetTextExtent(text).y) / 2);
            y += rowHeight;
        }
    }

private:
    NewsFeedControl& news_;
};

// The text before and after the link plain, the link blue and underlined.
class LinkTextView : public ControlView {
public:
    LinkTextView(LinkTextControl& c, wxWindow* parent, const RECT& r, int id, DWORD style)
        : ControlView(c, parent, r, id, style), link_(c) {
        SetCursor(wxCursor(wxCURSOR_HAND));
    }

protected:
    void Paint(wxDC& dc) override {
        dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
        dc.Clear();
        const LinkTextParts& parts = link_.Parts();
        int x = 0;
        const int height = GetClientSize().y;
        // Draws one part at the current x and moves x past it, so the three parts run on in a
        // single line; an empty part is skipped and adds no width.
        auto draw = [&](const std::string& s, bool link) {
            if (s.empty()) return;
            wxFont font = GetFont();
            font.SetUnderlined(link);
            dc.SetFont(font);
            // Plain parts use the system window-text colour rather than the parent's foreground.
            dc.SetTextForeground(link ? kLinkBlue : wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
            const wxString text = ToWxString(s);
            const wxSize size = dc.GetTextExtent(text);
            dc.DrawText(text, x, (height - size.y) / 2);
            x += size.x;
        };
        draw(parts.before, false);
        draw(parts.link, true);
        draw(parts.after, false);
    }

private:
    LinkTextControl& link_;
};

}  // namespace

void RegisterNewsControlViews() {
    RegisterControlView(CLSID_NewsFeedCtrl, ViewFactory<NewsFeedView, NewsFeedControl>());
    RegisterControlView(CLSID_LinkTextCtrl, ViewFactory<LinkTextView, LinkTextControl>());
}
