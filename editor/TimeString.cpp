#include "editor/TimeString.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string_view>

#include "common/Registry.h"

namespace {

// 128-bit arithmetic: p × 1000 and rate × 3600 cannot overflow for any 64-bit input.
__extension__ typedef __int128 Wide;

// Rates and tempo values below 1 would divide by zero; they count as 1.
Wide AtLeastOne(std::int64_t v) { return v < 1 ? 1 : v; }

// The format strings take 32-bit values; larger ones wrap.
int As32(Wide v) { return static_cast<std::int32_t>(static_cast<std::int64_t>(v)); }

Wide FloorDiv(Wide a, Wide b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }
Wide FloorMod(Wide a, Wide b) { return a - FloorDiv(a, b) * b; }

std::string WideToString(Wide v) {
    if (v == 0) return "0";
    const bool negative = v < 0;
    std::string digits;
    for (; v != 0; v /= 10) {
        int d = static_cast<int>(v % 10);
        digits.push_back(static_cast<char>('0' + (d < 0 ? -d : d)));
    }
    if (negative) digits.push_back('-');
    std::reverse(digits.begin(), digits.end());
    return digits;
}

template <class... Args>
std::string Printf(const char* format, Args... args) {
    char buffer[96];
    int n = std::snprintf(buffer, sizeof buffer, format, args...);
    return std::string(buffer, n < 0 ? 0 : static_cast<std::size_t>(n));
}

// Digits grouped by three from the right; a sign stays in front of the first group.
std::string GroupDigits(std::int64_t p) {
    std::string text = std::to_string(p);
    const std::size_t first = (text[0] == '-') ? 1 : 0;
    for (std::size_t i = text.size(); i > first + 3;) {
        i -= 3;
        text.insert(i, 1, ' ');
    }
    return text;
}

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Leading white space, an optional sign, then decimal digits up to the first other
// character; no digits give 0 and values beyond 32 bits saturate.
std::int64_t FieldValue(std::string_view field) {
    std::size_t i = 0;
    while (i < field.size() && IsBlank(field[i])) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i)
        value = std::min(limit, value * 10 + (field[i] - '0'));
    return negative ? -value : std::min(value, limit - 1);
}

}  // namespace

void CTimeString::Format(std::int64_t p) {
    const Wide rate = AtLeastOne(m_sampleRate);
    // Clock-like modes show a negative position as a sign in front of its magnitude;
    // taken field by field it would read "00:00:-01:-500".
    const char* sign = p < 0 ? "-" : "";
    const Wide a = p < 0 ? -Wide{p} : Wide{p};
    switch (m_mode) {
    case kHoursMinutesSeconds:
        assign(sign + Printf("%.2d:%.2d:%.2d:%.3d", As32(a / (rate * 3600)), As32(a / (rate * 60) % 60),
                             As32(a / rate % 60), As32(a * 1000 / rate % 1000)));
        break;
    case kMinutesSeconds:
        assign(sign + Printf("%dm %.2ds:%.3d", As32(a / (rate * 60)), As32(a / rate % 60), As32(a * 1000 / rate % 1000)));
        break;
    case kBarsBeats: {
        // Bars and beats count from 1; positions before the first bar continue the grid
        // backwards (bar 0, beats 1 to n) instead of folding onto bar 1.
        const Wide beatLength = AtLeastOne(m_samplesPerBeat);
        const Wide beatsPerBar = AtLeastOne(m_beatsPerBar);
        const Wide beats = FloorDiv(p, beatLength);
        assign(Printf("%d:%.1d:%.3d", As32(FloorDiv(beats, beatsPerBar) + 1), As32(FloorMod(beats, beatsPerBar) + 1),
                      As32(FloorMod(p, beatLength) * 1000 / beatLength)));
        break;
    }
    case kSmpte25:
        assign(sign + Printf("%.2d:%.2d:%.2d:%.2d", As32(a / (rate * 3600)), As32(a / (rate * 60) % 60),
                             As32(a / rate % 60), As32(a * 25 / rate % 25)));
        break;
    case kFrameIndex:
        assign(GroupDigits(p));
        break;
    case kMilliseconds:
        assign(WideToString(Wide{p} * 1000 / rate) + " ms");
        break;
    default:
        break;
    }
}

std::int64_t CTimeString::Parse() const {
    if (m_mode != kHoursMinutesSeconds) return 0;
    std::string_view text = *this;
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    // A leading minus belongs to the whole time, as Format writes it.
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);

    std::size_t colon[3];
    std::size_t from = 0;
    for (std::size_t& c : colon) {
        c = text.find(':', from);
        if (c == std::string_view::npos) return 0;
        from = c + 1;
    }
    // Hours, minutes and seconds read as typed; a short millisecond field reads as
    // written with three digits ("0:0:1:5" is 1.5 s).
    const std::int64_t hours = FieldValue(text.substr(0, colon[0]));
    const std::int64_t minutes = FieldValue(text.substr(colon[0] + 1, colon[1] - colon[0] - 1));
    const std::int64_t seconds = FieldValue(text.substr(colon[1] + 1, colon[2] - colon[1] - 1));
    std::string msField(text.substr(colon[2] + 1));
    if (msField.size() < 3) msField.append(3 - msField.size(), '0');
    const std::int64_t ms = FieldValue(msField);

    const Wide rate = AtLeastOne(m_sampleRate);
    Wide frames = ((Wide{hours} * 60 + minutes) * 60 + seconds) * rate + Wide{ms} * rate / 1000;
    if (negative) frames = -frames;
    constexpr Wide lo = std::numeric_limits<std::int64_t>::min();
    constexpr Wide hi = std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(std::clamp(frames, lo, hi));
}

std::int32_t CTimeString::GetModeSetting() {
    CRegistry key;
    if (key.Open(HKEY_CURRENT_USER, "Software\\Brimwick\\Sonavelle Ferrow Edition 6\\TimeString", true) != ERROR_SUCCESS ||
        key.GetValueType("Mode") != REG_DWORD)
        return kHoursMinutesSeconds;
    return static_cast<std::int32_t>(key.GetDword("Mode", kHoursMinutesSeconds));
}
