// The exports of libladspahost.so: the DirectX plug-in scanner as a registered class,
// and every scanned plug-in as a filter class of its own, found through the class entry
// the scan wrote for it.
#include "ladspa/LadspaFilter.h"
#include "ladspa/LadspaPlugin.h"
#include "ladspa/PluginScanner.h"
#include "platform/win/Registry.h"

namespace {

// The scanner is the only fixed class; scanned plug-ins are not listed here but are found through
// their registry entries in DllGetClassObject.
const std::vector<ComClassInfo>& LadspaClasses() {
    static const std::vector<ComClassInfo> classes = {
        {CLSID_DirectXPluginScanner, "Ladspahost.DirectXPluginScanner.6", "CDirectXPluginScanner Object",
         &CreateComInstance<ladspahost::CDirectXPluginScanner>},
    };
    return classes;
}

// Made per request for one plug-in class. It keeps the class, library and label read from the
// class entry and passes them to CreateLadspaFilter on each CreateInstance.
class PluginFactory final : public ComObject<PluginFactory, IClassFactory> {
public:
    PluginFactory(const CLSID& clsid, std::string library, std::string label)
        : clsid_(clsid), library_(std::move(library)), label_(std::move(label)) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        // Clears *out before any failure, so a caller never keeps a stale pointer; aggregation is
        // refused.
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return ladspahost::CreateLadspaFilter(library_, label_, clsid_, iid, out);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    CLSID clsid_;
    std::string library_, label_;
};

}  // namespace

// Fixed classes are tried first. Only for a clsid they lack is the user's class entry read, and an
// entry missing the library or the label value counts as no class.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    HRESULT hr = ComLibraryGetClassObject(LadspaClasses(), clsid, iid, out);
    if (hr != CLASS_E_CLASSNOTAVAILABLE) return hr;
    const std::string server = "Software\\Classes\\CLSID\\" + GuidToString(clsid) + "\\InprocServer32";
    std::string library = RegReadString(HKEY_CURRENT_USER, server, ladspahost::kLibraryValue);
    std::string label = RegReadString(HKEY_CURRENT_USER, server, ladspahost::kLabelValue);
    if (library.empty() || label.empty()) return CLASS_E_CLASSNOTAVAILABLE;
    return MakeComObject<PluginFactory>(clsid, std::move(library), std::move(label))->QueryInterface(iid, out);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    // The second argument is an address inside this library.
    return ComLibraryRegisterServer(LadspaClasses(), reinterpret_cast<const void*>(&LadspaClasses), nullptr);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    return ComLibraryUnregisterServer(LadspaClasses(), nullptr);
}

// S_FALSE keeps this module loaded for the life of the process.
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return S_FALSE; }
