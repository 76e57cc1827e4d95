/*
 * Implements the in-place transform. The input pin forwards type checks and samples to the filter.
 * The output pin offers only the input's current type and tries to hand the upstream's allocator
 * on downstream. ReceiveThrough transforms each sample under streamLock_, first copying it into an
 * output buffer when the two pins ended up with different allocators, then delivers it. Pause from
 * stopped calls StartStreaming. Stop deactivates both pins and only then takes streamLock_, so
 * StopStreaming runs after any sample in flight has left.
 */
#include "platform/dshow/TransInPlace.h"

#include <algorithm>
#include <cstring>

class CTransInPlaceFilter::InPin final : public CBaseInputPin {
public:
    explicit InPin(CTransInPlaceFilter* f) : CBaseInputPin(f, &f->FilterLock(), "Input"), owner_(f) {}
    HRESULT CheckMediaType(const CMediaType* type) override { return owner_->CheckInputType(type); }
    HRESULT SetMediaType(const CMediaType* type) override {
        HRESULT hr = CBaseInputPin::SetMediaType(type);
        return FAILED(hr) ? hr : owner_->SetMediaType(PINDIR_INPUT, type);
    }
    HRESULT Receive(IMediaSample* sample) override {
        HRESULT hr = CBaseInputPin::Receive(sample);
        return hr == S_OK ? owner_->Receive(sample) : hr;
    }
    HRESULT EndOfStream() override {
        // An end of stream reaching a stopped filter is refused rather than passed downstream.
        if (owner_->State() == State_Stopped) return VFW_E_WRONG_STATE;
        return owner_->EndOfStream();
    }

private:
    CTransInPlaceFilter* owner_;
};

class CTransInPlaceFilter::OutPin final : public CBaseOutputPin {
public:
    explicit OutPin(CTransInPlaceFilter* f) : CBaseOutputPin(f, &f->FilterLock(), "Output"), owner_(f) {}

    // In place: the output carries exactly the input's type.
    HRESULT CheckMediaType(const CMediaType* type) override {
        CBaseInputPin* in = owner_->Input();
        // The output can connect only after the input has, and only with an identical type that
        // the filter still accepts.
        if (!in->IsConnected() || !(*type == in->CurrentMediaType())) return VFW_E_TYPE_NOT_ACCEPTED;
        return owner_->CheckInputType(type);
    }
    HRESULT GetMediaType(int position, CMediaType* type) override {
        CBaseInputPin* in = owner_->Input();
        // At most one type is offered, the input's, and none while the input is unconnected.
        if (position != 0 || !in->IsConnected()) return VFW_S_NO_MORE_ITEMS;
        *type = in->CurrentMediaType();
        return S_OK;
    }
    HRESULT SetMediaType(const CMediaType* type) override {
        HRESULT hr = CBaseOutputPin::SetMediaType(type);
        return FAILED(hr) ? hr : owner_->SetMediaType(PINDIR_OUTPUT, type);
    }
    // The upstream's buffers go on downstream, so samples are changed where they are.
    HRESULT DecideAllocator(IMemInputPin* input, IMemAllocator** allocator) override {
        // Offered with bReadOnly FALSE; when the downstream accepts it, both pins share one
        // allocator, and ReceiveThrough transforms the upstream's sample without a copy.
        if (IMemAllocator* shared = owner_->Input()->Allocator(); shared && SUCCEEDED(input->NotifyAllocator(shared, FALSE))) {
            *allocator = shared;
            shared->AddRef();
            return S_OK;
        }
        // Otherwise the base class picks an allocator, and ReceiveThrough copies each sample into
        // it.
        return CBaseOutputPin::DecideAllocator(input, allocator);
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        ALLOCATOR_PROPERTIES props{};
        allocator->GetProperties(&props);
        // An allocator that already has buffers keeps its properties.
        if (props.cBuffers > 0) return S_OK;
        // The default is 4 buffers of at least 8192 bytes, alignment 1 and no prefix: a request of
        // 4096 bytes gets 8192, one of 65536 gets 65536.
        ALLOCATOR_PROPERTIES want{4, std::max<LONG>(request->cbBuffer, 8192), 1, 0}, actual{};
        if (IMemAllocator* upstream = owner_->Input()->Allocator()) {
            ALLOCATOR_PROPERTIES up{};
            // The upstream's properties, when it has sized its buffers, replace the default
            // entirely, so copies get buffers of the input's size.
            if (SUCCEEDED(upstream->GetProperties(&up)) && up.cbBuffer > 0) want = up;
        }
        return allocator->SetProperties(&want, &actual);
    }

private:
    CTransInPlaceFilter* owner_;
};

CTransInPlaceFilter::CTransInPlaceFilter(const CLSID& clsid)
    : CBaseFilter(clsid), in_(std::make_unique<InPin>(this)), out_(std::make_unique<OutPin>(this)) {}

CTransInPlaceFilter::~CTransInPlaceFilter() = default;

CBasePin* CTransInPlaceFilter::GetPin(int n) {
    // Pin 0 is the input, pin 1 the output.
    if (n == 0) return in_.get();
    if (n == 1) return out_.get();
    return nullptr;
}

CBaseOutputPin* CTransInPlaceFilter::Output() const { return out_.get(); }
CBaseInputPin* CTransInPlaceFilter::Input() const { return in_.get(); }

HRESULT CTransInPlaceFilter::Pause() {
    std::lock_guard lock(filterLock_);
    if (state_ == State_Stopped)
        if (HRESULT hr = StartStreaming(); FAILED(hr)) return hr;
    return CBaseFilter::Pause();
}

HRESULT CTransInPlaceFilter::Stop() {
    std::lock_guard lock(filterLock_);
    if (state_ == State_Stopped) return S_OK;
    state_ = State_Stopped;
    // Decommitting first wakes a Receive that waits for an output buffer.
    if (out_->IsConnected()) out_->Inactive();
    if (in_->IsConnected()) in_->Inactive();
    // Waits for a sample or end of stream in flight; later ones see the stopped state and are
    // refused.
    std::lock_guard stream(streamLock_);
    return StopStreaming();
}

HRESULT CTransInPlaceFilter::EndOfStream() {
    // Held so that the end of the stream cannot overtake a sample still being delivered.
    std::lock_guard stream(streamLock_);
    return out_->DeliverEndOfStream();
}

HRESULT CTransInPlaceFilter::ReceiveThrough(IMediaSample* sample, bool deliver) {
    std::lock_guard stream(streamLock_);
    if (state_ == State_Stopped) return VFW_E_WRONG_STATE;
    // Samples of other streams (not AM_STREAM_MEDIA) go downstream untouched and untransformed.
    if (CComQIPtr<IMediaSample2> media(sample); media && media->GetStreamId() != AM_STREAM_MEDIA)
        return out_->Deliver(sample);
    CComPtr<IMediaSample> target(sample);
    // Different allocators mean the downstream did not take the upstream's, so the sample is
    // copied into an output buffer first.
    if (in_->Allocator() != out_->Allocator()) {
        CComPtr<IMediaSample> copy;
        if (HRESULT hr = out_->GetDeliveryBuffer(&copy, nullptr, nullptr, 0); FAILED(hr)) return hr;
        BYTE* from = nullptr;
        BYTE* to = nullptr;
        sample->GetPointer(&from);
        copy->GetPointer(&to);
        // Data longer than the output buffer is cut: 10000 bytes into an 8192-byte buffer copies
        // 8192.
        const LONG bytes = std::min(sample->GetActualDataLength(), copy->GetSize());
        std::memcpy(to, from, static_cast<std::size_t>(bytes));
        copy->SetActualDataLength(bytes);
        REFERENCE_TIME start = 0, end = 0;
        // Times and media times are carried over only when the source sample has them set.
        if (sample->GetTime(&start, &end) == S_OK) copy->SetTime(&start, &end);
        if (sample->GetMediaTime(&start, &end) == S_OK) copy->SetMediaTime(&start, &end);
        target = copy;
    }
    HRESULT hr = Transform(target);
    // Only S_OK delivers; S_FALSE from Transform drops the sample and is returned. With deliver
    // false, the caller's Transform does the delivering.
    if (deliver && hr == S_OK) hr = out_->Deliver(target);
    return hr;
}
