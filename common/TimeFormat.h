// A sample position as text in one of the time display modes. The editor's time
// strings and the time ruler's labels both write it through here, so the controls
// need not know the editor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace timeformat {

enum Mode : std::int32_t {
    kHoursMinutesSeconds = 0,  // 00:00:01:500
    kMinutesSeconds = 1,       // 0m 01s:500 (durations in lists)
    kBarsBeats = 2,            // 1:4:000
    kSmpte25 = 3,              // 00:00:01:12
    kFrameIndex = 4,           // 66 150
    kMilliseconds = 5,         // 1500 ms
};

struct Settings {
    std::int32_t mode = kHoursMinutesSeconds;
    std::int64_t sampleRate = 1;  // frames per second
    std::int64_t beatsPerBar = 1;
    std::int64_t samplesPerBeat = 1;
};

// The text of `position`, or nothing for an unknown mode. Fields are truncating
// quotients and remainders of the signed position, so a negative position shows its
// sign in each field that is not zero ("00:00:-01:-500"). Rates and tempo values
// below 1 count as 1.
std::optional<std::string> Format(const Settings& settings, std::int64_t position);

}  // namespace timeformat
