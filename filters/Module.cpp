// The library's class table and exports. Registering the library also registers the
// filter graph of the graph layer, which the library's users create first.
#include "filters/FilterClasses.h"
#include "filters/Filtrane.h"
#include "platform/com/Factory.h"
#include "platform/dshow/FilterGraph.h"

namespace {

const std::vector<ComClassInfo>& FiltraneClasses() {
    static const std::vector<ComClassInfo> classes{
        {CLSID_SonorithSourceFilter, nullptr, "Sonorith Source Filter", &CreateSonorithSourceFilter},
        {CLSID_SonorithRenderFilter, nullptr, "Sonorith Render Filter", &CreateSonorithRenderFilter},
        {CLSID_FileRenderFilter, nullptr, "File Render Filter", &CreateFileRenderFilter},
        {CLSID_AudioTransformWrapper, nullptr, "AudioTransform Wrapper Filter", &CreateTransformWrapper},
        {CLSID_QueuedSourceFilter, nullptr, "Sonorith Queued Source Filter", &CreateQueuedSourceFilter},
        {CLSID_QueuedRenderFilter, nullptr, "Sonorith Queued Render Filter", &CreateQueuedRenderFilter},
    };
    return classes;
}

HRESULT RegisterGraph() { return DShowRegisterServer(); }
HRESULT UnregisterGraph() { return DShowUnregisterServer(); }

}  // namespace

COM_LIBRARY_EXPORTS(FiltraneClasses, &RegisterGraph, &UnregisterGraph)
