/*
 * Provides ASCII-only case helpers, slash-separated path helpers, number parsing for typed fields
 * and UTF-8/UTF-16 conversion. Both UTF-8 decoders go through `DecodeUtf8`, which either replaces
 * ill-formed parts with U+FFFD or escapes each of their bytes as U+DC80..U+DCFF. `Utf16ToUtf8`
 * turns those escapes back into the original bytes. `IsValidUtf8` relies on the escaping mode:
 * only ill-formed input ever yields those surrogates.
 */
#include "platform/win/Text.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

namespace win {

namespace {
// Bytes from 0x80 up pass through unchanged, so multi-byte UTF-8 sequences are never altered.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Each code point is packed into 1 to 4 bytes. For example, U+00E9 becomes 0xC0|3 = 0xC3, then
// 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// With `escape`, each byte of an ill-formed part becomes the lone surrogate U+DC00 + byte
// instead of one U+FFFD for the part, which Utf16ToUtf8 turns back into the byte.
std::u16string DecodeUtf8(std::string_view utf8, bool escape) {
    std::u16string out;
    // Each input byte yields at most one UTF-16 unit, because a 4-byte sequence becomes two units,
    // so this reservation is enough.
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // Each maximal ill-formed subpart becomes one U+FFFD (Unicode's recommended practice).
        int need;
        char32_t c;
        // `lo` and `hi` narrow only the first continuation byte. This rejects overlong forms (E0
        // 80 80), surrogates (ED A0 80) and values above U+10FFFF. Lead bytes C0, C1 and F5..FF
        // fall into the last branch as invalid.
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1; c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2; c = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;  // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3; c = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        } else {
            out.push_back(escape ? char16_t(0xDC00 + b) : char16_t(0xFFFD));
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            unsigned char t = j < n ? s[j] : 0;
            // The failing byte is not consumed and is read again as a new lead. For example, E2 82
            // 41 gives one U+FFFD for E2 82, followed by "A".
            if (j >= n || t < lo || t > hi) { ok = false; break; }
            c = (c << 6) | (t & 0x3F);
            lo = 0x80;
            hi = 0xBF;
        }
        if (!ok) {
            if (escape)
                for (std::size_t k = i; k < j; ++k) out.push_back(char16_t(0xDC00 + s[k]));
            else
                out.push_back(0xFFFD);
            i = j;
            continue;
        }
        // Code points above the BMP are split into a pair: U+1F600 minus 0x10000 is 0xF600, which
        // gives D800+0x3D = D83D and DC00+0x200 = DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i = j;
    }
    return out;
}
}  // namespace

// The result is a view into `text`, so `text` must outlive it. Text made only of blanks gives an
// empty view.
std::string_view TrimStart(std::string_view text, std::string_view blanks) {
    const std::size_t first = text.find_first_not_of(blanks);
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view TrimEnd(std::string_view text, std::string_view blanks) {
    const std::size_t last = text.find_last_not_of(blanks);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string_view Trim(std::string_view text, std::string_view blanks) { return TrimEnd(TrimStart(text, blanks), blanks); }

std::string ToLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && EqualsNoCase(text.substr(text.size() - tail.size()), tail);
}

// Trailing slashes are stripped except a lone root: ("/", "a") gives "/a", ("a//", "b") gives
// "a/b", and an empty folder gives `name` alone.
std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string out(folder);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

// "x" gives ".", "/x" gives "/", and "a/b/" gives "a/b".
std::string ParentFolder(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    struct stat info {};
    // Checking the file type first means folders and pipes are never opened for reading.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Reaching the end of the file is not an error; only `badbit` marks a failed read.
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::optional<double> ParseTypedNumber(std::string_view text) {
    std::string t(Trim(text));
    if (t.empty()) return std::nullopt;
    // One comma and no point: the German decimal separator.
    if (t.find('.') == std::string::npos && std::count(t.begin(), t.end(), ',') == 1) t[t.find(',')] = '.';
    // Independent of the process's locale; a leading "+" is taken as well.
    const char* begin = t.c_str() + (t.size() > 1 && t[0] == '+' && t[1] != '-' ? 1 : 0);
    double v = 0;
    const auto [end, error] = std::from_chars(begin, t.c_str() + t.size(), v);
    // The whole string must be consumed ("12abc" fails). Out-of-range values fail, and "inf" or
    // "nan" fail the finiteness check.
    if (error != std::errc() || end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<long> ParseTypedInteger(std::string_view text) {
    std::string_view t = Trim(text);
    // from_chars takes a "-" but no "+".
    if (t.size() > 1 && t[0] == '+' && t[1] != '-') t.remove_prefix(1);
    long v = 0;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), v);
    // An empty string, trailing characters or overflow past `long` all give nothing.
    if (t.empty() || error != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

std::u16string Utf8ToUtf16Replacing(std::string_view utf8) { return DecodeUtf8(utf8, false); }
std::u16string Utf8ToUtf16RoundTrip(std::string_view utf8) { return DecodeUtf8(utf8, true); }

bool IsValidUtf8(std::string_view text) {
    // Well-formed UTF-8 never decodes to a lone surrogate: only escaped bytes do.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return true;
    const std::u16string decoded = DecodeUtf8(text, true);
    // Only bytes from 0x80 up are ever escaped, so U+DC80..U+DCFF is the whole range that marks
    // ill-formed input.
    return std::none_of(decoded.begin(), decoded.end(), [](char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; });
}

std::string ValidUtf8(std::string_view text) {
    // Valid input is copied unchanged; only invalid input pays for the round trip through UTF-16.
    if (IsValidUtf8(text)) return std::string(text);
    return Utf16ToUtf8(Utf8ToUtf16Replacing(text));
}

std::string Utf16ToUtf8(std::u16string_view utf16, bool* exact) {
    std::string out;
    out.reserve(utf16.size());
    if (exact) *exact = true;
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        // A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200 = U+1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            if (exact) *exact = false;
            // Escaped bytes become raw bytes again. `exact` is still cleared, so callers learn
            // that the output is not UTF-8.
            if (c >= 0xDC80 && c <= 0xDCFF) {
                out.push_back(static_cast<char>(c - 0xDC00));  // a byte of a name that is no UTF-8
                continue;
            }
            c = 0xFFFD;  // unpaired surrogate
        }
        AppendUtf8(out, c);
    }
    return out;
}

}  // namespace win
