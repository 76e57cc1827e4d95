/*
 * Decides whether a plug-in library may load by resolving its real path and checking, in order:
 * existence, the registry bad list, the allowed folders, and the per-run consent set. Bad-list
 * entries are registry string values named by real path, holding the file's size:mtime stamp. The
 * consent set is process-wide and guarded by consentMutex.
 */
#include "platform/win/PluginAccess.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/win/Registry.h"

namespace win {
namespace {

std::mutex consentMutex;
std::set<std::string>& Consented() {
    static std::set<std::string> paths;
    return paths;
}

}  // namespace

std::string RealPath(const std::string& path) {
    if (path.empty()) return "";
    // With a null buffer, realpath allocates the result, which is freed right after the copy.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return "";
    std::string out(resolved);
    free(resolved);
    return out;
}

bool IsBelowFolder(const std::string& realPath, const std::string& realFolder) {
    // A path equal to the folder is not below it; it must be strictly longer.
    if (realFolder.empty() || realPath.size() <= realFolder.size()) return false;
    if (realFolder == "/") return realPath.front() == '/';
    // The separator test keeps /opt/plug from matching /opt/plugins/x.so, whose next character
    // after the prefix is 'i', not '/'.
    return realPath.compare(0, realFolder.size(), realFolder) == 0 && realPath[realFolder.size()] == '/';
}

std::string PluginFileStamp(const std::string& realPath) {
    struct stat sb {};
    if (stat(realPath.c_str(), &sb) != 0) return "";
    // Example: a 4096-byte file with st_mtime 12345 gives "4096:12345".
    return std::to_string(static_cast<long long>(sb.st_size)) + ":" + std::to_string(static_cast<long long>(sb.st_mtime));
}

std::string BadListStamp(const std::string& badListKey, const std::string& realPath) {
    return RegReadString(HKEY_CURRENT_USER, badListKey, realPath);
}

void AddToBadList(const std::string& badListKey, const std::string& realPath) {
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, badListKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    // A stamp that cannot be read still has to mark the entry.
    std::string stamp = PluginFileStamp(realPath);
    // "?" is non-empty, so BadListStamp's caller still counts the library as listed.
    RegSetStringValue(key, realPath, stamp.empty() ? "?" : stamp);
    RegCloseKey(key);
}

void RemoveFromBadList(const std::string& badListKey, const std::string& realPath) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, badListKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    RegDeleteValue(key, realPath);
    RegCloseKey(key);
}

void AllowPluginLibraryForThisRun(const std::string& path) {
    std::string real = RealPath(path);
    if (real.empty()) return;
    std::lock_guard lock(consentMutex);
    Consented().insert(real);
}

PluginAccess CheckPluginLibrary(const std::string& path, const std::vector<std::string>& folders,
                                const std::string& badListKey, std::string* realPath) {
    std::string real = RealPath(path);
    if (realPath) *realPath = real;
    if (real.empty()) return PluginAccess::Missing;
    // The bad list beats both the folders and consent; an empty key skips the check.
    if (!badListKey.empty() && !BadListStamp(badListKey, real).empty()) return PluginAccess::Bad;
    for (const std::string& folder : folders)
        if (IsBelowFolder(real, RealPath(folder))) return PluginAccess::Allowed;
    std::lock_guard lock(consentMutex);
    // Consent is looked up by real path, so every link to a consented file is allowed too.
    return Consented().count(real) ? PluginAccess::Allowed : PluginAccess::Outside;
}

}  // namespace win
