// An AM_MEDIA_TYPE that owns its format block, and the wave types the filters use.
#pragma once

#include "platform/dshow/DShow.h"

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
// Frees the format block and clears the type.
void FreeMediaType(AM_MEDIA_TYPE& type);

class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType() = default;
    CMediaType(const AM_MEDIA_TYPE& other) { CopyMediaType(this, &other); }
    CMediaType(const CMediaType& other) : CMediaType(static_cast<const AM_MEDIA_TYPE&>(other)) {}
    CMediaType& operator=(const AM_MEDIA_TYPE& other);
    CMediaType& operator=(const CMediaType& other) { return *this = static_cast<const AM_MEDIA_TYPE&>(other); }
    ~CMediaType() { FreeMediaType(*this); }

    bool SetFormat(const void* data, ULONG size);
    // The format block as a wave format, or null when it is none.
    const WAVEFORMATEX* Wave() const;
    bool IsEmpty() const { return majortype == GUID_NULL && formattype == GUID_NULL; }
    friend bool operator==(const CMediaType& a, const CMediaType& b);
};

// Audio type with a WAVEFORMATEX block (cbSize 0), subtype from the tag.
CMediaType MakeWaveType(WORD tag, WORD channels, DWORD rate, WORD bits);

// The tag a wave format stands for: PCM or float, an extensible format by its
// SubFormat; 0 for anything else.
WORD EffectiveWaveTag(const AM_MEDIA_TYPE& type);
