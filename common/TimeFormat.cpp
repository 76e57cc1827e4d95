#include "common/TimeFormat.h"

#include <algorithm>
#include <cstdint>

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

// Text built in place: the panes format thousands of times per refill, where snprintf
// cost as much as the rest.
class Text {
public:
    // printf's "%.<digits>d" (the sign, then at least `digits` digits), then `after`.
    Text& Field(int value, int digits, const char* after = "") {
        char reversed[16];
        std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
        int n = 0;
        do {
            reversed[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        while (n < digits) reversed[n++] = '0';
        if (value < 0) *end_++ = '-';
        while (n > 0) *end_++ = reversed[--n];
        while (*after) *end_++ = *after++;
        return *this;
    }
    std::string Str() const { return std::string(buffer_, static_cast<std::size_t>(end_ - buffer_)); }

private:
    char buffer_[96];  // four fields of at most 11 characters and their separators
    char* end_ = buffer_;
};

// The fields in the integer type `T`: 64 bits where no product can overflow, else 128.
template <class T>
std::string FormatIn(const Settings& s, T p, T rate) {
    Text out;
    switch (s.mode) {
    case kHoursMinutesSeconds:
        return out.Field(As32(p / (rate * 3600)), 2, ":")
            .Field(As32(p / (rate * 60) % 60), 2, ":")
            .Field(As32(p / rate % 60), 2, ":")
            .Field(As32(p * 1000 / rate % 1000), 3)
            .Str();
    case kMinutesSeconds:
        return out.Field(As32(p / (rate * 60)), 1, "m ")
            .Field(As32(p / rate % 60), 2, "s:")
            .Field(As32(p * 1000 / rate % 1000), 3)
            .Str();
    case kBarsBeats: {
        // Bars and beats count from 1.
        const T beatLength = static_cast<T>(AtLeastOne(s.samplesPerBeat));
        const T beatsPerBar = static_cast<T>(AtLeastOne(s.beatsPerBar));
        return out.Field(As32(p / (beatsPerBar * beatLength) + 1), 1, ":")
            .Field(As32(p / beatLength % beatsPerBar + 1), 1, ":")
            .Field(As32(p * 1000 / beatLength % 1000), 3)
            .Str();
    }
    default:  // kSmpte25
        return out.Field(As32(p / (rate * 3600)), 2, ":")
            .Field(As32(p / (rate * 60) % 60), 2, ":")
            .Field(As32(p / rate % 60), 2, ":")
            .Field(As32(p * 25 / rate % 25), 2)
            .Str();
    }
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
    case kMinutesSeconds:
    case kBarsBeats:
    case kSmpte25: {
        // Below 2^52 frames and 2^30 for the rate and tempo no product leaves 64 bits.
        constexpr std::int64_t kSafe = std::int64_t{1} << 52;
        const bool narrow = position > -kSafe && position < kSafe && rate < Wide{1 << 30} &&
                            (s.mode != kBarsBeats || (AtLeastOne(s.samplesPerBeat) < Wide{1 << 30} &&
                                                      AtLeastOne(s.beatsPerBar) < Wide{1 << 30}));
        return narrow ? FormatIn<std::int64_t>(s, position, static_cast<std::int64_t>(rate)) : FormatIn<Wide>(s, p, rate);
    }
    case kFrameIndex:
        return GroupDigits(position);
    case kMilliseconds:
        return WideToString(p * 1000 / rate) + " ms";
    default:
        return std::nullopt;
    }
}

}  // namespace timeformat
