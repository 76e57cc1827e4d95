// The cover designer's main frame: menu, the toolbars "Standard", "Zeichenmodus" and
// "Ansicht" in one row, and the status bar.
#pragma once

#include "platform/ui/Frame.h"

namespace cover {

// The name the frame's window carries, kept from the designer's window class.
extern const char* const kFrameWindowName;

class CMainFrame : public CFrameWnd {
public:
    // The next and previous pane (F6, Shift+F6): the one view is the only pane, so
    // both bring the keys back to it.
    static constexpr UINT ID_NEXT_PANE = 57680, ID_PREV_PANE = 57681;

    CMainFrame();
    int OnCreate() override;
    void OnDropFiles(const std::vector<std::string>& paths, POINT point) override;

private:
    CToolBar m_wndStandardBar;
    CToolBar m_wndDrawingBar;
    CToolBar m_wndViewBar;
    CStatusBar m_wndStatusBar;
};

}  // namespace cover
