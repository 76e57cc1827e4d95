// An output pin of the library's sources: offers the four wave types and streams in
// buffers of 50 ms, four of them.
#pragma once

#include <algorithm>
#include <cstring>

#include "filters/FilterTypes.h"
#include "platform/dshow/Source.h"

class CAudioOutputPin : public CSourceStream {
public:
    using CSourceStream::CSourceStream;

    HRESULT CheckMediaType(const CMediaType* type) override { return CheckSourceType(type); }
    HRESULT SetMediaType(const CMediaType* type) override {
        std::memcpy(&format_, type->Wave(), sizeof format_);
        return CSourceStream::SetMediaType(type);
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        ALLOCATOR_PROPERTIES want{4, static_cast<LONG>(format_.nAvgBytesPerSec / 20), request->cbAlign, request->cbPrefix};
        want.cbBuffer = std::max<LONG>(want.cbBuffer, format_.nBlockAlign);
        ALLOCATOR_PROPERTIES actual{};
        HRESULT hr = allocator->SetProperties(&want, &actual);
        return FAILED(hr) ? hr : allocator->Commit();
    }

protected:
    // The type at `position` for this rate and channel count, which becomes the format.
    HRESULT Offer(int position, LONG rate, SHORT channels, CMediaType* type) {
        HRESULT hr = OfferedType(position, rate, channels, type);
        if (SUCCEEDED(hr)) std::memcpy(&format_, type->Wave(), sizeof format_);
        return hr;
    }

    WAVEFORMATEX format_{};
};
