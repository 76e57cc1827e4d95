// CToggleHdrCtrl: a window that is the switch control in its toggle-header look
// ("ToggleHeaderCtrl"), as the wizard pages create their headers.
#pragma once

#include <string>

#include "platform/ui/Wnd.h"

class CToggleHdrCtrl : public CWnd {
public:
    // The class name is not used: the window is always the toggle header.
    bool Create(const std::string& className, const std::string& windowName, DWORD style, const RECT& rect,
                CWnd* parent, int id);
};
