// The peer of a toolbar of a toolbar resource: its buttons with the images of the
// strip, docked in its frame.
#include <algorithm>
#include <map>

#include <wx/aui/auibar.h>
#include <wx/image.h>
#include <wx/panel.h>

#include "platform/ui/Resources.h"
#include "platform/ui/wx/WxFramePeer.h"

namespace wxui {

namespace {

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

}  // namespace

WxPeer* CreateToolBarPeer(WxHost& host, CWnd& wnd, const WindowCreate& p, WxFramePeer& frame) {
    const ToolbarResource* res = p.resourceId ? AppResources().FindToolbar(p.resourceId) : nullptr;
    wxWindow* bar = nullptr;
    if (res) {
        auto* tb = new wxAuiToolBar(frame.Window(), ToWxId(p.id), wxDefaultPosition, wxDefaultSize,
                                    wxAUI_TB_DEFAULT_STYLE | wxAUI_TB_GRIPPER);
        tb->SetExtraStyle(tb->GetExtraStyle() | wxWS_EX_PROCESS_UI_UPDATES);
        wxImage strip;
        std::string path = AppResources().BitmapPath(p.resourceId);
        if (!path.empty()) strip.LoadFile(ToWxString(path));
        const int w = res->buttonSize.cx, h = res->buttonSize.cy;
        // Screens above 96 pixels per inch get images one and a half times as large:
        // the large strip when there is one, else the normal one scaled.
        const bool large = host.LogicalDpi() > 96;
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
        bar = new wxPanel(frame.Window(), ToWxId(p.id));
    }
    auto* peer = new WxToolBarPeer(host, bar, &wnd);
    peer->BindMessages(false);
    wnd.AttachPeer(peer);
    frame.AddToolBarPane(bar, wxString::Format("bar%d", p.id), ToWxString(p.text));
    return peer;
}

}  // namespace wxui
