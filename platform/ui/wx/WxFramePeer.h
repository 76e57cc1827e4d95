// The peer of a frame: its menu and keys, and the docking of its toolbars and panes
// (wx's AUI manager); an MDI frame keeps its document windows as notebook pages.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/aui/aui.h>
#include <wx/frame.h>

#include "platform/ui/Frame.h"
#include "platform/ui/wx/WxPeer.h"

namespace wxui {

// Tab groups of docking panes: a notebook pane holding the panes as pages.
struct TabGroup {
    wxAuiNotebook* book;
    std::vector<wxWindow*> members;
};

class SvFrame : public wxFrame {
public:
    using wxFrame::wxFrame;
};

class WxFramePeer : public WxPeer, public IFramePeer {
public:
    WxFramePeer(WxHost& host, SvFrame* frame, CWnd* wnd, bool mdi);
    ~WxFramePeer() override { aui_.UnInit(); }
    void BeforeTeardown() override;
    void Show(int command) override;

    wxAuiNotebook* Client() const { return client_; }
    wxAuiManager& Aui() { return aui_; }

    // The key, when the frame's accelerator table binds it, becomes its command.
    bool TranslateAccelerator(wxWindow* focus, const wxKeyEvent& key);

    // IFramePeer
    void SetMenu(UINT menuId) override;
    void DockBar(CWnd& bar, DockSide side) override;
    void DockBarNextTo(CWnd& bar, CWnd& neighbour, DockSide side) override;
    void AttachToTabs(CWnd& pane, CWnd& owner, bool activate) override;
    void FloatBar(CWnd& bar, const RECT& screenRect) override;
    void ShowBar(CWnd& bar, bool show) override;
    bool IsBarVisible(CWnd& bar) override;
    void RecalcLayout() override;
    std::string SaveLayout() override { return FromWxString(aui_.SavePerspective()); }
    bool LoadLayout(const std::string& layout) override;
    void SizeDialogBars();
    void FitPanesToTheirTexts();
    // Each tab group's caption names its tab in front.
    void CaptionGroups();
    void ActivateChild(CWnd& child) override;
    void MaximizeChild(CWnd&) override {}
    void SetFullScreen(bool on) override;
    bool IsFullScreen() override { return frame_->IsFullScreen(); }
    bool IsMaximized() override { return frame_->IsFullScreen() ? maximizedBeforeFullScreen_ : frame_->IsMaximized(); }
    void Maximize() override { frame_->Maximize(true); }
    void Raise() override { frame_->Raise(); }
    void UpdateBarStates() override;

    void AddToolBarPane(wxWindow* bar, const wxString& name, const wxString& caption);
    void AddDockPane(wxWindow* pane, const wxString& caption, wxSize size);
    void SetCenter(wxWindow* view);
    void AddChildPage(wxWindow* page, const wxString& title);
    void PageTitle(wxWindow* page, const wxString& title);
    void PageGone(wxWindow* page);
    // With no window focused (the last document closed) keys would reach no window and
    // so no accelerator; the frame takes them then.
    void TakeFocusIfNone();
    void PaneGone(wxWindow* pane);

private:
    void ChildActivated();
    void UpdateUi(wxUpdateUIEvent& e);
    void UpdateStatus();
    void UpdateRecentFiles();
    void UpdateMenuPopups();
    wxAuiPaneInfo* Info(wxWindow* w);
    TabGroup* GroupOf(wxWindow* w);
    std::vector<std::reference_wrapper<wxAuiPaneInfo>> Panes();
    // The window AUI manages for `w`: its tab group's notebook, or itself.
    wxWindow* Managed(wxWindow* w) {
        TabGroup* g = GroupOf(w);
        return g ? g->book : w;
    }

    SvFrame* frame_;
    wxAuiManager aui_;
    wxAuiNotebook* client_ = nullptr;
    bool maximizedBeforeFullScreen_ = false;
    UINT menuId_ = 0;
    const AcceleratorTable* keys_ = nullptr;
    std::vector<std::unique_ptr<TabGroup>> groups_;
    std::map<wxWindow*, wxString> captions_;
    IntervalUpdate status_{[this] { UpdateStatus(); }};
    // The recent files the menus show (none yet: a new menu bar).
    std::optional<std::vector<std::string>> recentShown_;
    // What the frame's popup hook made of each menu of the bar, and when it was asked.
    std::vector<std::string> popupsShown_;
    wxLongLong lastPopups_ = 0;
};

}  // namespace wxui
