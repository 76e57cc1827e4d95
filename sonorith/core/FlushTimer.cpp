#include "sonorith/core/FlushTimer.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace sonorith::flushtimer {
namespace {

class Timer {
public:
    Timer() {
        pthread_atfork([] { Get().mutex_.lock(); }, [] { Get().mutex_.unlock(); }, [] { Get().AfterForkInChild(); });
    }

    static Timer& Get() {
        // Never destroyed: writers may flush during static destruction; the thread
        // is stopped by StopAtExit.
        static Timer* t = new Timer;
        return *t;
    }

    void Schedule(TimedFlush* client, Clock::time_point when) {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        if (std::none_of(due_.begin(), due_.end(), [client](const Due& d) { return d.client == client; }))
            due_.push_back({client, when});
        if (!thread_) thread_ = new std::thread([this] { Run(); });
        wake_.notify_one();
    }

    void Cancel(TimedFlush* client) {
        std::unique_lock lock(mutex_);
        std::erase_if(due_, [client](const Due& d) { return d.client == client; });
        idle_.wait(lock, [&] { return running_ != client; });
    }

    void Hold(bool held) {
        std::lock_guard lock(mutex_);
        held_ = held;
        wake_.notify_one();
    }

    void Stop() {
        std::thread* t;
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            t = thread_;
            thread_ = nullptr;
            wake_.notify_one();
        }
        if (t) {
            t->join();
            delete t;
        }
    }

private:
    struct Due {
        TimedFlush* client;
        Clock::time_point when;
    };

    void Run() {
        std::unique_lock lock(mutex_);
        while (!stopped_) {
            auto next = std::min_element(due_.begin(), due_.end(),
                                         [](const Due& a, const Due& b) { return a.when < b.when; });
            if (next == due_.end() || held_) {
                wake_.wait(lock);
                continue;
            }
            if (Clock::now() < next->when) {
                // A copy: the wait lets go of the lock, and a Schedule meanwhile may move the list.
                const Clock::time_point when = next->when;
                wake_.wait_until(lock, when);
                continue;
            }
            TimedFlush* client = next->client;
            running_ = client;
            due_.erase(next);
            lock.unlock();
            client->OnFlushTimer();
            lock.lock();
            running_ = nullptr;
            idle_.notify_all();
        }
    }

    // A child process has no timer thread: the next Schedule starts one, and the
    // clients the parent had waiting are served by it. The condition variables may
    // count the parent's waiting thread, which does not exist here.
    void AfterForkInChild() {
        mutex_.unlock();
        new (&wake_) std::condition_variable;
        new (&idle_) std::condition_variable;
        thread_ = nullptr;  // the parent's thread object; it has no thread here
        running_ = nullptr;
    }

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::vector<Due> due_;
    TimedFlush* running_ = nullptr;
    std::thread* thread_ = nullptr;
    bool stopped_ = false;
    bool held_ = false;
};

struct StopAtExit {
    ~StopAtExit() { Timer::Get().Stop(); }
} stopAtExit;

}  // namespace

void Schedule(TimedFlush* client, Clock::time_point when) { Timer::Get().Schedule(client, when); }
void Cancel(TimedFlush* client) { Timer::Get().Cancel(client); }
void HoldForTesting(bool held) { Timer::Get().Hold(held); }

}  // namespace sonorith::flushtimer
