// The engine's import and export filters as the installer lists them in the machine
// registry, and the program's folders. Nothing is cached: every call reads the lists
// and creates the filter objects anew, so a newly registered filter shows up at once.
#pragma once

#include <string>
#include <vector>

#include "common/engine/Filters.h"
#include "platform/com/Com.h"

// The open dialog's filter string: "all known formats" with every pattern, then each
// filter's own entries in registry order, then "all files".
std::string BuildImportFilterString();
// Appends the extensions (without "*.") of every import filter's patterns; within one
// filter the last pattern comes first.
void GetImportPatterns(std::vector<std::string>& extensions);
// The filter that accepts the file (CanOpen S_OK) with the highest priority; the one
// listed first on a tie; never one with a negative priority. Null when none accepts it;
// *refusal then says why: IMPORT_E_NO_AUDIO where the filter the file's name belongs to
// found none of its audio in it, IMPORT_E_DAMAGED where a filter found its format's marks
// and a damaged header, else S_FALSE.
CComPtr<IImportFilter> CreateImportFilter(const std::string& path, HRESULT* refusal = nullptr);

// The save dialog's filter string: each export filter's entry once, then the closing "|".
std::string BuildExportFilterString();
// The filter with the highest priority that supports the extension (without the dot).
CComPtr<IExportFilter> CreateExportFilter(const std::string& extension);

// The temporary folder shared by the maker's programs: the user's setting
// "Software\Brimwick\Common\Directories" / "Temporary", else the system's (with a
// trailing "/"). Not checked for existence.
std::string GetTemporaryFolder();
void SetTemporaryFolder(const std::string& folder);

// The user's folders, created when missing.
std::string GetAppDataFolder();
std::string GetMusicFolder();
std::string GetDocumentsFolder();

// "<folder>/<number>.<extension>" for a file that this call has just created, empty,
// so no other caller (thread or process) gets the same name. An empty folder means
// the temporary folder, an empty extension "tmp". When the folder takes no files
// (missing, no rights) the name is returned uncreated and the caller's own create
// reports the problem.
std::string CreateTempFileName(const std::string& folder = {}, const std::string& extension = {});

// Pieces of the filter strings that the dialogs share.
namespace filterstring {

struct Entry {
    std::string description;
    std::string patterns;  // "*.wav;*.wave"
};

// The pairs of a "description|patterns|…|" string, in order. A trailing lone "|"
// (the closing bar of a whole dialog filter) and an unpaired description are ignored.
std::vector<Entry> Split(const std::string& filter);

// The extension a pattern text names: without its first two characters ("*.") and
// cut before the first ";"; empty for a text of two characters or fewer.
std::string ExtensionOfPatterns(const std::string& patterns);

}  // namespace filterstring
