// The filter graph manager (CLSID_FilterGraph): holds the filters, connects pins
// directly, and runs and stops the whole graph, downstream filters first. It has no
// clock; completion is reported through IMediaEvent.
#pragma once

#include "platform/dshow/DShow.h"

HRESULT CreateFilterGraph(REFIID iid, void** out);

// Writes / removes the graph's class entry (this library as its server).
HRESULT DShowRegisterServer();
HRESULT DShowUnregisterServer();
