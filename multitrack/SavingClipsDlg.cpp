/*
 * Writes each clip whose audio has no file of its own into the session folder as a WAV, one export
 * at a time, driven by a 100 ms timer. SaveEditedClips collects those sources across all tracks
 * and runs the dialog modally, and succeeds only when it ends with IDOK. OnInitDialog starts the
 * first export. OnTimer polls the running task, and when it finishes it renames and attaches the
 * clip, then starts the next one from the back of the list. m_pExport holds only an export that
 * has started, and m_strTarget is that export's file; failure or cancel deletes that file and ends
 * the dialog.
 */
#include "multitrack/SavingClipsDlg.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/engine/Filters.h"
#include "editor/AudioDocHost.h"
#include "editor/AudioDocTools.h"
#include "multitrack/MultitrackDoc.h"
#include "multitrack/MultitrackIds.h"
#include "multitrack/SessionValues.h"
#include "platform/ui/Resources.h"

namespace fs = std::filesystem;
using namespace sessionvalues;

namespace {
bool Exists(const std::string& path) {
    std::error_code ec;
    // symlink_status makes a dangling link count as taken; a path whose status cannot be read
    // comes back as file_type::none and counts as free.
    return fs::exists(fs::symlink_status(path, ec));
}
}  // namespace

CSavingClipsDlg::CSavingClipsDlg(const std::string& folder, const std::vector<CComPtr<IWaveSource>>& sources,
                                 CWnd* parent)
    : CBaseDialog(IDD, parent), m_strFolder(folder), m_sources(sources) {}

CSavingClipsDlg::~CSavingClipsDlg() { StopCurrent(); }

std::string CSavingClipsDlg::SafeClipName(const std::string& name) {
    std::string safe = audiodoc::SafeFileNameComponent(name);
    // "." and ".." would name the folder or its parent rather than a file.
    if (safe.empty() || safe == "." || safe == "..") safe = LoadResString(mtids::IDS_UNTITLED);
    return safe;
}

std::string CSavingClipsDlg::MakeUniquePath(const std::string& name) const {
    const std::string first = m_strFolder + "/" + name;
    if (!Exists(first)) return first;
    std::string base = name, extension = "wav";
    if (const std::size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) {
        base = name.substr(0, dot);
        extension = name.substr(dot + 1);
    }
    const std::size_t open = base.find('(');
    const std::size_t close = base.find_last_of(')');
    // Everything from the first '(' on is cut when a ')' follows it and '(' is not the first
    // character. For example, if "Take (3).wav" exists, base "Take (3)" becomes "Take" and the
    // first candidate is "Take (2).wav". A leading dot is not split off, so ".wav" gives ".wav
    // (2).wav".
    if (open != std::string::npos && open > 0 && close != std::string::npos && close > open) {
        base.resize(open);
        while (!base.empty() && base.back() == ' ') base.pop_back();
    }
    for (int n = 2;; ++n) {
        const std::string candidate = m_strFolder + "/" + base + " (" + std::to_string(n) + ")." + extension;
        if (!Exists(candidate)) return candidate;
    }
}

bool CSavingClipsDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    // Kept apart from m_sources, which shrinks as each clip is taken.
    m_nTotal = int(m_sources.size());
    m_nDone = 0;
    for (int id : {kTotalBar, kClipBar})
        if (CWnd* bar = GetDlgItem(id)) bar->SetRange(0, 100);
    SetDlgItemText(kCurrentClip, "-");
    m_totalShown.push_back(0);
    // When the first export cannot start, Fail has already ended the dialog, so no timer is set.
    if (!StartNextClip()) return true;
    SetTimer(kTimerId, 100);
    return true;
}

bool CSavingClipsDlg::StartNextClip() {
    m_pCurrent = m_sources.back();
    m_sources.pop_back();
    CComQIPtr<IKeyedValues> values(m_pCurrent);
    m_strTarget = MakeUniquePath(SafeClipName(ReadText(values, kNameKey)));
    CComPtr<IUnknown> wave;
    CComPtr<IExportFilter> filter;
    HRESULT hr = m_pCurrent->GetWave(&wave);
    CComQIPtr<IWaveData> audio(wave);
    // A wave without IWaveData counts as a failure, like a failed HRESULT.
    if (SUCCEEDED(hr) && !audio) hr = E_NOINTERFACE;
    if (SUCCEEDED(hr)) hr = filter.CoCreateInstance(CLSID_WaveExport);
    // Only S_OK counts as opened; any other success code is a failure.
    if (SUCCEEDED(hr)) hr = filter->Open(CComBSTR(m_strTarget), audio) == S_OK ? S_OK : E_FAIL;
    CComQIPtr<ICoreTask> task(filter);
    if (SUCCEEDED(hr) && (!task || task->Start() != S_OK)) hr = E_FAIL;
    // m_pExport is still empty here, so Fail deletes whatever Open may have created.
    if (FAILED(hr)) {
        Fail();
        return false;
    }
    m_pExport = static_cast<IUnknown*>(filter.p);
    return true;
}

void CSavingClipsDlg::StopCurrent() {
    // Without an export there is nothing to stop, so a finished clip's file survives the
    // destructor's call.
    CComQIPtr<ICoreTask> task(m_pExport);
    if (!task) return;
    task->Stop();
    VARIANT_BOOL running = VARIANT_TRUE;
    // Polls every 2 ms for at most 30 seconds, then drops the task and deletes the file either
    // way.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (task->IsRunning(&running) == S_OK && running != VARIANT_FALSE && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    m_pExport.Release();
    // What a stopped export left is no clip's file.
    std::error_code ec;
    fs::remove(m_strTarget, ec);
}

void CSavingClipsDlg::Fail() {
    KillTimer(kTimerId);
    std::error_code ec;
    if (!m_pExport) fs::remove(m_strTarget, ec);
    m_pExport.Release();
    GetAudioDocHost().ShowMessageText(IDS_CANNOT_SAVE,
                                      FormatText(LoadResString(IDS_CANNOT_SAVE), {m_strTarget}), MB_OK);
    // IDABORT makes SaveEditedClips return false.
    EndDialog(IDABORT);
}

void CSavingClipsDlg::OnTimer(UINT_PTR id) {
    if (id != kTimerId) return CBaseDialog::OnTimer(id);
    CComQIPtr<ICoreTask> task(m_pExport);
    if (!task) return;
    VARIANT_BOOL running = VARIANT_FALSE;
    task->IsRunning(&running);
    if (running == VARIANT_FALSE) {
        HRESULT result = E_FAIL;
        // A task without ITaskResult, or whose GetResult fails, is treated as failed.
        if (CComQIPtr<ITaskResult> outcome(m_pExport); !outcome || FAILED(outcome->GetResult(&result))) result = E_FAIL;
        if (FAILED(result)) {
            m_pExport.Release();
            std::error_code ec;
            fs::remove(m_strTarget, ec);
            return Fail();
        }
        // Only a clip whose file is complete gets its new name; it is then a file clip.
        CComQIPtr<IKeyedValues> values(m_pCurrent);
        // The clip takes the name of the file actually written, such as "Take (2).wav".
        WriteText(values, kNameKey, audiodoc::FileNameOf(m_strTarget));
        if (CComQIPtr<IFileSource> file(m_pCurrent); file) file->AttachFile(PathBstr(m_strTarget));
        m_pExport.Release();
        ++m_nDone;
        if (m_sources.empty()) {
            KillTimer(kTimerId);
            EndDialog(IDOK);
            return;
        }
        // A failed start has already ended the dialog through Fail.
        if (!StartNextClip()) return;
        // Progress below is read from the newly started export.
        task = m_pExport;
    }
    float progress = 0;
    if (task) task->GetProgress(&progress);
    if (CWnd* bar = GetDlgItem(kClipBar)) bar->SetPos(int(progress * 100.0f));
    // Integer percent of finished clips, for example 3 of 4 gives 75.
    const int total = m_nTotal > 0 ? m_nDone * 100 / m_nTotal : 0;
    // Only changes are recorded, so the history starts with 0 and never holds the same value twice
    // in a row.
    if (m_totalShown.empty() || m_totalShown.back() != total) m_totalShown.push_back(total);
    if (CWnd* bar = GetDlgItem(kTotalBar)) bar->SetPos(total);
}

void CSavingClipsDlg::OnCancel() {
    KillTimer(kTimerId);
    // Only the unfinished file is deleted; clips already written keep their files and new names.
    StopCurrent();
    EndDialog(IDCANCEL);
}

// ---- collecting ---------------------------------------------------------------------------

bool CMultitrackDoc::SaveEditedClips() {
    if (!m_pMixer) return false;
    std::vector<CComPtr<IWaveSource>> unsaved;
    LONG tracks = 0;
    m_pMixer->GetTrackCount(&tracks);
    for (LONG i = 0; i < tracks; ++i) {
        CComPtr<ITrack> track;
        if (FAILED(m_pMixer->GetTrack(i, &track)) || !track) continue;
        LONGLONG key = 0;
        track->GetFirstClipPosition(&key);
        while (key != 0) {
            CComPtr<IUnknown> object;
            track->GetClipAt(key, &object);
            CComQIPtr<IWaveSource> source(object);
            VARIANT_BOOL hasFile = VARIANT_FALSE;
            // A source is skipped when it has a file or HasFile fails; one source used by several
            // clips is queued once.
            if (source && SUCCEEDED(source->HasFile(&hasFile)) && hasFile != VARIANT_TRUE &&
                std::find(unsaved.begin(), unsaved.end(), source) == unsaved.end())
                unsaved.push_back(source);
            // A failed step ends this track's walk instead of repeating the same key.
            if (FAILED(track->GetNextClipPosition(&key))) break;
        }
    }
    // With nothing to write, the save goes ahead without showing the dialog.
    if (unsaved.empty()) return true;
    CSavingClipsDlg dialog(m_strSessionFolder, unsaved);
    return dialog.DoModal() == IDOK;
}
