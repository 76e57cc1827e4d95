/*
 * Builds the designer's main window. The constructor routes the pane keys and the toolbar
 * customisation command. OnCreate builds and docks three toolbars and a status bar, then applies
 * stored customisation. Dropped files open one by one through the application.
 */
#include "cover/MainFrame.h"

#include "cover/CoverResources.h"
#include "platform/ui/App.h"
#include "platform/ui/wx/WxSupport.h"

namespace cover {

const char* const kFrameWindowName = "Inlayra:{51F4AC79-8F16-484e-8093-B81C41AD271F}";

namespace {
constexpr int IDW_DRAWING_BAR = AFX_IDW_TOOLBAR + 1;
constexpr int IDW_VIEW_BAR = AFX_IDW_TOOLBAR + 2;
}  // namespace

CMainFrame::CMainFrame() {
    // Both ids of the range share one handler; with no active view the key does nothing.
    AddCommand(ID_NEXT_PANE, ID_PREV_PANE, [this](UINT) {
        if (CView* view = GetActiveView()) view->SetFocus();
    });
    AddCommand(ID_VIEW_CUSTOMIZE_TOOLBARS, ID_VIEW_CUSTOMIZE_TOOLBARS, [this](UINT) { ShowCustomizeDialog(*this); });
    AddUpdate(ID_VIEW_CUSTOMIZE_TOOLBARS, ID_VIEW_CUSTOMIZE_TOOLBARS, [](CCmdUI* ui) { ui->Enable(true); });
}

std::vector<UINT> CMainFrame::CommandMenus() const { return {IDR_INLAYRA}; }

int CMainFrame::OnCreate() {
    // The title is set before the base window exists; if the base creation fails with -1, nothing
    // else is built.
    if (CWinApp* app = AfxGetApp()) SetTitle(app->m_pszAppName);
    if (CFrameWnd::OnCreate() == -1) return -1;
    if (wxWindow* w = WxWindowOf(this)) w->SetName(kFrameWindowName);

    auto bar = [this](CToolBar& b, int id, UINT resource, UINT caption) {
        const std::string text = LoadResString(caption);
        b.Create(this, id, resource, text);
        b.SetWindowText(text);
    };
    bar(m_wndStandardBar, AFX_IDW_TOOLBAR, IDR_INLAYRA, IDS_TOOLBAR_STANDARD);
    bar(m_wndDrawingBar, IDW_DRAWING_BAR, IDR_DRAWING_TOOLBAR, IDS_TOOLBAR_DRAWING);
    bar(m_wndViewBar, IDW_VIEW_BAR, IDR_VIEW_TOOLBAR, IDS_TOOLBAR_VIEW);
    m_wndStatusBar.Create(this, WS_CHILD | WS_VISIBLE, AFX_IDW_STATUS_BAR);
    m_wndStatusBar.SetIndicators({ID_SEPARATOR, ID_INDICATOR_SCRL});

    // One row: standard, drawing, view.
    DockPane(&m_wndViewBar);
    // Docking the view bar first, then each bar to the left of the one before, gives the row
    // standard, drawing, view.
    DockPaneNextTo(&m_wndDrawingBar, &m_wndViewBar, DockSide::Left);
    DockPaneNextTo(&m_wndStandardBar, &m_wndDrawingBar, DockSide::Left);
    // Runs only once all three bars exist and are docked, before the final layout pass.
    LoadToolBarCustomization(*this);
    DragAcceptFiles(true);
    RecalcLayout();
    return 0;
}

void CMainFrame::OnDropFiles(const std::vector<std::string>& paths, POINT) {
    // Each in turn, as Open would: the last one stays open.
    if (CWinApp* app = AfxGetApp())
        for (const std::string& path : paths) app->OpenDocumentFile(path);
}

}  // namespace cover
