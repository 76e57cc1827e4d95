// sonavelle-regsvr [-u] [-s] library.so...
// Loads each component library and calls its DllRegisterServer (or, with -u,
// DllUnregisterServer). -s keeps successes quiet; failures are always reported on
// stderr so that a silent install step still says what went wrong.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win/ComTypes.h"

namespace {
const char* NameOf(HRESULT hr) {
    switch (hr) {
        case S_OK: return "S_OK";
        case E_FAIL: return "E_FAIL";
        case E_NOTIMPL: return "E_NOTIMPL";
        case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
        case E_ACCESSDENIED: return "E_ACCESSDENIED";
        case E_INVALIDARG: return "E_INVALIDARG";
        case E_UNEXPECTED: return "E_UNEXPECTED";
        case SELFREG_E_CLASS: return "SELFREG_E_CLASS";
        default: return nullptr;
    }
}

std::string Describe(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    const char* name = NameOf(hr);
    return name ? std::string(code) + " (" + name + ")" : std::string(code);
}

void Usage(FILE* to) {
    std::fprintf(to,
                 "usage: sonavelle-regsvr [-u] [-s] library.so...\n"
                 "  registers the classes of each component library (DllRegisterServer)\n"
                 "  -u  unregister them instead (DllUnregisterServer)\n"
                 "  -s  silent: report failures only\n");
}

// Returns true when the library's entry point ran and succeeded.
bool Process(const std::string& path, bool unregister, bool silent) {
    const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    // A bare name means the file in the current folder, not a search of the library path.
    std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        std::fprintf(stderr, "sonavelle-regsvr: %s: cannot load: %s\n", path.c_str(), why ? why : "unknown error");
        return false;
    }
    auto entry = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, entryName));
    if (!entry) {
        std::fprintf(stderr, "sonavelle-regsvr: %s: not a component library (no %s)\n", path.c_str(), entryName);
        ::dlclose(handle);
        return false;
    }
    HRESULT hr = entry();
    // The library stays loaded until exit: its registration may have left
    // callbacks or static objects behind.
    if (FAILED(hr)) {
        std::fprintf(stderr, "sonavelle-regsvr: %s: %s failed: %s\n", path.c_str(), entryName, Describe(hr).c_str());
        return false;
    }
    if (!silent) std::printf("%s: %s succeeded.\n", path.c_str(), entryName);
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    bool unregister = false, silent = false;
    std::vector<std::string> libraries;
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!optionsDone && arg == "--") {
            optionsDone = true;
        } else if (!optionsDone && (arg == "-h" || arg == "--help")) {
            Usage(stdout);
            return 0;
        } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
            for (std::size_t k = 1; k < arg.size(); ++k) {
                if (arg[k] == 'u') unregister = true;
                else if (arg[k] == 's') silent = true;
                else {
                    std::fprintf(stderr, "sonavelle-regsvr: unknown option -%c\n", arg[k]);
                    Usage(stderr);
                    return 2;
                }
            }
        } else {
            libraries.push_back(arg);
        }
    }
    if (libraries.empty()) {
        Usage(stderr);
        return 2;
    }
    int failed = 0;
    for (const auto& lib : libraries)
        if (!Process(lib, unregister, silent)) ++failed;
    return failed ? 1 : 0;
}
