/*
 * Keeps a report list in step with the anchor list of the active view's document, which is either
 * a wave view's audio document or a session's mixer. Refill either rebuilds every row or, when the
 * same list and time format are still shown and the list can give a change mark, patches only the
 * keys changed since the stored mark. Update does that patching and assumes records_ is ordered by
 * key, the order the list walks them in. Delete and rename from the list go through Bracket, which
 * opens and closes one undo step on the mixer or the wave and then starts the refresh that brings
 * the change back into the pane.
 */
#include "shell/AnchorBar.h"

#include <algorithm>

#include "editor/AudioDoc.h"
#include "common/TimeString.h"
#include "editor/WaveView.h"
#include "multitrack/MultitrackDoc.h"
#include "platform/ui/Resources.h"
#include "shell/SonavelleApp.h"

namespace {

constexpr int kListId = 100;
enum : UINT {
    IDS_NAME = 174,
    IDS_POSITION = 181,
    IDS_COLUMN_START = 175,
    IDS_COLUMN_END = 176,
    IDS_DURATION = 406,
    IDS_SAMPLER_LOOP = 561,
    IDS_DELETE_MARKER = 153,
    IDS_DELETE_REGION = 186,
    IDS_RENAME_MARKER = 184,
    IDS_RENAME_REGION = 185,
};

CMultitrackView* SessionViewOf(CView* view) { return dynamic_cast<CMultitrackView*>(view); }

// `text` (set up for the document) as the time of `position`.
const std::string& Time(CTimeString& text, std::int64_t position) {
    text.Format(position);
    return text;
}

}  // namespace

int CAnchorBar::OnCreate() {
    if (CDockablePane::OnCreate() == -1) return -1;
    if (!list_.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_EDITLABELS | LVS_OWNERDATA, RECT{}, this, kListId)) return -1;
    list_.InsertColumn(0, LoadResString(IDS_NAME), 150);
    // A time column takes the widest time text ("00:00:04:123" cut to "00:00:04:…" at 80).
    const int time = std::max(80, list_.GetStringWidth("00:00:00:000") + 20);
    // Markers get name and position; regions get name, start, end and duration, matching the texts
    // RowOf builds, so markers_ must be set before the window exists.
    if (markers_) {
        list_.InsertColumn(1, LoadResString(IDS_POSITION), time);
    } else {
        list_.InsertColumn(1, LoadResString(IDS_COLUMN_START), time);
        list_.InsertColumn(2, LoadResString(IDS_COLUMN_END), time);
        list_.InsertColumn(3, LoadResString(IDS_DURATION), time);
    }
    list_.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    ON_MESSAGE(WM_NOTIFY, OnNotify);
    return 0;
}

void CAnchorBar::OnSize(UINT type, int cx, int cy) {
    CDockablePane::OnSize(type, cx, cy);
    if (list_.GetSafeHwnd()) list_.MoveWindow(0, 0, cx, cy);
}

void CAnchorBar::OnDestroy() {
    // Unregisters from the application, then drops the view pointer and the references kept for
    // comparing fills.
    if (CSonavelleApp* app = GetSonavelleApp()) app->RemoveViewLink(this);
    view_ = nullptr;
    shown_.Release();
    shownMark_.Release();
    CDockablePane::OnDestroy();
}

void CAnchorBar::SetActiveView(CView* view) {
    view_ = view;
    Refill();
}

void CAnchorBar::OnActiveDocumentChanged() { Refill(); }

CWaveView* CAnchorBar::WaveView() const { return dynamic_cast<CWaveView*>(view_); }

CComPtr<IAnchorList> CAnchorBar::AnchorList() const {
    // A session view's mixer is tried first, then the wave view's document wave; any other view,
    // or an object without IAnchorList, gives null.
    if (CMultitrackView* session = SessionViewOf(view_)) {
        CComQIPtr<IAnchorList> anchors(session->GetMixer());
        return CComPtr<IAnchorList>(anchors);
    }
    CWaveView* wave = WaveView();
    CAudioDoc* doc = wave ? wave->GetAudioDoc() : nullptr;
    CComQIPtr<IAnchorList> anchors(doc ? doc->GetWave() : nullptr);
    return CComPtr<IAnchorList>(anchors);
}

// When neither view has a document, setup stays as it was constructed; Refill ignores the result
// and formats with that default.
bool CAnchorBar::InitTimeString(CTimeString& setup) const {
    if (CWaveView* wave = WaveView(); wave && wave->GetAudioDoc()) {
        wave->GetAudioDoc()->InitTimeString(setup);
        return true;
    }
    if (auto* session = dynamic_cast<CMultitrackView*>(view_); session && session->GetMultitrackDoc()) {
        session->GetMultitrackDoc()->InitTimeString(setup);
        return true;
    }
    return false;
}

bool CAnchorBar::RowOf(IAnchorList* anchors, LONGLONG key, CTimeString& time, Row* row) const {
    CComPtr<IBaseAnchor> anchor;
    if (FAILED(anchors->GetAt(key, &anchor)) || !anchor) return false;
    CLSID type{};
    anchor->GetClassID(&type);
    CComQIPtr<IRegion> region(anchor);
    // The markers pane keeps only anchors whose class is the marker's, while the regions pane
    // keeps any anchor answering IRegion, sampler loops included.
    if (markers_ ? type != CLSID_Marker : !region) return false;
    anchor->GetPosition(&row->position);
    row->texts.clear();
    row->texts.reserve(region ? 4 : 2);
    // Sampler loops show a fixed resource name instead of their own.
    if (type == CLSID_SamplerLoop) {
        row->texts.push_back(LoadResString(IDS_SAMPLER_LOOP));
    } else {
        BSTR text = nullptr;
        // The string from GetName is owned here and freed after conversion.
        anchor->GetName(&text);
        row->texts.push_back(BstrToUtf8(text));
        SysFreeString(text);
    }
    row->texts.push_back(Time(time, row->position));
    if (region) {
        LONGLONG length = 0;
        region->GetLength(&length);
        // Example: a region at 1000 with length 500 shows start 1000, end 1500 and duration 500,
        // each formatted as a time.
        row->texts.push_back(Time(time, row->position + length));
        row->texts.push_back(Time(time, length));
    }
    return true;
}

void CAnchorBar::ShowRow(int item, const Row& row) {
    // Only cells whose text differs are rewritten; matching cells are left untouched.
    for (std::size_t c = 0; c < row.texts.size(); ++c)
        if (list_.GetItemText(item, int(c)) != row.texts[c]) list_.SetItemText(item, int(c), row.texts[c]);
}

void CAnchorBar::Refill() {
    CComPtr<IAnchorList> anchors = AnchorList();
    CTimeString time;
    InitTimeString(time);
    // Every setting that changes a time text; a change to any one of them forces a full fill.
    const std::vector<std::int64_t> format{time.m_mode, time.m_sampleRate, time.m_beatsPerBar, time.m_samplesPerBeat};
    CComQIPtr<IAnchorListDiff> diff(anchors);
    CComPtr<IUnknown> mark;
    // A list without IAnchorListDiff gives no mark, and without a mark the pane always refills in
    // full.
    if (diff) diff->GetMark(&mark);
    // The same list in the same time format: only the rows of anchors that changed since
    // the last fill (a full fill of 100 000 rows takes a long moment). Rows go in one by
    // one, each moving those below it, so when most anchors changed (an effect that
    // moved them all) a full fill is the cheaper way.
    CSafeArray changed;
    // Example: with 3200 rows the limit is 64 + 3200/16 = 264 changed keys. More than that, a
    // failed query, another list or another format all lead to a full fill.
    if (anchors && anchors == shown_ && format == format_ && shownMark_ && mark &&
        SUCCEEDED(diff->GetChangedKeys(shownMark_, &changed)) && changed.size() <= 64 + records_.size() / 16) {
        const LONGLONG* keys = changed.data<LONGLONG>();
        for (ULONG i = 0; i < changed.size(); ++i) Update(anchors, keys[i], time);
        // Advancing the mark makes the next diff start from the state just shown.
        shownMark_ = mark;
        return;
    }
    // The shown list, mark and format are recorded even when there is no list, so a later list
    // compares unequal and is filled in full.
    records_.clear();
    list_.DeleteAllItems();
    shown_ = anchors;
    shownMark_ = mark;
    format_ = format;
    if (!anchors) return;
    LONGLONG key = 0;
    // Key 0 ends the walk. Anchors RowOf rejects get no row; the others are appended in walk order
    // with their key as item data, and records_ follows the same order.
    for (anchors->GetHeadPosition(&key); key != 0; anchors->GetNext(&key)) {
        Row row;
        if (!RowOf(anchors, key, time, &row)) continue;
        records_.push_back(Record{key, row.position});
        list_.InsertRow(list_.GetItemCount(), std::move(row.texts), std::intptr_t(key));
    }
}

// Rows go in the order of their keys, as the list walks them.
void CAnchorBar::Update(IAnchorList* anchors, LONGLONG key, CTimeString& time) {
    // Binary search for the key's place. The index serves both records_ and the list, because the
    // two are kept row for row in step.
    auto at = std::lower_bound(records_.begin(), records_.end(), key,
                               [](const Record& r, LONGLONG k) { return r.key < k; });
    const int item = int(at - records_.begin());
    const bool shown = at != records_.end() && at->key == key;
    Row row;
    // An anchor that is gone, or now belongs to the other pane, loses its row if it had one.
    if (!RowOf(anchors, key, time, &row)) {
        if (shown) {
            records_.erase(at);
            list_.DeleteItem(item);
        }
        return;
    }
    if (shown) {
        at->position = row.position;
        ShowRow(item, row);
    } else {
        // A new key goes in at its sorted place, shifting the rows below it down by one.
        records_.insert(at, Record{key, row.position});
        list_.InsertRow(item, std::move(row.texts), std::intptr_t(key));
    }
}

CComPtr<IBaseAnchor> CAnchorBar::AnchorAt(int item) {
    CComPtr<IAnchorList> anchors = AnchorList();
    CComPtr<IBaseAnchor> anchor;
    // An out-of-range row or a missing list gives null without a refill; callers then do nothing.
    if (!anchors || item < 0 || item >= list_.GetItemCount()) return anchor;
    if (FAILED(anchors->GetAt(LONGLONG(list_.GetItemData(item)), &anchor)) || !anchor) {
        // The document changed without telling the pane: show what is there now.
        anchor.Release();
        Refill();
    }
    return anchor;
}

bool CAnchorBar::MayEdit() const {
    // A session is always editable from this pane; a wave view only while CanChangeWave allows it.
    if (SessionViewOf(view_)) return true;
    CWaveView* wave = WaveView();
    return wave && wave->CanChangeWave();
}

// With begin true it opens an undo step described by the string resource. With begin false it
// closes that step, ignores the id and starts the refresh. Calls must come in pairs around one
// edit, with the active view unchanged between them.
void CAnchorBar::Bracket(UINT descriptionId, bool begin) {
    if (CMultitrackView* session = SessionViewOf(view_)) {
        IMixer* mixer = session->GetMixer();
        if (!mixer) return;
        if (begin) {
            mixer->BeginEdit(1, CComBSTR(LoadResString(descriptionId)));
        } else {
            mixer->EndEdit();
            // The session's display passes this on to the view, which refreshes both panes.
            mixer->FireEvent(1, mixer);
        }
        return;
    }
    CWaveView* wave = WaveView();
    IEditableWave* target = wave && wave->GetAudioDoc() ? wave->GetAudioDoc()->GetWave() : nullptr;
    if (!target) return;
    if (begin) {
        CComBSTR text(LoadResString(descriptionId));
        target->BeginEdit(1, text);
    } else {
        target->EndEdit();
        // The document tells its views and, through the active one, both panes.
        wave->GetAudioDoc()->UpdateAllViews(nullptr, CAudioDoc::kHintInfo);
    }
}

LRESULT CAnchorBar::OnNotify(WPARAM, LPARAM lParam) {
    auto* nm = reinterpret_cast<NMLISTVIEW*>(lParam);
    // Notifications from any window other than the list are ignored.
    if (!nm || nm->hdr.hwndFrom != list_.GetSafeHwnd()) return 0;
    switch (nm->hdr.code) {
    case NM_CLICK:
        OnClick();
        return 1;
    case LVN_KEYDOWN:
        // Returning 1 marks the key as handled by the pane.
        return OnListKeyDown(nm->wVKey) ? 1 : 0;
    case LVN_BEGINLABELEDIT:
        // Returning 1 refuses the label edit when there is no anchor list or editing is not
        // allowed now.
        return AnchorList() && MayEdit() ? 0 : 1;
    case LVN_ENDLABELEDIT:
        // Returning 1 keeps the new label; a null text gives 0.
        return nm->text && OnEndLabelEdit(nm->iItem, *nm->text) ? 1 : 0;
    default:
        return 0;
    }
}

void CAnchorBar::OnClick() {
    const int item = list_.GetSelectionMark();
    if (item < 0) return;
    CComPtr<IBaseAnchor> anchor = AnchorAt(item);
    if (!anchor) return;
    LONGLONG position = 0, length = 0;
    anchor->GetPosition(&position);
    // A marker keeps length 0, so its selection collapses onto the cursor; a region at 1000 of
    // length 500 selects 1000 to 1500 with the cursor at 1000.
    if (CComQIPtr<IRegion> region(anchor); region) region->GetLength(&length);
    if (CWaveView* wave = WaveView(); wave && wave->GetDisplay()) {
        IWaveDisplayCtrl* display = wave->GetDisplay();
        display->SetSelectionStart(position);
        display->SetSelectionEnd(position + length);
        display->SetCursor(position);
    } else if (CMultitrackView* session = SessionViewOf(view_)) {
        session->SetCursor(position);
    }
}

bool CAnchorBar::OnListKeyDown(UINT key) {
    CComPtr<IAnchorList> anchors = AnchorList();
    if (!anchors) return false;
    if (key == VK_DELETE) {
        // All keys are read first and then removed inside one undo step, so one undo brings back
        // every deleted entry.
        const std::vector<int> selected = list_.GetSelectedItems();
        // True even when nothing is deleted, so the key still counts as handled.
        if (selected.empty() || !MayEdit()) return true;
        std::vector<LONGLONG> keys;
        for (int item : selected) keys.push_back(LONGLONG(list_.GetItemData(item)));
        Bracket(markers_ ? IDS_DELETE_MARKER : IDS_DELETE_REGION, true);
        for (LONGLONG k : keys) anchors->RemoveAt(k);
        Bracket(0, false);
        return true;
    }
    if (key == VK_F2) {
        if (list_.GetSelectionMark() >= 0 && MayEdit()) list_.EditLabel(list_.GetSelectionMark());
        return true;
    }
    return false;
}

bool CAnchorBar::OnEndLabelEdit(int item, const std::string& text) {
    // The new name is set inside its own undo step, and true accepts the label in the list.
    if (!MayEdit()) return false;
    CComPtr<IBaseAnchor> anchor = AnchorAt(item);
    if (!anchor) return false;
    Bracket(markers_ ? IDS_RENAME_MARKER : IDS_RENAME_REGION, true);
    CComBSTR name(text);
    anchor->SetName(name);
    Bracket(0, false);
    return true;
}

bool CAnchorBar::PreTranslateMessage(MSG* msg) {
    CWaveView* wave = WaveView();
    CMultitrackView* session = SessionViewOf(view_);
    // The display that the wheel and keys go to is the wave view's or the session's. With neither,
    // or while a label is being edited, the pane handles messages as usual.
    CWnd* display = wave ? &wave->GetDisplayWindow() : session ? &session->GetDisplayWindow() : nullptr;
    if (!display || !display->GetSafeHwnd() || list_.IsEditingLabel()) return CDockablePane::PreTranslateMessage(msg);
    if (msg->message == WM_MOUSEWHEEL) {
        // Wheel messages go to the display and are never handled by the list.
        display->SendMessage(msg->message, msg->wParam, msg->lParam);
        return true;
    }
    // Delete and F2 are the list's (Delete would otherwise delete audio); the keys it moves
    // with stay with it too (the frame leaves them to a focused list). Every other key
    // goes on to the frame's keys, which act on the view.
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_DELETE || msg->wParam == VK_F2)) {
        list_.PeerKeyDown(UINT(msg->wParam));
        return true;
    }
    return CDockablePane::PreTranslateMessage(msg);
}
