// Class factories, CoCreateInstance over the class table in the registry, the
// in-binary class table, and the exports of a component library.
//
// Lookup order of CoCreateInstance: classes registered in this process
// (RegisterStaticClass), then the user's classes, HKEY_CURRENT_USER\Software\Classes
// \CLSID\{clsid}\InprocServer32, then the machine's, HKEY_CLASSES_ROOT\CLSID\{clsid}
// \InprocServer32 (default value = path of a shared object). A shared object is loaded once and
// stays loaded; its DllGetClassObject gives the factory.
#pragma once

#include <string>
#include <vector>

#include "platform/com/Unknown.h"

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;
};
COM_INTERFACE_ID(IClassFactory, "{00000001-0000-0000-C000-000000000046}");

// Creates a new object and answers `iid` on it (one reference to the caller).
using ComCreator = HRESULT (*)(REFIID iid, void** out);

// A factory over a creator function; refuses aggregation with CLASS_E_NOAGGREGATION.
HRESULT CreateClassFactory(ComCreator creator, REFIID iid, void** out);

// Creator for a ComObject-derived class with a default constructor.
template <class T>
HRESULT CreateComInstance(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    T* object = new (std::nothrow) T();
    if (!object) return E_OUTOFMEMORY;
    object->AddRef();
    HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

// Classes of this binary that CoCreateInstance finds without the registry.
void RegisterStaticClass(REFCLSID clsid, ComCreator creator);
void UnregisterStaticClass(REFCLSID clsid);

HRESULT CoInitialize(void* reserved);
void CoUninitialize();
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
void* CoTaskMemAlloc(std::size_t bytes);
void CoTaskMemFree(void* p);
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID iid, void** out);
// The registered shared object of a class (the user's class entry, else HKCR's), or "".
std::string GetInprocServerPath(REFCLSID clsid);

// A class a component library exposes.
struct ComClassInfo {
    CLSID clsid;
    const char* progId;       // "Library.Class" or null
    const char* description;  // default value of HKCR\CLSID\{..}
    ComCreator creator;
    const char* versionIndependentProgId = nullptr;  // "Library.Class" whose CurVer is progId, or null
    const char* appId = nullptr;                     // "{...}" of the library's AppID, or null
};

// What a component library's exports do; each library calls these from its
// DllGetClassObject / DllRegisterServer / DllUnregisterServer (see COM_LIBRARY below).
HRESULT ComLibraryGetClassObject(const std::vector<ComClassInfo>& classes, REFCLSID clsid, REFIID iid, void** out);
// Writes HKCR\CLSID\{clsid} (description), its InprocServer32 (the path of the
// shared object that holds `anchor`, ThreadingModel "Both"), ProgID and the
// HKCR\<ProgID>\CLSID back link; where given, the version-independent ProgID (with
// its CurVer and CLSID) and the class's AppID value. SELFREG_E_CLASS when the hive
// cannot be written.
HRESULT ComLibraryRegister(const std::vector<ComClassInfo>& classes, const void* anchor);
HRESULT ComLibraryUnregister(const std::vector<ComClassInfo>& classes);
// What DllRegisterServer and DllUnregisterServer do: the classes and then the library's
// hook (may be null), written to the hives at once at the end.
HRESULT ComLibraryRegisterServer(const std::vector<ComClassInfo>& classes, const void* anchor, HRESULT (*hook)());
HRESULT ComLibraryUnregisterServer(const std::vector<ComClassInfo>& classes, HRESULT (*hook)());
// HKCR\AppID\{appId} named `name`, and HKCR\AppID\<file name of the shared object
// holding `anchor`> whose value "AppID" points there; for a library's register hook.
HRESULT ComRegisterAppId(const char* appId, const char* name, const void* anchor);
HRESULT ComUnregisterAppId(const char* appId, const void* anchor);
// Path of the shared object (or program) that contains `address`.
std::string ModulePathOf(const void* address);

// Defines the three exports of a component library. `classesFn` is a function
// returning const std::vector<ComClassInfo>&; `extraRegister` / `extraUnregister`
// are HRESULT() hooks for further registry entries (filter lists …), or nullptr.
#define COM_LIBRARY_EXPORTS(classesFn, extraRegister, extraUnregister)                          \
    extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(                \
        REFCLSID clsid, REFIID iid, void** out) {                                                 \
        return ComLibraryGetClassObject(classesFn(), clsid, iid, out);                            \
    }                                                                                             \
    extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {             \
        return ComLibraryRegisterServer(classesFn(), reinterpret_cast<const void*>(&classesFn),   \
                                        extraRegister);                                           \
    }                                                                                             \
    extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {           \
        return ComLibraryUnregisterServer(classesFn(), extraUnregister);                          \
    }                                                                                             \
    extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return S_FALSE; }

using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using DllRegisterServerFn = HRESULT (*)();
