// plugwell-scan <library>: loads one library as the host would and writes its line
// report to the caller (on what was standard output; the plug-in's own prints go to
// standard error). The VST plug-in scanner runs it as a child with a time limit, so a
// library that crashes or hangs here costs only this process.
#include <unistd.h>

#include <string>

#include "platform/win/ChildProcess.h"
#include "vsthost/PluginLoader.h"
#include "vsthost/ScanReport.h"

namespace {

class ScanContext final : public plugwell::HostContext {
public:
    int32_t CurrentEffectId() const override { return 0; }
    int32_t SampleRate() const override { return plugwell::kDefaultSampleRate; }
    int32_t BlockSize() const override { return plugwell::kBlockSize; }
    int32_t StreamChannels() const override { return 2; }
};

int reportChannel = -1;

[[noreturn]] void Finish(const plugwell::ScanReport& report) {
    win::WriteReport(reportChannel, plugwell::FormatScanReport(report));
    // No library destructors: a plug-in that crashes on unload must not spoil its report.
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    reportChannel = win::TakeReportChannel();
    if (reportChannel < 0) return 1;
    plugwell::ScanReport report;
    ScanContext context;
    plugwell::PluginLibrary library;
    if (plugwell::OpenPlugin(argv[1], &context, &library) != plugwell::LoadResult::Loaded) Finish(report);
    vst::AEffect* effect = library.effect;
    report.plugin = true;
    report.category = plugwell::Dispatch(effect, vst::effGetPlugCategory);
    report.uniqueId = effect->uniqueID;
    report.flags = effect->flags;
    report.inputs = effect->numInputs;
    report.outputs = effect->numOutputs;
    if (report.category == vst::kPlugCategShell) {
        for (int n = 0; n < 4096; ++n) {
            char name[plugwell::kNameBuffer] = {};
            intptr_t id = plugwell::Dispatch(effect, vst::effShellGetNextPlugin, 0, 0, name);
            if (id == 0) break;
            name[plugwell::kNameBuffer - 1] = 0;
            report.members.push_back({static_cast<int32_t>(id), name});
        }
    } else {
        report.name = plugwell::AskString(effect, vst::effGetEffectName, 0, plugwell::kNameBuffer - 1);
        // The host opens every effect it uses: a plug-in that dies there is caught here.
        if (report.category != vst::kPlugCategSynth && report.category != vst::kPlugCategOfflineProcess) {
            plugwell::Dispatch(effect, vst::effOpen);
            plugwell::Dispatch(effect, vst::effClose);
        }
    }
    Finish(report);
}
