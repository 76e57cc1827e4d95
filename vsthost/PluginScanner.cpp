/*
 * Scans a folder for plug-in libraries and writes each usable plug-in into the registry under
 * key\VST. FindLibraries collects the .so files once per resolved path, and the bad list decides
 * which of them to probe. Up to kParallelProbes threads share an atomic index to run the helper on
 * each library with a time limit and parse its report. Only when all probes are done and the scan
 * was not cancelled are failures added to the bad list and entries written. Colliding names are
 * told apart by library name, and the batch is committed at the end.
 */
#include "vsthost/PluginScanner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "common/engine/ProbeProgress.h"
#include "platform/win/ChildProcess.h"
#include "platform/win/PluginAccess.h"
#include "platform/win/Registry.h"
#include "platform/win/System.h"
#include "platform/win/Text.h"
#include "platform/vst/Vst.h"
#include "vsthost/LibraryAccess.h"
#include "vsthost/ScanReport.h"
#include "vsthost/VSTTransform.h"

namespace plugwell {
namespace {

constexpr unsigned kParallelProbes = 4;

struct Candidate {
    std::string path;     // as found below the folder
    std::string real;     // links resolved
    std::string subkey;   // "" or "sub\sub2"
    bool probe = false;   // false: skipped (on the bad list, unchanged)
    // Set only when the helper's run succeeded and its output parsed; meaningful only for a probed
    // library.
    bool ok = false;
    ScanReport report;
};

// A file reached through several links keeps the path the walk met first; the list is then sorted
// by path so the registry order does not follow directory order.
std::vector<Candidate> FindLibraries(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<Candidate> found;
    std::set<std::string> seen;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        std::string name = p.filename().string();
        // The suffix check ignores case, so "X.SO" counts; a name of just ".so" is skipped.
        if (name.size() < 4 || !win::EndsWithNoCase(name, ".so")) continue;
        std::error_code statError;
        if (!fs::is_regular_file(p, statError)) continue;
        Candidate c;
        c.path = p.string();
        c.real = win::RealPath(c.path);
        // A path that cannot be resolved is dropped, as is a second path to an already seen file.
        if (c.real.empty() || !seen.insert(c.real).second) continue;
        // The folder relative to the scanned one becomes the registry subkey with backslashes:
        // "a/b/x.so" gives "a\b", while a file at the top gets none.
        std::string relative = p.parent_path().lexically_relative(folder).generic_string();
        if (relative != "." && !relative.empty()) {
            for (char& ch : relative)
                if (ch == '/') ch = '\\';
            c.subkey = relative;
        }
        found.push_back(std::move(c));
    }
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.path < b.path; });
    return found;
}

void WriteEntry(const std::string& listKey, const std::string& subkey, const std::string& name,
                const std::string& data) {
    HKEY key = nullptr;
    std::string path = subkey.empty() ? listKey : listKey + "\\" + subkey;
    // If the key cannot be created or opened, the entry is dropped without a report.
    if (RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetStringValue(key, name, data);
    RegCloseKey(key);
}

}  // namespace

CVSTPluginScanner::CVSTPluginScanner() = default;

std::string CVSTPluginScanner::HelperPath() {
    // Locates this library's own file from the address of a function inside it.
    std::string library = ModulePathOf(reinterpret_cast<const void*>(&CVSTPluginScanner::HelperPath));
    std::size_t slash = library.find_last_of('/');
    if (slash != std::string::npos) {
        std::string beside = library.substr(0, slash) + "/../bin/plugwell-scan";
        if (access(beside.c_str(), X_OK) == 0) return win::RealPath(beside);
    }
    return win::JoinPath(win::GetProgramFolder(), "plugwell-scan");
}

HRESULT CVSTPluginScanner::Scan(BSTR folder, BSTR key, void*, IPluginScanProgress* progress) {
    return ScanFolder(BstrToUtf8(folder), BstrToUtf8(key), HelperPath(), win::kPluginProbeTimeLimit, progress);
}

HRESULT CVSTPluginScanner::ScanFolder(const std::string& folder, const std::string& key, const std::string& helper,
                                      std::chrono::milliseconds limit, IPluginScanProgress* progress) {
    if (folder.empty() || key.empty()) return E_INVALIDARG;
    std::vector<Candidate> libraries = FindLibraries(folder);
    const std::string badKey = BadPluginsKey();
    for (Candidate& c : libraries) {
        // Empty means not on the bad list; a stamp equal to the file's current one means it failed
        // unchanged, so it stays unprobed.
        std::string listed = win::BadListStamp(badKey, c.real);
        if (listed.empty()) {
            c.probe = true;
        } else if (listed != win::PluginFileStamp(c.real)) {
            // Changed since it failed: it gets another chance.
            win::RemoveFromBadList(badKey, c.real);
            c.probe = true;
        }
    }

    ProbeProgress tally(progress, libraries.size());
    std::atomic<std::size_t> next{0};
    // Each worker claims the next index until the list runs out or the scan is cancelled; every
    // Candidate is written by a single thread, so no lock guards them.
    auto worker = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < libraries.size() && !tally.Cancelled();) {
            Candidate& c = libraries[i];
            if (c.probe) {
                win::ChildResult run = win::RunWithTimeLimit(helper, {c.real}, limit, 64 * 1024, tally.Asker());
                // A run that does not succeed, or output that does not parse, leaves ok false and
                // marks the library bad later.
                c.ok = run.Succeeded() && ParseScanReport(run.output, &c.report);
            }
            tally.OneDone();
        }
    };
    std::vector<std::thread> workers;
    // One thread per library up to four; an empty folder starts none and goes straight to writing
    // nothing.
    for (unsigned n = 0; n < std::min<std::size_t>(kParallelProbes, libraries.size()); ++n) workers.emplace_back(worker);
    for (std::thread& t : workers) t.join();
    // A cancelled scan judges no library: one cut off in its probe did not fail.
    if (tally.Cancelled()) return E_ABORT;

    // The bad list and the list reach the hive at once.
    RegWriteBatch batch;
    struct Entry {
        std::string subkey, name, data, library;
    };
    std::vector<Entry> entries;
    for (const Candidate& c : libraries) {
        // Skipped libraries stay on the bad list and get no entry.
        if (!c.probe) continue;
        if (!c.ok) {
            win::AddToBadList(badKey, c.real);
            continue;
        }
        const ScanReport& r = c.report;
        // Reports that are not a plug-in, and instruments and offline processors, are left out of
        // the list.
        if (!r.plugin || r.category == vst::kPlugCategSynth || r.category == vst::kPlugCategOfflineProcess) continue;
        const std::string library = CVSTTransform::DisplayNameOf(c.path);
        // A shell gets one entry per member, whose data is the path with the member id in
        // brackets, e.g. "x.so[1234]"; a nameless member is named after the library plus its id.
        if (r.category == vst::kPlugCategShell) {
            for (const ScanReport::Member& m : r.members)
                entries.push_back({c.subkey, m.name.empty() ? library + " " + std::to_string(m.id) : m.name,
                                   c.path + "[" + std::to_string(m.id) + "]", library});
            continue;
        }
        entries.push_back({c.subkey, r.name.empty() ? library : r.name, c.path, library});
    }
    // The list is keyed by name, and plug-ins of one maker share names cut to the 31
    // characters a plug-in may give (LSP's sidechain compressors, one per channel
    // layout): each such name is told apart by its library's, else all but one went.
    std::map<std::pair<std::string, std::string>, int> uses;
    // Names are counted per subkey, since two entries clash only within one key.
    for (const Entry& e : entries) ++uses[{e.subkey, e.name}];
    const std::string listKey = key + "\\VST";
    for (const Entry& e : entries) {
        std::string name = e.name;
        // A clashing name loses trailing spaces first: "Comp " from libraries named A and B
        // becomes "Comp (A)" and "Comp (B)".
        if (uses[{e.subkey, e.name}] > 1) {
            while (!name.empty() && name.back() == ' ') name.pop_back();
            name += " (" + e.library + ")";
        }
        WriteEntry(listKey, e.subkey, name, e.data);
    }
    // Everything written since batch was made reaches the registry here; a failed commit turns the
    // whole scan into E_FAIL.
    return batch.Commit() == ERROR_SUCCESS ? S_OK : E_FAIL;
}

}  // namespace plugwell
