// A renderer with one input pin. Samples are rendered synchronously on the upstream
// thread. The end of the stream counts (and completes the graph's run) only while the
// renderer runs.
//
// Stop must return while a sample is being rendered into a sink that blocks (a sink
// that paces playback): it first refuses further samples, then calls OnStopRequested
// so the derived class can wake the sink, and only then waits for the sample.
#pragma once

#include <memory>

#include "platform/dshow/BaseFilter.h"

class CBaseRenderer : public CBaseFilter {
public:
    explicit CBaseRenderer(const CLSID& clsid);
    ~CBaseRenderer() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;

    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
    virtual HRESULT SetMediaType(const CMediaType* type) { return S_OK; }
    virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
    virtual HRESULT OnStartStreaming() { return S_OK; }
    virtual HRESULT OnStopStreaming() { return S_OK; }
    // On Stop, before waiting for a sample still being rendered.
    virtual void OnStopRequested() {}

    // A failure of DoRenderSample ends the run with an error.
    virtual HRESULT Receive(IMediaSample* sample);
    virtual HRESULT EndOfStream();

    bool IsEndOfStream() const { return endOfStream_.load(); }
    bool IsRendering() const { return rendering_.load(); }

protected:
    void SetEndOfStreamReached() { endOfStream_ = true; }

private:
    class InputPin;
    std::unique_ptr<InputPin> pin_;
    std::mutex renderLock_;
    std::atomic<bool> endOfStream_{false};
    std::atomic<bool> rendering_{false};
};
