#include "common/TimeString.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "common/Registry.h"
#include "common/engine/ProductKey.h"

namespace {

// 128-bit arithmetic, so that results beyond 64 bits can be clamped.
__extension__ typedef __int128 Wide;

// Rates and tempo values below 1 would divide by zero; they count as 1.
Wide AtLeastOne(std::int64_t v) { return v < 1 ? 1 : v; }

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

void CTimeString::Format(std::int64_t position) {
    if (std::optional<std::string> text =
            timeformat::Format({m_mode, m_sampleRate, m_beatsPerBar, m_samplesPerBeat}, position))
        assign(*text);
}

std::int64_t CTimeString::Parse() const {
    if (m_mode != kHoursMinutesSeconds) return 0;
    const std::string_view text = *this;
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
    const Wide frames = ((Wide{hours} * 60 + minutes) * 60 + seconds) * rate + Wide{ms} * rate / 1000;
    constexpr Wide lo = std::numeric_limits<std::int64_t>::min();
    constexpr Wide hi = std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(std::clamp(frames, lo, hi));
}

std::int32_t CTimeString::GetModeSetting() {
    CRegistry key;
    if (key.Open(HKEY_CURRENT_USER, std::string(kProductKey) + "\\TimeString", true) != ERROR_SUCCESS ||
        key.GetValueType("Mode") != REG_DWORD)
        return kHoursMinutesSeconds;
    return static_cast<std::int32_t>(key.GetDword("Mode", kHoursMinutesSeconds));
}
