// Internal face of a sink that takes 16-bit integer frames as they came from a file,
// so audio stored as 16 bits needs no float round trip. A frame value v means v / 32768.
#pragma once

#include <cstdint>

#include "common/engine/Wave.h"

struct IPcm16Sink : IUnknown {
    // Like IWaveSink::Write with `frames` interleaved frames of the run's channels.
    virtual HRESULT WritePcm16(const std::int16_t* frames, LONGLONG count) = 0;
};
COM_INTERFACE_ID(IPcm16Sink, "{5C2E7B1D-8A43-4F0E-9B6C-2D71E4A9F318}");
