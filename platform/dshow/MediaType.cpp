/*
 * Deep-copies and frees media types whose format block is CoTaskMemAlloc memory, and builds the
 * owning CMediaType on that. Each copy gets its own block, so each owner frees only its own, and
 * pUnk is never carried over. It also builds plain PCM or float wave types, and maps a wave format
 * (extensible ones included) back to its tag.
 */
#include "platform/dshow/MediaType.h"

#include <cstring>

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
    if (!target || !source) return E_POINTER;
    if (target == source) return S_OK;
    BYTE* block = nullptr;
    // A format is copied only when both its size and its pointer are set; a size without a block
    // becomes 0 in the copy.
    if (source->cbFormat && source->pbFormat) {
        block = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
        if (!block) return E_OUTOFMEMORY;
        std::memcpy(block, source->pbFormat, source->cbFormat);
    }
    *target = *source;
    target->pbFormat = block;
    target->cbFormat = block ? source->cbFormat : 0;
    target->pUnk = nullptr;
    return S_OK;
}

void FreeMediaType(AM_MEDIA_TYPE& type) {
    if (type.pbFormat) CoTaskMemFree(type.pbFormat);
    type = AM_MEDIA_TYPE{};
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& other) {
    if (&other != this) {
        FreeMediaType(*this);
        CopyMediaType(this, &other);
    }
    return *this;
}

bool CMediaType::SetFormat(const void* data, ULONG size) {
    // The new block is made before the old one is freed, so a failed allocation keeps the old
    // format; a size of 0 clears it.
    BYTE* block = size ? static_cast<BYTE*>(CoTaskMemAlloc(size)) : nullptr;
    if (size && !block) return false;
    if (size) std::memcpy(block, data, size);
    if (pbFormat) CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = size;
    return true;
}

const WAVEFORMATEX* CMediaType::Wave() const {
    if (formattype != FORMAT_WaveFormatEx || !pbFormat || cbFormat < sizeof(WAVEFORMATEX)) return nullptr;
    return reinterpret_cast<const WAVEFORMATEX*>(pbFormat);
}

bool operator==(const CMediaType& a, const CMediaType& b) {
    // The sample flags and lSampleSize play no part in equality.
    return a.majortype == b.majortype && a.subtype == b.subtype && a.formattype == b.formattype &&
           a.cbFormat == b.cbFormat && (a.cbFormat == 0 || std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0);
}

CMediaType MakeWaveType(WORD tag, WORD channels, DWORD rate, WORD bits) {
    CMediaType type;
    type.majortype = MEDIATYPE_Audio;
    type.subtype = tag == WAVE_FORMAT_IEEE_FLOAT ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    type.formattype = FORMAT_WaveFormatEx;
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = tag;
    wfx.nChannels = channels;
    wfx.nSamplesPerSec = rate;
    wfx.wBitsPerSample = bits;
    // Example: 16-bit stereo at 48000 Hz gives a block align of 2*2 = 4 and 192000 bytes per
    // second.
    wfx.nBlockAlign = static_cast<WORD>(bits / 8 * channels);
    wfx.nAvgBytesPerSec = wfx.nBlockAlign * rate;
    wfx.cbSize = 0;
    type.bFixedSizeSamples = TRUE;
    type.lSampleSize = wfx.nBlockAlign;
    type.SetFormat(&wfx, sizeof wfx);
    return type;
}

WORD EffectiveWaveTag(const AM_MEDIA_TYPE& type) {
    if (type.formattype != FORMAT_WaveFormatEx || !type.pbFormat || type.cbFormat < sizeof(WAVEFORMATEX)) return 0;
    WAVEFORMATEX wfx;
    // Copying into a local reads the packed struct without relying on the block's alignment.
    std::memcpy(&wfx, type.pbFormat, sizeof wfx);
    if (wfx.wFormatTag == WAVE_FORMAT_PCM || wfx.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return wfx.wFormatTag;
    // An extensible format counts only when the block holds the full 40-byte structure.
    if (wfx.wFormatTag != WAVE_FORMAT_EXTENSIBLE || type.cbFormat < sizeof(WAVEFORMATEXTENSIBLE)) return 0;
    WAVEFORMATEXTENSIBLE ext;
    std::memcpy(&ext, type.pbFormat, sizeof ext);
    if (ext.SubFormat == KSDATAFORMAT_SUBTYPE_PCM) return WAVE_FORMAT_PCM;
    if (ext.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) return WAVE_FORMAT_IEEE_FLOAT;
    return 0;
}
