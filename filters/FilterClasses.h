// Creators of the library's filters, for its class table.
#pragma once

#include "platform/win/ComTypes.h"

HRESULT CreateSonorithSourceFilter(REFIID iid, void** out);
HRESULT CreateSonorithRenderFilter(REFIID iid, void** out);
HRESULT CreateFileRenderFilter(REFIID iid, void** out);
HRESULT CreateTransformWrapper(REFIID iid, void** out);
HRESULT CreateQueuedSourceFilter(REFIID iid, void** out);
HRESULT CreateQueuedRenderFilter(REFIID iid, void** out);
