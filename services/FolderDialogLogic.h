// What the folder dialogs show, without a window: the status line's text and the
// folder tree over the file system.
#pragma once

#include <string>
#include <vector>

// The status line shows at most 35 characters of a path, then "...".
std::string ShortenStatusText(const std::string& text);

// The folder tree: each node is a folder path; the roots are the user's home folder
// and the file system's root.
namespace foldertree {

std::vector<std::string> Roots();
// The folders directly inside `folder`, as full paths sorted by name (case folded);
// hidden ones (".name") left out. Unreadable folders have none.
std::vector<std::string> Subfolders(const std::string& folder);
bool HasSubfolders(const std::string& folder);
// The text of a node: its last name, or the whole path for a root.
std::string DisplayName(const std::string& path);
// The nodes from the root that holds `path` down to `path` itself, each a full path
// (the home folder wins over "/" for paths inside it). "~" and trailing "/" are
// normalised, a relative path is taken from the current folder; empty for an empty
// path.
std::vector<std::string> Chain(const std::string& path);

}  // namespace foldertree
