// What the LADSPA host knows of a plug-in: its ports read from the library's descriptor,
// the layout the filter runs it in, its class identifier, the parameter table the
// generic page shows, and the line report the scan helper writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <ladspa.h>

#include "platform/win/ComTypes.h"
#include "sonorith/effects/EffectBase.h"

namespace ladspahost {

// Values of a plug-in's class entry (below HKEY_CURRENT_USER\Software\Classes\CLSID\{..}
// \InprocServer32) besides the server path: the plug-in's library and its label.
inline constexpr char kLibraryValue[] = "LadspaLibrary";
inline constexpr char kLabelValue[] = "LadspaLabel";

struct PortInfo {
    unsigned long index = 0;
    std::string name;
    bool input = false;
    bool audio = false;
    int hints = 0;
    float lower = 0, upper = 0;  // as the descriptor gives them (before any sample-rate factor)
};

// The most channels a stream of the engine has.
inline constexpr int kMaxChannels = 8;

// How the filter runs a plug-in over the stream's channels.
enum class Layout {
    PerChannel,  // one audio input and one output: an instance per channel
    Matched,     // n inputs and n outputs (n up to kMaxChannels): one instance over exactly n channels
    None,        // anything else is not offered
};

struct PluginInfo {
    unsigned long uniqueId = 0;
    std::string label, name, maker;
    std::vector<PortInfo> ports;
    int audioInputs = 0, audioOutputs = 0;

    Layout GetLayout() const;
    // Whether a stream of `channels` channels fits the layout.
    bool Accepts(int channels) const;
};

PluginInfo DescribePlugin(const LADSPA_Descriptor& descriptor);

// The same on every machine: a name-based GUID (SHA-1) of "ladspa:" + id + ":" + label.
CLSID ClassIdOf(unsigned long uniqueId, const std::string& label);

// The library's descriptor function, from a library loaded once per process (plug-in
// libraries are never unloaded: some crash when they are). Null when the file is no
// LADSPA library.
LADSPA_Descriptor_Function OpenLibrary(const std::string& path);
const LADSPA_Descriptor* FindDescriptor(LADSPA_Descriptor_Function entry, const std::string& label);

// A control input's row of the generic page at `rate`: bounds (sample-rate relative
// ones multiplied), kind, scale and default from the port's hints.
sonorith::effects::ParamInfo ParameterOf(const PortInfo& port, const char* name, double rate);
// Into the row's bounds, rounded as the kind wants; non-finite values give the default.
float ClampToParameter(const sonorith::effects::ParamInfo& info, float value);
// Seconds per unit of a control input whose name states a time that the plug-in waits or
// rings ("Delay (Seconds)", "First delay (s)", "Decay (ms)", "Decay time (samples)" at
// `rate`); 0 for any other, and for a maximum ("Max Delay (s)" sizes a buffer).
double SecondsPerUnit(const std::string& name, double rate);
// The output control port that reports the plug-in's latency in frames, if any.
std::optional<unsigned long> LatencyPort(const PluginInfo& plugin);

// The scan helper's report: a line "LADSPA 1", then one line per plug-in:
// "P", id, label, maker, name, audio inputs, audio outputs, separated by tabs.
std::string FormatReport(const std::vector<PluginInfo>& plugins);
// False for anything that is not such a report.
bool ParseReport(const std::string& text, std::vector<PluginInfo>* plugins);

}  // namespace ladspahost
