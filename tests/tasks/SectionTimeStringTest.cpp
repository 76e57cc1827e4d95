// Sections and time strings: formats of every mode at their boundaries and at
// negative positions, parse round trips, and moving a section into a range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>

#include "processing/Section.h"
#include "common/TimeString.h"
#include "platform/win/Registry.h"

namespace {

constexpr std::int64_t kRate = 44100;
constexpr std::int64_t kHour = kRate * 3600;
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

struct FormatCase {
    std::int32_t mode;
    std::int64_t rate, beatsPerBar, samplesPerBeat;
    std::int64_t position;
    const char* text;
};

// Bar and beat at 4 beats per bar and 120 beats per minute: 22050 frames a beat.
const FormatCase kFormats[] = {
    // The position 66150 (1.5 s) in every mode.
    {0, kRate, 1, 1, 66150, "00:00:01:500"},
    {1, kRate, 1, 1, 66150, "0m 01s:500"},
    {2, kRate, 4, 22050, 66150, "1:4:000"},
    {3, kRate, 1, 1, 66150, "00:00:01:12"},
    {4, kRate, 1, 1, 66150, "66 150"},
    {5, kRate, 1, 1, 66150, "1500 ms"},
    // Boundaries of the fields.
    {0, kRate, 1, 1, 0, "00:00:00:000"},
    {0, kRate, 1, 1, 45, "00:00:00:001"},
    {0, kRate, 1, 1, 44, "00:00:00:000"},
    {0, kRate, 1, 1, kHour - 1, "00:59:59:999"},
    {0, kRate, 1, 1, kHour, "01:00:00:000"},
    {0, kRate, 1, 1, 100 * kHour, "100:00:00:000"},
    {1, kRate, 1, 1, kHour, "60m 00s:000"},  // minutes do not wrap
    {1, kRate, 1, 1, kRate * 59 + 44099, "0m 59s:999"},
    {3, kRate, 1, 1, kRate - 1, "00:00:00:24"},
    {3, kRate, 1, 1, kRate, "00:00:01:00"},
    {3, kRate, 1, 1, kHour + kRate / 25, "01:00:00:01"},
    {2, kRate, 4, 22050, 0, "1:1:000"},
    {2, kRate, 4, 22050, 88199, "1:4:999"},
    {2, kRate, 4, 22050, 88200, "2:1:000"},
    {2, kRate, 3, 22050, 66150, "2:1:000"},
    {4, kRate, 1, 1, 0, "0"},
    {4, kRate, 1, 1, 999, "999"},
    {4, kRate, 1, 1, 1000, "1 000"},
    {4, kRate, 1, 1, 1234567, "1 234 567"},
    {4, kRate, 1, 1, kMax64, "9 223 372 036 854 775 807"},
    {5, kRate, 1, 1, 44, "0 ms"},
    {5, 1, 1, 1, kMax64, "9223372036854775807000 ms"},  // whole value, no overflow
    {0, 1, 1, 1, kMax64, "1011703407:30:07:000"},  // hours wrap at 32 bits
    // Negative positions: each field is a truncating quotient or remainder of the
    // signed position, so every field that is not zero carries the sign.
    {0, kRate, 1, 1, -1, "00:00:00:000"},
    {0, kRate, 1, 1, -45, "00:00:00:-001"},
    {0, kRate, 1, 1, -66150, "00:00:-01:-500"},
    {0, kRate, 1, 1, -kHour, "-01:00:00:000"},
    {0, kRate, 1, 1, -(kHour + 61 * kRate + kRate / 2), "-01:-01:-01:-500"},
    {0, 1, 1, 1, kMin64, "-1011703407:-30:-08:000"},
    {1, kRate, 1, 1, -1, "0m 00s:000"},
    {1, kRate, 1, 1, -66150, "0m -01s:-500"},
    {1, kRate, 1, 1, -kHour, "-60m 00s:000"},
    {2, kRate, 4, 22050, -1, "1:1:000"},
    {2, kRate, 4, 22050, -11025, "1:1:-500"},
    {2, kRate, 4, 22050, -22050, "1:0:000"},
    {2, kRate, 4, 22050, -88200, "0:1:000"},
    {2, kRate, 4, 22050, -99225, "0:1:-500"},
    {3, kRate, 1, 1, -1, "00:00:00:00"},
    {3, kRate, 1, 1, -kRate / 25, "00:00:00:-01"},
    {3, kRate, 1, 1, -66150, "00:00:-01:-12"},
    {3, kRate, 1, 1, -kHour, "-01:00:00:00"},
    // Groups of three digits; the sign stays with the first group.
    {4, kRate, 1, 1, -1, "-1"},
    {4, kRate, 1, 1, -999, "-999"},
    {4, kRate, 1, 1, -1000, "-1 000"},
    {4, kRate, 1, 1, -123456, "-123 456"},
    {4, kRate, 1, 1, kMin64, "-9 223 372 036 854 775 808"},
    {5, kRate, 1, 1, -1, "0 ms"},
    {5, kRate, 1, 1, -45, "-1 ms"},
    {5, kRate, 1, 1, -66150, "-1500 ms"},
    {5, 1, 1, 1, kMin64, "-9223372036854775808000 ms"},
    // Zero or negative rates and tempo values count as 1.
    {0, 0, 1, 1, 2, "00:00:02:000"},
    {5, -5, 1, 1, 2, "2000 ms"},
    {2, kRate, 0, 0, 5, "6:1:000"},
    {2, kRate, -4, -1, 5, "6:1:000"},
};

TEST(TimeStringTest, FormatsEveryModeAtItsBoundaries) {
    for (const FormatCase& c : kFormats) {
        CTimeString text;
        text.m_mode = c.mode;
        text.m_sampleRate = c.rate;
        text.m_beatsPerBar = c.beatsPerBar;
        text.m_samplesPerBeat = c.samplesPerBeat;
        text.Format(c.position);
        EXPECT_EQ(std::string(text), c.text) << "mode " << c.mode << ", position " << c.position;
    }
}

TEST(TimeStringTest, UnknownModeLeavesTheText) {
    for (std::int32_t mode : {-1, 6, 1000}) {
        CTimeString text;
        text = "kept";
        text.m_mode = mode;
        text.Format(66150);
        EXPECT_EQ(std::string(text), "kept") << mode;
    }
}

TEST(TimeStringTest, NewObjectHasTheDefaults) {
    CTimeString text;
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.m_beatsPerBar, 1);
    EXPECT_EQ(text.m_samplesPerBeat, 1);
    EXPECT_EQ(text.m_mode, 0);
    EXPECT_EQ(text.m_sampleRate, 1);
}

struct ParseCase {
    std::int32_t mode;
    std::int64_t rate;
    const char* text;
    std::int64_t position;
};

const ParseCase kParses[] = {
    {0, kRate, "00:00:01:500", 66150},
    {2, kRate, "00:00:01:500", 0},  // only mode 0 parses
    {4, kRate, "00:00:01:500", 0},
    {0, kRate, "00:01:05", 0},  // two separators
    {0, kRate, "", 0},
    {0, kRate, "00:00:00:001", 44},  // 44.1 truncated
    // Hours, minutes and seconds are read as typed; milliseconds as three digits.
    {0, kRate, "1:2:3:4", (3723) * kRate + 400 * kRate / 1000},
    {0, kRate, "0:0:5:5", 5 * kRate + kRate / 2},
    {0, kRate, "0:0:0:05", 50 * kRate / 1000},
    {0, kRate, "0:0:0:1234", 1234 * kRate / 1000},
    {0, kRate, "0:90:0:000", 90 * 60 * kRate},  // not wrapped at 60
    // Fields as _wtol reads them: white space, a sign, digits up to anything else.
    {0, kRate, " 1: 2 :3x:500", (3723) * kRate + kRate / 2},
    {0, kRate, "a:b:c:d", 0},
    {0, kRate, "0:0:1:500:9", kRate + kRate / 2},
    {0, kRate, "0:+1:0:0", 60 * kRate},
    {0, kRate, "0:-1:0:0", -60 * kRate},
    // Each field keeps its own sign, as negative positions are written.
    {0, kRate, "00:00:-01:-500", -66150},
    {0, kRate, "-01:-01:-01:-500", -(kHour + 61 * kRate + kRate / 2)},
    {0, kRate, "-00:00:01:500", 66150},  // minus zero hours
    {0, kRate, " -01:30:00:000", -30 * 60 * kRate},
    // Rate below 1 counts as 1; results beyond 64 bits are clamped, not wrapped.
    {0, 0, "0:0:3:0", 3},
    {0, kMax64, "0:0:2:0", kMax64},
    {0, kMax64, "0:0:-2:0", kMin64},
    {0, kRate, "99999999999999:0:0:0", std::int64_t{2147483647} * 3600 * kRate},
};

TEST(TimeStringTest, ParsesTextsBack) {
    for (const ParseCase& c : kParses) {
        CTimeString text;
        text = c.text;
        text.m_mode = c.mode;
        text.m_sampleRate = c.rate;
        EXPECT_EQ(text.Parse(), c.position) << '"' << c.text << "\" in mode " << c.mode;
    }
}

// What mode 0 shows parses back to the shown time: at most rate / 1000 frames before
// the position (after it, for negative positions).
TEST(TimeStringTest, ModeZeroRoundTrips) {
    for (std::int64_t rate : {std::int64_t{1}, std::int64_t{8000}, kRate, std::int64_t{192000}}) {
        for (std::int64_t p : std::initializer_list<std::int64_t>{0, 1, 45, 66150, rate - 1, kHour - 1,
                                                                   1000 * kHour + 12345, -1, -45, -66151,
                                                                   -(1000 * kHour + 12345)}) {
            CTimeString text;
            text.m_sampleRate = rate;
            text.Format(p);
            const std::int64_t back = text.Parse();
            const std::int64_t drift = p < 0 ? back - p : p - back;
            EXPECT_GE(drift, 0) << text << " at " << rate;
            EXPECT_LE(drift, rate / 1000) << text << " at " << rate;
        }
    }
}

TEST(TimeStringTest, ModeSettingComesFromTheProfile) {
    EXPECT_EQ(CTimeString::GetModeSetting(), 0);

    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Brimwick\\Sonavelle Ferrow Edition 6\\TimeString", 0, "",
                             REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD mode = 3;
    RegSetValueEx(key, "Mode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mode), sizeof mode);
    EXPECT_EQ(CTimeString::GetModeSetting(), 3);

    // A value of the wrong type is not a mode.
    const char16_t text[] = u"2";
    RegSetValueEx(key, "Mode", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    EXPECT_EQ(CTimeString::GetModeSetting(), 0);
    RegCloseKey(key);
}

struct MoveCase {
    CSection section, range, moved;
};

const MoveCase kMoves[] = {
    {{100, 200}, {0, 150}, {50, 150}},     // ends after the range: shifted left
    {{100, 200}, {150, 1000}, {150, 250}}, // starts before: shifted right
    {{100, 200}, {120, 170}, {120, 170}},  // longer than the range: becomes it
    {{100, 200}, {0, 1000}, {100, 200}},   // inside: unchanged
    {{100, 200}, {100, 200}, {100, 200}},  // same length: becomes the range
    {{0, 0}, {10, 20}, {10, 10}},          // empty section keeps its length
    {{-50, 50}, {0, 1000}, {0, 100}},
    {{900, 1100}, {0, 1000}, {800, 1000}},
};

TEST(SectionTest, MovesIntoARange) {
    for (const MoveCase& c : kMoves) {
        CSection s = c.section;
        s.MoveInto(c.range);
        EXPECT_EQ(s, c.moved) << "{" << c.section.m_start << ", " << c.section.m_end << "} into {" << c.range.m_start
                              << ", " << c.range.m_end << "} gave {" << s.m_start << ", " << s.m_end << "}";
        EXPECT_EQ(s.GetLength(), std::min(c.section.GetLength(), c.range.GetLength()));
    }
}

}  // namespace
