// The watchdog every test program has (Watchdog.cpp): this program started again with
// only a test that hangs, and short deadlines, ends aborted, and what it printed names the
// test and the function its thread hangs in.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "tests/common/ChildProcess.h"

namespace {

std::mutex g_watchdogMutex;
std::condition_variable g_nothingComes;

// Waits for what never comes (an hour is the test's "for ever").
[[gnu::noinline]] void WaitsForWhatNeverComes() {
    std::unique_lock lock(g_watchdogMutex);
    g_nothingComes.wait_for(lock, std::chrono::hours(1));
}

// Run only by the test below, in a program of its own: a test that joins a thread that hangs.
TEST(DISABLED_WatchdogVictim, JoinsAThreadThatHangs) {
    std::thread waiting(WaitsForWhatNeverComes);
    waiting.join();
}

TEST(Watchdog, AHangingTestEndsItsProgramWithTheStacksOfItsThreads) {
    const struct {
        const char* name;
        const char* stacks;     // SONAVELLE_TEST_STACKS
        const char* caseLimit;  // SONAVELLE_TEST_CASE_SECONDS
        const char* programLimit;
        const char* told;
    } cases[] = {
        {"gdb's stacks, past the test's deadline", "gdb", "2", "0",
         "DISABLED_WatchdogVictim.JoinsAThreadThatHangs ran past its deadline of 2 s"},
        {"each thread's own stack, past the test's deadline", "self", "2", "0",
         "DISABLED_WatchdogVictim.JoinsAThreadThatHangs ran past its deadline of 2 s"},
        {"past the program's deadline", "self", "0", "2",
         "the program ran past its deadline of 2 s (SONAVELLE_TEST_PROGRAM_SECONDS) in "
         "DISABLED_WatchdogVictim.JoinsAThreadThatHangs"},
    };
    std::error_code ec;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    ASSERT_FALSE(self.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.stacks) == "gdb" && std::system("command -v gdb >/dev/null 2>&1") != 0) continue;
        const std::string log = std::string(std::getenv("TMPDIR")) + "/watchdog.log";
        testcommon::ChildProgram victim({"sh", "-c",
                                         "exec env SONAVELLE_TEST_STACKS=" + std::string(c.stacks) +
                                             " SONAVELLE_TEST_CASE_SECONDS=" + c.caseLimit +
                                             " SONAVELLE_TEST_PROGRAM_SECONDS=" + c.programLimit + " '" + self +
                                             "' --gtest_also_run_disabled_tests"
                                             " --gtest_filter=DISABLED_WatchdogVictim.* >'" + log + "' 2>&1"});
        int status = 0;
        ASSERT_TRUE(victim.WaitForExit(testcommon::kChildDeadline.count(), status)) << "the hanging program still runs";
        std::ifstream in(log);
        const std::string told((std::istreambuf_iterator<char>(in)), {});
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "wait status " << status << "\n" << told;
        EXPECT_NE(told.find(std::string("watchdog: ") + c.told), std::string::npos) << told;
        // The hanging thread's stack, with its function's file and line, and the test's own
        // thread in its join.
        EXPECT_NE(told.find("WaitsForWhatNeverComes"), std::string::npos) << told;
        EXPECT_NE(told.find("WatchdogTest.cpp:"), std::string::npos) << told;
        EXPECT_NE(told.find("thread::join"), std::string::npos) << told;
        std::filesystem::remove(log, ec);
    }
}

}  // namespace
