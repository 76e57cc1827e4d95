// The engine's pipes: objects that move audio from one engine object to another
// (copying, converting rate, channels and resolution, running effects, writing a WAV
// file on the way).
#pragma once

#include "common/engine/Task.h"
#include "common/engine/Wave.h"

// Copies the whole source (IWaveData) into the target (IWaveSink: SetFormat, Open,
// Write…, Close) on a thread of its own. Answers ICoreTask and ITaskResult; Stop ends
// after the current block and still closes the target.
struct IWaveCopyTask : IUnknown {
    virtual HRESULT Connect(IUnknown* source, IUnknown* target) = 0;
};
COM_INTERFACE_ID(IWaveCopyTask, "{D746EE42-B165-636D-E140-E9995AF1DCEA}");

// Decodes (an import filter writing into the converter's IWaveSink, or an in-memory
// wave), converts to a rate, channel count and resolution, and hands the result to an
// export filter reading the converter's IWaveData. Its ICoreTask runs the whole chain
// once (Init again for another run); the pull side delivers exactly
// round(source length × rate / source rate) frames. After a run from an import filter it
// answers IDamagedAudio with what that filter reported (in the source's frames).
struct IFormatConverter : IUnknown {
    virtual HRESULT Init(IUnknown* importFilter, IUnknown* exportFilter, LONG rate, SHORT channels) = 0;
    virtual HRESULT InitFromWave(IUnknown* audio, IUnknown* exportFilter, LONG rate, SHORT channels) = 0;
    // Dither mode 0 none, 1 noise shaping, 2 noise shaping and TPDF dither; bits 8, 16,
    // 24 or 32 (float). Anything else: E_INVALIDARG.
    virtual HRESULT SetResolution(SHORT dithering, SHORT bits) = 0;
};
COM_INTERFACE_ID(IFormatConverter, "{E7E3F4B8-849C-B9E7-0EFE-0FCC720861AC}");

// Answers IWaveSink: every block passes through the effects, in the order they were
// added, into the target. SetFormat initialises the effects; Close drains them.
struct IWaveJoiner : IUnknown {
    virtual HRESULT SetTarget(IUnknown* sink) = 0;
    virtual HRESULT AddSource(IUnknown* transform) = 0;
};
COM_INTERFACE_ID(IWaveJoiner, "{AECD3AED-A920-9C15-E938-3141C4DA4D01}");

// Answers IWaveSink: writes a WAV file and forwards every block to the next sink first.
// No file when no name (and no descriptor) was given.
struct IWaveFileWriter : IUnknown {
    virtual HRESULT SetNextSink(IUnknown* sink) = 0;
    virtual HRESULT SetBits(SHORT bits) = 0;
    virtual HRESULT SetFileName(BSTR path) = 0;
    // With VARIANT_TRUE, Open creates the named file and fails when it exists already.
    virtual HRESULT SetCreateExclusive(VARIANT_BOOL exclusive) = 0;
    // Writes into this open descriptor (taken over: closed with the file) instead of a name.
    virtual HRESULT SetFileDescriptor(LONG fd) = 0;
};
COM_INTERFACE_ID(IWaveFileWriter, "{3260F87F-6B68-11F7-EB83-355A076C27FC}");

inline constexpr CLSID CLSID_WaveCopyTask = MakeGuid("{2F0DEC2B-E958-A41D-71B1-519C0DBBBBB3}");
inline constexpr CLSID CLSID_FormatConverter = MakeGuid("{6B96877D-4689-1E7B-A722-1FA362761610}");
inline constexpr CLSID CLSID_WaveJoiner = MakeGuid("{62EB93E4-D768-B7A7-87D4-CF2FE6873278}");
inline constexpr CLSID CLSID_WaveFileWriter = MakeGuid("{323E6B35-CB0F-4716-2BFE-B83251E426CA}");
