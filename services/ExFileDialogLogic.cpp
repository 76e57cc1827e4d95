/*
 * Implements the dialogs' file-name and type rules over filter strings that filterstring::Split
 * breaks into entries, and the open dialog's preview. CFilePreview creates the file's import
 * filter, opens it into the output driver's IWaveSink and starts the filter's ICoreTask. task_ and
 * path_ are set together in Start and cleared through StopTask. The dialog calls Initialize when
 * it opens, Play and Stop from the buttons, FileChanged when the highlight moves, and Poll from
 * its timer.
 */
#include "services/ExFileDialogLogic.h"

#include <vector>

#include "platform/win/Text.h"
#include "services/FilterRegistry.h"

namespace exfile {
namespace {

// Only '/' separates folders: "a/b.wav" gives 2 and "b.wav" gives 0.
std::size_t NameStart(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// Rejects a wildcard extension, such as the "*" that ExtensionOfPatterns returns for "*.*".
bool IsConcrete(const std::string& extension) {
    return !extension.empty() && extension.find_first_of("*?") == std::string::npos;
}

}  // namespace

std::string ExtensionOfType(const std::string& filter, int index) {
    auto entries = filterstring::Split(filter);
    if (index < 0 || static_cast<std::size_t>(index) >= entries.size()) return {};
    return filterstring::ExtensionOfPatterns(entries[static_cast<std::size_t>(index)].patterns);
}

namespace {

// Whether one of `patterns` ("*.wav;*.wave") is "*" and the extension of `path`.
bool PatternsName(const std::string& patterns, const std::string& path) {
    const std::size_t dot = path.rfind('.');
    // A dot in a folder name, as in "x.y/name", does not count as an extension.
    if (dot == std::string::npos || dot < NameStart(path)) return false;
    const std::string wanted = "*" + win::ToLowerAscii(path.substr(dot));
    const std::string all = win::ToLowerAscii(patterns);
    // Each ';'-separated piece is compared whole: patterns "*.wav;*.wave" and path "A.WAV" give
    // "*.wav", which matches the first piece.
    for (std::size_t start = 0; start <= all.size();) {
        std::size_t end = all.find(';', start);
        if (end == std::string::npos) end = all.size();
        if (all.compare(start, end - start, wanted) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

int TypeOfPath(const std::string& filter, const std::string& path) {
    const std::vector<filterstring::Entry> entries = filterstring::Split(filter);
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (PatternsName(entries[i].patterns, path)) return int(i) + 1;
    return 0;
}

int TypeForTypedName(const std::string& filter, int chosen, const std::string& path) {
    const std::vector<filterstring::Entry> entries = filterstring::Split(filter);
    // Keeping a chosen type that names the extension stops a second type with the same extension
    // from jumping to the first one.
    if (chosen >= 1 && chosen <= int(entries.size()) && PatternsName(entries[std::size_t(chosen - 1)].patterns, path))
        return chosen;
    const int named = TypeOfPath(filter, path);
    return named > 0 ? named : chosen;
}

bool HasExtension(const std::string& path) {
    return path.find('.', NameStart(path)) != std::string::npos;
}

std::string NameForType(const std::string& typed, const std::string& extension) {
    std::size_t start = NameStart(typed);
    std::size_t dot = typed.rfind('.');
    std::string title = (dot != std::string::npos && dot >= start) ? typed.substr(0, dot) : typed;
    // For "dir/.wav" the title "dir/" ends at the name's start, so the text is returned as typed.
    if (title.size() <= start || !IsConcrete(extension)) return typed;
    if (dot != std::string::npos && dot >= start && win::EqualsNoCase(typed.substr(dot + 1), extension)) return typed;
    // "song.mp3" or "song" with "wav" both become "song.wav".
    return title + "." + extension;
}

std::string PathWithExtension(const std::string& path, const std::string& extension) {
    // Any dot in the file name counts, so "a.b" gets no extension added.
    if (path.empty() || HasExtension(path) || !IsConcrete(extension)) return path;
    return path + "." + extension;
}

}  // namespace exfile

CFilePreview::CFilePreview(IAudioOutputDriver* output) : output_(output) {}

CFilePreview::~CFilePreview() { StopTask(); }

void CFilePreview::Initialize() {
    stopEnabled_ = false;
    playEnabled_ = !OutputBusy();
}

bool CFilePreview::OutputBusy() const {
    VARIANT_BOOL playing = VARIANT_FALSE;
    // A failed IsPlaying counts as an idle output.
    return output_ && SUCCEEDED(output_->IsPlaying(&playing)) && playing == VARIANT_TRUE;
}

void CFilePreview::StopTask() {
    if (task_) {
        task_->Stop();
        task_.Release();
    }
}

bool CFilePreview::Play(const std::string& path) {
    // A busy output only disables play; a preview that is already running is left as it is.
    if (OutputBusy()) {
        playEnabled_ = false;
        return false;
    }
    StopTask();
    return Start(path);
}

bool CFilePreview::Start(const std::string& path) {
    if (!output_ || path.empty()) return false;
    // The driver must also be a wave sink for the filter to decode into.
    CComQIPtr<IWaveSink> sink(output_.p);
    if (!sink) return false;
    CComPtr<IImportFilter> filter = CreateImportFilter(path);
    if (!filter) return false;
    if (FAILED(filter->Open(PathBstr(path), sink))) return false;
    CComQIPtr<ICoreTask> task(filter.p);
    // Only S_OK counts as started. On failure, task_ stays empty and the button flags keep their
    // previous values.
    if (!task || task->Start() != S_OK) return false;
    task_ = task;
    path_ = path;
    playEnabled_ = false;
    stopEnabled_ = true;
    return true;
}

void CFilePreview::Stop() {
    if (task_) StopTask();
    playEnabled_ = true;
    stopEnabled_ = false;
}

bool CFilePreview::Poll() {
    if (!task_) return false;
    VARIANT_BOOL running = VARIANT_FALSE;
    // A failed IsRunning is treated as a task that has ended.
    if (SUCCEEDED(task_->IsRunning(&running)) && running == VARIANT_TRUE) return false;
    if (OutputBusy()) return false;
    Stop();
    return true;
}

void CFilePreview::FileChanged(const std::string& path) {
    if (!task_ || path == path_) return;
    Stop();
    // The output still sounds the end of the preview just stopped; that is no reason to
    // refuse the next one, whose Open drops it.
    Start(path);
}
