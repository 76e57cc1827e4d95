// The peer of a toolbar of a toolbar resource: its buttons with the images of the
// strip, docked in its frame.
#include <algorithm>
#include <map>

#include <wx/aui/auibar.h>
#include <wx/aui/framemanager.h>
#include <wx/artprov.h>
#include <wx/image.h>
#include <wx/panel.h>

#include "platform/ui/Resources.h"
#include "platform/ui/wx/WxFramePeer.h"

namespace wxui {

namespace {

// The image of `command`: from the bar's own resource first, else from any toolbar
// resource that has the command (a button added by the user). Images follow the
// screen: the large strip (or the normal one scaled) above 96 pixels per inch.
class ToolImages {
public:
    ToolImages(UINT ownResource, bool large) : own_(ownResource), large_(large) {}
    wxBitmap For(UINT command) {
        const ToolbarResource* res = AppResources().FindToolbar(own_);
        if (!res || res->ImageIndex(command) < 0) {
            res = nullptr;
            for (const auto& [id, bar] : AppResources().Toolbars())
                if (bar.ImageIndex(command) >= 0) {
                    res = &bar;
                    break;
                }
        }
        const int w = res ? res->buttonSize.cx : 16, h = res ? res->buttonSize.cy : 15;
        const int lw = w * 3 / 2, lh = h * 3 / 2;
        if (!res) return Blank(large_ ? lw : w, large_ ? lh : h);
        const int index = res->ImageIndex(command);
        const wxImage& largeStrip = Strip(res->largeBitmap);
        const wxImage& strip = Strip(res->id);
        if (large_ && largeStrip.IsOk() && (index + 1) * lw <= largeStrip.GetWidth())
            return wxBitmap(largeStrip.GetSubImage(wxRect(index * lw, 0, lw, std::min(lh, largeStrip.GetHeight()))));
        if (strip.IsOk() && (index + 1) * w <= strip.GetWidth()) {
            wxImage one = strip.GetSubImage(wxRect(index * w, 0, w, std::min(h, strip.GetHeight())));
            if (large_) one.Rescale(lw, lh, wxIMAGE_QUALITY_HIGH);
            return wxBitmap(one);
        }
        return Blank(large_ ? lw : w, large_ ? lh : h);
    }

private:
    // A command no strip has an image for: the toolkit's generic one, so the button shows.
    static wxBitmap Blank(int w, int h) {
        wxBitmap art = wxArtProvider::GetBitmap(wxART_EXECUTABLE_FILE, wxART_TOOLBAR, wxSize(w, h));
        if (art.IsOk()) return art;
        wxImage clear(w, h);
        clear.InitAlpha();
        std::fill(clear.GetAlpha(), clear.GetAlpha() + w * h, 0);
        return wxBitmap(clear);
    }
    const wxImage& Strip(UINT bitmap) {
        auto [it, added] = strips_.try_emplace(bitmap);
        if (added && bitmap) {
            std::string path = AppResources().BitmapPath(bitmap);
            if (!path.empty()) it->second.LoadFile(ToWxString(path));
        }
        return it->second;
    }
    UINT own_;
    bool large_;
    std::map<UINT, wxImage> strips_;
};

// Lays the bar out again; the docking manager keeps a bar's old size until told, which
// would hide the last buttons of a bar that grew (drop-down arrows, added buttons).
void Refit(wxAuiToolBar* tb) {
    tb->Realize();
    tb->Refresh();
    if (wxAuiManager* aui = wxAuiManager::GetManager(tb)) {
        wxAuiPaneInfo& pane = aui->GetPane(tb);
        if (pane.IsOk()) {
            pane.BestSize(tb->GetBestSize()).MinSize(tb->GetMinSize());
            // With a minimum size of its own a pane takes its share of the row's free
            // room: a toolbar given buttons again stretched over the row and pushed the
            // toolbars after it to the far end.
            if (pane.IsToolbar()) pane.dock_proportion = 0;
            aui->Update();
        }
    }
}

void AddButtons(wxAuiToolBar* tb, const std::vector<UINT>& buttons, ToolImages& images) {
    const std::string app = AppName();
    for (UINT id : buttons) {
        if (id == ID_SEPARATOR) {
            tb->AddSeparator();
            continue;
        }
        // The command's string: "status prompt\ntooltip".
        std::string tip = ReplaceAppName(LoadResString(id), app);
        if (auto nl = tip.find('\n'); nl != std::string::npos) tip = tip.substr(nl + 1);
        tb->AddTool(ToWxCommandId(id), wxEmptyString, images.For(id), ToWxString(tip), wxITEM_CHECK);
    }
}

class WxToolBarPeer : public WxPeer, public IToolBarPeer {
public:
    WxToolBarPeer(WxHost& host, wxWindow* bar, CWnd* wnd, UINT resource, WxFramePeer* frame)
        : WxPeer(host, bar, wnd, WindowKind::ToolBar), images_(resource, host.LogicalDpi() > 96), frame_(frame) {}
    // A toolbar destroyed before its frame (a user's toolbar deleted) leaves the frame's
    // docking first, which would lay out the freed window otherwise.
    void Destroy() override {
        if (dying_) return;
        if (frame_) frame_->PaneGone(window_);
        WxPeer::Destroy();
    }
    void SetDropDown(UINT command, std::function<void(POINT)> onDropDown) override {
        auto* tb = dynamic_cast<wxAuiToolBar*>(window_);
        if (!tb) return;
        int id = ToWxCommandId(command);
        // Only plain buttons take a drop-down arrow; such a button shows no check mark.
        if (wxAuiToolBarItem* item = tb->FindTool(id)) item->SetKind(wxITEM_NORMAL);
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
        Refit(tb);
    }
    void SetButtons(const std::vector<UINT>& buttons) override {
        auto* tb = dynamic_cast<wxAuiToolBar*>(window_);
        if (!tb) return;
        tb->ClearTools();
        AddButtons(tb, buttons, images_);
        for (auto it = dropDowns_.begin(); it != dropDowns_.end();) {
            if (wxAuiToolBarItem* item = tb->FindTool(it->first)) {
                item->SetKind(wxITEM_NORMAL);
                tb->SetToolDropDown(it->first, true);
                ++it;
            } else {
                it = dropDowns_.erase(it);
            }
        }
        Refit(tb);
    }
    void SetButtonText(UINT command, const std::string& text) override {
        auto* tb = dynamic_cast<wxAuiToolBar*>(window_);
        wxAuiToolBarItem* item = tb ? tb->FindTool(ToWxCommandId(command)) : nullptr;
        if (!item) return;
        item->SetLabel(ToWxString(text));
        // Labels beside the images; buttons without one keep their size.
        if (!text.empty()) tb->SetWindowStyleFlag(tb->GetWindowStyleFlag() | wxAUI_TB_TEXT | wxAUI_TB_HORZ_LAYOUT);
        Refit(tb);
    }
    int BarHeight() override { return window_->GetBestSize().y; }
    ToolImages& Images() { return images_; }

private:
    std::map<int, std::function<void(POINT)>> dropDowns_;
    bool bound_ = false;
    ToolImages images_;
    WxFramePeer* frame_;
};

}  // namespace

}  // namespace wxui

wxBitmap ToolbarCommandImage(UINT command) {
    wxui::ToolImages images(0, false);
    return images.For(command);
}

namespace wxui {

WxPeer* CreateToolBarPeer(WxHost& host, CWnd& wnd, const WindowCreate& p, WxFramePeer& frame) {
    const ToolbarResource* res = p.resourceId ? AppResources().FindToolbar(p.resourceId) : nullptr;
    wxWindow* bar = nullptr;
    WxToolBarPeer* peer = nullptr;
    // Without a resource: a user's toolbar, empty until given buttons.
    if (res || p.resourceId == 0) {
        auto* tb = new wxAuiToolBar(frame.Window(), ToWxId(p.id), wxDefaultPosition, wxDefaultSize,
                                    wxAUI_TB_DEFAULT_STYLE | wxAUI_TB_GRIPPER);
        tb->SetExtraStyle(tb->GetExtraStyle() | wxWS_EX_PROCESS_UI_UPDATES);
        peer = new WxToolBarPeer(host, tb, &wnd, p.resourceId, &frame);
        if (res) AddButtons(tb, res->buttons, peer->Images());
        tb->Realize();
        bar = tb;
    } else {
        bar = new wxPanel(frame.Window(), ToWxId(p.id));
        peer = new WxToolBarPeer(host, bar, &wnd, 0, &frame);
    }
    peer->BindMessages(false);
    wnd.AttachPeer(peer);
    frame.AddToolBarPane(bar, wxString::Format("bar%d", p.id), ToWxString(p.text));
    return peer;
}

WxPeer* CreateChildToolBarPeer(WxHost& host, CWnd& wnd, const WindowCreate& p, wxWindow* parent) {
    const ToolbarResource* res = p.resourceId ? AppResources().FindToolbar(p.resourceId) : nullptr;
    if (!res) return nullptr;
    auto* tb = new wxAuiToolBar(parent, ToWxId(p.id), wxDefaultPosition, wxDefaultSize, wxAUI_TB_DEFAULT_STYLE);
    tb->SetExtraStyle(tb->GetExtraStyle() | wxWS_EX_PROCESS_UI_UPDATES);
    auto* peer = new WxToolBarPeer(host, tb, &wnd, p.resourceId, nullptr);
    AddButtons(tb, res->buttons, peer->Images());
    tb->Realize();
    peer->BindMessages(false);
    wnd.AttachPeer(peer);
    return peer;
}

}  // namespace wxui
