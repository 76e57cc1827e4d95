// Initial states of check boxes and radio buttons of the program's dialog layouts.
// The dialogs follow the user's clicks (BN_CLICKED) in their members, so they never
// read a button back.
#pragma once

#include "platform/ui/Wnd.h"

namespace dialogdata {

constexpr UINT kSetCheck = 0x00F1;  // BM_SETCHECK

inline void SetCheck(const CWnd& dialog, int id, bool on) {
    if (CWnd* button = dialog.GetDlgItem(id)) button->SendMessage(kSetCheck, on ? 1 : 0);
}

}  // namespace dialogdata
