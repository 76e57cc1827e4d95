// The session objects behind IMixer, ITrack and IWaveSource, and the immutable model
// they publish for playback and mixdown.
//
// Structure (which track is in which mixer, which clips a track holds, every keyed
// value) changes under one process-wide lock, from any thread; after each change the
// mixer publishes a new MixModel. Readers (the player's thread, mixdown cursors) load
// the current model once per block and never lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/engine/Anchors.h"
#include "common/engine/Mixer.h"
#include "sonorith/core/Content.h"
#include "sonorith/filters/AnchorStore.h"
#include "sonorith/mixer/ChunkFile.h"

namespace sonorith::mixer {

std::recursive_mutex& SessionLock();
std::uint64_t NewIdentity();

// An effect list value: each entry holds one reference to its transform.
struct EffectSlot {
    CLSID clsid;
    CComPtr<IAudioTransform> transform;
};
using EffectList = std::vector<EffectSlot>;

struct Value {
    std::shared_ptr<const std::vector<unsigned char>> bytes;
    std::shared_ptr<const EffectList> effects;  // the effect-list key only
};
using ValueMap = std::map<GUID, Value>;

// ---- the published model ----

struct ClipModel {
    std::int64_t start = 0, end = 0, offset = 0;
    std::int64_t fadeEnd = 0;  // the clip fades in over [start, fadeEnd) against the clips before it
    ContentPtr audio;          // null: silence
    int shape = 0;
};

struct TrackModel {
    std::uint64_t id = 0;
    std::vector<ClipModel> clips;  // by start, then key
    int channels = 1;              // 1 or 2: the widest clip
    bool mute = false, solo = false;
    float gain = 1.0f;
    float panX = 0.0f, panY = 0.0f;
    std::vector<CurvePoint> volume, panLR, panFB;  // empty: none
    std::shared_ptr<const EffectList> effects;
};

struct MixModel {
    std::vector<std::shared_ptr<const TrackModel>> tracks;
    bool anySolo = false;
    float masterGain = 1.0f;
    float masterPanX = 0.0f;
    std::shared_ptr<const EffectList> masterEffects;
    std::int64_t length = 0;
};
using MixModelPtr = std::shared_ptr<const MixModel>;

// What a player holds of its mixer: the current model, nothing more.
class ModelCell {
public:
    MixModelPtr Load() const { return std::atomic_load_explicit(&model_, std::memory_order_acquire); }
    void Store(MixModelPtr m) { std::atomic_store_explicit(&model_, std::move(m), std::memory_order_release); }

private:
    MixModelPtr model_ = std::make_shared<MixModel>();
};

// ---- objects ----

class Mixer;
class Track;
class Source;

}  // namespace sonorith::mixer

// The internal face of the three classes, for identity and pointer-free casts.
struct ISessionObject : IUnknown {
    virtual sonorith::mixer::Mixer* AsMixer() { return nullptr; }
    virtual sonorith::mixer::Track* AsTrack() { return nullptr; }
    virtual sonorith::mixer::Source* AsSource() { return nullptr; }
};
COM_INTERFACE_ID(ISessionObject, "{2E6B1C94-7D35-4F0A-B8E2-5A9C13D47F68}");

// The player's side of IMixer::SetPlayer: the cell it reads models from.
struct IModelListener : IUnknown {
    virtual void AttachModel(std::shared_ptr<sonorith::mixer::ModelCell> cell) = 0;
};
COM_INTERFACE_ID(IModelListener, "{8C3D5A17-92E4-4B6F-A0D1-7E2B4C9F1A63}");

namespace sonorith::mixer {

// Reference counting that can refuse to revive an object already on its way out, so a
// mixer can find the objects it held by identity while they are alive.
class Identified {
public:
    virtual ~Identified();
    std::uint64_t Id() const { return id_; }
    // Registers the object as held by mixer `home` (0: none).
    void SetHome(std::uint64_t home);
    // The object of identity `id` held by `home`, with a reference; null when none lives.
    static ISessionObject* Find(std::uint64_t home, std::uint64_t id);

protected:
    explicit Identified(std::uint64_t id) : id_(id) {}
    virtual bool TryAddRef() = 0;
    virtual ISessionObject* Face() = 0;
    std::uint64_t id_;
    std::uint64_t home_ = 0;
};

// IUnknown and IKeyedValues for the session classes.
template <class Derived, class... Faces>
class SessionObject : public ComObject<Derived, Faces..., IKeyedValues, ISessionObject>, public Identified {
public:
    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
        ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete static_cast<Derived*>(this);
        return left;
    }

    HRESULT SetValue(REFGUID key, const void* data, ULONG size) override;
    HRESULT GetValue(REFGUID key, void* data, ULONG size) override;
    HRESULT GetValueSize(REFGUID key, ULONG* size) override;
    HRESULT SaveValue(REFGUID key, IChunkWriter* writer) override;
    HRESULT LoadValue(REFGUID key, IChunkReader* reader) override;

    ValueMap ValuesCopy() {
        std::lock_guard lock(SessionLock());
        return values_;
    }

protected:
    explicit SessionObject(std::uint64_t id) : Identified(id) {}
    // After any value changed, with the session lock held.
    virtual void ValuesChanged() {}
    bool TryAddRef() override {
        ULONG n = refs_.load(std::memory_order_relaxed);
        while (n != 0)
            if (refs_.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return true;
        return false;
    }
    ISessionObject* Face() override { return static_cast<ISessionObject*>(this); }

    ValueMap values_;  // under SessionLock

private:
    std::atomic<ULONG> refs_{0};
};

// Value helpers shared by the classes.
HRESULT StoreValue(ValueMap& values, REFGUID key, const void* data, ULONG size);
HRESULT CopyValue(const ValueMap& values, REFGUID key, void* data, ULONG size);
ULONG ValueSize(const ValueMap& values, REFGUID key);
HRESULT SaveKeyedValue(const ValueMap& values, REFGUID key, IChunkWriter* writer);
HRESULT LoadKeyedValue(ValueMap& values, REFGUID key, IChunkReader* reader);
template <class T>
bool ReadFixed(const ValueMap& values, REFGUID key, T* out) {
    auto it = values.find(key);
    if (it == values.end() || !it->second.bytes || it->second.bytes->size() != sizeof(T)) return false;
    std::memcpy(out, it->second.bytes->data(), sizeof(T));
    return true;
}

template <class D, class... F>
HRESULT SessionObject<D, F...>::SetValue(REFGUID key, const void* data, ULONG size) {
    std::lock_guard lock(SessionLock());
    HRESULT hr = StoreValue(values_, key, data, size);
    if (SUCCEEDED(hr)) ValuesChanged();
    return hr;
}
template <class D, class... F>
HRESULT SessionObject<D, F...>::GetValue(REFGUID key, void* data, ULONG size) {
    std::lock_guard lock(SessionLock());
    return CopyValue(values_, key, data, size);
}
template <class D, class... F>
HRESULT SessionObject<D, F...>::GetValueSize(REFGUID key, ULONG* size) {
    if (!size) return E_POINTER;
    std::lock_guard lock(SessionLock());
    *size = ValueSize(values_, key);
    return S_OK;
}
template <class D, class... F>
HRESULT SessionObject<D, F...>::SaveValue(REFGUID key, IChunkWriter* writer) {
    std::lock_guard lock(SessionLock());
    return SaveKeyedValue(values_, key, writer);
}
template <class D, class... F>
HRESULT SessionObject<D, F...>::LoadValue(REFGUID key, IChunkReader* reader) {
    std::lock_guard lock(SessionLock());
    HRESULT hr = LoadKeyedValue(values_, key, reader);
    if (SUCCEEDED(hr)) ValuesChanged();
    return hr;
}

struct ClipEntry {
    LONGLONG key = 0;
    LONGLONG start = 0, end = 0, offset = 0;
    CComPtr<Source> source;
};

class Source final : public SessionObject<Source, IWaveSource, IFileSource> {
public:
    explicit Source(std::uint64_t id = NewIdentity());
    ~Source() override;
    Source* AsSource() override { return this; }

    // IWaveSource
    HRESULT GetTrack(ITrack** track) override;
    HRESULT GetLength(LONGLONG* length) override;
    HRESULT Clone(IWaveSource** copy) override;
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT Save(IChunkWriter* writer) override;
    HRESULT GetWave(IUnknown** wave) override;
    HRESULT SetFormat(LONG rate, SHORT channels, SHORT bits) override;
    HRESULT SetData(IUnknown* audio) override;
    HRESULT IsReleased(VARIANT_BOOL* released) override;
    HRESULT SetFiltersKey(BSTR key) override;
    HRESULT HasFile(VARIANT_BOOL* hasFile) override;
    HRESULT Prepare() override;
    // IFileSource
    HRESULT OpenFile(BSTR path) override;
    HRESULT IsMissing(VARIANT_BOOL* missing) override;
    HRESULT AttachFile(BSTR path) override;

    // Under the session lock.
    ContentPtr Audio() const { return audio_; }
    std::int64_t Length() const { return length_; }
    int Shape() const;
    void SetTrack(Track* track) { track_ = track; }
    Track* OwnerTrack() const { return track_; }
    // A copy's state (settings, audio, flags), for snapshots; the decoding is not copied.
    void CopyStateFrom(const Source& other);

private:
    void ValuesChanged() override;
    void Changed();
    void StopDecoding();

    LONG rate_ = 44100;
    SHORT channels_ = 2;
    SHORT bits_ = 32;
    std::string filtersKey_;
    ContentPtr audio_;  // null: silence of length_
    std::int64_t length_ = 0;
    bool hasFile_ = false;
    bool missing_ = false;
    std::atomic<bool> released_{true};
    Track* track_ = nullptr;  // not owning; the track clears it
    std::jthread decoder_;
};

class Track final : public SessionObject<Track, ITrack> {
public:
    explicit Track(std::uint64_t id = NewIdentity());
    ~Track() override;
    Track* AsTrack() override { return this; }

    HRESULT InsertClip(LONGLONG position, IUnknown* source, LONGLONG* key) override;
    HRESULT RemoveClip(LONGLONG key) override;
    HRESULT GetFirstClipPosition(LONGLONG* key) override;
    HRESULT GetNextClipPosition(LONGLONG* key) override;
    HRESULT GetClipStart(LONGLONG key, LONGLONG* start, LONGLONG* end) override;
    HRESULT SetClipTimes(LONGLONG key, LONGLONG start, LONGLONG end) override;
    HRESULT GetClipLength(LONGLONG key, LONGLONG* offset) override;
    HRESULT SetClipLength(LONGLONG key, LONGLONG offset) override;
    HRESULT GetClipAt(LONGLONG key, IUnknown** source) override;
    HRESULT SetTrackType(REFGUID type) override;
    HRESULT GetTrackType(GUID* type) override;
    HRESULT SetProcessorClass(REFCLSID processor) override;
    HRESULT AddClip(LONGLONG start, IUnknown* source, LONGLONG key) override;
    HRESULT GetMixer(IMixer** mixer) override;

    // Under the session lock.
    Mixer* OwnerMixer() const { return mixer_; }
    void SetMixer(Mixer* mixer);
    const std::vector<ClipEntry>& Clips() const { return clips_; }
    const GUID& Type() const { return type_; }
    bool HoldsKey(LONGLONG key) const;
    // Called when the track or one of its sources changed.
    void Changed();
    std::shared_ptr<const TrackModel> Model();
    // Replaces clips, values and type (a snapshot being applied); the clips' sources
    // are already the target's.
    void Reset(const GUID& type, ValueMap values, std::vector<ClipEntry> clips);

private:
    void ValuesChanged() override { Changed(); }
    std::vector<ClipEntry>::iterator Find(LONGLONG key);
    HRESULT Place(ClipEntry clip);
    void Sort();

    GUID type_ = TRACKTYPE_Audio;
    std::vector<ClipEntry> clips_;  // by start, then key
    Mixer* mixer_ = nullptr;         // not owning; the mixer clears it
    std::shared_ptr<const TrackModel> model_;  // built on demand, dropped on change
};

class Mixer final : public SessionObject<Mixer, IMixer, IAnchorList, IConnectionPointContainer> {
public:
    Mixer();
    ~Mixer() override;
    Mixer* AsMixer() override { return this; }

    HRESULT BeginEdit(LONG undoable, BSTR description) override;
    HRESULT EndEdit() override;
    HRESULT GetEditDescription(BSTR* description) override;
    HRESULT InsertTrack(LONG index, IUnknown* track) override;
    HRESULT RemoveTrack(LONG index) override;
    HRESULT GetTrackCount(LONG* count) override;
    HRESULT GetTrack(LONG index, ITrack** track) override;
    HRESULT FindClip(LONGLONG key, LONG* trackIndex) override;
    HRESULT FireEvent(LONG code, IUnknown* object) override;
    HRESULT Clear() override;
    HRESULT TransferTo(IMixer* target) override;
    HRESULT GetLength(LONGLONG* length) override;
    HRESULT Stop() override;
    HRESULT SetPlayer(IUnknown* player) override;
    HRESULT SetProcessorClass(REFCLSID processor) override;

    HRESULT Add(IUnknown* anchor, LONGLONG* position) override { return anchors_.Add(anchor, position); }
    HRESULT GetCount(REFGUID type, LONG* count) override { return anchors_.GetCount(type, count); }
    HRESULT GetHeadPosition(LONGLONG* position) override { return anchors_.GetHeadPosition(position); }
    HRESULT GetNext(LONGLONG* position) override { return anchors_.GetNext(position); }
    HRESULT GetAt(LONGLONG position, IBaseAnchor** anchor) override { return anchors_.GetAt(position, anchor); }
    HRESULT RemoveAt(LONGLONG position) override { return anchors_.RemoveAt(position); }
    HRESULT RemoveAll() override { return anchors_.RemoveAll(); }

    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override;

    // Under the session lock: builds and publishes a new model (unless held back).
    void Publish();
    bool HoldsKey(LONGLONG key) const;
    std::shared_ptr<ModelCell> Cell() const { return cell_; }
    MixModelPtr Model() const { return cell_->Load(); }

private:
    void ValuesChanged() override { Publish(); }
    void RemoveAllTracks();

    std::vector<CComPtr<Track>> tracks_;
    filters::AnchorStore anchors_;
    std::shared_ptr<ModelCell> cell_ = std::make_shared<ModelCell>();
    CComPtr<ISessionPlayer> player_;
    ConnectionPoint events_;
    int publishHeld_ = 0;
    // The edit bracket.
    enum class Bracket { None, Undoable, Silent } bracket_ = Bracket::None;
    std::u16string description_;
};

// A new clip key: never 0, never given twice in this process.
LONGLONG NewClipKey();
// The key of a clip read from a file stays taken for the rest of the run.
void ReserveClipKey(LONGLONG key);

// Builds the render description of a track (session lock held).
std::shared_ptr<const TrackModel> BuildTrackModel(const Track& track, const ValueMap& values);

}  // namespace sonorith::mixer
