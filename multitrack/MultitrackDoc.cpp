/*
 * Implements the multitrack session document around a mixer engine object. Construction creates
 * the mixer and an optional player and subscribes to the mixer's events. The new-session and
 * properties dialogs write the render format, record channels and tempo values, and mix export and
 * saving go through save dialogs. Undo is snapshot-based: on the mixer's store-undo event the
 * whole live mixer is transferred into a fresh mixer kept in m_undo, and UndoRedo moves snapshots
 * between m_undo and m_redo. m_savedAt is told the undo depth at each save and each new step, and
 * its answer for the current depth becomes the modified flag.
 */
#include "multitrack/MultitrackDoc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "common/engine/ProductKey.h"
#include "editor/AudioDocHost.h"
#include "editor/AudioDocTools.h"
#include "common/TimeString.h"
#include "multitrack/MultitrackIds.h"
#include "multitrack/SessionDialogs.h"
#include "multitrack/SessionValues.h"
#include "platform/ui/App.h"
#include "platform/ui/CmdTarget.h"
#include "platform/ui/CommandIds.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiHost.h"
#include "platform/win/Text.h"
#include "services/ExFileDialog.h"
#include "services/FilterRegistry.h"
#include "services/AppServices.h"

namespace fs = std::filesystem;
using namespace sessionvalues;

// ---- undo steps -----------------------------------------------------------------------

CMultitrackState::CMultitrackState(const std::string& description, IMixer* live) : m_strDescription(description) {
    // If the snapshot mixer cannot be created, m_pSnapshot stays null and UndoRedo skips restoring
    // it.
    if (SUCCEEDED(m_pSnapshot.CoCreateInstance(CLSID_Mixer)) && live) live->TransferTo(m_pSnapshot);
}

// ---- construction ---------------------------------------------------------------------

CMultitrackDoc::CMultitrackDoc() {
    ON_COMMAND(ID_FILE_SAVE, OnFileSaveCommand);
    ON_COMMAND(ID_FILE_SAVE_AS, OnFileSaveAsCommand);
    ON_COMMAND(ID_SESSION_PROPERTIES, OnSessionProperties);
    ON_COMMAND(ID_EXPORT_MIX, OnExportMix);
    ON_UPDATE_COMMAND_UI(ID_EXPORT_MIX, OnUpdateExportMix);
    // Without a mixer the application quits with −1, and the rest of construction is skipped;
    // later methods check m_pMixer for this case.
    if (FAILED(m_pMixer.CoCreateInstance(CLSID_Mixer))) {
        GetAudioDocHost().ShowMessageById(IDS_COM_CLASS_MISSING, MB_OK);
        GetUiHost().Quit(-1);
        return;
    }
    if (SUCCEEDED(m_pPlayer.CoCreateInstance(CLSID_SessionPlayer))) m_pMixer->SetPlayer(m_pPlayer);
    m_pSink = DispatchSink::Create(DIID__IMixerEvents, [this](DISPID id, DISPPARAMS* p, VARIANT*) {
        // DISPPARAMS holds arguments in reverse order, so rgvarg[1] is the first argument, the
        // event code, and rgvarg[0] is the object.
        if (id == DISPID_MIXEREVENT && p && p->cArgs == 2) OnMixerEvent(p->rgvarg[1].lVal, p->rgvarg[0].punkVal);
        return S_OK;
    });
    // A cookie of 0 marks "not connected", so the destructor skips the unadvise.
    if (!ConnectionAdvise(m_pMixer, DIID__IMixerEvents, m_pSink, &m_dwCookie)) m_dwCookie = 0;
}

CMultitrackDoc::~CMultitrackDoc() {
    // Teardown order: history and watched sources go first, then the event connection is cut and
    // the player detached while m_pMixer still exists, and only then is the mixer released.
    ClearHistory();
    m_sources.clear();
    if (m_pMixer && m_dwCookie) ConnectionUnadvise(m_pMixer, DIID__IMixerEvents, m_dwCookie);
    if (m_pMixer) m_pMixer->SetPlayer(nullptr);
    m_pPlayer.Release();
    m_pMixer.Release();
}

void CMultitrackDoc::ClearHistory() {
    m_undo.clear();
    m_redo.clear();
}

void CMultitrackDoc::SetModifiedFlag(bool modified) {
    // m_savedAt records the undo depth at which the flag was set, so later steps can compare
    // against it.
    m_savedAt.Set(modified, m_undo.size());
    CDocument::SetModifiedFlag(modified);
}

void CMultitrackDoc::OnCloseDocument() {
    if (m_pMixer) m_pMixer->Stop();
    CDocument::OnCloseDocument();
}

void CMultitrackDoc::Fire(LONG code, IUnknown* object) {
    if (m_pMixer) m_pMixer->FireEvent(code, object);
}

void CMultitrackDoc::OnMixerEvent(LONG code, IUnknown* object) {
    // The engine raises event 2 before an undoable edit and 7 for a source to watch.
    if (code == MIXER_EVENT_STORE_UNDO && !m_bApplying)
        StoreUndoState(object);
    else if (code == 7)
        AddSource(object);
}

// ---- queries --------------------------------------------------------------------------

std::int32_t CMultitrackDoc::GetSampleRate() const { return ReadRenderFormat(m_pMixer).rate; }
// Each query reads the render format afresh from the mixer.
short CMultitrackDoc::GetChannelCount() const { return ReadRenderFormat(m_pMixer).channels; }
short CMultitrackDoc::GetBitsPerSample() const { return ReadRenderFormat(m_pMixer).bits; }

void CMultitrackDoc::InitTimeString(CTimeString& text) const {
    text.m_mode = CTimeString::GetModeSetting();
    const std::int32_t rate = GetSampleRate();
    // The rate is floored at 1 so that time text and the division below never work with a zero
    // rate.
    text.m_sampleRate = rate > 0 ? rate : 1;
    text.m_beatsPerBar = m_nBeatsPerBar;
    // Example: 48000 × 60 ÷ 120 gives 24000 samples per beat.
    const double perBeat = double(text.m_sampleRate) * 60.0 / double(m_fTempo);
    // Truncated; a tempo of 0, a negative or a non-finite one gives 1.
    text.m_samplesPerBeat = std::isfinite(perBeat) && perBeat >= 1.0 && perBeat < 9.0e18 ? std::int64_t(perBeat) : 1;
}

void CMultitrackDoc::GetUndoDescriptions(std::vector<std::string>& list) const {
    // Appended oldest first, in storage order; the list passed in is not cleared.
    for (const auto& state : m_undo) list.push_back(state->m_strDescription);
}

void CMultitrackDoc::GetRedoDescriptions(std::vector<std::string>& list) const {
    for (const auto& state : m_redo) list.push_back(state->m_strDescription);
}

// ---- new session and properties ---------------------------------------------------------

bool CMultitrackDoc::OnNewDocument() {
    CSessionSettingsDlg dialog(mtids::IDD_NEW_SESSION);
    // The base class runs first; a failure there, or a missing mixer, returns false before the
    // dialog is shown.
    if (!CDocument::OnNewDocument() || !m_pMixer) return false;
    if (dialog.DoModal() != IDOK) return false;
    m_nBeatsPerBar = std::int32_t(dialog.m_nBeatsPerBar);
    m_nBeatUnit = dialog.m_nBeatUnit;
    m_fTempo = dialog.m_fTempo;
    m_strSessionFolder = dialog.m_strSessionFolder;
    // The file is written only when the user saves; the recent-file list stays as it is.
    SetPathName(m_strSessionFolder + "/" + dialog.m_strName + ".msf", false);
    SetTitle(dialog.m_strName);

    // The mixer is cleared, then the render format, record channels, master name and colour 120
    // are written into it as keyed values.
    m_pMixer->Clear();
    const RenderFormat format{dialog.m_nSampleRate, dialog.m_nChannels, dialog.m_nBits};
    CComQIPtr<IKeyedValues> values(m_pMixer);
    const SHORT record = SHORT(dialog.m_nRecordChannels);
    values->SetValue(kRenderFormatKey, &format, sizeof format);
    values->SetValue(kRecordChannelsKey, &record, sizeof record);
    SetName(values, LoadResString(mtids::IDS_MASTER));
    SetShort(values, kColourKey, 120);
    m_pMixer->SetProcessorClass(CLSID_TrackProcessor);
    if (m_pPlayer) {
        m_pPlayer->SetOutputDriver(GetAudioDocHost().GetOutputDriver());
        m_pPlayer->SetFormat(format.rate, format.channels);
    }

    // The new session gets one audio track, with colour 0 and a display value of 80, inserted at
    // index 0.
    CComPtr<ITrack> track;
    if (FAILED(track.CoCreateInstance(CLSID_Track))) return false;
    track->SetTrackType(TRACKTYPE_Audio);
    track->SetProcessorClass(CLSID_TrackProcessor);
    CComQIPtr<IKeyedValues> trackValues(track);
    SetShort(trackValues, kColourKey, 0);
    const LONG display = 80;
    trackValues->SetValue(kDisplayKey, &display, sizeof display);
    SetName(trackValues, LoadResString(mtids::IDS_UNTITLED));
    if (FAILED(m_pMixer->InsertTrack(0, track))) return false;
    Fire(1, m_pMixer);
    Fire(3, m_pMixer);
    return true;
}

void CMultitrackDoc::OnSessionProperties() {
    CSessionSettingsDlg dialog(mtids::IDD_SESSION_PROPERTIES);
    const RenderFormat format = ReadRenderFormat(m_pMixer);
    dialog.m_nSampleRate = format.rate;
    dialog.m_nChannels = format.channels;
    dialog.m_nBits = format.bits;
    SHORT record = 1;
    if (CComQIPtr<IKeyedValues> values(m_pMixer); values) ReadFixed(values, kRecordChannelsKey, &record);
    dialog.m_nRecordChannels = record;
    std::string folder = m_strSessionFolder;
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    const std::size_t cut = folder.find_last_of("/\\");
    dialog.m_strFolder = cut == std::string::npos ? std::string() : folder.substr(0, cut);
    dialog.m_strName = cut == std::string::npos ? folder : folder.substr(cut + 1);
    dialog.m_nBeatsPerBar = std::uint32_t(m_nBeatsPerBar);
    dialog.m_nBeatUnit = m_nBeatUnit;
    dialog.m_fTempo = m_fTempo;
    if (dialog.DoModal() != IDOK) return;
    const SHORT recordNow = SHORT(dialog.m_nRecordChannels);
    // The sample rate is kept from the current format; the dialog's rate is not applied.
    const RenderFormat chosen{format.rate, dialog.m_nChannels, dialog.m_nBits};
    // No undo step; but a changed session is one the user is asked to save.
    const bool changed = m_nBeatsPerBar != std::int32_t(dialog.m_nBeatsPerBar) || m_nBeatUnit != dialog.m_nBeatUnit ||
                         m_fTempo != dialog.m_fTempo || record != recordNow || chosen.channels != format.channels ||
                         chosen.bits != format.bits;
    m_nBeatsPerBar = std::int32_t(dialog.m_nBeatsPerBar);
    m_nBeatUnit = dialog.m_nBeatUnit;
    m_fTempo = dialog.m_fTempo;
    CComQIPtr<IKeyedValues> values(m_pMixer);
    // Both values are written even when nothing changed; only the modified flag depends on
    // changed.
    values->SetValue(kRecordChannelsKey, &recordNow, sizeof recordNow);
    values->SetValue(kRenderFormatKey, &chosen, sizeof chosen);
    if (m_pPlayer) m_pPlayer->SetFormat(chosen.rate, chosen.channels);
    if (changed) SetModifiedFlag(true);
    UpdateAllViews(nullptr);
}

// ---- history ----------------------------------------------------------------------------

HRESULT CMultitrackDoc::StoreUndoState(IUnknown* event) {
    CComQIPtr<IMixer> from(event);
    if (!from || !m_pMixer) return E_INVALIDARG;
    CComBSTR text;
    from->GetEditDescription(&text);
    // NewStep is told the depth before the push.
    m_savedAt.NewStep(m_undo.size());
    // The snapshot is taken from the document's own mixer; the event's mixer supplies only the
    // description.
    m_undo.push_back(std::make_unique<CMultitrackState>(BstrToUtf8(text), m_pMixer));
    // A new edit discards every redo step.
    m_redo.clear();
    // The base setter is used, bypassing this class's override, so m_savedAt keeps its saved
    // depth.
    CDocument::SetModifiedFlag(m_savedAt.IsModifiedAt(m_undo.size()));
    return S_OK;
}

bool CMultitrackDoc::UndoRedo(int steps) {
    if (!m_pMixer) return false;
    // Positive steps redo and negative steps undo; with 0 nothing moves, but event 3 still fires.
    auto& from = steps > 0 ? m_redo : m_undo;
    auto& to = steps > 0 ? m_undo : m_redo;
    // The magnitude is taken in 64 bits so negating INT_MIN cannot overflow, then clipped to what
    // is stored. Example: steps −3 with 2 undo states gives count 2.
    const std::size_t count = std::min<std::size_t>(from.size(), std::size_t(steps < 0 ? -std::int64_t(steps) : steps));
    m_bApplying = true;
    m_pMixer->BeginEdit(0, nullptr);
    for (std::size_t i = 0; i < count; ++i) {
        std::unique_ptr<CMultitrackState> state = std::move(from.back());
        from.pop_back();
        // The current state goes to the other list before the restore, so the step can be
        // reversed.
        to.push_back(std::make_unique<CMultitrackState>(state->m_strDescription, m_pMixer));
        if (state->m_pSnapshot) state->m_pSnapshot->TransferTo(m_pMixer);
    }
    m_pMixer->EndEdit();
    m_bApplying = false;
    // With count 0 the modified flag is left alone.
    if (count > 0) CDocument::SetModifiedFlag(m_savedAt.IsModifiedAt(m_undo.size()));
    Fire(3, m_pMixer);
    return true;
}

// ---- session operations -------------------------------------------------------------------

HRESULT CMultitrackDoc::ImportFileAsClip(const std::string& path, LONGLONG position, LONG trackIndex, LONGLONG* length) {
    if (!m_pMixer) return E_UNEXPECTED;
    CComPtr<IWaveSource> source;
    HRESULT hr = source.CoCreateInstance(CLSID_FileWaveSource);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = source->SetFiltersKey(CComBSTR(std::string(kProductKey) + "\\Import Filters")))) return hr;
    const RenderFormat format = ReadRenderFormat(m_pMixer);
    // Sources are opened at the session's rate and channel count.
    if (FAILED(hr = source->SetFormat(format.rate, format.channels, 32))) return hr;
    CComQIPtr<IFileSource> file(source);
    if (!file) return E_NOINTERFACE;
    if (FAILED(hr = file->OpenFile(PathBstr(path)))) return hr;
    // The track first: a failed import leaves no empty undo step behind.
    CComPtr<ITrack> track;
    if (FAILED(hr = m_pMixer->GetTrack(trackIndex, &track))) return hr;
    if (!track) return E_INVALIDARG;
    if (FAILED(hr = m_pMixer->BeginEdit(-1, CComBSTR(LoadResString(mtids::IDS_IMPORT_FILE))))) return hr;
    // EndEdit runs whether or not the insert succeeded, so the edit is always closed.
    hr = track->InsertClip(position, source, nullptr);
    m_pMixer->EndEdit();
    if (FAILED(hr)) return hr;
    // The source is watched only after the insert succeeded.
    AddSource(source);
    LONGLONG frames = 0;
    hr = source->GetLength(&frames);
    // The length is written even when GetLength fails, as 0 in that case.
    if (length) *length = frames;
    return hr;
}

HRESULT CMultitrackDoc::SetCrossfade(IKeyedValues* source, SHORT shape) {
    if (!source || !m_pMixer) return E_POINTER;
    HRESULT hr = m_pMixer->BeginEdit(-1, CComBSTR(LoadResString(mtids::IDS_CROSSFADE_CHANGED)));
    if (SUCCEEDED(hr)) hr = source->SetValue(kCrossfadeKey, &shape, sizeof shape);
    const HRESULT ended = m_pMixer->EndEdit();
    // An EndEdit failure is reported only when everything before it succeeded; event 1 fires in
    // every case, and success codes are normalised to S_OK.
    if (SUCCEEDED(hr) && FAILED(ended)) hr = ended;
    Fire(1, source);
    return SUCCEEDED(hr) ? S_OK : hr;
}

HRESULT CMultitrackDoc::AddSource(IUnknown* object) {
    CComQIPtr<IWaveSource> source(object);
    if (!source) return E_NOINTERFACE;
    m_sources.push_back(source);
    UpdateAllViews(nullptr, kHintSourceWatched);
    return S_OK;
}

void CMultitrackDoc::UpdateSources() {
    if (m_sources.empty()) return;
    // A source whose IsReleased call fails keeps released false and stays in the list.
    std::erase_if(m_sources, [](const CComPtr<IWaveSource>& s) {
        VARIANT_BOOL released = VARIANT_FALSE;
        s->IsReleased(&released);
        return released != VARIANT_FALSE;
    });
    // Event 6 fires even when nothing was removed, but not when the list was already empty.
    Fire(6, m_pMixer);
}

void CMultitrackDoc::SetOutputDriver(IUnknown* driver) {
    if (m_pPlayer) m_pPlayer->SetOutputDriver(driver);
}

// ---- mix export -------------------------------------------------------------------------

bool CMultitrackDoc::ExportMix(const std::string& path, IExportFilter* filter) {
    if (!filter || !m_pMixer) return false;
    CComPtr<IMasterProcessor> master;
    CComPtr<IMixdownSource> mixdown;
    // A creation failure returns false without a message.
    if (FAILED(master.CoCreateInstance(CLSID_MasterProcessor)) || FAILED(mixdown.CoCreateInstance(CLSID_MixdownSource)))
        return false;
    const RenderFormat format = ReadRenderFormat(m_pMixer);
    mixdown->SetFormat(format.rate, format.channels);
    mixdown->SetMixer(m_pMixer);
    CComQIPtr<IWaveData> mixed(mixdown);
    // The chain is built as: mixdown renders the mixer at the session format, the master processor
    // reads the mixdown, and the filter reads the master's output.
    master->SetSource(mixed);
    master->SetMixer(m_pMixer);
    CComQIPtr<IWaveData> output(master);
    CAudioDocHost& host = GetAudioDocHost();
    auto cannotWrite = [&] {
        host.ShowMessageText(IDS_CANNOT_SAVE, FormatText(LoadResString(IDS_CANNOT_SAVE), {path}));
    };
    // Only S_OK counts as opened; S_FALSE is a failure too.
    if (!output || filter->Open(PathBstr(path), output) != S_OK) {
        cannotWrite();
        return false;
    }
    HRESULT result = S_OK;
    switch (audiodoc::RunEngineTask(filter, &result)) {
    case audiodoc::TaskOutcome::Done:
        return true;
    case audiodoc::TaskOutcome::Failed:
        cannotWrite();
        return false;
    case audiodoc::TaskOutcome::Cancelled:
        // A cancelled task returns false without a message.
        break;
    }
    return false;
}

void CMultitrackDoc::OnExportMix() {
    CExSaveDialog dialog(GetTitle(), std::string(), BuildExportFilterString());
    dialog.SetInitialDir(GetDocProfileString("General", "LastAudioDir"));
    dialog.SetFilterIndex(GetDocProfileInt("General", "LastSaveFilter", 0));
    if (dialog.DoModal() != IDOK) return;
    const std::string path = dialog.GetPathWithExtension();
    CComPtr<IExportFilter> filter = dialog.GetExportFilter();
    // With no filter from the dialog, one is chosen by the path's extension.
    if (!filter) filter = CreateExportFilter(audiodoc::ExtensionForFilter(path));
    ExportMix(path, filter);
    // The folder and filter index are stored even when the export failed.
    WriteDocProfileString("General", "LastAudioDir", win::ParentFolder(path));
    WriteDocProfileInt("General", "LastSaveFilter", dialog.GetFilterIndex());
}

void CMultitrackDoc::OnUpdateExportMix(CCmdUI* ui) {
    LONGLONG length = 0;
    if (m_pMixer) m_pMixer->GetLength(&length);
    // Export stays disabled while the session has no length.
    ui->Enable(length > 0);
}

// ---- saving -------------------------------------------------------------------------------

void CMultitrackDoc::OnFileSaveCommand() { DoFileSave(); }

void CMultitrackDoc::OnFileSaveAsCommand() { SaveAs(); }

bool CMultitrackDoc::SaveAs() {
    std::string filter, description;
    if (CDocTemplate* t = GetDocTemplate(); t && t->GetDocString(description, CDocTemplate::filterName))
        filter = description + "|*.msf||";
    // An unsaved session offers its title plus ".msf" as the file name.
    const std::string name = GetPathName().empty() ? GetTitle() + ".msf" : audiodoc::FileNameOf(GetPathName());
    CExSaveDialog dialog(name, "msf", filter, AfxGetMainWnd());
    // The save asks itself before it replaces a file.
    dialog.SetOverwritePrompt(false);
    std::string folder = GetDocProfileString("General", "LastProjectDir");
    // With no remembered project folder, the session folder is used.
    if (folder.empty()) folder = m_strSessionFolder;
    dialog.SetInitialDir(folder);
    if (dialog.DoModal() != IDOK) return false;
    return DoSave(dialog.GetPathWithExtension(), true);
}

bool CMultitrackDoc::DoFileSave() {
    std::error_code ec;
    const std::string& path = GetPathName();
    if (path.empty()) return SaveAs();
    // The error_code overloads keep these checks from throwing; a file without owner write
    // permission is sent to Save As, and an existence check that errors falls through to DoSave.
    if (fs::exists(path, ec)) {
        const auto perms = fs::status(path, ec).permissions();
        if ((perms & fs::perms::owner_write) == fs::perms::none) return SaveAs();
    }
    return DoSave(path, true);
}

HRESULT CMultitrackDoc::CreateChunkWriter(CComPtr<IChunkWriter>& writer) {
    return writer.CoCreateInstance(CLSID_ChunkWriter);
}
