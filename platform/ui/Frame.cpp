/*
 * Implements frames that hold a document's views and route commands, the MDI main frame that
 * tracks its child frames and which one is active, MDI children that register with it, and thin
 * wrappers over the UI host's status bar, tool bar and dockable pane peers. LoadFrame asks the
 * host for a window peer; while that runs, OnCreate uses the stored create context to build the
 * view. Several steps hold an AliveToken weak pointer, because creating, commanding or closing can
 * destroy the frame during the call. Docking, full screen, saved layout and bar visibility go to
 * the IFramePeer when there is one, and otherwise fall back to plain window calls or do nothing.
 * Closing runs OnClose, then DestroyWindow, then PostNcDestroy, which deletes the frame and quits
 * if it was the main window.
 */
#include "platform/ui/Frame.h"

#include <algorithm>

#include "platform/ui/App.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Document.h"
#include "platform/ui/UiHost.h"
#include "platform/win/Registry.h"

CFrameWnd::CFrameWnd() = default;
CFrameWnd::~CFrameWnd() = default;

IFramePeer* CFrameWnd::FramePeer() const { return dynamic_cast<IFramePeer*>(GetPeer()); }

bool CFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context) {
    resourceId_ = resourceId;
    // Kept only while the peer is being made, so OnCreate can build the view. It is cleared
    // afterwards because the context lives on the caller's stack.
    createContext_ = context;
    WindowCreate params;
    params.kind = FrameKind();
    params.parent = parent;
    params.text = title_;
    params.style = style | WS_VISIBLE;
    params.resourceId = resourceId;
    std::weak_ptr<int> alive = AliveToken();
    bool made = GetUiHost().CreateWindowPeer(*this, params);
    if (alive.expired()) return false;  // the window was made and destroyed again, and the frame with it
    createContext_ = nullptr;
    if (!made) {
        delete this;  // never had a window, so PostNcDestroy will not come
        return false;
    }
    return true;
}

int CFrameWnd::OnCreate() {
    // Returning -1 tells the host that creation failed when the view could not be made.
    if (createContext_ && !OnCreateClient(createContext_)) return -1;
    RecalcLayout();
    return 0;
}

bool CFrameWnd::OnCreateClient(CCreateContext* context) {
    // With no context or no view factory, the frame is made without a view and that counts as
    // success.
    if (!context || !context->m_newView) return true;
    return CreateView(context, AFX_IDW_PANE_FIRST) != nullptr;
}

CWnd* CFrameWnd::CreateView(CCreateContext* context, int id) {
    CView* view = context->m_newView();
    if (!view) return nullptr;
    // The view is attached to the document before its window exists, so it already has its
    // document while it is being created.
    if (context->m_pCurrentDoc) context->m_pCurrentDoc->AddView(view);
    std::weak_ptr<int> alive = view->AliveToken();
    if (!view->Create(this, id)) {
        if (!alive.expired()) delete view;  // leaves the document's list in its destructor
        return nullptr;
    }
    return view;
}

void CFrameWnd::SetActiveView(CView* view, bool notify) {
    // activeView_ is null while the old view deactivates, so its handler sees no active view.
    // Asking for the view that is already active does nothing.
    CView* old = activeView_;
    if (view == old) return;
    activeView_ = nullptr;
    if (old) old->OnActivateView(false, view, old);
    activeView_ = view;
    // With notify false, the new view becomes active silently, as InitialUpdateFrame and
    // CView::OnDestroy use it.
    if (view && notify) view->OnActivateView(true, view, old);
}

CDocument* CFrameWnd::GetActiveDocument() {
    CView* view = GetActiveView();
    return view ? view->GetDocument() : nullptr;
}

void CFrameWnd::ActivateFrame(int showCommand) {
    // -1 stands for the default, which is SW_SHOW.
    ShowWindow(showCommand == -1 ? SW_SHOW : showCommand);
}

void CFrameWnd::InitialUpdateFrame(CDocument* document, bool makeVisible) {
    CView* view = nullptr;
    // With no active view yet, the pane with id AFX_IDW_PANE_FIRST becomes active without notice,
    // and it is notified below after the frame is shown.
    if (!GetActiveView()) {
        if (auto* first = dynamic_cast<CView*>(GetDlgItem(AFX_IDW_PANE_FIRST))) {
            view = first;
            SetActiveView(view, false);
        }
    }
    if (makeVisible) {
        // Each child view gets its first update before the frame is shown, so it appears already
        // filled.
        for (CWnd* child : GetChildren())
            if (auto* v = dynamic_cast<CView*>(child)) v->OnInitialUpdate();
        if (view) view->OnActivateFrame(0, this);
        ActivateFrame(-1);
        if (view) view->OnActivateView(true, view, view);
    }
    // Numbers the document's frames before the title is set, so an MDI child's title carries its
    // ":n".
    if (document) document->UpdateFrameCounts();
    OnUpdateFrameTitle(true);
}

void CFrameWnd::OnUpdateFrameTitle(bool addToTitle) {
    CWinApp* app = AfxGetApp();
    // For example, with no frame title and the app name "App", showing a document titled
    // "take.wav" gives "App - take.wav".
    std::string title = title_.empty() && app ? app->m_pszAppName : title_;
    CDocument* doc = GetActiveDocument();
    if (addToTitle && doc && !doc->GetTitle().empty()) title += " - " + doc->GetTitle();
    SetWindowText(title);
}

void CFrameWnd::DockPane(CWnd* bar, DockSide side) {
    // Docking needs the frame's peer to be an IFramePeer and the bars to have peers; otherwise the
    // call does nothing.
    if (IFramePeer* p = FramePeer(); p && bar && bar->GetPeer()) p->DockBar(*bar, side);
}

void CFrameWnd::DockPaneNextTo(CWnd* bar, CWnd* neighbour, DockSide side) {
    if (IFramePeer* p = FramePeer(); p && bar && neighbour && bar->GetPeer() && neighbour->GetPeer())
        p->DockBarNextTo(*bar, *neighbour, side);
}

void CFrameWnd::AttachToTabs(CWnd* pane, CWnd* owner, bool activate) {
    if (IFramePeer* p = FramePeer(); p && pane && owner && pane->GetPeer() && owner->GetPeer())
        p->AttachToTabs(*pane, *owner, activate);
}

void CFrameWnd::FloatPane(CWnd* pane, const RECT& screenRect) {
    if (IFramePeer* p = FramePeer(); p && pane && pane->GetPeer()) p->FloatBar(*pane, screenRect);
}

void CFrameWnd::ShowPane(CWnd* bar, bool show) {
    if (!bar || !bar->GetPeer()) return;
    // Without an IFramePeer, the bar is simply shown or hidden as a window.
    if (IFramePeer* p = FramePeer())
        p->ShowBar(*bar, show);
    else
        bar->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

bool CFrameWnd::IsPaneVisible(CWnd* bar) {
    if (!bar || !bar->GetPeer()) return false;
    if (IFramePeer* p = FramePeer()) return p->IsBarVisible(*bar);
    return bar->IsWindowVisible();
}

void CFrameWnd::ShowFullScreen(bool on) {
    // Without an IFramePeer, only the flag changes, and IsFullScreen reports it.
    if (IFramePeer* p = FramePeer()) {
        p->Raise();
        p->SetFullScreen(on);
    } else {
        fullScreen_ = on;
    }
}

bool CFrameWnd::IsFullScreen() const {
    if (IFramePeer* p = FramePeer()) return p->IsFullScreen();
    return fullScreen_;
}

void CFrameWnd::BringToTop() {
    if (IFramePeer* p = FramePeer()) p->Raise();
}

void CFrameWnd::SaveBarState(const std::string& section) {
    CWinApp* app = AfxGetApp();
    IFramePeer* p = FramePeer();
    // No application, no IFramePeer or an empty section writes nothing.
    if (!app || !p || section.empty()) return;
    // A record of what the user left, made as the window closes: a busy disk's sync held
    // the closing window for seconds. The program's exit waits for it.
    RegWriteBatch batch(RegCommit::InBackground);
    app->WriteProfileString(section, "Layout", p->SaveLayout());
    // Only maximized or normal is stored. LoadBarState maximizes again before applying the layout.
    app->WriteProfileInt(section, "ShowCmd", p->IsMaximized() ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
}

bool CFrameWnd::LoadBarState(const std::string& section) {
    CWinApp* app = AfxGetApp();
    IFramePeer* p = FramePeer();
    if (!app || !p || section.empty()) return false;
    // Maximizing comes before loading the layout, so the layout is applied to the final window
    // size.
    if (app->GetProfileInt(section, "ShowCmd", SW_SHOWNORMAL) == SW_SHOWMAXIMIZED) p->Maximize();
    std::string layout = app->GetProfileString(section, "Layout");
    // A layout from another version of the frame, or a damaged one, leaves the default.
    return !layout.empty() && p->LoadLayout(layout);
}

void CFrameWnd::RecalcLayout(bool) {
    if (IFramePeer* p = FramePeer()) p->RecalcLayout();
}

bool CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // Order: the active view, and through it the document and the template, then this frame's own
    // map, then the application.
    if (CView* view = GetActiveView(); view && view->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return true;
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return true;
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

bool CFrameWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    std::weak_ptr<int> alive = AliveToken();
    const bool handled = CWnd::OnCommand(wParam, lParam);
    // A command changes what the others may do (a take started enables Stop). The bars
    // ask again when the loop is idle, which it may not be for long while a take paints.
    if (!alive.expired())
        if (IFramePeer* p = FramePeer()) p->UpdateBarStates();
    return handled;
}

void CFrameWnd::OnClose() {
    // The document of this frame's own view: none for the MDI main frame, which then
    // asks about every document.
    CDocument* doc = GetActiveView() ? GetActiveView()->GetDocument() : nullptr;
    // CanCloseFrame may ask to save, and Cancel keeps the frame open.
    if (doc && !doc->CanCloseFrame(this)) return;
    CWinApp* app = AfxGetApp();
    std::weak_ptr<int> alive = AliveToken();
    if (app && app->m_pMainWnd == this) {
        // The MDI main frame has no view of its own, so it asks about every document. Cancel keeps
        // the program running.
        if (!doc && !app->SaveAllModified()) return;
        // The layout is saved while the bars still exist, before the documents and their frames
        // go.
        SaveBarState(app->m_strRegistryBase);
        app->CloseAllDocuments(false);
        if (alive.expired()) return;
        doc = nullptr;  // closed with the others
        // Off the screen now: the program's end waits for the settings and the storage to
        // reach the disk, seconds beside a busy one, and the last window would stand till then.
        ShowWindow(SW_HIDE);
    }
    // When the document shows in no other frame, closing the document destroys this frame too.
    // Otherwise only this frame goes, after the document's PreCloseFrame. A document without
    // auto-delete stays open and only the window goes.
    if (doc && doc->m_bAutoDelete) {
        bool otherFrame = false;
        for (CView* v : doc->GetViews())
            if (v->GetParentFrame() != this) otherFrame = true;
        if (!otherFrame) {
            doc->OnCloseDocument();  // destroys this frame too
            return;
        }
        doc->PreCloseFrame(this);
    }
    DestroyWindow();
}

void CFrameWnd::OnDestroy() {
    // The view is gone or going with the window, so the pointer to it is dropped.
    activeView_ = nullptr;
    CWnd::OnDestroy();
}

void CFrameWnd::PostNcDestroy() {
    CWinApp* app = AfxGetApp();
    // Closing the main window ends the program's loop. The frame then deletes itself, so frames
    // must be allocated with new.
    if (app && app->m_pMainWnd == this) {
        app->m_pMainWnd = nullptr;
        GetUiHost().Quit(0);
    }
    delete this;
}

CMDIFrameWnd::CMDIFrameWnd() {
    ON_COMMAND(ID_WINDOW_NEW, OnWindowNew);
    // Window New is enabled only when the active child shows a document that has a template to
    // make another frame with.
    AddUpdate(ID_WINDOW_NEW, ID_WINDOW_NEW, [this](CCmdUI* ui) {
        CDocument* doc = activeChild_ ? activeChild_->GetActiveDocument() : nullptr;
        ui->Enable(doc && doc->GetDocTemplate());
    });
}

// Opens a second frame on the active child's document. InitialUpdateFrame then renumbers the
// frames, so their titles read, for example, "take.wav:1" and "take.wav:2".
void CMDIFrameWnd::OnWindowNew() {
    CMDIChildWnd* active = activeChild_;
    CDocument* doc = active ? active->GetActiveDocument() : nullptr;
    CDocTemplate* docTemplate = doc ? doc->GetDocTemplate() : nullptr;
    if (!docTemplate) return;
    CFrameWnd* frame = docTemplate->CreateNewFrame(doc, active);
    if (frame) docTemplate->InitialUpdateFrame(frame, doc, true);
}

CFrameWnd* CMDIFrameWnd::GetActiveFrame() {
    // With no active child, the main frame is its own active frame.
    return activeChild_ ? static_cast<CFrameWnd*>(activeChild_) : this;
}

CDocument* CMDIFrameWnd::GetActiveDocument() {
    if (activeChild_) return activeChild_->GetActiveDocument();
    return CFrameWnd::GetActiveDocument();
}

void CMDIFrameWnd::AddChild(CMDIChildWnd* child) {
    // A child is listed once, however often it is added.
    if (std::find(children_.begin(), children_.end(), child) == children_.end()) children_.push_back(child);
}

void CMDIFrameWnd::RemoveChild(CMDIChildWnd* child) {
    children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
    if (activeChild_ == child) {
        activeChild_ = nullptr;
        // The window shown next is the one before it, as closing a tab shows its neighbour.
        MDIActivate(children_.empty() ? nullptr : children_.back());
        // activeChild_ was cleared first, so MDIActivate(nullptr) returns at once when no children
        // are left. The main frame's own menu and title are therefore restored here.
        if (!activeChild_) {
            if (IFramePeer* p = FramePeer()) p->SetMenu(resourceId_);
            OnUpdateFrameTitle(true);
        }
    }
}

void CMDIFrameWnd::MDIActivate(CMDIChildWnd* child) {
    // Order: the old child deactivates, then the new one activates, then the menu switches to the
    // child's menu (or the main frame's when there is none) and the title follows.
    if (child == activeChild_) return;
    CMDIChildWnd* old = activeChild_;
    activeChild_ = child;
    if (old) old->OnMDIActivate(false, child, old);
    if (child) child->OnMDIActivate(true, child, old);
    if (IFramePeer* p = FramePeer()) {
        p->SetMenu(child ? child->GetMenuId() : resourceId_);
        if (child && child->GetPeer()) p->ActivateChild(*child);
    }
    OnUpdateFrameTitle(true);
}

bool CMDIFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // The active child, with its view, document and template, comes before the main frame's own
    // routing.
    if (activeChild_ && activeChild_->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return true;
    return CFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CMDIFrameWnd::OnDestroy() {
    // Children lose their pointer to this frame, so one destroyed later does not call RemoveChild
    // on a destroyed frame.
    for (CMDIChildWnd* c : children_) c->mdiFrame_ = nullptr;
    children_.clear();
    activeChild_ = nullptr;
    CFrameWnd::OnDestroy();
}

bool CMDIChildWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context) {
    // Set before the base LoadFrame, so the child already knows its MDI frame while its window is
    // being made.
    mdiFrame_ = dynamic_cast<CMDIFrameWnd*>(parent);
    std::weak_ptr<int> alive = AliveToken();
    bool made = CFrameWnd::LoadFrame(resourceId, style, parent, context);
    // A failed load may have deleted this child already, so it is registered with the MDI frame
    // only when the load succeeded and the child is still alive.
    if (!made || alive.expired()) return false;
    if (mdiFrame_) mdiFrame_->AddChild(this);
    return true;
}

UINT CMDIChildWnd::GetMenuId() const {
    // The child's own menu is used when the resources have a menu with its id; otherwise the MDI
    // frame's menu, or 0 without one.
    if (AppResources().FindMenu(resourceId_)) return resourceId_;
    return mdiFrame_ ? mdiFrame_->GetResourceId() : 0;
}

void CMDIChildWnd::MDIActivate() {
    if (mdiFrame_) mdiFrame_->MDIActivate(this);
}

void CMDIChildWnd::ActivateFrame(int showCommand) {
    ShowWindow(showCommand == -1 ? SW_SHOW : showCommand);
    // Maximizing also tells the MDI frame's peer to maximize this child, and then the child
    // becomes the active one.
    if (showCommand == SW_SHOWMAXIMIZED)
        if (mdiFrame_)
            if (IFramePeer* p = dynamic_cast<IFramePeer*>(mdiFrame_->GetPeer())) p->MaximizeChild(*this);
    MDIActivate();
}

void CMDIChildWnd::OnUpdateFrameTitle(bool addToTitle) {
    CDocument* doc = GetActiveDocument();
    // For example, a document titled "take.wav" shown in the second of two frames gives
    // "take.wav:2". With one frame, m_nWindow is 0 and no suffix is added.
    std::string title = addToTitle && doc ? doc->GetTitle() : GetTitle();
    if (m_nWindow > 0) title += ":" + std::to_string(m_nWindow);
    SetWindowText(title);
    // The main frame's title names the active document.
    if (mdiFrame_ && mdiFrame_->MDIGetActive() == this) mdiFrame_->OnUpdateFrameTitle(true);
}

void CMDIChildWnd::OnMDIActivate(bool activate, CMDIChildWnd*, CMDIChildWnd*) {
    CView* view = GetActiveView();
    // The frame's activation is passed on to its active view, which takes the focus when
    // activated.
    if (view) view->OnActivateView(activate, view, view);
}

bool CMDIChildWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // View, document, template, this frame; the MDI frame and the application follow
    // from the main frame's routing.
    if (CView* view = GetActiveView(); view && view->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return true;
    return CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CMDIChildWnd::OnDestroy() {
    // Leaving the MDI frame's list may activate the previous child.
    if (mdiFrame_) mdiFrame_->RemoveChild(this);
    CFrameWnd::OnDestroy();
}

namespace {
// Update requests for one status-bar pane: the handlers' text goes into the pane.
class StatusCmdUI : public CCmdUI {
public:
    // The pane's command id is the id that the update handlers are asked about.
    StatusCmdUI(CStatusBar& bar, int index) : CCmdUI(bar.GetItemID(index)), bar_(bar), index_(index) {}
    void Enable(bool on) override {
        CCmdUI::Enable(on);
        // A disabled pane shows no text.
        if (!on) bar_.SetPaneText(index_, std::string());
    }
    void SetText(const std::string& text) override {
        CCmdUI::SetText(text);
        bar_.SetPaneText(index_, text);
    }

private:
    CStatusBar& bar_;
    int index_;
};
}  // namespace

bool CStatusBar::Create(CWnd* parent, DWORD style, int id) {
    WindowCreate params;
    params.kind = WindowKind::StatusBar;
    params.parent = parent;
    params.id = id;
    params.style = style;
    return GetUiHost().CreateWindowPeer(*this, params);
}

bool CStatusBar::SetIndicators(const std::vector<UINT>& ids) {
    ids_ = ids;
    texts_.clear();
    // Separator panes start empty; every other pane starts with the resource string of its id.
    // Progress and the stretching pane are reset along with the panes.
    for (UINT id : ids) texts_.push_back(id == ID_SEPARATOR ? std::string() : LoadResString(id));
    progressMax_.assign(ids.size(), 0);
    stretch_ = -1;
    Apply();
    return true;
}

void CStatusBar::Apply() {
    if (auto* p = dynamic_cast<IStatusBarPeer*>(GetPeer())) p->SetPanes(ids_, texts_, stretch_);
}

void CStatusBar::SetPaneStyle(int index, UINT style) {
    if (index < 0 || index >= GetCount()) return;
    // Only one pane stretches at a time. Setting the style on another pane moves the stretch to
    // it, and clearing it on the stretching pane leaves none.
    if (style & SBPS_STRETCH)
        stretch_ = index;
    else if (stretch_ == index)
        stretch_ = -1;
    Apply();
}

int CStatusBar::CommandToIndex(UINT id) const {
    for (int i = 0; i < GetCount(); ++i)
        if (ids_[i] == id) return i;
    return -1;
}

void CStatusBar::SetPaneText(int index, const std::string& text) {
    if (index < 0 || index >= GetCount()) return;
    if (auto* p = dynamic_cast<IStatusBarPeer*>(GetPeer())) {
        // The peer is written only when its text differs. lastTexts_ keeps the text for
        // GetPaneText when there is no peer.
        if (p->GetPaneText(index) != text) p->SetPaneText(index, text);
    }
    lastTexts_.resize(ids_.size());
    lastTexts_[index] = text;
}

std::string CStatusBar::GetPaneText(int index) const {
    if (index < 0 || index >= GetCount()) return {};
    if (auto* p = dynamic_cast<IStatusBarPeer*>(GetPeer())) return p->GetPaneText(index);
    return index < static_cast<int>(lastTexts_.size()) ? lastTexts_[index] : std::string();
}

void CStatusBar::EnablePaneProgressBar(int index, int max) {
    if (index < 0 || index >= GetCount()) return;
    // A max of 0 or less leaves the pane without progress, and SetPaneProgress then ignores it.
    progressMax_[index] = max;
    if (auto* p = dynamic_cast<IStatusBarPeer*>(GetPeer())) p->SetPaneProgress(index, max, 0);
}

void CStatusBar::SetPaneProgress(int index, int value) {
    if (index < 0 || index >= GetCount() || progressMax_[index] <= 0) return;
    if (auto* p = dynamic_cast<IStatusBarPeer*>(GetPeer())) p->SetPaneProgress(index, progressMax_[index], value);
}

void CStatusBar::UpdatePanes(CFrameWnd* target) {
    if (!target) return;
    for (int i = 0; i < GetCount(); ++i) {
        // Separators carry no command, so they get no update. Every other pane runs the update
        // handlers reachable from `target`.
        if (ids_[i] == ID_SEPARATOR) continue;
        StatusCmdUI ui(*this, i);
        ui.DoUpdate(target, false);
    }
}

bool CToolBar::Create(CFrameWnd* parent, int id, UINT toolbarResource, const std::string& caption) {
    return CreateBar(parent, id, toolbarResource, caption);
}

bool CToolBar::CreateInWindow(CWnd* parent, int id, UINT toolbarResource) {
    return CreateBar(parent, id, toolbarResource, {});
}

bool CToolBar::CreateBar(CWnd* parent, int id, UINT toolbarResource, const std::string& caption) {
    resource_ = toolbarResource;
    buttons_.clear();
    dropDowns_.clear();
    // The buttons come from the toolbar resource when it exists. Drop-downs set earlier are
    // dropped along with the old buttons.
    if (const ToolbarResource* res = toolbarResource ? AppResources().FindToolbar(toolbarResource) : nullptr)
        buttons_ = res->buttons;
    WindowCreate params;
    params.kind = WindowKind::ToolBar;
    params.parent = parent;
    params.id = id;
    params.text = caption;
    params.resourceId = toolbarResource;
    return GetUiHost().CreateWindowPeer(*this, params);
}

int CToolBar::GetBarHeight() const {
    if (auto* p = dynamic_cast<IToolBarPeer*>(GetPeer())) return p->BarHeight();
    return 0;
}

void CToolBar::SetDropDown(UINT command, std::function<void(POINT)> onDropDown) {
    // Replaces any earlier drop-down for the command, clearing its menu; SetDropDownMenu stores
    // the menu after this call.
    dropDowns_[command] = DropDown{std::nullopt, onDropDown};
    if (auto* p = dynamic_cast<IToolBarPeer*>(GetPeer())) p->SetDropDown(command, std::move(onDropDown));
}

void CToolBar::SetDropDownMenu(UINT command, const MenuItem& popup) {
    SetDropDown(command, [this, popup](POINT screen) {
        // The popup's commands go to the bar's frame, or to the main window when the bar has no
        // frame. The callback keeps a pointer to this bar.
        CWnd* owner = GetParentFrame();
        if (!owner) owner = AfxGetMainWnd();
        TrackPopupMenu(popup, screen, owner);
    });
    // Stored after SetDropDown, which has just cleared it.
    dropDowns_[command].menu = popup;
}

const MenuItem* CToolBar::GetDropDownMenu(UINT command) const {
    auto it = dropDowns_.find(command);
    return it != dropDowns_.end() && it->second.menu ? &*it->second.menu : nullptr;
}

bool CToolBar::OpenDropDown(UINT command, POINT screen) {
    auto it = dropDowns_.find(command);
    if (it == dropDowns_.end() || !it->second.open) return false;
    auto open = it->second.open;  // the drop-down may set the bar's drop-downs again
    open(screen);
    return true;
}

void CToolBar::SetButtons(const std::vector<UINT>& buttons) {
    buttons_ = buttons;
    // Drop-downs and texts of commands no longer on the bar are removed. The remaining texts are
    // given to the peer again after its buttons are replaced.
    for (auto it = dropDowns_.begin(); it != dropDowns_.end();)
        it = std::find(buttons.begin(), buttons.end(), it->first) == buttons.end() ? dropDowns_.erase(it) : std::next(it);
    for (auto it = texts_.begin(); it != texts_.end();)
        it = std::find(buttons.begin(), buttons.end(), it->first) == buttons.end() ? texts_.erase(it) : std::next(it);
    if (auto* p = dynamic_cast<IToolBarPeer*>(GetPeer())) {
        p->SetButtons(buttons);
        for (const auto& [command, text] : texts_) p->SetButtonText(command, text);
    }
}

void CToolBar::SetButtonText(int index, const std::string& text) {
    // Separators and indices out of range are ignored. The text is kept by command, so it survives
    // SetButtons as long as that command stays on the bar.
    if (index < 0 || std::size_t(index) >= buttons_.size() || buttons_[std::size_t(index)] == ID_SEPARATOR) return;
    const UINT command = buttons_[std::size_t(index)];
    texts_[command] = text;
    if (auto* p = dynamic_cast<IToolBarPeer*>(GetPeer())) p->SetButtonText(command, text);
}

std::string CToolBar::GetButtonText(UINT command) const {
    auto it = texts_.find(command);
    return it == texts_.end() ? std::string() : it->second;
}

bool CDockablePane::Create(const std::string& caption, CFrameWnd* parent, SIZE size, int id, UINT dialogTemplate) {
    WindowCreate params;
    params.kind = WindowKind::DockPane;
    params.parent = parent;
    params.text = caption;
    params.rect = RECT{0, 0, size.cx, size.cy};
    params.id = id;
    // With a dialog template, the pane is laid out from that dialog resource; 0 gives a pane
    // without one.
    params.layout = dialogTemplate ? AppResources().FindDialog(dialogTemplate) : nullptr;
    return GetUiHost().CreateWindowPeer(*this, params);
}

UINT TrackPopupMenu(const MenuItem& popup, POINT screen, CWnd* owner) {
    MenuItem shown = popup;
    // The main frame gets a copy to change or refuse. A refused menu returns 0 without showing
    // anything.
    if (auto* main = dynamic_cast<CFrameWnd*>(AfxGetMainWnd()); main && !main->OnShowPopupMenu(shown)) return 0;
    return GetUiHost().TrackPopupMenu(shown, screen, owner);
}
