// Libraries a program needs only for some of its work (sound devices, time stretching,
// the FFT, the desktop bus), opened at the first call instead of at start-up, so a
// process that never plays or stretches does not map and relocate them.
//
// A library that calls such functions defines each of them once with
// WIN_LAZY_FUNCTION under its own name, hidden inside that library; the callers keep
// the library's own header and calls. The first call opens the library and looks the
// function up; when either is missing the definition returns its fallback.
#pragma once

namespace win {
// `symbol` of the library `soname` (as "libportaudio.so.2"), the library opened on the
// first request and kept for the process; null when the library or the symbol is
// missing.
void* LazySymbol(const char* soname, const char* symbol);
}  // namespace win

// ret name params { return the real name args, or the fallback when it is missing }.
// The fallback is left empty for a function returning void.
#define WIN_LAZY_FUNCTION(soname, ret, name, params, args, ...)                      \
    extern "C" __attribute__((visibility("hidden"))) ret name params {             \
        using Fn = ret(*) params;                                                  \
        static const Fn real = reinterpret_cast<Fn>(::win::LazySymbol(soname, #name)); \
        if (!real) return __VA_ARGS__;                                             \
        return real args;                                                          \
    }
