// What the CD area's GUI tests share: the wx framework, started once per program by
// whichever test comes first, and screenshots.
#pragma once

#include <filesystem>
#include <string>

#include "platform/ui/wx/WxHost.h"
#include "platform/ui/wx/WxSupport.h"
#include "tests/common/WxTestSupport.h"

namespace cdguitest {

inline bool WxStarted() {
    static int argc = 1;
    static char name[] = "cd_gui_tests";
    static char* argv[] = {name, nullptr};
    static const bool started = StartWxFramework(argc, argv);
    return started;
}

// A picture of the window of `wnd`, as `name` in the build folder.
inline void Shoot(CWnd* wnd, const std::string& name) {
    wxWindow* window = WxWindowOf(wnd);
    ASSERT_NE(window, nullptr);
    testcommon::RepaintAndSync(window);
    const std::string path = std::string(SONAVELLE_BUILD_DIR) + "/" + name;
    std::filesystem::remove(path);
    EXPECT_TRUE(SaveWindowScreenshot(window, path)) << path;
}

}  // namespace cdguitest
