/*
 * Keeps an owning list of filters, connects their pins only directly, and drives every filter
 * through pause, run and stop in an order worked out from the current pin connections, renderers
 * before sources. A recursive state lock guards the filter list and the graph state. A separate
 * event lock guards the completion record: filters write to it through Notify, and waiters read it
 * through WaitForCompletion. A start from stopped clears that record and counts the renderers
 * (filters with input pins and no output pins). The run completes when that many EC_COMPLETE
 * notices have arrived, or at the first abort.
 */
#include "platform/dshow/FilterGraph.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/com/Factory.h"

namespace {

// The filters that an output pin of `filter` feeds.
std::vector<CComPtr<IBaseFilter>> Downstream(IBaseFilter* filter) {
    std::vector<CComPtr<IBaseFilter>> result;
    CComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins))) return result;
    // Setting pin back to null each round releases the previous pin before Next writes the next
    // one into it.
    for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin = nullptr) {
        PIN_DIRECTION direction;
        CComPtr<IPin> peer;
        // Input pins and unconnected output pins are skipped, so only filters actually fed by this
        // one are returned.
        if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_OUTPUT || FAILED(pin->ConnectedTo(&peer)))
            continue;
        PIN_INFO info;
        if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) {
            CComPtr<IBaseFilter> f;
            // QueryPinInfo hands back the filter with a reference; Attach takes over that
            // reference instead of adding another.
            f.Attach(info.pFilter);
            result.push_back(f);
        }
    }
    return result;
}

// Answers true at the first pin of the wanted direction, and false when enumeration fails or no
// such pin exists; Start uses it to tell renderers apart.
bool HasPins(IBaseFilter* filter, PIN_DIRECTION wanted) {
    CComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins))) return false;
    for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin = nullptr) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted) return true;
    }
    return false;
}

class CFilterGraph final
    : public ComObject<CFilterGraph, IGraphBuilder, IMediaControl, IMediaFilter, IMediaEvent, IMediaEventSink> {
public:
    ~CFilterGraph() override {
        // Stop comes first, so no filter is streaming while its connections are torn down.
        Stop();
        // Connected pins hold their peers: break every connection so the filters can go.
        for (const auto& filter : filters_) {
            CComPtr<IEnumPins> pins;
            if (FAILED(filter->EnumPins(&pins))) continue;
            for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin = nullptr) pin->Disconnect();
        }
        // Detaching happens only after every pin of every filter is disconnected.
        for (const auto& filter : filters_) filter->JoinFilterGraph(nullptr, nullptr);
    }

    // IFilterGraph
    HRESULT AddFilter(IBaseFilter* filter, LPCOLESTR name) override {
        if (!filter) return E_POINTER;
        std::lock_guard lock(stateLock_);
        // Duplicates are found by object identity, not by pointer value, so the same filter
        // reached through another interface is still refused.
        for (const auto& f : filters_)
            if (f.IsEqualObject(filter)) return E_INVALIDARG;
        // The filter joins before it is stored, so a filter that refuses to join is never kept.
        HRESULT hr = filter->JoinFilterGraph(this, name);
        if (FAILED(hr)) return hr;
        filters_.emplace_back(filter);
        return S_OK;
    }
    HRESULT RemoveFilter(IBaseFilter* filter) override {
        std::lock_guard lock(stateLock_);
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
        auto it = std::find_if(filters_.begin(), filters_.end(), [&](auto& f) { return f.IsEqualObject(filter); });
        if (it == filters_.end()) return E_INVALIDARG;
        CComPtr<IEnumPins> pins;
        if (SUCCEEDED(filter->EnumPins(&pins)))
            for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin = nullptr) Disconnect(pin);
        filter->JoinFilterGraph(nullptr, nullptr);
        filters_.erase(it);
        return S_OK;
    }
    HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) override {
        if (!output || !input) return E_POINTER;
        std::lock_guard lock(stateLock_);
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
        // Both pins must belong to filters in the graph; type negotiation is left entirely to the
        // output pin's Connect.
        if (!InGraph(output) || !InGraph(input)) return VFW_E_NOT_IN_GRAPH;
        return output->Connect(input, type);
    }
    HRESULT Disconnect(IPin* pin) override {
        if (!pin) return E_POINTER;
        CComPtr<IPin> peer;
        // The peer is released first; when the pin is unconnected, ConnectedTo fails and only the
        // pin itself is told.
        if (SUCCEEDED(pin->ConnectedTo(&peer))) peer->Disconnect();
        return pin->Disconnect();
    }

    // IMediaControl / IMediaFilter
    HRESULT Run() override { return Run(0); }
    // The start time is ignored because there is no clock; every filter gets Run(0).
    HRESULT Run(REFERENCE_TIME) override { return Start(State_Running); }
    HRESULT Pause() override { return Start(State_Paused); }
    HRESULT Stop() override {
        std::lock_guard lock(stateLock_);
        if (state_ == State_Stopped) return S_OK;
        {
            std::lock_guard events(eventLock_);
            // Setting stopping_ before the filters stop makes Notify ignore the errors of samples
            // refused during the stop; it is taken under the event lock because Notify reads it
            // there. completion_ is left as it was, so a result reached before the stop stays
            // readable.
            stopping_ = true;
        }
        // Filters are stopped downstream first; the state lock stays held throughout.
        for (const auto& filter : DownstreamFirst()) filter->Stop();
        state_ = State_Stopped;
        std::lock_guard events(eventLock_);
        stopping_ = false;
        return S_OK;
    }
    // The timeout is ignored: state changes finish under the state lock, so state_ is always
    // final.
    HRESULT GetState(LONG, OAFilterState* state) override {
        if (!state) return E_POINTER;
        std::lock_guard lock(stateLock_);
        *state = state_;
        return S_OK;
    }
    HRESULT GetState(DWORD, FILTER_STATE* state) override {
        if (!state) return E_POINTER;
        std::lock_guard lock(stateLock_);
        *state = state_;
        return S_OK;
    }
    HRESULT SetSyncSource(IReferenceClock* clock) override {
        if (clock) return E_NOTIMPL;
        std::lock_guard lock(stateLock_);
        // Only a null clock is accepted, and it is passed to every filter; their results are
        // ignored.
        for (const auto& filter : filters_) filter->SetSyncSource(nullptr);
        return S_OK;
    }
    HRESULT GetSyncSource(IReferenceClock** clock) override {
        if (!clock) return E_POINTER;
        *clock = nullptr;
        return S_OK;
    }
    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid) return E_POINTER;
        *clsid = CLSID_FilterGraph;
        return S_OK;
    }

    // IMediaEvent / IMediaEventSink
    HRESULT WaitForCompletion(LONG timeoutMs, LONG* eventCode) override {
        if (!eventCode) return E_POINTER;
        *eventCode = 0;
        std::unique_lock events(eventLock_);
        auto done = [&] { return completion_ != 0; };
        // A negative timeout waits without limit. Otherwise, for example with 0 and no completion
        // yet, the call returns E_ABORT at once and leaves *eventCode at 0.
        if (timeoutMs < 0) completed_.wait(events, done);
        else if (!completed_.wait_for(events, std::chrono::milliseconds(timeoutMs), done)) return E_ABORT;
        *eventCode = completion_;
        return S_OK;
    }
    HRESULT GetAbortReason(HRESULT* failure) override {
        if (!failure) return E_POINTER;
        std::lock_guard events(eventLock_);
        *failure = completion_ == EC_ERRORABORT ? (FAILED(failure_) ? failure_ : E_FAIL) : S_OK;
        return S_OK;
    }
    HRESULT SetCompletionNotice(void (*notify)(void*), void* context) override {
        std::lock_guard events(eventLock_);
        // Notify copies these under the same lock and calls them outside it, so a call copied
        // before they were cleared can still arrive.
        notify_ = notify;
        notifyContext_ = context;
        return S_OK;
    }
    HRESULT Notify(LONG eventCode, std::intptr_t param1, std::intptr_t) override {
        void (*notify)(void*) = nullptr;
        void* context = nullptr;
        {
            std::lock_guard events(eventLock_);
            // A stop makes filters refuse samples; that is no failure of the run.
            if (stopping_ || completion_ != 0) return S_OK;
            if (eventCode == EC_COMPLETE) {
                // Example: with two renderers, the first EC_COMPLETE only raises the count to 1,
                // and the second sets the completion. With no renderers, the first notice
                // completes the run.
                if (++completeCount_ < renderers_) return S_OK;
                completion_ = EC_COMPLETE;
            } else if (eventCode == EC_ERRORABORT || eventCode == EC_USERABORT) {
                completion_ = eventCode;
                failure_ = static_cast<HRESULT>(param1);
            } else {
                return S_OK;
            }
            notify = notify_;
            context = notifyContext_;
        }
        // Waiters and the callback are woken outside the event lock, so a callback that takes its
        // own locks cannot stall other reporting threads.
        completed_.notify_all();
        if (notify) notify(context);
        return S_OK;
    }

protected:
    // Exposes the two base interfaces reached only through listed ones: IFilterGraph through
    // IGraphBuilder, and IPersist through IMediaFilter.
    bool QueryInterfaceExtra(REFIID iid, void** out) override {
        if (iid == __uuidof(IFilterGraph)) {
            *out = static_cast<IFilterGraph*>(static_cast<IGraphBuilder*>(this));
            return true;
        }
        if (iid == __uuidof(IPersist)) {
            *out = static_cast<IPersist*>(static_cast<IMediaFilter*>(this));
            return true;
        }
        return false;
    }

private:
    HRESULT Start(FILTER_STATE target) {
        std::lock_guard lock(stateLock_);
        if (state_ == target) return S_OK;
        // Only a start from stopped resets the completion record, so going from paused to running
        // keeps the counts of the same run.
        if (state_ == State_Stopped) {
            std::lock_guard events(eventLock_);
            completion_ = 0;
            failure_ = S_OK;
            completeCount_ = 0;
            renderers_ = 0;
            for (const auto& filter : filters_)
                if (HasPins(filter, PINDIR_INPUT) && !HasPins(filter, PINDIR_OUTPUT)) ++renderers_;
        }
        for (const auto& filter : DownstreamFirst()) {
            HRESULT hr = target == State_Running ? filter->Run(0) : filter->Pause();
            // Any filter failure stops every filter (including those not yet started), returns the
            // graph to stopped whatever state it was in, and returns that filter's error.
            if (FAILED(hr)) {
                {
                    std::lock_guard events(eventLock_);
                    stopping_ = true;
                }
                for (const auto& f : DownstreamFirst()) f->Stop();
                state_ = State_Stopped;
                std::lock_guard events(eventLock_);
                stopping_ = false;
                return hr;
            }
        }
        state_ = target;
        return S_OK;
    }

    // Renderers first, sources last, so nothing streams into a filter that is stopped.
    std::vector<CComPtr<IBaseFilter>> DownstreamFirst() {
        // Each round picks the first remaining filter whose downstream filters are all placed or
        // outside the graph. Example: with source→effect→renderer, the rounds place renderer, then
        // effect, then source.
        std::vector<CComPtr<IBaseFilter>> order, left(filters_.begin(), filters_.end());
        auto placed = [&](IBaseFilter* f) {
            return std::any_of(order.begin(), order.end(), [&](auto& o) { return o.IsEqualObject(f); });
        };
        while (!left.empty()) {
            auto ready = std::find_if(left.begin(), left.end(), [&](auto& f) {
                auto next = Downstream(f);
                return std::all_of(next.begin(), next.end(), [&](auto& d) { return placed(d) || !InGraph(d); });
            });
            // Taking the first remaining filter still shrinks left by one, so the loop always
            // ends.
            if (ready == left.end()) ready = left.begin();  // a cycle; cannot be built, but never hang
            order.push_back(*ready);
            left.erase(ready);
        }
        return order;
    }

    bool InGraph(IUnknown* object) {
        CComPtr<IBaseFilter> owner;
        // A pin is judged by its owning filter, and anything else by its IBaseFilter; membership
        // is checked by object identity.
        CComQIPtr<IPin> pin(object);
        if (pin) {
            PIN_INFO info;
            if (FAILED(pin->QueryPinInfo(&info)) || !info.pFilter) return false;
            owner.Attach(info.pFilter);
        } else {
            owner = CComQIPtr<IBaseFilter>(object);
        }
        return std::any_of(filters_.begin(), filters_.end(), [&](auto& f) { return f.IsEqualObject(owner); });
    }

    // Guards state_ and filters_; where both locks are held, this one is taken first.
    std::recursive_mutex stateLock_;
    FILTER_STATE state_ = State_Stopped;
    std::vector<CComPtr<IBaseFilter>> filters_;

    // Guards every field below. Notify takes only this lock, so a streaming thread can report
    // while Stop holds the state lock and waits for that thread.
    std::mutex eventLock_;
    std::condition_variable completed_;
    bool stopping_ = false;
    // 0 until the run ends, then EC_COMPLETE, EC_ERRORABORT or EC_USERABORT.
    LONG completion_ = 0;
    HRESULT failure_ = S_OK;
    int completeCount_ = 0;
    int renderers_ = 0;
    void (*notify_)(void*) = nullptr;
    void* notifyContext_ = nullptr;
};

const std::vector<ComClassInfo>& DShowClasses() {
    static const std::vector<ComClassInfo> classes{
        {CLSID_FilterGraph, nullptr, "Filter Graph", &CreateFilterGraph},
    };
    return classes;
}

}  // namespace

HRESULT CreateFilterGraph(REFIID iid, void** out) {
    return CreateComInstance<CFilterGraph>(iid, out);
}

HRESULT DShowRegisterServer() {
    return ComLibraryRegister(DShowClasses(), reinterpret_cast<const void*>(&DShowClasses));
}

HRESULT DShowUnregisterServer() {
    return ComLibraryUnregister(DShowClasses());
}

// The graph is created through the registry like any component class; registration
// itself is done by the filter library, so only the class object is exported here.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    return ComLibraryGetClassObject(DShowClasses(), clsid, iid, out);
}
