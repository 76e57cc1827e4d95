/*
 * Runs each output pin's streaming thread. Active joins any earlier thread, clears stop_ and
 * starts ThreadProc. Inactive and the destructor call Join, which sets stop_, wakes the idle
 * thread, decommits the allocator and joins. The thread and the pin share stop_, read and written
 * under stopLock_.
 */
#include "platform/dshow/Source.h"

CSource::~CSource() = default;

CBasePin* CSource::GetPin(int n) {
    // An index outside 0 to count − 1 gives null.
    return n >= 0 && n < GetPinCount() ? pins_[static_cast<std::size_t>(n)].get() : nullptr;
}

void CSource::AddPin(std::unique_ptr<CSourceStream> pin) {
    pins_.push_back(std::move(pin));
}

CSourceStream::~CSourceStream() {
    Join();
}

HRESULT CSourceStream::Active() {
    Join();  // the thread of an earlier run
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    {
        std::lock_guard lock(stopLock_);
        // Join left stop_ set, so it is cleared here; otherwise the new thread would end at once.
        stop_ = false;
    }
    thread_ = std::thread([this] { ThreadProc(); });
    return S_OK;
}

HRESULT CSourceStream::Inactive() {
    Join();
    return CBaseOutputPin::Inactive();
}

void CSourceStream::Join() {
    {
        std::lock_guard lock(stopLock_);
        stop_ = true;
    }
    stopped_.notify_all();
    // Decommitting makes a thread blocked in GetDeliveryBuffer return with a failure, so the join
    // below does not hang there.
    if (allocator_) allocator_->Decommit();
    if (thread_.joinable()) thread_.join();
}

bool CSourceStream::StopRequested() {
    std::lock_guard lock(stopLock_);
    return stop_;
}

void CSourceStream::ThreadProc() {
    HRESULT hr = OnThreadCreate();
    if (FAILED(hr)) filter_->NotifyEvent(EC_ERRORABORT, hr, 0);
    while (SUCCEEDED(hr) && !StopRequested()) {
        CComPtr<IMediaSample> sample;
        hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) {
            // A buffer failure caused by the decommit at a stop is expected and not reported.
            if (!StopRequested()) filter_->NotifyEvent(EC_ERRORABORT, hr, 0);
            break;
        }
        hr = FillBuffer(sample);
        if (hr == S_OK) {
            hr = Deliver(sample);
            // Downstream refused the sample: it stopped, or it failed and said so itself.
            if (hr != S_OK) break;
        } else if (hr == S_FALSE) {
            sample = nullptr;
            DeliverEndOfStream();
            break;
        } else {
            filter_->NotifyEvent(EC_ERRORABORT, hr, 0);
        }
    }
    {
        std::unique_lock lock(stopLock_);
        // After the stream ends, the thread idles here until Join sets stop_, so OnThreadDestroy
        // runs only at the stop.
        stopped_.wait(lock, [&] { return stop_; });
    }
    OnThreadDestroy();
}
