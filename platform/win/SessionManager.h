// Membership in the desktop session through X11 session management (XSMP), where a
// session manager is running: the only way the desktop tells a program on X11 that the
// session ends (a logout, a shutdown) before it ends the program.
#pragma once

#include <functional>

namespace win {

struct DesktopSessionHandlers {
    // The session manager asks the program to save its state. Called on the session's
    // own thread; it must not ask anything (nobody can answer at a logout) and returns
    // once what must outlive the session is on the disk.
    std::function<void()> save;
    // The session ends: the program must end now. Called on the session's thread.
    std::function<void()> die;
};

// Registers with the session manager that SESSION_MANAGER names and serves its requests
// on a thread of its own for the rest of the run (the main thread may sit in a modal loop
// or a long task, and the registration waits for the manager's answer). Nothing is printed
// when no session manager answers there. False where SESSION_MANAGER is not set, and when
// the program joined already.
bool JoinDesktopSession(DesktopSessionHandlers handlers);

}  // namespace win
