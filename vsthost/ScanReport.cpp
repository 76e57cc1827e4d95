/*
 * Turns a ScanReport into the line format described in the header, and turns that text back into a
 * report. FormatScanReport writes the version line, then either none or the fields and member
 * lines, and ends with end. ParseScanReport rebuilds a report from such text. It refuses the text
 * unless exactly one of none or category appears and the text ends with end.
 */
#include "vsthost/ScanReport.h"

#include <charconv>
#include <sstream>

namespace plugwell {
namespace {

// Names are one line each: line breaks a plug-in puts in become blanks.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

// Parses the whole text as a base-10 T. An empty text, a leading plus, trailing characters or a
// value out of T's range all fail.
template <class T>
bool Number(const std::string& text, T* out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, *out);
    return ec == std::errc() && ptr == end;
}

}  // namespace

std::string FormatScanReport(const ScanReport& r) {
    std::ostringstream out;
    out << "plugwell-scan 1\n";
    if (!r.plugin) {
        out << "none\nend\n";
        return out.str();
    }
    out << "category " << r.category << "\n"
        << "name " << OneLine(r.name) << "\n"
        << "id " << r.uniqueId << "\n"
        << "flags " << r.flags << "\n"
        << "inputs " << r.inputs << "\n"
        << "outputs " << r.outputs << "\n";
    for (const ScanReport::Member& m : r.members) out << "member " << m.id << " " << OneLine(m.name) << "\n";
    out << "end\n";
    return out.str();
}

bool ParseScanReport(const std::string& text, ScanReport* report) {
    *report = ScanReport{};
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != "plugwell-scan 1") return false;
    bool sawCategory = false, ended = false, none = false;
    while (std::getline(in, line)) {
        // Any line after end refuses the report.
        if (ended) return false;
        std::size_t space = line.find(' ');
        std::string word = line.substr(0, space);
        std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        bool ok = true;
        if (word == "end") ended = true;
        else if (word == "none") none = true;
        else if (word == "category") ok = sawCategory = Number(rest, &report->category);
        else if (word == "name") report->name = rest;
        else if (word == "id") ok = Number(rest, &report->uniqueId);
        else if (word == "flags") ok = Number(rest, &report->flags);
        else if (word == "inputs") ok = Number(rest, &report->inputs);
        else if (word == "outputs") ok = Number(rest, &report->outputs);
        else if (word == "member") {
            std::size_t gap = rest.find(' ');
            // A member line with no second space gets an empty name, and its whole rest is read as
            // the id. For example, "member 42" gives id 42 and an empty name.
            ScanReport::Member m{0, gap == std::string::npos ? std::string() : rest.substr(gap + 1)};
            ok = Number(rest.substr(0, gap), &m.id);
            report->members.push_back(m);
        } else ok = false;
        if (!ok) return false;
    }
    // Both none and category, or neither of them, is refused.
    if (!ended || none == sawCategory) return false;
    report->plugin = sawCategory;
    return true;
}

}  // namespace plugwell
