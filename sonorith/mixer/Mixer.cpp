// The mixer: tracks in order, the session's values and markers, edit brackets, copies
// for undo, and the model it publishes after every change.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sonorith/ClassTable.h"
#include "sonorith/mixer/Session.h"

namespace sonorith::mixer {

namespace {
// Looks up the object registered under home with this id and converts it through the given
// accessor. The CComPtr takes its own reference before the one from Find is released; the result
// is null when nothing is found or the accessor returns null.
template <class T>
CComPtr<T> Reuse(std::uint64_t home, std::uint64_t id, T* (ISessionObject::*as)()) {
    CComPtr<T> found;
    if (ISessionObject* o = Identified::Find(home, id)) {
        found = (o->*as)();
        o->Release();
    }
    return found;
}
}  // namespace

Mixer::Mixer() : SessionObject(NewIdentity()), events_(static_cast<IConnectionPointContainer*>(this), DIID__IMixerEvents) {}

// Sinks are unadvised first, then every track is detached under the session lock so none keeps
// this mixer as its owner.
Mixer::~Mixer() {
    events_.UnadviseAll();
    std::lock_guard lock(SessionLock());
    RemoveAllTracks();
}

void Mixer::RemoveAllTracks() {
    for (auto& t : tracks_) t->SetMixer(nullptr);
    tracks_.clear();
}

// Builds a fresh MixModel and stores it in cell_, from which an attached player loads one model
// per block. While publishHeld_ is above zero this does nothing, so TransferTo publishes once at
// the end. Length is the latest clip end, 0 with no clips.
void Mixer::Publish() {
    if (publishHeld_ > 0) return;
    auto m = std::make_shared<MixModel>();
    for (auto& t : tracks_) {
        auto tm = t->Model();
        m->anySolo = m->anySolo || tm->solo;
        for (const ClipModel& c : tm->clips) m->length = std::max(m->length, c.end);
        m->tracks.push_back(std::move(tm));
    }
    MasterMixValue master{};
    // The gain is kept in decibels and used only when the value reads as version 1 and is finite:
    // -6 dB gives 10^(-0.3), about 0.501.
    if (ReadFixed(values_, kMasterMixKey, &master) && master.version == 1 && std::isfinite(master.gainDb))
        m->masterGain = std::pow(10.0f, master.gainDb / 20.0f);
    auto pan = values_.find(kPanningKey);
    // Only a 12-byte value is read, and only its first float is used as X; a non-finite value is
    // ignored, and 1.5 becomes 1.0.
    if (pan != values_.end() && pan->second.bytes->size() == 12) {
        float x = 0.0f;
        std::memcpy(&x, pan->second.bytes->data(), sizeof x);
        if (std::isfinite(x)) m->masterPanX = std::clamp(x, -1.0f, 1.0f);
    }
    if (auto fx = values_.find(kEffectsKey); fx != values_.end()) m->masterEffects = fx->second.effects;
    cell_->Store(std::move(m));
}

bool Mixer::HoldsKey(LONGLONG key) const {
    return std::any_of(tracks_.begin(), tracks_.end(), [key](const CComPtr<Track>& t) { return t->HoldsKey(key); });
}

// Once a silent bracket (undoable 0) is open, an undoable BeginEdit changes nothing and fires no
// event until EndEdit. An undoable bracket keeps the description, which is empty for a null BSTR.
// The event is fired after the lock is released, so listeners run without the session lock held.
HRESULT Mixer::BeginEdit(LONG undoable, BSTR description) {
    std::unique_lock lock(SessionLock());
    if (bracket_ == Bracket::Silent && undoable != 0) return S_OK;  // undo and redo record nothing
    bracket_ = undoable == 0 ? Bracket::Silent : Bracket::Undoable;
    if (undoable == 0) return S_OK;
    description_.assign(description ? description : u"", SysStringLen(description));
    lock.unlock();
    FireEvent(MIXER_EVENT_STORE_UNDO, static_cast<IMixer*>(this));
    return S_OK;
}

// Brackets do not nest: one call closes whichever bracket is open, and S_FALSE means none was.
HRESULT Mixer::EndEdit() {
    std::lock_guard lock(SessionLock());
    if (bracket_ == Bracket::None) return S_FALSE;
    bracket_ = Bracket::None;
    return S_OK;
}

HRESULT Mixer::GetEditDescription(BSTR* description) {
    if (!description) return E_POINTER;
    std::lock_guard lock(SessionLock());
    *description = SysAllocStringLen(description_.data(), static_cast<UINT>(description_.size()));
    return *description ? S_OK : E_OUTOFMEMORY;
}

// Accepts only a session object whose AsTrack is non-null and that no mixer owns yet, this one
// included. A negative or too large index appends: with 3 tracks, index 7 or -1 inserts at 3.
HRESULT Mixer::InsertTrack(LONG index, IUnknown* track) {
    CComQIPtr<ISessionObject> object(track);
    Track* t = object ? object->AsTrack() : nullptr;
    if (!t) return E_INVALIDARG;
    std::lock_guard lock(SessionLock());
    if (t->OwnerMixer()) return E_INVALIDARG;
    const auto at = index < 0 || static_cast<std::size_t>(index) > tracks_.size() ? tracks_.size()
                                                                                   : static_cast<std::size_t>(index);
    tracks_.insert(tracks_.begin() + static_cast<std::ptrdiff_t>(at), CComPtr<Track>(t));
    t->SetMixer(this);
    Publish();
    return S_OK;
}

// The track's owner is cleared while the vector still holds its reference, then the model is
// republished.
HRESULT Mixer::RemoveTrack(LONG index) {
    std::lock_guard lock(SessionLock());
    if (index < 0 || static_cast<std::size_t>(index) >= tracks_.size()) return E_INVALIDARG;
    tracks_[static_cast<std::size_t>(index)]->SetMixer(nullptr);
    tracks_.erase(tracks_.begin() + index);
    Publish();
    return S_OK;
}

HRESULT Mixer::GetTrackCount(LONG* count) {
    if (!count) return E_POINTER;
    std::lock_guard lock(SessionLock());
    *count = static_cast<LONG>(tracks_.size());
    return S_OK;
}

HRESULT Mixer::GetTrack(LONG index, ITrack** track) {
    if (!track) return E_POINTER;
    *track = nullptr;
    std::lock_guard lock(SessionLock());
    if (index < 0 || static_cast<std::size_t>(index) >= tracks_.size()) return E_INVALIDARG;
    *track = tracks_[static_cast<std::size_t>(index)];
    (*track)->AddRef();
    return S_OK;
}

// Reports the first track, in order, that holds the key; trackIndex may be null and is left
// untouched on S_FALSE.
HRESULT Mixer::FindClip(LONGLONG key, LONG* trackIndex) {
    std::lock_guard lock(SessionLock());
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        if (tracks_[i]->HoldsKey(key)) {
            if (trackIndex) *trackIndex = static_cast<LONG>(i);
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT Mixer::FireEvent(LONG code, IUnknown* object) {
    events_.FireEvent(DISPID_MIXEREVENT, {CComVariant(code), CComVariant(object)});
    return S_OK;
}

HRESULT Mixer::Clear() {
    std::lock_guard lock(SessionLock());
    RemoveAllTracks();
    values_.clear();
    anchors_.RemoveAll();
    Publish();
    return S_OK;
}

// Rebuilds target as a copy of this mixer and keeps the target's own track and source objects
// where the ids match. Anchors are cloned before the lock is taken, and an anchor that fails to
// clone is left out.
HRESULT Mixer::TransferTo(IMixer* target) {
    CComQIPtr<ISessionObject> object(target);
    Mixer* to = object ? object->AsMixer() : nullptr;
    if (!to) return E_INVALIDARG;
    if (to == this) return S_OK;
    std::vector<CComPtr<IBaseAnchor>> anchors;
    LONGLONG pos = 0;
    for (anchors_.GetHeadPosition(&pos); pos != 0; anchors_.GetNext(&pos)) {
        CComPtr<IBaseAnchor> a, copy;
        if (SUCCEEDED(anchors_.GetAt(pos, &a)) && SUCCEEDED(a->Clone(&copy))) anchors.push_back(copy);
    }
    std::lock_guard lock(SessionLock());
    ++to->publishHeld_;
    const std::uint64_t home = to->Id();
    std::map<std::uint64_t, CComPtr<Source>> sources;  // one copy per source, also when in several clips
    std::vector<CComPtr<Track>> tracks;
    for (const CComPtr<Track>& from : tracks_) {
        // A target track with this id is reused unless another mixer owns it; otherwise a new
        // Track takes the same id.
        CComPtr<Track> t = Reuse<Track>(home, from->Id(), &ISessionObject::AsTrack);
        if (!t || (t->OwnerMixer() != nullptr && t->OwnerMixer() != to)) t = MakeComObject<Track>(from->Id());
        std::vector<ClipEntry> clips;
        for (const ClipEntry& c : from->Clips()) {
            CComPtr<Source>& s = sources[c.source->Id()];
            if (!s) {
                s = Reuse<Source>(home, c.source->Id(), &ISessionObject::AsSource);
                if (!s) s = MakeComObject<Source>(c.source->Id());
                // The state is copied unless the object found is the very source being copied.
                if (s != c.source) s->CopyStateFrom(*c.source);
            }
            clips.push_back(ClipEntry{c.key, c.start, c.end, c.offset, s});
        }
        if (t->OwnerMixer() != to) t->SetMixer(to);
        t->Reset(from->Type(), from->ValuesCopy(), std::move(clips));
        tracks.push_back(std::move(t));
    }
    for (auto& old : to->tracks_)
        if (std::find(tracks.begin(), tracks.end(), old) == tracks.end()) old->SetMixer(nullptr);
    to->tracks_ = std::move(tracks);
    to->values_ = values_;
    to->anchors_.RemoveAll();
    for (auto& a : anchors) to->anchors_.Add(a, nullptr);
    --to->publishHeld_;
    to->Publish();
    return S_OK;
}

HRESULT Mixer::GetLength(LONGLONG* length) {
    if (!length) return E_POINTER;
    std::lock_guard lock(SessionLock());
    LONGLONG end = 0;
    for (auto& t : tracks_)
        for (const ClipEntry& c : t->Clips()) end = std::max(end, c.end);
    *length = end;
    return S_OK;
}

// The player is copied under the lock and stopped outside it, so its Stop, which for SessionPlayer
// joins the render thread, runs without the session lock held.
HRESULT Mixer::Stop() {
    CComPtr<ISessionPlayer> player;
    {
        std::lock_guard lock(SessionLock());
        player = player_;
    }
    return player ? player->Stop() : S_FALSE;
}

// A non-null player must expose both ISessionPlayer and IModelListener, and null detaches. The
// previous listener is detached unless it is the same one, and the new one is attached to cell_.
HRESULT Mixer::SetPlayer(IUnknown* player) {
    CComQIPtr<ISessionPlayer> p(player);
    CComQIPtr<IModelListener> listener(player);
    if (player && (!p || !listener)) return E_INVALIDARG;
    std::lock_guard lock(SessionLock());
    if (CComQIPtr<IModelListener> old(player_); old && old != listener) old->AttachModel(nullptr);
    player_ = p;
    if (listener) listener->AttachModel(cell_);
    return S_OK;
}

HRESULT Mixer::SetProcessorClass(REFCLSID processor) {
    return processor == CLSID_TrackProcessor ? S_OK : E_INVALIDARG;
}

HRESULT Mixer::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != DIID__IMixerEvents) return CONNECT_E_NOCONNECTION;
    *out = &events_;
    events_.AddRef();
    return S_OK;
}

SONORITH_CLASS(Mixer, CLSID_Mixer, "Sonorith.Mixer", "Multitrack mixer", &CreateComInstance<Mixer>);

}  // namespace sonorith::mixer
