// The peer of a document window inside an MDI frame.
#include <wx/panel.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include "platform/ui/Frame.h"
#include "platform/ui/wx/WxFramePeer.h"

namespace wxui {

namespace {

// A document window: a page of the MDI frame's notebook holding the view and, at the
// bottom, the window's status bar.
class WxMdiChildPeer : public WxPeer {
public:
    WxMdiChildPeer(WxHost& host, wxPanel* page, CWnd* wnd, WxFramePeer* frame)
        : WxPeer(host, page, wnd, WindowKind::MdiChild), page_(page), frame_(frame) {
        page_->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
            e.Skip();
            Layout();
        });
        page_->Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
            e.Skip();
            status_.Request();
        });
    }
    void SetText(const std::string& text) override {
        page_->SetLabel(ToWxString(text));
        if (frame_) frame_->PageTitle(page_, ToWxString(text));
    }
    std::string GetText() override { return FromWxString(page_->GetLabel()); }
    void Show(int command) override {
        if (command == SW_HIDE) return;  // a page is shown by its notebook
        page_->Show(true);
        // Showing a document window brings it to the front, as it does in an MDI frame.
        if (auto* child = dynamic_cast<CMDIChildWnd*>(wnd_); child && child->GetMDIFrame()) child->MDIActivate();
    }
    void Destroy() override {
        if (dying_) return;
        WxFramePeer* frame = frame_;  // this peer goes with its window
        if (frame) frame->PageGone(page_);
        WxPeer::Destroy();
        // At once, not at the next idle time: a key typed right after the close (Strg+O
        // after Datei > Schließen) was lost.
        if (frame) frame->TakeFocusIfNone();
    }
    void ChildAdded() override { Layout(); }
    void Layout() {
        // The frame's smallest tracking size is its page's minimum in the main frame's tabs.
        if (auto* frame = dynamic_cast<CFrameWnd*>(wnd_)) {
            const SIZE min = frame->GetMinTrackSize();
            if (min.cx > 0 || min.cy > 0) page_->SetMinSize(wxSize(int(min.cx), int(min.cy)));
        }
        wxSize s = page_->GetClientSize();
        int statusHeight = 0;
        for (wxWindow* c : page_->GetChildren())
            if (auto* sb = dynamic_cast<wxStatusBar*>(c)) {
                statusHeight = sb->GetBestSize().y;
                sb->SetSize(0, s.y - statusHeight, s.x, statusHeight);
            }
        if (wxWindow* view = page_->FindWindow(static_cast<long>(ToWxId(static_cast<int>(AFX_IDW_PANE_FIRST)))))
            if (view->GetParent() == page_) view->SetSize(0, 0, s.x, std::max(0, s.y - statusHeight));
    }
    void UpdateStatus() {
        auto* frame = dynamic_cast<CFrameWnd*>(wnd_);
        if (!frame) return;
        for (wxWindow* c : page_->GetChildren())
            if (dynamic_cast<wxStatusBar*>(c))
                if (WxPeer* p = host_.PeerOf(c))
                    if (auto* bar = dynamic_cast<CStatusBar*>(p->Wnd())) bar->UpdatePanes(frame);
    }

private:
    wxPanel* page_;
    WxFramePeer* frame_;
    IntervalUpdate status_{[this] { UpdateStatus(); }};
};

}  // namespace

WxPeer* CreateMdiChildPeer(WxHost& host, CWnd& wnd, const WindowCreate& p, WxFramePeer* mdi) {
    if (!mdi || !mdi->Client()) {
        // Without an MDI frame a document window is a frame of its own.
        auto* frame = new SvFrame(nullptr, wxID_ANY, ToWxString(AppName()), wxDefaultPosition, wxSize(800, 600));
        auto* fp = new WxFramePeer(host, frame, &wnd, false);
        fp->BindMessages(false);
        wnd.AttachPeer(fp);
        return fp;
    }
    auto* page = new wxPanel(mdi->Client(), wxID_ANY);
    auto* cp = new WxMdiChildPeer(host, page, &wnd, mdi);
    cp->BindMessages(false);
    wnd.AttachPeer(cp);
    mdi->AddChildPage(page, ToWxString(p.text));
    return cp;
}

}  // namespace wxui
