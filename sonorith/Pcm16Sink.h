// Internal face of a sink that takes 16-bit integer frames as they came from a file or a disc,
// so audio stored as 16 bits needs no float round trip. A frame value v means v / 32768.
#pragma once

#include <cstdint>

#include "common/engine/Wave.h"

// Puts `count` interleaved 16-bit frames at `out`; false when the source cannot give
// them all.
using Pcm16Source = bool (*)(void* context, std::int16_t* out, std::int64_t count);

struct IPcm16Sink : IUnknown {
    // Like IWaveSink::Write with `frames` interleaved frames of the run's channels.
    virtual HRESULT WritePcm16(const std::int16_t* frames, LONGLONG count) = 0;
    // The same for `count` frames that `source` puts where the sink keeps them, so a
    // source reading a file costs no copy of its own. S_FALSE when the source failed:
    // the frames it was asked for last are not taken.
    virtual HRESULT ReadPcm16(LONGLONG count, Pcm16Source source, void* context) = 0;
};
COM_INTERFACE_ID(IPcm16Sink, "{5C2E7B1D-8A43-4F0E-9B6C-2D71E4A9F318}");

// A sink told where the 16-bit frames it is about to read lie as they stand: the whole
// run, from its first frame on, read through ReadPcm16 from the file open as `fd` at
// `path`, from byte `offset` on. The storage then knows the file as that audio's origin.
struct IPcm16Origin : IUnknown {
    virtual HRESULT SetPcm16Origin(const char* path, int fd, LONGLONG offset) = 0;
};
COM_INTERFACE_ID(IPcm16Origin, "{A4C1E6B2-7F38-4D95-8E21-3B6D0F9C5A47}");

// The same for 32-bit integer frames, where v means v / 2^31: float holds only 24 bits
// of them, so storage set to 32 bits keeps them as integers.
struct IPcm32Sink : IUnknown {
    virtual HRESULT WritePcm32(const std::int32_t* frames, LONGLONG count) = 0;
};
COM_INTERFACE_ID(IPcm32Sink, "{0E6A51C3-9D27-4B8F-A1E4-6C3F82D0B754}");
