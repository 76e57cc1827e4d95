/*
 * Lets the test binary act as its own helper process. StartChild forks, points the child's stdout
 * at a pipe, puts the mode in SONAVELLE_WIN_CHILD and the arguments, newline-joined, in
 * SONAVELLE_WIN_CHILD_ARGS, then re-executes /proc/self/exe. In the new image the global
 * Dispatcher's constructor sees the mode during static initialisation, runs that mode's work
 * through Run, and leaves with _exit. The parent reads the child's progress lines with ReadLine or
 * ReadRest and collects its status with Wait. DumpTree renders a registry subtree as text so that
 * two processes' views can be compared string for string.
 */
#include "Child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <fstream>
#include <sstream>

#include "platform/win/System.h"
#include "tests/common/ChildProcess.h"

namespace wintest {
namespace {

// Uses write on fd 1 directly rather than stdio, so each line is in the pipe before the parent
// reacts to it, even if the child is then killed. The loop retries partial writes; an error or a
// zero-length write silently ends the output.
void Print(const std::string& s) {
    std::string_view rest = s;
    while (!rest.empty()) {
        ssize_t n = write(1, rest.data(), rest.size());
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

// StartChild puts a newline after every argument, so getline gives each argument back as one
// element; an unset variable yields no arguments.
std::vector<std::string> Args() {
    std::vector<std::string> out;
    std::istringstream in(std::getenv("SONAVELLE_WIN_CHILD_ARGS") ? std::getenv("SONAVELLE_WIN_CHILD_ARGS") : "");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Writes "v<start>", "v<start + 1>" … for ever, each value by itself (batch 0) or
// `batch` values in a RegWriteBatch; prints the number of each value once it is written,
// and "+" when half of a batch's values are set. Batches ended in the background are
// written once three of them have ended (RegFlush), and only then printed.
int SaveLoop(int start, int batch, bool background) {
    // Exit code 2 means the key could not be created.
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, "Loop", 0, "", 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return 2;
    // std::max(batch, 1) makes batch 0 a step of one value per pass, so the same loop serves both
    // layouts.
    for (int i = start;; i += std::max(batch, 1)) {
        // Held in an optional so that batch 0 writes with no batch at all; otherwise a new batch
        // is opened each pass and destroyed at the end of it.
        std::optional<RegWriteBatch> together;
        if (batch > 0) together.emplace(background ? RegCommit::InBackground : RegCommit::Now);
        LONG rc = ERROR_SUCCESS;
        for (int v = i; v < i + std::max(batch, 1) && rc == ERROR_SUCCESS; ++v) {
            std::vector<BYTE> data = LoopData(v);
            rc = RegSetValueEx(key, "v" + std::to_string(v), 0, REG_BINARY, data.data(), DWORD(data.size()));
            // With batch 25 and i = 0 the "+" goes out right after v12, when 13 of the 25 values
            // are set.
            if (batch > 1 && v == i + batch / 2) Print("+\n");
        }
        if (together && rc == ERROR_SUCCESS) rc = together->Commit();
        // For background batches only every third one is reported: start 0, batch 25 gives i = 0
        // and 25 unconfirmed and i = 50 confirmed. The division runs only when background is set,
        // because || stops early otherwise.
        const bool confirmed = !background || (i - start) / batch % 3 == 2;
        // The flush is what writes the three background batches, so the number is printed only
        // after they have been written.
        if (rc == ERROR_SUCCESS && background && confirmed) rc = RegFlush();
        if (rc != ERROR_SUCCESS) {
            Print("fail " + std::to_string(rc) + "\n");
            return 1;
        }
        // Prints the last value of this step, e.g. i = 50 with batch 25 prints 74.
        if (confirmed) Print(std::to_string(i + std::max(batch, 1) - 1) + "\n");
    }
}

// `count` values "e<i>" in one batch ended in the background, then the program's end.
int WriteInBackgroundAndExit(int count) {
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, "Exit", 0, "", 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return 2;
    RegWriteBatch batch(RegCommit::InBackground);
    for (int i = 0; i < count; ++i)
        if (RegSetDwordValue(key, "e" + std::to_string(i), DWORD(i)) != ERROR_SUCCESS) return 3;
    // Commit only hands the batch to the background; nothing here waits for the file.
    if (batch.Commit() != ERROR_SUCCESS) return 4;
    // std::exit rather than returning, because Dispatcher ends with _exit, which skips the
    // exit-time handlers; the test expects the program's end to write the waiting batch.
    std::exit(0);
}

// Writes DWORD values "<tag>-<i>" = i, and a subkey "<tag>-key-<i>" for every tenth i. For count
// 120 that is 12 subkeys (i = 0, 10, …, 110). It returns 2, 3 or 4 for the step that failed.
int Writer(const std::string& tag, int count) {
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, "Shared", 0, "", 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return 2;
    for (int i = 0; i < count; ++i) {
        if (RegSetDwordValue(key, tag + "-" + std::to_string(i), DWORD(i)) != ERROR_SUCCESS) return 3;
        if (i % 10 == 0) {
            HKEY sub = nullptr;
            if (RegCreateKeyEx(key, tag + "-key-" + std::to_string(i), 0, "", 0, KEY_ALL_ACCESS, nullptr, &sub,
                               nullptr) != ERROR_SUCCESS)
                return 4;
            RegCloseKey(sub);
        }
    }
    RegCloseKey(key);
    return 0;
}

// Writes the working folder and the arguments, NUL-separated, to $SONAVELLE_WIN_CHILD_OUT.
int EchoArgs() {
    // /proc/self/cmdline holds argv NUL-separated; everything after the first NUL drops argv[0].
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::size_t first = all.find('\0');
    char cwd[4096] = "";
    if (!getcwd(cwd, sizeof cwd)) return 3;
    std::string text = std::string(cwd) + '\0' + all.substr(first + 1);
    std::string out = std::getenv("SONAVELLE_WIN_CHILD_OUT");
    {
        // Written under a ".part" name and renamed into place, so a reader of the final path sees
        // either nothing or the whole text.
        std::ofstream f(out + ".part", std::ios::binary);
        f << text;
    }
    std::rename((out + ".part").c_str(), out.c_str());
    const char* code = std::getenv("SONAVELLE_WIN_CHILD_EXIT");
    return code ? std::atoi(code) : 0;
}

// Prints whether the mutex was taken, then sleeps in pause() for ever, keeping it until the
// process is killed.
int HoldMutex(const std::string& name) {
    win::NamedMutex mutex(name);
    Print(mutex.TryAcquire() ? "held\n" : "busy\n");
    while (true) pause();
}

int Run(const std::string& mode) {
    std::vector<std::string> args = Args();
    if (mode == "dump") {
        // The dump is followed by "ERROR:" and the last hive error, so a clean read matches the
        // parent's own DumpTree plus "ERROR:\n".
        Print(DumpTree(HKEY_CURRENT_USER));
        Print("ERROR:" + RegLastHiveError() + "\n");
        return 0;
    }
    // Any third argument, whatever its text, selects background batches. A missing argument makes
    // at() throw, and a non-number makes stoi throw.
    if (mode == "save-loop") return SaveLoop(std::stoi(args.at(0)), std::stoi(args.at(1)), args.size() > 2);
    if (mode == "background-exit") return WriteInBackgroundAndExit(std::stoi(args.at(0)));
    if (mode == "writer") return Writer(args.at(0), std::stoi(args.at(1)));
    if (mode == "argv") return EchoArgs();
    if (mode == "hold-mutex") return HoldMutex(args.at(0));
    // 100 marks an unknown mode.
    return 100;
}

// Runs before gtest's main when this binary was started as a child.
struct Dispatcher {
    // Any exception from Run ends the child with 101. _exit ends the process without running gtest
    // or static destructors.
    Dispatcher() {
        if (const char* mode = std::getenv("SONAVELLE_WIN_CHILD")) {
            int rc = 101;
            try {
                rc = Run(mode);
            } catch (...) {
            }
            _exit(rc);
        }
    }
} dispatcher;

// Two lowercase digits per byte, high nibble first: 0x0e becomes "0e".
std::string Hex(const std::vector<BYTE>& data) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (BYTE b : data) {
        s += digits[b >> 4];
        s += digits[b & 0xF];
    }
    return s;
}

// Prints a "[path]" header, then all values, then recurses into the subkeys. The root's path is
// "", so the subkey Shared\A-key-20 prints as "[\Shared\A-key-20]".
void DumpKey(HKEY key, const std::string& path, std::string& out) {
    out += "[" + path + "]\n";
    for (DWORD i = 0;; ++i) {
        std::string name;
        DWORD chars = 16384, type = 0, size = 0;
        // The first pass asks only for the name, type and size. Enumeration stops at the first
        // non-success, whether that is the end of the values or an error.
        if (RegEnumValue(key, i, &name, &chars, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
        std::vector<BYTE> data(size);
        DWORD got = size;
        // The data is fetched by name into a buffer of the reported size.
        RegQueryValueEx(key, name, nullptr, nullptr, data.data(), &got);
        out += "  \"" + name + "\" type " + std::to_string(type) + " = " + Hex(data) + "\n";
    }
    for (DWORD i = 0;; ++i) {
        std::string name;
        DWORD chars = 256;
        if (RegEnumKeyEx(key, i, &name, &chars) != ERROR_SUCCESS) break;
        HKEY sub = nullptr;
        // A subkey that cannot be opened is noted in the text and skipped, so the rest of the tree
        // is still dumped.
        if (RegOpenKeyEx(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) {
            out += "cannot open " + name + "\n";
            continue;
        }
        DumpKey(sub, path + "\\" + name, out);
        RegCloseKey(sub);
    }
}

}  // namespace

Child StartChild(const std::string& mode, const std::vector<std::string>& args) {
    std::string joined;
    for (const std::string& a : args) joined += a + "\n";
    int fds[2];
    // Both pipe ends are close-on-exec. dup2 onto fd 1 gives the child a stdout without that flag,
    // so only fd 1 survives the exec. A pipe failure returns a Child with pid -1 and out -1.
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        setenv("SONAVELLE_WIN_CHILD", mode.c_str(), 1);
        setenv("SONAVELLE_WIN_CHILD_ARGS", joined.c_str(), 1);
        // The only argument is a fixed argv[0]; the mode and arguments travel in the environment.
        execl("/proc/self/exe", "win_tests", static_cast<char*>(nullptr));
        // Exit code 127 means the exec itself failed.
        _exit(127);
    }
    // The parent closes its copy of the write end so that reads see end-of-file once the child is
    // gone.
    close(fds[1]);
    return Child{pid, fds[0]};
}

// Reads one character at a time so that nothing after the newline is consumed. At end-of-file it
// returns whatever partial line it has, and "" once nothing is left.
std::string ReadLine(Child& c) {
    std::string line;
    char ch;
    while (testcommon::ReadReport(c.out, ch)) {
        if (ch == '\n') return line;
        line += ch;
    }
    return line;
}

std::string ReadRest(Child& c) {
    return testcommon::ReadUntilClosed(c.out).value_or("");
}

int Wait(Child& c) {
    int status = 0;
    // The pipe is closed before waiting, and out is set to -1 so a second call does not close it
    // again.
    if (c.out >= 0) close(c.out);
    c.out = -1;
    if (!testcommon::WaitChild(c.pid, &status)) return -1;
    // A child killed by SIGKILL gives 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string DumpTree(HKEY root) {
    std::string out;
    DumpKey(root, "", out);
    return out;
}

std::vector<BYTE> LoopData(int i) {
    // The size runs from 200 to 256 bytes depending on i % 57. Byte k is (31i + 7k) & 0xFF, so i =
    // 1 gives 201 bytes starting 31, 38, 45.
    std::vector<BYTE> data(200 + i % 57);
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = BYTE((i * 31 + int(k) * 7) & 0xFF);
    return data;
}

}  // namespace wintest
