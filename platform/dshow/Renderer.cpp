/*
 * Implements the single-pin renderer. A private input pin forwards type checks, samples and the
 * end of the stream to the filter. The filter renders each sample under renderLock_ on the
 * caller's thread. Pause from stopped clears the end-of-stream flag and calls OnStartStreaming.
 * Stop sets the stopped state before it takes renderLock_, so the only sample it waits for is one
 * already inside DoRenderSample.
 */
#include "platform/dshow/Renderer.h"

class CBaseRenderer::InputPin final : public CBaseInputPin {
public:
    explicit InputPin(CBaseRenderer* renderer)
        : CBaseInputPin(renderer, &renderer->FilterLock(), "Input"), renderer_(renderer) {}
    HRESULT CheckMediaType(const CMediaType* type) override { return renderer_->CheckMediaType(type); }
    HRESULT SetMediaType(const CMediaType* type) override {
        HRESULT hr = renderer_->SetMediaType(type);
        // The filter sees the type first, and the pin records it only if the filter accepted it.
        return FAILED(hr) ? hr : CBaseInputPin::SetMediaType(type);
    }
    HRESULT Receive(IMediaSample* sample) override {
        HRESULT hr = CBaseInputPin::Receive(sample);
        // A sample is rendered only when the base pin accepted it with S_OK; any other answer goes
        // back upstream unchanged.
        return hr == S_OK ? renderer_->Receive(sample) : hr;
    }
    HRESULT EndOfStream() override { return renderer_->EndOfStream(); }

private:
    CBaseRenderer* renderer_;
};

CBaseRenderer::CBaseRenderer(const CLSID& clsid) : CBaseFilter(clsid), pin_(std::make_unique<InputPin>(this)) {}

CBaseRenderer::~CBaseRenderer() = default;

CBasePin* CBaseRenderer::GetPin(int n) {
    return n == 0 ? pin_.get() : nullptr;
}

HRESULT CBaseRenderer::Pause() {
    std::lock_guard lock(filterLock_);
    if (state_ == State_Stopped) {
        // A new run starts with no end of stream, so samples are accepted again.
        endOfStream_ = false;
        if (HRESULT hr = OnStartStreaming(); FAILED(hr)) return hr;
    }
    return CBaseFilter::Pause();
}

HRESULT CBaseRenderer::Run(REFERENCE_TIME start) {
    std::lock_guard lock(filterLock_);
    if (state_ == State_Stopped)
        if (HRESULT hr = Pause(); FAILED(hr)) return hr;
    state_ = State_Running;
    return S_OK;
}

HRESULT CBaseRenderer::Stop() {
    std::lock_guard lock(filterLock_);
    if (state_ == State_Stopped) return S_OK;
    state_ = State_Stopped;  // refuses samples from now on
    OnStopRequested();
    HRESULT hr;
    {
        std::lock_guard render(renderLock_);
        hr = OnStopStreaming();
    }
    if (pin_->IsConnected()) pin_->Inactive();
    return hr;
}

HRESULT CBaseRenderer::Receive(IMediaSample* sample) {
    HRESULT hr;
    {
        std::lock_guard render(renderLock_);
        // Checked under renderLock_, which Stop takes only after setting the state, so a sample
        // that gets the lock after Stop has waited is refused.
        if (state_ == State_Stopped) return VFW_E_WRONG_STATE;
        if (endOfStream_) return VFW_E_SAMPLE_REJECTED_EOS;
        rendering_ = true;
        hr = DoRenderSample(sample);
        rendering_ = false;
    }
    // A failure once Stop has set the state is returned but not reported to the graph as an error.
    if (FAILED(hr) && state_ != State_Stopped) NotifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
}

HRESULT CBaseRenderer::EndOfStream() {
    std::lock_guard render(renderLock_);
    // An end of stream while paused or stopped is accepted and ignored; only a running renderer
    // flags it and reports completion.
    if (state_ != State_Running) return S_OK;
    endOfStream_ = true;
    NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}
