// Child processes of a test (the build's programs, a window manager, a forked crash
// victim): each goes when the test process goes, so a failing test never leaves one
// behind that keeps the test's output open.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testcommon {

// A file of the build tree (bin/…, lib/…).
inline std::string BuildPath(const std::string& relative) { return std::string(SONAVELLE_BUILD_DIR) + "/" + relative; }

// In a forked child: the child goes when the test process goes, whatever ends it.
inline void DieWithParent(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
}

// Runs `child` in a forked process that goes when this one goes, handing it the write end
// of a pipe whose read end is returned in `readEnd`; `child` must not return. -1 when no
// process could be made.
template <class Child>
pid_t ForkWithPipe(Child child, int* readEnd) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        DieWithParent(parent);
        close(fds[0]);
        child(fds[1]);
        _exit(1);
    }
    close(fds[1]);
    *readEnd = fds[0];
    return pid;
}

// How long a test waits for a child at most: generous for a loaded machine, but a child
// that hangs fails its test with a message long before CTest's limit would end it.
inline constexpr std::chrono::seconds kChildDeadline{120};

// Reads exactly `size` bytes a child reports on the pipe `readEnd`; false when the pipe
// closed before (the child died) or they had not all come by the deadline.
inline bool ReadReport(int readEnd, void* data, std::size_t size, std::chrono::seconds deadline = kChildDeadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    char* at = static_cast<char*>(data);
    while (size > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{readEnd, POLLIN, 0};
        const int polled = poll(&ready, 1, int(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return false;
        const ssize_t n = read(readEnd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= std::size_t(n);
    }
    return true;
}
template <class T>
bool ReadReport(int readEnd, T& value, std::chrono::seconds deadline = kChildDeadline) {
    return ReadReport(readEnd, &value, sizeof value, deadline);
}

// Everything a child writes on the pipe `readEnd` until it closes it; nothing when the
// pipe is still open at the deadline.
inline std::optional<std::string> ReadUntilClosed(int readEnd, std::chrono::seconds deadline = kChildDeadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::string all;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd ready{readEnd, POLLIN, 0};
        const int polled = poll(&ready, 1, int(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return std::nullopt;
        char buffer[4096];
        const ssize_t n = read(readEnd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return all;
        all.append(buffer, std::size_t(n));
    }
}

// Waits until the child `pid` has ended and reaps it, its wait status in `status`. A
// child still running at the deadline is killed and reaped, and the answer is false.
inline bool WaitChild(pid_t pid, int* status = nullptr, std::chrono::seconds deadline = kChildDeadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (auto pause = std::chrono::microseconds(200);; pause = std::min(pause * 2, std::chrono::microseconds(50'000))) {
        const pid_t ended = waitpid(pid, status, WNOHANG);
        if (ended == pid) return true;
        if (ended < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() > end) break;
        usleep(useconds_t(pause.count()));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);  // a killed child ends at once
    return false;
}

// Kills the child (as a crash would end it) and reaps it.
inline void KillChild(pid_t pid) {
    kill(pid, SIGKILL);
    WaitChild(pid);
}

// The one byte a forked child reports on its pipe (0 when none came); the child is then
// killed, as a crash would end it, and reaped.
inline char ReadReportAndKill(int readEnd, pid_t pid) {
    char report = 0;
    EXPECT_TRUE(ReadReport(readEnd, report)) << "the child reported nothing within " << kChildDeadline.count() << " s";
    close(readEnd);
    KillChild(pid);
    return report;
}

// A program (found on PATH unless the name holds a '/') run as a child process; killed
// and reaped at the latest when the object goes.
class ChildProgram {
public:
    enum class Output {
        Shown,   // as the test's own
        Quiet,   // both streams dropped
        ErrorsTo // standard error appended to `errorFile`
    };
    explicit ChildProgram(std::vector<std::string> argv, Output output = Output::Shown, const std::string& errorFile = {}) {
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            DieWithParent(parent);
            if (output == Output::Quiet) {
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                dup2(null, 2);
            } else if (output == Output::ErrorsTo) {
                dup2(open(errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644), 2);
            }
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;
    ~ChildProgram() { Kill(); }

    pid_t Pid() const { return pid_; }
    // False once it ended (or when it never started).
    bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    void Signal(int signal) {
        if (pid_ > 0) kill(pid_, signal);
    }
    // Ends it with `signal` and reaps it.
    void End(int signal) {
        if (pid_ <= 0) return;
        kill(pid_, signal);
        WaitChild(pid_);
        pid_ = -1;
    }
    void Kill() { End(SIGKILL); }
    // True, with its wait status, once it ended by itself (it is reaped then).
    bool Exited(int& status) {
        if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return false;
        pid_ = -1;
        return true;
    }
    // The wait status once it ended by itself; false while it still runs after `seconds`.
    bool WaitForExit(int seconds, int& status) {
        for (int tenths = 0; tenths < seconds * 10; ++tenths) {
            if (Exited(status)) return true;
            usleep(100000);
        }
        return false;
    }

private:
    pid_t pid_ = -1;
};

}  // namespace testcommon
