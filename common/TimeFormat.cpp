#include "common/TimeFormat.h"

#include <algorithm>
#include <cstdio>

namespace timeformat {

namespace {

// 128-bit arithmetic: position × 1000 and rate × 3600 cannot overflow for any 64-bit
// input. Its division truncates toward zero and its remainder takes the dividend's
// sign, as 64-bit arithmetic does.
__extension__ typedef __int128 Wide;

// Zero would divide by zero; negative values mean nothing.
Wide AtLeastOne(std::int64_t v) { return v < 1 ? 1 : v; }

// The format strings take 32-bit values; larger ones wrap.
int As32(Wide v) { return static_cast<std::int32_t>(static_cast<std::int64_t>(v)); }

std::string WideToString(Wide v) {
    if (v == 0) return "0";
    const bool negative = v < 0;
    std::string digits;
    for (; v != 0; v /= 10) {
        const int d = static_cast<int>(v % 10);
        digits.push_back(static_cast<char>('0' + (d < 0 ? -d : d)));
    }
    if (negative) digits.push_back('-');
    std::reverse(digits.begin(), digits.end());
    return digits;
}

template <class... Args>
std::string Printf(const char* format, Args... args) {
    char buffer[96];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    return std::string(buffer, n < 0 ? 0 : static_cast<std::size_t>(n));
}

// Digits grouped by three from the right, a space only between digits: a sign stays
// with the first group ("-123 456", not "- 123 456").
std::string GroupDigits(std::int64_t p) {
    std::string text = std::to_string(p);
    const std::size_t first = (text[0] == '-') ? 1 : 0;
    for (std::size_t i = text.size(); i > first + 3;) {
        i -= 3;
        text.insert(i, 1, ' ');
    }
    return text;
}

}  // namespace

std::optional<std::string> Format(const Settings& s, std::int64_t position) {
    const Wide p = position;
    const Wide rate = AtLeastOne(s.sampleRate);
    switch (s.mode) {
    case kHoursMinutesSeconds:
        return Printf("%.2d:%.2d:%.2d:%.3d", As32(p / (rate * 3600)), As32(p / (rate * 60) % 60), As32(p / rate % 60),
                      As32(p * 1000 / rate % 1000));
    case kMinutesSeconds:
        return Printf("%dm %.2ds:%.3d", As32(p / (rate * 60)), As32(p / rate % 60), As32(p * 1000 / rate % 1000));
    case kBarsBeats: {
        // Bars and beats count from 1.
        const Wide beatLength = AtLeastOne(s.samplesPerBeat);
        const Wide beatsPerBar = AtLeastOne(s.beatsPerBar);
        return Printf("%d:%.1d:%.3d", As32(p / (beatsPerBar * beatLength) + 1), As32(p / beatLength % beatsPerBar + 1),
                      As32(p * 1000 / beatLength % 1000));
    }
    case kSmpte25:
        return Printf("%.2d:%.2d:%.2d:%.2d", As32(p / (rate * 3600)), As32(p / (rate * 60) % 60), As32(p / rate % 60),
                      As32(p * 25 / rate % 25));
    case kFrameIndex:
        return GroupDigits(position);
    case kMilliseconds:
        return WideToString(p * 1000 / rate) + " ms";
    default:
        return std::nullopt;
    }
}

}  // namespace timeformat
