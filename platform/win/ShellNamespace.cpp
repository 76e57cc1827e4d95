/*
 * Builds and reads byte-packed item-ID lists and maps them onto a small tree: the desktop, the
 * Computer item, the shown mount points and the file system below them. ILFromNames turns a vector
 * of names into a list and ILNames reads one back, so the tree functions work on plain name
 * vectors. SHParseDisplayName turns a path into names through the longest shown mount point,
 * SHGetPathFromIDList joins names back into a path, and SHEnumObjects lists a folder's children.
 * Each list ends with a two-byte zero count, and every walker stops there.
 */
#include "platform/win/ShellNamespace.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/win/System.h"
#include "platform/win/Text.h"

namespace win {

namespace fs = std::filesystem;

const char* const kComputerItem = "::Computer";

// At least 2 bytes, so even a zero request holds a terminator. calloc zero-fills, so any tail a
// writer leaves untouched is already the terminator; ILFromNames and ILCombine with a null second
// rely on this.
LPITEMIDLIST ILAlloc(std::size_t bytes) { return static_cast<LPITEMIDLIST>(std::calloc(1, std::max<std::size_t>(bytes, 2))); }

void ILFree(LPITEMIDLIST list) { std::free(list); }

namespace {

// memcpy instead of a uint16_t load, because an item starts at any byte offset and need not be
// aligned; the count is read in host byte order.
std::uint16_t CountAt(const void* at) {
    std::uint16_t cb = 0;
    std::memcpy(&cb, at, sizeof cb);
    return cb;
}

}  // namespace

// Adds counts from the start until a zero count. For items of 5 and 7 bytes the size is 5 + 7 + 2
// = 14.
std::size_t ILGetSize(LPCITEMIDLIST list) {
    if (!list) return 0;
    std::size_t size = 0;
    const auto* p = reinterpret_cast<const std::uint8_t*>(list);
    while (std::uint16_t cb = CountAt(p + size)) size += cb;
    return size + 2;
}

LPCITEMIDLIST ILGetNext(LPCITEMIDLIST item) {
    if (!item) return nullptr;
    const std::uint16_t cb = CountAt(item);
    if (cb == 0) return nullptr;
    return reinterpret_cast<LPCITEMIDLIST>(reinterpret_cast<const std::uint8_t*>(item) + cb);
}

int ILCount(LPCITEMIDLIST list) {
    int count = 0;
    for (LPCITEMIDLIST p = list; p && CountAt(p) != 0; p = ILGetNext(p)) ++count;
    return count;
}

// Counts are compared first, so memcmp never reads past the shorter item; equal counts of 0 mean
// both lists ended at the same time.
bool ILIsEqual(LPCITEMIDLIST a, LPCITEMIDLIST b) {
    if (!a || !b) return !a && !b;
    while (true) {
        const std::uint16_t ca = CountAt(a), cb = CountAt(b);
        if (ca != cb) return false;
        if (ca == 0) return true;
        if (std::memcmp(a, b, ca) != 0) return false;
        a = ILGetNext(a);
        b = ILGetNext(b);
    }
}

// Copies the terminator too. A null list gives a 2-byte zero buffer, which is the empty desktop
// list.
LPITEMIDLIST ILClone(LPCITEMIDLIST list) {
    const std::size_t size = list ? ILGetSize(list) : 2;
    LPITEMIDLIST copy = ILAlloc(size);
    if (copy && list) std::memcpy(copy, list, size);
    return copy;
}

// Drops the first list's terminator and keeps the second's. For a first list of 14 bytes and a
// second of 9: a = 12, b = 9, and the result has 21 bytes.
LPITEMIDLIST ILCombine(LPCITEMIDLIST first, LPCITEMIDLIST second) {
    const std::size_t a = first ? ILGetSize(first) - 2 : 0;
    const std::size_t b = second ? ILGetSize(second) : 2;
    LPITEMIDLIST combined = ILAlloc(a + b);
    if (!combined) return nullptr;
    auto* out = reinterpret_cast<std::uint8_t*>(combined);
    if (a) std::memcpy(out, first, a);
    if (second) std::memcpy(out + a, second, b);
    return combined;
}

// Remembers the offset of the last nonzero item while walking, then writes a zero count there. The
// buffer keeps its size and the dropped bytes stay behind the new terminator.
bool ILRemoveLastID(LPITEMIDLIST list) {
    if (!list || CountAt(list) == 0) return false;
    auto* p = reinterpret_cast<std::uint8_t*>(list);
    std::size_t last = 0, at = 0;
    while (std::uint16_t cb = CountAt(p + at)) {
        last = at;
        at += cb;
    }
    p[last] = 0;
    p[last + 1] = 0;
    return true;
}

// Sizes the list before writing it: each name takes 2 bytes plus its length, and 2 more bytes end
// the list. So {"::Computer", "/"} needs 12 + 3 + 2 = 17 bytes. A name over 65533 bytes would
// overflow the 16-bit count, so the whole list is refused.
LPITEMIDLIST ILFromNames(const std::vector<std::string>& names) {
    std::size_t size = 2;
    for (const std::string& n : names) {
        if (n.size() > 0xFFFF - 2) return nullptr;
        size += 2 + n.size();
    }
    LPITEMIDLIST list = ILAlloc(size);
    if (!list) return nullptr;
    auto* p = reinterpret_cast<std::uint8_t*>(list);
    for (const std::string& n : names) {
        const auto cb = static_cast<std::uint16_t>(2 + n.size());
        std::memcpy(p, &cb, 2);
        std::memcpy(p + 2, n.data(), n.size());
        p += cb;
    }
    return list;
}

std::vector<std::string> ILNames(LPCITEMIDLIST list) {
    std::vector<std::string> names;
    for (LPCITEMIDLIST p = list; p && CountAt(p) != 0; p = ILGetNext(p)) {
        const std::uint16_t cb = CountAt(p);
        // The name is the item's bytes after its count; a count below 2 gives an empty name.
        names.emplace_back(reinterpret_cast<const char*>(p) + 2, cb >= 2 ? cb - 2 : 0);
    }
    return names;
}

// ---- the tree -------------------------------------------------------------------------------------

namespace {

// "\040" and the like in /proc/self/mounts.
std::string Unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && std::isdigit(static_cast<unsigned char>(field[i + 1]))) {
            out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Strictly below, never equal: "/media/usb" is below "/media", but "/media" itself and "/mediax"
// are not.
bool Below(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Lexical only, with no symlinks followed: "/home//a/./b/" becomes "/home/a/b", and "/" stays "/".
std::string Normal(const std::string& path) {
    std::string p = fs::path(path).lexically_normal().string();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

bool IsMountName(const std::string& name) { return !name.empty() && name.front() == '/'; }

}  // namespace

// Takes the second field of each line, the mount point, and keeps it when it is "/" or lies
// strictly below one of the listed roots. A point mounted twice is kept once. If none qualifies,
// "/" is returned alone.
std::vector<std::string> ShownMountPoints() {
    std::vector<std::string> points;
    std::ifstream mounts("/proc/self/mounts");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string device, point;
        if (!(fields >> device >> point)) continue;
        point = Unescape(point);
        const bool shown = point == "/" || Below(point, "/media") || Below(point, "/mnt") || Below(point, "/run/media") ||
                           Below(point, "/home");
        if (shown && std::find(points.begin(), points.end(), point) == points.end()) points.push_back(point);
    }
    if (points.empty()) points.push_back("/");
    std::sort(points.begin(), points.end());
    return points;
}

LPITEMIDLIST SHParseDisplayName(const std::string& path) {
    if (path.empty() || path.front() != '/') return nullptr;
    std::error_code ec;
    if (!fs::exists(path, ec)) return nullptr;
    const std::string target = Normal(path);
    std::string best;
    // The deepest shown mount point that contains the path wins. With "/" and "/home/u/disk" both
    // shown, "/home/u/disk/a" goes under "/home/u/disk".
    for (const std::string& point : ShownMountPoints())
        if ((point == "/" || target == point || Below(target, point)) && point.size() > best.size()) best = point;
    if (best.empty()) return nullptr;
    std::vector<std::string> names{kComputerItem, best};
    // The rest after the mount point and its slash; for "/" only the leading slash is cut.
    // "/home/u/disk/a/b" gives "a/b", which the loop splits into "a" and "b", dropping empty
    // segments.
    const std::string rest = target.size() > best.size() ? target.substr(best == "/" ? 1 : best.size() + 1) : "";
    std::size_t start = 0;
    while (start < rest.size()) {
        std::size_t slash = rest.find('/', start);
        if (slash == std::string::npos) slash = rest.size();
        if (slash > start) names.push_back(rest.substr(start, slash - start));
        start = slash + 1;
    }
    return ILFromNames(names);
}

// Accepts two shapes: Computer, then a mount point, then names; or the home item, an absolute
// path, then names. A later name that is empty, "." or "..", or that holds a slash gives "".
std::string SHGetPathFromIDList(LPCITEMIDLIST list) {
    std::vector<std::string> names = ILNames(list);
    if (names.empty()) return {};
    std::string path;
    std::size_t next = 0;
    if (names[0] == kComputerItem) {
        if (names.size() < 2 || !IsMountName(names[1])) return {};
        path = names[1];
        next = 2;
    } else if (IsMountName(names[0])) {
        path = names[0];  // the home folder on the desktop
        next = 1;
    } else {
        return {};
    }
    for (; next < names.size(); ++next) {
        if (names[next].empty() || names[next] == "." || names[next] == ".." ||
            names[next].find('/') != std::string::npos)
            return {};
        // Joining onto "" rather than "/" avoids a double slash, and a leading slash is added back
        // if it is missing, so "/" plus "etc" gives "/etc".
        path = JoinPath(path == "/" ? "" : path, names[next]);
        if (path.front() != '/') path.insert(0, "/");
    }
    return path;
}

// A mount point shows its full path only when it sits right below Computer. A home item at the top
// shows its last component, so "/home/u" shows as "u"; "/" has none and shows as itself.
std::string SHGetDisplayName(LPCITEMIDLIST list) {
    std::vector<std::string> names = ILNames(list);
    if (names.empty()) return "Desktop";
    if (names.size() == 1 && names[0] == kComputerItem) return "Computer";
    if (names.size() == 2 && names[0] == kComputerItem) return names[1];
    const std::string& last = names.back();
    if (IsMountName(last)) {
        const std::string name = fs::path(last).filename().string();
        return name.empty() ? last : name;
    }
    return last;
}

// Deeper items ask the file system. A path that cannot be resolved or checked counts as a File.
ShellIcon SHGetIcon(LPCITEMIDLIST list) {
    std::vector<std::string> names = ILNames(list);
    if (names.empty()) return ShellIcon::Computer;
    if (names[0] == kComputerItem) {
        if (names.size() == 1) return ShellIcon::Computer;
        if (names.size() == 2) return ShellIcon::Drive;
    } else if (names.size() == 1) {
        return ShellIcon::Home;
    }
    std::error_code ec;
    return fs::is_directory(SHGetPathFromIDList(list), ec) ? ShellIcon::Folder : ShellIcon::File;
}

// The desktop lists the home folder and Computer, and Computer lists the shown mount points, each
// only when folders are requested; these two bypass the case-folded sort. An entry whose type
// cannot be read counts as a file. An error during iteration keeps what was read and still returns
// true.
bool SHEnumObjects(LPCITEMIDLIST list, bool folders, bool nonFolders, std::vector<ShellObject>& out) {
    out.clear();
    std::vector<std::string> names = ILNames(list);
    if (names.empty()) {
        if (folders) {
            out.push_back({GetHomeFolder(), true});
            out.push_back({kComputerItem, true});
        }
        return true;
    }
    if (names.size() == 1 && names[0] == kComputerItem) {
        if (folders)
            for (const std::string& point : ShownMountPoints()) out.push_back({point, true});
        return true;
    }
    const std::string path = SHGetPathFromIDList(list);
    std::error_code ec;
    if (path.empty() || !fs::is_directory(path, ec)) return false;
    fs::directory_iterator it(path, ec), end;
    if (ec) return false;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        std::error_code typeError;
        const bool folder = it->is_directory(typeError);
        if (folder ? folders : nonFolders) out.push_back({std::move(name), folder});
    }
    // Sorted by the case-folded name, each folded once.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) keys.emplace_back(ToLowerAscii(out[i].name), i);
    // Ties on the folded name fall back to byte order, so "Readme" comes before "readme" and the
    // result does not depend on the directory's own order.
    std::sort(keys.begin(), keys.end(), [&out](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : out[a.second].name < out[b.second].name;
    });
    std::vector<ShellObject> sorted;
    sorted.reserve(out.size());
    for (const auto& k : keys) sorted.push_back(std::move(out[k.second]));
    out = std::move(sorted);
    return true;
}

}  // namespace win
