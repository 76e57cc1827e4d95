// Popup menus of the main frame: every popup it shows, toolbar drop-downs included,
// shows the program's name where its items say "§APPNAME§".
#include "editor/AudioDoc.h"
#include "editor/WaveViewEffects.h"
#include "platform/ui/App.h"
#include "shell/MainFrame.h"

namespace {

void PutAppName(std::vector<MenuItem>& items, const std::string& name) {
    for (MenuItem& item : items) {
        item.text = ReplaceAppName(item.text, name);
        PutAppName(item.items, name);
    }
}

}  // namespace

bool CMainFrame::OnShowPopupMenu(MenuItem& popup) {
    if (!CMDIFrameWnd::OnShowPopupMenu(popup)) return false;
    CWinApp* app = AfxGetApp();
    if (app) PutAppName(popup.items, app->m_pszAppName);
    if (auto* doc = dynamic_cast<CAudioDoc*>(GetActiveDocument())) waveeffects::ReplacePlugInPlaceholder(popup, *doc);
    return true;
}
