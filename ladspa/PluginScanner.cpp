/*
 * Finds LADSPA libraries in the LADSPA_PATH folders or the usual defaults, runs the scan helper on
 * each as a separate process, and turns the reports into registry entries. Libraries on the bad
 * list whose file stamp is unchanged are skipped. The rest are probed by worker threads that share
 * an atomic index, and each failed probe puts its library on the bad list. EntriesOf then picks
 * the runnable plug-ins. WriteTree builds the menu under key\DirectX as maker subkeys that map
 * display names to classes, and WriteClasses writes the per-user class entries that
 * DllGetClassObject reads.
 */
#include "ladspa/PluginScanner.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "common/engine/ProductKey.h"
#include "ladspa/LadspaPlugin.h"
#include "common/engine/ProbeProgress.h"
#include "platform/win/ChildProcess.h"
#include "platform/win/PluginAccess.h"
#include "platform/win/Registry.h"
#include "platform/win/System.h"
#include "platform/win/Text.h"

namespace ladspahost {
namespace {

constexpr unsigned kParallelProbes = 4;
// This is passed to each helper run as its output limit.
constexpr std::size_t kMaxReport = 1024 * 1024;
const std::string kUserClasses = "Software\\Classes\\CLSID";

// probe marks a library the helper must run on. ok is set only when that run succeeded and its
// report parsed, so skipped bad-listed libraries keep ok false and add no plug-ins.
struct Library {
    std::string path;  // links resolved
    bool probe = false;
    bool ok = false;
    std::vector<PluginInfo> plugins;
};

// The ".so" files of the folders (LADSPA folders are flat), each real file once.
std::vector<Library> FindLibraries(const std::vector<std::string>& folders) {
    namespace fs = std::filesystem;
    // Folder order is kept and each folder's files are sorted, so the first copy of a duplicate
    // plug-in is the same on every run. A folder whose iteration fails keeps what it read so far,
    // and paths with an empty RealPath are dropped.
    std::vector<Library> found;
    std::set<std::string> seen;
    for (const std::string& folder : folders) {
        std::error_code ec;
        std::vector<std::string> here;
        for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            std::error_code statError;
            if (name.size() > 3 && win::EndsWithNoCase(name, ".so") && fs::is_regular_file(it->path(), statError))
                here.push_back(it->path().string());
        }
        std::sort(here.begin(), here.end());
        for (const std::string& path : here) {
            std::string real = win::RealPath(path);
            if (!real.empty() && seen.insert(real).second) found.push_back(Library{real, false, false, {}});
        }
    }
    return found;
}

// A maker's name as one key name: the registry takes "\" and "/" as separators, so
// they become the look-alike division slash and set minus (the menu shows the name).
std::string MakerKey(const std::string& maker) {
    // Only spaces are trimmed, and an empty or all-space maker falls back to LADSPA.
    std::string out;
    for (char c : win::Trim(maker, " ")) {
        if (c == '/') out += "\u2215";
        else if (c == '\\') out += "\u2216";
        else out += c;
    }
    return out.empty() ? "LADSPA" : out;
}

// A key that cannot be opened gives an empty list; otherwise enumeration runs until the first
// failing index.
std::vector<std::string> SubkeysOf(HKEY root, const std::string& path) {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    for (DWORD i = 0;; ++i) {
        std::string name;
        DWORD chars = 1024;
        if (RegEnumKeyEx(key, i, &name, &chars) != ERROR_SUCCESS) break;
        names.push_back(name);
    }
    RegCloseKey(key);
    return names;
}

// Makes the string values of `path` exactly `wanted`, changing only what differs.
void SyncValues(const std::string& path, const std::map<std::string, std::string>& wanted) {
    // Values are listed first and deleted only after the loop, since deleting while enumerating
    // would shift the indexes. A wanted value of another type or text is rewritten, an equal one
    // is left alone, and a key that cannot be opened is left untouched.
    RegWriteBatch batch;
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    std::vector<std::string> stale;
    std::set<std::string> same;
    for (DWORD i = 0;; ++i) {
        std::string name;
        DWORD chars = 16384, type = 0;
        if (RegEnumValue(key, i, &name, &chars, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS) break;
        std::string value;
        auto it = wanted.find(name);
        if (it == wanted.end()) stale.push_back(name);
        else if (type == REG_SZ && RegGetStringValue(key, name, &value) == ERROR_SUCCESS && value == it->second)
            same.insert(name);
    }
    for (const std::string& name : stale) RegDeleteValue(key, name);
    for (const auto& [name, value] : wanted)
        if (!same.count(name)) RegSetStringValue(key, name, value);
    RegCloseKey(key);
}

struct Entry {
    CLSID clsid;
    std::string library, label, maker, name;
};

// The plug-ins the filter can run, one entry per class, display names unique per maker.
std::vector<Entry> EntriesOf(const std::vector<Library>& libraries) {
    // Failed libraries and layouts the filter cannot run are skipped. When a class repeats, the
    // first library wins. Display names are compared per maker ignoring case, and each clash gets
    // its label: two Reverb plug-ins labelled r1 and r2 become "Reverb (r1)" and "Reverb (r2)".
    std::vector<Entry> entries;
    std::set<GUID> classes;
    for (const Library& l : libraries) {
        if (!l.ok) continue;
        for (const PluginInfo& p : l.plugins) {
            if (p.GetLayout() == Layout::None) continue;
            const CLSID clsid = ClassIdOf(p.uniqueId, p.label);
            if (!classes.insert(clsid).second) continue;  // the same plug-in twice: the first found
            const std::string name(win::Trim(p.name, " "));
            entries.push_back({clsid, l.path, p.label, MakerKey(p.maker), name.empty() ? p.label : name});
        }
    }
    std::map<std::pair<std::string, std::string>, int> uses;
    for (const Entry& e : entries) ++uses[{e.maker, win::ToLowerAscii(e.name)}];
    for (Entry& e : entries)
        if (uses[{e.maker, win::ToLowerAscii(e.name)}] > 1) e.name += " (" + e.label + ")";
    return entries;
}

// The tree key keeps no values of its own. Maker keys missing from the new set, compared ignoring
// case, are deleted. Each remaining maker key loses all its subkeys and holds exactly its
// name-to-class values.
void WriteTree(const std::string& treeKey, const std::vector<Entry>& entries) {
    std::map<std::string, std::map<std::string, std::string>> makers;
    for (const Entry& e : entries) makers[e.maker][e.name] = GuidToString(e.clsid);
    SyncValues(treeKey, {});
    for (const std::string& sub : SubkeysOf(HKEY_CURRENT_USER, treeKey)) {
        auto it = std::find_if(makers.begin(), makers.end(),
                               [&](const auto& m) { return win::ToLowerAscii(m.first) == win::ToLowerAscii(sub); });
        if (it == makers.end()) SHDeleteKey(HKEY_CURRENT_USER, treeKey + "\\" + sub);
    }
    for (const auto& [maker, values] : makers) {
        const std::string path = treeKey + "\\" + maker;
        for (const std::string& sub : SubkeysOf(HKEY_CURRENT_USER, path)) SHDeleteKey(HKEY_CURRENT_USER, path + "\\" + sub);
        SyncValues(path, values);
    }
}

// The user's class entries this library wrote: they name a LADSPA library.
bool IsOurClassEntry(const std::string& clsidKey) {
    // Only entries that carry the library value count, so WriteClasses leaves other classes under
    // the user's CLSID key alone.
    return !RegReadString(HKEY_CURRENT_USER, kUserClasses + "\\" + clsidKey + "\\InprocServer32", kLibraryValue).empty();
}

void WriteClasses(const std::vector<Entry>& entries) {
    // The server path is this module's own, found from an address inside it.
    const std::string server = ModulePathOf(reinterpret_cast<const void*>(&CDirectXPluginScanner::HelperPath));
    std::set<std::string> current;
    for (const Entry& e : entries) {
        const std::string key = kUserClasses + "\\" + GuidToString(e.clsid);
        current.insert(win::ToLowerAscii(GuidToString(e.clsid)));
        SyncValues(key + "\\InprocServer32", {{"", server}, {kLibraryValue, e.library}, {kLabelValue, e.label}});
    }
    // An entry is stale when its key, compared ignoring case, was not written in this run.
    for (const std::string& sub : SubkeysOf(HKEY_CURRENT_USER, kUserClasses))
        if (!current.count(win::ToLowerAscii(sub)) && IsOurClassEntry(sub))
            SHDeleteKey(HKEY_CURRENT_USER, kUserClasses + "\\" + sub);
}

}  // namespace

std::string BadLadspaLibrariesKey() { return std::string(kProductKey) + "\\LADSPA Bad Plug-Ins"; }

// A set LADSPA_PATH replaces the defaults entirely. Its colon-separated parts are taken in order
// and empty ones are skipped, so "/a::/b:" gives /a and /b.
std::vector<std::string> CDirectXPluginScanner::Folders() {
    std::vector<std::string> folders;
    if (const char* path = std::getenv("LADSPA_PATH"); path && *path) {
        std::string all = path;
        for (std::size_t start = 0; start <= all.size();) {
            std::size_t colon = all.find(':', start);
            if (colon == std::string::npos) colon = all.size();
            if (colon > start) folders.push_back(all.substr(start, colon - start));
            start = colon + 1;
        }
        return folders;
    }
    folders = {"/usr/local/lib/ladspa", "/usr/lib/ladspa", "/usr/lib/x86_64-linux-gnu/ladspa"};
    if (std::string home = win::GetHomeFolder(); !home.empty()) folders.push_back(home + "/.ladspa");
    return folders;
}

// Prefers an executable ladspa-scan in the bin folder beside the library's folder, else the
// program folder's copy, whose existence is not checked.
std::string CDirectXPluginScanner::HelperPath() {
    std::string library = ModulePathOf(reinterpret_cast<const void*>(&CDirectXPluginScanner::HelperPath));
    if (std::size_t slash = library.find_last_of('/'); slash != std::string::npos) {
        std::string beside = library.substr(0, slash) + "/../bin/ladspa-scan";
        if (access(beside.c_str(), X_OK) == 0) return win::RealPath(beside);
    }
    return win::JoinPath(win::GetProgramFolder(), "ladspa-scan");
}

HRESULT CDirectXPluginScanner::Scan(BSTR key, void*, IPluginScanProgress* progress) {
    return ScanFolders(BstrToUtf8(key), Folders(), HelperPath(), win::kPluginProbeTimeLimit, progress);
}

HRESULT CDirectXPluginScanner::ScanFolders(const std::string& key, const std::vector<std::string>& folders,
                                           const std::string& helper, std::chrono::milliseconds limit,
                                           IPluginScanProgress* progress) {
    // An empty key is refused before any file is read.
    if (key.empty()) return E_INVALIDARG;
    std::vector<Library> libraries = FindLibraries(folders);
    const std::string badKey = BadLadspaLibrariesKey();
    // A listed library is probed again only when its stored stamp differs from the file's current
    // stamp; an unchanged one stays skipped and stays listed.
    for (Library& l : libraries) {
        const std::string listed = win::BadListStamp(badKey, l.path);
        if (listed.empty()) {
            l.probe = true;
        } else if (listed != win::PluginFileStamp(l.path)) {
            win::RemoveFromBadList(badKey, l.path);  // changed since: another chance
            l.probe = true;
        }
    }

    ProbeProgress tally(progress, libraries.size());
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        // Each thread takes the next index from the shared counter, so each library is handled by
        // one thread, and no new library starts after a cancel.
        for (std::size_t i; (i = next.fetch_add(1)) < libraries.size() && !tally.Cancelled();) {
            Library& l = libraries[i];
            if (l.probe) {
                const win::ChildResult run = win::RunWithTimeLimit(helper, {l.path}, limit, kMaxReport, tally.Asker());
                l.ok = run.Succeeded() && ParseReport(run.output, &l.plugins);
            }
            // Skipped libraries also count toward progress, so the tally reaches the library
            // count.
            tally.OneDone();
        }
    };
    std::vector<std::thread> workers;
    // With no libraries no thread starts; otherwise the thread count is the smaller of
    // kParallelProbes and the library count.
    for (unsigned n = 0; n < std::min<std::size_t>(kParallelProbes, libraries.size()); ++n) workers.emplace_back(worker);
    for (std::thread& t : workers) t.join();
    // A cancelled scan judges no library and writes nothing.
    if (tally.Cancelled()) return E_ABORT;
    // The bad list, the menu's tree and the class entries reach the hive at once.
    RegWriteBatch batch;
    // Only libraries probed in this run whose helper run failed or whose report did not parse are
    // listed.
    for (const Library& l : libraries)
        if (l.probe && !l.ok) win::AddToBadList(badKey, l.path);

    const std::vector<Entry> entries = EntriesOf(libraries);
    WriteTree(key + "\\DirectX", entries);
    WriteClasses(entries);
    // The scan reports success only when the batched writes commit.
    return batch.Commit() == ERROR_SUCCESS ? S_OK : E_FAIL;
}

}  // namespace ladspahost
