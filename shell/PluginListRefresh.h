// The plug-in list refresh as a task: the scanners run on a worker while the progress
// dialog shows how far they are and offers to cancel. The VST folders are scanned into
// a key of their own and the LADSPA scan writes only once it has probed everything, so
// a cancelled refresh leaves the menus' lists as they were.
#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "common/engine/Services.h"
#include "processing/Task.h"

class CPluginListRefresh : public CBaseTask, private IPluginScanProgress {
public:
    // `pluginsKey`: the user's key the menus read ("…\Plug Ins"). `directX` may be null.
    CPluginListRefresh(std::string pluginsKey, CComPtr<IDirectXPluginScanner> directX,
                       std::vector<std::pair<std::string, CComPtr<IVSTPluginScanner>>> vstFolders);

    float GetProgress() override;
    std::string GetDescription() override;

    // Where the VST folders are scanned to before their list replaces the menus' one.
    static std::string ScratchKey();

protected:
    void Run() override;

private:
    void Probed(unsigned done, unsigned total) override;
    bool Cancelled() override { return IsStopRequested(); }

    std::string m_pluginsKey;
    CComPtr<IDirectXPluginScanner> m_directX;
    std::vector<std::pair<std::string, CComPtr<IVSTPluginScanner>>> m_vstFolders;
    std::atomic<unsigned> m_step{0};
    std::atomic<float> m_stepShare{0.f};
};
