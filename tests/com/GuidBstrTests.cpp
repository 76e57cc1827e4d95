/*
 * Tests GUID text and generation, BSTR layout and ownership, and the UTF-8/UTF-16 converters.
 * GUIDs are read with or without braces and in either case, written back in upper case with
 * braces, and generated as distinct random version-4 values. BSTRs are checked for their 4-byte
 * length prefix, terminator, reallocation from their own text and hand-over through CComBSTR. The
 * converters must turn each malformed sequence into U+FFFD instead of failing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "platform/com/Com.h"

namespace {

// kSample is constexpr, so MakeGuid is evaluated at compile time. The mixed case in the text shows
// that both cases of hex digits are read.
constexpr GUID kSample = MakeGuid("{0123abcd-4567-89ef-FEDC-ba9876543210}");

TEST(Guid, ParsesAcceptedForms) {
    struct Case { const char* text; } cases[] = {
        {"{0123ABCD-4567-89EF-FEDC-BA9876543210}"},
        {"{0123abcd-4567-89ef-fedc-ba9876543210}"},
        {"0123abcd-4567-89EF-fedc-BA9876543210"},
    };
    for (const auto& c : cases) {
        GUID g;
        ASSERT_TRUE(ParseGuid(c.text, g)) << c.text;
        EXPECT_EQ(g, kSample) << c.text;
    }
    // The first three groups become integers. The last two groups are kept as eight bytes in text
    // order.
    EXPECT_EQ(kSample.Data1, 0x0123ABCDu);
    EXPECT_EQ(kSample.Data2, 0x4567);
    EXPECT_EQ(kSample.Data3, 0x89EF);
    const std::uint8_t tail[8] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    EXPECT_EQ(0, std::memcmp(kSample.Data4, tail, 8));
}

// ParseGuid must return false and leave its target unchanged. CLSIDFromString on the same text
// instead returns CO_E_CLASSSTRING and sets its output to GUID_NULL.
TEST(Guid, RejectsMalformedTextAndLeavesTheTargetAlone) {
    const char* cases[] = {
        "",
        "{}",
        "{0123ABCD-4567-89EF-FEDC-BA9876543210",    // no closing brace
        "0123ABCD-4567-89EF-FEDC-BA9876543210}",    // no opening brace
        "(0123ABCD-4567-89EF-FEDC-BA9876543210)",   // wrong brackets
        "{0123ABCD-4567-89EF-FEDC-BA987654321}",    // one digit short
        "{0123ABCD-4567-89EF-FEDC-BA98765432100}",  // one digit long
        "{0123ABCD 4567-89EF-FEDC-BA9876543210}",   // space for a dash
        "{0123ABCD-456789EF-FEDC-BA98765432-10}",   // dashes moved
        "{0123ABCG-4567-89EF-FEDC-BA9876543210}",   // not hex
        "{+123ABCD-4567-89EF-FEDC-BA9876543210}",   // sign
        "{0123ABCD-4567-89EF-FEDC-BA98765432\xC3\xA4}",
    };
    for (const char* text : cases) {
        GUID g = kSample;
        EXPECT_FALSE(ParseGuid(text, g)) << text;
        EXPECT_EQ(g, kSample) << text;

        std::u16string wide = win::Utf8ToUtf16Replacing(text);
        CLSID out = kSample;
        EXPECT_EQ(CLSIDFromString(wide.c_str(), &out), CO_E_CLASSSTRING) << text;
        EXPECT_EQ(out, GUID_NULL) << text;
    }
    CLSID out;
    // A null string is an argument error, not a malformed one.
    EXPECT_EQ(CLSIDFromString(nullptr, &out), E_INVALIDARG);
}

TEST(Guid, FormatsUpperCaseWithBracesAndRoundTrips) {
    EXPECT_EQ(GuidToString(kSample), "{0123ABCD-4567-89EF-FEDC-BA9876543210}");
    EXPECT_EQ(GuidToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(GuidToU16String(kSample), u"{0123ABCD-4567-89EF-FEDC-BA9876543210}");

    CLSID parsed;
    ASSERT_EQ(CLSIDFromString(GuidToU16String(kSample).c_str(), &parsed), S_OK);
    EXPECT_EQ(parsed, kSample);

    // 38 characters plus the terminator need 39 slots. StringFromGUID2 returns the count including
    // the terminator, and 0 when the buffer is one slot short.
    OLECHAR buffer[39];
    EXPECT_EQ(StringFromGUID2(kSample, buffer, 39), 39);
    EXPECT_EQ(std::u16string(buffer), GuidToU16String(kSample));
    EXPECT_EQ(StringFromGUID2(kSample, buffer, 38), 0);  // no room for the terminator
}

TEST(Guid, NewGuidsAreVersion4AndDistinct) {
    std::set<GUID> seen;
    for (int i = 0; i < 200; ++i) {
        GUID g;
        ASSERT_EQ(CoCreateGuid(&g), S_OK);
        // Version 4 puts 4 in the top nibble of Data3 and the bits 10 in the top two bits of
        // Data4[0].
        EXPECT_EQ(g.Data3 >> 12, 4);
        EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
        seen.insert(g);
    }
    // The set drops duplicates, so 200 entries means all 200 values differ.
    EXPECT_EQ(seen.size(), 200u);
    EXPECT_EQ(CoCreateGuid(nullptr), E_POINTER);
}

// Reads the 32-bit byte length stored in the four bytes before the first character. memcpy avoids
// an unaligned or type-punned read.
std::uint32_t PrefixOf(BSTR s) {
    std::uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<const char*>(s) - 4, 4);
    return bytes;
}

TEST(Bstr, LayoutIsByteLengthPrefixedAndTerminated) {
    const OLECHAR text[] = {u'a', 0, u'b', u'c'};
    BSTR s = SysAllocStringLen(text, 4);
    ASSERT_NE(s, nullptr);
    // Four UTF-16 characters make 8 bytes. The embedded NUL at index 1 counts like any other
    // character.
    EXPECT_EQ(PrefixOf(s), 8u);
    EXPECT_EQ(SysStringLen(s), 4u);
    EXPECT_EQ(SysStringByteLen(s), 8u);
    EXPECT_EQ(s[1], 0);  // embedded NUL kept
    EXPECT_EQ(s[4], 0);  // terminator
    EXPECT_EQ(BstrToUtf8(s), std::string("a\0bc", 4));
    SysFreeString(s);

    // A null source still allocates three characters and fills them, terminator included, with
    // zeros.
    BSTR zeros = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(zeros, nullptr);
    EXPECT_EQ(SysStringLen(zeros), 3u);
    EXPECT_EQ(zeros[0] | zeros[1] | zeros[2] | zeros[3], 0);
    SysFreeString(zeros);

    // A byte length of 3 gives a character length of 3 / 2 = 1. A zero byte still follows the
    // third byte.
    BSTR odd = SysAllocStringByteLen("xyz", 3);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(SysStringByteLen(odd), 3u);
    EXPECT_EQ(SysStringLen(odd), 1u);
    EXPECT_EQ(reinterpret_cast<const char*>(odd)[3], 0);
    SysFreeString(odd);

    // A null BSTR counts as empty: length 0 and empty text, and freeing it does nothing.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(BstrToUtf8(nullptr), "");
    SysFreeString(nullptr);
}

TEST(Bstr, ReAllocFromItsOwnTextIsSafe) {
    BSTR s = SysAllocString(u"Sonavelle");
    // s + 4 points into the string being replaced, so the text must be copied before the old
    // buffer is freed. Reallocating from null leaves s null, and a null target fails.
    ASSERT_TRUE(SysReAllocString(&s, s + 4));
    EXPECT_EQ(std::u16string_view(s, SysStringLen(s)), u"velle");
    ASSERT_TRUE(SysReAllocString(&s, nullptr));
    EXPECT_EQ(s, nullptr);
    EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
}

// Each row is converted directly and through CComBSTR. A truncated sequence gives one U+FFFD,
// while overlong, surrogate and above-range forms give one U+FFFD per byte.
TEST(Bstr, Utf8ConversionsReplaceInvalidInput) {
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"ascii", "abc", u"abc"},
        {"umlauts", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", u"\u00E4\u00F6\u00FC\u00DF"},
        {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
        {"astral", "\xF0\x9F\x8E\xB5", u"\U0001F3B5"},
        {"embedded nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"lone continuation", "a\x80" "b", u"a\uFFFDb"},
        {"truncated at end", "a\xE2\x82", u"a\uFFFD"},
        {"truncated before ascii", "\xE2\x82" "z", u"\uFFFDz"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"surrogate encoded", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid byte", "\xFF", u"\uFFFD"},
    };
    // The embedded-nul row checks that the length, not the first zero, ends the conversion.
    for (const auto& c : cases) {
        EXPECT_EQ(win::Utf8ToUtf16Replacing(c.utf8), c.utf16) << c.name;
        CComBSTR b(c.utf8);
        EXPECT_EQ(b.View(), c.utf16) << c.name;
    }

    // Back to UTF-8: pairs combine, lone surrogates become U+FFFD.
    EXPECT_EQ(win::Utf16ToUtf8(u"\U0001F3B5\u00E4"), "\xF0\x9F\x8E\xB5\xC3\xA4");
    const char16_t lone[] = {u'x', 0xD83C, u'y', 0xDF75, 0};
    EXPECT_EQ(win::Utf16ToUtf8(lone), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
}

// A callee that hands a string back through an out-parameter.
HRESULT GetName(BSTR* out) { return CComBSTR("Stimme \xE2\x80\x93 links").CopyTo(out); }

// Copying allocates a separate string, and moving leaves the source null. A self-move keeps the
// text, and CopyTo hands a new string to the out-parameter. Detach and Attach pass the raw pointer
// between owners without copying.
TEST(Bstr, OwnershipThroughCComBSTR) {
    CComBSTR a("Spur 1");
    CComBSTR b = a;  // deep copy
    ASSERT_NE(a.m_str, b.m_str);
    EXPECT_EQ(b.ToUtf8(), "Spur 1");
    CComBSTR c = std::move(a);
    EXPECT_EQ(a.m_str, nullptr);
    EXPECT_EQ(c.ToUtf8(), "Spur 1");
    CComBSTR& same = c;
    c = std::move(same);  // self-move keeps the string
    EXPECT_EQ(c.ToUtf8(), "Spur 1");
    b = c;
    EXPECT_EQ(b.ToUtf8(), "Spur 1");

    CComBSTR name;
    ASSERT_EQ(GetName(&name), S_OK);  // hand-over: `name` now owns it
    EXPECT_EQ(name.ToUtf8(), "Stimme \xE2\x80\x93 links");

    BSTR raw = name.Detach();
    EXPECT_EQ(name.m_str, nullptr);
    CComBSTR again;
    again.Attach(raw);
    EXPECT_EQ(again.Length(), 14u);
}

}  // namespace
