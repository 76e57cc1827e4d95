// The media types the library's filters offer and accept.
#pragma once

#include "platform/com/Variant.h"
#include "platform/dshow/MediaType.h"

// The source pins' offers by position: 0 float 32, 1 PCM 24, 2 PCM 16, 3 PCM 32;
// E_INVALIDARG past them.
HRESULT OfferedType(int position, LONG rate, SHORT channels, CMediaType* type);
// What the source pins accept: audio with a wave format of tag PCM or float.
HRESULT CheckSourceType(const CMediaType* type);
// What the renderers accept (an extensible format as PCM or float), with the format
// stored under its plain tag; E_INVALIDARG for anything else or a format without frames.
// True when a buffer of the format holds whole frames of samples of its width.
bool FramesFit(const WAVEFORMATEX& format);

HRESULT ReadRendererFormat(const CMediaType* type, WAVEFORMATEX* format);

// `block` as an array of exactly `count` floats, made anew only when its size changes:
// the streams keep one array each instead of one per buffer.
float* SizedBlock(CSafeArray& block, std::size_t count);
