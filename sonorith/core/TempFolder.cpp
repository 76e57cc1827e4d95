/*
 * Lists candidate temporary folders from two registry values, then the system temp path, and picks
 * the first one that is an existing directory the process can write to and search.
 */
#include "sonorith/core/TempFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include "common/engine/ProductKey.h"
#include "platform/win/Registry.h"
#include "platform/win/System.h"

namespace sonorith {
namespace {
std::string ReadFolderValue(const std::string& key) {
    std::string value = RegReadString(HKEY_CURRENT_USER, key, "Temporary");
    // Backslashes become slashes and trailing slashes are trimmed before one is added back, so
    // "C:\Tmp\\" ends up as "C:/Tmp/". A lone "/" is kept.
    for (char& c : value)
        if (c == '\\') c = '/';
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    if (value.empty()) return {};
    return value + "/";
}

// W_OK and X_OK are both required, because creating files inside a directory needs search
// permission as well as write permission.
bool IsWritableFolder(const std::string& path) {
    struct stat st{};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           access(path.c_str(), W_OK | X_OK) == 0;
}
}  // namespace

std::vector<std::string> TemporaryFolderCandidates() {
    std::vector<std::string> out;
    for (const std::string& key : {std::string("Software\\Brimwick\\Common\\Directories"),
                                   std::string(kProductKey) + "\\Directories"}) {
        std::string folder = ReadFolderValue(key);
        if (!folder.empty()) out.push_back(folder);
    }
    // The system path is appended whatever it holds, so the list is never empty, but this entry is
    // not checked here.
    out.push_back(win::GetTempPath());
    return out;
}

std::string ChooseTemporaryFolder() {
    for (const std::string& folder : TemporaryFolderCandidates())
        if (IsWritableFolder(folder)) return folder;
    return {};
}
}  // namespace sonorith
