// Float blocks as the pipes pass them: 1-D VT_R4 SAFEARRAYs of interleaved frames.
#pragma once

#include <cstring>

#include "platform/com/Variant.h"

namespace sonorith::pipes {

// The floats of a 1-D VT_R4 array (and their count), or null.
inline float* Floats(SAFEARRAY* block, ULONG* count) {
    VARTYPE vt = VT_EMPTY;
    *count = 0;
    if (!block || SafeArrayGetDim(block) != 1 || FAILED(SafeArrayGetVartype(block, &vt)) || vt != VT_R4) return nullptr;
    *count = SafeArrayElementCount(block);
    return static_cast<float*>(block->pvData);
}

// A new VT_R4 array holding `count` floats from `data`; null when out of memory.
inline SAFEARRAY* NewBlock(const float* data, size_t count) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_R4, 0, static_cast<ULONG>(count));
    if (a && count) std::memcpy(a->pvData, data, count * sizeof(float));
    return a;
}

}  // namespace sonorith::pipes
