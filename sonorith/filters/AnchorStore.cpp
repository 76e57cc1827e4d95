/*
 * Holds an ordered, mutex-guarded list of anchor objects, each under a LONGLONG key that serves as
 * its list position. GetHeadPosition returns the first key, GetNext steps to the next one, and 0
 * stands for none, since keys start at 1. Assign and Values convert between AnchorValue records
 * and anchor objects through CreateAnchor and ReadAnchor. They make or read the objects outside
 * the lock, so the lock is held only for the list swap or copy.
 */
#include "sonorith/filters/AnchorStore.h"

#include <algorithm>

#include "sonorith/AnchorList.h"

namespace sonorith::filters {

HRESULT AnchorStore::Add(IUnknown* anchor, LONGLONG* position) {
    // Zeroed first so that a failed call still leaves 0, the no-position value.
    if (position) *position = 0;
    if (!anchor) return E_POINTER;
    CComQIPtr<IBaseAnchor> a(anchor);
    if (!a) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    // Keys are never reused, so a position kept from a removed anchor cannot name a newer one.
    const LONGLONG key = nextKey_++;
    entries_.emplace_back(key, a);
    if (position) *position = key;
    return S_OK;
}

HRESULT AnchorStore::GetCount(REFGUID type, LONG* count) {
    if (!count) return E_POINTER;
    std::lock_guard lock(mutex_);
    LONG n = 0;
    for (const auto& [key, a] : entries_) {
        CLSID clsid{};
        // Anchors whose class cannot be read are not counted.
        if (SUCCEEDED(a->GetClassID(&clsid)) && clsid == type) ++n;
    }
    *count = n;
    return S_OK;
}

// Keys only grow (each entry is appended under a new one) and removal keeps the order,
// so the list is sorted by key: a walk over many anchors stays linear.
std::vector<std::pair<LONGLONG, CComPtr<IBaseAnchor>>>::iterator AnchorStore::FindLocked(LONGLONG key) {
    // The caller must hold mutex_. A missing key, such as 0 or a removed one, yields end().
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const auto& e, LONGLONG k) { return e.first < k; });
    return it != entries_.end() && it->first == key ? it : entries_.end();
}

HRESULT AnchorStore::GetHeadPosition(LONGLONG* position) {
    if (!position) return E_POINTER;
    std::lock_guard lock(mutex_);
    *position = entries_.empty() ? 0 : entries_.front().first;
    return S_OK;
}

HRESULT AnchorStore::GetNext(LONGLONG* position) {
    if (!position) return E_POINTER;
    std::lock_guard lock(mutex_);
    auto it = FindLocked(*position);
    if (it == entries_.end()) return E_INVALIDARG;
    // Past the last entry the position becomes 0, which ends a walk.
    ++it;
    *position = it == entries_.end() ? 0 : it->first;
    return S_OK;
}

HRESULT AnchorStore::GetAt(LONGLONG position, IBaseAnchor** anchor) {
    if (!anchor) return E_POINTER;
    *anchor = nullptr;
    std::lock_guard lock(mutex_);
    auto it = FindLocked(position);
    if (it == entries_.end()) return E_INVALIDARG;
    return it->second.CopyTo(anchor);
}

HRESULT AnchorStore::RemoveAt(LONGLONG position) {
    std::lock_guard lock(mutex_);
    auto it = FindLocked(position);
    if (it == entries_.end()) return E_INVALIDARG;
    // Other entries keep their keys, so a walk can go on from any position still present.
    entries_.erase(it);
    return S_OK;
}

HRESULT AnchorStore::RemoveAll() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    return S_OK;
}

HRESULT AnchorStore::Assign(std::vector<AnchorValue> values) {
    std::vector<CComPtr<IBaseAnchor>> made;
    made.reserve(values.size());
    for (AnchorValue& v : values) {
        CComPtr<IBaseAnchor> a;
        HRESULT hr = CreateAnchor(std::move(v), &a);
        // A failure returns before the lock is taken, leaving the old list untouched.
        if (FAILED(hr)) return hr;
        made.push_back(a);
    }
    std::lock_guard lock(mutex_);
    // nextKey_ keeps counting, so positions from the replaced list fail with E_INVALIDARG.
    entries_.clear();
    entries_.reserve(made.size());
    for (auto& a : made) entries_.emplace_back(nextKey_++, std::move(a));
    return S_OK;
}

std::vector<AnchorValue> AnchorStore::Values() {
    std::vector<CComPtr<IBaseAnchor>> anchors;
    {
        std::lock_guard lock(mutex_);
        // Only references are copied under the lock; ReadAnchor calls into the anchors after it is
        // released.
        for (const auto& e : entries_) anchors.push_back(e.second);
    }
    std::vector<AnchorValue> out;
    out.reserve(anchors.size());
    for (const auto& a : anchors) {
        AnchorValue v;
        // Anchors whose position cannot be read are left out.
        if (SUCCEEDED(ReadAnchor(a, &v))) out.push_back(std::move(v));
    }
    return out;
}

HRESULT CreateAnchor(AnchorValue&& value, IBaseAnchor** anchor) {
    if (!anchor) return E_POINTER;
    *anchor = nullptr;
    // Made with all its values at once: set one by one, each value would make the
    // object's record anew, which a file with 100 000 markers pays for on each open.
    auto record = std::make_shared<AnchorRecord>();
    // Any kind other than Marker or Region gets the loop class.
    record->clsid = value.kind == AnchorKind::Marker   ? CLSID_Marker
                    : value.kind == AnchorKind::Region ? CLSID_RegionMarker
                                                       : CLSID_SamplerLoop;
    record->position = value.position;
    record->name = std::move(value.name);
    // A marker carries only position and name; regions and loops add the length, and loops also
    // the loop count.
    if (value.kind != AnchorKind::Marker) record->length = value.length;
    if (value.kind == AnchorKind::Loop) record->loopCount = value.loopCount;
    CComPtr<IBaseAnchor> a = MakeAnchor(record);
    if (!a) return E_FAIL;
    *anchor = a.Detach();
    return S_OK;
}

HRESULT ReadAnchor(IBaseAnchor* anchor, AnchorValue* value) {
    if (!anchor || !value) return E_POINTER;
    AnchorValue v;
    HRESULT hr = anchor->GetPosition(&v.position);
    if (FAILED(hr)) return hr;
    CComBSTR name;
    if (SUCCEEDED(anchor->GetName(&name))) v.name = std::u16string(name.View());
    CLSID clsid{};
    // If GetClassID fails, clsid stays zero and the supported interfaces decide the kind.
    anchor->GetClassID(&clsid);
    CComQIPtr<ISamplerLoop> loop(anchor);
    CComQIPtr<IRegion> region(anchor);
    // The class ID wins over the interfaces: a CLSID_RegionMarker that also answers ISamplerLoop
    // is read as a region, and an unknown class answering ISamplerLoop is read as a loop.
    if (clsid == CLSID_SamplerLoop || (clsid != CLSID_RegionMarker && clsid != CLSID_Marker && loop)) {
        v.kind = AnchorKind::Loop;
    } else if (clsid == CLSID_RegionMarker || (clsid != CLSID_Marker && region)) {
        v.kind = AnchorKind::Region;
    }
    // The length comes only through IRegion; without it v.length keeps its default.
    if (v.kind != AnchorKind::Marker && region) region->GetLength(&v.length);
    if (v.kind == AnchorKind::Loop && loop) {
        LONG count = 1;
        if (SUCCEEDED(loop->GetLoopCount(&count))) v.loopCount = count;
    }
    *value = std::move(v);
    return S_OK;
}

}  // namespace sonorith::filters
