// The cover designer's main frame: menu, the toolbars "Standard", "Zeichenmodus" and
// "Ansicht" in one row, and the status bar. "Symbolleisten anpassen…" (126) customises
// its toolbars with the editor's customisation dialog.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Frame.h"
#include "services/ToolBarCustomize.h"

namespace cover {

// The name the frame's window carries, kept from the designer's window class.
extern const char* const kFrameWindowName;

class CMainFrame : public CFrameWnd, public IToolBarCustomizeHost {
public:
    // The next and previous pane (F6, Shift+F6): the one view is the only pane, so
    // both bring the keys back to it.
    static constexpr UINT ID_NEXT_PANE = 57680, ID_PREV_PANE = 57681;

    CMainFrame();
    int OnCreate() override;
    void OnDropFiles(const std::vector<std::string>& paths, POINT point) override;

    // Toolbar customisation: the three toolbars and the main menu's commands.
    CFrameWnd& CustomizedFrame() override { return *this; }
    std::vector<CToolBar*> BuiltInToolBars() override { return {&m_wndStandardBar, &m_wndDrawingBar, &m_wndViewBar}; }
    std::vector<std::unique_ptr<CToolBar>>& UserToolBars() override { return m_userToolBars; }
    std::vector<UINT> CommandMenus() const override;

private:
    CToolBar m_wndStandardBar;
    CToolBar m_wndDrawingBar;
    CToolBar m_wndViewBar;
    CStatusBar m_wndStatusBar;
    std::vector<std::unique_ptr<CToolBar>> m_userToolBars;  // made in the customisation dialog
};

}  // namespace cover
