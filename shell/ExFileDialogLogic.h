// The file-name rules of the extended open and save dialogs, without a window.
#pragma once

#include <string>

namespace exfile {

// The extension of entry `index` (0-based) of a dialog filter string, as the type box
// lists them; empty when there is no such entry.
std::string ExtensionOfType(const std::string& filter, int index);
// True when the file name (never a folder above it) has a ".".
bool HasExtension(const std::string& path);
// The name typed in the name field, after the type changed to one with `extension`:
// its title with the new extension; an empty name stays empty. A type without a
// concrete extension ("*.*") leaves the name as typed.
std::string NameForType(const std::string& typed, const std::string& extension);
// `path` with "." and `extension` appended when its file name has no extension.
std::string PathWithExtension(const std::string& path, const std::string& extension);

}  // namespace exfile
