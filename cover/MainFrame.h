// The cover designer's main frame: menu, the toolbars "Standard", "Zeichenmodus" and
// "Ansicht" in one row, and the status bar.
#pragma once

#include "platform/ui/Frame.h"

namespace cover {

// The name the frame's window carries, kept from the designer's window class.
extern const char* const kFrameWindowName;

class CMainFrame : public CFrameWnd {
public:
    int OnCreate() override;
    void OnDropFiles(const std::vector<std::string>& paths, POINT point) override;

private:
    CToolBar m_wndStandardBar;
    CToolBar m_wndDrawingBar;
    CToolBar m_wndViewBar;
    CStatusBar m_wndStatusBar;
};

}  // namespace cover
