// The peer of a status bar: fields sized by their default texts, one stretched; a
// progress bar can sit in a field.
#include <algorithm>
#include <map>
#include <vector>

#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/statusbr.h>

#include "platform/ui/Frame.h"
#include "platform/ui/wx/WxPeer.h"

namespace wxui {

namespace {

// Keeps two width lists: `widths_`, the widths the default texts give, and `applied_`, what the
// bar was last given. The fit is always worked out again from `widths_`, so a progress pane that
// gave way grows back once the stretched text is shorter.
class WxStatusPeer : public WxPeer, public IStatusBarPeer {
public:
    WxStatusPeer(WxHost& host, wxStatusBar* bar, CWnd* wnd) : WxPeer(host, bar, wnd, WindowKind::StatusBar), bar_(bar) {
        // Runs on every resize because the free room for the stretched pane changes, and the
        // gauges must follow their fields' new rectangles.
        bar_->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
            e.Skip();
            FitWidths();
            PlaceGauges();
        });
    }
    // `sizeTexts` must have at least as many entries as `ids`. Old gauges are destroyed because
    // the fields are replaced. Width -1 makes a field share the free room; an empty size text
    // gives 80 px. For example, with stretch 0 and texts "", "CAP" (30 px), "" the widths are {-1,
    // 42, 80}.
    void SetPanes(const std::vector<UINT>& ids, const std::vector<std::string>& sizeTexts, int stretch) override {
        for (auto& [i, g] : gauges_) g->Destroy();
        gauges_.clear();
        // A bar with no ids still keeps one field.
        int n = std::max<int>(1, static_cast<int>(ids.size()));
        widths_.assign(n, -1);
        for (int i = 0; i < static_cast<int>(ids.size()); ++i) {
            if (i == stretch) continue;
            int w = bar_->GetTextExtent(ToWxString(sizeTexts[i])).x + 12;
            widths_[i] = sizeTexts[i].empty() ? 80 : w;
        }
        // With no stretch index, a leading separator pane stretches, but `stretch_` stays -1, so
        // FitWidths leaves it alone.
        if (stretch < 0 && !ids.empty() && ids[0] == ID_SEPARATOR) widths_[0] = -1;
        stretch_ = stretch;
        applied_ = widths_;
        bar_->SetFieldsCount(n, widths_.data());
        for (int i = 0; i < static_cast<int>(ids.size()); ++i) bar_->SetStatusText(ToWxString(sizeTexts[i]), i);
    }
    void SetPaneText(int index, const std::string& text) override {
        if (index >= bar_->GetFieldsCount()) return;
        bar_->SetStatusText(ToWxString(text), index);
        // The stretched pane's wanted width depends on its text, so each new text there is fitted
        // again.
        if (index == stretch_) {
            FitWidths();
            PlaceGauges();
        }
    }
    std::string GetPaneText(int index) override {
        return index < bar_->GetFieldsCount() ? FromWxString(bar_->GetStatusText(index)) : std::string();
    }
    // A `max` of 0 or less removes the field's gauge. A new gauge blanks the field's text, and
    // `value` is clamped: 150 of 100 shows 100.
    void SetPaneProgress(int index, int max, int value) override {
        auto it = gauges_.find(index);
        if (max <= 0) {
            if (it != gauges_.end()) {
                it->second->Destroy();
                gauges_.erase(it);
                FitWidths();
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
        // Refitting is only needed when the set of gauges changed.
        if (it == gauges_.end()) FitWidths();
        PlaceGauges();
    }

private:
    // The stretched pane shows its whole text (a task's name with how to cancel it)
    // where the bar is too narrow for that and the default widths: a progress bar's
    // pane gives way first, as a shorter bar still reads.
    void FitWidths() {
        if (stretch_ < 0 || stretch_ >= bar_->GetFieldsCount() || int(widths_.size()) != bar_->GetFieldsCount()) return;
        std::vector<int> widths = widths_;
        const int wanted = bar_->GetTextExtent(bar_->GetStatusText(stretch_)).x + 16;
        int fixed = 0;
        for (int w : widths) fixed += std::max(w, 0);
        // Stretched fields (-1) count as 0 in `fixed`. For example, with a client width of 400,
        // widths {-1, 42, 200} and a wanted width of 316, 158 px are missing. The gauge pane gives
        // min(158, 200-80) = 120 and ends at 80.
        int missing = wanted - (bar_->GetClientSize().x - fixed);
        constexpr int kShortestBar = 80;
        for (auto& [i, g] : gauges_)
            if (missing > 0 && i < int(widths.size()) && widths[i] > kShortestBar) {
                const int give = std::min(missing, widths[i] - kShortestBar);
                widths[i] -= give;
                missing -= give;
            }
        // Skips giving the bar the same widths again.
        if (widths == applied_) return;
        applied_ = widths;
        bar_->SetStatusWidths(int(widths.size()), widths.data());
    }
    void PlaceGauges() {
        for (auto& [i, g] : gauges_) {
            wxRect r;
            if (bar_->GetFieldRect(i, r)) g->SetSize(r.Deflate(1, 2));
        }
    }
    wxStatusBar* bar_;
    std::map<int, wxGauge*> gauges_;
    std::vector<int> widths_;  // as the default texts size them
    std::vector<int> applied_;
    int stretch_ = -1;
};

}  // namespace

WxPeer* CreateStatusBarPeer(WxHost& host, CWnd& wnd, const WindowCreate& p, wxWindow* parent) {
    // Style 0 gives the bar none of wx's status-bar styles. Only a frame parent takes it as its
    // own status bar.
    auto* bar = new wxStatusBar(parent, ToWxId(p.id), 0);
    if (auto* frame = dynamic_cast<wxFrame*>(parent)) frame->SetStatusBar(bar);
    auto* peer = new WxStatusPeer(host, bar, &wnd);
    wnd.AttachPeer(peer);
    return peer;
}

}  // namespace wxui
