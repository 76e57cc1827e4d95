// The watchdog of every test program: a test that hangs (a thread waiting for what never
// comes, the join of such a thread) would hold its program until CTest's limit ends it
// without a word. Past a deadline the watchdog prints what every thread of the program is
// doing and aborts it, so the hang becomes a failure that says where it hung.
#include "tests/common/Watchdog.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testcommon {
namespace {

using Clock = std::chrono::steady_clock;

// The deadlines unless the environment gives them. A test case of this suite takes seconds
// (the slowest, on a loaded machine, about a minute); a program, minutes.
constexpr int kCaseSeconds = 300;
constexpr int kProgramSeconds = 1200;

// The sanitizers make a program several times slower; its deadlines grow alike.
#if defined(__SANITIZE_THREAD__)
constexpr int kSlowdown = 4;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kSlowdown = 2;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int kSlowdown = 4;
#elif __has_feature(address_sanitizer)
constexpr int kSlowdown = 2;
#else
constexpr int kSlowdown = 1;
#endif
#else
constexpr int kSlowdown = 1;
#endif

// Seconds from the environment, as given; else `fallback`, longer under a sanitizer. 0: none.
std::chrono::seconds Seconds(const char* name, int fallback) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::chrono::seconds(fallback * kSlowdown);
    return std::chrono::seconds(std::atoi(value));
}

void Say(const std::string& text) {
    std::fflush(stdout);
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

bool Traced() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
    return false;
}

// ---- the stacks, as gdb prints them ----

// Runs gdb against this process and copies what it prints to standard error; false when
// it printed no frame (not installed, not allowed to attach).
bool GdbStacks() {
    // Where the kernel lets only a process's ancestors trace it, let gdb in.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    const std::string self = std::to_string(getpid());
    std::vector<std::string> args = {"gdb", "-nx", "-batch", "-iex", "set debuginfod enabled off", "-p", self,
                                     "-ex", "set pagination off", "-ex", "thread apply all bt"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t gdb = -1;
    const int spawned = posix_spawnp(&gdb, "gdb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return false;
    }
    // gdb reads the symbols of every library first: a minute holds on a loaded machine.
    const auto end = Clock::now() + std::chrono::seconds(60);
    std::string text;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd ready{out[0], POLLIN, 0};
        if (left <= 0 || (poll(&ready, 1, int(left)) < 0 && errno != EINTR)) break;
        char buffer[4096];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, std::size_t(n));
        std::fwrite(buffer, 1, std::size_t(n), stderr);
    }
    close(out[0]);
    kill(gdb, SIGKILL);  // gone already unless it overran; a tracer's end lets this process go
    waitpid(gdb, nullptr, 0);
    return text.find("\n#0 ") != std::string::npos;
}

// ---- the stacks, as each thread tells its own ----

constexpr int kMaxFrames = 64;
void* g_frames[kMaxFrames];
std::atomic<int> g_frameCount{-1};

void TellStack(int) {
    const int saved = errno;
    // Takes its turn from the watchdog's reset: the thread asked before wrote the frames
    // too, and a sanitizer sees no order in a signal.
    if (g_frameCount.load(std::memory_order_acquire) >= 0) return;
    g_frameCount.store(backtrace(g_frames, kMaxFrames), std::memory_order_release);
    errno = saved;
}

int StackSignal() { return SIGRTMIN + 6; }

struct Frame {
    void* address = nullptr;
    std::string module;
    std::uintptr_t offset = 0;  // in the module, of the call (one byte before the return address)
    std::string symbol;         // as the loader knows it, where addr2line gives nothing
};

std::string CommandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Each thread is signalled in turn and writes its return addresses; addr2line names
// their functions, files and lines.
void OwnStacks() {
    struct sigaction action{};
    action.sa_handler = TellStack;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(StackSignal(), &action, nullptr);
    const pid_t self = pid_t(syscall(SYS_gettid));
    std::error_code ec;
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    std::vector<std::pair<std::string, std::vector<Frame>>> threads;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        const pid_t tid = std::atoi(entry.path().filename().c_str());
        if (tid == self) continue;
        std::string name;
        std::getline(std::ifstream(entry.path() / "comm"), name);
        const std::string title = "Thread " + std::to_string(tid) + " (" + name + ")";
        g_frameCount.store(-1, std::memory_order_release);
        if (syscall(SYS_tgkill, getpid(), tid, StackSignal()) != 0) continue;
        const auto end = Clock::now() + std::chrono::seconds(2 * kSlowdown);
        while (g_frameCount.load(std::memory_order_acquire) < 0 && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int count = g_frameCount.load(std::memory_order_acquire);
        std::vector<Frame> frames;
        // The first two: the handler and the kernel's return from it.
        for (int i = 2; i < count; ++i) {
            Frame f;
            f.address = g_frames[i];
            Dl_info info{};
            // The return address may be the first byte of the next function: look up the call.
            if (dladdr(static_cast<char*>(f.address) - 1, &info) && info.dli_fname) {
                // The program itself may be named as it was started, relative to a folder left since.
                f.module = info.dli_fname[0] == '/' ? info.dli_fname : program;
                f.offset = reinterpret_cast<std::uintptr_t>(f.address) - 1 - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
                if (info.dli_sname) f.symbol = info.dli_sname;
            }
            frames.push_back(f);
        }
        threads.emplace_back(count < 0 ? title + ": did not answer" : title, std::move(frames));
    }
    // One addr2line per module, every address of it at once.
    std::map<std::string, std::vector<std::uintptr_t>> asked;
    for (const auto& [title, frames] : threads)
        for (const Frame& f : frames)
            if (!f.module.empty()) asked[f.module].push_back(f.offset);
    std::map<std::pair<std::string, std::uintptr_t>, std::string> places;
    const bool addr2line = std::system("command -v addr2line >/dev/null 2>&1") == 0;
    for (const auto& entry : asked) {
        if (!addr2line) break;
        const std::string& module = entry.first;
        const std::vector<std::uintptr_t>& offsets = entry.second;
        std::ostringstream command;
        command << "addr2line -C -f -i -p -e '" << module << "'";
        for (std::uintptr_t o : offsets) command << " 0x" << std::hex << o;
        std::istringstream lines(CommandOutput(command.str() + " 2>/dev/null"));
        std::size_t next = 0;
        std::string record;
        auto keep = [&] {
            if (next > 0 && next <= offsets.size()) places[{module, offsets[next - 1]}] = record;
        };
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(" (inlined by) ", 0) == 0) {
                record += "\n        " + line.substr(1);
                continue;
            }
            keep();
            record = line;
            ++next;
        }
        keep();
    }
    std::ostringstream out;
    for (const auto& [title, frames] : threads) {
        out << "\n" << title << ":\n";
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const Frame& f = frames[i];
            out << "#" << i << "  " << f.address << " in ";
            const auto found = places.find({f.module, f.offset});
            if (found != places.end() && found->second.rfind("?? ", 0) != 0)
                out << found->second;
            else
                out << (f.symbol.empty() ? "??" : f.symbol) << " from " << (f.module.empty() ? "?" : f.module);
            out << "\n";
        }
    }
    Say(out.str());
}

// ---- the watchdog ----

// What it watches: lives to the process's end (never freed), as its thread does, so the
// end after the last test is watched too.
class Watchdog {
public:
    Watchdog() {
        caseLimit_ = Seconds("SONAVELLE_TEST_CASE_SECONDS", kCaseSeconds);
        programLimit_ = Seconds("SONAVELLE_TEST_PROGRAM_SECONDS", kProgramSeconds);
        if (programLimit_.count() > 0) programEnd_ = Clock::now() + programLimit_;
        // backtrace() loads its unwinder on the first call, which a signal handler must not do.
        void* frame[1];
        backtrace(frame, 1);
        std::thread([this] { Watch(); }).detach();
    }

    // `what` runs from now on ("" for nothing but the program).
    void Arm(std::string what) {
        std::lock_guard lock(mutex_);
        what_ = std::move(what);
        phaseEnd_ = what_.empty() || caseLimit_.count() == 0 ? Clock::time_point::max() : Clock::now() + caseLimit_;
        changed_.notify_all();
    }

private:
    void Watch() {
        std::unique_lock lock(mutex_);
        for (;;) {
            const Clock::time_point end = std::min(phaseEnd_, programEnd_);
            if (end == Clock::time_point::max()) {
                changed_.wait_for(lock, std::chrono::hours(1));
                continue;
            }
            if (changed_.wait_until(lock, end) == std::cv_status::no_timeout || Clock::now() < std::min(phaseEnd_, programEnd_))
                continue;
            // Stopped at a breakpoint, the program is the debugger's.
            if (Traced()) {
                if (phaseEnd_ != Clock::time_point::max()) phaseEnd_ = Clock::now() + caseLimit_;
                if (programEnd_ != Clock::time_point::max()) programEnd_ = Clock::now() + programLimit_;
                continue;
            }
            const bool program = programEnd_ <= phaseEnd_;
            const std::string what = what_.empty() ? "the program between its tests" : what_;
            lock.unlock();
            Bark(program ? "the program ran past its deadline of " + std::to_string(programLimit_.count()) +
                               " s (SONAVELLE_TEST_PROGRAM_SECONDS) in " + what
                         : what + " ran past its deadline of " + std::to_string(caseLimit_.count()) +
                               " s (SONAVELLE_TEST_CASE_SECONDS)");
        }
    }

    [[noreturn]] static void Bark(const std::string& why) {
        Say("\nwatchdog: " + why + "; it hangs. The stacks of its threads:\n");
        const char* how = std::getenv("SONAVELLE_TEST_STACKS");
        const bool own = how && std::string(how) == "self";
        if (own || !GdbStacks()) {
            if (!own) Say("watchdog: gdb gave no stacks; each thread's own:\n");
            OwnStacks();
        }
        Say("\nwatchdog: aborting: " + why + "\n");
        signal(SIGABRT, SIG_DFL);
        std::abort();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string what_;
    std::chrono::seconds caseLimit_{0}, programLimit_{0};
    Clock::time_point phaseEnd_ = Clock::time_point::max();
    Clock::time_point programEnd_ = Clock::time_point::max();
};

Watchdog* g_watchdog = nullptr;

// Tells the watchdog which test runs.
class WatchdogListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& test) override {
        g_watchdog->Arm(std::string(test.test_suite_name()) + "." + test.name());
    }
    void OnTestEnd(const ::testing::TestInfo&) override { g_watchdog->Arm({}); }
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        g_watchdog->Arm("the end of the program after its last test");
    }
};

}  // namespace

void StartWatchdog() {
    if (!g_watchdog) g_watchdog = new Watchdog;
    ::testing::UnitTest::GetInstance()->listeners().Append(new WatchdogListener);
}

}  // namespace testcommon
