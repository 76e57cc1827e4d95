// Frames: the SDI frame, the MDI main frame with its document windows, and the bars
// a frame holds (toolbars, docking panes, status bars).
//
// Command routing, in this order: the active view, its document, the document's
// template, the view's frame (an MDI child), the main frame, the application. Update
// requests (CCmdUI) take the same road; an item no handler enabled or disabled is
// enabled exactly when some target on the road handles its command.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Resources.h"
#include "platform/ui/UiHost.h"
#include "platform/ui/Wnd.h"

class CDocument;
class CDocTemplate;
class CView;
class CMDIChildWnd;

struct CCreateContext {
    CDocument* m_pCurrentDoc = nullptr;
    CDocTemplate* m_pNewDocTemplate = nullptr;
    std::function<CView*()> m_newView;
    CFrameWnd* m_pCurrentFrame = nullptr;
};

enum class DockSide { Left, Top, Right, Bottom };

// What a frame's peer does beyond a plain window: menus, docking and bars.
class IFramePeer {
public:
    virtual ~IFramePeer() = default;
    virtual void SetMenu(UINT menuId) = 0;
    virtual void DockBar(CWnd& bar, DockSide side) = 0;
    // Docks `bar` on the `side` of `neighbour` (toolbars: in the same row).
    virtual void DockBarNextTo(CWnd& bar, CWnd& neighbour, DockSide side) = 0;
    // Puts `pane` on a tab beside `owner` (making the tab group when needed).
    virtual void AttachToTabs(CWnd& pane, CWnd& owner, bool activate) = 0;
    virtual void FloatBar(CWnd& bar, const RECT& screenRect) = 0;
    virtual void ShowBar(CWnd& bar, bool show) = 0;
    // As the framework counts it: a hidden tab of a visible group counts as visible.
    virtual bool IsBarVisible(CWnd& bar) = 0;
    virtual void RecalcLayout() = 0;
    // The docking layout (bars and panes: places, sizes, visibility) as text, and back.
    virtual std::string SaveLayout() = 0;
    virtual bool LoadLayout(const std::string& layout) = 0;
    // MDI: the document window shown in front, as the user picked it.
    virtual void ActivateChild(CWnd& child) = 0;
    virtual void MaximizeChild(CWnd& child) = 0;
    // Full screen: the frame covers the screen without border and caption, its menu and
    // bars kept; off again, it has exactly its earlier placement, maximised state included.
    virtual void SetFullScreen(bool) {}
    virtual bool IsFullScreen() { return false; }
    // Maximised as the user left it (in full screen: before it); a hidden frame told to
    // maximise comes on screen maximised.
    virtual bool IsMaximized() { return false; }
    virtual void Maximize() {}
    // In front of the other top-level windows.
    virtual void Raise() {}
    // Asks every bar's buttons for their state now rather than when the loop is next idle.
    virtual void UpdateBarStates() {}
};

class CFrameWnd : public CWnd {
public:
    CFrameWnd();
    ~CFrameWnd() override;

    // Makes the frame: menu, accelerators and icon of `resourceId`; the view through
    // `context`. False when the window could not be made.
    virtual bool LoadFrame(UINT resourceId, DWORD style = 0, CWnd* parent = nullptr,
                           CCreateContext* context = nullptr);
    UINT GetResourceId() const { return resourceId_; }

    CView* GetActiveView() const { return activeView_; }
    // Makes `view` the active view: OnActivateView(false …) to the old one, (true …) to the new.
    void SetActiveView(CView* view, bool notify = true);
    virtual CDocument* GetActiveDocument();
    // The frame whose view is active: for the MDI frame the active child, else itself.
    virtual CFrameWnd* GetActiveFrame() { return this; }
    virtual void ActivateFrame(int showCommand = -1);
    // Sends OnInitialUpdate to the frame's views and shows the frame.
    void InitialUpdateFrame(CDocument* document, bool makeVisible);

    const std::string& GetTitle() const { return title_; }
    void SetTitle(const std::string& title) { title_ = title; }
    // The window text from the document title and the frame's number ("Titel:2").
    virtual void OnUpdateFrameTitle(bool addToTitle);
    // The smallest size the user may give the window (WM_GETMINMAXINFO); {0, 0}: any.
    virtual SIZE GetMinTrackSize() const { return SIZE{0, 0}; }
    int m_nWindow = 0;  // the frame's number when a document has several, else 0

    // Bars.
    void DockPane(CWnd* bar, DockSide side = DockSide::Top);
    void DockPaneNextTo(CWnd* bar, CWnd* neighbour, DockSide side);
    void AttachToTabs(CWnd* pane, CWnd* owner, bool activate);
    void FloatPane(CWnd* pane, const RECT& screenRect);
    void ShowPane(CWnd* bar, bool show);
    bool IsPaneVisible(CWnd* bar);
    virtual void RecalcLayout(bool notify = true);
    // Full screen on or off (see IFramePeer::SetFullScreen); without a frame window on
    // screen only the state is kept.
    void ShowFullScreen(bool on);
    bool IsFullScreen() const;
    void BringToTop();
    // The docking layout in the application profile: section `section`, entry "Layout";
    // whether the frame is maximised: entry "ShowCmd" (SW_SHOWMAXIMIZED or SW_SHOWNORMAL).
    void SaveBarState(const std::string& section);
    bool LoadBarState(const std::string& section);
    // The command-update request of every bar, menu item and status pane goes through
    // here; the windowing layer calls it when idle.
    void UpdateCommandUI(CCmdUI& ui) { ui.DoUpdate(this, m_bAutoMenuEnable); }
    bool m_bAutoMenuEnable = true;
    // Every popup menu shown while this is the main window passes here first (toolbar
    // drop-downs included); it may change the items. False: the popup is not shown.
    virtual bool OnShowPopupMenu(MenuItem& popup) { return true; }

    bool OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    bool OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnClose() override;
    int OnCreate() override;
    void OnDestroy() override;
    void PostNcDestroy() override;

protected:
    virtual bool OnCreateClient(CCreateContext* context);
    CWnd* CreateView(CCreateContext* context, int id);
    IFramePeer* FramePeer() const;
    virtual WindowKind FrameKind() const { return WindowKind::Frame; }

    UINT resourceId_ = 0;
    CCreateContext* createContext_ = nullptr;

private:
    CView* activeView_ = nullptr;
    std::string title_;
    bool fullScreen_ = false;
};

class CMDIFrameWnd : public CFrameWnd {
public:
    CMDIFrameWnd();
    CMDIChildWnd* MDIGetActive() const { return activeChild_; }
    // Brings `child` to the front: its active view hears OnActivateView(true), the
    // previous child's OnActivateView(false); the menu follows the child's template.
    void MDIActivate(CMDIChildWnd* child);
    const std::vector<CMDIChildWnd*>& GetChildFrames() const { return children_; }
    CFrameWnd* GetActiveFrame() override;
    CDocument* GetActiveDocument() override;
    bool OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

    // Document windows register themselves.
    void AddChild(CMDIChildWnd* child);
    void RemoveChild(CMDIChildWnd* child);

protected:
    WindowKind FrameKind() const override { return WindowKind::MdiFrame; }
    void OnDestroy() override;
    // Fenster › Neues Fenster: one more window on the active document, with a view of
    // the kind its first window has.
    void OnWindowNew();

private:
    std::vector<CMDIChildWnd*> children_;
    CMDIChildWnd* activeChild_ = nullptr;
};

class CMDIChildWnd : public CFrameWnd {
public:
    bool LoadFrame(UINT resourceId, DWORD style = 0, CWnd* parent = nullptr,
                   CCreateContext* context = nullptr) override;
    CMDIFrameWnd* GetMDIFrame() const { return mdiFrame_; }
    void MDIActivate();
    void ActivateFrame(int showCommand = -1) override;
    // The document's title, with ":n" when the document has several windows.
    void OnUpdateFrameTitle(bool addToTitle) override;
    // The menu of this child's template when it has one, else the main frame's.
    UINT GetMenuId() const;
    // Called by the main frame when this child comes to the front or leaves it.
    virtual void OnMDIActivate(bool activate, CMDIChildWnd* activated, CMDIChildWnd* deactivated);
    bool OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    void OnDestroy() override;

protected:
    WindowKind FrameKind() const override { return WindowKind::MdiChild; }

private:
    friend class CMDIFrameWnd;
    CMDIFrameWnd* mdiFrame_ = nullptr;
};

// A status bar's peer.
class IStatusBarPeer {
public:
    virtual ~IStatusBarPeer() = default;
    // `sizeTexts` gives each pane's default text, which sizes it; `stretch` the pane
    // that takes the remaining width (-1 none).
    virtual void SetPanes(const std::vector<UINT>& ids, const std::vector<std::string>& sizeTexts, int stretch) = 0;
    virtual void SetPaneText(int index, const std::string& text) = 0;
    virtual std::string GetPaneText(int index) = 0;
    virtual void SetPaneProgress(int index, int max, int value) = 0;  // max 0: back to text
};

constexpr UINT SBPS_NORMAL = 0;
constexpr UINT SBPS_STRETCH = 0x0800;

class CStatusBar : public CWnd {
public:
    bool Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE, int id = AFX_IDW_STATUS_BAR);
    // The panes by id; each pane's default text is the string of its id.
    bool SetIndicators(const std::vector<UINT>& ids);
    void SetPaneStyle(int index, UINT style);
    int CommandToIndex(UINT id) const;
    UINT GetItemID(int index) const { return index >= 0 && index < int(ids_.size()) ? ids_[index] : 0; }
    int GetCount() const { return static_cast<int>(ids_.size()); }
    void SetPaneText(int index, const std::string& text);
    std::string GetPaneText(int index) const;
    // Pane `index` shows a progress bar from 0 to max (0 turns it back into text).
    void EnablePaneProgressBar(int index, int max);
    void SetPaneProgress(int index, int value);
    // Asks the update handlers of every pane, routing through `target`.
    void UpdatePanes(CFrameWnd* target);

private:
    void Apply();
    std::vector<UINT> ids_;
    std::vector<std::string> texts_;
    int stretch_ = -1;
    std::vector<int> progressMax_;
    std::vector<std::string> lastTexts_;
};

// A toolbar's peer.
class IToolBarPeer {
public:
    virtual ~IToolBarPeer() = default;
    // A drop-down arrow on button `command`; `onDropDown` runs with the screen point
    // below the button.
    virtual void SetDropDown(UINT command, std::function<void(POINT)> onDropDown) = 0;
    // The bar's buttons again, in this order (ID_SEPARATOR: a separator); drop-downs
    // of buttons that stay are kept.
    virtual void SetButtons(const std::vector<UINT>& buttons) {}
    virtual int BarHeight() { return 0; }
    // Text beside the button's image (empty: the image alone).
    virtual void SetButtonText(UINT command, const std::string& text) {}
};

// A dockable toolbar of a toolbar resource (buttons and image strip).
class CToolBar : public CWnd {
public:
    bool Create(CFrameWnd* parent, int id, UINT toolbarResource, const std::string& caption);
    // A bar inside another window (a pane's own bar): not docked, not customised; the
    // owner places it. Its commands and their update requests go up through the owner.
    bool CreateInWindow(CWnd* parent, int id, UINT toolbarResource);
    // The height the bar needs for its buttons.
    int GetBarHeight() const;
    UINT GetResourceId() const { return resource_; }
    // The button shows a drop-down arrow that opens `popup` (a menu's popup) below it.
    void SetDropDownMenu(UINT command, const MenuItem& popup);
    void SetDropDown(UINT command, std::function<void(POINT)> onDropDown);
    // What a button's drop-down opens: the menu set with SetDropDownMenu (null for none
    // or another kind of drop-down).
    const MenuItem* GetDropDownMenu(UINT command) const;
    bool HasDropDown(UINT command) const { return dropDowns_.count(command) != 0; }
    // Opens the drop-down of `command` as a click on its arrow does; false without one.
    bool OpenDropDown(UINT command, POINT screen);
    // The buttons, from the toolbar resource until set (ID_SEPARATOR: a separator).
    const std::vector<UINT>& GetButtons() const { return buttons_; }
    // Other buttons: drop-downs of buttons that go are dropped.
    void SetButtons(const std::vector<UINT>& buttons);
    // Text beside the image of the button at `index` of the buttons now on the bar; it
    // stays with the button's command while the button does.
    void SetButtonText(int index, const std::string& text);
    std::string GetButtonText(UINT command) const;

private:
    bool CreateBar(CWnd* parent, int id, UINT toolbarResource, const std::string& caption);
    struct DropDown {
        std::optional<MenuItem> menu;
        std::function<void(POINT)> open;
    };
    UINT resource_ = 0;
    std::vector<UINT> buttons_;
    std::map<UINT, DropDown> dropDowns_;
    std::map<UINT, std::string> texts_;
};

// A docking pane; derived panes make their content in OnCreate and lay it out in OnSize.
class CDockablePane : public CWnd {
public:
    // With `dialogTemplate` the pane's content is built from that layout.
    bool Create(const std::string& caption, CFrameWnd* parent, SIZE size, int id, UINT dialogTemplate = 0);
};

// Shows `popup` at a screen point for `owner`; the chosen command reaches the owner
// as WM_COMMAND. Returns the command chosen, 0 when none.
UINT TrackPopupMenu(const MenuItem& popup, POINT screen, CWnd* owner);
