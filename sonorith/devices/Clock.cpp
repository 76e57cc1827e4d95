#include "sonorith/devices/Clock.h"

#include <chrono>

namespace sonorith::devices {
namespace {

class SteadyClock final : public Clock {
public:
    std::int64_t Now() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    bool SleepUntil(std::int64_t deadline, std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        auto at = sleeping_.insert(deadline);
        settled_.notify_all();
        auto until = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline));
        // Only a stop request wakes the wait early; a spurious wake re-checks the time.
        while (!stop.stop_requested() && std::chrono::steady_clock::now() < until)
            wake_.wait_until(lock, stop, until, [] { return false; });
        sleeping_.erase(at);
        return !stop.stop_requested();
    }
    void Join() override {
        std::lock_guard lock(mutex_);
        ++members_;
    }
    void Leave() override {
        {
            std::lock_guard lock(mutex_);
            --members_;
        }
        settled_.notify_all();
    }
    // A thread that paces itself by this clock may run late on a busy machine, never
    // lose time: its frames come once it has its turn. A timeout waits for that first,
    // and only a thread that keeps away longer than a stalled sound card is given up on.
    void CatchUp() override {
        const std::int64_t now = Now();
        std::unique_lock lock(mutex_);
        settled_.wait_for(lock, std::chrono::seconds(2), [&] {
            return static_cast<int>(sleeping_.size()) >= members_ && (sleeping_.empty() || *sleeping_.begin() > now);
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable_any settled_;
    int members_ = 0;
    std::multiset<std::int64_t> sleeping_;  // deadlines of the members asleep
};

}  // namespace

std::shared_ptr<Clock> SystemClock() {
    static std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>();
    return clock;
}

std::int64_t ManualClock::Now() {
    std::lock_guard lock(mutex_);
    return now_;
}

bool ManualClock::SleepUntil(std::int64_t deadline, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    auto at = sleeping_.insert(deadline);
    settled_.notify_all();
    changed_.wait(lock, stop, [&] { return now_ >= deadline; });
    sleeping_.erase(at);
    return !stop.stop_requested();
}

void ManualClock::Join() {
    std::lock_guard lock(mutex_);
    ++members_;
}

void ManualClock::Leave() {
    {
        std::lock_guard lock(mutex_);
        --members_;
    }
    settled_.notify_all();
}

bool ManualClock::SettledLocked() const {
    return static_cast<int>(sleeping_.size()) >= members_ && (sleeping_.empty() || *sleeping_.begin() > now_);
}

void ManualClock::CatchUp() {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [&] { return SettledLocked(); });
}

void ManualClock::Advance(std::int64_t nanoseconds) {
    std::unique_lock lock(mutex_);
    now_ += nanoseconds;
    changed_.notify_all();
    settled_.wait(lock, [&] { return SettledLocked(); });
}
}  // namespace sonorith::devices
