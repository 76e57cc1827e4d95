// What the restoration wizard's export pages do apart from their windows: the track's
// processing task, the file names of the tracks, and writing every track as a file.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/engine/Filters.h"
#include "common/engine/Transform.h"
#include "common/engine/Wave.h"
#include "platform/com/Com.h"

class CAudioDoc;
class CCDBurnerDlg;
class CDXFilterTask;
class IAudioTask;

constexpr UINT IDS_RESTORING = 288;  // "Audioaufnahmen werden restauriert"

// The processing of [start, end) of the document's wave into `sink` through `transforms`
// in their order, each given the range when the task starts.
std::unique_ptr<CDXFilterTask> MakeTrackTask(CAudioDoc* doc, const std::vector<CComPtr<IUnknown>>& transforms,
                                             LONGLONG start, LONGLONG end, IWaveSink* sink);

// One file-name component from outside text: "/", "\" and control characters become "_";
// ".", ".." and what comes out empty become `fallback`; at most 200 bytes.
std::string SafeTrackName(const std::string& text, const std::string& fallback);
// "<folder>/<name>.<extension>", or "<folder>/<name> (n).<extension>" with the first n
// from 2 whose file does not exist.
std::string UniqueTrackPath(const std::string& folder, const std::string& name, const std::string& extension);
// The extension of a file-type entry "… (*.wav;*.wave)": after "*.", up to ";" or else ")".
std::string FileTypeExtension(const std::string& entry);

struct TrackExportResult {
    enum Outcome { Done, NoTracks, FolderFailed, Cancelled, ProcessingFailed, SaveFailed };
    Outcome outcome = Done;
    std::string trackName;  // the track that stopped the run
    std::string path;       // the album folder, or the file that failed
    std::vector<std::string> written;
};

// Runs a task to its end; false when it was cancelled.
using TrackTaskRunner = std::function<bool(IAudioTask& task)>;

// Writes every region of the document's wave as a file of the album folder
// "<folder>/<album>" (made with its parents), through `transforms`, in list order. A
// track that is cancelled or fails ends the run without a file of its own.
TrackExportResult ExportTracksToFiles(CAudioDoc* doc, const std::vector<CComPtr<IUnknown>>& transforms,
                                      const std::string& folder, const std::string& album,
                                      const std::string& extension, IExportFilter* filter, const TrackTaskRunner& run);

// The progress dialog's way: true when the task ran to its end.
bool RunWithProgress(IAudioTask& task);

// Queues every region of the document's wave on the burner, in list order: each track's
// processing writes a 16-bit WAV of the burner's own. Audio not at 44.1 kHz stereo is
// processed here first (through `run`) and the burner converts it. The number queued.
int QueueTracksForCD(CAudioDoc* doc, const std::vector<CComPtr<IUnknown>>& transforms, CCDBurnerDlg& burner,
                     const TrackTaskRunner& run = RunWithProgress);
