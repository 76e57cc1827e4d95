// A running device: a sound card stream or a device paced by a clock. It calls its
// StreamCallback for every buffer until it is stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/win/ComTypes.h"
#include "sonorith/devices/Clock.h"

namespace sonorith::devices {

struct StreamConfig {
    int rate = 0;
    int outputChannels = 0;  // 0: no playback side
    int inputChannels = 0;   // 0: no capture side
    int latencyMs = 150;
    friend bool operator==(const StreamConfig&, const StreamConfig&) = default;
};

class StreamCallback {
public:
    virtual ~StreamCallback() = default;
    // On the device's thread, for a sound card the audio callback: no locks, no waits,
    // no allocation. `in` holds frames × inputChannels samples (null without a capture
    // side); `out` takes frames × outputChannels (null without a playback side).
    // `unheard` counts the output frames the device has taken, these included, that
    // are not heard yet: its output latency (0 where taken frames have played).
    virtual void OnBuffer(const float* in, float* out, std::size_t frames, std::int64_t unheard) = 0;
    // A device paced by a clock tells, before the buffers of one wake-up, how many frames
    // had fallen due: its thread may wake later than its own buffer lasts.
    virtual void OnDue(std::int64_t frames) { (void)frames; }
};

class DeviceStream {
public:
    virtual ~DeviceStream() = default;
    // Returns once no callback runs any more.
    virtual void Stop() = 0;
    // A sound card can stop calling back (unplugged); a clocked device cannot.
    virtual bool CanStall() const = 0;
};

// Fills `frames` frames of the capture side, on the stream's thread.
using InputFiller = std::function<void(float* in, std::size_t frames)>;

// Starts a stream paced by `clock`: the input is silence (or what `fill` gives), the
// output goes nowhere.
std::unique_ptr<DeviceStream> StartClockedStream(const StreamConfig& config, StreamCallback* callback,
                                                 std::shared_ptr<Clock> clock, InputFiller fill = {});

}  // namespace sonorith::devices
