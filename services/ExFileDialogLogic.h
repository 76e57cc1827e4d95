// The file-name rules of the extended open and save dialogs, without a window.
#pragma once

#include <string>

#include "common/engine/Devices.h"
#include "common/engine/Task.h"
#include "platform/com/Com.h"

namespace exfile {

// The extension of entry `index` (0-based) of a dialog filter string, as the type box
// lists them; empty when there is no such entry.
std::string ExtensionOfType(const std::string& filter, int index);
// The type (1-based, as the type box counts) whose patterns name the extension of
// `path`'s file name, compared without case; 0 when none does or the name has none.
int TypeOfPath(const std::string& filter, const std::string& path);
// The type (1-based) a save should write for the name typed with type `chosen` in the
// box: a known extension typed picks the type that names it, unless the chosen type
// names it too; a name without one, or with one no type names, keeps `chosen`.
int TypeForTypedName(const std::string& filter, int chosen, const std::string& path);
// True when the file name (never a folder above it) has a ".".
bool HasExtension(const std::string& path);
// The name typed in the name field, after the type changed to one with `extension`:
// its title with the new extension (one it has already, in any case, stays as typed);
// an empty name stays empty. A type without a
// concrete extension ("*.*") leaves the name as typed.
std::string NameForType(const std::string& typed, const std::string& extension);
// `path` with "." and `extension` appended when its file name has no extension.
std::string PathWithExtension(const std::string& path, const std::string& extension);

}  // namespace exfile

// The open dialog's preview: the highlighted file decoded by its import filter straight
// into the program's output driver. It tracks the states of the play and stop buttons.
class CFilePreview {
public:
    explicit CFilePreview(IAudioOutputDriver* output);
    // A preview still playing is stopped.
    ~CFilePreview();
    CFilePreview(const CFilePreview&) = delete;
    CFilePreview& operator=(const CFilePreview&) = delete;

    // The state when the dialog opens: nothing to stop, and nothing to play while the
    // program's output is busy with something else.
    void Initialize();
    // The play button: true when the preview of `path` started. While the output plays
    // something else, or for a file no filter opens, nothing starts.
    bool Play(const std::string& path);
    // The stop button.
    void Stop();
    // Another file was highlighted: a running preview moves on to it; without one
    // nothing starts. The file already playing goes on undisturbed.
    void FileChanged(const std::string& path);

    // Asked while a preview runs: once it has played to its end (its task ended and the
    // output is silent), play is enabled and stop is not. True when that changed.
    bool Poll();

    bool IsPreviewing() const { return task_ != nullptr; }
    bool PlayEnabled() const { return playEnabled_; }
    bool StopEnabled() const { return stopEnabled_; }

private:
    bool OutputBusy() const;
    bool Start(const std::string& path);
    void StopTask();

    CComPtr<IAudioOutputDriver> output_;
    CComPtr<ICoreTask> task_;
    std::string path_;  // of the running preview
    bool playEnabled_ = true;
    bool stopEnabled_ = false;
};
