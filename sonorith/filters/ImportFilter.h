#pragma once

#include "sonorith/filters/Formats.h"

namespace sonorith::filters {
// A new import filter of the given kind (the kind must outlive it: the tables of
// Formats.h do).
HRESULT CreateImportFilter(const ImportKind& kind, REFIID iid, void** out);
}  // namespace sonorith::filters
