// The waits every test program shares: a task that never ends fails its test at the
// deadline with a message, in either form a task reports that it runs.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "tests/common/ThreadWait.h"

namespace {

// An editor task: IsRunning() answers itself; Start may refuse.
struct EditorTask {
    bool starts = true, runs = true;
    bool Start() { return starts; }
    bool IsRunning() const { return runs; }
};

// An engine task: IsRunning(&flag) answers through its flag, S_OK (0) when it could.
struct EngineTask {
    std::int16_t flag = -1;  // VARIANT_TRUE
    long answer = 0;
    long IsRunning(std::int16_t* running) const {
        *running = flag;
        return answer;
    }
};

TEST(RunTaskToEnd, AStuckTaskFailsAtTheDeadlineInsteadOfHangingTheProgram) {
    const auto second = std::chrono::seconds(1);
    EditorTask stuck;
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(testcommon::RunTaskToEnd(stuck, second)), "still running after 1 s");
    EngineTask engineStuck;
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(testcommon::RunTaskToEnd(engineStuck, second)), "still running after 1 s");
    EditorTask refuses{.starts = false};
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(testcommon::StartAndRunToEnd(refuses, second)), "did not start");
}

TEST(RunTaskToEnd, AnEndedTaskPassesInEitherForm) {
    EditorTask ended{.runs = false};
    EXPECT_TRUE(testcommon::StartAndRunToEnd(ended));
    const EngineTask engineCases[] = {{.flag = 0}, {.flag = -1, .answer = long(0x80004005)}};  // stopped; no answer
    for (EngineTask task : engineCases) EXPECT_TRUE(testcommon::RunTaskToEnd(task));
}

}  // namespace
