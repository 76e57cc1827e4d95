// One thread that runs the timed flushes of every writer, so a writer that stalls
// still gets its last frames to the disk.
#pragma once

#include <chrono>


namespace sonorith {

class TimedFlush {
public:
    // Called on the timer's thread.
    virtual void OnFlushTimer() = 0;

protected:
    ~TimedFlush() = default;
};

namespace flushtimer {
using Clock = std::chrono::steady_clock;
// `client->OnFlushTimer()` at `when` or soon after, once; a client already waiting
// keeps its time.
void Schedule(TimedFlush* client, Clock::time_point when);
// No further call for the client; waits for one that is running. Never from within
// OnFlushTimer, and never while holding a lock that OnFlushTimer takes.
void Cancel(TimedFlush* client);
// Tests: while held, no timed flush runs (what writers append stays unsynced).
void HoldForTesting(bool held);
}  // namespace flushtimer

}  // namespace sonorith
