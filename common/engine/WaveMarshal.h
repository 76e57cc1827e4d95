// Audio of an editable wave passed by value through a stream (CLSID_WaveMarshal): what
// another program sends when it hands audio to the editor. Never a reference to code:
// the receiver creates nothing the data names.
//
// Format, little-endian:
//   offset 0   4 bytes  "SVWV"
//   offset 4   uint32   version, 1 or 2
//   offset 8   uint32   sample rate, 1 … 768 000
//   offset 12  uint16   channels, 1 … 32
//   offset 14  uint16   bits of the document's samples: 8, 16, 24 or 32
//   offset 16  uint64   frames
//   offset 24  frames × channels samples, channels interleaved
// and nothing after the samples. Version 1 sends every sample as float32. Version 2
// sends them as the document keeps them: signed integers of bits / 8 bytes (v standing
// for v / 2^(bits − 1)) for 8, 16 and 24 bits, float32 for 32; audio of 16 bits then
// crosses at half the size and is stored without a conversion.
#pragma once

#include "platform/com/Com.h"
#include "platform/com/Stream.h"
#include "common/engine/Wave.h"

inline constexpr char kWaveMarshalMagic[4] = {'S', 'V', 'W', 'V'};
inline constexpr UINT kWaveMarshalVersion = 2;  // what Marshal writes
inline constexpr UINT kWaveMarshalFloatVersion = 1;
inline constexpr std::size_t kWaveMarshalHeaderBytes = 24;
inline constexpr LONG kWaveMarshalMaxRate = 768000;
inline constexpr SHORT kWaveMarshalMaxChannels = 32;

struct IWaveMarshal : IUnknown {
    // Writes the whole wave (an IEditableWave, or any IWaveData, whose resolution then
    // counts as 32 bits) into the stream at its position, as version 2: samples between
    // the steps of the resolution are rounded as the receiver of version 1 would store
    // them (half to even, clipped, no dither).
    virtual HRESULT Marshal(IStream* stream, IUnknown* wave) = 0;
    // Reads one marshalled wave from the stream's position to its end into a new
    // editable wave. The samples pass through a new wave storage in blocks, so the
    // audio is never held in memory whole; it keeps them at the header's resolution
    // (rounded, no dither, as an imported file of that resolution). A header out of range, or a stream whose
    // remaining length is not exactly what the header announces, gives E_INVALIDARG;
    // a stream that ends early gives STG_E_READFAULT. Nothing is handed out on failure.
    virtual HRESULT Unmarshal(IStream* stream, IEditableWave** wave) = 0;
};
COM_INTERFACE_ID(IWaveMarshal, "{22F9CD60-2AA6-4D47-A403-33DC0FB3CEB7}");

inline constexpr CLSID CLSID_WaveMarshal = MakeGuid("{4863783E-33EC-43E6-B148-98664403B4FE}");
