// The setup's registration: every class of the filter library and the graph come
// from their libraries through the registry.
#include "tests/dshow/DShowTestSupport.h"

namespace {

using namespace dshow_test;

// Checks each class in the table. Its registered in-process server path must contain the expected
// library name, CoCreateInstance must succeed, and GetClassID must return the table's classId.
// Three renderer classes answer CLSID_AudioRender instead of their own CLSID.
TEST(Registration, EveryFilterAndTheGraphAreCreatedThroughTheRegistry) {
    RegisterComponents();
    struct Case {
        CLSID clsid;
        const char* library;
        CLSID classId;  // what GetClassID answers
    } const cases[] = {
        {CLSID_SonorithSourceFilter, "libfiltrane.so", CLSID_SonorithSourceFilter},
        {CLSID_SonorithRenderFilter, "libfiltrane.so", CLSID_AudioRender},
        {CLSID_FileRenderFilter, "libfiltrane.so", CLSID_AudioRender},
        {CLSID_AudioTransformWrapper, "libfiltrane.so", CLSID_AudioTransformWrapper},
        {CLSID_QueuedSourceFilter, "libfiltrane.so", CLSID_QueuedSourceFilter},
        {CLSID_QueuedRenderFilter, "libfiltrane.so", CLSID_AudioRender},
        {CLSID_FilterGraph, "libsonavelle_dshow.so", CLSID_FilterGraph},
    };
    for (const auto& c : cases) {
        // Tags any failure with the class's GUID string, so the failing row can be told apart.
        SCOPED_TRACE(GuidToString(c.clsid));
        EXPECT_NE(GetInprocServerPath(c.clsid).find(c.library), std::string::npos);
        CComPtr<IPersist> object;
        ASSERT_EQ(object.CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        CLSID answered{};
        object->GetClassID(&answered);
        EXPECT_EQ(answered, c.classId);
    }
}

}  // namespace
