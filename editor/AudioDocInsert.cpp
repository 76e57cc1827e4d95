// Inserting an audio file into the document: decoded through its import filter under the
// progress dialog, converted to the document's rate and channels, one undo step.
#include <algorithm>

#include "common/AudioResampler.h"
#include "common/engine/Anchors.h"
#include "common/engine/Filters.h"
#include "editor/AudioDoc.h"
#include "editor/AudioDocHost.h"
#include "editor/AudioDocIds.h"
#include "editor/AudioDocTools.h"
#include "editor/WaveViewIds.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiHost.h"
#include "processing/SectionTask.h"
#include "shell/FilterRegistry.h"

namespace {

// `audio` at another rate and channel count, through a storage of its own; null on failure.
CComPtr<IWaveData> ConvertAudio(IWaveData* audio, LONG rate, SHORT channels) {
    LONG fromRate = 0;
    SHORT fromChannels = 0;
    LONGLONG length = 0;
    audio->GetFormat(&fromRate, &fromChannels);
    audio->GetLength(&length);
    CAudioResampler resampler;
    CComPtr<IWaveStorage> storage;
    if (!resampler.Init(fromRate, rate, fromChannels, channels) || FAILED(storage.CoCreateInstance(CLSID_WaveStorage)) ||
        !storage)
        return nullptr;
    CComQIPtr<IWaveSink> sink(storage);
    if (!sink || FAILED(sink->SetFormat(rate, channels)) || FAILED(sink->Open())) return nullptr;
    bool ok = true;
    auto put = [&](CSafeArray& block) {
        if (ok && SafeArrayElementCount(block.get()) > 0) ok = SUCCEEDED(sink->Write(block.get()));
    };
    LONGLONG cursor = 0;
    if (FAILED(audio->Open(&cursor))) ok = false;
    CAudioBlock input(fromChannels);
    for (LONGLONG done = 0; ok && done < length;) {
        const std::int64_t n = std::min<std::int64_t>(kTaskBlockFrames, length - done);
        if (!input.Resize(n) || FAILED(audio->Read(cursor, input.Get()))) {
            ok = false;
            break;
        }
        resampler.Write(input.Get());
        CSafeArray converted;
        resampler.Read(&converted);
        put(converted);
        done += n;
    }
    if (ok) audio->Close(cursor);
    // The converter's rest: the audio keeps its whole length.
    CSafeArray rest;
    resampler.Flush(&rest);
    put(rest);
    CComPtr<IWaveData> result;
    if (FAILED(sink->Close()) || !ok || storage->GetWave(&result) != S_OK) return nullptr;
    return result;
}

std::string RegionName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = file.rfind('.');
    return dot == std::string::npos ? std::string() : file.substr(0, dot);
}

}  // namespace

bool CAudioDoc::InsertAudioFile(const std::string& path, std::int64_t position, bool asRegion) {
    CAudioDocHost& host = GetAudioDocHost();
    const std::string unsupported = FormatText(LoadResString(IDS_FORMAT_UNSUPPORTED), {path});
    auto refuse = [&] {
        host.ShowMessageText(IDS_FORMAT_UNSUPPORTED, unsupported);
        return false;
    };
    if (HasTask()) return false;
    CComPtr<IImportFilter> reader = CreateImportFilter(path);
    if (!reader) return refuse();
    CWaitCursor wait;
    CComQIPtr<IWaveSink> sink(m_pStorage);
    DiscardStoredAudio();
    if (FAILED(reader->Open(CComBSTR(path), sink))) return refuse();

    LONG rate = 0;
    SHORT channels = 0;
    SHORT bits = 16;
    if (!audiodoc::ReadDocumentFormat(reader, rate, channels, bits)) return refuse();

    m_pStorage->SetSampleFormat(bits, WAVE_DITHER_NONE);
    using audiodoc::TaskOutcome;
    const TaskOutcome decoded = audiodoc::RunEngineTask(reader);
    if (decoded != TaskOutcome::Done) {
        DiscardStoredAudio();
        m_pStorage->SetSampleFormat(32, WAVE_DITHER_NONE);
        // A decode that failed changes nothing and says so; a cancelled one only stops.
        return decoded == TaskOutcome::Failed ? refuse() : false;
    }
    CComPtr<IWaveData> audio;
    m_pStorage->GetWave(&audio);
    m_pStorage->SetSampleFormat(32, WAVE_DITHER_NONE);
    if (!audio) {
        UpdateAllViews(nullptr, kHintNewAudio);
        return true;
    }

    // An empty document takes the file's format; any other keeps its own, and the file
    // is converted to it.
    if (GetChannelCount() <= 0) {
        m_pWave->SetFormat(rate, channels, bits);
    } else if (rate != GetSampleRate() || channels != GetChannelCount()) {
        audio = ConvertAudio(audio, GetSampleRate(), GetChannelCount());
        if (!audio) return refuse();
    }
    const double scale = rate > 0 ? double(GetSampleRate()) / double(rate) : 1.0;

    LONGLONG length = 0;
    audio->GetLength(&length);
    m_pWave->BeginEdit(1, CComBSTR(LoadResString(IDS_INSERT_AUDIO_FILE)));
    m_pWave->Insert(position, audio, 0, length);
    CComQIPtr<IAnchorList> anchors(m_pWave);
    if (anchors && asRegion) {
        CComPtr<IRegion> region;
        if (SUCCEEDED(region.CoCreateInstance(CLSID_RegionMarker)) && region) {
            region->SetPosition(position);
            region->SetLength(length);
            region->SetName(CComBSTR(RegionName(path)));
            anchors->Add(region, nullptr);
        }
    } else if (CComQIPtr<IAnchorList> fileAnchors(reader); anchors && fileAnchors) {
        LONGLONG at = 0;
        fileAnchors->GetHeadPosition(&at);
        while (at != 0) {
            CComPtr<IBaseAnchor> anchor, copy;
            LONGLONG where = 0;
            if (SUCCEEDED(fileAnchors->GetAt(at, &anchor)) && anchor && SUCCEEDED(anchor->Clone(&copy)) && copy &&
                SUCCEEDED(copy->GetPosition(&where))) {
                // The file's positions count its own frames; converted audio moves them.
                copy->SetPosition(position + LONGLONG(double(where) * scale));
                anchors->Add(copy, nullptr);
            }
            if (FAILED(fileAnchors->GetNext(&at))) break;
        }
    }
    m_pWave->EndEdit();
    return true;
}
