/*
 * Filter lookups go through filterstring's Split and ExtensionOfPatterns. The name helpers look
 * only past the last '/', so a dot in a folder name never counts as an extension.
 */
#include "shell/ExFileDialogLogic.h"

#include "shell/FilterRegistry.h"

namespace exfile {
namespace {

std::size_t NameStart(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// An extension containing * or ? is a pattern, not a name, and is never appended.
bool IsConcrete(const std::string& extension) {
    return !extension.empty() && extension.find_first_of("*?") == std::string::npos;
}

}  // namespace

std::string ExtensionOfType(const std::string& filter, int index) {
    auto entries = filterstring::Split(filter);
    // A negative or past-the-end index gives an empty extension.
    if (index < 0 || static_cast<std::size_t>(index) >= entries.size()) return {};
    return filterstring::ExtensionOfPatterns(entries[static_cast<std::size_t>(index)].patterns);
}

bool HasExtension(const std::string& path) {
    return path.find('.', NameStart(path)) != std::string::npos;
}

std::string NameForType(const std::string& typed, const std::string& extension) {
    std::size_t start = NameStart(typed);
    std::size_t dot = typed.rfind('.');
    std::string title = (dot != std::string::npos && dot >= start) ? typed.substr(0, dot) : typed;
    // For "dir/song.wav" and "mp3": start is 4, dot is 8, title is "dir/song", result
    // "dir/song.mp3". For "dir/" or ".wav" the title has nothing past start, so the text comes
    // back unchanged.
    if (title.size() <= start || !IsConcrete(extension)) return typed;
    return title + "." + extension;
}

std::string PathWithExtension(const std::string& path, const std::string& extension) {
    if (path.empty() || HasExtension(path) || !IsConcrete(extension)) return path;
    return path + "." + extension;
}

}  // namespace exfile
