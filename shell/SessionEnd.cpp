// The end of the program by a signal (logout, shutdown, `kill`, a closed terminal) or by
// the desktop session: no question can be answered then, so nothing is asked. Documents
// without changes go as at a clean exit; the journals of changed ones stay for the next
// start to offer.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "common/engine/Engine.h"
#include "platform/win/SessionManager.h"
#include "shell/SonavelleApp.h"

namespace {
int gSignalPipe[2] = {-1, -1};

void OnEndSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    if (write(gSignalPipe[1], &number, 1) < 0) {}
    errno = saved;
}

// On a thread of its own: the main thread may be inside a modal loop or a long task.
[[noreturn]] void EndOnSignal() {
    unsigned char number = 0;
    while (read(gSignalPipe[0], &number, 1) != 1) {
        if (errno != EINTR) pause();
    }
    EngineEndSession();
    // The process ends as the signal says, as it would have without a handler.
    struct sigaction deflt{};
    deflt.sa_handler = SIG_DFL;
    sigaction(number, &deflt, nullptr);
    kill(getpid(), number);
    for (;;) pause();
}
}  // namespace

void CSonavelleApp::EndOnSignals() {
    if (gSignalPipe[0] >= 0 || pipe2(gSignalPipe, O_CLOEXEC) != 0) return;
    std::thread(EndOnSignal).detach();
    struct sigaction action{};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) sigaction(signal, &action, nullptr);
    // The session's end request takes the signal's path; its save request only brings
    // the journals up to date, since the session may still be cancelled.
    win::JoinDesktopSession({[] { EngineSaveSession(); }, [] { kill(getpid(), SIGTERM); }});
}
