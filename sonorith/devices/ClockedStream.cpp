// The device of the null and WAV-file drivers: a thread that takes exactly as many
// frames as the clock says have played, in steps of about 10 ms.
#include <thread>
#include <vector>

#include "sonorith/devices/DeviceStream.h"

namespace sonorith::devices {
namespace {

// Frames due after `elapsed` ns at `rate`, without overflowing on long runs.
std::int64_t FramesAt(std::int64_t elapsed, int rate) {
    return elapsed / kNanosPerSecond * rate + elapsed % kNanosPerSecond * rate / kNanosPerSecond;
}
// The first time at which `frames` are due.
std::int64_t TimeOf(std::int64_t frames, int rate) {
    return frames / rate * kNanosPerSecond + (frames % rate * kNanosPerSecond + rate - 1) / rate;
}

class ClockedStream final : public DeviceStream {
public:
    ClockedStream(const StreamConfig& config, StreamCallback* callback, std::shared_ptr<Clock> clock, InputFiller fill)
        : config_(config), callback_(callback), clock_(std::move(clock)), fill_(std::move(fill)), start_(clock_->Now()) {
        // The start is taken here, on the caller's thread, so time that passes after the
        // stream was started counts even before the thread runs.
        clock_->Join();
        thread_ = std::jthread([this](std::stop_token stop) {
            Run(stop);
            clock_->Leave();
        });
    }
    ~ClockedStream() override { Stop(); }
    void Stop() override {
        if (thread_.joinable()) {
            thread_.request_stop();
            thread_.join();
        }
    }
    bool CanStall() const override { return false; }

private:
    void Run(std::stop_token stop) {
        const int rate = config_.rate;
        const std::size_t step = static_cast<std::size_t>(std::max(1, rate / 100));
        std::vector<float> in(step * static_cast<std::size_t>(config_.inputChannels), 0.0f);
        std::vector<float> out(step * static_cast<std::size_t>(config_.outputChannels), 0.0f);
        const std::int64_t start = start_;
        std::int64_t done = 0;
        while (!stop.stop_requested()) {
            std::int64_t due = FramesAt(clock_->Now() - start, rate) - done;
            if (due > 0) callback_->OnDue(due);
            while (due > 0 && !stop.stop_requested()) {
                std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(due, static_cast<std::int64_t>(step)));
                if (fill_ && !in.empty()) fill_(in.data(), n);
                callback_->OnBuffer(in.empty() ? nullptr : in.data(), out.empty() ? nullptr : out.data(), n, 0);
                done += static_cast<std::int64_t>(n);
                due -= static_cast<std::int64_t>(n);
            }
            if (!clock_->SleepUntil(start + TimeOf(done + static_cast<std::int64_t>(step), rate), stop)) break;
        }
    }

    StreamConfig config_;
    StreamCallback* callback_;
    std::shared_ptr<Clock> clock_;
    InputFiller fill_;
    std::int64_t start_;
    std::jthread thread_;
};

}  // namespace

std::unique_ptr<DeviceStream> StartClockedStream(const StreamConfig& config, StreamCallback* callback,
                                                 std::shared_ptr<Clock> clock, InputFiller fill) {
    return std::make_unique<ClockedStream>(config, callback, std::move(clock), std::move(fill));
}

}  // namespace sonorith::devices
