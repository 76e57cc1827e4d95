// What the frame's tests on a display share: the framework with the controls' windows,
// started once per program by whichever test comes first.
#pragma once

#include "platform/controls/wx/ControlViews.h"
#include "platform/ui/wx/WxHost.h"

namespace framegui {

inline bool WxStarted() {
    static int argc = 1;
    static char name[] = "frame_gui_tests";
    static char* argv[] = {name, nullptr};
    static const bool started = [] {
        if (!StartWxFramework(argc, argv)) return false;
        // The controls on screen, as the program has them.
        AfxEnableControlContainer();
        return true;
    }();
    return started;
}

}  // namespace framegui
