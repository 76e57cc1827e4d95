// Markers, regions and sampler loops. Each is a small free-threaded value object.
#include <mutex>
#include <string>

#include "common/engine/Anchors.h"
#include "sonorith/ClassTable.h"

namespace sonorith {
namespace {

struct AnchorValues {
    LONGLONG position = 0;
    std::u16string name;
    LONGLONG length = 0;
    LONG loopCount = 1;
};

// The shared implementation; `Face` is the most derived interface of the class.
template <class Derived, class Face>
class AnchorBase : public ComObject<Derived, Face> {
public:
    HRESULT SetPosition(LONGLONG position) override { return SetValue(&AnchorValues::position, position); }
    HRESULT GetPosition(LONGLONG* position) override { return GetValue(&AnchorValues::position, position); }
    HRESULT SetName(BSTR name) override {
        std::u16string text(name ? name : u"", SysStringLen(name));
        std::lock_guard lock(mutex_);
        values_.name = std::move(text);
        return S_OK;
    }
    HRESULT GetName(BSTR* name) override {
        if (!name) return E_POINTER;
        std::lock_guard lock(mutex_);
        *name = SysAllocStringLen(values_.name.data(), UINT(values_.name.size()));
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT Clone(IBaseAnchor** copy) override {
        if (!copy) return E_POINTER;
        auto* c = new Derived;
        {
            std::lock_guard lock(mutex_);
            c->values_ = values_;
        }
        *copy = c;
        c->AddRef();
        return S_OK;
    }
    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid) return E_POINTER;
        *clsid = Derived::kClsid;
        return S_OK;
    }

protected:
    // The numbers of an anchor are never negative.
    template <class T>
    HRESULT SetValue(T AnchorValues::*field, T value) {
        if (value < 0) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        values_.*field = value;
        return S_OK;
    }
    template <class T>
    HRESULT GetValue(T AnchorValues::*field, T* value) {
        if (!value) return E_POINTER;
        std::lock_guard lock(mutex_);
        *value = values_.*field;
        return S_OK;
    }
    std::mutex mutex_;
    AnchorValues values_;
};

class Marker final : public AnchorBase<Marker, IBaseAnchor> {
public:
    static constexpr CLSID kClsid = CLSID_Marker;
};

class RegionMarker final : public AnchorBase<RegionMarker, IRegion> {
public:
    static constexpr CLSID kClsid = CLSID_RegionMarker;
    HRESULT SetLength(LONGLONG length) override { return SetValue(&AnchorValues::length, length); }
    HRESULT GetLength(LONGLONG* length) override { return GetValue(&AnchorValues::length, length); }

protected:
    bool QueryInterfaceExtra(REFIID iid, void** out) override {
        if (iid != IID_IBaseAnchor) return false;
        *out = static_cast<IBaseAnchor*>(this);
        return true;
    }
};

class SamplerLoop final : public AnchorBase<SamplerLoop, ISamplerLoop> {
public:
    static constexpr CLSID kClsid = CLSID_SamplerLoop;
    HRESULT SetLength(LONGLONG length) override { return SetValue(&AnchorValues::length, length); }
    HRESULT GetLength(LONGLONG* length) override { return GetValue(&AnchorValues::length, length); }
    HRESULT SetLoopCount(LONG count) override { return SetValue(&AnchorValues::loopCount, count); }
    HRESULT GetLoopCount(LONG* count) override { return GetValue(&AnchorValues::loopCount, count); }

protected:
    bool QueryInterfaceExtra(REFIID iid, void** out) override {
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

}  // namespace

SONORITH_CLASS(Marker, CLSID_Marker, "Sonorith.Marker", "Marker", &CreateComInstance<Marker>);
SONORITH_CLASS(RegionMarker, CLSID_RegionMarker, "Sonorith.RegionMarker", "Region marker",
               &CreateComInstance<RegionMarker>);
SONORITH_CLASS(SamplerLoop, CLSID_SamplerLoop, "Sonorith.SamplerLoop", "Sampler loop",
               &CreateComInstance<SamplerLoop>);

}  // namespace sonorith
