/*
 * Builds the wave types that the source pins offer and checks the types that sources and renderers
 * accept. All of the checks rest on FramesFit, which ties the block alignment to the sample width.
 * SizedBlock lets a stream reuse one float array across buffers.
 */
#include "filters/FilterTypes.h"

#include <cstring>

#include "filters/Converters.h"

HRESULT OfferedType(int position, LONG rate, SHORT channels, CMediaType* type) {
    // The position order sets the preference: float first, then 24-, 16- and 32-bit PCM.
    static constexpr struct { WORD tag, bits; } kOffers[] = {
        {WAVE_FORMAT_IEEE_FLOAT, 32}, {WAVE_FORMAT_PCM, 24}, {WAVE_FORMAT_PCM, 16}, {WAVE_FORMAT_PCM, 32}};
    if (position < 0 || position > 3) return E_INVALIDARG;
    const auto& offer = kOffers[position];
    *type = MakeWaveType(offer.tag, static_cast<WORD>(channels), static_cast<DWORD>(rate), offer.bits);
    return S_OK;
}

bool FramesFit(const WAVEFORMATEX& format) {
    if (format.nChannels == 0 || format.nSamplesPerSec == 0) return false;
    // Float is 4 bytes, and PCM takes its size from PcmBytes. Example: 20-bit stereo PCM needs
    // nBlockAlign 3 × 2 = 6.
    const int bytes = format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? 4 : PcmBytes(format.wBitsPerSample);
    return format.nBlockAlign == bytes * format.nChannels;
}

HRESULT CheckSourceType(const CMediaType* type) {
    const WAVEFORMATEX* wfx = type->Wave();
    if (type->majortype != MEDIATYPE_Audio || !wfx) return VFW_E_TYPE_NOT_ACCEPTED;
    if (wfx->wFormatTag != WAVE_FORMAT_PCM && wfx->wFormatTag != WAVE_FORMAT_IEEE_FLOAT) return VFW_E_TYPE_NOT_ACCEPTED;
    if (!FramesFit(*wfx)) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT ReadRendererFormat(const CMediaType* type, WAVEFORMATEX* format) {
    if (type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx || !type->Wave())
        return E_INVALIDARG;
    // Only the base WAVEFORMATEX is copied, so the extra fields of an extensible format are
    // dropped.
    std::memcpy(format, type->pbFormat, sizeof *format);
    const WORD tag = EffectiveWaveTag(*type);
    // A tag of 0 from EffectiveWaveTag is refused; any other tag replaces the copied one.
    if (tag == 0) return E_INVALIDARG;
    format->wFormatTag = tag;
    return FramesFit(*format) ? S_OK : E_INVALIDARG;
}

float* SizedBlock(CSafeArray& block, std::size_t count) {
    // A new array is made when the block is empty or its count differs. Otherwise the same array
    // comes back, still holding the last buffer's data.
    if (!block || block.size() != count) block = CSafeArray(VT_R4, static_cast<ULONG>(count));
    return block.data<float>();
}
