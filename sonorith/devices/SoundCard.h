// The system's sound card devices through PortAudio's ALSA host API.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sonorith/devices/DeviceStream.h"

namespace sonorith::devices {

enum class DeviceKind { Output, Input, Duplex };

struct SoundDevice {
    std::string name;
    int maxInputChannels = 0;
    int maxOutputChannels = 0;
    int defaultRate = 44100;
};

// The devices that can play (Output), record (Input) or both at once (Duplex); the host
// API's default device first. Empty when there is no sound card or PortAudio cannot
// start. Devices are looked up again (plugged or unplugged) when no stream is open.
std::vector<SoundDevice> ListSoundDevices(DeviceKind kind);

// Opens and starts a stream on the device of that name. On failure null, with a reason
// in `error`.
std::unique_ptr<DeviceStream> StartSoundStream(const std::string& deviceName, const StreamConfig& config,
                                               StreamCallback* callback, std::string* error);

// Whether the device takes the format (without opening it). False when it is gone.
bool SoundFormatSupported(const std::string& deviceName, const StreamConfig& config);

}  // namespace sonorith::devices
