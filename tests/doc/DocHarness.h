// What the document's tests and its benchmark share, without the test framework: the
// engine with its filters, a prompt that runs progress dialogs to their end on the
// headless host, audio made by code, and WAV files written with the engine's filter.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/engine/Anchors.h"
#include "common/engine/Engine.h"
#include "common/engine/Filters.h"
#include "common/engine/Wave.h"
#include "platform/com/Com.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/UserPrompt.h"
#include "platform/win/System.h"
#include "processing/ProgressDlg.h"
#include "sonorith/filters/FilterClasses.h"
#include "sonorith/services/ServiceClasses.h"
#include "tests/common/EngineTask.h"
#include "tests/common/ThreadWait.h"

namespace dochar {

// The engine's classes in this process and its filters in the machine hive's lists
// (call after each registry reset).
inline void RegisterEngine() {
    static std::once_flag once;
    std::call_once(once, [] {
        SonorithRegisterStaticClasses();
        sonorith::RegisterFiltersStaticClasses();
        sonorith::RegisterServicesStaticClasses();
    });
    sonorith::RegisterFiltersLists();
}

inline std::string ScratchFolder(const std::string& name) {
    std::string folder = win::GetTempPath() + "doctest-" + name;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder, ec);
    return folder;
}

// Answers every progress dialog by running it to its end, moving the headless clock in
// 100 ms steps while the worker works; everything else goes to the script. With
// cancelProgress the next progress dialog is cancelled at its first tick.
class ProgressPrompt : public ScriptedPrompt {
public:
    explicit ProgressPrompt(HeadlessUiHost& host) : host_(host) {}
    int RunModal(CDialog& dialog) override {
        auto* progress = dynamic_cast<CProgressDlg*>(&dialog);
        if (!progress) return ScriptedPrompt::RunModal(dialog);
        ++progressRuns;
        if (!progress->Create(CProgressDlg::IDD, nullptr)) return -1;
        const bool cancel = cancelProgress || progressRuns == cancelProgressRun;
        cancelProgress = false;
        while (host_.IsTimerRunning(progress, CProgressDlg::kTimerId)) {
            if (cancel) {
                progress->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0));
                break;
            }
            if (pollSleep.count() > 0) std::this_thread::sleep_for(pollSleep);
            else std::this_thread::yield();
            host_.AdvanceTime(100);
        }
        const int result = progress->GetModalResult();
        progress->DestroyWindow();
        return result;
    }
    int ShowMessage(const MessageRequest& request) override {
        if (onMessage) onMessage(request);
        return ScriptedPrompt::ShowMessage(request);
    }
    std::function<void(const MessageRequest&)> onMessage;  // sees each message box as it comes up
    bool cancelProgress = false;
    int cancelProgressRun = 0;  // the progress dialog with this number (counted in progressRuns) is cancelled
    int progressRuns = 0;
    // Real time between two ticks; zero only yields. A bench that times a short task on one
    // core against work without a dialog yields, so that it times the task and not this
    // stand-in's naps or its wake-ups taking the worker's core.
    std::chrono::microseconds pollSleep{2000};

private:
    HeadlessUiHost& host_;
};

// The headless windowing layer with a progress-running prompt, installed for its lifetime
// (what the benchmarks that drive a document need).
struct HeadlessDocUi {
    HeadlessDocUi() {
        SetUiHost(&host);
        SetUserPrompt(&prompt);
    }
    ~HeadlessDocUi() {
        SetUserPrompt(nullptr);
        SetUiHost(nullptr);
    }
    HeadlessDocUi(const HeadlessDocUi&) = delete;
    HeadlessDocUi& operator=(const HeadlessDocUi&) = delete;
    HeadlessUiHost host;
    ProgressPrompt prompt{host};
};

// Engine audio holding `samples` (interleaved), kept as float.
inline CComPtr<IWaveData> MakeAudio(const std::vector<float>& samples, LONG rate, SHORT channels) {
    CComPtr<IWaveStorage> storage;
    storage.CoCreateInstance(CLSID_WaveStorage);
    CComQIPtr<IWaveSink> sink(storage);
    if (!sink) return nullptr;
    storage->SetSampleFormat(32, 0);
    sink->SetFormat(rate, channels);
    sink->Open();
    constexpr std::size_t kBlock = 1 << 20;
    for (std::size_t done = 0; done < samples.size(); done += kBlock) {
        const std::size_t n = std::min(kBlock, samples.size() - done);
        CSafeArray block(VT_R4, ULONG(n));
        std::copy(samples.begin() + std::ptrdiff_t(done), samples.begin() + std::ptrdiff_t(done + n), block.data<float>());
        sink->Write(block);
    }
    sink->Close();
    CComPtr<IWaveData> audio;
    storage->GetWave(&audio);
    return audio;
}

inline std::vector<float> ReadAll(IUnknown* wave) {
    CComQIPtr<IWaveData> data(wave);
    std::vector<float> out;
    LONG rate = 0;
    SHORT channels = 0;
    LONGLONG length = 0;
    if (!data) return out;
    data->GetFormat(&rate, &channels);
    data->GetLength(&length);
    if (channels <= 0 || length <= 0) return out;
    CSafeArray block(VT_R4, ULONG(length * channels));
    LONGLONG cursor = 0;
    data->Open(&cursor);
    data->Read(cursor, block);
    data->Close(cursor);
    out.assign(block.data<float>(), block.data<float>() + block.size());
    return out;
}

// Imports a WAV file through the engine's import filter into a new editable wave of
// `frames` frames, as opening a document does without its windows. An error text, or
// nullptr when it worked.
inline const char* ImportWithEngine(const std::string& path, LONGLONG frames) {
    CComPtr<IImportFilter> filter;
    filter.CoCreateInstance(CLSID_WaveImport);
    CComPtr<IWaveStorage> storage;
    storage.CoCreateInstance(CLSID_WaveStorage);
    CComQIPtr<IWaveSink> sink(storage);
    if (!filter || !sink || filter->Open(CComBSTR(path), sink) != S_OK) return "cannot open the fixture";
    storage->SetSampleFormat(16, 0);
    CComPtr<IWaveData> audio;
    if (testcommon::RunEngineTask(filter) != S_OK || storage->GetWave(&audio) != S_OK) return "import failed";
    CComPtr<IEditableWave> wave;
    wave.CoCreateInstance(CLSID_EditableWave);
    wave->Assign(audio, 0, frames);
    return nullptr;
}

// Tags and tempo that a WAV file may carry.
struct FileInfo {
    std::string title, artist, album, year, genre;
    bool tempo = false;
    LONG key = 0, numerator = 4, denominator = 4, beats = 0;
    float bpm = 120.0f;
};

// Writes `audio` (an editable wave with anchors, or any IWaveData) as a 16-bit WAV
// with the engine's export filter, the way a file from elsewhere would arrive.
inline bool WriteWav(const std::string& path, IUnknown* audio, const FileInfo& info = {}) {
    CComPtr<IExportFilter> filter;
    filter.CoCreateInstance(CLSID_WaveExport);
    CComQIPtr<IWaveData> data(audio);
    if (!filter || !data || filter->SetResolution(16) != S_OK || filter->Open(PathBstr(path), data) != S_OK)
        return false;
    CComQIPtr<IAnchorList> from(audio);
    CComQIPtr<IAnchorList> to(filter);
    if (from && to) {
        LONGLONG pos = 0;
        from->GetHeadPosition(&pos);
        while (pos != 0) {
            CComPtr<IBaseAnchor> anchor, copy;
            from->GetAt(pos, &anchor);
            anchor->Clone(&copy);
            to->Add(copy, nullptr);
            from->GetNext(&pos);
        }
    }
    CComQIPtr<ISamplerInfo> pitchFrom(audio), pitchTo(filter);
    if (pitchFrom && pitchTo) {
        LONG note = 60;
        ULONG fine = 0;
        pitchFrom->GetPitch(&note, &fine);
        pitchTo->SetPitch(note, fine);
    }
    if (CComQIPtr<IMetaDataWriter> tags(filter); tags)
        tags->SetMetaData(CComBSTR(info.title), CComBSTR(info.artist), CComBSTR(info.album), CComBSTR(info.year),
                          CComBSTR(info.genre));
    if (info.tempo)
        if (CComQIPtr<ITempoWriter> tempo(filter); tempo)
            tempo->SetTempo(info.key, info.numerator, info.denominator, info.beats, info.bpm);
    return testcommon::RunEngineTask(filter) == S_OK;
}

}  // namespace dochar
