// ladspa-scan <library>: reads the descriptors of one LADSPA library and writes the line
// report to standard output. The plug-in scanner runs it as a child with a time limit,
// so a library that crashes or hangs here costs only this process.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "ladspa/LadspaPlugin.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    LADSPA_Descriptor_Function entry = ladspahost::OpenLibrary(argv[1]);
    if (!entry) return 1;
    std::vector<ladspahost::PluginInfo> plugins;
    for (unsigned long i = 0; i < 65536; ++i) {
        const LADSPA_Descriptor* d = entry(i);
        if (!d) break;
        if (!d->Label || !*d->Label) continue;
        plugins.push_back(ladspahost::DescribePlugin(*d));
    }
    const std::string text = ladspahost::FormatReport(plugins);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    // No library destructors: a plug-in that crashes on unload must not spoil its report.
    _exit(0);
}
