// CTimeString: a sample position as text in the user's time display mode, and the
// way back from text to a position. The text is the string itself; the owner sets
// the four fields before Format or Parse.
#pragma once

#include <cstdint>
#include <string>

#include "common/TimeFormat.h"

class CTimeString : public std::string {
public:
    using Mode = timeformat::Mode;
    using enum timeformat::Mode;

    CTimeString() = default;
    CTimeString(const CTimeString&) = default;
    CTimeString& operator=(const CTimeString&) = default;
    virtual ~CTimeString() = default;
    using std::string::operator=;

    // Replaces the text by `position` in the current mode; an unknown mode leaves
    // the text as it was.
    void Format(std::int64_t position);
    // Reads an "h:m:s:ms" text back into frames (mode 0 only; 0 otherwise or when the
    // text has fewer than three ':'), each field with its own sign as Format writes
    // them. Results beyond the 64-bit range are clamped.
    std::int64_t Parse() const;

    // The user's choice, setting "TimeString" / "Mode" (default 0).
    static std::int32_t GetModeSetting();

    std::int64_t m_beatsPerBar = 1;
    std::int64_t m_samplesPerBeat = 1;
    std::int32_t m_mode = kHoursMinutesSeconds;
    std::int64_t m_sampleRate = 1;  // frames per second
};
