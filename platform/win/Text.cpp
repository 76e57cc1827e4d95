#include "platform/win/Text.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

namespace win {

namespace {
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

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

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string out(folder);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

std::string ParentFolder(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
    if (error != std::errc() || end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<long> ParseTypedInteger(std::string_view text) {
    std::string_view t = Trim(text);
    // from_chars takes a "-" but no "+".
    if (t.size() > 1 && t[0] == '+' && t[1] != '-') t.remove_prefix(1);
    long v = 0;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || error != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

}  // namespace win
