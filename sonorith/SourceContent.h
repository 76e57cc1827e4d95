#pragma once

#include <string>

#include "platform/com/Unknown.h"
#include "sonorith/core/Content.h"

namespace sonorith {

// A clip shares the source's piece tree, so taking it costs O(log pieces).
struct SourceSlice {
    ContentPtr clip;
    std::string journal;  // the journal of recovered edits the source is, else empty
};

// The frames [start, start + length) of a source (length < 0: up to its end), with its
// format. Engine objects give their pieces; any other IWaveData is read once into a
// new storage file. E_INVALIDARG for no source or a range outside it.
HRESULT GetSourceSlice(IUnknown* source, LONGLONG start, LONGLONG length, SourceSlice* out);

// Recovered files whose audio went into a live wave are adopted, with the journals
// that name them. O(pieces of recovered files in the clip), nothing for other audio.
void AdoptRecovered(const ContentPtr& clip);
// The same for a slice taken into a live wave, and a recovered document's journal with
// every file it names, also when the document uses none of their audio (all muted).
void AdoptRecovered(const SourceSlice& slice);

}  // namespace sonorith
