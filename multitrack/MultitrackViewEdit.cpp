// The session view's editing commands: tracks, the clip clipboard, clip selection,
// grouping and splitting, snapping, markers, curves, transition shapes, clip
// properties, opening a clip in the audio editor, inserting files, undo and redo.
#include <algorithm>
#include <filesystem>

#include "common/engine/Anchors.h"
#include "editor/AudioDocHost.h"
#include "editor/UndoBar.h"
#include "multitrack/Curve.h"
#include "multitrack/MultitrackDoc.h"
#include "multitrack/MultitrackIds.h"
#include "multitrack/MultitrackView.h"
#include "multitrack/SessionDialogs.h"
#include "multitrack/SessionValues.h"
#include "platform/ui/Resources.h"

using namespace mtview;
using namespace sessionvalues;

namespace {

// Loads a resource string as a BSTR, the form BeginEdit takes for an undo step's description.
CComBSTR StringBstr(UINT id) { return CComBSTR(LoadResString(id)); }

}  // namespace

// Registers the editing commands and their enabling rules. Most rules are lambdas that query the
// display's current selection each time the interface updates.
void CMultitrackView::AddEditCommands() {
    auto anyClip = [this] { return !SelectedClipKeys().empty(); };
    ON_COMMAND(ID_NEW_TRACK, OnNewTrack);
    ON_COMMAND(ID_REMOVE_TRACK, OnRemoveTrack);
    // Removing the track being recorded into would leave the capture without its clip.
    AddUpdate(ID_REMOVE_TRACK, ID_REMOVE_TRACK, [this](CCmdUI* ui) { ui->Enable(!IsRecording()); });

    // Copy and cut share OnCopy; the flag decides whether the clips leave the session.
    AddCommand(ID_EDIT_COPY, ID_EDIT_COPY, [this](UINT) { OnCopy(false); });
    AddCommand(ID_EDIT_CUT, ID_EDIT_CUT, [this](UINT) { OnCopy(true); });
    ON_COMMAND(ID_EDIT_PASTE, OnPaste);
    AddCommand(ID_DELETE, ID_DELETE, [this](UINT) {
        if (m_pDisplay) m_pDisplay->DeleteSelection();
    });
    // Copy, cut, delete and edit clip all need at least one selected clip.
    for (UINT id : {ID_EDIT_COPY, ID_EDIT_CUT, ID_DELETE, ID_EDIT_CLIP})
        AddUpdate(id, id, [anyClip](CCmdUI* ui) { ui->Enable(anyClip()); });
    // Paste depends only on the view's own clip clipboard, not on the system clipboard.
    AddUpdate(ID_EDIT_PASTE, ID_EDIT_PASTE, [this](CCmdUI* ui) { ui->Enable(!m_clipboard.IsEmpty()); });

    AddCommand(ID_GROUP, ID_GROUP, [this](UINT) {
        if (m_pDisplay) m_pDisplay->GroupSelection();
    });
    // Grouping needs at least two selected clips.
    AddUpdate(ID_GROUP, ID_GROUP, [this](CCmdUI* ui) { ui->Enable(SelectedClipKeys().size() > 1); });
    AddCommand(ID_UNGROUP, ID_UNGROUP, [this](UINT) {
        if (m_pDisplay) m_pDisplay->UngroupSelection();
    });
    // Ungroup is enabled only when the display reports a group within the selection.
    AddUpdate(ID_UNGROUP, ID_UNGROUP, [this](CCmdUI* ui) {
        VARIANT_BOOL grouped = VARIANT_FALSE;
        if (m_pDisplay) m_pDisplay->IsGroupSelected(&grouped);
        ui->Enable(grouped != VARIANT_FALSE);
    });
    // Opens every selected clip in the audio editor, one after another.
    AddCommand(ID_EDIT_CLIP, ID_EDIT_CLIP, [this](UINT) {
        IMixer* mixer = GetMixer();
        if (!mixer) return;
        for (LONGLONG key : SelectedClipKeys()) {
            LONG index = -1;
            CComPtr<ITrack> track;
            // FindClip must return exactly S_OK; any other result, S_FALSE included, skips that
            // key.
            if (mixer->FindClip(key, &index) != S_OK || FAILED(mixer->GetTrack(index, &track)) || !track) continue;
            CComPtr<IUnknown> source;
            track->GetClipAt(key, &source);
            OpenClipInEditor(source);
        }
    });
    AddCommand(ID_SPLIT, ID_SPLIT, [this](UINT) {
        if (m_pDisplay) m_pDisplay->SplitAtCursor();
    });
    AddUpdate(ID_SPLIT, ID_SPLIT, [this](CCmdUI* ui) { ui->Enable(HasClipToSplit()); });
    ON_COMMAND(ID_CLIP_PROPERTIES, OnClipProperties);
    AddUpdate(ID_CLIP_PROPERTIES, ID_CLIP_PROPERTIES, [this](CCmdUI* ui) { ui->Enable(PropertiesClip() != nullptr); });

    // The track range runs from 0 to the largest LONG, so every track index falls inside it.
    AddCommand(ID_SELECT_ALL, ID_SELECT_ALL, [this](UINT) { SelectClips(true, 0, 0, 2147483647); });
    AddCommand(ID_SELECT_AFTER, ID_SELECT_AFTER, [this](UINT) { SelectClips(true, GetCursor(), 0, 2147483647); });
    AddCommand(ID_SELECT_BEFORE, ID_SELECT_BEFORE, [this](UINT) { SelectClips(false, GetCursor(), 0, 2147483647); });
    // The selected track is both the first and the last track of the range.
    AddCommand(ID_SELECT_TRACK, ID_SELECT_TRACK, [this](UINT) {
        const LONG track = GetSelectedTrack();
        SelectClips(true, 0, track, track);
    });

    // Division 0 means no snapping; it is sent to the display as a snap length of 1 sample.
    const std::pair<UINT, int> snaps[] = {
        {ID_SNAP_QUARTER, 4}, {ID_SNAP_EIGHTH, 8}, {ID_SNAP_SIXTEENTH, 16}, {ID_SNAP_NONE, 0}};
    for (const auto& choice : snaps) {
        // Copies: clang does not capture structured bindings.
        const UINT id = choice.first;
        const int division = choice.second;
        AddCommand(id, id, [this, division](UINT) {
            // The snap length is computed from the session's current rate, tempo and beat unit
            // when the command runs.
            if (m_pDisplay) m_pDisplay->SetSnap(division ? GetSnapLength(division) : 1);
        });
        // The radio mark compares the display's snap with a length computed now, so a snap set
        // under an earlier tempo can match no entry.
        AddUpdate(id, id, [this, division](CCmdUI* ui) {
            LONGLONG snap = 1;
            if (m_pDisplay) m_pDisplay->GetSnap(&snap);
            ui->SetRadio(snap == (division ? GetSnapLength(division) : 1));
        });
    }

    // Markers and regions share OnAddAnchor; the flag picks the kind.
    AddCommand(ID_ADD_MARKER, ID_ADD_MARKER, [this](UINT) { OnAddAnchor(false); });
    AddCommand(ID_ADD_REGION, ID_ADD_REGION, [this](UINT) { OnAddAnchor(true); });

    // Each curve command toggles the curve stored under its key on the selected track, and its
    // check mark follows HasCurve.
    const std::pair<UINT, GUID> curves[] = {
        {ID_VOLUME_CURVE, kVolumeCurveKey}, {ID_PAN_CURVE, kPanCurveKey}, {ID_DEPTH_CURVE, kDepthCurveKey}};
    for (const auto& curve : curves) {
        const UINT id = curve.first;
        const GUID key = curve.second;
        AddCommand(id, id, [this, key](UINT) { OnToggleCurve(key); });
        AddUpdate(id, id, [this, key](CCmdUI* ui) { ui->SetCheck(HasCurve(key) ? 1 : 0); });
    }

    // Transition shapes act on the object of the last context menu, not on the selection.
    const std::pair<UINT, SHORT> shapes[] = {{ID_FADE_RMS, CROSSFADE_CONSTANT_POWER},
                                             {ID_FADE_SINE, CROSSFADE_SINE},
                                             {ID_FADE_LINEAR, CROSSFADE_LINEAR},
                                             {ID_FADE_EXPONENTIAL, CROSSFADE_EXPONENTIAL},
                                             {ID_FADE_LOGARITHMIC, CROSSFADE_LOGARITHMIC}};
    for (const auto& entry : shapes) {
        const UINT id = entry.first;
        const SHORT shape = entry.second;
        AddCommand(id, id, [this, shape](UINT) { OnTransitionShape(shape); });
        AddUpdate(id, id, [this, shape](CCmdUI* ui) { OnUpdateTransitionShape(ui, shape); });
    }

    // Insert files is also reached from the display's insert request through WM_COMMAND.
    ON_COMMAND(ID_INSERT_FILES, OnInsertFiles);
    AddCommand(ID_EDIT_UNDO, ID_EDIT_UNDO, [this](UINT) { OnUndoRedo(false); });
    AddCommand(ID_EDIT_REDO, ID_EDIT_REDO, [this](UINT) { OnUndoRedo(true); });
    AddUpdate(ID_EDIT_UNDO, ID_EDIT_UNDO, [this](CCmdUI* ui) { OnUpdateUndoRedo(ui, false); });
    AddUpdate(ID_EDIT_REDO, ID_EDIT_REDO, [this](CCmdUI* ui) { OnUpdateUndoRedo(ui, true); });

    // The session's properties change its format: not while a recording runs.
    constexpr UINT kProperties = CMultitrackDoc::ID_SESSION_PROPERTIES;
    // The handler's result is IsRecording(), so whether the command counts as handled depends on
    // whether a take is running.
    AddCommandEx(kProperties, kProperties, [this](UINT) { return IsRecording(); });
    AddUpdate(kProperties, kProperties, [this](CCmdUI* ui) {
        if (IsRecording())
            ui->Enable(false);
        else
            ui->ContinueRouting();
    });
}

// An empty list without a display or when the count fails. A single failed read skips only that
// entry, so the list can be shorter than the count.
std::vector<LONGLONG> CMultitrackView::SelectedClipKeys() const {
    std::vector<LONGLONG> keys;
    LONG count = 0;
    if (!m_pDisplay || FAILED(m_pDisplay->GetSelectedClipCount(&count))) return keys;
    for (LONG i = 0; i < count; ++i) {
        LONGLONG key = 0;
        // Each key comes from the display's selection by its index.
        if (SUCCEEDED(m_pDisplay->GetSelectedClip(i, &key))) keys.push_back(key);
    }
    return keys;
}

// Null without a mixer; otherwise whatever the mixer gives for the selected index, which is -1
// when no track is selected.
CComPtr<ITrack> CMultitrackView::SelectedTrack() const {
    CComPtr<ITrack> track;
    if (IMixer* mixer = GetMixer()) mixer->GetTrack(GetSelectedTrack(), &track);
    return track;
}

// ---- tracks -----------------------------------------------------------------------------------------

void CMultitrackView::OnNewTrack() {
    // Inserts a new audio track after the selected one, as one undo step. Example: selected track
    // 2 gives the new track index 3; with no selection (-1) it goes to index 0.
    IMixer* mixer = GetMixer();
    if (!mixer) return;
    mixer->BeginEdit(-1, StringBstr(IDS_TRACK_ADDED));
    LONG count = 0;
    // The count is read before the insert, so the new track's hue depends on how many tracks
    // existed before it.
    mixer->GetTrackCount(&count);
    CComPtr<ITrack> track;
    if (SUCCEEDED(track.CoCreateInstance(CLSID_Track)) && track) {
        track->SetTrackType(TRACKTYPE_Audio);
        track->SetProcessorClass(CLSID_TrackProcessor);
        CComQIPtr<IKeyedValues> values(track);
        SetShort(values, kColourKey, sessionedit::NewTrackHue(count));
        // The display height is stored as raw LONG bytes under the display key.
        const LONG height = 75;
        if (values) values->SetValue(kDisplayKey, &height, sizeof height);
        SetName(values, LoadResString(mtids::IDS_UNTITLED));
        // Inserted only after the track exists, so the track is complete when the mixer sees it.
        mixer->InsertTrack(GetSelectedTrack() + 1, track);
    }
    // EndEdit also runs when creating the track fails, so every BeginEdit is matched.
    mixer->EndEdit();
    FireMixer(3);
}

// Removes the selected track as one undo step. It refuses while a take runs, and it never removes
// the last remaining track.
void CMultitrackView::OnRemoveTrack() {
    IMixer* mixer = GetMixer();
    if (!mixer || IsRecording()) return;
    LONG count = 0;
    mixer->GetTrackCount(&count);
    // With 0 or 1 tracks the user gets the last-track message and nothing changes.
    if (count < 2) {
        GetAudioDocHost().ShowMessageById(IDS_LAST_TRACK, MB_OK);
        return;
    }
    mixer->BeginEdit(-1, StringBstr(IDS_TRACK_REMOVED));
    mixer->RemoveTrack(GetSelectedTrack());
    mixer->EndEdit();
    FireMixer(3);
}

// ---- clipboard --------------------------------------------------------------------------------------

void CMultitrackView::OnCopy(bool cut) {
    // A copy leaves the mixer untouched, so only a cut opens an edit and notifies the mixer.
    IMixer* mixer = GetMixer();
    const std::vector<LONGLONG> keys = SelectedClipKeys();
    if (!mixer || keys.empty()) return;
    // A cut is one step: the clips it removes come back with one undo.
    if (cut) mixer->BeginEdit(-1, CComBSTR(LoadResString(IDS_CUT)));
    // The clipboard receives the mixer and the keys, and removes the clips only when cut is set.
    m_clipboard.Copy(mixer, keys, cut);
    if (cut) {
        mixer->EndEdit();
        FireMixer(1);
    }
}

// Pastes on the selected track at the cursor as one undo step, then moves the cursor to where the
// pasted material ends.
void CMultitrackView::OnPaste() {
    IMixer* mixer = GetMixer();
    if (!mixer || m_clipboard.IsEmpty()) return;
    mixer->BeginEdit(-1, StringBstr(IDS_PASTE));
    // Paste returns the end position of the pasted clips.
    const LONGLONG end = m_clipboard.Paste(mixer, GetSelectedTrack(), GetCursor());
    SetCursor(end);
    mixer->EndEdit();
    FireMixer(1);
}

// ---- selection and snapping ---------------------------------------------------------------------------

void CMultitrackView::SelectClips(bool after, LONGLONG position, LONG firstTrack, LONG lastTrack) {
    // Walks every clip on every track and sets each clip's state explicitly, so clips that are not
    // taken end up deselected.
    IMixer* mixer = GetMixer();
    if (!mixer || !m_pDisplay) return;
    LONG count = 0;
    mixer->GetTrackCount(&count);
    for (LONG i = 0; i < count; ++i) {
        CComPtr<ITrack> track;
        if (FAILED(mixer->GetTrack(i, &track)) || !track) continue;
        LONGLONG key = 0;
        // A key of 0 ends the walk through a track's clips.
        for (track->GetFirstClipPosition(&key); key != 0; track->GetNextClipPosition(&key)) {
            LONGLONG start = 0, end = 0;
            track->GetClipStart(key, &start, &end);
            const bool take = sessionedit::TakesClip(after, position, firstTrack, lastTrack, i, start, end);
            // sessionedit::TakesClip makes the decision from the direction, the position, the
            // track range, the track index and the clip's span.
            m_pDisplay->SelectClip(key, take ? 1 : 0);
        }
    }
}

// The same choice the display makes when splitting: selected clips first, else the selected
// track's clips.
bool CMultitrackView::HasClipToSplit() const {
    IMixer* mixer = GetMixer();
    if (!mixer) return false;
    const LONGLONG at = GetCursor();
    auto over = [at](ITrack* track, LONGLONG key) {
        LONGLONG start = 0, end = 0;
        // Strict bounds: a cursor exactly on a clip's start or end cannot split it. Example: a
        // clip spanning 1000–5000 splits at 3000, but not at 1000.
        return SUCCEEDED(track->GetClipStart(key, &start, &end)) && start < at && at < end;
    };
    // The display splits the selected clips, or with none selected those of the selected track.
    const std::vector<LONGLONG> selected = SelectedClipKeys();
    // Any selected clip under the cursor is enough.
    for (LONGLONG key : selected) {
        LONG index = -1;
        CComPtr<ITrack> track;
        if (mixer->FindClip(key, &index) == S_OK && SUCCEEDED(mixer->GetTrack(index, &track)) && track && over(track, key))
            return true;
    }
    CComPtr<ITrack> track;
    // A selection with no clip under the cursor gives false without looking at the track.
    if (!selected.empty() || GetSelectedTrack() < 0 || FAILED(mixer->GetTrack(GetSelectedTrack(), &track)) || !track)
        return false;
    LONGLONG key = 0;
    for (track->GetFirstClipPosition(&key); key != 0; track->GetNextClipPosition(&key))
        if (over(track, key)) return true;
    return false;
}

// 1 without a document, which is the same value as no snapping.
LONGLONG CMultitrackView::GetSnapLength(int division) const {
    CMultitrackDoc* doc = GetMultitrackDoc();
    if (!doc) return 1;
    return sessionedit::SnapLength(doc->GetSampleRate(), doc->m_fTempo, doc->m_nBeatUnit, division);
}

// ---- markers --------------------------------------------------------------------------------------------

void CMultitrackView::OnAddAnchor(bool region) {
    // Adds a marker, or a region of length 0, at the cursor. It needs the mixer's anchor list and
    // shows a message when there is none.
    IMixer* mixer = GetMixer();
    CComQIPtr<IAnchorList> anchors(mixer);
    if (!anchors) {
        GetAudioDocHost().ShowMessageById(IDS_COM_CLASS_MISSING, MB_OK);
        return;
    }
    // Each view keeps separate counters for markers and regions; the name uses the counter's value
    // before it is advanced.
    int& counter = region ? m_nRegionCount : m_nMarkerCount;
    const std::string name =
        FormatText(LoadResString(region ? IDS_REGION_NAME : IDS_MARKER_NAME), {std::to_string(counter)});
    // The counter advances before the anchor is created, so a failed creation still uses up its
    // number.
    ++counter;
    CComPtr<IBaseAnchor> anchor;
    if (region) {
        CComPtr<IRegion> r;
        if (FAILED(r.CoCreateInstance(CLSID_RegionMarker)) || !r) return;
        // A new region starts with length 0 at the cursor.
        r->SetLength(0);
        anchor = static_cast<IBaseAnchor*>(r.p);
    } else if (FAILED(anchor.CoCreateInstance(CLSID_Marker)) || !anchor) {
        return;
    }
    anchor->SetName(CComBSTR(name));
    anchor->SetPosition(GetCursor());
    // Only the insertion into the list is inside the undo step; the name and position are set
    // beforehand.
    mixer->BeginEdit(1, StringBstr(region ? IDS_ADD_REGION : IDS_ADD_MARKER));
    anchors->Add(anchor, nullptr);
    mixer->EndEdit();
    FireMixer(1);
}

// ---- curves -----------------------------------------------------------------------------------------------

bool CMultitrackView::HasCurve(REFGUID key) const {
    // A curve exists when the selected track holds a non-empty value under the key; without a
    // track the answer is false.
    CComQIPtr<IKeyedValues> values(SelectedTrack());
    ULONG size = 0;
    return values && SUCCEEDED(values->GetValueSize(key, &size)) && size > 0;
}

// Stores a new curve on the selected track as one undo step: one point at position 0 with value
// 1.0, saved to a memory stream whose bytes become the track's value.
void CMultitrackView::AddCurve(REFGUID key) {
    IMixer* mixer = GetMixer();
    CComQIPtr<IKeyedValues> values(SelectedTrack());
    if (!mixer || !values) return;
    mixer->BeginEdit(-1, StringBstr(IDS_CURVE_ADDED));
    CCurve curve(key);
    // The kind and the starting point are set before Save, so they are part of the stored bytes.
    curve.m_nKind = 1;
    curve.Insert(std::make_unique<CCurvePoint>(CCurvePoint{0, 1.0f}));
    CMemoryStream stream;
    curve.Save(stream);
    // From now on the stored bytes make HasCurve true for this key.
    values->SetValue(key, stream.GetBuffer(), ULONG(stream.GetSize()));
    mixer->EndEdit();
}

void CMultitrackView::RemoveCurve(REFGUID key) {
    IMixer* mixer = GetMixer();
    CComQIPtr<IKeyedValues> values(SelectedTrack());
    if (!mixer || !values) return;
    mixer->BeginEdit(-1, StringBstr(IDS_CURVE_REMOVED));
    // An empty value gives the key size 0, which HasCurve treats as no curve.
    values->SetValue(key, nullptr, 0);
    mixer->EndEdit();
}

// The mixer is notified after either branch so the display redraws.
void CMultitrackView::OnToggleCurve(REFGUID key) {
    if (HasCurve(key))
        RemoveCurve(key);
    else
        AddCurve(key);
    FireMixer(1);
}

// ---- transitions --------------------------------------------------------------------------------------------

void CMultitrackView::OnTransitionShape(SHORT shape) {
    CMultitrackDoc* doc = GetMultitrackDoc();
    // Nothing happens without a document or a context object with keyed values.
    CComQIPtr<IKeyedValues> values(m_pContextObject);
    if (doc && values) doc->SetCrossfade(values, shape);
}

void CMultitrackView::OnUpdateTransitionShape(CCmdUI* ui, SHORT shape) {
    CComQIPtr<IKeyedValues> values(m_pContextObject);
    if (!values) return ui->SetRadio(false);
    SHORT value = 0;
    // The value starts at 0, so a failed read compares 0 with the shape.
    values->GetValue(kCrossfadeKey, &value, sizeof value);
    ui->SetRadio(value == shape);
}

// ---- clip properties and the audio editor ---------------------------------------------------------------------

CComPtr<IUnknown> CMultitrackView::PropertiesClip() const {
    // Resolves each selected key to its source's IUnknown identity, so the context object can be
    // compared by COM identity. Example: two clips selected with the menu opened on one of them
    // gives that one; from the main menu the same selection gives null.
    IMixer* mixer = GetMixer();
    const std::vector<LONGLONG> keys = SelectedClipKeys();
    if (!mixer) return nullptr;
    std::vector<CComPtr<IUnknown>> selected;
    for (LONGLONG key : keys) {
        LONG index = -1;
        CComPtr<ITrack> track;
        CComPtr<IUnknown> source, identity;
        if (mixer->FindClip(key, &index) != S_OK || FAILED(mixer->GetTrack(index, &track)) || !track ||
            FAILED(track->GetClipAt(key, &source)) || !source || FAILED(source->QueryInterface(&identity)))
            continue;
        selected.push_back(identity);
    }
    // The clip right-clicked for the menu is in the selection; from the main menu the
    // selection alone says which clip is meant.
    CComPtr<IUnknown> context;
    // The context object's identity as well, for the same comparison.
    if (m_pContextObject) m_pContextObject->QueryInterface(&context);
    if (context && std::find(selected.begin(), selected.end(), context) != selected.end()) return context;
    // One selected clip is used even without a context object.
    return selected.size() == 1 ? selected.front() : nullptr;
}

void CMultitrackView::OnClipProperties() {
    // Nothing happens when no single clip can be chosen.
    CComPtr<IUnknown> object = PropertiesClip();
    if (!object) return;
    CComQIPtr<IKeyedValues> values(object);
    CClipPropertiesDlg dialog;
    // The old name and path are kept so that the changes can be detected after the dialog closes.
    const std::string oldName = ReadText(values, kNameKey), oldPath = ReadText(values, kPathKey);
    dialog.m_strTitle = oldName;
    dialog.m_strPath = oldPath;
    if (dialog.DoModal() != IDOK) return;
    CComQIPtr<IWaveSource> source(object);
    CAudioDocHost& host = GetAudioDocHost();
    // A new path is handled in one of three ways: the clip has audio of its own, the old file
    // exists and is moved, or the new path is opened as the clip's file.
    if (dialog.m_strPath != oldPath) {
        const std::string& path = dialog.m_strPath;
        VARIANT_BOOL hasFile = VARIANT_FALSE;
        if (source) source->HasFile(&hasFile);
        std::error_code ec;
        // HasFile is queried only when there is a source; without a source this branch is skipped.
        if (source && hasFile == VARIANT_FALSE) {
            // Audio of its own (edited, recorded): the path only names where it is saved.
            WriteText(values, kPathKey, path);
        } else if (!oldPath.empty() && std::filesystem::exists(oldPath, ec)) {
            // Never over another file; the clip's own file stays where it is on failure.
            if (!sessionedit::MoveFileNoReplace(oldPath, path)) {
                // On a failed move the dialog's name change is dropped as well, because the method
                // returns here.
                host.ShowMessageText(IDS_CANNOT_MOVE, FormatText(LoadResString(IDS_CANNOT_MOVE), {path}));
                return;
            }
            WriteText(values, kPathKey, path);
        } else if (source) {
            // Reached when the old path is empty or its file does not exist.
            CComQIPtr<IFileSource> file(source);
            if (!file || file->OpenFile(PathBstr(path)) != S_OK) {
                // The source keeps a path it could not open; the clip keeps the old one.
                WriteText(values, kPathKey, oldPath);
                host.ShowMessageText(IDS_CANNOT_LOAD, FormatText(LoadResString(IDS_CANNOT_LOAD), {path}));
                return;
            }
            // The opened source is registered with the document.
            if (CMultitrackDoc* doc = GetMultitrackDoc()) doc->AddSource(source);
        }
    }
    // The name is written only after the path has been handled, so a failed path change keeps the
    // old name too.
    if (dialog.m_strTitle != oldName) WriteText(values, kNameKey, dialog.m_strTitle);
    // No undo step (the file has moved on disk already), but the session must be saved.
    if (dialog.m_strTitle != oldName || ReadText(values, kPathKey) != oldPath)
        if (CMultitrackDoc* doc = GetMultitrackDoc()) doc->SetModifiedFlag(true);
    // The mixer is notified even when nothing changed.
    FireMixer(1);
}

void CMultitrackView::OpenClipInEditor(IUnknown* object) {
    // Only wave sources can be opened; other objects are ignored.
    CComQIPtr<IWaveSource> source(object);
    if (!source) return;
    CComQIPtr<IFileSource> file(source);
    VARIANT_BOOL missing = VARIANT_FALSE;
    CComQIPtr<IKeyedValues> values(source);
    // A missing file is reported with the clip's stored path instead of being opened.
    if (file && SUCCEEDED(file->IsMissing(&missing)) && missing != VARIANT_FALSE) {
        // Silence in place of a file that is not there is nothing to edit.
        const std::string path = ReadText(values, kPathKey);
        GetAudioDocHost().ShowMessageText(IDS_CANNOT_LOAD, FormatText(LoadResString(IDS_CANNOT_LOAD), {path}));
        return;
    }
    CComPtr<IUnknown> wave;
    // The source's wave must offer editing, otherwise nothing opens.
    source->GetWave(&wave);
    CComQIPtr<IEditableWave> editable(wave);
    if (!editable) return;
    // The editor window is titled with the clip's name and receives both the source and its
    // editable wave.
    GetAudioDocHost().OpenAudioData(ReadText(values, kNameKey), source, editable, 0xFFFF);
}

// ---- files, undo and redo --------------------------------------------------------------------------------------

void CMultitrackView::OnInsertFiles() {
    // Every chosen file goes onto the same track at the same cursor.
    CMultitrackDoc* doc = GetMultitrackDoc();
    if (!doc || !m_pDisplay) return;
    std::vector<std::string> paths;
    if (!GetAudioDocHost().PromptForAudioFiles(paths, LoadResString(IDS_INSERT_AUDIO_FILE))) return;
    const LONGLONG cursor = GetCursor();
    const LONG track = GetSelectedTrack();
    LONGLONG length = 0;
    for (const std::string& path : paths) {
        // The length is reset for each file, so the cursor ends up moved by the last file's length
        // only. Example: files of 10000 and 20000 samples at cursor 500 leave the cursor at 20500.
        length = 0;
        doc->ImportFileAsClip(path, cursor, track, &length);
    }
    // If no file reports a length, the cursor stays where it was.
    SetCursor(cursor + length);
}

// Undoes or redoes the number of steps chosen on the undo bar, negative for undo, then resets that
// count. It is refused while a take runs.
void CMultitrackView::OnUndoRedo(bool redo) {
    CMultitrackDoc* doc = GetMultitrackDoc();
    if (!doc || IsRecording()) return;
    // The count is shared with the undo bar and reset after each use.
    const int steps = CUndoBar::GetStepCount();
    doc->UndoRedo(redo ? steps : -steps);
    CUndoBar::ResetStepCount();
}

// The menu text shows the last description in the list, or an empty one. The item is disabled when
// the list is empty or while a take runs.
void CMultitrackView::OnUpdateUndoRedo(CCmdUI* ui, bool redo) {
    CMultitrackDoc* doc = GetMultitrackDoc();
    std::vector<std::string> list;
    if (doc) redo ? doc->GetRedoDescriptions(list) : doc->GetUndoDescriptions(list);
    // The resource string takes the description as its single argument.
    ui->SetText(FormatText(LoadResString(redo ? IDS_REDO_TEXT : IDS_UNDO_TEXT), {list.empty() ? "" : list.back()}));
    ui->Enable(!list.empty() && !IsRecording());
}
