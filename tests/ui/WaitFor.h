// What the framework's GUI tests wait with: events pumped until a condition holds.
#pragma once

#include <functional>

#include <wx/utils.h>

#include "platform/ui/wx/WxHost.h"

// Pumps events until `done` holds or a generous deadline passes.
inline bool WaitFor(const std::function<bool()>& done, int ms = 15000) {
    wxLongLong end = wxGetLocalTimeMillis() + ms;
    while (!done()) {
        if (wxGetLocalTimeMillis() > end) return false;
        PumpEvents(10);
    }
    return true;
}
