// A track: clips by key, ordered by start, and the track's keyed values.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cmath>

#include "sonorith/ClassTable.h"
#include "sonorith/mixer/Session.h"

namespace sonorith::mixer {

namespace {
// Returns null for any object that does not answer to ISessionObject, so InsertClip and AddClip
// turn such objects away with E_INVALIDARG.
Source* SourceOf(IUnknown* unknown) {
    CComQIPtr<ISessionObject> object(unknown);
    return object ? object->AsSource() : nullptr;
}

// Yields an empty curve when the key is absent, when parsing fails, or when any point is not
// finite. The stable sort keeps points that share a position in their parsed order.
std::vector<CurvePoint> CurveOf(const ValueMap& values, REFGUID key) {
    std::vector<CurvePoint> points;
    auto it = values.find(key);
    if (it == values.end() || !ParseCurve(it->second.bytes->data(), it->second.bytes->size(), &points)) return {};
    std::stable_sort(points.begin(), points.end(),
                     [](const CurvePoint& a, const CurvePoint& b) { return a.position < b.position; });
    // A point that is no number would spread through the mix.
    for (const CurvePoint& p : points)
        if (!std::isfinite(p.value)) return {};
    return points;
}
}  // namespace

std::shared_ptr<const TrackModel> BuildTrackModel(const Track& track, const ValueMap& values) {
    auto m = std::make_shared<TrackModel>();
    m->id = track.Id();
    TrackMixValue mix{};
    // The stored mix applies only when it reads, is version 1 and has a finite gain. Gain goes
    // from decibels to amplitude: -6 dB gives 10^(-0.3), about 0.5, and 0 dB gives 1.
    if (ReadFixed(values, kTrackMixKey, &mix) && mix.version == 1 && std::isfinite(mix.gainDb)) {
        m->mute = (mix.flags & TRACK_MUTE) != 0;
        m->solo = (mix.flags & TRACK_SOLO) != 0;
        m->gain = std::pow(10.0f, mix.gainDb / 20.0f);
    }
    auto pan = values.find(kPanningKey);
    // The panning value must be exactly 12 bytes, and only its first two floats are read. A
    // non-finite pair leaves the pan as it was. Finite values are clamped, so 1.5 becomes 1.
    if (pan != values.end() && pan->second.bytes->size() == 12) {
        float xy[2];
        std::memcpy(xy, pan->second.bytes->data(), sizeof xy);
        if (std::isfinite(xy[0]) && std::isfinite(xy[1])) {
            m->panX = std::clamp(xy[0], -1.0f, 1.0f);
            m->panY = std::clamp(xy[1], -1.0f, 1.0f);
        }
    }
    m->volume = CurveOf(values, kVolumeCurveKey);
    m->panLR = CurveOf(values, kPanCurveKey);
    m->panFB = CurveOf(values, kDepthCurveKey);
    if (auto fx = values.find(kEffectsKey); fx != values.end()) m->effects = fx->second.effects;
    // Clips arrive sorted by start, so earlierEnd is the latest end of all earlier clips. A clip
    // that starts before that end gets fadeEnd at the overlap's end. With A at 0–100 and B at
    // 60–150, B's fadeEnd is 100; a clip at 200–300 gets its own start, 200. INT64_MIN means the
    // first clip never overlaps.
    std::int64_t earlierEnd = INT64_MIN;
    for (const ClipEntry& c : track.Clips()) {
        ClipModel clip;
        clip.start = c.start;
        clip.end = c.end;
        clip.offset = c.offset;
        clip.audio = c.source->Audio();
        clip.shape = c.source->Shape();
        clip.fadeEnd = c.start < earlierEnd ? std::min(c.end, earlierEnd) : c.start;
        earlierEnd = std::max(earlierEnd, c.end);
        // One clip with two or more channels is enough to make the model stereo.
        if (clip.audio && clip.audio->Channels() >= 2) m->channels = 2;
        m->clips.push_back(std::move(clip));
    }
    return m;
}

Track::Track(std::uint64_t id) : SessionObject(id) {}

// Detaches only sources that still name this track, so a source now owned by another track keeps
// its owner.
Track::~Track() {
    std::lock_guard lock(SessionLock());
    for (ClipEntry& c : clips_)
        if (c.source->OwnerTrack() == this) c.source->SetTrack(nullptr);
}

// A null mixer leaves the registered homes as they were. Otherwise the track and every clip source
// are registered under the mixer's id.
void Track::SetMixer(Mixer* mixer) {
    mixer_ = mixer;
    if (!mixer) return;
    SetHome(mixer->Id());
    for (ClipEntry& c : clips_) c.source->SetHome(mixer->Id());
}

// Every edit ends here: dropping the cached model makes the next Model() rebuild it from current
// clips and values.
void Track::Changed() {
    model_.reset();
    if (mixer_) mixer_->Publish();
}

// Built lazily. Holders of an earlier shared pointer keep their model after Changed resets the
// cache.
std::shared_ptr<const TrackModel> Track::Model() {
    if (!model_) model_ = BuildTrackModel(*this, values_);
    return model_;
}

bool Track::HoldsKey(LONGLONG key) const {
    return std::any_of(clips_.begin(), clips_.end(), [key](const ClipEntry& c) { return c.key == key; });
}

std::vector<ClipEntry>::iterator Track::Find(LONGLONG key) {
    return std::find_if(clips_.begin(), clips_.end(), [key](const ClipEntry& c) { return c.key == key; });
}

// Ties on start fall back to key, so clips with equal starts always enumerate in the same order.
void Track::Sort() {
    std::sort(clips_.begin(), clips_.end(), [](const ClipEntry& a, const ClipEntry& b) {
        return a.start != b.start ? a.start < b.start : a.key < b.key;
    });
}

// Its callers hold SessionLock. Sorting after the append keeps clips_ in start order, which the
// overlap pass in BuildTrackModel and the enumeration rely on.
HRESULT Track::Place(ClipEntry clip) {
    clip.source->SetTrack(this);
    if (mixer_) clip.source->SetHome(mixer_->Id());
    clips_.push_back(std::move(clip));
    Sort();
    Changed();
    return S_OK;
}

// The key comes from the session counter, the end is position plus the source's length, and the
// offset starts at 0. The key output is optional.
HRESULT Track::InsertClip(LONGLONG position, IUnknown* source, LONGLONG* key) {
    Source* s = SourceOf(source);
    if (!s) return E_INVALIDARG;
    std::lock_guard lock(SessionLock());
    ClipEntry clip{NewClipKey(), position, position + s->Length(), 0, CComPtr<Source>(s)};
    if (key) *key = clip.key;
    return Place(std::move(clip));
}

// Key 0 is refused because the enumeration uses 0 to mean no clip. Keys already used on this track
// or in the mixer are refused too. Reserving moves the counter past the key, so NewClipKey will
// not hand it out again.
HRESULT Track::AddClip(LONGLONG start, IUnknown* source, LONGLONG key) {
    Source* s = SourceOf(source);
    if (!s || key == 0) return E_INVALIDARG;
    std::lock_guard lock(SessionLock());
    if (HoldsKey(key) || (mixer_ && mixer_->HoldsKey(key))) return E_INVALIDARG;
    ReserveClipKey(key);
    return Place(ClipEntry{key, start, start + s->Length(), 0, CComPtr<Source>(s)});
}

// The source is copied out before erase so it stays referenced. Ownership is cleared only if no
// other clip on this track still uses the same source.
HRESULT Track::RemoveClip(LONGLONG key) {
    std::lock_guard lock(SessionLock());
    auto it = Find(key);
    if (it == clips_.end()) return E_INVALIDARG;
    CComPtr<Source> source = it->source;
    clips_.erase(it);
    if (source->OwnerTrack() == this &&
        std::none_of(clips_.begin(), clips_.end(), [&](const ClipEntry& c) { return c.source == source; }))
        source->SetTrack(nullptr);
    Changed();
    return S_OK;
}

// Yields 0 for an empty track; no clip key is 0.
HRESULT Track::GetFirstClipPosition(LONGLONG* key) {
    if (!key) return E_POINTER;
    std::lock_guard lock(SessionLock());
    *key = clips_.empty() ? 0 : clips_.front().key;
    return S_OK;
}

// An unknown key gives 0 with S_FALSE, while the last clip gives 0 with S_OK. SetClipTimes
// re-sorts, so changing times during a walk can skip or repeat clips.
HRESULT Track::GetNextClipPosition(LONGLONG* key) {
    if (!key) return E_POINTER;
    std::lock_guard lock(SessionLock());
    auto it = Find(*key);
    if (it == clips_.end()) {
        *key = 0;
        return S_FALSE;
    }
    ++it;
    *key = it == clips_.end() ? 0 : it->key;
    return S_OK;
}

// Both outputs are optional.
HRESULT Track::GetClipStart(LONGLONG key, LONGLONG* start, LONGLONG* end) {
    std::lock_guard lock(SessionLock());
    auto it = Find(key);
    if (it == clips_.end()) return E_INVALIDARG;
    if (start) *start = it->start;
    if (end) *end = it->end;
    return S_OK;
}

// Equal start and end are allowed. The list is re-sorted because start decides the order.
HRESULT Track::SetClipTimes(LONGLONG key, LONGLONG start, LONGLONG end) {
    if (end < start) return E_INVALIDARG;
    std::lock_guard lock(SessionLock());
    auto it = Find(key);
    if (it == clips_.end()) return E_INVALIDARG;
    it->start = start;
    it->end = end;
    Sort();
    Changed();
    return S_OK;
}

// Reports the clip's offset field, not its end minus its start.
HRESULT Track::GetClipLength(LONGLONG key, LONGLONG* offset) {
    if (!offset) return E_POINTER;
    std::lock_guard lock(SessionLock());
    auto it = Find(key);
    if (it == clips_.end()) return E_INVALIDARG;
    *offset = it->offset;
    return S_OK;
}

// No re-sort is needed, because the offset plays no part in the order.
HRESULT Track::SetClipLength(LONGLONG key, LONGLONG offset) {
    std::lock_guard lock(SessionLock());
    auto it = Find(key);
    if (it == clips_.end()) return E_INVALIDARG;
    it->offset = offset;
    Changed();
    return S_OK;
}

// The output is cleared first so that failures leave null. On success it carries one added
// reference, which the caller releases.
HRESULT Track::GetClipAt(LONGLONG key, IUnknown** source) {
    if (!source) return E_POINTER;
    *source = nullptr;
    std::lock_guard lock(SessionLock());
    auto it = Find(key);
    if (it == clips_.end()) return E_INVALIDARG;
    *source = static_cast<IWaveSource*>(it->source.p);
    (*source)->AddRef();
    return S_OK;
}

HRESULT Track::SetTrackType(REFGUID type) {
    std::lock_guard lock(SessionLock());
    type_ = type;
    return S_OK;
}

HRESULT Track::GetTrackType(GUID* type) {
    if (!type) return E_POINTER;
    std::lock_guard lock(SessionLock());
    *type = type_;
    return S_OK;
}

// Stores nothing; it accepts only CLSID_TrackProcessor.
HRESULT Track::SetProcessorClass(REFCLSID processor) {
    return processor == CLSID_TrackProcessor ? S_OK : E_INVALIDARG;
}

// The output is written even when there is no mixer; in that case the result is S_FALSE and no
// reference is added.
HRESULT Track::GetMixer(IMixer** mixer) {
    if (!mixer) return E_POINTER;
    std::lock_guard lock(SessionLock());
    *mixer = mixer_;
    if (!mixer_) return S_FALSE;
    mixer_->AddRef();
    return S_OK;
}

// Old sources owned by this track are detached first, then each incoming source is attached. The
// incoming list is sorted because it may arrive in any order.
void Track::Reset(const GUID& type, ValueMap values, std::vector<ClipEntry> clips) {
    for (ClipEntry& c : clips_)
        if (c.source->OwnerTrack() == this) c.source->SetTrack(nullptr);
    type_ = type;
    values_ = std::move(values);
    clips_ = std::move(clips);
    for (ClipEntry& c : clips_) {
        c.source->SetTrack(this);
        if (mixer_) c.source->SetHome(mixer_->Id());
    }
    Sort();
    Changed();
}

SONORITH_CLASS(Track, CLSID_Track, "Sonorith.Track", "Multitrack track", &CreateComInstance<Track>);

}  // namespace sonorith::mixer
