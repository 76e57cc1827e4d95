// The editor program on a display as its tests drive it from outside: the windows it
// shows, the answers a user gives its questions with the mouse, and what it keeps in
// the temporary folder.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>


#include "AppTestSupport.h"
#include "sonorith/core/EditJournal.h"
#include "tests/common/EditorProgram.h"
#include "tests/common/ProgramWindows.h"
#include "tests/common/Shell.h"
#include "tests/common/WavFiles.h"

namespace apptest {

// The names of the display's windows, as xwininfo lists them.
inline std::vector<std::string> WindowNames() {
    std::vector<std::string> names;
    std::istringstream lines(testcommon::CommandOutput("xwininfo -root -tree 2>/dev/null"));
    for (std::string l; std::getline(lines, l);) {
        std::size_t open = l.find(" \"");
        std::size_t close = open == std::string::npos ? open : l.find("\":", open + 2);
        if (close != std::string::npos) names.push_back(l.substr(open + 2, close - open - 2));
    }
    return names;
}

inline int CountWindows(const std::string& name) {
    std::vector<std::string> names = WindowNames();
    return int(std::count(names.begin(), names.end(), name));
}

// Waits until `count` windows of that name exist; false after `seconds`.
inline bool WaitForWindows(const std::string& name, int count, int seconds = 30) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(100)))
        if (CountWindows(name) >= count) return true;
    return false;
}

inline const std::string kTitle = "Sonavelle Ferrow Edition";

// Where a window is on the screen, as xwininfo tells it: under a window manager's frame
// too (xdotool's own geometry counts the frame's offset twice there).
struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
};
inline ScreenRect WindowRect(const std::string& window) {
    const std::string info = testcommon::CommandOutput("xwininfo -id " + window + " 2>/dev/null");
    auto value = [&](const std::string& key) {
        const std::size_t at = info.find(key);
        return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + key.size());
    };
    return {value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"), value("Height:")};
}

// A message box's buttons sit in a row at its bottom right: "Ja" rightmost, "Nein" left of it.
enum class Answer { Yes, No };

// The questions on screen, oldest first: small windows named as the program. The main
// window is named so too while it shows no document, which it does until the recovery's
// offers are answered; a key sent to it then is lost.
inline std::vector<std::string> QuestionWindows() {
    std::vector<std::string> boxes;
    for (const std::string& id : testcommon::SearchWindows("--onlyvisible --name '^" + kTitle + "$'")) {
        const ScreenRect r = WindowRect(id);
        if (r.width < 900 && r.height < 400) boxes.push_back(id);
    }
    return boxes;
}

// Waits for a question on screen other than `skip`; "" when none came.
inline std::string WaitForQuestion(const std::string& skip = {}) {
    std::string box;
    testcommon::PollUntil([&] {
        const std::vector<std::string> boxes = QuestionWindows();
        box = boxes.empty() || boxes.back() == skip ? std::string() : boxes.back();
        return !box.empty();
    });
    return box;
}

inline bool Viewable(const std::string& window) {
    return testcommon::CommandOutput("xwininfo -id " + window + " 2>/dev/null").find("IsViewable") !=
           std::string::npos;
}

// The window at the pointer: the topmost child of the root there (a window manager's
// frame around a program's window).
inline std::string WindowUnderPointer() {
    const std::string shell = testcommon::CommandOutput("xdotool getmouselocation --shell 2>/dev/null");
    const std::size_t at = shell.find("WINDOW=");
    return at == std::string::npos ? std::string() : shell.substr(at + 7, shell.find('\n', at) - at - 7);
}

// The windows in `window` and below it, as xwininfo lists them.
inline std::string WindowTree(const std::string& window) {
    return testcommon::CommandOutput("xwininfo -tree -id " + window + " 2>/dev/null");
}

// Whether `window` is `inner` or holds it (ids as xdotool gives them, in decimal).
inline bool Holds(const std::string& window, const std::string& inner) {
    if (window.empty() || inner.empty()) return false;
    if (window == inner) return true;
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx ", std::stoul(inner));
    return WindowTree(window).find(hex) != std::string::npos;
}

// Clicks a button of the question on screen, as a user does: the pointer moves onto it,
// then the click. Returns the question's window, or "" when none came.
inline std::string ClickAnswer(Answer answer, const std::string& skip = {}) {
    const std::string box = WaitForQuestion(skip);
    if (box.empty()) return box;
    const ScreenRect r = WindowRect(box);
    const int x = r.x + r.width - (answer == Answer::Yes ? 66 : 156), y = r.y + r.height - 28;
    const std::string move = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y);
    EXPECT_EQ(testcommon::RunCommand(move, false), 0);
    // The click goes to what lies at the button: under a window manager a question is kept
    // above its own parent only, and another window of the program may cover it.
    const std::string under = WindowUnderPointer();
    EXPECT_TRUE(Holds(under, box)) << "the button is covered by " << WindowTree(under).substr(0, 600);
    EXPECT_EQ(testcommon::RunCommand("xdotool click 1", false), 0);
    return box;
}

// Answers the question on screen with a click and waits until it is gone.
inline void Click(Answer answer) {
    const std::string box = ClickAnswer(answer);
    ASSERT_FALSE(box.empty()) << "no question; windows: " << ::testing::PrintToString(WindowNames());
    ASSERT_TRUE(testcommon::PollUntil([&] { return !Viewable(box); })) << "the click did not answer the question";
}

class EditorGuiTest : public testcommon::EditorProgramTest {
protected:
    void SetUp() override {
        EditorProgramTest::SetUp();
        static bool registered = [] {
            SonorithRegisterStaticClasses();
            return true;
        }();
        (void)registered;
    }
};

// The journals in the temporary folder, with what they say.
inline std::vector<sonorith::JournalImage> Journals() {
    std::vector<sonorith::JournalImage> found;
    for (const std::string& path : FilesStartingWith(win::GetTempPath(), "sonavelle_edits_")) {
        sonorith::JournalImage image;
        if (path.ends_with(".tmp") && sonorith::ReadJournalFile(path, &image)) found.push_back(image);
    }
    return found;
}

inline bool HasJournal(const std::string& document, bool modified) {
    for (const sonorith::JournalImage& j : Journals())
        if (j.document == document && j.modified == modified) return true;
    return false;
}

}  // namespace apptest
