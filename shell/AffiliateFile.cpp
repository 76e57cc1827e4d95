/*
 * Pulls one attribute out of XML text with a small forward-only reader. It skips the prolog,
 * requires the root element "affiliate", then walks the root's content counting element depth, and
 * takes "url" from a "shop" element that is a direct child of the root. Text between tags is
 * skipped unread, and end tags are not matched against their start tags. Any parse failure, a root
 * that is never closed or a self-closed root gives an empty string, and nothing after the root's
 * end tag is read.
 */
#include "shell/AffiliateFile.h"

#include <cctype>
#include <vector>

#include "platform/win/Text.h"

namespace {

// Just enough XML for one attribute: elements, attributes, comments, the prolog and
// the five predefined entities. Anything malformed reads as nothing.
class Reader {
public:
    explicit Reader(const std::string& text) : s_(text) {}

    std::string ShopUrl() {
        if (!SkipProlog()) return {};
        std::string name;
        std::vector<std::pair<std::string, std::string>> attrs;
        bool empty = false;
        if (!ReadStartTag(name, attrs, empty) || name != "affiliate" || empty) return {};
        std::string url;
        // Depth 1 means directly inside the root; each non-empty start tag adds one, each end tag
        // removes one, and the loop ends at the root's end tag.
        int depth = 1;
        while (depth > 0) {
            std::size_t lt = s_.find('<', pos_);
            // Text that runs out before the root closes reads as malformed.
            if (lt == std::string::npos) return {};
            pos_ = lt;
            if (s_.compare(pos_, 4, "<!--") == 0) {
                if (!SkipComment()) return {};
            } else if (s_.compare(pos_, 2, "</") == 0) {
                std::size_t gt = s_.find('>', pos_);
                if (gt == std::string::npos) return {};
                pos_ = gt + 1;
                --depth;
            } else {
                if (!ReadStartTag(name, attrs, empty)) return {};
                // Later shop children are still looked at while url is empty. Example:
                // <affiliate><shop url="a"/><x><shop url="b"/></x></affiliate> gives "a", since
                // the second shop sits at depth 2; if one shop has two url attributes, the last
                // one wins.
                if (depth == 1 && name == "shop" && url.empty())
                    for (auto& [key, value] : attrs)
                        if (key == "url") url = value;
                if (!empty) ++depth;
            }
        }
        return url;
    }

private:
    void SkipSpace() {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    }
    bool SkipComment() {
        // The search starts after the four-character opener, so "<!-->" does not count as a closed
        // comment.
        std::size_t end = s_.find("-->", pos_ + 4);
        if (end == std::string::npos) return false;
        pos_ = end + 3;
        return true;
    }
    bool SkipProlog() {
        // A leading three-byte sequence, when present, is stepped over before any markup.
        if (s_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
        for (;;) {
            SkipSpace();
            // Processing instructions and non-comment declarations are skipped up to their first
            // '>'.
            if (s_.compare(pos_, 2, "<?") == 0 || s_.compare(pos_, 2, "<!") == 0) {
                if (s_.compare(pos_, 4, "<!--") == 0) {
                    if (!SkipComment()) return false;
                    continue;
                }
                std::size_t gt = s_.find('>', pos_);
                if (gt == std::string::npos) return false;
                pos_ = gt + 1;
                continue;
            }
            // Success leaves pos_ on the root's '<'; empty text or text that does not start with
            // markup fails.
            return pos_ < s_.size() && s_[pos_] == '<';
        }
    }
    // Bytes at or above 0x80 pass, so multibyte names are read whole without being checked.
    static bool NameChar(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':' ||
               static_cast<unsigned char>(c) >= 0x80;
    }
    std::string ReadName() {
        std::size_t start = pos_;
        while (pos_ < s_.size() && NameChar(s_[pos_])) ++pos_;
        return s_.substr(start, pos_ - start);
    }
    // A bare '<', an '&' with no later ';', or any entity other than the five named ones (numeric
    // references included) fails the whole read.
    static bool Decode(const std::string& raw, std::string& out) {
        out.clear();
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '&') {
                if (raw[i] == '<') return false;
                out += raw[i];
                continue;
            }
            std::size_t semi = raw.find(';', i);
            if (semi == std::string::npos) return false;
            std::string entity = raw.substr(i + 1, semi - i - 1);
            if (entity == "amp") out += '&';
            else if (entity == "lt") out += '<';
            else if (entity == "gt") out += '>';
            else if (entity == "quot") out += '"';
            else if (entity == "apos") out += '\'';
            else return false;
            // Reading continues after the ';'; example: "a&amp;b" gives "a&b".
            i = semi;
        }
        return true;
    }
    // Reads from a '<' through its '>' or "/>", setting empty for the latter. Each attribute needs
    // a quoted value, and the value ends at the first matching quote, so the other quote character
    // may appear inside it.
    bool ReadStartTag(std::string& name, std::vector<std::pair<std::string, std::string>>& attrs, bool& empty) {
        attrs.clear();
        empty = false;
        if (pos_ >= s_.size() || s_[pos_] != '<') return false;
        ++pos_;
        name = ReadName();
        if (name.empty()) return false;
        for (;;) {
            SkipSpace();
            if (pos_ >= s_.size()) return false;
            if (s_[pos_] == '>') {
                ++pos_;
                return true;
            }
            // No whitespace is needed between attributes: a="1"b="2" reads as two.
            if (s_.compare(pos_, 2, "/>") == 0) {
                pos_ += 2;
                empty = true;
                return true;
            }
            std::string key = ReadName();
            if (key.empty()) return false;
            SkipSpace();
            if (pos_ >= s_.size() || s_[pos_] != '=') return false;
            ++pos_;
            SkipSpace();
            if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\'')) return false;
            char quote = s_[pos_++];
            std::size_t end = s_.find(quote, pos_);
            if (end == std::string::npos) return false;
            std::string value;
            if (!Decode(s_.substr(pos_, end - pos_), value)) return false;
            pos_ = end + 1;
            attrs.emplace_back(std::move(key), std::move(value));
        }
    }

    // Holds a reference to the caller's text, so a Reader must not outlive that string;
    // ReadAffiliateShopUrl keeps it within one call.
    const std::string& s_;
    std::size_t pos_ = 0;
};

}  // namespace

std::string ReadAffiliateShopUrl(const std::string& xml) { return Reader(xml).ShopUrl(); }
