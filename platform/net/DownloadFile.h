// Where a downloaded file goes: a name of its own making from the address, in a folder
// made for this one download, created so that nothing already there is followed or
// overwritten.
#pragma once

#include <optional>
#include <string>

namespace net {

// One safe file-name component from the address: the last part of its path (query and
// fragment left out), every character but letters, digits, ".", "_", "-" and "+"
// replaced by "_", leading dots removed; "Update" when nothing is left.
std::string LocalFileName(const std::string& url);

struct PrivateFile {
    std::string folder;  // made for this file alone
    std::string path;
    int fd = -1;         // open for writing
};

// Makes a private folder under `parent` and creates `name` in it, readable by us
// alone; nothing when either fails.
std::optional<PrivateFile> CreatePrivateFile(const std::string& parent, const std::string& name);
// Closes the file (when still open) and removes it and its folder.
void RemovePrivateFile(PrivateFile& file);

}  // namespace net
