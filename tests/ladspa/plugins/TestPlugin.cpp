// The LADSPA test plug-ins, one source built as several libraries: a gain with a toggle,
// a pure delay that reports its delay on a latency port, and two broken libraries (one
// that crashes in its descriptor function, one whose descriptor function never returns).
// The delay prints to standard output as it is asked for its descriptors.
#include <ladspa.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

#if defined(LADSPATEST_CRASH) || defined(LADSPATEST_HANG)
#else

constexpr unsigned long kDelay = 64;

struct Instance {
    LADSPA_Data* ports[4] = {};
    LADSPA_Data ring[kDelay] = {};
    unsigned long at = 0;
};

LADSPA_Handle Instantiate(const LADSPA_Descriptor*, unsigned long) { return new Instance; }
void Connect(LADSPA_Handle h, unsigned long port, LADSPA_Data* where) { static_cast<Instance*>(h)->ports[port] = where; }
void Cleanup(LADSPA_Handle h) { delete static_cast<Instance*>(h); }

#ifdef LADSPATEST_LATENCY
// Ports: 0 input, 1 output, 2 latency.
void Activate(LADSPA_Handle h) {
    auto* self = static_cast<Instance*>(h);
    std::memset(self->ring, 0, sizeof self->ring);
    self->at = 0;
}
void Run(LADSPA_Handle h, unsigned long frames) {
    auto* self = static_cast<Instance*>(h);
    for (unsigned long i = 0; i < frames; ++i) {
        const LADSPA_Data x = self->ports[0][i];
        self->ports[1][i] = self->ring[self->at];
        self->ring[self->at] = x;
        self->at = (self->at + 1) % kDelay;
    }
    *self->ports[2] = static_cast<LADSPA_Data>(kDelay);
}
const LADSPA_PortDescriptor kPorts[] = {LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO, LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO,
                                        LADSPA_PORT_OUTPUT | LADSPA_PORT_CONTROL};
const char* const kPortNames[] = {"Input", "Output", "latency"};
const LADSPA_PortRangeHint kHints[] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
LADSPA_Descriptor descriptor = {4202, "sv_delay", LADSPA_PROPERTY_HARD_RT_CAPABLE, "Testverzögerung", "Sonavelle Test",
                                "None", 3, kPorts, kPortNames, kHints, nullptr, Instantiate, Connect, Activate, Run,
                                nullptr, nullptr, nullptr, Cleanup};
#else
// Ports: 0 gain, 1 invert, 2 input, 3 output.
void Run(LADSPA_Handle h, unsigned long frames) {
    auto* self = static_cast<Instance*>(h);
    const LADSPA_Data gain = *self->ports[0] * (*self->ports[1] > 0 ? -1.0f : 1.0f);
    for (unsigned long i = 0; i < frames; ++i) self->ports[3][i] = self->ports[2][i] * gain;
}
const LADSPA_PortDescriptor kPorts[] = {LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL, LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL,
                                        LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO, LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO};
const char* const kPortNames[] = {"Gain", "Invert", "Input", "Output"};
const LADSPA_PortRangeHint kHints[] = {
    {LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE | LADSPA_HINT_DEFAULT_1, 0.0f, 4.0f},
    {LADSPA_HINT_TOGGLED | LADSPA_HINT_DEFAULT_0, 0, 0},
    {0, 0, 0},
    {0, 0, 0}};
LADSPA_Descriptor descriptor = {4201, "sv_gain", LADSPA_PROPERTY_HARD_RT_CAPABLE, "Testverstärker", "Sonavelle Test",
                                "None", 4, kPorts, kPortNames, kHints, nullptr, Instantiate, Connect, nullptr, Run,
                                nullptr, nullptr, nullptr, Cleanup};
#endif
#endif

}  // namespace

extern "C" __attribute__((visibility("default"))) const LADSPA_Descriptor* ladspa_descriptor(unsigned long index) {
#if defined(LADSPATEST_CRASH)
    raise(SIGSEGV);
    return nullptr;
#elif defined(LADSPATEST_HANG)
    for (;;) pause();
#else
#ifdef LADSPATEST_LATENCY
    // As several real plug-ins do, this one talks on its standard output while it loads.
    std::printf("ladspatest: delay asked for %lu\n", index);
    std::fflush(stdout);
#endif
    return index == 0 ? &descriptor : nullptr;
#endif
}
