#include "platform/win/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace win {

namespace {
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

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

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string out(folder);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

std::optional<double> ParseTypedNumber(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    std::string t(text.substr(first, text.find_last_not_of(" \t") - first + 1));
    // One comma and no point: the German decimal separator.
    if (t.find('.') == std::string::npos && std::count(t.begin(), t.end(), ',') == 1) t[t.find(',')] = '.';
    // Independent of the process's locale; a leading "+" is taken as well.
    const char* begin = t.c_str() + (t.size() > 1 && t[0] == '+' && t[1] != '-' ? 1 : 0);
    double v = 0;
    const auto [end, error] = std::from_chars(begin, t.c_str() + t.size(), v);
    if (error != std::errc() || end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace win
