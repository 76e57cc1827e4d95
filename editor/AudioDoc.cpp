// The audio document: creation, loading, the framework overrides and the task life cycle.
#include "editor/AudioDoc.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "common/PluginTail.h"
#include "editor/AudioDocHost.h"
#include "editor/AudioDocIds.h"
#include "editor/AudioDocTools.h"
#include "processing/SectionTask.h"
#include "platform/ui/App.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiHost.h"
#include "platform/win/System.h"
#include "services/FilterRegistry.h"

using audiodoc::TaskOutcome;

namespace {
// A length in seconds with one decimal, as the messages give it.
}  // namespace

std::unique_ptr<CEditingState> CEditingState::Create(const std::string& description, IEditableWave* source) {
    CComPtr<IEditableWave> state;
    if (!source || FAILED(state.CoCreateInstance(CLSID_EditableWave)) || !state) return nullptr;
    if (FAILED(source->TransferTo(state))) return nullptr;
    auto step = std::make_unique<CEditingState>();
    step->m_description = description;
    step->m_state = state;
    return step;
}

CAudioDoc::CAudioDoc() {
    ON_COMMAND(ID_FILE_SAVE, OnFileSave);
    ON_UPDATE_COMMAND_UI(ID_FILE_SAVE, OnUpdateFileSave);
    ON_COMMAND(ID_FILE_SAVE_AS, OnFileSaveAs);
    ON_UPDATE_COMMAND_UI(ID_FILE_SAVE_AS, OnUpdateFileSaveAs);
    ON_COMMAND(ID_STOP_TASK, OnStopTask);
    ON_COMMAND(ID_CONVERT_SAMPLE_FORMAT, OnConvertSampleFormat);
    ON_COMMAND(ID_SPLIT_INTO_TRACKS, OnSplitIntoTracks);
    ON_UPDATE_COMMAND_UI(ID_SPLIT_INTO_TRACKS, OnUpdateSplitIntoTracks);
    ON_COMMAND(ID_SAVE_REGIONS_AS_FILES, OnSaveRegionsAsFiles);
    ON_UPDATE_COMMAND_UI(ID_SAVE_REGIONS_AS_FILES, OnUpdateSaveRegionsAsFiles);
    ON_COMMAND(ID_EDIT_PROPERTIES, OnEditProperties);
    ON_UPDATE_COMMAND_UI(ID_EDIT_PROPERTIES, OnUpdateEditProperties);

    CAudioDocHost& host = GetAudioDocHost();
    if (FAILED(m_pWave.CoCreateInstance(CLSID_EditableWave)) || !m_pWave) {
        host.ShowMessageById(IDS_COM_CLASS_MISSING);
        throw CAudioDocCreateError("no editable wave");
    }
    m_pWave->SetOutputDriver(host.GetOutputDriver());
    Connect();
    m_pStorage = CreateStorage();
    if (!m_pStorage) {
        // Nothing may work on a document without its storage.
        Disconnect();
        m_pWave->Close();
        throw CAudioDocCreateError("no wave storage");
    }
    m_exportFilterString = BuildExportFilterString();
}

CAudioDoc::~CAudioDoc() {
    if (m_pTask) {
        // Only a forced shutdown gets here with a task; its worker must not outlive us.
        m_pTask->Stop();
        while (m_pTask->IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        m_pTask.reset();
    }
    if (m_pWave) m_pWave->Close();
    Disconnect();
    m_undoList.clear();
    m_redoList.clear();
    m_anchorSnapshot.Release();
    m_anchorSnapshotSize = 0;
}

void CAudioDoc::Connect() {
    // The wave reports each undoable edit through its event interface.
    m_pEventSink = DispatchSink::Create(DIID__IEditableWaveEvents, [this](DISPID id, DISPPARAMS* params, VARIANT*) {
        if (id != DISPID_FIRESTOREUNDO) return DISP_E_MEMBERNOTFOUND;
        if (!params || params->cArgs < 2) return DISP_E_BADPARAMCOUNT;
        // Arguments arrive last first.
        const VARIANT& text = params->rgvarg[params->cArgs - 1];
        const VARIANT& state = params->rgvarg[params->cArgs - 2];
        OnFireStoreUndo(text.vt == VT_BSTR ? text.bstrVal : nullptr,
                        state.vt == VT_UNKNOWN || state.vt == VT_DISPATCH ? state.punkVal : nullptr);
        return S_OK;
    });
    if (!ConnectionAdvise(m_pWave, DIID__IEditableWaveEvents, m_pEventSink, &m_dwCookie)) m_dwCookie = 0;
}

void CAudioDoc::Disconnect() {
    if (m_dwCookie != 0 && m_pWave) ConnectionUnadvise(m_pWave, DIID__IEditableWaveEvents, m_dwCookie);
    m_dwCookie = 0;
    m_pEventSink.Release();
}

CComPtr<IWaveStorage> CAudioDoc::CreateStorage() {
    CComPtr<IWaveStorage> storage;
    if (SUCCEEDED(storage.CoCreateInstance(CLSID_WaveStorage)) && storage) return storage;
    GetAudioDocHost().ShowMessageById(IDS_TEMP_FOLDER_FAILED);
    WriteDocProfileString("Directories", "Temporary", win::GetTempPath());
    storage.Release();
    if (SUCCEEDED(storage.CoCreateInstance(CLSID_WaveStorage)) && storage) return storage;
    return nullptr;
}

void CAudioDoc::DiscardStoredAudio() {
    for (int i = 0; i < 64; ++i) {
        CComPtr<IWaveData> stale;
        if (m_pStorage->GetWave(&stale) != S_OK) break;
    }
}

CComPtr<IWaveSink> CAudioDoc::OpenStorageRun(LONG rate, SHORT channels) {
    CComQIPtr<IWaveSink> sink(m_pStorage);
    if (!sink) return nullptr;
    DiscardStoredAudio();
    if (FAILED(sink->SetFormat(rate, channels)) || FAILED(sink->Open())) return nullptr;
    return CComPtr<IWaveSink>(sink.p);
}

CComPtr<IWaveData> CAudioDoc::CloseStorageRun(IWaveSink* sink) {
    CComPtr<IWaveData> audio;
    if (FAILED(sink->Close()) || m_pStorage->GetWave(&audio) != S_OK) return nullptr;
    return audio;
}

std::int64_t CAudioDoc::GetLength() const { return audiodoc::FormatOf(m_pWave).length; }
LONG CAudioDoc::GetSampleRate() const { return audiodoc::FormatOf(m_pWave).rate; }
SHORT CAudioDoc::GetChannelCount() const { return audiodoc::FormatOf(m_pWave).channels; }
int CAudioDoc::ShowMessageById(UINT id, UINT type) { return GetAudioDocHost().ShowMessageById(id, type); }

SHORT CAudioDoc::GetResolution() const {
    SHORT bits = 16;
    m_pWave->GetResolution(&bits);
    return bits;
}

void CAudioDoc::SetOutputDriver(IUnknown* driver) { m_pWave->SetOutputDriver(driver); }

void CAudioDoc::SetClipLink(IUnknown* source) { m_pClipLink = source; }

void CAudioDoc::InitTimeString(CTimeString& text) const {
    text.m_mode = CTimeString::GetModeSetting();
    const LONG rate = GetSampleRate();
    text.m_sampleRate = rate > 0 ? rate : 1;
    text.m_beatsPerBar = m_nNumerator > 0 ? m_nNumerator : 4;
    const double tempo = std::isfinite(m_fTempo) && m_fTempo > 0.0f ? m_fTempo : 120.0;
    const double perBeat = double(text.m_sampleRate) * 60.0 / tempo;
    text.m_samplesPerBeat = perBeat >= 1.0 && perBeat < 9.0e18 ? static_cast<std::int64_t>(perBeat) : 1;
}

bool CAudioDoc::LoadAudioData(IWaveData* data) {
    if (HasTask() || !data) return false;
    LONGLONG length = 0;
    data->GetLength(&length);
    UpdateAllViews(nullptr, kHintNewAudio);
    m_pWave->BeginEdit(0, nullptr);
    m_pWave->Assign(data, 0, length);
    m_pWave->EndEdit();
    return true;
}

void CAudioDoc::SetTitle(const std::string& title) {
    CWizardDoc::SetTitle(m_bRestoration ? LoadResString(IDS_RESTORATION_WIZARD) : title);
    TellJournal();
}

void CAudioDoc::SetPathName(const std::string& path, bool addToRecent) {
    CWizardDoc::SetPathName(path, addToRecent);
    TellJournal();
}

void CAudioDoc::SetModifiedFlag(bool modified) {
    // A change from outside the undo lists (properties, a recovered journal) is one no
    // undo takes back.
    m_savedAt.Set(modified, m_undoList.size());
    ApplyModifiedFlag(modified);
}

void CAudioDoc::SetModifiedAtUndoPosition() { ApplyModifiedFlag(m_savedAt.IsModifiedAt(m_undoList.size())); }

void CAudioDoc::ApplyModifiedFlag(bool modified) {
    const bool changed = modified != IsModified();
    CWizardDoc::SetModifiedFlag(modified);
    if (changed) TellJournal();
}

// Crash recovery names the document by this and passes over one without changes.
void CAudioDoc::TellJournal() {
    CComQIPtr<IEditJournalInfo> info(m_pWave.p);
    if (!info) return;
    const std::string& name = GetPathName().empty() ? GetTitle() : GetPathName();
    info->SetJournalDocument(PathBstr(name), IsModified() ? 1 : 0);
}

bool CAudioDoc::OnNewDocument() {
    UpdateAllViews(nullptr, kHintNewAudio);
    return CWizardDoc::OnNewDocument();
}

bool CAudioDoc::OnOpenDocument(const std::string& path) {
    if (!CWizardDoc::OnOpenDocument(path)) return false;
    HRESULT chosen = S_OK;
    CComPtr<IImportFilter> reader = CreateImportFilter(path, &chosen);
    if (!reader) return RefuseFile(path, chosen);
    CWaitCursor wait;
    bool truncated = false;
    if (!OpenImport(reader, path, &truncated)) return false;
    LONG rate = 0;
    SHORT channels = 0;
    SHORT bits = 16;
    if (!audiodoc::ReadDocumentFormat(reader, rate, channels, bits)) return RefuseFile(path, E_FAIL, reader);
    bool damaged = false;
    if (!DecodeImport(reader, path, channels, bits, rate, &damaged)) return false;
    LONGLONG length = 0;
    if (!TakeDecodedAudio(path, rate, channels, bits, truncated, &length)) {
        UpdateAllViews(nullptr, kHintNewAudio);
        return true;
    }
    TakeFileAnchorsAndPitch(reader);
    TakeFileDetails(reader, length, rate);

    // The rest of a file whose format changes is not read in the wrong format: it stays out.
    LONG otherRate = 0;
    SHORT otherChannels = 0;
    CComQIPtr<IFormatChange> change(reader);
    const bool partial = change && change->GetFormatChange(&otherRate, &otherChannels) == S_OK;
    if (truncated || damaged || partial) SetModifiedFlag(true);
    UpdateAllViews(nullptr, kHintNewAudio);
    if (partial)
        GetAudioDocHost().ShowMessageText(
            IDS_FORMAT_CHANGES,
            FormatText(LoadResString(IDS_FORMAT_CHANGES),
                       {path, std::to_string(length), audiodoc::MessageSeconds(length, rate),
                        otherChannels == 1   ? std::string("Mono")
                        : otherChannels == 2 ? std::string("Stereo")
                                             : std::to_string(otherChannels) + " Kanäle",
                        std::to_string(otherRate)}),
            MB_OK | MB_ICONWARNING);
    ReportSkippedMetadata(reader, path);
    return true;
}

bool CAudioDoc::OpenImport(IImportFilter* reader, const std::string& path, bool* truncated) {
    CComQIPtr<IWaveSink> sink(m_pStorage);
    DiscardStoredAudio();
    HRESULT opened = reader->Open(PathBstr(path), sink);
    // A file cut short is damage, not a foreign format: the part that is there is
    // offered, and the document taken from it never passes for the file as it was.
    *truncated = opened == IMPORT_E_TRUNCATED;
    if (*truncated) {
        if (!OfferTruncatedFile(reader, path)) return false;
        opened = reader->Open(PathBstr(path), sink);
    }
    if (FAILED(opened)) return RefuseFile(path, opened);
    return opened == S_OK;
}

bool CAudioDoc::DecodeImport(IImportFilter* reader, const std::string& path, SHORT channels, SHORT bits, LONG rate,
                             bool* damaged) {
    m_pStorage->SetSampleFormat(bits, WAVE_DITHER_NONE);
    HRESULT result = S_OK;
    const TaskOutcome decoded = audiodoc::RunEngineTask(reader, &result);
    if (decoded != TaskOutcome::Done) {
        // Whatever the decoder wrote before it stopped is no document. Its run, left
        // open, is sealed and dropped, so the room it took is free again before the
        // room is measured for the message below.
        if (CComQIPtr<IWaveSink> sink(m_pStorage); sink) sink->Close();
        DiscardStoredAudio();
        m_pStorage->SetSampleFormat(32, WAVE_DITHER_NONE);
        if (decoded != TaskOutcome::Failed) return false;
        if (result != STG_E_MEDIUMFULL) return RefuseFile(path, E_FAIL);
        // The file is fine; the room to hold its audio is missing.
        LONGLONG frames = 0;
        reader->GetLength(&frames);
        ReportTemporaryFolderFull(path, std::uint64_t(std::max<LONGLONG>(frames, 0)) * std::uint64_t(channels) *
                                            std::uint64_t(bits == 24 ? 3 : bits == 8 ? 1 : bits == 16 ? 2 : 4));
        return false;
    }
    // Parts the decoder could not read are silence now: the file is offered as damaged.
    if (!AcceptDamagedAudio(reader, path, rate, damaged)) {
        DiscardStoredAudio();
        m_pStorage->SetSampleFormat(32, WAVE_DITHER_NONE);
        return false;
    }
    return true;
}

bool CAudioDoc::TakeDecodedAudio(const std::string& path, LONG rate, SHORT channels, SHORT bits, bool truncated,
                                 LONGLONG* length) {
    m_pWave->SetFormat(rate, channels, bits);
    CComPtr<IWaveData> audio;
    m_pStorage->GetWave(&audio);
    m_pStorage->SetSampleFormat(32, WAVE_DITHER_NONE);
    if (!audio) return false;
    audio->GetLength(length);
    // Journalled from here on as this file, unchanged: after a crash its storage is
    // known as the file's and goes without a question.
    if (CComQIPtr<IEditJournalInfo> info(m_pWave.p); info) info->SetJournalDocument(PathBstr(path), truncated ? 1 : 0);
    m_pWave->BeginEdit(0, nullptr);
    m_pWave->Assign(audio, 0, *length);
    m_pWave->EndEdit();
    return true;
}

void CAudioDoc::TakeFileAnchorsAndPitch(IImportFilter* reader) {
    CComQIPtr<IAnchorList> fileAnchors(reader);
    CComQIPtr<IAnchorList> anchors(m_pWave);
    if (fileAnchors && anchors) {
        LONGLONG pos = 0;
        fileAnchors->GetHeadPosition(&pos);
        // The reader made these objects for this open alone and goes with it: the
        // wave takes them as they are (copying each nearly doubled the open of a file
        // with 100 000 markers).
        while (pos != 0) {
            CComPtr<IBaseAnchor> anchor;
            if (SUCCEEDED(fileAnchors->GetAt(pos, &anchor)) && anchor) anchors->Add(anchor, nullptr);
            if (FAILED(fileAnchors->GetNext(&pos))) break;
        }
    }

    CComQIPtr<ISamplerInfo> filePitch(reader);
    CComQIPtr<ISamplerInfo> pitch(m_pWave);
    if (filePitch && pitch) {
        LONG note = 60;
        ULONG fine = 0;
        if (SUCCEEDED(filePitch->GetPitch(&note, &fine))) pitch->SetPitch(note, fine);
    }
}

void CAudioDoc::TakeFileDetails(IImportFilter* reader, LONGLONG length, LONG rate) {
    if (CComQIPtr<IMetaDataReader> tags(reader); tags) {
        BSTR title = nullptr, artist = nullptr, album = nullptr, year = nullptr, genre = nullptr;
        if (SUCCEEDED(tags->GetMetaData(&title, &artist, &album, &year, &genre))) {
            m_strTitle = BstrToUtf8(title);
            m_strArtist = BstrToUtf8(artist);
            m_strAlbum = BstrToUtf8(album);
            m_strYear = BstrToUtf8(year);
            m_strGenre = BstrToUtf8(genre);
        }
        for (BSTR b : {title, artist, album, year, genre}) SysFreeString(b);
    }

    if (CComQIPtr<ITempoInfo> tempo(reader); tempo) {
        VARIANT_BOOL has = VARIANT_FALSE;
        if (SUCCEEDED(tempo->HasTempo(&has)) && has == VARIANT_TRUE) {
            m_bHasTempo = true;
            tempo->GetTempo(&m_nKey, &m_nNumerator, &m_nDenominator, &m_nBeats, &m_fTempo);
            // The beat count and the length state the tempo more exactly than the file's
            // rounded figure.
            if (m_nBeats > 0 && length > 0)
                m_fTempo = static_cast<float>(double(m_nBeats) * 60.0 / (double(length) / double(rate)));
        }
    }

    if (CComQIPtr<IFileCoding> coding(reader); !coding || FAILED(coding->GetFileCoding(&m_lFileCoding)))
        m_lFileCoding = 0;
    m_windows1252Texts.Empty();
    if (CComQIPtr<IFileTextCoding> texts(reader); texts) texts->GetWindows1252Texts(&m_windows1252Texts);
    m_strUnwritableEncoding.clear();
    if (CComQIPtr<IUnwritableEncoding> encoding(reader); encoding) {
        CComBSTR name;
        if (encoding->GetUnwritableEncoding(&name) == S_OK) m_strUnwritableEncoding = BstrToUtf8(name);
    }
}

void CAudioDoc::ReportSkippedMetadata(IImportFilter* reader, const std::string& path) {
    if (CComQIPtr<IDamagedMetadata> damage(reader); damage) {
        CComBSTR skipped;
        if (damage->GetSkippedMetadata(&skipped) == S_OK)
            GetAudioDocHost().ShowMessageText(
                IDS_METADATA_SKIPPED, FormatText(LoadResString(IDS_METADATA_SKIPPED), {path, BstrToUtf8(skipped)}),
                MB_OK | MB_ICONWARNING);
    }
}

void CAudioDoc::ReportTemporaryFolderFull(const std::string& path, std::uint64_t neededBytes) {
    ReportTemporaryFolderFull(IDS_TEMP_FOLDER_FULL, path, neededBytes);
}

void CAudioDoc::ReportTemporaryFolderFull(UINT message, const std::string& what, std::uint64_t neededBytes) {
    std::string folder = GetTemporaryFolder();
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    struct statvfs room{};
    const std::uint64_t free = statvfs(folder.c_str(), &room) == 0 ? std::uint64_t(room.f_bavail) * room.f_frsize : 0;
    constexpr std::uint64_t kMiB = 1024 * 1024;
    GetAudioDocHost().ShowMessageText(
        message,
        FormatText(LoadResString(message),
                   {what, folder, std::to_string((neededBytes + kMiB - 1) / kMiB), std::to_string(free / kMiB)}),
        MB_OK | MB_ICONERROR);
}

bool CAudioDoc::RefuseFile(const std::string& path, HRESULT cause, IImportFilter* reader) {
    CAudioDocHost& host = GetAudioDocHost();
    if (cause == IMPORT_E_NO_AUDIO) {
        host.ShowMessageText(IDS_NO_MPEG_AUDIO, FormatText(LoadResString(IDS_NO_MPEG_AUDIO), {path}));
        return false;
    }
    if (cause == IMPORT_E_DAMAGED) {
        host.ShowMessageText(IDS_HEADER_DAMAGED, FormatText(LoadResString(IDS_HEADER_DAMAGED), {path}));
        return false;
    }
    // A format the program reads, with more channels than a document holds.
    LONG rate = 0;
    SHORT channels = 0;
    if (CComQIPtr<IFormatInfo> format(reader); format && SUCCEEDED(format->GetFormat(&rate, &channels)) && channels > 2) {
        host.ShowMessageText(IDS_TOO_MANY_CHANNELS, LoadResString(IDS_TOO_MANY_CHANNELS));
        return false;
    }
    host.ShowMessageText(IDS_FORMAT_UNSUPPORTED, FormatText(LoadResString(IDS_FORMAT_UNSUPPORTED), {path}));
    return false;
}

bool CAudioDoc::OfferTruncatedFile(IImportFilter* reader, const std::string& path) {
    CComQIPtr<ITruncatedFile> damage(reader);
    LONGLONG declared = 0, present = 0;
    if (!damage || damage->GetTruncation(&declared, &present) != S_OK || declared == 0) return false;
    // Some formats state no length: then only what is there can be named.
    const UINT message = declared > 0 ? IDS_FILE_TRUNCATED : IDS_FILE_TRUNCATED_NO_LENGTH;
    const std::string text =
        declared > 0 ? FormatText(LoadResString(message), {path, std::to_string(present), std::to_string(declared),
                                                           std::to_string(present * 100 / declared)})
                     : FormatText(LoadResString(message), {path, std::to_string(present)});
    if (GetAudioDocHost().ShowMessageText(message, text, MB_YESNO | MB_ICONWARNING) != IDYES) return false;
    return SUCCEEDED(damage->AcceptTruncation(VARIANT_TRUE));
}

bool CAudioDoc::AcceptDamagedAudio(IImportFilter* reader, const std::string& path, LONG rate, bool* damaged) {
    const std::string text = audiodoc::DamagedAudioText(reader, path, rate);
    *damaged = !text.empty();
    if (!*damaged) return true;
    return GetAudioDocHost().ShowMessageText(IDS_AUDIO_DAMAGED, text, MB_YESNO | MB_ICONWARNING) == IDYES;
}

bool CAudioDoc::CanCloseFrame(CFrameWnd* frame) {
    if (HasTask()) return false;
    return CWizardDoc::CanCloseFrame(frame);
}

bool CAudioDoc::SaveModified() {
    CAudioDocHost& host = GetAudioDocHost();
    if (m_bRestoration) return host.ShowMessageById(IDS_CLOSE_WIZARD, MB_YESNO | MB_ICONQUESTION) == IDYES;
    if (!IsModified()) return true;
    // A clip whose session was closed has nowhere to go back to: it is an edited
    // recording like any other, and the question is the one for saving it.
    if (m_pClipLink && !ClipHasSession()) m_pClipLink.Release();
    // Asked here, not only when a window closes: Datei › Schließen and leaving the
    // program come this way too.
    if (m_pClipLink) {
        switch (host.ShowMessageById(IDS_UPDATE_CLIP, MB_YESNOCANCEL | MB_ICONQUESTION)) {
        case IDYES:
            // Closing after a write-back that did not happen would lose the changes.
            if (!UpdateMultitrackClip()) return false;
            SetModifiedFlag(false);
            return true;
        case IDNO:
            SetModifiedFlag(false);
            return true;
        default:
            return false;
        }
    }
    std::string name = GetPathName().empty() ? GetTitle() : audiodoc::FileNameOf(GetPathName());
    if (name.empty()) name = LoadResString(AFX_IDS_UNTITLED);
    const std::string text = FormatPercentArgs(LoadResString(AFX_IDP_ASK_TO_SAVE), {name});
    switch (AfxMessageBoxFormatted(AFX_IDP_ASK_TO_SAVE, text, MB_YESNOCANCEL, AFX_IDP_ASK_TO_SAVE)) {
    case IDCANCEL:
        return false;
    case IDYES: {
        const bool saved = GetPathName().empty() ? DoSaveAs(nullptr) : SaveToFile(GetPathName(), nullptr, nullptr);
        if (!saved) return false;
        break;
    }
    default:
        SetModifiedFlag(false);
        break;
    }
    return true;
}

// ---- tasks ----------------------------------------------------------------------

bool CAudioDoc::StartTask(IAudioTask* task) {
    if (!task || HasTask()) return false;
    SnapshotAnchors(m_pWave);
    GetAudioDocHost().ShowStatusText({});
    m_pTask.reset(task);
    // The result goes in when the work ends, not at the views' next tick.
    m_pTask->SetEndNotice([this, alive = std::weak_ptr<int>(m_alive), task] {
        GetUiHost().Post([this, alive, task] {
            if (alive.expired() || m_pTask.get() != task || task->IsRunning()) return;
            UpdateAllViews(nullptr, kHintTaskEnded);
            OnTaskFinished();
        });
    });
    const bool started = m_pTask->Start();
    UpdateAllViews(nullptr, kHintTaskStarted);
    return started;
}

void CAudioDoc::OnStopTask() {
    if (m_pTask) m_pTask->Stop();
}

void CAudioDoc::OnTaskFinished() {
    if (!m_pTask || m_pTask->IsRunning()) return;
    m_pTask->OnFinished();
    CSection section;
    // A failed task changes nothing; a stop is no failure.
    const HRESULT result = m_pTask->GetResult();
    const bool failed = FAILED(result) && result != E_ABORT;
    if (failed) {
        const std::string name = m_taskName.empty() ? m_pTask->GetDescription() : m_taskName;
        // The run's audio goes at once, also a run the task left open: the room it took is
        // free again, and measured so, before the message names it.
        if (CComQIPtr<IWaveSink> sink(m_pStorage); sink) sink->Close();
        DiscardStoredAudio();
        if (result == STG_E_MEDIUMFULL) {
            // The room its output takes, as the storage keeps it (float).
            const auto* sectionTask = dynamic_cast<const CSectionTask*>(m_pTask.get());
            const std::int64_t frames = sectionTask ? sectionTask->GetSection().GetLength() : GetLength();
            ReportTemporaryFolderFull(IDS_TASK_TEMP_FOLDER_FULL, name,
                                      std::uint64_t(std::max<std::int64_t>(frames, 0)) *
                                          std::uint64_t(std::max<SHORT>(GetChannelCount(), 1)) * sizeof(float));
        } else {
            GetAudioDocHost().ShowMessageText(IDS_TASK_FAILED, FormatText(LoadResString(IDS_TASK_FAILED), {name}),
                                              MB_OK | MB_ICONERROR);
        }
    }
    if (!failed && m_pTask->GetResultSection(section)) {
        CComPtr<IWaveData> audio;
        m_pStorage->GetWave(&audio);
        if (audio) {
            LONGLONG length = 0;
            audio->GetLength(&length);
            CComBSTR description(m_pTask->GetDescription());
            const std::size_t steps = m_undoList.size();
            m_pWave->BeginEdit(1, description);
            m_pWave->Remove(section.m_start, section.m_end);
            m_pWave->Insert(section.m_start, audio, 0, length);
            RestoreAnchors(section, length, m_pTask->KeepsTime());
            m_pWave->EndEdit();
            CSectionHint hint(CSection(section.m_start, section.m_start + length));
            UpdateAllViews(nullptr, kHintSection, &hint);
            // The plug-in may have sounded on past the limit: the user is told, for as
            // long as this edit is the newest in effect.
            if (m_pTask->TailCut()) {
                const int limit = PluginTailLimitSeconds();
                const std::string notice = limit == 1 ? LoadResString(IDS_TAIL_CUT_ONE_SECOND)
                                                      : FormatText(LoadResString(IDS_TAIL_CUT), {std::to_string(limit)});
                if (m_undoList.size() > steps) m_undoList.back()->m_notice = notice;
                GetAudioDocHost().ShowStatusText(notice);
            }
        } else {
            // The task changed the wave itself (a whole-document conversion).
            const std::int64_t length = GetLength();
            RestoreAnchors(section, length, m_pTask->KeepsTime());
            CSectionHint hint(CSection(0, length), m_pTask->KeepsTime() ? -1 : section.GetLength());
            UpdateAllViews(nullptr, kHintSection, &hint);
        }
    }
    DiscardStoredAudio();
    m_anchorSnapshot.Release();
    m_anchorSnapshotSize = 0;
    m_pTask.reset();
    m_taskName.clear();
    UpdateAllViews(nullptr, kHintAll);
}

void CAudioDoc::OnUpdateSplitIntoTracks(CCmdUI* ui) { ui->Enable(!HasTask()); }
