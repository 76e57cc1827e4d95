// ladspa-scan <library>: reads the descriptors of one LADSPA library and writes the line
// report to the caller (on what was standard output; the plug-in's own prints go to
// standard error). The plug-in scanner runs it as a child with a time limit,
// so a library that crashes or hangs here costs only this process.
#include <unistd.h>

#include <string>

#include "ladspa/LadspaPlugin.h"
#include "platform/win/ChildProcess.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int report = win::TakeReportChannel();
    if (report < 0) return 1;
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
    if (!win::WriteReport(report, text)) _exit(1);
    // No library destructors: a plug-in that crashes on unload must not spoil its report.
    _exit(0);
}
