/*
 * Rescans the plug-in folders on a worker thread and swaps the new lists in only once every scan
 * has finished. Each VST scanner writes into a scratch key under the product key. The DirectX
 * scanner, if there is one, runs last and writes straight into the plug-ins key. Only then is the
 * old "VST" subtree deleted and the scratch subtree copied over it recursively. Progress counts
 * finished steps plus the share of the current step that the scanners report through Probed. A
 * stop request between VST folders, or E_ABORT from the DirectX scan, deletes the scratch key and
 * ends the task with E_ABORT.
 */
#include "shell/PluginListRefresh.h"

#include "common/engine/ProductKey.h"
#include "platform/ui/Resources.h"
#include "platform/win/Registry.h"

namespace {

constexpr UINT IDS_REFRESHING_PLUGINS = 64106;

// Names are fetched by index from 0 until the enumeration fails, which includes running out of
// subkeys. The length limit is set afresh for each index.
std::vector<std::string> SubkeysOf(HKEY key) {
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        std::string name;
        DWORD chars = 1024;
        if (RegEnumKeyEx(key, i, &name, &chars) != ERROR_SUCCESS) break;
        names.push_back(name);
    }
    return names;
}

// The string values of `from` and everything below it, to `to`.
void CopyList(const std::string& from, const std::string& to) {
    HKEY source = nullptr;
    // A source that cannot be opened copies nothing and creates no target.
    if (RegOpenKeyEx(HKEY_CURRENT_USER, from, 0, KEY_READ, &source) != ERROR_SUCCESS) return;
    HKEY target = nullptr;
    // If the target cannot be created, this level's values are skipped, but the subkeys are still
    // tried, and each of them creates its own target.
    if (RegCreateKeyEx(HKEY_CURRENT_USER, to, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &target, nullptr) == ERROR_SUCCESS) {
        for (DWORD i = 0;; ++i) {
            std::string name, value;
            DWORD chars = 16384, type = 0;
            // The enumeration only supplies each value's name. Only values that RegGetStringValue
            // reads successfully are written.
            if (RegEnumValue(source, i, &name, &chars, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS) break;
            if (RegGetStringValue(source, name, &value) == ERROR_SUCCESS) RegSetStringValue(target, name, value);
        }
        RegCloseKey(target);
    }
    // Subkey names are collected before the source is closed. Each recursion opens its own path,
    // e.g. scratch "\VST\Folder1" goes to "…\Plug Ins\VST\Folder1".
    const std::vector<std::string> subkeys = SubkeysOf(source);
    RegCloseKey(source);
    for (const std::string& sub : subkeys) CopyList(from + "\\" + sub, to + "\\" + sub);
}

}  // namespace

CPluginListRefresh::CPluginListRefresh(std::string pluginsKey, CComPtr<IDirectXPluginScanner> directX,
                                       std::vector<std::pair<std::string, CComPtr<IVSTPluginScanner>>> vstFolders)
    : m_pluginsKey(std::move(pluginsKey)), m_directX(std::move(directX)), m_vstFolders(std::move(vstFolders)) {}

std::string CPluginListRefresh::ScratchKey() { return std::string(kProductKey) + "\\Plug Ins Scan"; }

float CPluginListRefresh::GetProgress() {
    // Example: 3 VST folders plus DirectX make 4 steps. With 2 done and the current step half
    // probed, the result is (2 + 0.5) / 4 = 0.625.
    const unsigned steps = static_cast<unsigned>(m_vstFolders.size()) + (m_directX ? 1u : 0u);
    return steps ? (static_cast<float>(m_step.load()) + m_stepShare.load()) / static_cast<float>(steps) : 0.f;
}

std::string CPluginListRefresh::GetDescription() { return LoadResString(IDS_REFRESHING_PLUGINS); }

void CPluginListRefresh::Probed(unsigned done, unsigned total) {
    // A scanner that reports 0 probes in total counts its step as complete.
    m_stepShare.store(total ? static_cast<float>(done) / static_cast<float>(total) : 1.f);
}

void CPluginListRefresh::Run() {
    // The whole refresh is one write of the hive: the scratch key and the old lists it
    // replaces never reach the file, and a crash leaves the lists as they were.
    RegWriteBatch batch;
    const std::string scratch = ScratchKey();
    // Scratch entries left from an earlier run are removed first so they are not copied in with
    // this scan.
    SHDeleteKey(HKEY_CURRENT_USER, scratch);
    auto abandon = [&] {
        SHDeleteKey(HKEY_CURRENT_USER, scratch);
        SetResult(E_ABORT);
    };
    for (auto& [folder, scanner] : m_vstFolders) {
        m_stepShare.store(0.f);
        scanner->Scan(PathBstr(folder), PathBstr(scratch), nullptr, this);
        // The stop request is checked only after a whole folder has been scanned.
        if (IsStopRequested()) return abandon();
        ++m_step;
    }
    // Last, since it writes its list as it ends: after it the refresh is no longer cancelled.
    if (m_directX) {
        m_stepShare.store(0.f);
        // Only E_ABORT abandons the refresh; other failures still count the step and go on to the
        // copy.
        if (m_directX->Scan(CComBSTR(m_pluginsKey), nullptr, this) == E_ABORT) return abandon();
        ++m_step;
    }
    HKEY plugins = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, m_pluginsKey, 0, KEY_ALL_ACCESS, &plugins) == ERROR_SUCCESS) {
        // The old VST list is dropped only now, after every scan has run.
        SHDeleteKey(plugins, "VST");
        RegCloseKey(plugins);
    }
    CopyList(scratch + "\\VST", m_pluginsKey + "\\VST");
    SHDeleteKey(HKEY_CURRENT_USER, scratch);
}
