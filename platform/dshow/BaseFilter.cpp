/*
 * Base behaviour for filters and pins. State changes walk the filter's pins: connected pins are
 * activated when the filter leaves Stopped and deactivated on Stop. Pins connect through
 * AttemptConnection on the calling side and ReceiveConnection on the receiving side, each undoing
 * its own state on failure. Output pins pick an allocator when they connect, then commit it when
 * the filter leaves Stopped and decommit it on Stop. Derived classes supply the pins,
 * CheckMediaType, GetMediaType and DecideBufferSize.
 */
#include "platform/dshow/BaseFilter.h"

#include <vector>

#include "platform/dshow/Allocator.h"

namespace {

// Works on a copy of the pin list taken at creation, so pins added or removed later are not seen.
class CEnumPins final : public ComObject<CEnumPins, IEnumPins> {
public:
    explicit CEnumPins(std::vector<CComPtr<IPin>> pins) : pins_(std::move(pins)) {}
    HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) override {
        if (!pins) return E_POINTER;
        ULONG n = 0;
        while (n < count && next_ < pins_.size()) pins_[next_++].CopyTo(&pins[n++]);
        if (fetched) *fetched = n;
        // With 3 pins, Next(5) fetches 3 and returns S_FALSE.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        // Clamped to the end; S_FALSE once the position reaches the end.
        next_ = std::min(pins_.size(), next_ + count);
        return next_ < pins_.size() ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        next_ = 0;
        return S_OK;
    }

private:
    std::vector<CComPtr<IPin>> pins_;
    std::size_t next_ = 0;
};

}  // namespace

// ---- filter --------------------------------------------------------------------------

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    // All four identifiers are answered by the IBaseFilter face.
    if (iid == IID_IUnknown || iid == __uuidof(IPersist) || iid == __uuidof(IMediaFilter) ||
        iid == __uuidof(IBaseFilter))
        return GetInterface(static_cast<IBaseFilter*>(this), out);
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT CBaseFilter::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

HRESULT CBaseFilter::Stop() {
    std::lock_guard lock(filterLock_);
    // Stopping a stopped filter does nothing.
    if (state_ == State_Stopped) return S_OK;
    state_ = State_Stopped;
    HRESULT result = S_OK;
    // Every connected pin is deactivated even after a failure; the first failure is reported.
    for (int i = 0; i < GetPinCount(); ++i)
        if (CBasePin* pin = GetPin(i); pin && pin->IsConnected()) {
            HRESULT hr = pin->Inactive();
            if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        }
    return result;
}

HRESULT CBaseFilter::Pause() {
    std::lock_guard lock(filterLock_);
    // Pins are activated only when leaving Stopped; going from Running to Paused only changes the
    // state.
    if (state_ == State_Stopped) {
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin* pin = GetPin(i);
            if (!pin || !pin->IsConnected()) continue;
            if (HRESULT hr = pin->Active(); FAILED(hr)) {
                // Rolls back the pins already activated, so a failed Pause leaves the filter
                // stopped.
                for (int j = 0; j < i; ++j)
                    if (CBasePin* p = GetPin(j); p && p->IsConnected()) p->Inactive();
                return hr;
            }
        }
    }
    state_ = State_Paused;
    return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME) {
    std::lock_guard lock(filterLock_);
    // From Stopped, Run passes through Pause; the recursive lock lets Pause lock again. The start
    // time is ignored.
    if (state_ == State_Stopped)
        if (HRESULT hr = Pause(); FAILED(hr)) return hr;
    state_ = State_Running;
    return S_OK;
}

HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    *state = state_.load();
    return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* clock) {
    // Null is accepted; any real clock is refused.
    return clock ? E_NOTIMPL : S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    *clock = nullptr;
    return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** pins) {
    if (!pins) return E_POINTER;
    std::vector<CComPtr<IPin>> list;
    for (int i = 0; i < GetPinCount(); ++i) list.emplace_back(GetPin(i));
    *pins = MakeComObject<CEnumPins>(std::move(list)).Detach();
    return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCOLESTR) {
    std::lock_guard lock(graphLock_);
    // events_ is reset first, so leaving the graph with null stops all notifications.
    graph_ = graph;
    events_ = nullptr;
    if (graph) {
        CComQIPtr<IMediaEventSink> sink(graph);
        events_ = sink.p;  // the graph outlives its membership
    }
    return S_OK;
}

void CBaseFilter::NotifyEvent(LONG code, std::intptr_t param1, std::intptr_t param2) {
    std::lock_guard lock(graphLock_);
    // The lock is held across Notify, so JoinFilterGraph cannot clear the sink during the call.
    if (events_) events_->Notify(code, param1, param2);
}

// ---- pins ----------------------------------------------------------------------------

CBasePin::CBasePin(CBaseFilter* filter, std::recursive_mutex* lock, std::string name, PIN_DIRECTION direction)
    : filter_(filter), lock_(lock), name_(std::move(name)), direction_(direction) {}

HRESULT CBasePin::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == __uuidof(IPin)) return GetInterface(static_cast<IPin*>(this), out);
    *out = nullptr;
    return E_NOINTERFACE;
}

// With a type, only that type is tried. Otherwise types are taken from GetMediaType(0, 1, …) until
// it returns anything but S_OK.
HRESULT CBasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
    if (!receivePin) return E_POINTER;
    std::lock_guard lock(*lock_);
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (filter_->State() != State_Stopped) return VFW_E_NOT_STOPPED;
    PIN_DIRECTION other;
    // The two pins must face opposite directions.
    if (FAILED(receivePin->QueryDirection(&other)) || other == direction_) return VFW_E_INVALID_DIRECTION;
    if (type) return AttemptConnection(receivePin, CMediaType(*type));
    // The last refusal tells why nothing connected.
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int i = 0;; ++i) {
        CMediaType proposed;
        if (GetMediaType(i, &proposed) != S_OK) break;
        last = AttemptConnection(receivePin, proposed);
        if (SUCCEEDED(last)) return last;
    }
    return last;
}

HRESULT CBasePin::AttemptConnection(IPin* receivePin, const CMediaType& type) {
    // S_FALSE or any other success code other than S_OK is turned into VFW_E_TYPE_NOT_ACCEPTED.
    if (HRESULT hr = CheckMediaType(&type); hr != S_OK) return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    // Set before SetMediaType and CompleteConnect, so both can see the peer.
    connected_ = receivePin;
    HRESULT hr = SetMediaType(&type);
    if (SUCCEEDED(hr)) hr = receivePin->ReceiveConnection(this, &type);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(receivePin);
        if (SUCCEEDED(hr)) return S_OK;
        // The peer has already accepted the connection, so it is told to drop it.
        receivePin->Disconnect();
    }
    // Every failure path ends here and restores the unconnected state.
    BreakConnect();
    connected_ = nullptr;
    mt_ = CMediaType();
    return hr;
}

HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
    // Checks and accepts the one type offered; there is no negotiation on this side.
    if (!connector || !type) return E_POINTER;
    std::lock_guard lock(*lock_);
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (filter_->State() != State_Stopped) return VFW_E_NOT_STOPPED;
    CMediaType proposed(*type);
    if (HRESULT hr = CheckMediaType(&proposed); hr != S_OK) return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    connected_ = connector;
    HRESULT hr = SetMediaType(&proposed);
    if (SUCCEEDED(hr)) hr = CompleteConnect(connector);
    if (FAILED(hr)) {
        BreakConnect();
        connected_ = nullptr;
        mt_ = CMediaType();
    }
    return hr;
}

HRESULT CBasePin::Disconnect() {
    std::lock_guard lock(*lock_);
    // S_FALSE when the pin is not connected.
    if (!IsConnected()) return S_FALSE;
    if (filter_->State() != State_Stopped) return VFW_E_NOT_STOPPED;
    BreakConnect();
    connected_ = nullptr;
    mt_ = CMediaType();
    return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pin) {
    if (!pin) return E_POINTER;
    std::lock_guard lock(*lock_);
    *pin = nullptr;
    if (!IsConnected()) return VFW_E_NOT_CONNECTED;
    return connected_.CopyTo(pin);
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    std::lock_guard lock(*lock_);
    *type = AM_MEDIA_TYPE{};
    if (!IsConnected()) return VFW_E_NOT_CONNECTED;
    // The output struct is zeroed first, so a failure leaves it empty.
    return CopyMediaType(type, &mt_);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info) {
    if (!info) return E_POINTER;
    info->pFilter = filter_;
    // The caller receives a filter reference and must release it.
    filter_->AddRef();
    info->dir = direction_;
    return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* direction) {
    if (!direction) return E_POINTER;
    *direction = direction_;
    return S_OK;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    CMediaType proposed(*type);
    // Only S_OK from CheckMediaType counts as accepted.
    return CheckMediaType(&proposed) == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::SetMediaType(const CMediaType* type) {
    mt_ = *type;
    return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin* receivePin) {
    // The receiving pin must offer IMemInputPin, since samples are delivered through it.
    CComQIPtr<IMemInputPin> input(receivePin);
    if (!input) return E_NOINTERFACE;
    CComPtr<IMemAllocator> allocator;
    HRESULT hr = DecideAllocator(input, &allocator);
    if (FAILED(hr)) return hr;
    input_ = input;
    allocator_ = allocator;
    return S_OK;
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* input, IMemAllocator** allocator) {
    ALLOCATOR_PROPERTIES request{};
    // The result is ignored, so a pin that gives no requirements leaves the request zeroed.
    input->GetAllocatorRequirements(&request);
    CComPtr<IMemAllocator> candidate;
    if (SUCCEEDED(input->GetAllocator(&candidate)) && candidate && SUCCEEDED(DecideBufferSize(candidate, &request)) &&
        SUCCEEDED(input->NotifyAllocator(candidate, FALSE))) {
        *allocator = candidate.Detach();
        return S_OK;
    }
    // Falls back to a new allocator of this module when the input's allocator is missing, refuses
    // the size or refuses the notification.
    candidate = nullptr;
    HRESULT hr = CreateMemAllocator(&candidate);
    if (SUCCEEDED(hr)) hr = DecideBufferSize(candidate, &request);
    if (SUCCEEDED(hr)) hr = input->NotifyAllocator(candidate, FALSE);
    if (FAILED(hr)) return hr;
    *allocator = candidate.Detach();
    return S_OK;
}

HRESULT CBaseOutputPin::BreakConnect() {
    // Decommitting wakes any thread blocked in GetBuffer before the allocator is dropped.
    if (allocator_) allocator_->Decommit();
    allocator_ = nullptr;
    input_ = nullptr;
    return S_OK;
}

HRESULT CBaseOutputPin::Active() {
    // The allocator is committed when the filter leaves Stopped; a pin without one cannot
    // activate.
    return allocator_ ? allocator_->Commit() : VFW_E_NO_ALLOCATOR;
}

HRESULT CBaseOutputPin::Inactive() {
    return allocator_ ? allocator_->Decommit() : S_OK;
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                          DWORD flags) {
    if (!sample) return E_POINTER;
    *sample = nullptr;
    if (!allocator_) return VFW_E_NO_ALLOCATOR;
    // May block until a buffer is free, and fails once the allocator is decommitted.
    return allocator_->GetBuffer(sample, start, end, flags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
    return input_ ? input_->Receive(sample) : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
    // Sent to the connected peer through IPin rather than through input_.
    return connected_ ? connected_->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseInputPin::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    // IMemInputPin is answered here; every other interface goes to CBasePin.
    if (iid == __uuidof(IMemInputPin)) return GetInterface(static_cast<IMemInputPin*>(this), out);
    return CBasePin::QueryInterface(iid, out);
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
    if (!allocator) return E_POINTER;
    std::lock_guard lock(*lock_);
    // Created on first request; later calls return the same allocator until NotifyAllocator
    // replaces it.
    if (!allocator_)
        if (HRESULT hr = CreateMemAllocator(&allocator_); FAILED(hr)) return hr;
    return allocator_.CopyTo(allocator);
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL) {
    if (!allocator) return E_POINTER;
    std::lock_guard lock(*lock_);
    // The output pin's choice replaces any allocator this pin created.
    allocator_ = allocator;
    return S_OK;
}

HRESULT CBaseInputPin::Receive(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    if (!IsConnected()) return VFW_E_NOT_CONNECTED;
    // Samples are refused while the filter is stopped.
    if (filter_->State() == State_Stopped) return VFW_E_WRONG_STATE;
    return S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
    allocator_ = nullptr;
    return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
    // Decommits whichever allocator was last notified, which wakes its waiting threads.
    return allocator_ ? allocator_->Decommit() : S_OK;
}
