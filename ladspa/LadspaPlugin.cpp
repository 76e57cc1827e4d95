/*
 * Reads LADSPA descriptors into port and plug-in records, derives a stable class identifier from a
 * plug-in's id and label, and turns control-port hints into the generic page's parameter rows.
 * FormatReport writes the tab-separated report that ParseReport reads back for the scanner. Report
 * lines carry no ports, so parsed records hold only ids, texts and audio counts. OpenLibrary
 * caches one descriptor function per path under a mutex, and FindDescriptor finds a plug-in by its
 * sanitised label.
 */
#include "ladspa/LadspaPlugin.h"

#include <dlfcn.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/win/Text.h"

namespace ladspahost {

using sonorith::effects::ParamInfo;
using sonorith::effects::ParamKind;
using sonorith::effects::ParamScale;

namespace {

// Namespace of the name-based class identifiers; never change it (chain files hold them).
constexpr std::uint8_t kNamespace[16] = {0x8C, 0x1B, 0x7A, 0x52, 0x3E, 0x94, 0x4F, 0x0D,
                                         0xA6, 0xD2, 0x5B, 0x17, 0xC9, 0x3E, 0x0F, 0x41};

// Report fields are tab-separated lines: tabs, line ends and other control characters
// inside a plug-in's texts become spaces.
std::string Field(const char* text) {
    std::string out = text ? text : "";
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return out;
}

// Every tab ends a field: "a", tab, tab, "b" gives "a", "" and "b". A trailing tab gives an empty
// last field, and a line without tabs is one field.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        parts.push_back(line.substr(start, tab - start));
    parts.push_back(line.substr(start));
    return parts;
}

// At most ten plain digits are taken, which keeps stoull from overflowing and from accepting signs
// or spaces; "4294967296" against a max of 0xFFFFFFFF is then refused.
bool Number(const std::string& text, unsigned long max, unsigned long* value) {
    if (text.empty() || text.size() > 10 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const unsigned long long v = std::stoull(text);
    if (v > max) return false;
    *value = static_cast<unsigned long>(v);
    return true;
}

}  // namespace

// One input and one output give PerChannel, and two in with two out give Matched. Two in with one
// out, or nine in with nine out, give None.
Layout PluginInfo::GetLayout() const {
    if (audioInputs == 1 && audioOutputs == 1) return Layout::PerChannel;
    if (audioInputs > 1 && audioInputs <= kMaxChannels && audioInputs == audioOutputs) return Layout::Matched;
    return Layout::None;
}

bool PluginInfo::Accepts(int channels) const {
    switch (GetLayout()) {
    case Layout::PerChannel:
        return channels > 0;
    case Layout::Matched:
        return channels == audioInputs;
    default:
        return false;
    }
}

// PortDescriptors, PortNames and PortRangeHints, when present, must have PortCount entries.
// Without PortDescriptors every port reads as an output control port, and without PortRangeHints
// the hints and bounds stay 0.
PluginInfo DescribePlugin(const LADSPA_Descriptor& d) {
    PluginInfo info;
    info.uniqueId = d.UniqueID;
    info.label = Field(d.Label);
    info.name = Field(d.Name);
    info.maker = Field(d.Maker);
    for (unsigned long i = 0; i < d.PortCount; ++i) {
        PortInfo port;
        port.index = i;
        const LADSPA_PortDescriptor kind = d.PortDescriptors ? d.PortDescriptors[i] : 0;
        port.name = Field(d.PortNames ? d.PortNames[i] : nullptr);
        port.input = LADSPA_IS_PORT_INPUT(kind);
        port.audio = LADSPA_IS_PORT_AUDIO(kind);
        if (d.PortRangeHints) {
            port.hints = d.PortRangeHints[i].HintDescriptor;
            port.lower = d.PortRangeHints[i].LowerBound;
            port.upper = d.PortRangeHints[i].UpperBound;
        }
        if (port.audio) ++(port.input ? info.audioInputs : info.audioOutputs);
        info.ports.push_back(std::move(port));
    }
    return info;
}

// The namespace bytes are prefixed to the name and hashed with SHA-1. The first 16 of the 20
// digest bytes fill Data1 to Data3 big-endian and Data4 in order, so id 1234 with label amp always
// yields the same class.
CLSID ClassIdOf(unsigned long uniqueId, const std::string& label) {
    const std::string name = "ladspa:" + std::to_string(uniqueId) + ":" + label;
    std::string input(reinterpret_cast<const char*>(kNamespace), sizeof kNamespace);
    input += name;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha1(), nullptr);
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x50);  // version 5
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);  // RFC 4122 variant
    CLSID id;
    id.Data1 = std::uint32_t(digest[0]) << 24 | std::uint32_t(digest[1]) << 16 | std::uint32_t(digest[2]) << 8 | digest[3];
    id.Data2 = static_cast<std::uint16_t>(digest[4] << 8 | digest[5]);
    id.Data3 = static_cast<std::uint16_t>(digest[6] << 8 | digest[7]);
    std::copy(digest + 8, digest + 16, id.Data4);
    return id;
}

// A path that fails to load or lacks ladspa_descriptor is not cached, so it is tried again on the
// next call; RTLD_LOCAL keeps each plug-in's symbols from serving later loads.
LADSPA_Descriptor_Function OpenLibrary(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, LADSPA_Descriptor_Function> loaded;
    std::lock_guard lock(mutex);
    if (auto it = loaded.find(path); it != loaded.end()) return it->second;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    auto entry = reinterpret_cast<LADSPA_Descriptor_Function>(::dlsym(handle, "ladspa_descriptor"));
    if (!entry) {
        ::dlclose(handle);
        return nullptr;
    }
    loaded.emplace(path, entry);
    return entry;
}

// Labels are compared after Field, since reports and class entries hold the sanitised label; a
// null entry or an unmatched label gives null.
const LADSPA_Descriptor* FindDescriptor(LADSPA_Descriptor_Function entry, const std::string& label) {
    if (!entry) return nullptr;
    // A library lists a few hundred plug-ins at most; the bound guards against one that never ends its list.
    for (unsigned long i = 0; i < 65536; ++i) {
        const LADSPA_Descriptor* d = entry(i);
        if (!d) break;
        if (d->Label && Field(d->Label) == label) return d;
    }
    return nullptr;
}

// A port bounded 0..0.5 with the sample-rate hint at 48000 spans 0..24000. With no bounds, upper
// starts at 1, lower becomes -999 and upper 1000; with only a lower bound of 20, upper becomes
// 1020.
ParamInfo ParameterOf(const PortInfo& port, const char* name, double rate) {
    const int h = port.hints;
    const double factor = LADSPA_IS_HINT_SAMPLE_RATE(h) ? rate : 1.0;
    const bool hasLower = LADSPA_IS_HINT_BOUNDED_BELOW(h) && std::isfinite(port.lower);
    const bool hasUpper = LADSPA_IS_HINT_BOUNDED_ABOVE(h) && std::isfinite(port.upper);
    double lower = hasLower ? port.lower * factor : 0.0, upper = hasUpper ? port.upper * factor : 1.0;
    // Without bounds the page still needs a range to show.
    if (!hasLower) lower = std::min(0.0, upper - 1000.0);
    if (!hasUpper) upper = std::max(1000.0, lower + 1000.0);
    if (upper < lower) std::swap(lower, upper);
    const bool toggled = LADSPA_IS_HINT_TOGGLED(h);
    // The log scale is decided before a toggle forces 0..1, and it needs a positive lower bound.
    const bool logarithmic = LADSPA_IS_HINT_LOGARITHMIC(h) && lower > 0;
    if (toggled) lower = 0, upper = 1;

    // Defaults between the bounds of a logarithmic port are geometric, also from a lower bound of
    // 0 (which gives 0), as plug-ins expect; the fader is logarithmic only above 0.
    const bool geometric = LADSPA_IS_HINT_LOGARITHMIC(h) && lower >= 0 && upper > 0;
    // The middle of 20..20000 on a logarithmic port is about 632.5, and the middle of 0..10 on a
    // linear port is 5.
    auto between = [&](double weight) {  // weight of the upper bound
        if (geometric) return std::exp(std::log(lower) * (1 - weight) + std::log(upper) * weight);
        return lower * (1 - weight) + upper * weight;
    };
    double initial = hasLower ? lower : hasUpper ? upper : 0.0;
    switch (h & LADSPA_HINT_DEFAULT_MASK) {
    case LADSPA_HINT_DEFAULT_MINIMUM: initial = lower; break;
    case LADSPA_HINT_DEFAULT_LOW: initial = between(0.25); break;
    case LADSPA_HINT_DEFAULT_MIDDLE: initial = between(0.5); break;
    case LADSPA_HINT_DEFAULT_HIGH: initial = between(0.75); break;
    case LADSPA_HINT_DEFAULT_MAXIMUM: initial = upper; break;
    case LADSPA_HINT_DEFAULT_0: initial = 0; break;
    case LADSPA_HINT_DEFAULT_1: initial = 1; break;
    case LADSPA_HINT_DEFAULT_100: initial = 100; break;
    case LADSPA_HINT_DEFAULT_440: initial = 440; break;
    default: break;
    }

    ParamInfo info{name, "", static_cast<float>(lower), static_cast<float>(upper), 0.0f};
    if (toggled) {
        info.kind = ParamKind::Toggle;
    } else if (LADSPA_IS_HINT_INTEGER(h)) {
        info.kind = ParamKind::Integer;
        info.step = 1;
    }
    if (logarithmic && !toggled) info.scale = ParamScale::Log;
    info.initial = info.minimum;  // a finite start for the clamp below
    // Fixed defaults outside the range are pulled in: 440 on a 0..100 port starts at 100.
    info.initial = ClampToParameter(info, static_cast<float>(initial));
    return info;
}

// On an integer row of 0.5..3.7, the value 3.6 rounds to 4 and is pulled down to 3, the highest
// whole number inside. A toggle gives 1 from 0.5 up, else 0.
float ClampToParameter(const ParamInfo& info, float value) {
    if (!std::isfinite(value)) return info.initial;
    value = std::clamp(value, info.minimum, info.maximum);
    if (info.kind == ParamKind::Toggle) return value >= 0.5f ? 1.0f : 0.0f;
    if (info.kind == ParamKind::Integer) value = std::clamp(std::round(value), std::ceil(info.minimum), std::floor(info.maximum));
    return value;
}

// Case is ignored, and only a parenthesised unit ending the name counts, with a leading "in "
// dropped. "Decay (ms)" gives 0.001 and "Delay (in seconds)" gives 1, while "Gain (dB)" gives 0.
// An empty name stops at the parenthesis check before back() is read.
double SecondsPerUnit(const std::string& name, double rate) {
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.rfind("max", 0) == 0) return 0;
    const std::size_t open = lower.rfind('(');
    if (open == std::string::npos || lower.back() != ')') return 0;
    std::string unit = lower.substr(open + 1, lower.size() - open - 2);
    if (unit.rfind("in ", 0) == 0) unit.erase(0, 3);
    if (unit == "s" || unit == "sec" || unit == "secs" || unit == "seconds") return 1;
    if (unit == "ms" || unit == "msec") return 0.001;
    if (unit == "samples" && rate > 0) return 1 / rate;
    return 0;
}

// Returns the first output control port named latency or _latency, in any letter case.
std::optional<unsigned long> LatencyPort(const PluginInfo& plugin) {
    for (const PortInfo& p : plugin.ports)
        if (!p.audio && !p.input && (win::EqualsNoCase(p.name, "latency") || win::EqualsNoCase(p.name, "_latency")))
            return p.index;
    return std::nullopt;
}

// Texts were already passed through Field, so no plug-in text can break a line or a field.
std::string FormatReport(const std::vector<PluginInfo>& plugins) {
    std::string out = "LADSPA 1\n";
    for (const PluginInfo& p : plugins) {
        out += "P\t" + std::to_string(p.uniqueId) + "\t" + p.label + "\t" + p.maker + "\t" + p.name + "\t" +
               std::to_string(p.audioInputs) + "\t" + std::to_string(p.audioOutputs) + "\n";
    }
    return out;
}

// Parsing is all or nothing: any malformed line, an empty one included, fails and leaves *plugins
// unchanged. Counts above 1024 and empty labels are refused, while maker and name may be empty.
bool ParseReport(const std::string& text, std::vector<PluginInfo>* plugins) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != "LADSPA 1") return false;
    std::vector<PluginInfo> out;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = Split(line);
        PluginInfo p;
        unsigned long inputs = 0, outputs = 0;
        if (f.size() != 7 || f[0] != "P" || !Number(f[1], 0xFFFFFFFFul, &p.uniqueId) || f[2].empty() ||
            !Number(f[5], 1024, &inputs) || !Number(f[6], 1024, &outputs))
            return false;
        p.label = f[2];
        p.maker = f[3];
        p.name = f[4];
        p.audioInputs = static_cast<int>(inputs);
        p.audioOutputs = static_cast<int>(outputs);
        out.push_back(std::move(p));
    }
    *plugins = std::move(out);
    return true;
}

}  // namespace ladspahost
