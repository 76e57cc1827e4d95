// The editor program as its tests run it: the programs of the build, the machine hive
// and the profile as the setup and the user leave them, and the program as a child
// process that never outlives the test.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/Registry.h"
#include "platform/win/System.h"
#include "shell/SonavelleApp.h"

namespace testcommon {

inline std::string BuildPath(const std::string& relative) { return std::string(SONAVELLE_BUILD_DIR) + "/" + relative; }

// In a forked child: the child goes when the test process goes, whatever ends it, so
// a failing test never leaves a child behind that keeps the test's output open.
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

inline void SetMachineString(const std::string& key, const std::string& name, const std::string& value) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, key, 0, "", 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetStringValue(h, name, value), ERROR_SUCCESS);
    RegCloseKey(h);
}

// A value of the editor's profile, as the user's settings hold it.
inline void SetProfileInt(const std::string& section, const std::string& entry, DWORD value) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, std::string(kProductKey) + "\\" + section, 0, "", 0, KEY_ALL_ACCESS,
                             nullptr, &h, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetDwordValue(h, entry, value), ERROR_SUCCESS);
    RegCloseKey(h);
}

// The machine hive as the setup leaves it: the engine's classes, registered by the
// build's registration program, and the DirectX version. Call through
// ASSERT_NO_FATAL_FAILURE.
inline void SetUpMachineHive() {
    win::SpawnOptions wait;
    wait.wait = true;
    ASSERT_EQ(win::Spawn(BuildPath("bin/sonavelle-regsvr"), {"-s", BuildPath("lib/libsonorith.so")}, wait), 0);
    // What the registration program wrote is read again.
    RegResetForTesting();
    SetMachineString("SOFTWARE\\Microsoft\\DirectX", "Version", "4.09.00.0904");
}

// The editor (bin/sonavelle) as a child process, started with `args`.
class EditorProcess {
public:
    explicit EditorProcess(std::vector<std::string> args = {}) {
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            DieWithParent(parent);
            std::string program = BuildPath("bin/sonavelle");
            std::vector<char*> argv{program.data()};
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
    }
    EditorProcess(const EditorProcess&) = delete;
    EditorProcess& operator=(const EditorProcess&) = delete;
    ~EditorProcess() { Kill(); }

    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    bool Running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    pid_t Pid() const { return pid_; }
    void Signal(int signal) {
        if (pid_ > 0) kill(pid_, signal);
    }
    // The wait status once the program ended by itself; false while it still runs
    // after `seconds`.
    bool WaitForExit(int seconds, int& status) {
        for (int tenths = 0; pid_ > 0 && tenths < seconds * 10; ++tenths) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            usleep(100000);
        }
        return false;
    }

private:
    pid_t pid_ = -1;
};

}  // namespace testcommon
