/*
 * Helpers shared by the audio document's parts. They format frame counts as seconds and build the
 * damaged-audio question from a reader's `IDamagedAudio` report. They run an engine task under the
 * modal progress dialog and wait for a cancelled one to stop. They split paths and turn any text
 * into a single file-name component. They read a reader's or wave's format, read frames through a
 * cursor opened for that one read, and hand a task to the document only when no other task runs.
 */
#include "editor/AudioDocTools.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "common/engine/Filters.h"
#include "common/engine/Task.h"
#include "editor/AudioDoc.h"
#include "editor/AudioDocHost.h"
#include "editor/AudioDocIds.h"
#include "platform/ui/Resources.h"
#include "processing/ProgressDlg.h"
#include "processing/TaskCoreWrapper.h"

namespace audiodoc {

// Divides frames by the rate, with the rate held at 1 or more so a zero rate cannot divide by
// zero. Then it swaps the decimal point for a comma, e.g. 348000 frames at 44100 gives 7.89…, then
// "7.9", then "7,9".
std::string MessageSeconds(LONGLONG frames, LONG rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(frames) / double(std::max<LONG>(rate, 1)));
    std::string s = text;
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

std::string DamagedAudioText(IUnknown* reader, const std::string& path, LONG rate) {
    CComQIPtr<IDamagedAudio> damage(reader);
    LONG spans = 0;
    LONGLONG first = 0, missing = 0;
    // Anything but S_OK, including S_FALSE, counts as no damage and gives the empty text.
    if (!damage || damage->GetDamagedAudio(&spans, &first, &missing) != S_OK) return {};
    // A few places are named; the total covers them all.
    constexpr LONG kNamed = 5;
    std::string places;
    LONG named = 0;
    // Names at most five spans and stops at the first index the reader does not return with S_OK.
    for (LONGLONG at = 0, frames = 0; named < kNamed && damage->GetDamagedSpan(named, &at, &frames) == S_OK; ++named)
        places += (named ? ", " : "") + FormatText(LoadResString(IDS_AUDIO_DAMAGED_PLACE),
                                                   {MessageSeconds(at, rate), std::to_string(at), std::to_string(frames),
                                                    MessageSeconds(frames, rate)});
    // No span could be named: the first damaged frame and the total missing stand as the only
    // place.
    if (named == 0)
        places = FormatText(LoadResString(IDS_AUDIO_DAMAGED_PLACE),
                            {MessageSeconds(first, rate), std::to_string(first), std::to_string(missing),
                             MessageSeconds(missing, rate)});
    // With 5 places named, 6 spans add the singular "one more" text and 9 spans add "4 more". With
    // nothing named, no remainder is mentioned.
    if (spans == named + 1 && named > 0)
        places += ", " + LoadResString(IDS_AUDIO_DAMAGED_ONE_MORE);
    else if (spans > named && named > 0)
        places += ", " + FormatText(LoadResString(IDS_AUDIO_DAMAGED_MORE), {std::to_string(spans - named)});
    const std::string count =
        spans == 1 ? LoadResString(IDS_AUDIO_DAMAGED_ONE)
                   : FormatText(LoadResString(IDS_AUDIO_DAMAGED_COUNT), {std::to_string(spans)});
    return FormatText(LoadResString(IDS_AUDIO_DAMAGED),
                      {path, count, places, std::to_string(missing), MessageSeconds(missing, rate)});
}

TaskOutcome RunEngineTask(IUnknown* object, HRESULT* result) {
    HRESULT ignored;
    // Lets every path below write its result without testing for a null `result`.
    HRESULT& reported = result ? *result : ignored;
    CComQIPtr<ICoreTask> task(object);
    if (!task) {
        reported = E_NOINTERFACE;
        return TaskOutcome::Failed;
    }
    CCoreTaskWrapper wrapper(task);
    CProgressDlg dialog(&wrapper);
    if (dialog.DoModal() != IDOK) {
        // A dialog that could not be shown may leave the task running.
        wrapper.Stop();
        while (wrapper.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // E_ABORT is reported whatever the engine itself returned before it stopped.
        reported = E_ABORT;
        return TaskOutcome::Cancelled;
    }
    // Only S_OK is Done; S_FALSE and other success codes count as Failed.
    reported = wrapper.GetResult();
    return reported == S_OK ? TaskOutcome::Done : TaskOutcome::Failed;
}

namespace {
// Both separators are searched, so paths mixing "/" and "\" split at whichever comes last.
std::size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }
}  // namespace

std::string FileNameOf(const std::string& path) {
    const std::size_t slash = LastSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtensionForFilter(const std::string& path) {
    const std::size_t slash = LastSeparator(path);
    const std::size_t dot = path.rfind('.');
    // A dot before the last separator belongs to a folder: "C:\a.b\laut" is returned whole, while
    // "C:\a\laut.wav" gives "wav".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(dot + 1);
}

std::string WithoutExtension(const std::string& path) {
    const std::size_t slash = LastSeparator(path);
    const std::size_t dot = path.rfind('.');
    // Same rule as above: "dir.x\name" comes back unchanged, "dir\name.wav" gives "dir\name".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

std::string SafeFileNameComponent(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        // Two or more dots in a row become a single "_" ("a...b" gives "a_b"); a lone dot is kept.
        if (c == '.' && i + 1 < text.size() && text[i + 1] == '.') {
            // A run of dots could name a folder above; it becomes one "_".
            while (i + 1 < text.size() && text[i + 1] == '.') ++i;
            out += '_';
        } else {
            // Bytes of 0x80 and above pass unchanged, so UTF-8 text keeps its characters.
            out += (u < 0x20 || u == 0x7F || c == '/' || c == '\\') ? '_' : c;
        }
    }
    constexpr std::size_t kMaxBytes = 200;
    if (out.size() > kMaxBytes) {
        std::size_t cut = kMaxBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}

bool ReadDocumentFormat(IUnknown* reader, LONG& rate, SHORT& channels, SHORT& bits) {
    CComQIPtr<IFormatInfo> format(reader);
    // The outputs may already be written when this returns false.
    return format && SUCCEEDED(format->GetFormat(&rate, &channels)) && SUCCEEDED(format->GetResolution(&bits)) &&
           rate > 0 && (channels == 1 || channels == 2);
}

WaveFormat FormatOf(IUnknown* wave) {
    WaveFormat f;
    CComQIPtr<IWaveData> data(wave);
    // Without `IWaveData` the format stays all zero; callers test `channels` for that.
    if (!data) return f;
    data->GetFormat(&f.rate, &f.channels);
    LONGLONG length = 0;
    // The length stays 0 when `GetLength` fails.
    if (SUCCEEDED(data->GetLength(&length))) f.length = length;
    return f;
}

HRESULT ReadFrames(IWaveData* data, std::int64_t frame, SAFEARRAY* block) {
    LONGLONG cursor = 0;
    HRESULT hr = data->Open(&cursor);
    if (FAILED(hr)) return hr;
    hr = data->Seek(cursor, frame);
    if (SUCCEEDED(hr)) hr = data->Read(cursor, block);
    // The cursor is closed whether the seek or the read failed; the first failure is returned.
    data->Close(cursor);
    return hr;
}

bool StartIfIdle(CAudioDoc& doc, std::unique_ptr<IAudioTask> task) {
    if (doc.HasTask()) return false;
    // A busy document returns false here, and `task` deletes the task on return.
    return doc.StartTask(task.release());
}

}  // namespace audiodoc
