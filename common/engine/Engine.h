// Entry points of the engine library (libsonorith.so) outside COM.
#pragma once

#include <dlfcn.h>

#include <string>

#include "platform/com/Com.h"
#include "common/engine/Wave.h"

extern "C" {
// Registers the engine's classes with RegisterStaticClass, so CoCreateInstance finds
// them without the registry (programs and tests that link the library).
__attribute__((visibility("default"))) void SonorithRegisterStaticClasses();
// Clean shutdown: deletes every temporary audio and peak file of this process,
// including recovered files that were adopted. Call once when the program ends
// normally; objects still alive keep reading their (now unlinked) files.
__attribute__((visibility("default"))) HRESULT SonorithShutdown();
// An end the user did not choose (a signal, the desktop session ending): the journals of
// documents that held changes are brought up to date and stay with the audio they name,
// for the next start to offer; everything else goes as at a clean shutdown.
__attribute__((visibility("default"))) HRESULT SonorithEndSession();
// The desktop session asks the program to save its state (it may end soon after): the
// journals of changed documents and the recordings in progress are brought up to date on
// the disk; nothing is deleted.
__attribute__((visibility("default"))) HRESULT SonorithSaveSession();
}

// The peak file that goes with a storage's audio file: "/x/sonavelle_audio_1_2.tmp" →
// "/x/sonavelle_peaks_1_2.tmp". Only the file name changes (a folder may carry the
// prefix); empty for a path that names no audio file of a storage.
inline std::string PeaksPathOf(const std::string& audioPath) {
    std::string p = audioPath;
    const std::size_t slash = p.rfind('/');
    const std::size_t at = p.find("sonavelle_audio_", slash == std::string::npos ? 0 : slash);
    if (at == std::string::npos) return {};
    p.replace(at, 15, "sonavelle_peaks");
    return p;
}

// Calls the engine's entry point `name` when the engine is loaded in this process
// (linked or loaded by CoCreateInstance); S_FALSE when it is not.
inline HRESULT CallLoadedEngine(const char* name) {
    using Fn = HRESULT (*)();
    void* fn = dlsym(RTLD_DEFAULT, name);
    if (!fn) {
        std::string path = GetInprocServerPath(CLSID_WaveStorage);
        if (!path.empty()) {
            if (void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
                HRESULT hr = S_FALSE;
                if (void* loaded = dlsym(lib, name)) hr = reinterpret_cast<Fn>(loaded)();
                dlclose(lib);  // drops only the reference taken by RTLD_NOLOAD
                return hr;
            }
        }
        return S_FALSE;
    }
    return reinterpret_cast<Fn>(fn)();
}

inline HRESULT EngineShutdown() { return CallLoadedEngine("SonorithShutdown"); }
inline HRESULT EngineEndSession() { return CallLoadedEngine("SonorithEndSession"); }
inline HRESULT EngineSaveSession() { return CallLoadedEngine("SonorithSaveSession"); }
