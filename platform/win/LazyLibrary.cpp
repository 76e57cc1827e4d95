#include "platform/win/LazyLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace win {

void* LazySymbol(const char* soname, const char* symbol) {
    static std::mutex mutex;
    static std::map<std::string, void*>* libraries = new std::map<std::string, void*>;  // kept to the end
    void* handle = nullptr;
    {
        std::lock_guard lock(mutex);
        auto it = libraries->find(soname);
        if (it == libraries->end()) {
            // Bound now: a library that cannot resolve everything fails here, not at a call.
            handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
            if (!handle) std::fprintf(stderr, "%s cannot be loaded: %s\n", soname, ::dlerror());
            it = libraries->emplace(soname, handle).first;
        }
        handle = it->second;
    }
    return handle ? ::dlsym(handle, symbol) : nullptr;
}

}  // namespace win
