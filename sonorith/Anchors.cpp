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
    HRESULT SetPosition(LONGLONG position) override {
        if (position < 0) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        values_.position = position;
        return S_OK;
    }
    HRESULT GetPosition(LONGLONG* position) override {
        if (!position) return E_POINTER;
        std::lock_guard lock(mutex_);
        *position = values_.position;
        return S_OK;
    }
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
    HRESULT SetLengthValue(LONGLONG length) {
        if (length < 0) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        values_.length = length;
        return S_OK;
    }
    HRESULT GetLengthValue(LONGLONG* length) {
        if (!length) return E_POINTER;
        std::lock_guard lock(mutex_);
        *length = values_.length;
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
    HRESULT SetLength(LONGLONG length) override { return SetLengthValue(length); }
    HRESULT GetLength(LONGLONG* length) override { return GetLengthValue(length); }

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
    HRESULT SetLength(LONGLONG length) override { return SetLengthValue(length); }
    HRESULT GetLength(LONGLONG* length) override { return GetLengthValue(length); }
    HRESULT SetLoopCount(LONG count) override {
        if (count < 0) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        values_.loopCount = count;
        return S_OK;
    }
    HRESULT GetLoopCount(LONG* count) override {
        if (!count) return E_POINTER;
        std::lock_guard lock(mutex_);
        *count = values_.loopCount;
        return S_OK;
    }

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
