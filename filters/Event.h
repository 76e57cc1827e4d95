// An auto-reset event whose waits can be cut short for good (until Rearm): a stopping
// graph must not leave a caller or the streaming thread waiting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class CAutoEvent {
public:
    void Set() {
        {
            std::lock_guard lock(mutex_);
            signalled_ = true;
        }
        changed_.notify_all();
    }
    // True when the event was signalled (and is reset by this wait).
    bool Wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return signalled_ || cancelled_; });
        const bool was = signalled_;
        signalled_ = false;
        return was;
    }
    void Cancel() {
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        changed_.notify_all();
    }
    void Rearm() {
        std::lock_guard lock(mutex_);
        cancelled_ = false;
        signalled_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_ = false;
    bool cancelled_ = false;
};
