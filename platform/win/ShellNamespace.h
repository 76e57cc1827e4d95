// The program's small shell namespace, in place of the desktop's: item-ID lists laid out
// to the byte as the Windows shell has them (each item a 16-bit byte count that
// includes itself, then its bytes; a count of 0 ends the list; the empty list is the
// desktop), each item holding one UTF-8 name.
//
// The tree: the desktop holds the home folder (an item named by its absolute path) and
// the virtual folder "Computer"; "Computer" holds the mounted file systems worth showing
// ("/" and mounts below /media, /mnt, /run/media and /home), each an item named by its
// mount point; below those, the folders and files of the file system by name.
// Enumeration leaves out names starting with "." and is sorted by name, case-folded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace win {

struct SHITEMID {
    std::uint16_t cb;  // bytes of this item, the count included
    std::uint8_t abID[1];
};
struct ITEMIDLIST {
    SHITEMID mkid;
};
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;

// Lists are allocated with malloc (the "shell allocator") and freed with ILFree.
LPITEMIDLIST ILAlloc(std::size_t bytes);  // zero-filled
void ILFree(LPITEMIDLIST list);
// Bytes of all items plus 2 for the terminator; 0 for null.
std::size_t ILGetSize(LPCITEMIDLIST list);
// The item after `item`, null when `item` is the terminator (or null).
LPCITEMIDLIST ILGetNext(LPCITEMIDLIST item);
int ILCount(LPCITEMIDLIST list);
// Both null: equal; one null: not; else item by item (count and bytes), ending together.
bool ILIsEqual(LPCITEMIDLIST a, LPCITEMIDLIST b);
LPITEMIDLIST ILClone(LPCITEMIDLIST list);  // null gives the empty list
LPITEMIDLIST ILCombine(LPCITEMIDLIST first, LPCITEMIDLIST second);
// Drops the last item; false when there is none.
bool ILRemoveLastID(LPITEMIDLIST list);
// A list of these names, and the names of a list (items that are no UTF-8 name give "").
LPITEMIDLIST ILFromNames(const std::vector<std::string>& names);
std::vector<std::string> ILNames(LPCITEMIDLIST list);

// The name of the virtual "Computer" item.
extern const char* const kComputerItem;

// The mount points the namespace shows, from /proc/self/mounts (sorted by path).
std::vector<std::string> ShownMountPoints();

// The list of an existing file-system path: below the shown mount point with the longest
// matching prefix. Null when the path does not exist.
LPITEMIDLIST SHParseDisplayName(const std::string& path);
// The file-system path of a list; "" for the desktop and "Computer".
std::string SHGetPathFromIDList(LPCITEMIDLIST list);
// "Desktop", "Computer", a mount point's path, else the folder's or file's name.
std::string SHGetDisplayName(LPCITEMIDLIST list);

enum class ShellIcon { Home, Drive, Folder, File, Computer };
ShellIcon SHGetIcon(LPCITEMIDLIST list);

// One object of a folder: its name (its relative list's one item) and whether it is a folder.
struct ShellObject {
    std::string name;
    bool folder = false;
};
// The objects of the folder `list` (folders, files, or both); false when the folder
// cannot be read or is no folder.
bool SHEnumObjects(LPCITEMIDLIST list, bool folders, bool nonFolders, std::vector<ShellObject>& out);

}  // namespace win
