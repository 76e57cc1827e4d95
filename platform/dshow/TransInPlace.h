// A transform filter that changes samples in place: one input and one output pin of
// the same type, sharing the upstream's allocator where the downstream takes it.
#pragma once

#include <memory>

#include "platform/dshow/BaseFilter.h"

class CTransInPlaceFilter : public CBaseFilter {
public:
    explicit CTransInPlaceFilter(const CLSID& clsid);
    ~CTransInPlaceFilter() override;

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override;
    HRESULT Stop() override;
    HRESULT Pause() override;

    virtual HRESULT CheckInputType(const CMediaType* type) = 0;
    // Either pin's type was set.
    virtual HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) { return S_OK; }
    virtual HRESULT Transform(IMediaSample* sample) = 0;
    virtual HRESULT StartStreaming() { return S_OK; }
    virtual HRESULT StopStreaming() { return S_OK; }
    // Transforms the sample (a copy when the pins' allocators differ) and delivers it.
    virtual HRESULT Receive(IMediaSample* sample) { return ReceiveThrough(sample, true); }
    virtual HRESULT EndOfStream();

    CBaseOutputPin* Output() const;
    CBaseInputPin* Input() const;

protected:
    // Samples of other streams pass unchanged; with `deliver` false, Transform delivers.
    HRESULT ReceiveThrough(IMediaSample* sample, bool deliver);
    // Held while a sample or the end of the stream goes through, and by a stop.
    std::mutex& StreamLock() { return streamLock_; }

private:
    class InPin;
    class OutPin;
    std::unique_ptr<InPin> in_;
    std::unique_ptr<OutPin> out_;
    std::mutex streamLock_;
};
