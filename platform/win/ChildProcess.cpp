/*
 * Runs a program through posix_spawn with standard output on a pipe, then polls that pipe and,
 * where the kernel offers one, a process descriptor until the child ends, the deadline passes or
 * the caller cancels. In every started case the child's whole process group is then killed, any
 * output left in the pipe is drained and the child is reaped, so no zombie remains. The child is
 * only reaped at the very end, which keeps its group id reserved for that final kill. The two
 * report helpers are for the child side: one moves standard output aside for the report, the other
 * writes the report out.
 */
#include "platform/win/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/win/Registry.h"

extern char** environ;

namespace win {
namespace {

// Owns one descriptor and closes it when destroyed; -1 means none. Copying is deleted so a
// descriptor is never closed twice.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Returns -1 when the syscall is not known at build time or fails, for example on an old kernel;
// the wait loop then checks for the end every 20 ms instead of polling the descriptor.
int PidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    return -1;
#endif
}

// True once the child has ended (it stays unreaped, so its group id is not reused yet).
bool HasEnded(pid_t pid) {
    siginfo_t info{};
    int r;
    do {
        // WNOWAIT only looks at the state and leaves the child unreaped; WNOHANG makes the call
        // return at once while the child still runs.
        r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    // A failed waitid, such as ECHILD, also counts as ended, so the loop cannot spin on a child it
    // cannot see.
    return r < 0 || info.si_pid == pid;
}

}  // namespace

ChildResult RunWithTimeLimit(const std::string& program, const std::vector<std::string>& args,
                             std::chrono::milliseconds limit, std::size_t maxOutput,
                             const std::function<bool()>& cancelled) {
    ChildResult result;
    // The child may read the hives: what this process wrote in the background is there first.
    RegFlush();
    int pipeFds[2];
    // O_CLOEXEC keeps both ends out of any other program started meanwhile; the child still gets
    // the write end as fd 1, because the dup2 file action clears the flag on the copy.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return result;
    Fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);

    std::vector<std::string> argvStrings{program};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers stay valid only while argvStrings is alive and not resized; argv[0] is the
    // program path itself.
    for (std::string& s : argvStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // SIGPIPE, SIGINT and SIGTERM go back to their default actions and the signal mask is emptied,
    // so the child does not inherit the caller's ignored or blocked signals.
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    // Group 0 makes the child the leader of a new group whose id is its pid, so kill(-pid) later
    // reaches every process it started that stayed in the group.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent's copy of the write end must be closed, or read would never see end of file.
    writeEnd.Close();
    // On failure the result keeps End::NotStarted.
    if (spawned != 0) return result;

    const auto deadline = std::chrono::steady_clock::now() + limit;
    Fd pidFd(PidFd(pid));
    bool outputOpen = true;
    bool ended = false;
    bool timedOut = false;
    bool stopped = false;
    char buffer[4096];
    while (!ended) {
        // A cancel that comes after the child has already ended is ignored, and the normal exit
        // path runs.
        if (cancelled && cancelled()) {
            stopped = !HasEnded(pid);
            if (stopped) break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = !HasEnded(pid);
            break;
        }
        pollfd fds[2];
        nfds_t count = 0;
        if (outputOpen) fds[count++] = {readEnd.get(), POLLIN, 0};
        if (pidFd.get() >= 0) fds[count++] = {pidFd.get(), POLLIN, 0};
        // Without a process descriptor the end is looked for every 20 ms.
        int wait = pidFd.get() >= 0 ? static_cast<int>(left.count()) : static_cast<int>(std::min<long long>(left.count(), 20));
        if (cancelled) wait = std::min(wait, 50);
        // count is 0 only when the output is closed and there is no process descriptor; the loop
        // then just sleeps for the wait time.
        int ready = count ? poll(fds, count, wait) : (usleep(static_cast<useconds_t>(wait) * 1000), 0);
        // Any other poll error leaves the loop with ended false; the child is still killed and
        // reaped below.
        if (ready < 0 && errno != EINTR) break;
        if (outputOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t got = read(readEnd.get(), buffer, sizeof buffer);
            if (got > 0) {
                // Bytes past maxOutput are read and dropped. With maxOutput 65536, 65000 bytes
                // kept and 4096 read, room is 536 and only 536 bytes are appended.
                std::size_t room = maxOutput - std::min(maxOutput, result.output.size());
                result.output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
            } else if (got == 0 || errno != EINTR) {
                outputOpen = false;
            }
        }
        // The end is checked only when something may have changed: the pipe closed, there is no
        // descriptor to poll, or poll reported an event.
        if (!outputOpen || pidFd.get() < 0 || ready > 0) ended = HasEnded(pid);
    }
    // Whatever the child left running in its group goes with it.
    kill(-pid, SIGKILL);
    if (outputOpen && !timedOut && !stopped) {
        // What the child wrote before it ended is still in the pipe.
        fcntl(readEnd.get(), F_SETFL, O_NONBLOCK);
        ssize_t got;
        while ((got = read(readEnd.get(), buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
            std::size_t room = maxOutput - std::min(maxOutput, result.output.size());
            if (got > 0) result.output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
        }
    }
    int status = 0;
    pid_t waited;
    do {
        // This is the only place the child is reaped; after the SIGKILL above it does not block
        // for long.
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // Cancelled comes before TimedOut, and both come before the exit status, because in those
    // cases the status is the SIGKILL sent above.
    if (stopped) {
        result.end = ChildResult::End::Cancelled;
    } else if (timedOut) {
        result.end = ChildResult::End::TimedOut;
    } else if (waited == pid && WIFEXITED(status)) {
        result.end = ChildResult::End::Exited;
        result.exitCode = WEXITSTATUS(status);
    } else if (waited == pid && WIFSIGNALED(status)) {
        result.end = ChildResult::End::Signalled;
        result.signal = WTERMSIG(status);
    } else {
        // waitpid failed or gave an unexpected status, so the end is reported as Signalled with
        // signal 0.
        result.end = ChildResult::End::Signalled;
    }
    return result;
}

int TakeReportChannel() {
    // stdout is flushed first so text buffered before the switch still reaches the original
    // channel.
    std::fflush(stdout);
    // The copy is the lowest descriptor of 3 or more and is closed on exec, so programs the probe
    // starts do not get it.
    const int report = fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (report < 0 || dup2(2, 1) < 0) return -1;
    return report;
}

bool WriteReport(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        // Partial writes continue from the next unwritten byte; EINTR retries, and a 0 or error
        // result gives false.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

}  // namespace win
