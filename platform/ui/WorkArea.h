// The room a window may take on the screen.
#pragma once

#include <functional>

#include "platform/ui/Wnd.h"

// The work area (the screen less the desktop's panels) of the display `wnd` is on, or
// comes up on, in screen coordinates; empty where no display shows windows.
RECT GetWorkArea(const CWnd& wnd);
// The windowing layer's answer (the wx layer installs it when it starts; null: none).
void SetWorkAreaSource(std::function<RECT(const CWnd&)> source);
