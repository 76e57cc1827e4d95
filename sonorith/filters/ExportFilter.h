#pragma once

#include "sonorith/filters/Formats.h"

namespace sonorith::filters {
// A new export filter of the given kind (the kind must outlive it).
HRESULT CreateExportFilter(const ExportKind& kind, REFIID iid, void** out);
}  // namespace sonorith::filters
