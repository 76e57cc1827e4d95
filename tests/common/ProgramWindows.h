// Windows and menus of a program the test drives from outside with X tools (xdotool,
// xprop): the test waits for what the program shows, never for a fixed time, so a
// loaded machine only makes it slower.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/ChildProcess.h"
#include "tests/common/Shell.h"

namespace testcommon {

// A program's work seen from outside ends in its own time; a minute holds on a loaded machine.
constexpr int kProgramDeadlineSeconds = 60;

// Polls `done` until it holds; false when `seconds` passed first.
inline bool PollUntil(const std::function<bool()>& done, int seconds = kProgramDeadlineSeconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// The windows `xdotool search <criteria>` finds, in its order. xdotool (3.2016) ends with
// an X error when a window it looks at goes away during the search (a dialog, a help window
// or a menu closing), and then names none, as if none matched: such a search is asked again.
inline std::vector<std::string> SearchWindows(const std::string& criteria) {
    std::string out;
    for (int attempt = 0; attempt < 100; ++attempt) {
        out = CommandOutput("xdotool search " + criteria, true);
        if (out.find("X Error") == std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::string> ids;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) ids.push_back(line);
    return ids;
}

// The first window on screen (mapped) named exactly `name`, or "".
inline std::string VisibleWindow(const std::string& name) {
    const std::vector<std::string> ids = SearchWindows("--onlyvisible --name '^" + name + "$'");
    return ids.empty() ? std::string() : ids.front();
}

// Waits until a window named exactly `name` is on screen: keys and clicks sent before
// it is mapped go to the window under it.
inline std::string WaitForVisibleWindow(const std::string& name, int seconds = kProgramDeadlineSeconds) {
    std::string id;
    PollUntil([&] { return !(id = VisibleWindow(name)).empty(); }, seconds);
    return id;
}

// The menus on screen: the toolkit's menus (a drop-down list's too) are override-redirect
// windows typed as menus.
inline int OpenMenus() {
    const std::string types = CommandOutput(
        "for w in $(xdotool search --onlyvisible --classname '.*' 2>/dev/null); do "
        "xprop -id \"$w\" _NET_WM_WINDOW_TYPE 2>/dev/null; done");
    int count = 0;
    for (const char* type :
         {"_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_COMBO"})
        for (std::size_t at = types.find(type); at != std::string::npos; at = types.find(type, at + 1)) ++count;
    return count;
}

// Opens a menu with `opener` (e.g. "alt+d") and presses `letter` in it once it is on
// screen: a letter sent before the menu opened goes to the window instead. The menus of
// an earlier step must be gone first, or the new one could not be told from them.
// `window`: the opener is sent to that window rather than to the one under the pointer;
// `whileOpen` runs with the menu on screen (a picture of it).
inline void PressInMenu(const std::string& opener, const std::string& letter, const std::string& window = {},
                        const std::function<void()>& whileOpen = {}) {
    ASSERT_TRUE(PollUntil([] { return OpenMenus() == 0; })) << "a menu stays open";
    const std::string to = window.empty() ? "--clearmodifiers " : "--window " + window + " ";
    EXPECT_EQ(RunCommand("xdotool key " + to + opener, false), 0) << opener;
    ASSERT_TRUE(PollUntil([] { return OpenMenus() > 0; })) << opener << " opened no menu";
    if (whileOpen) whileOpen();
    EXPECT_EQ(RunCommand("xdotool key " + letter, false), 0) << letter;
}

// openbox on the test's display while the object lives: windows stacked, placed and
// focused as on a desktop, where a window shown later need not lie on top.
class WindowManagerProgram {
public:
    // False where openbox is not installed or did not come up.
    bool Start() {
        if (RunCommand("command -v openbox") != 0) return false;
        const std::string ready = std::string(getenv("TMPDIR")) + "/window-manager-ready";
        std::remove(ready.c_str());
        // Its start-up command runs once it manages windows.
        program_ = std::make_unique<ChildProgram>(
            std::vector<std::string>{"openbox", "--sm-disable", "--startup", "touch '" + ready + "'"},
            ChildProgram::Output::Quiet);
        return PollUntil([&] { return std::ifstream(ready).good() || !program_->Running(); }) && program_->Running();
    }
    ~WindowManagerProgram() {
        if (program_) program_->End(SIGTERM);
    }

private:
    std::unique_ptr<ChildProgram> program_;
};

}  // namespace testcommon
