/*
 * Turns a download address into a file name and creates that file, write-only with mode 0600, in a
 * new folder that mkdtemp makes under the parent. RemovePrivateFile undoes both steps. It also
 * accepts a partly filled PrivateFile, because it skips empty fields and a closed descriptor.
 */
#include "platform/net/DownloadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace net {

std::string LocalFileName(const std::string& url) {
    std::string path = url;
    if (const std::size_t scheme = path.find("://"); scheme != std::string::npos) {
        const std::size_t slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? std::string() : path.substr(slash);
    }
    path = path.substr(0, path.find_first_of("?#"));
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    for (char& c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-' || c == '+';
        if (!plain) c = '_';
    }
    // Leading dots are removed, so the name is never "." or ".." and never hidden; ".." ends up
    // empty and so becomes "Update".
    name.erase(0, name.find_first_not_of('.'));
    return name.empty() ? "Update" : name;
}

std::optional<PrivateFile> CreatePrivateFile(const std::string& parent, const std::string& name) {
    std::string pattern = parent;
    if (pattern.empty() || pattern.back() != '/') pattern += '/';
    pattern += "sonavelle-update-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) return std::nullopt;
    PrivateFile file{buffer.data(), std::string(buffer.data()) + "/" + name, -1};
    // O_EXCL and O_NOFOLLOW refuse a name that already exists or is a symbolic link.
    file.fd = ::open(file.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file.fd < 0) {
        ::rmdir(file.folder.c_str());
        return std::nullopt;
    }
    return file;
}

void RemovePrivateFile(PrivateFile& file) {
    if (file.fd >= 0) ::close(file.fd);
    file.fd = -1;
    if (!file.path.empty()) ::unlink(file.path.c_str());
    if (!file.folder.empty()) ::rmdir(file.folder.c_str());
}

}  // namespace net
