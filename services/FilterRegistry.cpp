#include "services/FilterRegistry.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "common/Registry.h"
#include "platform/win/System.h"
#include "platform/win/Text.h"
#include "services/ShellStrings.h"

namespace {

constexpr const char* kSharedFoldersKey = "Software\\Brimwick\\Common\\Directories";
constexpr const char* kTemporaryValue = "Temporary";

// The class identifiers of a filter list, in the registry's order. A value that is no
// class identifier is passed over like a class that cannot be created.
std::vector<CLSID> ListedClasses(const char* key) {
    std::vector<CLSID> classes;
    CRegistry reg;
    if (reg.Open(HKEY_LOCAL_MACHINE, key, true) != ERROR_SUCCESS) return classes;
    std::vector<std::string> data, names;
    reg.EnumStringValues(data, names);
    for (const std::string& text : data) {
        CLSID clsid{};
        if (ParseGuid(text, clsid)) classes.push_back(clsid);
    }
    return classes;
}

template <class Filter>
CComPtr<Filter> CreateFilter(const CLSID& clsid) {
    CComPtr<Filter> filter;
    if (FAILED(filter.CoCreateInstance(clsid, nullptr, CLSCTX_ALL))) filter.Release();
    return filter;
}

// Replaces the first two "%s" of a format text, as the string's sprintf use does.
std::string FormatTwice(std::string format, const std::string& value) {
    for (int i = 0; i < 2; ++i) {
        std::size_t at = format.find("%s");
        if (at == std::string::npos) break;
        format.replace(at, 2, value);
    }
    return format;
}

std::string EnsureFolder(const std::string& folder) {
    win::CreateDirectories(folder);
    return folder;
}

}  // namespace

std::string BuildImportFilterString() {
    std::string body;
    std::string allPatterns;
    for (const CLSID& clsid : ListedClasses(kImportFiltersKey)) {
        CComPtr<IImportFilter> filter = CreateFilter<IImportFilter>(clsid);
        if (!filter) continue;
        CComBSTR entry, patterns;
        if (filter->GetFileTypes(&entry, &patterns) != S_OK) continue;
        body += entry.ToUtf8();
        if (!allPatterns.empty()) allPatterns += ";";
        allPatterns += patterns.ToUtf8();
    }
    body += LoadShellString(IDS_FILTER_ALL_FILES);
    return FormatTwice(LoadShellString(IDS_FILTER_ALL_AUDIO), allPatterns) + body;
}

void GetImportPatterns(std::vector<std::string>& extensions) {
    for (const CLSID& clsid : ListedClasses(kImportFiltersKey)) {
        CComPtr<IImportFilter> filter = CreateFilter<IImportFilter>(clsid);
        if (!filter) continue;
        CComBSTR entry, patterns;
        if (filter->GetFileTypes(&entry, &patterns) != S_OK) continue;
        std::string text = patterns.ToUtf8();
        while (!text.empty()) {
            std::size_t semicolon = text.rfind(';');
            std::string pattern = semicolon == std::string::npos ? text : text.substr(semicolon + 1);
            text = semicolon == std::string::npos ? std::string() : text.substr(0, semicolon);
            // "*.ext" → "ext"; a malformed piece yields nothing rather than garbage.
            std::string extension = pattern.size() > 2 ? pattern.substr(2) : std::string();
            if (!extension.empty()) extensions.push_back(extension);
        }
    }
}

CComPtr<IImportFilter> CreateImportFilter(const std::string& path, HRESULT* refusal) {
    SHORT best = -1;
    CComPtr<IImportFilter> chosen;
    HRESULT named = S_FALSE;
    CComBSTR bstrPath = PathBstr(path);
    for (const CLSID& clsid : ListedClasses(kImportFiltersKey)) {
        CComPtr<IImportFilter> filter = CreateFilter<IImportFilter>(clsid);
        if (!filter) continue;
        SHORT priority = -1;
        if (FAILED(filter->GetPriority(&priority))) continue;
        // One that could not win is not asked: its look at the file (the MPEG filter scans
        // 72 KB for frame headers) is what an open paid for most before decoding. Its
        // refusal would only be told when nothing was chosen.
        if (chosen && priority <= best) continue;
        HRESULT accepts = filter->CanOpen(bstrPath);
        if ((accepts == IMPORT_E_NO_AUDIO || accepts == IMPORT_E_DAMAGED) && priority >= 0) named = accepts;
        if (priority > best && accepts == S_OK) {
            chosen = filter;
            best = priority;
        }
    }
    if (refusal) *refusal = chosen ? S_OK : named;
    return chosen;
}

std::string BuildExportFilterString() {
    std::string result;
    std::vector<std::string> seen;
    for (const CLSID& clsid : ListedClasses(kExportFiltersKey)) {
        CComPtr<IExportFilter> filter = CreateFilter<IExportFilter>(clsid);
        if (!filter) continue;
        CComBSTR entry, patterns;
        filter->GetFileTypes(&entry, &patterns);
        std::string text = entry.ToUtf8();
        // Two filters for one format would otherwise list it twice; an entry that only
        // looks like part of another (e.g. "*.og" inside "*.ogg") is a format of its own.
        if (text.empty() || std::find(seen.begin(), seen.end(), text) != seen.end()) continue;
        seen.push_back(text);
        result += text;
    }
    return result + "|";
}

CComPtr<IExportFilter> CreateExportFilter(const std::string& extension) {
    SHORT best = -1;
    CComPtr<IExportFilter> chosen;
    CComBSTR bstrExtension(extension);
    for (const CLSID& clsid : ListedClasses(kExportFiltersKey)) {
        CComPtr<IExportFilter> filter = CreateFilter<IExportFilter>(clsid);
        if (!filter) continue;
        VARIANT_BOOL supported = VARIANT_FALSE;
        if (FAILED(filter->SupportsExtension(bstrExtension, &supported))) continue;
        SHORT priority = -1;
        if (FAILED(filter->GetPriority(&priority))) continue;
        if (priority > best && supported == VARIANT_TRUE) {
            chosen = filter;
            best = priority;
        }
    }
    return chosen;
}

std::string GetTemporaryFolder() {
    std::string system = win::GetTempPath();
    CRegistry reg;
    if (reg.Open(HKEY_CURRENT_USER, kSharedFoldersKey, false) != ERROR_SUCCESS) return system;
    return reg.GetString(kTemporaryValue, system);
}

void SetTemporaryFolder(const std::string& folder) {
    CRegistry reg;
    if (reg.Open(HKEY_CURRENT_USER, kSharedFoldersKey, false) != ERROR_SUCCESS) return;
    reg.SetString(kTemporaryValue, folder);
}

std::string GetAppDataFolder() { return EnsureFolder(win::GetAppDataFolder()); }
std::string GetMusicFolder() { return EnsureFolder(win::GetMusicFolder()); }
std::string GetDocumentsFolder() { return EnsureFolder(win::GetDocumentsFolder()); }

std::string CreateTempFileName(const std::string& folder, const std::string& extension) {
    const std::string dir = folder.empty() ? GetTemporaryFolder() : folder;
    const std::string ext = extension.empty() ? std::string("tmp") : extension;

    thread_local std::mt19937 random = [] {
        std::random_device device;
        auto ticks = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
        auto thread = static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
        std::seed_seq seed{device(), ticks, thread};
        return std::mt19937(seed);
    }();
    // Names stay in the short range the other programs use; only a folder crowded with
    // them widens it, so the search always ends.
    std::uniform_int_distribution<int> shortRange(0, 32767);
    std::uniform_int_distribution<int> wideRange(0, 0x7FFFFFFF);
    for (unsigned attempt = 0;; ++attempt) {
        int number = attempt < 65536 ? shortRange(random) : wideRange(random);
        std::string candidate = win::JoinPath(dir, std::to_string(number) + "." + ext);
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST && errno != EINTR) return candidate;
    }
}

namespace filterstring {

std::vector<Entry> Split(const std::string& filter) {
    std::vector<Entry> entries;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < filter.size()) {
        std::size_t bar = filter.find('|', start);
        if (bar == std::string::npos) {
            parts.push_back(filter.substr(start));
            break;
        }
        parts.push_back(filter.substr(start, bar - start));
        start = bar + 1;
    }
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        // An empty description ends the list: that is the closing bar.
        if (parts[i].empty()) break;
        entries.push_back({parts[i], parts[i + 1]});
    }
    return entries;
}

std::string ExtensionOfPatterns(const std::string& patterns) {
    if (patterns.size() <= 2) return {};
    std::string extension = patterns.substr(2);
    std::size_t semicolon = extension.find(';');
    if (semicolon != std::string::npos) extension.resize(semicolon);
    return extension;
}

}  // namespace filterstring
