// The interfaces of the small component library the tests load through CoCreateInstance.
#pragma once

#include "platform/com/Com.h"

struct ITestCounter : IUnknown {
    virtual HRESULT Add(LONG delta, LONG* total) = 0;
};
COM_INTERFACE_ID(ITestCounter, "{3F1C9A52-7B0E-4D2A-9E61-0C5B8D7A4E21}");

struct ITestSamples : IUnknown {
    // Hands back "Hello, <name>!": the BSTR becomes the caller's.
    virtual HRESULT Greet(BSTR name, BSTR* greeting) = 0;
    // Hands back a VT_R4 ramp 0, 1, 2 …: the array becomes the caller's.
    virtual HRESULT Ramp(ULONG count, SAFEARRAY** samples) = 0;
    // Sums a VT_R4 array that stays the caller's.
    virtual HRESULT Sum(SAFEARRAY* samples, float* sum) = 0;
};
COM_INTERFACE_ID(ITestSamples, "{8D4E2B61-1A3F-4C7D-B05E-6F9A2C3D1E48}");

inline constexpr CLSID CLSID_TestCounter = MakeGuid("{C2A7E914-5D3B-4F60-8A1C-9B7E0D2F6A35}");
inline constexpr CLSID CLSID_TestSamples = MakeGuid("{E5B0D3C8-2F71-4A9E-8C46-1D3A7B9F0E52}");
inline constexpr const char* kTestAppId = "{6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9}";
// Registered nowhere and answered by no library.
inline constexpr CLSID CLSID_TestUnknown = MakeGuid("{0B6F3E27-94C1-4D8A-A2E5-7C1F9D4B8A60}");
