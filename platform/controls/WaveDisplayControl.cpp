/*
 * A wave editor display: it keeps a model of view, selection, cursor and channel mask in step with
 * a COM wave, turns mouse and key input into model changes, plays or scrubs the wave, and reports
 * changes to the host and to followers of its link. Each change takes a Snapshot, alters model_,
 * then calls Changed, which compares the two, fires the changing and changed events, notifies
 * followers and repaints. Sync pulls length, rate, channels and, when asked, the markers from the
 * wave before most operations. Playback and scrubbing run on one worker thread that reads the
 * wave's data and writes to the driver's sink. The UI thread polls the position in Tick and stops
 * the worker through stop_ and by closing the sink.
 */
#include "platform/controls/WaveDisplayControl.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

using namespace wavedisplay;

namespace {

// At 44 100 Hz one block is about 93 ms of sound.
constexpr int kPlayBlock = 4096;  // frames per write of the playback worker

// Until SetKeyStateQuery installs a query, every key reads as up, so Shift and Control never take
// part in key handling.
bool NoKeyState(unsigned) { return false; }
bool (*gKeyState)(unsigned) = &NoKeyState;
bool KeyDown(unsigned vk) { return gKeyState(vk); }

// Guards the drag map below, which OfferDrag and TakeDrag may reach from any thread.
std::mutex gDragMutex;
// The map is created on first use behind a function-local pointer, so it is not torn down with
// other statics; OfferDrag clears it first, so it holds at most one entry.
std::map<std::uint64_t, std::pair<CComPtr<IUnknown>, LONG>>& Drags() {
    static auto* drags = new std::map<std::uint64_t, std::pair<CComPtr<IUnknown>, LONG>>;
    return *drags;
}

}  // namespace

// ---- reading the wave for drawing ---------------------------------------------------------

class WaveDisplayControl::Source final : public IWaveSource {
public:
    // Each pointer queries its interface from the assigned wave and is null when the wave does not
    // offer it; Peaks then fails for lack of the editable interface, Samples for lack of the data
    // interface.
    CComQIPtr<IEditableWave> wave;
    CComQIPtr<IWaveData> data;

    // Fills out with two floats per column and channel, e.g. 800 columns in stereo give 3200
    // floats; the safe array is kept and reused while that count stays the same.
    bool Peaks(FrameRange range, int columns, int channels, float* out) override {
        if (!wave || columns <= 0) return false;
        const ULONG n = ULONG(columns) * ULONG(channels) * 2;
        if (!peaks_.get() || peaks_.size() != n) peaks_ = CSafeArray(VT_R4, n);
        if (FAILED(wave->GetPeaks(range.start, range.end, peaks_))) return false;
        std::copy_n(peaks_.data<float>(), n, out);
        return true;
    }

    // Each call opens its own read cursor, seeks and reads count × channels floats; the cursor is
    // closed even when the seek or read failed, and out is written only on success.
    bool Samples(std::int64_t first, std::int64_t count, int channels, float* out) override {
        if (!data || count <= 0) return false;
        LONGLONG cursor = 0;
        if (FAILED(data->Open(&cursor))) return false;
        CSafeArray block(VT_R4, ULONG(count) * ULONG(channels));
        const bool ok = SUCCEEDED(data->Seek(cursor, first)) && SUCCEEDED(data->Read(cursor, block));
        data->Close(cursor);
        if (ok) std::copy_n(block.data<float>(), std::size_t(count) * std::size_t(channels), out);
        return ok;
    }

private:
    CSafeArray peaks_;
};

// ---- the link the time ruler follows --------------------------------------------------------

class WaveDisplayControl::Link final : public IWaveDisplayLink {
public:
    // The link has no reference count of its own: AddRef, Release and any other interface query go
    // to the owning control, so it acts as one more face of the same object.
    explicit Link(WaveDisplayControl* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IWaveDisplayLink) {
            *out = static_cast<IWaveDisplayLink*>(this);
            AddRef();
            return S_OK;
        }
        return owner_->QueryInterface(iid, out);
    }
    ULONG AddRef() override { return owner_->AddRef(); }
    ULONG Release() override { return owner_->Release(); }
    HRESULT GetVisibleRange(LONGLONG* start, LONGLONG* end) override {
        if (!start || !end) return E_POINTER;
        *start = owner_->model_.View().start;
        *end = owner_->model_.View().end;
        return S_OK;
    }
    HRESULT GetSelectionRange(LONGLONG* start, LONGLONG* end) override {
        if (!start || !end) return E_POINTER;
        *start = owner_->model_.Selection().start;
        *end = owner_->model_.Selection().end;
        return S_OK;
    }
    HRESULT GetCursorPosition(LONGLONG* frame) override { return owner_->GetCursor(frame); }
    HRESULT GetSampleRate(LONG* rate) override {
        if (!rate) return E_POINTER;
        *rate = owner_->rate_;
        return S_OK;
    }
    // A follower already in the list is not added twice; followers are kept as raw pointers with
    // no reference taken, so each has to remove itself before it goes away.
    HRESULT AddFollower(IWaveDisplayFollower* f) override {
        if (!f) return E_INVALIDARG;
        if (std::find(followers.begin(), followers.end(), f) == followers.end()) followers.push_back(f);
        return S_OK;
    }
    // Removing a follower that is not in the list does nothing and still succeeds.
    HRESULT RemoveFollower(IWaveDisplayFollower* f) override {
        followers.erase(std::remove(followers.begin(), followers.end(), f), followers.end());
        return S_OK;
    }
    void Notify() {
        // A follower may remove itself while being told.
        const std::vector<IWaveDisplayFollower*> copy = followers;
        // Each follower is checked against the live list before it is told, so one removed by an
        // earlier follower's call is skipped.
        for (IWaveDisplayFollower* f : copy)
            if (std::find(followers.begin(), followers.end(), f) != followers.end()) f->DisplayChanged();
    }
    std::vector<IWaveDisplayFollower*> followers;

private:
    // Not owned: the control owns this link through link_.
    WaveDisplayControl* owner_;
};

// ---- construction ----------------------------------------------------------------------------

WaveDisplayControl::WaveDisplayControl() : link_(std::make_unique<Link>(this)), source_(std::make_unique<Source>()) {}

// stop_ is set before the join so the worker's loop ends at its next check.
WaveDisplayControl::~WaveDisplayControl() {
    stop_ = true;
    JoinWorker();
}

// Hands out the link's interface pointer, whose reference counting goes to this control.
bool WaveDisplayControl::QueryInterfaceExtra(REFIID iid, void** out) {
    if (iid == IID_IWaveDisplayLink) {
        *out = static_cast<IWaveDisplayLink*>(link_.get());
        return true;
    }
    return ControlImpl::QueryInterfaceExtra(iid, out);
}

// ---- state and events ----------------------------------------------------------------------------

WaveDisplayControl::Snapshot WaveDisplayControl::Take() const {
    // No anchors: nothing compares them, and a wave may hold 100 000.
    return Snapshot{model_.Selection(), model_.View(), model_.Cursor(), model_.ChannelMask()};
}

// Each 64-bit frame goes out as a high and a low 32-bit half, start first: 5 000 000 000 becomes 1
// and 705 032 704.
void WaveDisplayControl::FireRange(DISPID id, FrameRange r) {
    Fire(id, {CComVariant(HighPart(r.start)), CComVariant(LowPart(r.start)), CComVariant(HighPart(r.end)),
              CComVariant(LowPart(r.end))});
}

// Compares the snapshot with the model. A changed view fires VIEWCHANGING with the old range and
// then VIEWCHANGED with the new one. A changed selection fires SELECTIONCHANGING only for user
// input, and SELECTIONCHANGED only outside a gesture. Any change of view, selection, cursor or
// mask notifies followers, and the control is always repainted.
void WaveDisplayControl::Changed(const Snapshot& before, Origin origin) {
    const bool inGesture = model_.Active() != WaveDisplayModel::Gesture::None;
    const bool viewChanged = !(before.view == model_.View());
    const bool selChanged = !(before.selection == model_.Selection());
    if (viewChanged) {
        // Playback scrolling skips the changing event. Within a gesture it fires once: the flag
        // becomes true after the first firing and is cleared at button down. A drag that scrolls
        // three times fires VIEWCHANGING once and VIEWCHANGED three times.
        if (origin != Origin::Playback && !(inGesture && viewChangingFired_)) {
            FireRange(DISPID_WAVE_EVENT_VIEWCHANGING, before.view);
            viewChangingFired_ = inGesture;
        }
        FireRange(DISPID_WAVE_EVENT_VIEWCHANGED, model_.View());
    }
    if (selChanged) {
        // Host and playback changes of the selection fire only the changed event.
        if (origin == Origin::User && !(inGesture && selectionChangingFired_)) {
            FireRange(DISPID_WAVE_EVENT_SELECTIONCHANGING, before.selection);
            selectionChangingFired_ = inGesture;
        }
        // A drag reports its result when the mouse is released.
        if (!inGesture) FireRange(DISPID_WAVE_EVENT_SELECTIONCHANGED, model_.Selection());
    }
    // A change of only the cursor or the mask reaches followers without firing any host event.
    if (viewChanged || selChanged || before.cursor != model_.Cursor() || before.mask != model_.ChannelMask())
        link_->Notify();
    Invalidate();
}

// With no wave, length, rate and channels read as zero. A new length is reported with playback
// origin, so no changing event fires for it. Markers are read only when anchors is true.
void WaveDisplayControl::Sync(bool anchors) {
    model_.SetSize(Size().cx, Size().cy);
    LONGLONG length = 0;
    LONG rate = 0;
    SHORT channels = 0;
    if (data_) {
        data_->GetLength(&length);
        data_->GetFormat(&rate, &channels);
    }
    rate_ = rate;
    model_.SetChannels(channels);
    // E.g. a recording that grows the wave from 1000 to 5000 frames lands here, and whatever
    // SetLength does to view or selection is reported.
    if (length != model_.Length()) {
        const Snapshot before = Take();
        model_.SetLength(length);
        Changed(before, Origin::Playback);
    }
    // Markers: not while one is being dragged (the drag owns its position). Read where
    // they are drawn or hit, not on every call of the host: a wave may hold 100 000.
    if (!anchors || model_.Active() == WaveDisplayModel::Gesture::MoveAnchor) return;
    // Those it can draw or hit: flags and names reach in from a little before the view.
    model_.SetAnchors(anchorMarks_.Shown(anchors_, AnchorColumns{model_.Axis(), WaveDisplayModel::kNameReach}));
}

namespace {
// Which marks a picture shows: a marker takes its column.
class ShownColumns {
public:
    // taken_ has one slot per pixel from -reachLeft up to the width, e.g. width 800 and reach 40
    // give 840 slots, and a marker at pixel -10 takes slot 30. With no columns given, every mark
    // is shown.
    explicit ShownColumns(std::optional<AnchorColumns> shown)
        : shown_(shown), taken_(shown ? std::size_t(shown->axis.Width() + shown->reachLeft) : 0) {}
    // Regions pass when their end reaches at least -reachLeft and their start lies before the
    // view's end; they take no column. Point markers are first-come: only the first one in each
    // column is kept, so the order of the calls decides which one is shown.
    bool operator()(const AnchorMark& m) {
        if (!shown_) return true;
        const TimeAxis& axis = shown_->axis;
        if (m.region)
            return axis.PixelOf(m.position + m.length) >= -shown_->reachLeft && m.position < axis.View().end;
        const int x = axis.PixelOf(m.position) + shown_->reachLeft;
        // Columns left of the reach, right of the width, or already taken hide the marker.
        if (x < 0 || std::size_t(x) >= taken_.size() || taken_[std::size_t(x)]) return false;
        taken_[std::size_t(x)] = true;
        return true;
    }

private:
    std::optional<AnchorColumns> shown_;
    std::vector<bool> taken_;
};

// The mark of the anchor under `key`, its name only when `named`; false when there is none.
bool ReadMark(IAnchorList* anchors, LONGLONG key, AnchorMark* m, bool named) {
    // On failure m is left untouched. The position is read without a check; an anchor that is also
    // a region gets its length and the region flag.
    CComPtr<IBaseAnchor> a;
    if (FAILED(anchors->GetAt(key, &a)) || !a) return false;
    m->key = key;
    a->GetPosition(&m->position);
    if (CComQIPtr<IRegion> region(a); region) {
        region->GetLength(&m->length);
        m->region = true;
    }
    // The name is read only when asked for, and the string is freed once it has been converted.
    BSTR name = nullptr;
    if (named && SUCCEEDED(a->GetName(&name))) {
        m->name = BstrToUtf8(name);
        SysFreeString(name);
    }
    return true;
}

// Looks the anchor up again by key and sets only the name; any failure leaves the name as it was.
void NameMark(IAnchorList* anchors, AnchorMark* m) {
    CComPtr<IBaseAnchor> a;
    BSTR name = nullptr;
    if (SUCCEEDED(anchors->GetAt(m->key, &a)) && a && SUCCEEDED(a->GetName(&name))) {
        m->name = BstrToUtf8(name);
        SysFreeString(name);
    }
}
}  // namespace

// Walks the list from its head until the position becomes 0. Names are fetched only for marks that
// pass the column filter, so hidden markers cost no string conversion. A null list gives an empty
// vector.
std::vector<AnchorMark> ReadAnchorMarks(IAnchorList* anchors, std::optional<AnchorColumns> shown) {
    std::vector<AnchorMark> marks;
    if (!anchors) return marks;
    ShownColumns showable(shown);
    LONGLONG pos = 0;
    anchors->GetHeadPosition(&pos);
    // The guard ends the walk after 100 000 entries even when GetNext never reaches 0.
    for (int guard = 0; pos != 0 && guard < 100000; ++guard) {
        AnchorMark m;
        if (ReadMark(anchors, pos, &m, false) && showable(m)) {
            NameMark(anchors, &m);
            marks.push_back(std::move(m));
        }
        if (FAILED(anchors->GetNext(&pos))) break;
    }
    return marks;
}

// Without the diff interface or a change mark, the cache is dropped and the list is read directly.
// Otherwise marks_ holds every named anchor and is brought up to date from the keys changed since
// the mark of the last call.
std::vector<AnchorMark> AnchorMarkCache::Shown(IAnchorList* anchors, const AnchorColumns& shown) {
    CComQIPtr<IAnchorListDiff> diff(anchors);
    CComPtr<IUnknown> mark;
    // Dropping list_ and mark_ as well means the next call with diff support reads the whole list
    // anew.
    if (!diff || FAILED(diff->GetMark(&mark))) {
        list_.Release();
        mark_.Release();
        marks_.clear();
        return ReadAnchorMarks(anchors, shown);
    }
    CSafeArray changed;
    // Changes go in mark by mark, each moving those after it: many at once read anew.
    if (anchors == list_ && mark_ && SUCCEEDED(diff->GetChangedKeys(mark_, &changed)) &&
        changed.size() <= 64 + marks_.size() / 16) {
        const LONGLONG* keys = changed.data<LONGLONG>();
        for (ULONG i = 0; i < changed.size(); ++i) {
            // The search by key needs marks_ sorted by ascending key; the inserts below keep that
            // order.
            auto at = std::lower_bound(marks_.begin(), marks_.end(), keys[i],
                                       [](const AnchorMark& m, LONGLONG k) { return m.key < k; });
            const bool held = at != marks_.end() && at->key == keys[i];
            AnchorMark m;
            // A key that no longer reads is dropped from the cache; a cached key is replaced, and
            // a new one is inserted at its sorted place.
            if (!ReadMark(anchors, keys[i], &m, true)) {
                if (held) marks_.erase(at);
            } else if (held) {
                *at = std::move(m);
            } else {
                marks_.insert(at, std::move(m));
            }
        }
    } else {
        // A full read takes every anchor with its name and remembers the list, so the next call
        // can use its changes.
        marks_.clear();
        LONGLONG pos = 0;
        anchors->GetHeadPosition(&pos);
        while (pos != 0) {
            AnchorMark m;
            if (ReadMark(anchors, pos, &m, true)) marks_.push_back(std::move(m));
            if (FAILED(anchors->GetNext(&pos))) break;
        }
        list_ = anchors;
    }
    // In both branches the mark from the start of this call becomes the base for the next change
    // list.
    mark_ = mark;
    std::vector<AnchorMark> out;
    // The column filter runs over the cached marks, whose names are already filled in.
    ShownColumns showable(shown);
    for (const AnchorMark& m : marks_)
        if (showable(m)) out.push_back(m);
    return out;
}

// ---- IWaveDisplayCtrl: positions ------------------------------------------------------------

HRESULT WaveDisplayControl::GetSelectionStart(LONGLONG* frame) {
    // The getters do not Sync and report the model as it stands.
    if (!frame) return E_POINTER;
    *frame = model_.Selection().start;
    return S_OK;
}

// Each setter first Syncs so the model works against the wave's current length and size, then goes
// through Changed with host origin; that origin fires no SELECTIONCHANGING.
HRESULT WaveDisplayControl::SetSelectionStart(LONGLONG frame) {
    Sync();
    const Snapshot before = Take();
    model_.SetSelectionStart(frame);
    Changed(before, Origin::Host);
    return S_OK;
}

HRESULT WaveDisplayControl::GetSelectionEnd(LONGLONG* frame) {
    if (!frame) return E_POINTER;
    *frame = model_.Selection().end;
    return S_OK;
}

HRESULT WaveDisplayControl::SetSelectionEnd(LONGLONG frame) {
    Sync();
    const Snapshot before = Take();
    model_.SetSelectionEnd(frame);
    Changed(before, Origin::Host);
    return S_OK;
}

HRESULT WaveDisplayControl::GetViewStart(LONGLONG* frame) {
    if (!frame) return E_POINTER;
    *frame = model_.View().start;
    return S_OK;
}

HRESULT WaveDisplayControl::SetViewStart(LONGLONG frame) {
    Sync();
    const Snapshot before = Take();
    model_.SetViewStart(frame);
    Changed(before, Origin::Host);
    return S_OK;
}

HRESULT WaveDisplayControl::GetViewEnd(LONGLONG* frame) {
    if (!frame) return E_POINTER;
    *frame = model_.View().end;
    return S_OK;
}

HRESULT WaveDisplayControl::SetViewEnd(LONGLONG frame) {
    Sync();
    const Snapshot before = Take();
    model_.SetViewEnd(frame);
    Changed(before, Origin::Host);
    return S_OK;
}

// While playing, this reports the last polled play position rather than the model's cursor; the
// link's GetCursorPosition answers the same way.
HRESULT WaveDisplayControl::GetCursor(LONGLONG* frame) {
    if (!frame) return E_POINTER;
    *frame = playing_ ? playPosition_ : model_.Cursor();
    return S_OK;
}

HRESULT WaveDisplayControl::SetCursor(LONGLONG frame) {
    Sync();
    const Snapshot before = Take();
    model_.SetCursor(frame);
    Changed(before, Origin::Host);
    return S_OK;
}

// A null wave gives S_OK with a null result; otherwise the caller gets its own reference.
HRESULT WaveDisplayControl::GetWave(IUnknown** wave) {
    if (!wave) return E_POINTER;
    *wave = wave_;
    if (*wave) (*wave)->AddRef();
    return S_OK;
}

// Stops playback first, which puts the cursor back where playback began. Every interface is
// queried from the same object, and any it lacks stays null. A wave without the editable interface
// is still shown, but the call returns E_NOINTERFACE.
HRESULT WaveDisplayControl::SetWave(IUnknown* wave) {
    StopPlayback(false);
    wave_ = wave;
    editable_ = wave;
    data_ = wave;
    anchors_ = wave;
    source_->wave = wave;
    source_->data = wave;
    const Snapshot before = Take();
    // A new wave is shown whole, with the cursor at its start.
    model_.SetLength(0);
    Sync();
    model_.SetView({0, model_.Length()});
    // Markers are read only after the view covers the whole wave, so the column filter works on
    // the new view.
    Sync(true);
    model_.SetSelection({0, 0});
    model_.SetCursor(0);
    model_.SetChannelMask(model_.AllChannels());
    Changed(before, Origin::Host);
    return wave && !editable_ ? E_NOINTERFACE : S_OK;
}

HRESULT WaveDisplayControl::GetChannelMask(LONG* mask) {
    if (!mask) return E_POINTER;
    *mask = static_cast<LONG>(model_.ChannelMask());
    return S_OK;
}

// No Sync here; the mask goes to the model as given, and Changed tells followers.
HRESULT WaveDisplayControl::SetChannelMask(LONG mask) {
    const Snapshot before = Take();
    model_.SetChannelMask(static_cast<std::uint32_t>(mask));
    Changed(before, Origin::Host);
    return S_OK;
}

HRESULT WaveDisplayControl::GetZoomMode(VARIANT_BOOL* on) {
    if (!on) return E_POINTER;
    *on = model_.Mode() == EditMode::Zoom ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Turning zoom off returns to select only when zoom is the current mode, so turning it off in
// scrub mode leaves scrub mode as it is.
HRESULT WaveDisplayControl::SetZoomMode(VARIANT_BOOL on) {
    if (on)
        model_.SetMode(EditMode::Zoom);
    else if (model_.Mode() == EditMode::Zoom)
        model_.SetMode(EditMode::Select);
    Invalidate();
    return S_OK;
}

HRESULT WaveDisplayControl::GetScrubMode(VARIANT_BOOL* on) {
    if (!on) return E_POINTER;
    *on = model_.Mode() == EditMode::Scrub ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT WaveDisplayControl::SetScrubMode(VARIANT_BOOL on) {
    if (on)
        model_.SetMode(EditMode::Scrub);
    else if (model_.Mode() == EditMode::Scrub)
        model_.SetMode(EditMode::Select);
    Invalidate();
    return S_OK;
}

HRESULT WaveDisplayControl::GetLength(LONGLONG* frames) {
    if (!frames) return E_POINTER;
    // Syncs first, so a wave that changed behind the display reports its current length.
    Sync();
    *frames = model_.Length();
    return S_OK;
}

HRESULT WaveDisplayControl::ZoomIn() {
    Sync();
    const Snapshot before = Take();
    model_.ZoomIn();
    Changed(before, Origin::Host);
    return S_OK;
}

HRESULT WaveDisplayControl::ZoomOut() {
    Sync();
    const Snapshot before = Take();
    model_.ZoomOut();
    Changed(before, Origin::Host);
    return S_OK;
}

HRESULT WaveDisplayControl::GetVerticalZoom(LONG* percent) {
    if (!percent) return E_POINTER;
    *percent = model_.VerticalZoom();
    return S_OK;
}

HRESULT WaveDisplayControl::SetVerticalZoom(LONG percent) {
    model_.SetVerticalZoom(percent);
    Invalidate();
    return S_OK;
}

HRESULT WaveDisplayControl::SetGridLineCount(LONG count) {
    // E.g. 100 becomes 64 and -3 becomes 0.
    gridLines_ = std::clamp<LONG>(count, 0, 64);
    Invalidate();
    return S_OK;
}

HRESULT WaveDisplayControl::AllowChannelSelection(LONG allow) {
    model_.SetAllowChannelSelection(allow != 0);
    return S_OK;
}

HRESULT WaveDisplayControl::PlayFromCursor(LONG on) {
    playFromCursor_ = on != 0;
    return S_OK;
}

HRESULT WaveDisplayControl::PlaybackScrollMode(LONG mode) {
    // A mode outside 0–3 is refused and the current mode stays.
    if (mode < 0 || mode > 3) return E_INVALIDARG;
    scrollMode_ = static_cast<ScrollMode>(mode);
    return S_OK;
}

HRESULT WaveDisplayControl::EnableDragAndDrop(LONG enable) {
    model_.SetDragAndDrop(enable != 0);
    return S_OK;
}

HRESULT WaveDisplayControl::SetOutputDriver(IUnknown* driver) {
    // Held as a fallback; Driver drops it once the wave supplies its own driver.
    hostDriver_ = driver;
    return S_OK;
}

// ---- playback ------------------------------------------------------------------------------------

IAudioOutputDriver* WaveDisplayControl::Driver() {
    // Prefers the driver the wave itself supplies and falls back to the host's. The choice lands
    // in playDriver_, which StopPlayback releases, so each start asks again. The result is null
    // when neither is available.
    if (CComQIPtr<IWaveOutputDriverSource> src(wave_); src) {
        CComPtr<IUnknown> d;
        if (SUCCEEDED(src->GetOutputDriver(&d)) && d) {
            playDriver_ = CComQIPtr<IAudioOutputDriver>(d);
            if (playDriver_) {
                // The wave follows device changes; the host's driver, kept beside it,
                // would hold a replaced device open.
                hostDriver_.Release();
                return playDriver_;
            }
        }
    }
    playDriver_ = CComQIPtr<IAudioOutputDriver>(hostDriver_);
    return playDriver_;
}

// Returns S_FALSE when there is nothing to play, E_UNEXPECTED without a driver, and E_FAIL when
// the sink could not be opened. E.g. selection 1000–2000, cursor 1500 and play-from-cursor on:
// playback runs from 1500 within 1000–2000. With the cursor at 2500 it starts at 1000.
HRESULT WaveDisplayControl::Play(LONG selectionOnly, LONG loop) {
    Sync();
    StopPlayback(false);
    const std::int64_t length = model_.Length();
    if (!editable_ || length <= 0 || model_.Channels() <= 0) return S_FALSE;
    const FrameRange sel = model_.Selection();
    FrameRange range{0, length};
    std::int64_t from = 0;
    // With selectionOnly and nothing selected, the whole wave plays from the cursor.
    if (selectionOnly && !sel.Empty()) {
        range = sel;
        from = sel.start;
    } else if (selectionOnly) {
        from = model_.Cursor();  // nothing selected: from the cursor on
    } else if (playFromCursor_) {
        from = model_.Cursor();
    }
    // This applies in every case: a cursor inside the chosen range always overrides the start when
    // play-from-cursor is on.
    if (playFromCursor_ && model_.Cursor() >= range.start && model_.Cursor() < range.end) from = model_.Cursor();
    // A start at or past the range's end, e.g. a cursor at the wave's end, wraps to the range's
    // start.
    if (from >= range.end) from = range.start;
    if (!Driver()) return E_UNEXPECTED;
    StartPlayback(from, range, loop != 0);
    return playing_ ? S_OK : E_FAIL;
}

// The driver must also be a sink. A resolution other than 8, 16, 24 or 32 bits is played as 16.
// The stream position is set to the start frame, so the driver's position reads in wave frames. If
// the sink fails to open, nothing changes and playing_ stays false.
void WaveDisplayControl::StartPlayback(std::int64_t from, FrameRange range, bool loop) {
    CComQIPtr<IWaveSink> sink(playDriver_);
    if (!sink) return;
    LONG rate = 0;
    SHORT channels = 0;
    data_->GetFormat(&rate, &channels);
    SHORT bits = 16;
    editable_->GetResolution(&bits);
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) bits = 16;
    playDriver_->SetPlaybackFormat(rate, channels, bits);
    playDriver_->SetStreamPosition(from);
    sink->SetFormat(rate, channels);
    if (FAILED(sink->Open())) return;
    // The state is set before the thread starts, so the worker sees stop_ as false; playStart_ is
    // where Stop returns the cursor.
    playStart_ = model_.Cursor();
    playPosition_ = from;
    loopRange_ = range;
    loop_ = loop;
    playing_ = true;
    stop_ = false;
    workerDone_ = false;
    CComQIPtr<IWaveData> data(data_);
    // The worker holds its own references to data and sink. For a range of 0–10000 it writes
    // blocks of 4096, 4096 and 1808 frames. At n = 0 it ends, or it seeks back to the range start
    // when looping.
    worker_ = std::thread([this, data, sink, from, range, loop, channels] {
        LONGLONG cursor = 0;
        if (SUCCEEDED(data->Open(&cursor))) {
            std::int64_t pos = from;
            data->Seek(cursor, pos);
            while (!stop_) {
                std::int64_t n = std::min<std::int64_t>(kPlayBlock, range.end - pos);
                if (n <= 0) {
                    if (!loop) break;
                    pos = range.start;
                    data->Seek(cursor, pos);
                    continue;
                }
                // One float per frame and channel; each Read advances the cursor by the block.
                CSafeArray block(VT_R4, ULONG(n) * ULONG(channels));
                if (FAILED(data->Read(cursor, block))) break;
                if (FAILED(sink->Write(block))) break;
                pos += n;
            }
            data->Close(cursor);
        }
        sink->Close();
        // Set last so that Tick and StopPlayback see the sink already closed by the worker.
        workerDone_ = true;
    });
    Invalidate();
}

void WaveDisplayControl::JoinWorker() {
    // Playback and scrubbing share this one thread member.
    if (worker_.joinable()) worker_.join();
}

void WaveDisplayControl::StopPlayback(bool keepPosition) {
    if (!playing_ && !scrubbing_ && !worker_.joinable()) return;
    // The position is taken before stopping, so a pause keeps the point where the sound was.
    const std::int64_t at = PlayPosition();
    stop_ = true;
    // Closing the run makes a write that waits for room give up, so stopping never
    // waits for the device to take another block (a stalled or slow one).
    CComQIPtr<IWaveSink> sink(playDriver_);
    if (sink && !workerDone_) sink->Close();
    JoinWorker();
    // An empty run drops what is still queued, so the sound stops at once.
    if (sink && (!workerDone_ || playing_ || scrubbing_)) {
        sink->Open();
        sink->Close();
    }
    const bool wasPlaying = playing_;
    playing_ = false;
    scrubbing_ = false;
    // Scrubbing alone leaves the cursor where it is, since only a stop of real playback moves it
    // below.
    playDriver_.Release();  // the next playback asks for the device again
    if (wasPlaying) {
        const Snapshot before = Take();
        model_.SetCursor(keepPosition ? at : playStart_);
        Changed(before, Origin::Playback);
    }
}

// The driver reports stream frames. With looping, positions past the range are folded back: range
// 1000–3000 with 5500 reported gives 1000 + 2500 % 2000 = 1500. The result is clamped to the wave,
// and a failed query keeps the last value.
std::int64_t WaveDisplayControl::PlayPosition() {
    if (!playing_ || !playDriver_) return playPosition_;
    LONGLONG p = playPosition_;
    if (SUCCEEDED(playDriver_->GetPosition(&p))) {
        if (loop_ && p >= loopRange_.end && loopRange_.Length() > 0)
            p = loopRange_.start + (p - loopRange_.end) % loopRange_.Length();
        playPosition_ = std::clamp<std::int64_t>(p, 0, model_.Length());
    }
    return playPosition_;
}

HRESULT WaveDisplayControl::Stop() {
    // Stop puts the cursor back where playback began; Pause below leaves it at the current play
    // position.
    StopPlayback(false);
    return S_OK;
}

HRESULT WaveDisplayControl::Pause() {
    StopPlayback(true);
    return S_OK;
}

HRESULT WaveDisplayControl::IsPlaying(VARIANT_BOOL* playing) {
    if (!playing) return E_POINTER;
    // Ticking here lets a playback that reached its end be noticed and wound down when asked
    // about.
    Tick();
    *playing = playing_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

bool WaveDisplayControl::NeedsFastTicks() const {
    // These are the states in which Tick has work to do: following playback, auto-scrolling a
    // selection, feeding the scrub target.
    return playing_ || scrubbing_ || model_.Active() != WaveDisplayModel::Gesture::None;
}

void WaveDisplayControl::Tick() {
    if (playing_) {
        VARIANT_BOOL driverPlaying = VARIANT_FALSE;
        if (playDriver_) playDriver_->IsPlaying(&driverPlaying);
        // Playback ends only when the worker is done and the driver has stopped, so queued sound
        // still playing keeps it going.
        if (workerDone_ && !driverPlaying) {
            // Played to the end: the cursor goes back to where playing began.
            JoinWorker();
            playing_ = false;
            playDriver_.Release();
            const Snapshot before = Take();
            model_.SetCursor(playStart_);
            Changed(before, Origin::Playback);
            return;
        }
        const Snapshot before = Take();
        const std::int64_t p = PlayPosition();
        if (model_.Active() == WaveDisplayModel::Gesture::None)
            model_.SetView(FollowPlayback(model_.View(), p, model_.Length(), scrollMode_));
        Changed(before, Origin::Playback);
        // The model's cursor does not move while playing, so Changed alone would not tell
        // followers about the moving play position.
        link_->Notify();
        return;
    }
    if (model_.Active() == WaveDisplayModel::Gesture::Select) {
        // Selecting past an edge scrolls the view.
        if (const std::int64_t step = model_.AutoScrollStep(lastMouseX_); step != 0) {
            const Snapshot before = Take();
            model_.ScrollTo(model_.View().start + step);
            model_.Move(lastMouseX_, lastMouseY_);
            Changed(before, Origin::User);
        }
    }
    // The worker follows the model's scrub position even while the mouse rests and the view
    // scrolls.
    if (scrubbing_) scrubTarget_ = model_.ScrubPosition();
    // Edits reach the display through its host; a wave that grew or shrank behind
    // its back (a recording into it) is caught here.
    LONGLONG length = 0;
    // Only the length is checked here; markers are not reread.
    if (data_ && SUCCEEDED(data_->GetLength(&length)) && length != model_.Length()) Sync();
}

// Scrubbing: while the mouse is held, short grains at the mouse position are played
// whenever it moves; silence keeps the stream open while it rests.
void WaveDisplayControl::StartScrub() {
    // Scrubbing always plays 16-bit. It sets scrubbing_ but not playing_, so its stop leaves the
    // cursor alone.
    if (!editable_ || !Driver() || model_.Length() <= 0) return;
    CComQIPtr<IWaveSink> sink(playDriver_);
    if (!sink) return;
    LONG rate = 0;
    SHORT channels = 0;
    data_->GetFormat(&rate, &channels);
    if (rate <= 0 || channels <= 0) return;
    playDriver_->SetPlaybackFormat(rate, channels, 16);
    sink->SetFormat(rate, channels);
    if (FAILED(sink->Open())) return;
    scrubbing_ = true;
    stop_ = false;
    workerDone_ = false;
    scrubTarget_ = model_.ScrubPosition();
    CComQIPtr<IWaveData> data(data_);
    worker_ = std::thread([this, data, sink, rate, channels] {
        // E.g. 44 100 Hz gives 1764 frames; at 200 Hz the 8 computed frames are raised to 16.
        const std::int64_t grain = std::max<std::int64_t>(rate / 25, 16);  // 40 ms
        LONGLONG cursor = 0;
        if (SUCCEEDED(data->Open(&cursor))) {
            std::int64_t last = -1;
            while (!stop_) {
                // A new grain is read only when the target moved. Otherwise the freshly made block
                // is written without being read, and that is the silence that keeps the stream
                // open.
                const std::int64_t target = scrubTarget_;
                CSafeArray block(VT_R4, ULONG(grain) * ULONG(channels));
                if (target != last) {
                    data->Seek(cursor, target);
                    if (FAILED(data->Read(cursor, block))) break;
                    // Short fades keep the grains from clicking.
                    float* s = block.data<float>();
                    // The fade covers an eighth of the grain at each end, 220 frames for 1764:
                    // frame i and frame grain-1-i are both scaled by i/fade, so the edges start at
                    // 0.
                    const std::int64_t fade = grain / 8;
                    for (std::int64_t i = 0; i < fade; ++i) {
                        const float g = float(i) / float(fade);
                        for (int c = 0; c < channels; ++c) {
                            s[i * channels + c] *= g;
                            s[(grain - 1 - i) * channels + c] *= g;
                        }
                    }
                    // last starts at -1, so the first pass always reads a grain.
                    last = target;
                }
                if (FAILED(sink->Write(block))) break;
            }
            data->Close(cursor);
        }
        sink->Close();
        workerDone_ = true;
    });
}

void WaveDisplayControl::SetKeyStateQuery(bool (*query)(unsigned virtualKey)) {
    // Passing null restores the default, under which every key reads as up.
    gKeyState = query ? query : &NoKeyState;
}

// ---- drag and drop ---------------------------------------------------------------------------------

std::uint64_t WaveDisplayControl::OfferDrag(CComPtr<IUnknown> audio, LONG mask) {
    // Tokens start at 1 and are unique across threads in the process.
    static std::atomic<std::uint64_t> next{1};
    const std::uint64_t token = next.fetch_add(1);
    std::lock_guard lock(gDragMutex);
    // Only the latest drag is wanted; older offers were never dropped.
    Drags().clear();
    Drags()[token] = {std::move(audio), mask};
    return token;
}

// A token can be taken once: the entry is erased, so a second take gets null. The mask is left
// untouched when the token is unknown.
CComPtr<IUnknown> WaveDisplayControl::TakeDrag(std::uint64_t token, LONG* mask) {
    std::lock_guard lock(gDragMutex);
    auto it = Drags().find(token);
    if (it == Drags().end()) return nullptr;
    CComPtr<IUnknown> audio = it->second.first;
    if (mask) *mask = it->second.second;
    Drags().erase(it);
    return audio;
}

// Copies the selected frames into a new editable wave. Mask bits outside the wave's channels are
// dropped. Null when nothing is selected or the copy fails.
CComPtr<IUnknown> WaveDisplayControl::DragPayload(LONG* mask) {
    const FrameRange sel = model_.Selection();
    if (!editable_ || sel.Empty()) return nullptr;
    CComPtr<IUnknown> copy;
    if (FAILED(CoCreateInstance(CLSID_EditableWave, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&copy))))
        return nullptr;
    if (FAILED(editable_->CopyTo(copy, sel.start, sel.end))) return nullptr;
    if (mask) *mask = static_cast<LONG>(model_.ChannelMask() & model_.AllChannels());
    return copy;
}

void WaveDisplayControl::EndDragOut() {
    // Cancels only if the drag-out gesture is still active.
    if (DraggingOut()) model_.CancelGesture();
    Invalidate();
}

// The cursor moves to the frame under the drop point: x less the left inset, clamped to the axis
// width. The audio and mask then go to the host with a flag of 3 for a mix and 1 otherwise.
void WaveDisplayControl::DropAudio(IUnknown* audio, LONG mask, int x, bool mix) {
    if (!audio) return;
    Sync();
    const Snapshot before = Take();
    const TimeAxis axis = model_.Axis();
    model_.SetCursor(axis.FrameAt(std::clamp(x - DisplayLayout::kLeftInset, 0, axis.Width())));
    Changed(before, Origin::User);
    Fire(DISPID_WAVE_EVENT_AUDIODROPPED, {CComVariant(ULONG(0)), CComVariant(audio), CComVariant(ULONG(0)),
                                          CComVariant(ULONG(0)), CComVariant(mask), CComVariant(mix ? 3 : 1, VT_I2)});
}

// ---- markers -----------------------------------------------------------------------------------------

void WaveDisplayControl::CommitAnchorMove() {
    // The index and new position come from the model's drag. A marker left where it was adds no
    // undo step and fires no event.
    const int i = model_.DraggedAnchor();
    if (!anchors_ || i < 0 || std::size_t(i) >= model_.Anchors().size()) return;
    const AnchorMark& m = model_.Anchors()[std::size_t(i)];
    CComPtr<IBaseAnchor> a;
    if (FAILED(anchors_->GetAt(m.key, &a)) || !a) return;
    LONGLONG old = 0;
    a->GetPosition(&old);
    if (old == m.position) return;
    // A drag is an edit like any other: one undo step, and the document learns it changed.
    if (editable_) editable_->BeginEdit(1, CComBSTR("Marke verschieben"));
    a->SetPosition(m.position);
    if (editable_) editable_->EndEdit();
    Fire(DISPID_WAVE_EVENT_ANCHORSCHANGED);
}

// ---- window messages -----------------------------------------------------------------------------

LRESULT WaveDisplayControl::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    // For wheel messages lParam holds screen coordinates, so the wheel zoom uses the last client
    // position seen by mouse moves.
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    using Gesture = WaveDisplayModel::Gesture;
    switch (message) {
    case WM_SIZE:
        // Width and height are the low and high words; handled stays false, so default processing
        // still runs.
        model_.SetSize(LOWORD(static_cast<std::uintptr_t>(lParam)), HIWORD(static_cast<std::uintptr_t>(lParam)));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // Markers are read first so the press can hit them. Playback stops before the press. The
        // selection at the start of the gesture is kept for the comparison at button up, and the
        // changing flags are cleared so this gesture fires each changing event once.
        Sync(true);
        if (playing_) StopPlayback(false);
        const Snapshot before = Take();
        gestureSelection_ = model_.Selection();
        selectionChangingFired_ = viewChangingFired_ = false;
        lastMouseX_ = x;
        lastMouseY_ = y;
        const Gesture g = model_.Press(x, y, (wParam & MK_SHIFT) != 0);
        if (g != Gesture::None) CaptureMouse(true);
        if (g == Gesture::Scrub) StartScrub();
        Changed(before, Origin::User);
        handled = true;
        return 0;
    }
    case WM_MOUSEMOVE: {
        // Kept even without a gesture, for wheel zoom and auto-scroll.
        lastMouseX_ = x;
        lastMouseY_ = y;
        if (model_.Active() == Gesture::None) return 0;
        const Snapshot before = Take();
        model_.Move(x, y);
        if (scrubbing_) scrubTarget_ = model_.ScrubPosition();
        Changed(before, Origin::User);
        handled = true;
        return 0;
    }
    case WM_LBUTTONUP: {
        if (model_.Active() == Gesture::None) return 0;
        const Snapshot before = Take();
        const bool movingAnchor = model_.Active() == Gesture::MoveAnchor;
        // An anchor drag takes its final position and is committed before Release ends the
        // gesture.
        if (movingAnchor) {
            model_.Move(x, y);
            CommitAnchorMove();
        }
        model_.Release(x, y);
        CaptureMouse(false);
        if (scrubbing_) StopPlayback(true);
        Changed(before, Origin::User);
        // Changed withheld SELECTIONCHANGED while the gesture ran, so the gesture's overall result
        // is reported here against its starting selection.
        if (!(gestureSelection_ == model_.Selection()))
            FireRange(DISPID_WAVE_EVENT_SELECTIONCHANGED, model_.Selection());
        // The markers are read again so the model holds the committed positions.
        if (movingAnchor) Sync(true);
        handled = true;
        return 0;
    }
    case WM_RBUTTONUP:
        Fire(DISPID_WAVE_EVENT_CONTEXTMENU);
        handled = true;
        return 0;
    case WM_MOUSEWHEEL: {
        // WHEEL_DELTA is 120, so a delta of 240 is 2 notches, and a partial notch under 120 counts
        // as 0 and is ignored.
        const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        if (notches == 0) return 0;
        Sync();
        const Snapshot before = Take();
        // With Control, 2 notches give a zoom factor of 0.8² = 0.64 around the mouse. Otherwise
        // each notch scrolls by -0.1, e.g. +120 gives -0.1.
        if (LOWORD(wParam) & MK_CONTROL)
            model_.ZoomAt(lastMouseX_, std::pow(0.8, notches));
        else
            model_.ScrollBy(-0.1 * notches);
        Changed(before, Origin::User);
        handled = true;
        return 1;
    }
    case WM_KEYDOWN: {
        if (wParam == VK_ESCAPE) {
            // Esc ends a gesture, else playback; the answer tells the host it was used.
            if (model_.Active() != Gesture::None) {
                const Snapshot before = Take();
                model_.CancelGesture();
                CaptureMouse(false);
                if (scrubbing_) StopPlayback(true);
                Changed(before, Origin::User);
                handled = true;
                return 1;
            }
            if (playing_) {
                StopPlayback(false);
                handled = true;
                return 1;
            }
            return 0;
        }
        Sync();
        const Snapshot before = Take();
        // Both come from the installed key query, and read as up without one.
        const bool shift = KeyDown(VK_SHIFT), control = KeyDown(VK_CONTROL);
        const bool used = model_.Key(static_cast<unsigned>(wParam), shift, control);
        if (used) {
            Changed(before, Origin::User);
            handled = true;
        }
        return used ? 1 : 0;
    }
    default:
        return 0;
    }
}

// ---- layouts and IDispatch -----------------------------------------------------------------------

bool WaveDisplayControl::SetProperty(const std::string& name, const std::string& value) {
    LONG v = 0;
    // The value must parse as integer text. An unknown name, text that does not parse, or a
    // failing setter, e.g. PlaybackScrollMode 7, gives false.
    if (!ParseLongText(value, &v)) return false;
    if (name == "AllowChannelSelection") return SUCCEEDED(AllowChannelSelection(v));
    if (name == "EnableDragAndDrop") return SUCCEEDED(EnableDragAndDrop(v));
    if (name == "VerticalZoom") return SUCCEEDED(SetVerticalZoom(v));
    if (name == "PlaybackScrollMode") return SUCCEEDED(PlaybackScrollMode(v));
    return false;
}

// Frame properties are read through get64, which calls the named getter and returns its 64-bit
// value.
HRESULT WaveDisplayControl::InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) {
    const bool put = IsPropertyPut(flags, arg);
    LONGLONG value = 0;
    auto get64 = [&](HRESULT (WaveDisplayControl::*getter)(LONGLONG*)) {
        (this->*getter)(&value);
        return SetResultLongLong(result, value);
    };
    switch (id) {
    case DISPID_WAVE_SELECTIONSTART:
        return put ? SetSelectionStart(VariantToLongLong(arg)) : get64(&WaveDisplayControl::GetSelectionStart);
    case DISPID_WAVE_SELECTIONEND:
        return put ? SetSelectionEnd(VariantToLongLong(arg)) : get64(&WaveDisplayControl::GetSelectionEnd);
    case DISPID_WAVE_VIEWSTART:
        return put ? SetViewStart(VariantToLongLong(arg)) : get64(&WaveDisplayControl::GetViewStart);
    case DISPID_WAVE_VIEWEND:
        return put ? SetViewEnd(VariantToLongLong(arg)) : get64(&WaveDisplayControl::GetViewEnd);
    case DISPID_WAVE_CURSOR:
        return put ? SetCursor(VariantToLongLong(arg)) : get64(&WaveDisplayControl::GetCursor);
    case DISPID_WAVE_LENGTH:
        // The length has no setter, so a put on it is answered like a get.
        return get64(&WaveDisplayControl::GetLength);
    case DISPID_WAVE_CHANNELMASK:
        if (put) return SetChannelMask(VariantToLong(arg));
        return SetResultLong(result, static_cast<LONG>(model_.ChannelMask()));
    case DISPID_WAVE_ZOOMMODE:
        if (put) return SetZoomMode(VariantToBool(arg) ? VARIANT_TRUE : VARIANT_FALSE);
        return SetResultBool(result, model_.Mode() == EditMode::Zoom);
    case DISPID_WAVE_SCRUBMODE:
        if (put) return SetScrubMode(VariantToBool(arg) ? VARIANT_TRUE : VARIANT_FALSE);
        return SetResultBool(result, model_.Mode() == EditMode::Scrub);
    case DISPID_WAVE_ZOOMIN:
        return ZoomIn();
    case DISPID_WAVE_ZOOMOUT:
        return ZoomOut();
    case DISPID_WAVE_STOP:
        return Stop();
    case DISPID_WAVE_ISPLAYING: {
        VARIANT_BOOL p = VARIANT_FALSE;
        // Goes through IsPlaying, so a dispatch query ticks too.
        IsPlaying(&p);
        return SetResultBool(result, p != VARIANT_FALSE);
    }
    case DISPID_WAVE_VERTICALZOOM:
        if (put) return SetVerticalZoom(VariantToLong(arg));
        return SetResultLong(result, model_.VerticalZoom());
    case DISPID_WAVE_GRIDLINES:
        if (put) return SetGridLineCount(VariantToLong(arg));
        return SetResultLong(result, gridLines_);
    default:
        // Any id not listed here is reported as unknown.
        return DISP_E_MEMBERNOTFOUND;
    }
}

// ---- drawing ----------------------------------------------------------------------------------------

void WaveDisplayControl::Render(Pixels& out, std::vector<TextItem>* texts) {
    // Each paint reads markers for the current view through the cache.
    Sync(true);
    model_.SetSize(Size().cx, Size().cy);
    RenderState state;
    state.gridLines = gridLines_;
    state.playing = playing_;
    // The position last polled by Tick or PlayPosition; painting does not ask the driver itself.
    state.playPosition = playPosition_;
    wavedisplay::Render(model_, source_.get(), state, out, texts);
}
