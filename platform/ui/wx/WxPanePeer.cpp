// The peer of a docking pane of a frame.
#include <wx/panel.h>

#include "platform/ui/Frame.h"
#include "platform/ui/Resources.h"
#include "platform/ui/wx/WxFramePeer.h"

namespace wxui {

namespace {

// A docking pane or toolbar pane of a frame.
class WxPanePeer : public WxPeer {
public:
    // Wraps a frame's docking pane in a peer. CreateDockPanePeer makes a wx panel in the frame,
    // sizes it, attaches the peer and adds the panel to the frame's docking manager. The peer
    // keeps its frame, so a new text also becomes the pane's caption and destruction tells the
    // frame first. Showing goes through the parent frame when there is one.
    WxPanePeer(WxHost& host, wxWindow* pane, CWnd* wnd, WindowKind kind, WxFramePeer* frame)
        : WxPeer(host, pane, wnd, kind), frame_(frame) {}
    void SetText(const std::string& text) override {
        window_->SetLabel(ToWxString(text));
        if (frame_) {
            wxAuiPaneInfo& info = frame_->Aui().GetPane(window_);
            // A window the docking manager does not hold gives an info that is not ok, and then
            // only the label changes.
            if (info.IsOk()) {
                info.Caption(ToWxString(text));
                frame_->Aui().Update();
            }
        }
    }
    void Show(int command) override {
        CWnd* wnd = wnd_;
        if (auto* frame = wnd ? wnd->GetParentFrame() : nullptr) {
            frame->ShowPane(wnd, command != SW_HIDE);
            return;
        }
        WxPeer::Show(command);
    }
    void Destroy() override {
        if (dying_) return;
        if (frame_) frame_->PaneGone(window_);
        WxPeer::Destroy();
    }

private:
    WxFramePeer* frame_;
};

}  // namespace

WxPeer* CreateDockPanePeer(WxHost& host, CWnd& wnd, const WindowCreate& p, WxFramePeer& frame) {
    auto* pane = new wxPanel(frame.Window(), ToWxId(p.id));
    wxRect rect = ToWxRect(p.rect);
    // A zero or negative side falls back to 200 pixels: a 0×150 rectangle gives 200×150.
    wxSize size(rect.width > 0 ? rect.width : 200, rect.height > 0 ? rect.height : 200);
    auto* peer = new WxPanePeer(host, pane, &wnd, WindowKind::DockPane, &frame);
    peer->BindMessages(false);
    wnd.AttachPeer(peer);
    if (p.layout) {
        // A layout's size, in dialog units, replaces that size.
        size = pane->ConvertDialogToPixels(wxSize(p.layout->size.cx, p.layout->size.cy));
        BuildLayout(host, pane, p.layout->items, pane);
    }
    frame.AddDockPane(pane, ToWxString(p.text), size);
    return peer;
}

}  // namespace wxui
