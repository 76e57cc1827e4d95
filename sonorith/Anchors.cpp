// Markers, regions and sampler loops. Each is a small free-threaded object over an
// immutable record of its values.
#include <atomic>
#include <mutex>
#include <string>

#include "common/engine/Anchors.h"
#include "sonorith/AnchorList.h"
#include "sonorith/ClassTable.h"

namespace sonorith {
namespace {

// The shared implementation; `Face` is the most derived interface of the class. The
// values are an immutable record, replaced whole on each change.
template <class Derived, class Face>
class AnchorBase : public ComObject<Derived, Face, ISonorithAnchor> {
public:
    // A fresh object starts from a default record whose clsid is the class's own, so GetClassID
    // and RecordOf agree. It has no home, so its changes reach no wave until Bind or BindFresh.
    AnchorBase() {
        auto r = std::make_shared<AnchorRecord>();
        r->clsid = Derived::kClsid;
        Adopt(std::move(r));
    }

    HRESULT SetPosition(LONGLONG position) override { return SetValue(&AnchorRecord::position, position); }
    HRESULT GetPosition(LONGLONG* position) override { return GetValue(&AnchorRecord::position, position); }
    HRESULT SetName(BSTR name) override {
        // A null BSTR becomes an empty name, since SysStringLen returns 0 for null.
        std::u16string text(name ? name : u"", SysStringLen(name));
        std::lock_guard lock(mutex_);
        // Made without the old name: in a large list it lies outside the cache.
        const AnchorRecord& was = *record_;
        Renew(std::make_shared<AnchorRecord>(AnchorRecord{was.clsid, was.position, was.length, was.loopCount, std::move(text)}));
        return S_OK;
    }
    HRESULT GetName(BSTR* name) override {
        if (!name) return E_POINTER;
        // The record is taken under the lock and copied outside it; a concurrent SetName replaces
        // record_ rather than touching `r`, so the copy stays consistent.
        const AnchorRecordPtr r = Record();
        *name = SysAllocStringLen(r->name.data(), UINT(r->name.size()));
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    // The copy gets no home or key, so its edits stay its own and no wave hears of them.
    HRESULT Clone(IBaseAnchor** copy) override {
        if (!copy) return E_POINTER;
        auto* c = new Derived;
        c->Adopt(Record());  // records never change: the copy shares it
        *copy = c;
        c->AddRef();
        return S_OK;
    }
    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid) return E_POINTER;
        *clsid = Derived::kClsid;
        return S_OK;
    }

    // ISonorithAnchor
    AnchorRecordPtr Record() override {
        std::lock_guard lock(mutex_);
        return record_;
    }
    // Adopt and Renew set this together with record_, so it names the record that Record() would
    // return, read without taking the lock.
    const AnchorRecord* Current() override { return current_.load(); }
    bool BoundTo(const AnchorHome* home, LONGLONG key) override {
        // The address and key are two separate atomics with no lock. Bind changes both under the
        // object's lock.
        return homeId_.load() == home && keyId_.load() == key;
    }
    bool Bind(const std::shared_ptr<AnchorHome>& home, LONGLONG key,
              const std::function<bool(const AnchorRecordPtr&, const AnchorHome*, LONGLONG)>& take) override {
        // Trace: an object bound to (H1, 5) asked for (H2, 9) first reports (H2, 9) and hands
        // `take` H1 and 5. If `take` refuses, it reports (H1, 5) again and home_ still holds H1.
        // If `take` agrees, home_ moves to H2 and releases H1.
        std::lock_guard lock(mutex_);
        const AnchorHome* oldHome = home_.get();
        const LONGLONG oldKey = keyId_.load();
        // Bound before the entry appears, so a wave that finds the entry finds it bound.
        homeId_ = home.get();
        keyId_ = key;
        if (!take(record_, oldHome, oldKey)) {
            homeId_ = oldHome;
            keyId_ = oldKey;
            return false;
        }
        home_ = home;
        return true;
    }

    // No lock and no owner call. It is used only on objects not yet handed out: the constructor,
    // Clone and Made.
    void Adopt(AnchorRecordPtr record) {
        record_ = std::move(record);
        current_ = record_.get();
    }
    // Binds without asking anyone, for an object Made has just created for an entry it already
    // knows.
    void BindFresh(const std::shared_ptr<AnchorHome>& home, LONGLONG key) {
        home_ = home;
        homeId_ = home.get();
        keyId_ = key;
    }

protected:
    // Under the lock: a new record, and the wave the object is bound to learns of it.
    template <class F>
    void Change(F&& change) {
        // The whole record is copied before the edit, so records already held by lists or undo
        // states never change. Callers hold mutex_.
        auto r = std::make_shared<AnchorRecord>(*record_);
        change(*r);
        Renew(std::move(r));
    }
    void Renew(AnchorRecordPtr r) {
        // `before` keeps the old record alive until the owner has seen it through AnchorChanged.
        AnchorRecordPtr before = std::exchange(record_, std::move(r));
        current_ = record_.get();
        if (!home_) return;
        // Locks are taken object first, then home. Once the owner has cleared itself, the change
        // stays in this object only.
        std::lock_guard homeLock(home_->mutex);
        if (home_->owner) home_->owner->AnchorChanged(this, keyId_.load(), before.get(), record_);
    }
    // The numbers of an anchor are never negative.
    template <class T>
    HRESULT SetValue(T AnchorRecord::*field, T value) {
        // The check comes before the lock, so a rejected value leaves the record unchanged:
        // loopCount 0 is accepted, -1 gives E_INVALIDARG.
        if (value < 0) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        Change([&](AnchorRecord& r) { r.*field = value; });
        return S_OK;
    }
    template <class T>
    HRESULT GetValue(T AnchorRecord::*field, T* value) {
        if (!value) return E_POINTER;
        *value = Record().get()->*field;
        return S_OK;
    }

private:
    std::mutex mutex_;
    AnchorRecordPtr record_;
    std::atomic<const AnchorRecord*> current_{nullptr};
    std::shared_ptr<AnchorHome> home_;
    std::atomic<const AnchorHome*> homeId_{nullptr};
    std::atomic<LONGLONG> keyId_{0};
};

// A marker has a position and a name only; length and loopCount stay at their defaults.
class Marker final : public AnchorBase<Marker, IBaseAnchor> {
public:
    static constexpr CLSID kClsid = CLSID_Marker;
};

class RegionMarker final : public AnchorBase<RegionMarker, IRegion> {
public:
    static constexpr CLSID kClsid = CLSID_RegionMarker;
    HRESULT SetLength(LONGLONG length) override { return SetValue(&AnchorRecord::length, length); }
    HRESULT GetLength(LONGLONG* length) override { return GetValue(&AnchorRecord::length, length); }

protected:
    bool QueryInterfaceExtra(REFIID iid, void** out) override {
        // IID_IBaseAnchor is answered here; every other id returns false from this method.
        if (iid != IID_IBaseAnchor) return false;
        *out = static_cast<IBaseAnchor*>(this);
        return true;
    }
};

class SamplerLoop final : public AnchorBase<SamplerLoop, ISamplerLoop> {
public:
    static constexpr CLSID kClsid = CLSID_SamplerLoop;
    HRESULT SetLength(LONGLONG length) override { return SetValue(&AnchorRecord::length, length); }
    HRESULT GetLength(LONGLONG* length) override { return GetValue(&AnchorRecord::length, length); }
    HRESULT SetLoopCount(LONG count) override { return SetValue(&AnchorRecord::loopCount, count); }
    HRESULT GetLoopCount(LONG* count) override { return GetValue(&AnchorRecord::loopCount, count); }

protected:
    bool QueryInterfaceExtra(REFIID iid, void** out) override {
        // Because a sampler loop also answers IRegion, RecordOf reads a foreign loop's length
        // through the same IRegion path as a region's.
        if (iid == IID_IBaseAnchor) {
            *out = static_cast<IBaseAnchor*>(this);
            return true;
        }
        if (iid == IID_IRegion) {
            *out = static_cast<IRegion*>(this);
            return true;
        }
        return false;
    }
};


template <class T>
CComPtr<IBaseAnchor> Made(const AnchorRecordPtr& record, const std::shared_ptr<AnchorHome>& home, LONGLONG key) {
    // The object shares the given record rather than copying it, and is bound only when a home is
    // given.
    CComPtr<T> made = MakeComObject<T>();
    made->Adopt(record);
    if (home) made->BindFresh(home, key);
    return CComPtr<IBaseAnchor>(static_cast<IBaseAnchor*>(made.p));
}

}  // namespace

CComPtr<IBaseAnchor> MakeAnchor(const AnchorRecordPtr& record, const std::shared_ptr<AnchorHome>& home, LONGLONG key) {
    // The record's clsid picks the class. A null record or any other clsid gives null.
    if (!record) return nullptr;
    if (record->clsid == CLSID_Marker) return Made<Marker>(record, home, key);
    if (record->clsid == CLSID_RegionMarker) return Made<RegionMarker>(record, home, key);
    if (record->clsid == CLSID_SamplerLoop) return Made<SamplerLoop>(record, home, key);
    return nullptr;
}

AnchorRecordPtr RecordOf(IBaseAnchor* anchor) {
    if (!anchor) return nullptr;
    // The engine's own objects give their record itself, with no copy.
    if (CComQIPtr<ISonorithAnchor> own(anchor); own) return own->Record();
    // Other anchors are read through their getters into a new record. Return codes are ignored, so
    // a failing getter leaves that field at its default: clsid CLSID_Marker, position 0, loopCount
    // 1.
    auto r = std::make_shared<AnchorRecord>();
    anchor->GetClassID(&r->clsid);
    anchor->GetPosition(&r->position);
    if (CComQIPtr<IRegion> region(anchor); region) region->GetLength(&r->length);
    if (CComQIPtr<ISamplerLoop> loop(anchor); loop) loop->GetLoopCount(&r->loopCount);
    // Starts as null so that SysFreeString, which ignores null, frees nothing when GetName fails.
    BSTR name = nullptr;
    if (SUCCEEDED(anchor->GetName(&name)) && name) r->name.assign(name, SysStringLen(name));
    SysFreeString(name);
    return r;
}

// Each class is listed under the CLSID that its kClsid and fresh records also carry.
SONORITH_CLASS(Marker, CLSID_Marker, "Sonorith.Marker", "Marker", &CreateComInstance<Marker>);
SONORITH_CLASS(RegionMarker, CLSID_RegionMarker, "Sonorith.RegionMarker", "Region marker",
               &CreateComInstance<RegionMarker>);
SONORITH_CLASS(SamplerLoop, CLSID_SamplerLoop, "Sonorith.SamplerLoop", "Sampler loop",
               &CreateComInstance<SamplerLoop>);

}  // namespace sonorith
