// Inserting an audio file into the document: decoded through its import filter and
// converted to the document's rate and channels, each under the progress dialog, one
// undo step.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "common/AudioResampler.h"
#include "common/engine/Anchors.h"
#include "common/engine/Filters.h"
#include "editor/AudioDoc.h"
#include "editor/AudioDocHost.h"
#include "editor/AudioDocIds.h"
#include "editor/AudioDocTools.h"
#include "editor/WaveViewIds.h"
#include "platform/ui/Resources.h"
#include "processing/ProcessingIds.h"
#include "processing/ProgressDlg.h"
#include "processing/SectionTask.h"
#include "processing/Task.h"
#include "services/FilterRegistry.h"

namespace {

// `audio` at another rate and channel count, into a storage of its own, on the task's
// worker. A stopped or failed conversion gives nothing.
class CInsertConversionTask : public CBaseTask {
public:
    CInsertConversionTask(IWaveData* audio, LONG rate, SHORT channels)
        : m_audio(audio), m_rate(rate), m_channels(channels) {
        audio->GetLength(&m_length);
    }
    ~CInsertConversionTask() override {
        Stop();
        while (IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    float GetProgress() override {
        return m_length > 0 ? float(double(m_done.load()) / double(m_length)) : 0.0f;
    }
    std::string GetDescription() override { return LoadResString(IDS_TASK_CONVERT_FORMAT); }
    // Once the task has stopped.
    CComPtr<IWaveData> TakeResult() { return m_result; }

protected:
    void Run() override {
        if (!Convert()) SetResult(IsStopRequested() ? E_ABORT : E_FAIL);
    }

private:
    bool Convert() {
        LONG fromRate = 0;
        SHORT fromChannels = 0;
        m_audio->GetFormat(&fromRate, &fromChannels);
        CAudioResampler resampler;
        CComPtr<IWaveStorage> storage;
        if (!resampler.Init(fromRate, m_rate, fromChannels, m_channels) ||
            FAILED(storage.CoCreateInstance(CLSID_WaveStorage)) || !storage)
            return false;
        CComQIPtr<IWaveSink> sink(storage);
        if (!sink || FAILED(sink->SetFormat(m_rate, m_channels)) || FAILED(sink->Open())) return false;
        bool ok = true;
        auto put = [&](CSafeArray& block) {
            if (ok && SafeArrayElementCount(block.get()) > 0) ok = SUCCEEDED(sink->Write(block.get()));
        };
        LONGLONG cursor = 0;
        const bool opened = SUCCEEDED(m_audio->Open(&cursor));
        ok = opened;
        CAudioBlock input(fromChannels);
        for (LONGLONG done = 0; ok && done < m_length;) {
            if (IsStopRequested()) {
                ok = false;
                break;
            }
            const std::int64_t n = std::min<std::int64_t>(kTaskBlockFrames, m_length - done);
            if (!input.Resize(n) || FAILED(m_audio->Read(cursor, input.Get()))) {
                ok = false;
                break;
            }
            resampler.Write(input.Get());
            CSafeArray converted;
            resampler.Read(&converted);
            put(converted);
            done += n;
            m_done.store(done);
        }
        if (opened) m_audio->Close(cursor);
        if (ok) {
            // The converter's rest: the audio keeps its whole length.
            CSafeArray rest;
            resampler.Flush(&rest);
            put(rest);
        }
        CComPtr<IWaveData> result;
        if (FAILED(sink->Close()) || !ok || storage->GetWave(&result) != S_OK) return false;
        m_result = result;
        return true;
    }

    CComPtr<IWaveData> m_audio;
    LONG m_rate;
    SHORT m_channels;
    LONGLONG m_length = 0;
    std::atomic<LONGLONG> m_done{0};
    CComPtr<IWaveData> m_result;
};

std::string RegionName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = file.rfind('.');
    return dot == std::string::npos ? std::string() : file.substr(0, dot);
}

}  // namespace

bool CAudioDoc::InsertAudioFile(const std::string& path, std::int64_t position, bool asRegion, bool emptyTakesFormat) {
    auto refuse = [&] { return RefuseFile(path, E_FAIL); };
    if (HasTask()) return false;
    // As the open does: a folder, a missing or unreadable file is named as such, not as a
    // format the program does not read.
    if (!CheckFileToOpen(path)) return false;
    HRESULT chosen = S_OK;
    CComPtr<IImportFilter> reader = CreateImportFilter(path, &chosen);
    if (!reader) return RefuseFile(path, chosen);
    CComQIPtr<IWaveSink> sink(m_pStorage);
    DiscardStoredAudio();
    HRESULT opened = reader->Open(PathBstr(path), sink);
    // Damage is offered as the open offers it, never refused as a foreign format.
    if (opened == IMPORT_E_TRUNCATED) {
        if (!OfferTruncatedFile(reader, path)) return false;
        opened = reader->Open(PathBstr(path), sink);
    }
    if (FAILED(opened)) return RefuseFile(path, opened);

    LONG rate = 0;
    SHORT channels = 0;
    SHORT bits = 16;
    if (!audiodoc::ReadDocumentFormat(reader, rate, channels, bits)) return RefuseFile(path, E_FAIL, reader);

    m_pStorage->SetSampleFormat(bits, WAVE_DITHER_NONE);
    using audiodoc::TaskOutcome;
    const TaskOutcome decoded = audiodoc::RunEngineTask(reader);
    if (decoded != TaskOutcome::Done) {
        DiscardStoredAudio();
        m_pStorage->SetSampleFormat(32, WAVE_DITHER_NONE);
        // A decode that failed changes nothing and says so; a cancelled one only stops.
        return decoded == TaskOutcome::Failed ? refuse() : false;
    }
    bool damaged = false;
    if (!AcceptDamagedAudio(reader, path, rate, &damaged)) {
        DiscardStoredAudio();
        m_pStorage->SetSampleFormat(32, WAVE_DITHER_NONE);
        return false;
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
    if (GetChannelCount() <= 0 || (emptyTakesFormat && GetLength() == 0)) {
        m_pWave->SetFormat(rate, channels, bits);
    } else if (rate != GetSampleRate() || channels != GetChannelCount()) {
        CInsertConversionTask conversion(audio, GetSampleRate(), GetChannelCount());
        CProgressDlg progress(&conversion);
        const bool finished = progress.DoModal() == IDOK;
        conversion.Stop();
        while (conversion.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        audio = finished && conversion.GetResult() == S_OK ? conversion.TakeResult() : nullptr;
        // A cancelled conversion leaves the document as it was; a failed one says so.
        if (!audio) return finished && conversion.GetResult() != E_ABORT ? refuse() : false;
    }
    const double scale = rate > 0 ? double(GetSampleRate()) / double(rate) : 1.0;

    LONGLONG length = 0;
    audio->GetLength(&length);
    m_pWave->BeginEdit(1, CComBSTR(LoadResString(IDS_INSERT_AUDIO_FILE)));
    MoveAnchorsWith(CSection(position, position), [&] { m_pWave->Insert(position, audio, 0, length); });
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
    // The anchors moved and the file's came in: the panes show them as after any edit.
    UpdateAllViews(nullptr, kHintAll);
    return true;
}
