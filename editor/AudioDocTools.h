// Helpers the audio document's parts share: running an engine task under the
// progress dialog, path pieces, and the engine calls that come in pairs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/engine/Wave.h"
#include "platform/com/Com.h"

class CAudioDoc;
class IAudioTask;

namespace audiodoc {

// The document takes the task, or it is dropped at once (another one runs).
bool StartIfIdle(CAudioDoc& doc, std::unique_ptr<IAudioTask> task);

enum class TaskOutcome { Done, Failed, Cancelled };

// Runs the engine task of `object` (ICoreTask) under the modal progress dialog. Done
// only when the dialog closed by itself and the engine reports the work complete; a
// task that was cancelled has stopped when this returns. `result` (when given) gets
// what the engine reported (E_ABORT when cancelled, E_NOINTERFACE for an object
// without a task).
TaskOutcome RunEngineTask(IUnknown* object, HRESULT* result = nullptr);

// The file name of a path (after its last "/" or "\").
std::string FileNameOf(const std::string& path);
// The text after the last "." of the file name; the whole path when the name has none.
std::string ExtensionForFilter(const std::string& path);
// The path without the last "." of its file name and what follows.
std::string WithoutExtension(const std::string& path);
// One file-name component made from any text: no "/", "\", ".." or control
// characters, at most 200 bytes (cut on a character boundary).
std::string SafeFileNameComponent(const std::string& text);

struct WaveFormat {
    LONG rate = 0;
    SHORT channels = 0;
    std::int64_t length = 0;
};
WaveFormat FormatOf(IUnknown* wave);

// The format an opened import filter reports, when a document can hold it: a rate above 0,
// one or two channels.
bool ReadDocumentFormat(IUnknown* reader, LONG& rate, SHORT& channels, SHORT& bits);

// Seconds with one decimal, as the messages give them ("7,9").
std::string MessageSeconds(LONGLONG frames, LONG rate);

// The question whether to open a file whose reader put silence where it could not
// decode (IDamagedAudio): each place as its time and frame, and what is missing there;
// empty when the reader found no damage.
std::string DamagedAudioText(IUnknown* reader, const std::string& path, LONG rate);

// Reads `frames` frames from `frame` on through a cursor of its own into `block`
// (frames × channels floats).
HRESULT ReadFrames(IWaveData* data, std::int64_t frame, SAFEARRAY* block);

}  // namespace audiodoc
