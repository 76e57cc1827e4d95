// What a view that shows one display control hands on to it: the editor's wave view
// and the session view let their display have Esc, the keys and the wheel wherever
// they arrive in the view.
#pragma once

#include <optional>

#include "platform/ui/Wnd.h"

// For the view's PreTranslateMessage: a click inside the view gives it the focus, and
// Esc goes to the display before any key of the frame; it counts as handled when the
// display answers non-zero (without a display window it is not). Empty: the view's
// base class goes on with the message.
std::optional<bool> PreTranslateForDisplay(CWnd& view, CWnd& display, const MSG& msg);

// For the view's OnWndMsg: a key or the wheel that reached the view goes on to the
// display, its answer in *result. False for other messages and while the display has
// no window.
bool ForwardToDisplay(CWnd& display, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
