// A component library with two classes, registered through its own DllRegisterServer.
#include "tests/com/TestComponent.h"

namespace {
class TestCounter final : public ComObject<TestCounter, ITestCounter> {
public:
    // value_ is atomic, so concurrent Add calls each get a distinct running total; for example,
    // Add(5) and then Add(-2) from zero return 5 and then 3.
    HRESULT Add(LONG delta, LONG* total) override {
        if (!total) return E_POINTER;
        *total = (value_ += delta);
        return S_OK;
    }

private:
    std::atomic<LONG> value_{0};
};

class TestSamples final : public ComObject<TestSamples, ITestSamples> {
public:
    HRESULT Greet(BSTR name, BSTR* greeting) override {
        if (!greeting) return E_POINTER;
        *greeting = SysAllocStringUtf8("Hello, " + BstrToUtf8(name) + "!");
        return *greeting ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT Ramp(ULONG count, SAFEARRAY** samples) override {
        if (!samples) return E_POINTER;
        CSafeArray array(VT_R4, count);
        float* data = array.data<float>();
        // A zero count may yield no data pointer, which is accepted; only a missing array, or
        // missing data for a nonzero count, is treated as out of memory.
        if (!array.get() || (count && !data)) return E_OUTOFMEMORY;
        for (ULONG i = 0; i < count; ++i) data[i] = static_cast<float>(i);
        *samples = array.Detach();
        return S_OK;
    }
    HRESULT Sum(SAFEARRAY* samples, float* sum) override {
        if (!samples || !sum) return E_POINTER;
        VARTYPE vt = VT_EMPTY;
        // Only VT_R4 arrays are summed; any other type, or an array whose type can't be read,
        // gives E_INVALIDARG.
        if (FAILED(SafeArrayGetVartype(samples, &vt)) || vt != VT_R4) return E_INVALIDARG;
        void* data = nullptr;
        HRESULT hr = SafeArrayAccessData(samples, &data);
        if (FAILED(hr)) return hr;
        float total = 0;
        for (ULONG i = 0; i < SafeArrayElementCount(samples); ++i) total += static_cast<float*>(data)[i];
        // Pairs with SafeArrayAccessData so the caller's array is left unlocked after Sum.
        SafeArrayUnaccessData(samples);
        *sum = total;
        return S_OK;
    }
};

// A function-local static, so every caller gets the same list, built on first use.
const std::vector<ComClassInfo>& Classes() {
    static const std::vector<ComClassInfo> classes = {
        {CLSID_TestCounter, "SonavelleTest.Counter", "Sonavelle test counter", &CreateComInstance<TestCounter>},
        {CLSID_TestSamples, "SonavelleTest.Samples.2", "Sonavelle test samples", &CreateComInstance<TestSamples>,
         "SonavelleTest.Samples", kTestAppId},
    };
    return classes;
}
// Both app-id hooks pass Classes' address as an opaque pointer next to kTestAppId, which the
// Samples entry also names.
HRESULT RegisterAppId() { return ComRegisterAppId(kTestAppId, "SonavelleTest", reinterpret_cast<const void*>(&Classes)); }
HRESULT UnregisterAppId() { return ComUnregisterAppId(kTestAppId, reinterpret_cast<const void*>(&Classes)); }
}  // namespace

COM_LIBRARY_EXPORTS(Classes, &RegisterAppId, &UnregisterAppId)
