// The wx framework for the CD area's GUI tests: started once per program, by whichever
// test comes first.
#pragma once

#include "platform/ui/wx/WxHost.h"

namespace cdguitest {

inline bool WxStarted() {
    static int argc = 1;
    static char name[] = "cd_gui_tests";
    static char* argv[] = {name, nullptr};
    static const bool started = StartWxFramework(argc, argv);
    return started;
}

}  // namespace cdguitest
