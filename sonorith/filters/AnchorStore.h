// The anchor list a filter answers (IAnchorList): what an import read from its file,
// or what an export is to write. Free-threaded.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "common/engine/Anchors.h"
#include "sonorith/filters/Extras.h"

namespace sonorith::filters {

class AnchorStore {
public:
    HRESULT Add(IUnknown* anchor, LONGLONG* position);
    HRESULT GetCount(REFGUID type, LONG* count);
    HRESULT GetHeadPosition(LONGLONG* position);
    HRESULT GetNext(LONGLONG* position);
    HRESULT GetAt(LONGLONG position, IBaseAnchor** anchor);
    HRESULT RemoveAt(LONGLONG position);
    HRESULT RemoveAll();

    // Replaces the list with new anchor objects made from the values.
    HRESULT Assign(std::vector<AnchorValue> values);
    // The values of the anchors held now.
    std::vector<AnchorValue> Values();

private:
    std::vector<std::pair<LONGLONG, CComPtr<IBaseAnchor>>>::iterator FindLocked(LONGLONG key);

    std::mutex mutex_;
    std::vector<std::pair<LONGLONG, CComPtr<IBaseAnchor>>> entries_;
    LONGLONG nextKey_ = 1;
};

// A new anchor object of the engine's classes (CLSID_Marker, CLSID_RegionMarker,
// CLSID_SamplerLoop) holding the value.
HRESULT CreateAnchor(AnchorValue&& value, IBaseAnchor** anchor);
// The value of any anchor: its class decides the kind.
HRESULT ReadAnchor(IBaseAnchor* anchor, AnchorValue* value);

}  // namespace sonorith::filters
