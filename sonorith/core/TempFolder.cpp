#include "sonorith/core/TempFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/win/Registry.h"
#include "platform/win/System.h"

namespace sonorith {
namespace {
std::string ReadFolderValue(const std::string& key) {
    HKEY h = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return {};
    std::string value;
    if (RegGetStringValue(h, "Temporary", &value) != ERROR_SUCCESS) value.clear();
    RegCloseKey(h);
    for (char& c : value)
        if (c == '\\') c = '/';
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    if (value.empty()) return {};
    return value + "/";
}

bool IsWritableFolder(const std::string& path) {
    struct stat st{};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           access(path.c_str(), W_OK | X_OK) == 0;
}
}  // namespace

std::vector<std::string> TemporaryFolderCandidates() {
    std::vector<std::string> out;
    for (const char* key : {"Software\\Brimwick\\Common\\Directories",
                            "Software\\Brimwick\\Sonavelle Ferrow Edition 6\\Directories"}) {
        std::string folder = ReadFolderValue(key);
        if (!folder.empty()) out.push_back(folder);
    }
    out.push_back(win::GetTempPath());
    return out;
}

std::string ChooseTemporaryFolder() {
    for (const std::string& folder : TemporaryFolderCandidates())
        if (IsWritableFolder(folder)) return folder;
    return {};
}
}  // namespace sonorith
