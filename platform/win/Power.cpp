#include "platform/win/Power.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/System.h"

extern char** environ;

namespace win {
namespace {

std::mutex gLock;
EXECUTION_STATE gState = ES_CONTINUOUS;
// The write end of the inhibitor's standard input: the inhibitor lives until it closes,
// which the kernel does for us when the process ends.
int gHold = -1;

bool StartInhibitor() {
    const std::string inhibit = FindProgram("systemd-inhibit");
    const std::string cat = FindProgram("cat");
    if (inhibit.empty() || cat.empty()) return false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<std::string> args = {inhibit, "--what=sleep:idle", "--who=" + std::string(program_invocation_short_name),
                                     "--why=Aufnahme läuft", "--mode=block", cat};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, inhibit.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        return false;
    }
    gHold = fds[1];
    // The child ends when its input closes; someone has to reap it without making the
    // caller wait for the login manager.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

void StopInhibitor() {
    if (gHold < 0) return;
    close(gHold);
    gHold = -1;
}

}  // namespace

EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE state) {
    std::lock_guard<std::mutex> lock(gLock);
    const EXECUTION_STATE previous = gState;
    if (!(state & ES_CONTINUOUS)) return previous;  // a one-off reset: nothing sleeps on a timer here
    const bool wanted = (state & (ES_SYSTEM_REQUIRED | ES_AWAYMODE_REQUIRED)) != 0;
    if (wanted && gHold < 0 && !StartInhibitor()) return 0;
    if (!wanted) StopInhibitor();
    gState = state;
    return previous;
}

}  // namespace win
