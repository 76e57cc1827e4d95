/*
 * Computes what the folder dialogs show without any window: the shortened status text, and the
 * folder tree's roots, children and node names, read through std::filesystem. Chain turns one path
 * into the node paths from its root downward, using the same Roots and normalisation the tree
 * control starts from, so the tree can open a path one level at a time. Filesystem errors are
 * taken as error codes and give empty or partial results instead of exceptions.
 */
#include "services/FolderDialogLogic.h"

#include <algorithm>
#include <filesystem>

#include "platform/win/System.h"
#include "platform/win/Text.h"

namespace fs = std::filesystem;

std::string ShortenStatusText(const std::string& text) {
    constexpr std::size_t kShown = 35;
    // Characters, not bytes: a cut inside an umlaut would leave broken text.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes (10xxxxxx) belong to the character before them and are not
        // counted. Example: 40 ASCII characters keep the first 35 plus "..."; exactly 35 come back
        // unchanged.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // The cut falls just before the lead byte of character 36, so no character is split.
        if (chars == kShown) return text.substr(0, i) + "...";
        ++chars;
    }
    return text;
}

namespace foldertree {
namespace {

std::string Normalise(std::string path) {
    // "~" alone becomes the home folder; "~/x" becomes the home folder plus "/x".
    if (path == "~" || path.rfind("~/", 0) == 0) path = win::GetHomeFolder() + path.substr(1);
    if (path.empty()) return path;
    fs::path p(path);
    if (p.is_relative()) {
        std::error_code ec;
        // On failure ec is set and fs::absolute returns an empty path.
        p = fs::absolute(p, ec);
    }
    // lexically_normal folds "." and ".." without reading the disk, e.g. "/a/b/../c/" becomes
    // "/a/c/"; the loop then drops the trailing slash but keeps a lone "/".
    std::string text = p.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

std::vector<std::string> Roots() {
    std::vector<std::string> roots;
    std::string home = Normalise(win::GetHomeFolder());
    // A home of "/" would repeat the file-system root, so it is left out, leaving a single root.
    if (!home.empty() && home != "/") roots.push_back(home);
    roots.push_back("/");
    return roots;
}

std::vector<std::string> Subfolders(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> named;
    std::error_code ec;
    // A missing or unreadable folder sets ec and gives no entries; an error partway through stops
    // the loop and keeps what was found so far.
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code typeError;
        if (!it->is_directory(typeError)) continue;
        // Sorted on the lowercased name, with the full path breaking ties; e.g. "Beta" and "alpha"
        // come out as alpha, Beta.
        named.emplace_back(win::ToLowerAscii(name), it->path().string());
    }
    std::sort(named.begin(), named.end());
    std::vector<std::string> paths;
    for (auto& entry : named) paths.push_back(std::move(entry.second));
    return paths;
}

bool HasSubfolders(const std::string& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::error_code typeError;
        // Stops at the first visible folder instead of listing them all.
        if (!name.empty() && name[0] != '.' && it->is_directory(typeError)) return true;
    }
    return false;
}

std::string DisplayName(const std::string& path) {
    for (const std::string& root : Roots())
        if (root == path) return path;
    std::string name = fs::path(path).filename().string();
    // A path whose filename part is empty, such as one ending in a slash, is shown whole.
    return name.empty() ? path : name;
}

std::vector<std::string> Chain(const std::string& path) {
    std::string target = Normalise(path);
    if (target.empty()) return {};
    std::string root = "/";
    for (const std::string& r : Roots()) {
        // The "/" suffix keeps a sibling such as "/home/u2" from counting as inside "/home/u"; a
        // path under no other root falls back to "/".
        if (r != "/" && (target == r || target.rfind(r + "/", 0) == 0)) {
            root = r;
            break;
        }
    }
    std::vector<std::string> chain{root};
    std::string current = root;
    // Example: home "/home/u" and target "/home/u/a/b" leave rest "/a/b" and give the chain
    // "/home/u", "/home/u/a", "/home/u/a/b". Under root "/", the rest of "/x" is "x".
    std::string rest = target.substr(root.size());
    std::size_t start = 0;
    while (start < rest.size()) {
        if (rest[start] == '/') {
            ++start;
            continue;
        }
        std::size_t end = rest.find('/', start);
        std::string name = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        current = current == "/" ? "/" + name : current + "/" + name;
        chain.push_back(current);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return chain;
}

}  // namespace foldertree
