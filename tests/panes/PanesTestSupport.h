// What the panes' tests share: a task that runs at a progress the test sets until it
// is released, and the wait for its end.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "processing/Task.h"
#include "tests/common/ThreadWait.h"

namespace panestest {

class ProgressTask : public CBaseTask {
public:
    explicit ProgressTask(std::string description = "Prüfen") : description_(std::move(description)) {}
    std::string GetDescription() override { return description_; }
    float GetProgress() override { return progress; }
    // Lets Run return, and waits (generously) until it has.
    void Finish() {
        released_ = true;
        testcommon::RunTaskToEnd(*this);
    }
    std::atomic<float> progress{0.0f};

protected:
    void Run() override {
        testcommon::WaitFor([this] { return released_ || IsStopRequested(); }, 300);
    }

private:
    std::string description_;
    std::atomic<bool> released_{false};
};

}  // namespace panestest
