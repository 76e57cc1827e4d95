/*
 * Resolves CLSIDs to class factories for CoGetClassObject and CoCreateInstance: first from
 * creators registered in-process with RegisterStaticClass, then from a shared library named under
 * the class's InprocServer32 registry key, whose DllGetClassObject is loaded once and cached by
 * path. It also gives component libraries their class-object, register and unregister halves,
 * writing and removing CLSID, ProgID and AppID keys through the win registry layer, each register
 * or unregister grouped in one RegWriteBatch. Both lookup tables are function-local statics
 * guarded by their own mutexes.
 */
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/com/Factory.h"
#include "platform/win/Registry.h"

namespace {
class ClassFactory final : public ComObject<ClassFactory, IClassFactory> {
public:
    explicit ClassFactory(ComCreator creator) : creator_(creator) {}
    // Aggregation is refused; otherwise the creator alone builds the object and answers the
    // requested interface.
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return creator_(iid, out);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    ComCreator creator_;
};

struct StaticClasses {
    std::mutex mutex;
    std::unordered_map<GUID, ComCreator> creators;
};
StaticClasses& Statics() {
    static StaticClasses table;  // built on first use: static registrations may run before main
    return table;
}

ComCreator FindStaticClass(REFCLSID clsid) {
    auto& t = Statics();
    std::lock_guard lock(t.mutex);
    auto it = t.creators.find(clsid);
    // RegisterStaticClass never stores a null creator, so null here means only that the CLSID has
    // no static class.
    return it == t.creators.end() ? nullptr : it->second;
}

// Loaded component libraries by registered path; they stay loaded for the process.
struct LoadedLibraries {
    std::mutex mutex;
    std::map<std::string, DllGetClassObjectFn> entries;
};
LoadedLibraries& Libraries() {
    static LoadedLibraries libraries;
    return libraries;
}

HRESULT LoadClassObjectEntry(const std::string& path, DllGetClassObjectFn* entry) {
    auto& libs = Libraries();
    {
        std::lock_guard lock(libs.mutex);
        auto it = libs.entries.find(path);
        if (it != libs.entries.end()) {
            *entry = it->second;
            return S_OK;
        }
    }
    // dlopen runs outside our lock: the library's initialisers may call back into this layer.
    if (::access(path.c_str(), F_OK) != 0) return CO_E_DLLNOTFOUND;
    // A missing file and a failed dlopen both report CO_E_DLLNOTFOUND; a library without
    // DllGetClassObject reports CO_E_ERRORINDLL and is closed again.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return CO_E_DLLNOTFOUND;
    auto fn = reinterpret_cast<DllGetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
    if (!fn) {
        ::dlclose(handle);
        return CO_E_ERRORINDLL;
    }
    std::lock_guard lock(libs.mutex);
    // A racing thread may have loaded it too; dlopen counts references, so both agree.
    auto [it, inserted] = libs.entries.emplace(path, fn);
    // The losing thread's dlclose only drops its own count; the cached entry stays valid.
    if (!inserted) ::dlclose(handle);
    *entry = it->second;
    return S_OK;
}

std::string ClsidKey(REFCLSID clsid) { return "CLSID\\" + GuidToString(clsid); }

bool SetString(HKEY root, const std::string& subkey, const std::string& name, const std::string& value) {
    HKEY key = nullptr;
    if (RegCreateKeyEx(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    bool ok = RegSetStringValue(key, name, value) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

bool GetString(HKEY root, const std::string& subkey, const std::string& name, std::string* value) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    bool ok = RegGetStringValue(key, name, value) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

bool DeleteTree(HKEY root, const std::string& subkey) {
    LONG rc = SHDeleteKey(root, subkey);
    // Deleting a key that is already gone counts as success, so unregistering twice does not fail.
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND;
}
}  // namespace

HRESULT CreateClassFactory(ComCreator creator, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!creator) return E_INVALIDARG;
    // nothrow new turns an allocation failure into E_OUTOFMEMORY instead of an exception.
    auto* factory = new (std::nothrow) ClassFactory(creator);
    if (!factory) return E_OUTOFMEMORY;
    // The factory holds its own reference across QueryInterface and drops it after, so the caller
    // ends up holding only the reference QueryInterface added, if any.
    factory->AddRef();
    HRESULT hr = factory->QueryInterface(iid, out);
    factory->Release();
    return hr;
}

void RegisterStaticClass(REFCLSID clsid, ComCreator creator) {
    if (!creator) return;
    auto& t = Statics();
    std::lock_guard lock(t.mutex);
    t.creators[clsid] = creator;
}

void UnregisterStaticClass(REFCLSID clsid) {
    auto& t = Statics();
    std::lock_guard lock(t.mutex);
    t.creators.erase(clsid);
}

// Objects are free-threaded: there are no apartments to enter or leave.
HRESULT CoInitialize(void*) { return S_OK; }
void CoUninitialize() {}

// A zero-byte request allocates one byte, so only a failed allocation returns null.
void* CoTaskMemAlloc(std::size_t bytes) { return std::malloc(bytes ? bytes : 1); }
void CoTaskMemFree(void* p) { std::free(p); }

std::string GetInprocServerPath(REFCLSID clsid) {
    // The user's classes come first, as the merged class view of Windows has them.
    const std::string server = ClsidKey(clsid) + "\\InprocServer32";
    std::string path;
    // A per-user entry with an empty path falls through to the machine-wide entry; no entry in
    // either gives an empty path, which callers treat as not registered.
    if (GetString(HKEY_CURRENT_USER, "Software\\Classes\\" + server, "", &path) && !path.empty()) return path;
    if (!GetString(HKEY_CLASSES_ROOT, server, "", &path)) return {};
    return path;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Static classes are found whatever the context flags say; only registry lookups require
    // CLSCTX_INPROC.
    if (ComCreator creator = FindStaticClass(clsid)) return CreateClassFactory(creator, iid, out);
    // Only in-process servers exist.
    if (!(context & CLSCTX_INPROC)) return REGDB_E_CLASSNOTREG;
    std::string path = GetInprocServerPath(clsid);
    if (path.empty()) return REGDB_E_CLASSNOTREG;
    DllGetClassObjectFn entry = nullptr;
    HRESULT hr = LoadClassObjectEntry(path, &entry);
    if (FAILED(hr)) return hr;
    return entry(clsid, iid, out);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    // A success without a factory is reported as E_UNEXPECTED rather than dereferencing null.
    if (!factory) return E_UNEXPECTED;
    hr = factory->CreateInstance(outer, iid, out);
    factory->Release();
    return hr;
}

HRESULT ComLibraryGetClassObject(const std::vector<ComClassInfo>& classes, REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Classes are matched in list order; the first entry with the CLSID wins.
    for (const auto& c : classes)
        if (c.clsid == clsid) return CreateClassFactory(c.creator, iid, out);
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ComLibraryRegister(const std::vector<ComClassInfo>& classes, const void* anchor) {
    // The path is that of the module containing `anchor`, so each library registers its own file;
    // an unknown module fails the whole registration.
    const std::string path = ModulePathOf(anchor);
    if (path.empty()) return SELFREG_E_CLASS;
    for (const auto& c : classes) {
        const std::string key = ClsidKey(c.clsid);
        const std::string clsid = GuidToString(c.clsid);
        const std::string description = c.description ? c.description : "";
        // Each class gets its description, its server path and ThreadingModel Both; the first
        // failed write ends the registration with SELFREG_E_CLASS.
        bool ok = SetString(HKEY_CLASSES_ROOT, key, "", description) &&
                  SetString(HKEY_CLASSES_ROOT, key + "\\InprocServer32", "", path) &&
                  SetString(HKEY_CLASSES_ROOT, key + "\\InprocServer32", "ThreadingModel", "Both");
        if (ok && c.progId && *c.progId) {
            ok = SetString(HKEY_CLASSES_ROOT, key + "\\ProgID", "", c.progId) &&
                 SetString(HKEY_CLASSES_ROOT, c.progId, "", description) &&
                 SetString(HKEY_CLASSES_ROOT, std::string(c.progId) + "\\CLSID", "", clsid);
        }
        // A version-independent ProgID is written only alongside a versioned one, since its CurVer
        // points at that ProgID.
        if (ok && c.progId && *c.progId && c.versionIndependentProgId && *c.versionIndependentProgId) {
            const std::string independent = c.versionIndependentProgId;
            ok = SetString(HKEY_CLASSES_ROOT, key + "\\VersionIndependentProgID", "", independent) &&
                 SetString(HKEY_CLASSES_ROOT, independent, "", description) &&
                 SetString(HKEY_CLASSES_ROOT, independent + "\\CLSID", "", clsid) &&
                 SetString(HKEY_CLASSES_ROOT, independent + "\\CurVer", "", c.progId);
        }
        if (ok && c.appId && *c.appId) ok = SetString(HKEY_CLASSES_ROOT, key, "AppID", c.appId);
        if (!ok) return SELFREG_E_CLASS;
    }
    return S_OK;
}

HRESULT ComLibraryUnregister(const std::vector<ComClassInfo>& classes) {
    HRESULT hr = S_OK;
    for (const auto& c : classes) {
        // Unregistering keeps going after a failed delete so every class is attempted, and reports
        // SELFREG_E_CLASS at the end.
        if (!DeleteTree(HKEY_CLASSES_ROOT, ClsidKey(c.clsid))) hr = SELFREG_E_CLASS;
        for (const char* progId : {c.progId, c.versionIndependentProgId}) {
            if (!progId || !*progId) continue;
            // Leave a ProgID alone that meanwhile names another class.
            std::string owner;
            GUID ownerId;
            // E.g. if ProgID X now names CLSID B while class A is being removed, X is kept; an
            // unreadable or unparsable CLSID value does not protect it.
            if (GetString(HKEY_CLASSES_ROOT, std::string(progId) + "\\CLSID", "", &owner) &&
                ParseGuid(owner, ownerId) && ownerId != c.clsid)
                continue;
            if (!DeleteTree(HKEY_CLASSES_ROOT, progId)) hr = SELFREG_E_CLASS;
        }
    }
    return hr;
}

HRESULT ComLibraryRegisterServer(const std::vector<ComClassInfo>& classes, const void* anchor, HRESULT (*hook)()) {
    RegWriteBatch batch;
    HRESULT hr = ComLibraryRegister(classes, anchor);
    // The hook runs only after a successful registration, and both write into the same batch; a
    // failed commit turns an otherwise successful result into SELFREG_E_CLASS.
    if (SUCCEEDED(hr) && hook) hr = hook();
    if (batch.Commit() != ERROR_SUCCESS && SUCCEEDED(hr)) hr = SELFREG_E_CLASS;
    return hr;
}

HRESULT ComLibraryUnregisterServer(const std::vector<ComClassInfo>& classes, HRESULT (*hook)()) {
    RegWriteBatch batch;
    HRESULT hr = ComLibraryUnregister(classes);
    // Unlike registration, the hook runs even when removing keys failed, and its failure takes
    // precedence over the earlier result.
    if (hook) {
        HRESULT h2 = hook();
        if (FAILED(h2)) hr = h2;
    }
    if (batch.Commit() != ERROR_SUCCESS && SUCCEEDED(hr)) hr = SELFREG_E_CLASS;
    return hr;
}

namespace {
std::string AppIdModuleKey(const void* anchor) {
    const std::string path = ModulePathOf(anchor);
    const std::size_t slash = path.rfind('/');
    return path.empty() ? std::string() : "AppID\\" + path.substr(slash == std::string::npos ? 0 : slash + 1);
}
}  // namespace

HRESULT ComRegisterAppId(const char* appId, const char* name, const void* anchor) {
    const std::string module = AppIdModuleKey(anchor);
    // Both the AppID key with its name and the module key pointing at it are written; a missing
    // AppID or module fails before any write.
    if (!appId || module.empty()) return SELFREG_E_CLASS;
    return SetString(HKEY_CLASSES_ROOT, std::string("AppID\\") + appId, "", name ? name : "") &&
                   SetString(HKEY_CLASSES_ROOT, module, "AppID", appId)
               ? S_OK
               : SELFREG_E_CLASS;
}

HRESULT ComUnregisterAppId(const char* appId, const void* anchor) {
    HRESULT hr = S_OK;
    if (appId && !DeleteTree(HKEY_CLASSES_ROOT, std::string("AppID\\") + appId)) hr = SELFREG_E_CLASS;
    // The module's key only while it still names this AppID.
    const std::string module = AppIdModuleKey(anchor);
    std::string named;
    if (!module.empty() && GetString(HKEY_CLASSES_ROOT, module, "AppID", &named) && appId && named == appId &&
        !DeleteTree(HKEY_CLASSES_ROOT, module))
        hr = SELFREG_E_CLASS;
    return hr;
}

std::string ModulePathOf(const void* address) {
    if (!address) return {};
    Dl_info info{};
    link_map* map = nullptr;
    // dladdr1 with RTLD_DL_LINKMAP yields the link map of the object holding the address; an
    // address in no loaded object gives an empty path.
    if (!::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) return {};
    if (map->l_name && *map->l_name) {
        char* resolved = ::realpath(map->l_name, nullptr);
        // If the name cannot be resolved, the name as loaded is returned unchanged.
        if (!resolved) return map->l_name;
        std::string path = resolved;
        std::free(resolved);
        return path;
    }
    // The main program has no name in its link map.
    char exe[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe);
    // readlink does not NUL-terminate, so its count sets the length; a result filling the whole
    // buffer may be cut short and gives an empty path.
    return n > 0 && n < static_cast<ssize_t>(sizeof exe) ? std::string(exe, static_cast<std::size_t>(n)) : std::string();
}
