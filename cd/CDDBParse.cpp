/*
 * Turns CDDB server answers into records and builds the request targets, with no connection of its
 * own. Raw bytes go through DecodeResponse, ResponseBody strips the HTTP headers, ResponseStatus
 * reads the three-digit code, and ParseSites, ParseQuery or ParseRead split the body into lines
 * and read them with the helpers in the anonymous namespace. Host names, site paths and categories
 * taken from answers must pass IsHostName, IsSitePath and IsCategory before they are kept, and
 * titles go through CleanTitle. Each parser resets its output first, so nothing from an earlier
 * call survives.
 */
#include "cd/CDDBParse.h"

#include <cctype>
#include <cstdio>

namespace cddb {

namespace {

// Only space and tab count as blanks (CR is removed by CddbLines), and these ASCII tests compare
// bytes directly, so unlike <cctype> they do not depend on the locale.
bool CddbIsBlank(char c) { return c == ' ' || c == '\t'; }
bool CddbIsDigit(char c) { return c >= '0' && c <= '9'; }
bool CddbIsHex(char c) { return CddbIsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool CddbIsAlnum(char c) { return CddbIsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string_view CddbTrim(std::string_view s) {
    while (!s.empty() && CddbIsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && CddbIsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view CddbSkipBlanks(std::string_view s) {
    while (!s.empty() && CddbIsBlank(s.front())) s.remove_prefix(1);
    return s;
}

// The next word and what follows it (blanks before it skipped).
std::string_view CddbWord(std::string_view& rest) {
    rest = CddbSkipBlanks(rest);
    std::size_t end = 0;
    while (end < rest.size() && !CddbIsBlank(rest[end])) ++end;
    // Example: with rest "  rock 0a0b x" the word is "rock" and rest becomes " 0a0b x", ready for
    // the next call.
    const std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    return word;
}

// Leading decimal digits as a number (an optional sign first); false when there are none.
bool CddbLeadingInt(std::string_view s, long long& value, long long limit = 2147483647LL) {
    s = CddbSkipBlanks(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || !CddbIsDigit(s.front())) return false;
    long long v = 0;
    for (char c : s) {
        if (!CddbIsDigit(c)) break;
        v = v * 10 + (c - '0');
        // Further digits keep the value clamped at limit, so "99999999999" gives 2147483647
        // instead of overflowing; the sign is applied after clamping.
        if (v > limit) v = limit;
    }
    value = negative ? -v : v;
    return true;
}

int CddbInt(std::string_view s) {
    long long v = 0;
    // No digits gives 0; the default limit keeps the value within int.
    return CddbLeadingInt(s, v) ? int(v) : 0;
}

// A whole hexadecimal word of one to eight digits.
bool CddbHexWord(std::string_view s, std::uint32_t& value) {
    // Nine or more digits could overflow 32 bits, so they fail; "0002B401" gives 0x2B401, and any
    // non-hex character fails the whole word.
    if (s.empty() || s.size() > 8) return false;
    std::uint32_t v = 0;
    for (char c : s) {
        if (!CddbIsHex(c)) return false;
        v = v * 16 + std::uint32_t(CddbIsDigit(c) ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10));
    }
    value = v;
    return true;
}

// Splits at each LF and drops one CR before it, so "a\r\nb\n" gives "a" and "b" with no empty line
// after the final newline; the views point into body, which must outlive the result.
std::vector<std::string_view> CddbLines(std::string_view body) {
    std::vector<std::string_view> lines;
    while (!body.empty()) {
        const std::size_t end = body.find('\n');
        std::string_view line = body.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        body.remove_prefix(end + 1);
    }
    return lines;
}

// Eight lower-case, zero-padded digits: 0x2B401 gives "0002b401".
std::string CddbHex8(std::uint32_t id) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", id);
    return text;
}

std::string CddbPrefix(const CCDDBSite& site, bool proxy) {
    // Through a proxy the target is the absolute form with host and path; directly it is the path
    // alone.
    return proxy ? "http://" + site.host + site.address : site.address;
}

// One match line: category, identifier and "artist / title" (or a title alone).
bool CddbMatchLine(std::string_view line, CCDDBQueryResult& match) {
    std::string_view rest = line;
    const std::string_view category = CddbWord(rest);
    const std::string_view id = CddbWord(rest);
    std::uint32_t discId = 0;
    // Both words must pass, so a line whose first word is no valid category or whose second is no
    // hex identifier is skipped by the caller.
    if (!IsCategory(category) || !CddbHexWord(id, discId)) return false;
    const std::string_view text = CddbSkipBlanks(rest);
    match.category = std::string(category);
    match.discId = discId;
    // Split at the first slash: "Artist / Title" gives artist "Artist" and title "Title", both
    // trimmed and cleaned; without a slash the artist stays empty.
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        match.artist.clear();
        match.title = CleanTitle(text);
    } else {
        match.artist = CleanTitle(CddbTrim(text.substr(0, slash)));
        match.title = CleanTitle(CddbTrim(text.substr(slash + 1)));
    }
    return true;
}

// "N037.21": hemisphere, three digits of degrees, a separator, two digits of minutes.
bool CddbCoordinate(std::string_view word, char positive, char negative, int& flag, int& minutes) {
    // Index 4, the separator, is not checked; "N037.21" gives flag 1 and 37 × 60 + 21 = 2241
    // minutes, while "S037.21" gives flag 0.
    if (word.size() != 7 || (word[0] != positive && word[0] != negative)) return false;
    for (int i : {1, 2, 3, 5, 6})
        if (!CddbIsDigit(word[std::size_t(i)])) return false;
    flag = word[0] == positive ? 1 : 0;
    minutes = ((word[1] - '0') * 100 + (word[2] - '0') * 10 + (word[3] - '0')) * 60 + (word[5] - '0') * 10 + (word[6] - '0');
    return true;
}

bool CddbSiteLine(std::string_view line, CCDDBSite& site) {
    std::string_view rest = line;
    // Fields in order: host, protocol, port, path, latitude, longitude, then the rest as
    // description; an empty longitude means the line is too short.
    const std::string_view host = CddbWord(rest);
    CddbWord(rest);  // the protocol
    const std::string_view port = CddbWord(rest);
    const std::string_view address = CddbWord(rest);
    const std::string_view latitude = CddbWord(rest);
    const std::string_view longitude = CddbWord(rest);
    if (longitude.empty()) return false;
    long long portValue = 0;
    // Only one to five plain digits, so CddbLeadingInt below sees no sign and never clamps; the
    // range check then keeps 1..65535.
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
        if (!CddbIsDigit(c)) return false;
    CddbLeadingInt(port, portValue);
    if (portValue < 1 || portValue > 65535 || !IsHostName(host) || !IsSitePath(address)) return false;
    // Built in a local and moved out only when every check passes, so a rejected line leaves site
    // unchanged.
    CCDDBSite s;
    if (!CddbCoordinate(latitude, 'N', 'S', s.north, s.latitude) ||
        !CddbCoordinate(longitude, 'E', 'W', s.east, s.longitude))
        return false;
    s.host = std::string(host);
    s.port = int(portValue);
    s.address = std::string(address);
    s.description = std::string(CddbSkipBlanks(rest));
    site = std::move(s);
    return true;
}

std::string CddbUnescape(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[i + 1];
            if (next == 'n' || next == 't' || next == '\\') {
                out += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
                ++i;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// "TTITLE12" → 12; −1 when the key is not `prefix` and a number, −2 when the number is too high.
int CddbIndexedKey(std::string_view key, std::string_view prefix) {
    // A bare prefix gives −1; digits are checked one by one against kMaxTrackIndex, so "TTITLE12"
    // gives 12 and "TTITLE99" gives −2, which makes ParseRead reject the whole entry.
    if (!StartsWith(key, prefix) || key.size() == prefix.size()) return -1;
    const std::string_view digits = key.substr(prefix.size());
    long long n = 0;
    for (char c : digits) {
        if (!CddbIsDigit(c)) return -1;
        n = n * 10 + (c - '0');
        if (n > kMaxTrackIndex) return -2;
    }
    return int(n);
}

}  // namespace

// Sums the decimal digits of each track's start in whole seconds, then packs (sum mod 255) << 24,
// lead-out minus first start in seconds << 8, and the track count. One track at 0:02 with the
// lead-out at 3:02: digit sum 2, length 180 = 0xB4, result 0x0200B401. Fewer than two entries give
// 0.
std::uint32_t ComputeDiscId(const CCDDBTableOfContents& toc) {
    if (toc.size() < 2) return 0;
    const std::size_t tracks = toc.size() - 1;
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < tracks; ++i) {
        long long seconds = std::int64_t(toc[i].minutes) * 60 + toc[i].seconds;
        for (; seconds > 0; seconds /= 10) n += std::uint32_t(seconds % 10);
    }
    const std::int64_t t = (std::int64_t(toc[tracks].minutes) * 60 + toc[tracks].seconds) -
                           (std::int64_t(toc[0].minutes) * 60 + toc[0].seconds);
    return ((n % 255) << 24) | (std::uint32_t(t) << 8) | std::uint32_t(tracks);
}

std::string GreetingWord(std::string_view text) {
    // Works byte by byte, so each byte of a multi-byte UTF-8 character becomes its own underscore;
    // the result holds only letters, digits and underscores.
    std::string out(text);
    for (char& c : out)
        if (!CddbIsAlnum(c)) c = '_';
    return out;
}

std::string HelloString(const std::string& user, const std::string& host, const std::string& client,
                        const std::string& version, int protocol) {
    // The four words are joined with '+', so a part holding '+' or '&' of its own would split into
    // other fields of the query.
    return "hello=" + user + "+" + host + "+" + client + "+" + version + "&proto=" + std::to_string(protocol);
}

std::string SitesTarget(const CCDDBSite& site, const std::string& hello, bool proxy) {
    return CddbPrefix(site, proxy) + "?cmd=sites&" + hello;
}

std::string QueryTarget(const CCDDBSite& site, const CCDDBTableOfContents& toc, std::uint32_t discId,
                        const std::string& hello, bool proxy) {
    // The last entry is the lead-out, so a toc of n + 1 entries names n tracks; an empty toc gives
    // zero tracks and a lead-out of 0.
    const std::size_t tracks = toc.empty() ? 0 : toc.size() - 1;
    std::string offsets;
    for (std::size_t i = 0; i < tracks; ++i) {
        if (i) offsets += '+';
        // Offsets in frames, 4500 per minute and 75 per second: 0:02:00 gives 150.
        offsets += std::to_string(std::int64_t(toc[i].minutes) * 4500 + std::int64_t(toc[i].seconds) * 75 + toc[i].frames);
    }
    // The lead-out is sent as whole seconds from position zero, not as a length; its frames are
    // dropped.
    const std::int64_t leadOut = toc.empty() ? 0 : std::int64_t(toc.back().minutes) * 60 + toc.back().seconds;
    return CddbPrefix(site, proxy) + "?cmd=cddb+query+" + CddbHex8(discId) + "+" + std::to_string(tracks) + "+" +
           offsets + "+" + std::to_string(leadOut) + "&" + hello;
}

std::string ReadTarget(const CCDDBSite& site, const CCDDBQueryResult& match, std::uint32_t discId,
                       const std::string& hello, bool proxy) {
    // The identifier is the discId argument, printed as eight hex digits like the query's.
    return CddbPrefix(site, proxy) + "?cmd=cddb+read+" + match.category + "+" + CddbHex8(discId) + "&" + hello;
}

bool IsHostName(std::string_view host) {
    // At most 253 letters, digits, dots and hyphens, not starting with a dot or hyphen, so no
    // port, user part, slash or blank can come in.
    if (host.empty() || host.size() > 253 || host.front() == '-' || host.front() == '.') return false;
    for (char c : host)
        if (!CddbIsAlnum(c) && c != '.' && c != '-') return false;
    return true;
}

bool IsSitePath(std::string_view path) {
    // Starts with '/', at most 1024 bytes, and only letters, digits and "/-._~%+", so no '?', '#',
    // '&' or blank can reach a request built from it.
    if (path.empty() || path.front() != '/' || path.size() > 1024) return false;
    for (char c : path)
        if (!CddbIsAlnum(c) && std::string_view("/-._~%+").find(c) == std::string_view::npos) return false;
    return true;
}

bool IsCategory(std::string_view category) {
    if (category.empty() || category.size() > 64) return false;
    // Lower-case letters and digits only, one to 64 of them.
    for (char c : category)
        if (!CddbIsDigit(c) && !(c >= 'a' && c <= 'z')) return false;
    return true;
}

std::string DecodeResponse(std::string_view bytes) {
    bool valid = true;
    // Checks the whole input as UTF-8 first: lead bytes C2..DF, E0..EF and F0..F4 open two-,
    // three- and four-byte characters, each following byte must be 10xxxxxx, and overlong forms,
    // surrogates and values past U+10FFFF fail; valid input is returned unchanged.
    for (std::size_t i = 0; i < bytes.size() && valid;) {
        const auto b = std::uint8_t(bytes[i]);
        std::size_t length = 0;
        std::uint32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            cp = b & 0x07;
        } else {
            valid = false;
            break;
        }
        if (i + length > bytes.size()) {
            valid = false;
            break;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = std::uint8_t(bytes[i + k]);
            if ((c & 0xC0) != 0x80) valid = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            valid = false;
        i += length;
    }
    if (valid) return std::string(bytes);
    // Otherwise each byte is read as ISO-8859-1: ASCII stays, and a byte of 0x80 or more becomes
    // two UTF-8 bytes, so 0xE9 gives C3 A9; the output is at most twice as long.
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char ch : bytes) {
        const auto b = std::uint8_t(ch);
        if (b < 0x80) {
            out += ch;
        } else {
            out += char(0xC0 | (b >> 6));
            out += char(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::string CleanTitle(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = std::uint8_t(text[i]);
        // C0 controls and DEL are dropped byte by byte; bytes of 0x80 and above pass, so this
        // works on UTF-8 text such as DecodeResponse gives.
        if (b < 0x20 || b == 0x7F) continue;
        // C1 controls, U+0080..U+009F.
        if (b == 0xC2 && i + 1 < text.size() && std::uint8_t(text[i + 1]) >= 0x80 && std::uint8_t(text[i + 1]) <= 0x9F) {
            ++i;
            continue;
        }
        out += char(b);
    }
    if (out.size() > kMaxTitleBytes) {
        std::size_t cut = kMaxTitleBytes;
        while (cut > 0 && (std::uint8_t(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}

std::string_view ResponseBody(std::string_view response) {
    // The HTTP headers end at the first empty line; the CDDB status line starts right after it.
    const std::size_t end = response.find("\r\n\r\n");
    return end == std::string_view::npos ? std::string_view() : response.substr(end + 4);
}

int ResponseStatus(std::string_view body) {
    // Only the first three characters count, so "210 Found" gives 210.
    if (body.size() < 3 || !CddbIsDigit(body[0]) || !CddbIsDigit(body[1]) || !CddbIsDigit(body[2])) return -1;
    return (body[0] - '0') * 100 + (body[1] - '0') * 10 + (body[2] - '0');
}

bool LinesWithinLimit(std::string_view body) {
    for (std::string_view line : CddbLines(body))
        if (line.size() > kMaxLineBytes) return false;
    return true;
}

bool ParseSites(std::string_view body, std::vector<CCDDBSite>& sites) {
    sites.clear();
    const int status = ResponseStatus(body);
    // Codes 210..219 mean a list follows; the result is true even when no site line passes.
    if (status < 210 || status > 219) return false;
    const auto lines = CddbLines(body);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        CCDDBSite site;
        if (CddbSiteLine(lines[i], site)) sites.push_back(std::move(site));
    }
    return true;
}

bool ParseQuery(std::string_view body, std::vector<CCDDBQueryResult>& matches) {
    matches.clear();
    // 200 carries one exact match on the status line itself, read after "200 "; 210..219 carry one
    // match per following line; any other code gives none.
    if (body.size() <= 2) return false;
    const int status = ResponseStatus(body);
    const auto lines = CddbLines(body);
    if (status >= 210 && status <= 219) {
        for (std::size_t i = 1; i < lines.size(); ++i) {
            CCDDBQueryResult match;
            if (CddbMatchLine(lines[i], match)) matches.push_back(std::move(match));
        }
    } else if (status == 200 && body.size() > 4 && lines[0].size() > 4) {
        CCDDBQueryResult match;
        if (CddbMatchLine(lines[0].substr(4), match)) matches.push_back(std::move(match));
    }
    return !matches.empty();
}

bool ParseRead(std::string_view body, CCDDBRecord& record) {
    // Reset first, so fields of an earlier entry cannot leak into this one.
    record = CCDDBRecord();
    const int status = ResponseStatus(body);
    if (body.size() <= 2 || status < 210 || status > 219) return false;
    bool xmcd = false, inOffsets = false, haveLength = false, haveSubmitter = false, haveId = false, haveTitle = false;
    std::string discTitle, playOrder;
    const auto lines = CddbLines(body);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        // Comment lines carry the xmcd marker, the track offsets (one number per line after their
        // heading, until "Disc length:"), the length, the revision and the submitter.
        if (!line.empty() && line.front() == '#') {
            const std::string_view text = CddbTrim(line.substr(1));
            if (text.empty()) continue;
            if (StartsWith(text, "xmcd")) {
                xmcd = true;
            } else if (text.find("Track frame offsets:") != std::string_view::npos) {
                inOffsets = true;
            } else if (StartsWith(text, "Disc length:")) {
                inOffsets = false;
                // 13 skips "Disc length: " with its blank; a line that ends sooner reads as 0.
                record.discLength = CddbInt(text.substr(std::min<std::size_t>(13, text.size())));
                haveLength = true;
            } else if (StartsWith(text, "Revision:")) {
                record.revision = CddbInt(text.substr(9));
            } else if (StartsWith(text, "Submitted via:")) {
                std::string_view rest = text.substr(14);
                record.submitter = std::string(CddbWord(rest));
                record.submitterVersion = std::string(CddbWord(rest));
                record.submitterRemark = std::string(CddbWord(rest));
                // A submitter line without name and version rejects the whole entry.
                if (record.submitter.empty() || record.submitterVersion.empty()) return false;
                haveSubmitter = true;
            } else if (inOffsets) {
                long long offset = 0;
                if (CddbLeadingInt(text, offset)) record.frameOffsets.push_back(int(offset));
            }
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, equals);
        // Values of the same key are appended, so a long value split over several lines comes back
        // whole.
        const std::string value = CddbUnescape(line.substr(equals + 1));
        if (key == "DISCID") {
            std::uint32_t id = 0;
            // Only the first eight characters are read, so a value listing several identifiers
            // keeps the first.
            if (value.size() > 7 && CddbHexWord(std::string_view(value).substr(0, 8), id)) {
                record.discId = id;
                haveId = true;
            }
        } else if (key == "DTITLE") {
            discTitle += value;
            haveTitle = true;
        } else if (key == "DYEAR") {
            record.year = CddbInt(value);
        } else if (key == "DGENRE") {
            record.genre += value;
        } else if (key == "EXTD") {
            record.extendedData += value;
        } else if (key == "PLAYORDER") {
            playOrder += value;
        } else {
            // Each key is tried against both prefixes; a key matching neither is ignored, but a
            // number above kMaxTrackIndex under either rejects the entry.
            for (auto [prefix, list] : {std::pair{"TTITLE", &record.trackTitles}, std::pair{"EXTT", &record.extendedTrackData}}) {
                const int n = CddbIndexedKey(key, prefix);
                if (n == -2) return false;
                if (n < 0) continue;
                // Numbers may come in any order: the list only grows.
                if (list->size() < std::size_t(n) + 1) list->resize(std::size_t(n) + 1);
                (*list)[std::size_t(n)] += value;
            }
        }
    }
    // An entry counts only with the xmcd marker, at least one offset, a length, a submitter,
    // DISCID, DTITLE and as many TTITLE slots as EXTT slots.
    if (!xmcd || record.frameOffsets.empty() || !haveLength || !haveSubmitter || !haveId || !haveTitle ||
        record.trackTitles.size() != record.extendedTrackData.size())
        return false;
    // Without " / " the whole disc title serves as both artist and title.
    const std::size_t separator = discTitle.find(" / ");
    if (separator == std::string::npos) {
        record.artist = record.title = CleanTitle(discTitle);
    } else {
        record.artist = CleanTitle(discTitle.substr(0, separator));
        record.title = CleanTitle(discTitle.substr(separator + 3));
    }
    for (std::string& title : record.trackTitles) title = CleanTitle(title);
    record.genre = CleanTitle(record.genre);
    // PLAYORDER is a comma list; each part goes through CddbInt, so a part with no number gives 0.
    std::string_view order = playOrder;
    while (!order.empty()) {
        const std::size_t comma = order.find(',');
        record.playOrder.push_back(CddbInt(order.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        order.remove_prefix(comma + 1);
    }
    return true;
}

}  // namespace cddb
