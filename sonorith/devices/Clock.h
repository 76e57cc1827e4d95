// The time base of the devices. Clocked devices (null, WAV file) pace themselves by it,
// and every driver measures its timeouts with it, so tests drive a driver through time
// step by step with a ManualClock instead of sleeping.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <set>
#include <mutex>
#include <stop_token>


namespace sonorith::devices {

class Clock {
public:
    virtual ~Clock() = default;
    // Nanoseconds on a monotonic scale.
    virtual std::int64_t Now() = 0;
    // Blocks until Now() >= deadline; false when `stop` was requested first.
    virtual bool SleepUntil(std::int64_t deadline, std::stop_token stop) = 0;
    // A thread that paces itself by this clock announces itself before it starts and
    // leaves when it ends (a manual clock waits for such threads to catch up).
    virtual void Join() {}
    virtual void Leave() {}
    // Returns once every such thread has done what was due by Now(). A timeout measured
    // on a clock that jumps is judged after this, or it ends before the work it waits for
    // had its turn.
    virtual void CatchUp() {}
};

// The steady system clock. CatchUp waits (at most 2 s) for its threads that are late.
std::shared_ptr<Clock> SystemClock();

// Time moves only when Advance is called, and Advance returns once every thread that
// paces itself by the clock has done all that was due by the new time and sleeps
// again, so what a device did by a given time can be checked right away.
class ManualClock final : public Clock {
public:
    std::int64_t Now() override;
    bool SleepUntil(std::int64_t deadline, std::stop_token stop) override;
    void Join() override;
    void Leave() override;
    void CatchUp() override;
    void Advance(std::int64_t nanoseconds);
    void AdvanceMilliseconds(std::int64_t ms) { Advance(ms * 1000000); }

private:
    bool SettledLocked() const;

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::condition_variable_any settled_;
    std::int64_t now_ = 0;
    int members_ = 0;
    std::multiset<std::int64_t> sleeping_;  // deadlines of the members asleep
};

constexpr std::int64_t kNanosPerSecond = 1000000000;

}  // namespace sonorith::devices
