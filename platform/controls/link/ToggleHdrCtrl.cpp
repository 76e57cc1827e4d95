/*
 * Creates the control by resolving the registered class "ToggleHeaderCtrl" to a CLSID and hosting
 * that control, ignoring the class name it is given.
 */
#include "platform/controls/link/ToggleHdrCtrl.h"

bool CToggleHdrCtrl::Create(const std::string&, const std::string& windowName, DWORD style, const RECT& rect,
                            CWnd* parent, int id) {
    CLSID clsid{};
    if (!ResolveControlClass("ToggleHeaderCtrl", &clsid)) return false;
    return CreateControl(clsid, windowName, style, rect, parent, id);
}
