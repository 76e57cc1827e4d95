/*
 * Lets a view pass Escape, key and wheel input on to a separate display window, sending nothing
 * when the display has no window.
 */
#include "platform/ui/DisplayForwarding.h"

std::optional<bool> PreTranslateForDisplay(CWnd& view, CWnd& display, const MSG& msg) {
    // A click inside the view focuses it, but the message is not consumed: nullopt still follows.
    if (msg.message == WM_LBUTTONDOWN && view.GetWindowRect().Contains(msg.pt)) view.SetFocus();
    if (msg.message != WM_KEYDOWN || msg.wParam != VK_ESCAPE) return std::nullopt;
    // Only Escape is decided here: true when the display exists and answers non-zero.
    return display.GetSafeHwnd() && display.SendMessage(WM_KEYDOWN, VK_ESCAPE, msg.lParam) != 0;
}

bool ForwardToDisplay(CWnd& display, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Only key presses and wheel turns are forwarded; anything else, or a display without a
    // window, is left to the caller.
    if ((message != WM_KEYDOWN && message != WM_MOUSEWHEEL) || !display.GetSafeHwnd()) return false;
    const LRESULT answer = display.SendMessage(message, wParam, lParam);
    if (result) *result = answer;
    return true;
}
