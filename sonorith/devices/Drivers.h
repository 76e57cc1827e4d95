// The engine's output and input drivers. The COM classes (Devices.h) make them with the
// system clock; tests make them here with a clock of their own.
#pragma once

#include <memory>

#include "common/engine/Devices.h"
#include "sonorith/devices/Clock.h"

namespace sonorith::devices {

enum class DriverKind {
    SoundCard,  // the default drivers: any device of the sound card
    Duplex,     // devices that play and record at once
    Null,
    WaveFile,   // output: writes a WAV file; input: reads one
};

// `clock` paces the null device, also where a sound card driver falls back to it, and
// measures every timeout of the driver.
CComPtr<IAudioOutputDriver> CreateOutputDriver(DriverKind kind, std::shared_ptr<Clock> clock);
CComPtr<IAudioInputDriver> CreateInputDriver(DriverKind kind, std::shared_ptr<Clock> clock);

// The name of the ALSA mixer that belongs to a sound card device name ("hw:0", "hw:PCH",
// else "default").
std::string MixerNameForDevice(const std::string& deviceName);

}  // namespace sonorith::devices
