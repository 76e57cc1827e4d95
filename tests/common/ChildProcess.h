// Child processes of a test (the build's programs, a window manager, a forked crash
// victim): each goes when the test process goes, so a failing test never leaves one
// behind that keeps the test's output open.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

// The one byte a forked child reports on its pipe; the child is then killed, as a crash
// would end it, and reaped.
inline char ReadReportAndKill(int readEnd, pid_t pid) {
    char report = 0;
    EXPECT_EQ(read(readEnd, &report, 1), 1);
    close(readEnd);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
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
        waitpid(pid_, nullptr, 0);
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
