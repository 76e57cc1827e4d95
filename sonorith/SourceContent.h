#pragma once

#include <vector>

#include "platform/com/Unknown.h"
#include "sonorith/core/Content.h"

namespace sonorith {

struct SourceSlice {
    std::vector<Piece> pieces;
    std::int32_t rate = Content::kDefaultRate;
    int channels = 0;
    std::int64_t length = 0;
};

// The frames [start, start + length) of a source (length < 0: up to its end), with its
// format. Engine objects give their pieces; any other IWaveData is read once into a
// new storage file. E_INVALIDARG for no source or a range outside it.
HRESULT GetSourceSlice(IUnknown* source, LONGLONG start, LONGLONG length, SourceSlice* out);

// Recovered files whose audio went into a live wave are adopted.
void AdoptRecovered(const std::vector<Piece>& pieces);

}  // namespace sonorith
