/*
 * Keeps a document's audio, bit depth, anchor list and sampler pitch in one WaveState guarded by
 * mutex_, and serves it through several COM interfaces. Mutators build a new content or list, swap
 * it in under the lock, keep the old value in a local declared before the lock so it is released
 * after the lock, and call Touched so the edit journal can write a settled state. BeginEdit and
 * EndEdit nest by depth; the outermost undoable bracket snapshots the state and, when it closes,
 * hands the snapshot to listeners as a separate EditableWave. Anchors of this implementation bind
 * to home_ and report their changes back through AnchorChanged.
 */
#include "sonorith/EditableWave.h"

#include <algorithm>
#include <atomic>

#include "sonorith/ClassTable.h"
#include "sonorith/SourceContent.h"

// A list as it was, kept for comparing.
struct IAnchorMark : IUnknown {
    // The anchor list captured when the mark was taken; GetChangedKeys compares against it and
    // PutMoved rebuilds from it.
    virtual const sonorith::AnchorList& List() = 0;
};
COM_INTERFACE_ID(IAnchorMark, "{B3A7D1E4-52C9-4E8F-A061-7D9E2F4C8B13}");

namespace sonorith {
namespace {
constexpr LONG kMaxRate = 10'000'000;
constexpr SHORT kMaxChannels = 64;

// Only these four depths pass SetFormat; 20, for example, is rejected.
bool ValidBits(SHORT bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// Null for any object that is not this implementation, so CopyTo and TransferTo reject foreign
// waves with E_INVALIDARG.
EditableWave* WaveOf(IUnknown* unknown) {
    CComQIPtr<ISonorithWave> w(unknown);
    return w ? w->Self() : nullptr;
}
}  // namespace

// The connection point reports to this object as its container, and the home points back here so
// bound anchors can reach the wave.
EditableWave::EditableWave() : events_(static_cast<IConnectionPointContainer*>(this), IID__IEditableWaveEvents) {
    home_->owner = this;
}

EditableWave::~EditableWave() {
    // Objects bound to this wave may outlive it: they stop telling it of their changes.
    std::lock_guard lock(home_->mutex);
    // Cleared under home_->mutex, so code that reads owner under that mutex sees either the live
    // wave or null.
    home_->owner = nullptr;
}

// Hands out the shared content pointer, so callers read samples outside the lock while edits swap
// in new content.
ContentPtr EditableWave::Current() {
    std::lock_guard lock(mutex_);
    return state_.audio;
}

WaveState EditableWave::Exchange(WaveState state) {
    std::lock_guard lock(mutex_);
    std::swap(state_, state);
    return state;
}

bool EditableWave::SettledState(WaveState* out) {
    std::lock_guard lock(mutex_);
    if (editDepth_ > 0 || storingStep_) return false;
    *out = state_;
    return true;
}

HRESULT EditableWave::SetJournalDocument(BSTR name, LONG modified) {
    bool saved;
    {
        std::lock_guard lock(mutex_);
        journalName_ = BstrToUtf8(name);
        // True only when the document moves from modified to unmodified; a second call with
        // modified 0 finds journalModified_ already false and writes nothing.
        saved = journalModified_ && modified == 0;
        journalModified_ = modified != 0;
        Touched();
    }
    // A document just saved leaves no journal of an older state behind: a crash before
    // the writer's next round would offer that state in place of the saved file.
    if (saved) journal_.WriteNow();
    return S_OK;
}

void EditableWave::JournalDocument(std::string* name, bool* modified) {
    std::lock_guard lock(mutex_);
    *name = journalName_;
    *modified = journalModified_;
}

// ---- edit bracket ---------------------------------------------------------------

HRESULT EditableWave::BeginEdit(LONG undoable, BSTR description) {
    std::lock_guard lock(mutex_);
    // Inner brackets only count; their undoable flag and description are ignored, so the outermost
    // bracket decides.
    if (editDepth_++ > 0) return S_OK;
    journal_.Start();  // a wave that is edited in brackets is a document's
    undoable_ = undoable != 0;
    hasDescription_ = description != nullptr;
    // A null description leaves hasDescription_ false, so EndEdit sends a null BSTR rather than an
    // empty one.
    description_.assign(description ? description : u"", SysStringLen(description));
    // Cleared so a non-undoable bracket never carries a snapshot left by an earlier one.
    before_.reset();
    // The undo state shares the anchors' records: a change made in place gives the
    // live list a new record and leaves this one as it was.
    if (undoable_) before_ = state_;
    return S_OK;
}

HRESULT EditableWave::EndEdit() {
    std::optional<WaveState> before;
    CComVariant text;
    {
        std::lock_guard lock(mutex_);
        // An EndEdit without a matching BeginEdit fails and leaves the depth at zero.
        if (editDepth_ == 0) return E_UNEXPECTED;
        if (--editDepth_ > 0) return S_OK;
        // With the depth now zero, Touched wakes the journal that calls inside the bracket did
        // not.
        if (!undoable_ || !before_) {
            Touched();  // settled again
            return S_OK;
        }
        before = std::move(before_);
        // Moving out of an optional leaves it engaged with a moved-from value, so it is reset
        // explicitly.
        before_.reset();
        // Settled once the document has the step and says it holds changes: a journal
        // written in between would say it held none, and the writer's interval would hold
        // back the one that does by a second.
        storingStep_ = true;
        text.vt = VT_BSTR;
        text.bstrVal = hasDescription_ ? SysAllocStringLen(description_.data(), UINT(description_.size())) : nullptr;
    }
    // The snapshot is wrapped in a wave of its own, outside the lock: handlers may call back into
    // this wave, and std::mutex is not recursive.
    CComPtr<EditableWave> state = MakeComObject<EditableWave>();
    // The fresh wave's default state, returned by Exchange, is discarded.
    state->Exchange(std::move(*before));
    // Synchronously, on the caller's thread: the document stores the step before
    // EndEdit returns.
    events_.FireEvent(DISPID_FIRESTOREUNDO, {text, CComVariant(static_cast<IUnknown*>(
                                                        static_cast<IEditableWave*>(state.p)))});
    std::lock_guard lock(mutex_);
    // Cleared only after the event returns, so SettledState refuses a copy for as long as the step
    // is being stored.
    storingStep_ = false;
    Touched();  // settled again
    return S_OK;
}

// ---- samples --------------------------------------------------------------------

HRESULT EditableWave::Remove(LONGLONG start, LONGLONG end) {
    ContentPtr old;
    std::lock_guard lock(mutex_);
    const std::int64_t length = state_.audio->Length();
    // With 100 frames, Remove(40, 100) is valid and Remove(40, 101) is rejected.
    if (start < 0 || end < start || end > length) return E_INVALIDARG;
    // An empty range leaves the content and the journal untouched.
    if (start == end) return S_OK;
    old = std::exchange(state_.audio, state_.audio->Removed(start, end));
    Touched();
    return S_OK;
}

HRESULT EditableWave::InsertSlice(LONGLONG position, IUnknown* source, LONGLONG sourceStart, LONGLONG length) {
    {
        std::lock_guard lock(mutex_);
        // Checked early to avoid reading the source in vain; checked again below because the
        // length may change while the lock is released.
        if (position < 0 || position > state_.audio->Length()) return E_INVALIDARG;
    }
    SourceSlice slice;
    // The source is read without this wave's lock held.
    HRESULT hr = GetSourceSlice(source, sourceStart, length, &slice);
    if (FAILED(hr)) return hr;
    const ContentPtr& clip = slice.clip;
    // An empty clip changes nothing and skips AdoptRecovered.
    if (clip->Length() == 0) return S_OK;
    ContentPtr old;
    {
        std::lock_guard lock(mutex_);
        const ContentPtr& a = state_.audio;
        if (position < 0 || position > a->Length()) return E_INVALIDARG;
        ContentPtr base = a;
        if (a->Length() == 0)
            base = Content::Empty(clip->Rate(), clip->Channels());  // an empty wave takes the source's format
        else if (clip->Channels() != a->Channels() || clip->Rate() != a->Rate())
            return E_INVALIDARG;
        old = std::exchange(state_.audio, base->Inserted(position, clip));
        Touched();
    }
    // Reached only after the clip is in place and the lock is released.
    AdoptRecovered(slice);
    return S_OK;
}

HRESULT EditableWave::Insert(LONGLONG position, IUnknown* source, LONGLONG sourceStart, LONGLONG length) {
    // Insert refuses negative lengths, so the -1 length that InsertWave passes reaches InsertSlice
    // only through InsertWave.
    if (!source || sourceStart < 0 || length < 0) return E_INVALIDARG;
    return InsertSlice(position, source, sourceStart, length);
}

HRESULT EditableWave::InsertWave(LONGLONG position, IUnknown* wave) {
    if (!wave) return E_INVALIDARG;
    return InsertSlice(position, wave, 0, -1);
}

HRESULT EditableWave::Assign(IUnknown* source, LONGLONG sourceStart, LONGLONG length) {
    if (!source || sourceStart < 0 || length < 0) return E_INVALIDARG;
    SourceSlice slice;
    HRESULT hr = GetSourceSlice(source, sourceStart, length, &slice);
    if (FAILED(hr)) return hr;
    ContentPtr old;
    {
        std::lock_guard lock(mutex_);
        // The slice replaces the audio whatever its format; bits, anchors and pitch stay as they
        // were.
        old = std::exchange(state_.audio, slice.clip);
        Touched();
    }
    AdoptRecovered(slice);
    return S_OK;
}

HRESULT EditableWave::Clear() {
    ContentPtr old;
    std::lock_guard lock(mutex_);
    // The samples go but the rate and channel count stay; anchors and bits are untouched.
    old = std::exchange(state_.audio, Content::Empty(state_.audio->Rate(), state_.audio->Channels()));
    Touched();
    return S_OK;
}

HRESULT EditableWave::SetFormat(LONG rate, SHORT channels, SHORT bits) {
    // SetFormat(48000, 2, 24) passes; zero channels, 65 channels or 20 bits are rejected.
    if (rate <= 0 || rate > kMaxRate || channels < 1 || channels > kMaxChannels || !ValidBits(bits))
        return E_INVALIDARG;
    ContentPtr old;
    std::lock_guard lock(mutex_);
    const ContentPtr& a = state_.audio;
    // Samples stored with another channel count cannot be read with this one.
    ContentPtr fresh = channels != a->Channels() ? Content::Empty(rate, channels) : a->WithFormat(rate, channels);
    old = std::exchange(state_.audio, std::move(fresh));
    state_.bits = bits;
    Touched();
    return S_OK;
}

HRESULT EditableWave::GetResolution(SHORT* bits) {
    if (!bits) return E_POINTER;
    std::lock_guard lock(mutex_);
    *bits = state_.bits;
    return S_OK;
}

HRESULT EditableWave::CopyTo(IUnknown* target, LONGLONG start, LONGLONG end) {
    EditableWave* t = WaveOf(target);
    if (!t) return E_INVALIDARG;
    ContentPtr copy;
    SHORT bits;
    {
        std::lock_guard lock(mutex_);
        const ContentPtr& a = state_.audio;
        // Checked against this wave's own length, under its own lock.
        if (start < 0 || end < start || end > a->Length()) return E_INVALIDARG;
        copy = a->Sliced(start, end);
        bits = state_.bits;
    }
    ContentPtr oldAudio;
    AnchorList oldAnchors;
    {
        // The two locks are never held at once, so copies in opposite directions cannot deadlock,
        // and copying a wave onto itself takes the same lock twice in turn.
        std::lock_guard lock(t->mutex_);
        oldAudio = std::exchange(t->state_.audio, std::move(copy));
        t->state_.bits = bits;
        // The target's anchors are cleared, and the old ones are released after its lock.
        std::swap(oldAnchors, t->state_.anchors);
        t->Touched();
    }
    return S_OK;
}

HRESULT EditableWave::TransferTo(IUnknown* target) {
    EditableWave* t = WaveOf(target);
    if (!t) return E_INVALIDARG;
    // Transferring to itself changes nothing and touches no journal.
    if (t == this) return S_OK;
    // The source is left with a default WaveState: empty content with zero channels, default bits
    // and pitch.
    WaveState moved = Exchange(WaveState{});
    // The target's previous state ends in dropped and is released at return, after both exchanges
    // have let go of their locks.
    WaveState dropped = t->Exchange(std::move(moved));
    {
        std::lock_guard lock(mutex_);
        Touched();
    }
    {
        std::lock_guard lock(t->mutex_);
        t->Touched();
    }
    return S_OK;
}

namespace {
// n blocks of [start, end) per channel, as GetPeaks cuts them.
bool BlockPeaks(const Content& content, std::int64_t start, std::int64_t end, std::int64_t n, float* data) {
    // Blocks narrower than a summary bucket would each read their bucket's samples.
    if (end - start < n * PeakIndex::kLevel1) return content.MinMaxBlocks(start, end, n, data);
    const int ch = content.Channels();
    // Block boundaries start + span·i/n, without overflowing 64 bits.
    const std::int64_t span = end - start, whole = span / n, part = span % n;
    auto boundary = [&](std::int64_t i) { return start + whole * i + part * i / n; };
    bool ok = true;
    // One cache serves every block of the call, so neighbouring blocks reuse what was read.
    PeakReadCache cache;
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int64_t a0 = boundary(i);
        std::int64_t b0 = boundary(i + 1);
        // Every block reads at least one frame.
        if (b0 <= a0) b0 = a0 + 1;
        // Block i holds a min and a max for each channel, 2·ch floats starting at i·2·ch.
        float* acc = data + std::size_t(i) * std::size_t(2 * ch);
        ResetMinMax(acc, ch);
        // The read comes before && so every block is still filled after a failure; ok reports
        // whether any block failed.
        ok = content.MinMax(a0, b0, acc, &cache) && ok;
    }
    return ok;
}
}  // namespace

HRESULT EditableWave::GetPeaks(LONGLONG start, LONGLONG end, SAFEARRAY* peaks) {
    if (!peaks) return E_POINTER;
    float* data = nullptr;
    std::size_t count = 0;
    // The float count comes from the array; for stereo, 400 floats ask for 100 blocks.
    if (!FloatArray(peaks, &data, &count) || count == 0 || start < 0 || end < start) return E_INVALIDARG;
    // Taken once, so an edit during the read cannot change the content under the blocks.
    const ContentPtr a = Current();
    const int ch = a->Channels();
    // Must precede the modulus below, where a zero channel count would divide by zero.
    if (ch == 0) {
        std::fill(data, data + count, 0.0f);
        return S_OK;
    }
    if (count % std::size_t(2 * ch) != 0) return E_INVALIDARG;
    return BlockPeaks(*a, start, end, std::int64_t(count / std::size_t(2 * ch)), data) ? S_OK : STG_E_READFAULT;
}

HRESULT EditableWave::GetDisplayPeaks(LONGLONG start, LONGLONG end, SAFEARRAY* peaks) {
    if (!peaks) return E_POINTER;
    float* data = nullptr;
    std::size_t count = 0;
    // Two floats per block: one min and one max taken across all channels.
    if (!FloatArray(peaks, &data, &count) || count == 0 || count % 2 != 0 || end < start) return E_INVALIDARG;
    const ContentPtr a = Current();
    const std::size_t ch = std::size_t(a->Channels()), n = count / 2;
    if (ch == 0) {
        std::fill(data, data + count, 0.0f);
        return S_OK;
    }
    // Scratch space reused by later calls on the same thread, resized to n·ch·2 floats.
    thread_local std::vector<float> perChannel;
    perChannel.resize(n * ch * 2);
    const bool ok = BlockPeaks(*a, start, end, std::int64_t(n), perChannel.data());
    // A block with L (-0.2, 0.5) and R (-0.7, 0.3) yields (-0.7, 0.5).
    for (std::size_t i = 0; i < n; ++i) {
        const float* p = perChannel.data() + i * ch * 2;
        float lo = p[0], hi = p[1];
        for (std::size_t c = 1; c < ch; ++c) {
            lo = std::min(lo, p[2 * c]);
            hi = std::max(hi, p[2 * c + 1]);
        }
        data[2 * i] = lo;
        data[2 * i + 1] = hi;
    }
    // The output is filled even when a read failed; only the result reports the failure.
    return ok ? S_OK : STG_E_READFAULT;
}

HRESULT EditableWave::SetOutputDriver(IUnknown* outputDriver) {
    CComPtr<IUnknown> old;
    std::lock_guard lock(mutex_);
    // The old driver is released after the lock.
    old = std::exchange(outputDriver_, CComPtr<IUnknown>(outputDriver));
    return S_OK;
}

HRESULT EditableWave::GetOutputDriver(IUnknown** driver) {
    if (!driver) return E_POINTER;
    std::lock_guard lock(mutex_);
    *driver = outputDriver_;
    if (*driver) (*driver)->AddRef();
    // With no driver set, the result is S_FALSE and a null pointer.
    return outputDriver_ ? S_OK : S_FALSE;
}

HRESULT EditableWave::Close() {
    // Cursors are closed before the lock is taken, and the driver is released after it.
    cursors_.CloseAll();
    CComPtr<IUnknown> old;
    std::lock_guard lock(mutex_);
    old = std::exchange(outputDriver_, nullptr);
    return S_OK;
}

// ---- IWaveData ------------------------------------------------------------------

HRESULT EditableWave::Read(LONGLONG cursor, SAFEARRAY* block) { return cursors_.Read(cursor, block); }
HRESULT EditableWave::Seek(LONGLONG cursor, LONGLONG frame) { return cursors_.Seek(cursor, frame); }
HRESULT EditableWave::GetFormat(LONG* rate, SHORT* channels) { return ContentFormat(Current(), rate, channels); }
HRESULT EditableWave::GetLength(LONGLONG* frames) { return ContentLength(Current(), frames); }
// The cursor gets the content current at this moment.
HRESULT EditableWave::Open(LONGLONG* cursor) { return cursors_.Open(Current(), cursor); }
HRESULT EditableWave::Close(LONGLONG cursor) { return cursors_.Close(cursor); }

HRESULT EditableWave::GetContent(ContentPtr* out) {
    if (!out) return E_POINTER;
    *out = Current();
    return S_OK;
}

// ---- anchors --------------------------------------------------------------------

HRESULT EditableWave::Add(IUnknown* anchor, LONGLONG* position) {
    CComQIPtr<IBaseAnchor> a(anchor);
    if (!a) return E_INVALIDARG;
    // The key is used up even when binding fails below.
    const LONGLONG key = NewAnchorKey();
    CComQIPtr<ISonorithAnchor> own(a);
    if (!own) {
        // Another implementation: the list keeps its values as they are now.
        AnchorRecordPtr record = RecordOf(a);
        std::lock_guard lock(mutex_);
        state_.anchors.Put({key, std::move(record), nullptr});
        Touched();
    } else {
        // The callback takes this wave's lock; returning false makes Bind report failure, which
        // becomes E_INVALIDARG.
        const bool added = own->Bind(home_, key, [&](const AnchorRecordPtr& record, const AnchorHome* home, LONGLONG old) {
            std::lock_guard lock(mutex_);
            // Only an anchor already bound to this wave can repeat itself here; its old key is
            // looked up to find its entry.
            if (home == home_.get()) {
                const AnchorEntry* e = state_.anchors.Find(old);
                if (e && e->object == a) return false;  // one object, one entry
            }
            state_.anchors.Put({key, record, a});
            Touched();
            return true;
        });
        if (!added) return E_INVALIDARG;
    }
    if (position) *position = key;
    return S_OK;
}

void EditableWave::AnchorChanged(IBaseAnchor* anchor, LONGLONG key, const AnchorRecord* before,
                                 const AnchorRecordPtr& now) {
    std::lock_guard lock(mutex_);
    const AnchorEntry* e = state_.anchors.Find(key);
    // An object the list no longer shows as this entry (removed, undone, replaced)
    // changes alone.
    if (!e || e->object != anchor || e->record.get() != before) return;
    // The record is replaced rather than changed, so undo snapshots sharing the old record keep
    // its values.
    state_.anchors.Put({key, now, e->object});
    Touched();
}

HRESULT EditableWave::GetCount(REFGUID type, LONG* count) {
    if (!count) return E_POINTER;
    std::lock_guard lock(mutex_);
    *count = LONG(state_.anchors.Count(type));
    return S_OK;
}

const AnchorEntry* EditableWave::Walked(LONGLONG key) {
    // A walk that moves one step at a time costs one increment per call; a changed list or a jump
    // elsewhere copies the list and searches.
    if (!walk_.list.SameAs(state_.anchors) || walk_.at == walk_.list.end() || walk_.at->key != key) {
        // The copy shares the list's nodes, which keeps at valid while edits replace
        // state_.anchors.
        walk_.list = state_.anchors;
        walk_.list.Seek(key, &walk_.at);
        if (walk_.at == walk_.list.end() || walk_.at->key != key) return nullptr;
    }
    return &*walk_.at;
}

HRESULT EditableWave::GetHeadPosition(LONGLONG* position) {
    if (!position) return E_POINTER;
    std::lock_guard lock(mutex_);
    walk_.list = state_.anchors;
    walk_.at = walk_.list.begin();
    *position = walk_.at == walk_.list.end() ? 0 : walk_.at->key;
    return S_OK;
}

HRESULT EditableWave::GetNext(LONGLONG* position) {
    if (!position) return E_POINTER;
    std::lock_guard lock(mutex_);
    // An unknown key ends the walk with 0 and fails.
    if (!Walked(*position)) {
        *position = 0;  // ends any walk
        return E_INVALIDARG;
    }
    ++walk_.at;
    *position = walk_.at == walk_.list.end() ? 0 : walk_.at->key;
    return S_OK;
}

HRESULT EditableWave::GetAt(LONGLONG position, IBaseAnchor** anchor) {
    if (!anchor) return E_POINTER;
    *anchor = nullptr;
    CComPtr<IBaseAnchor> dropped;
    std::lock_guard lock(mutex_);
    const AnchorEntry* e = Walked(position);
    if (!e) return E_INVALIDARG;
    // A caller reads or changes the anchor's values next: in a large list the record lies
    // outside the cache, so it is asked for beside the object, not after it.
    const AnchorRecord* values = e->record.get();
    __builtin_prefetch(values);
    CComQIPtr<ISonorithAnchor> own(e->object);
    if (values) __builtin_prefetch(values->name.data());
    if (!own || own->Current() != e->record.get() || !own->BoundTo(home_.get(), position)) {
        // The entry's object shows other values now (changed after an undo state took
        // the entry) or belongs to another wave: the entry gets an object of its own.
        CComPtr<IBaseAnchor> made = MakeAnchor(e->record, home_, position);
        // If no object can be made, the call fails and the list is left as it was.
        if (!made) return E_FAIL;
        // The replaced object is released at return, after the lock.
        dropped = e->object;
        state_.anchors.Put({position, e->record, made});
        // Put may replace the node that e pointed to, so the entry is looked up again before its
        // object is handed out.
        e = state_.anchors.Find(position);
    }
    *anchor = e->object.p;
    (*anchor)->AddRef();
    return S_OK;
}

HRESULT EditableWave::RemoveAt(LONGLONG position) {
    AnchorList old;
    std::lock_guard lock(mutex_);
    old = state_.anchors;  // what the list held goes after the lock
    // An unknown key fails without touching the journal.
    if (!state_.anchors.Erase(position)) return E_INVALIDARG;
    Touched();
    return S_OK;
}

HRESULT EditableWave::RemoveAll() {
    AnchorList removed;
    std::lock_guard lock(mutex_);
    // Always succeeds, and touches the journal even when the list was already empty.
    std::swap(removed, state_.anchors);
    Touched();
    return S_OK;
}

namespace {
class AnchorMark final : public ComObject<AnchorMark, IAnchorMark> {
public:
    explicit AnchorMark(AnchorList l) : list_(std::move(l)) {}
    const AnchorList& List() override { return list_; }

private:
    // Fixed at construction, so a mark always shows the list as it was.
    const AnchorList list_;
};
}  // namespace

HRESULT EditableWave::GetMark(IUnknown** mark) {
    if (!mark) return E_POINTER;
    AnchorList now;
    {
        std::lock_guard lock(mutex_);
        now = state_.anchors;
    }
    *mark = MakeComObject<AnchorMark>(std::move(now)).Detach()->GetUnknown();
    return S_OK;
}

HRESULT EditableWave::GetChangedKeys(IUnknown* mark, SAFEARRAY** keys) {
    if (!keys) return E_POINTER;
    *keys = nullptr;
    CComQIPtr<IAnchorMark> m(mark);
    if (!m) return E_INVALIDARG;
    AnchorList now;
    {
        std::lock_guard lock(mutex_);
        now = state_.anchors;
    }
    // The mark's list is compared with a copy of the current one taken under the lock, so the diff
    // runs without it.
    const std::vector<LONGLONG> changed = AnchorList::ChangedKeys(m->List(), now);
    CSafeArray out(VT_I8, ULONG(changed.size()));
    if (!out.get()) return E_OUTOFMEMORY;
    std::copy(changed.begin(), changed.end(), out.data<LONGLONG>());
    *keys = out.Detach();
    return S_OK;
}

HRESULT EditableWave::PutMoved(IUnknown* mark, LONGLONG start, LONGLONG end, LONGLONG frames, LONG keepTime) {
    CComQIPtr<IAnchorMark> m(mark);
    if (!m || start < 0 || end < start || frames < 0) return E_INVALIDARG;
    // Only the anchors that move get new records: the rest stay shared with the undo
    // state, and their keys keep the views' rows.
    AnchorList moved = m->List();
    std::vector<LONGLONG> gone;
    std::vector<AnchorEntry> changed;
    changed.reserve(moved.size());
    for (const AnchorEntry& e : moved) {
        const AnchorRecord& r = *e.record;
        // Only region markers and sampler loops carry a length that moves with the audio.
        const bool hasLength = r.clsid == CLSID_RegionMarker || r.clsid == CLSID_SamplerLoop;
        LONGLONG position = r.position, length = hasLength ? r.length : 0;
        // An anchor that MoveAnchorWithAudio does not keep is removed.
        if (!MoveAnchorWithAudio(start, end, frames, keepTime != 0, &position, hasLength ? &length : nullptr)) {
            gone.push_back(e.key);
        } else if (position != r.position || length != (hasLength ? r.length : 0)) {
            auto record = std::make_shared<AnchorRecord>(r);
            record->position = position;
            if (hasLength) record->length = length;
            // A null object, like entries of foreign anchors, so GetAt gives the entry a fresh
            // object.
            changed.push_back({e.key, std::move(record), nullptr});
        }
    }
    // Erasures and puts wait until the loop is done, because the loop walks moved itself.
    for (LONGLONG key : gone) moved.Erase(key);
    for (AnchorEntry& e : changed) moved.Put(std::move(e));
    std::lock_guard lock(mutex_);
    std::swap(moved, state_.anchors);  // what it held goes after the lock
    Touched();
    return S_OK;
}

// ---- sampler pitch --------------------------------------------------------------

HRESULT EditableWave::GetPitch(LONG* unityNote, ULONG* fineTune) {
    if (!unityNote || !fineTune) return E_POINTER;
    std::lock_guard lock(mutex_);
    *unityNote = state_.unityNote;
    *fineTune = state_.fineTune;
    return S_OK;
}

HRESULT EditableWave::SetPitch(LONG unityNote, ULONG fineTune) {
    // Notes outside 0 to 127 are rejected; any fineTune is accepted.
    if (unityNote < 0 || unityNote > 127) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    state_.unityNote = unityNote;
    state_.fineTune = fineTune;
    Touched();
    return S_OK;
}

// ---- events ---------------------------------------------------------------------

HRESULT EditableWave::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only the events interface has a connection point.
    if (iid != IID__IEditableWaveEvents) return CONNECT_E_NOCONNECTION;
    *out = &events_;
    events_.AddRef();
    return S_OK;
}

// Adds the class to the engine's class table during static initialization.
SONORITH_CLASS(EditableWave, CLSID_EditableWave, "Sonorith.EditableWave", "Editable wave",
               &CreateComInstance<EditableWave>);

}  // namespace sonorith
