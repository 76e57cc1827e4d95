/*
 * Builds the per-track processing task of the restoration export and uses it for files and for CD.
 * ExportTracksToFiles lists the wave's regions and makes the album folder. For each track it then
 * runs the task into the document's storage through ProcessTrack, copies the result into a new
 * editable wave and saves it under a name that no other file uses. The first failure stops the run
 * and is reported in TrackExportResult. QueueTracksForCD either processes a track now, when the
 * format isn't 44.1 kHz stereo, or queues a task that the burner runs later into a 16-bit WAV.
 * Tasks are run through a TrackTaskRunner, which is the progress dialog by default.
 */
#include "wizards/RestorationExport.h"

#include <filesystem>

#include "cd/CDBurnerDlg.h"
#include "editor/AudioDoc.h"
#include "editor/AudioDocTools.h"
#include "platform/ui/App.h"
#include "platform/ui/Resources.h"
#include "processing/ProgressDlg.h"
#include "processing/DXFilterTask.h"
#include "wizards/RestorationIds.h"
#include "wizards/RestorationTracks.h"

namespace fs = std::filesystem;

std::unique_ptr<CDXFilterTask> MakeTrackTask(CAudioDoc* doc, const std::vector<CComPtr<IUnknown>>& transforms,
                                             LONGLONG start, LONGLONG end, IWaveSink* sink) {
    auto task = std::make_unique<CDXFilterTask>(LoadResString(IDS_RESTORING), doc->GetWave(), sink, -1,
                                                CSection(start, end));
    // Effects are added in vector order, which is their processing order.
    for (IUnknown* transform : transforms) task->AddEffect(transform);
    return task;
}

namespace {

// One track processed into the document's storage and taken out again; null when the
// run was cancelled (`cancelled` set) or failed. The task is gone either way.
CComPtr<IWaveData> ProcessTrack(CAudioDoc* doc, const std::vector<CComPtr<IUnknown>>& transforms,
                                const TrackRow& track, const TrackTaskRunner& run, bool* cancelled) {
    CComQIPtr<IWaveSink> sink(doc->GetStorage());
    std::unique_ptr<CDXFilterTask> task =
        MakeTrackTask(doc, transforms, track.position, track.position + track.length, sink);
    const bool ran = run(*task);
    const HRESULT processed = task->GetResult();
    task.reset();
    // Taken whatever happened, so a cancelled run's rest never reaches the next track.
    CComPtr<IWaveData> audio;
    doc->GetStorage()->GetWave(&audio);
    // `cancelled` depends only on the runner's answer. A run that ends with an HRESULT other than
    // S_OK therefore counts as failed, not cancelled.
    if (cancelled) *cancelled = !ran;
    // For example, ran true with processed S_FALSE gives null with cancelled false, which the
    // caller reports as ProcessingFailed.
    return ran && processed == S_OK ? audio : nullptr;
}

}  // namespace

std::string SafeTrackName(const std::string& text, const std::string& fallback) {
    // "." and ".." are checked before sanitizing, and a result of "." or an empty result is
    // checked after it, so "" also gives `fallback`.
    if (text == "." || text == "..") return fallback;
    std::string safe = audiodoc::SafeFileNameComponent(text);
    return safe.empty() || safe == "." ? fallback : safe;
}

std::string UniqueTrackPath(const std::string& folder, const std::string& name, const std::string& extension) {
    std::error_code ec;
    std::string path = folder + "/" + name + "." + extension;
    // With "Side A.wav" present this tries "Side A (2).wav", then "(3)" and so on. The is_symlink
    // test also catches a dangling link, for which exists is false.
    for (int n = 2; fs::exists(path, ec) || fs::is_symlink(path, ec); ++n)
        path = folder + "/" + name + " (" + std::to_string(n) + ")." + extension;
    return path;
}

std::string FileTypeExtension(const std::string& entry) {
    // Examples: "Wave (*.wav;*.wave)" gives "wav", "MP3 (*.mp3)" gives "mp3", and an entry without
    // "*." gives "". With neither ";" nor ")" the rest runs to the end of the entry.
    const std::size_t star = entry.find("*.");
    if (star == std::string::npos) return {};
    std::string rest = entry.substr(star + 2);
    if (const std::size_t semicolon = rest.find(';'); semicolon != std::string::npos)
        rest.resize(semicolon);
    else if (const std::size_t bracket = rest.find(')'); bracket != std::string::npos)
        rest.resize(bracket);
    return rest;
}

TrackExportResult ExportTracksToFiles(CAudioDoc* doc, const std::vector<CComPtr<IUnknown>>& transforms,
                                      const std::string& folder, const std::string& album,
                                      const std::string& extension, IExportFilter* filter, const TrackTaskRunner& run) {
    TrackExportResult result;
    // The regions are listed once, before any track is processed.
    const std::vector<TrackRow> tracks = ListTracks(doc->GetWave());
    if (tracks.empty()) {
        result.outcome = TrackExportResult::NoTracks;
        return result;
    }
    // The album name is sanitized, and an unusable one becomes the resource's default album name.
    const std::string albumFolder = folder + "/" + SafeTrackName(album, LoadResString(restoration::IDS_DEFAULT_ALBUM));
    std::error_code ec;
    fs::create_directories(albumFolder, ec);
    // The result is judged with is_directory, because create_directories also returns false when
    // the folder already exists.
    if (!fs::is_directory(albumFolder, ec)) {
        result.outcome = TrackExportResult::FolderFailed;
        result.path = albumFolder;
        return result;
    }
    // Files are written at the document's resolution.
    if (filter) filter->SetResolution(doc->GetResolution());
    int number = 0;
    for (const TrackRow& track : tracks) {
        ++number;
        // A track with an unusable name is named after its 1-based position in the list.
        const std::string name = SafeTrackName(track.name, TrackName(number));
        // Set before processing so that a failure reports this track. It is cleared after the last
        // track succeeds.
        result.trackName = track.name;
        bool cancelled = false;
        CComPtr<IWaveData> audio = ProcessTrack(doc, transforms, track, run, &cancelled);
        if (!audio) {
            result.outcome = cancelled ? TrackExportResult::Cancelled : TrackExportResult::ProcessingFailed;
            return result;
        }
        CComPtr<IEditableWave> wave;
        // The processed audio is copied into a new editable wave covering 0 to its length, and
        // that wave is what gets saved.
        if (FAILED(wave.CoCreateInstance(CLSID_EditableWave)) || !wave) {
            result.outcome = TrackExportResult::ProcessingFailed;
            return result;
        }
        LONGLONG length = 0;
        audio->GetLength(&length);
        wave->BeginEdit(0, CComBSTR(""));
        wave->Assign(audio, 0, length);
        wave->EndEdit();
        // Looked up only now: two regions of one name never meet one file.
        const std::string path = UniqueTrackPath(albumFolder, name, extension);
        // Files already written stay in result.written when a later save fails.
        if (!doc->SaveToFile(path, filter, wave)) {
            result.outcome = TrackExportResult::SaveFailed;
            result.path = path;
            return result;
        }
        result.written.push_back(path);
    }
    result.trackName.clear();
    return result;
}

// Only IDOK counts as run to the end; any other result of the dialog is treated as cancelled.
bool RunWithProgress(IAudioTask& task) {
    CProgressDlg dialog(&task, AfxGetMainWnd());
    return dialog.DoModal() == IDOK;
}

int QueueTracksForCD(CAudioDoc* doc, const std::vector<CComPtr<IUnknown>>& transforms, CCDBurnerDlg& burner,
                     const TrackTaskRunner& run) {
    // 44100 Hz stereo is the disc format; any other format is processed here and converted by the
    // burner.
    const bool discFormat = doc->GetSampleRate() == 44100 && doc->GetChannelCount() == 2;
    int queued = 0;
    for (const TrackRow& track : ListTracks(doc->GetWave())) {
        if (!discFormat) {
            // Each track is processed now through `run`, so with the default runner a progress
            // dialog appears for each track.
            CComPtr<IWaveData> audio = ProcessTrack(doc, transforms, track, run, nullptr);
            // The first failure stops queueing. Tracks queued before it stay queued, and the count
            // returned says how many.
            if (!audio || !burner.QueueWaveTrack(audio, 0, nullptr, track.name)) break;
            ++queued;
            continue;
        }
        CComPtr<IExportFilter> exporter;
        if (FAILED(exporter.CoCreateInstance(CLSID_WaveExport)) || !exporter) break;
        CTrackEntry entry;
        entry.tempPath = burner.NewTempPath();
        // The temp file must get a path, take 16-bit resolution and open with S_OK before a task
        // is made for it.
        if (entry.tempPath.empty() || FAILED(exporter->SetResolution(16)) ||
            exporter->Open(PathBstr(entry.tempPath), nullptr) != S_OK)
            break;
        CComQIPtr<IWaveSink> sink(exporter);
        if (!sink) break;
        // The task is not run here: it goes into the entry and writes into the exporter's file
        // when the burner runs it.
        entry.task = MakeTrackTask(doc, transforms, track.position, track.position + track.length, sink);
        entry.exportFilter = exporter;
        // The track length is narrowed to 32 bits here.
        entry.length = std::int32_t(track.length);
        entry.title = track.name;
        burner.QueueEntry(std::move(entry));
        ++queued;
    }
    return queued;
}
