// Base classes of filters and pins. A filter counts references for itself, its pins
// and its own interfaces together: pins live as long as their filter.
//
// Type negotiation: an output pin asked to connect with no type proposes its own
// types, GetMediaType(0, 1, …), until the input pin accepts one or the list ends.
#pragma once

#include <atomic>
#include <mutex>
#include <new>
#include <string>

#include "platform/dshow/MediaType.h"

// Reference counting shared by every face of a filter. A class that adds interfaces
// puts DSHOW_DECLARE_IUNKNOWN in its body and answers them in NonDelegatingQueryInterface.
class CUnknownBase {
public:
    virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) = 0;
    ULONG NonDelegatingAddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG NonDelegatingRelease() {
        ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

protected:
    CUnknownBase() = default;
    virtual ~CUnknownBase() = default;

private:
    std::atomic<ULONG> refs_{0};
};

#define DSHOW_DECLARE_IUNKNOWN                                                                        \
    HRESULT QueryInterface(REFIID iid, void** out) override { return NonDelegatingQueryInterface(iid, out); } \
    ULONG AddRef() override { return NonDelegatingAddRef(); }                                         \
    ULONG Release() override { return NonDelegatingRelease(); }

// Hands out `face` with a reference.
template <class I>
HRESULT GetInterface(I* face, void** out) {
    if (!out) return E_POINTER;
    *out = face;
    face->AddRef();
    return S_OK;
}

// Creator for the class table: a new filter answering `iid`.
template <class T>
HRESULT CreateFilterInstance(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    T* filter = new (std::nothrow) T();
    if (!filter) return E_OUTOFMEMORY;
    filter->NonDelegatingAddRef();
    HRESULT hr = filter->NonDelegatingQueryInterface(iid, out);
    filter->NonDelegatingRelease();
    return hr;
}

class CBasePin;

class CBaseFilter : public CUnknownBase, public IBaseFilter {
public:
    DSHOW_DECLARE_IUNKNOWN
    explicit CBaseFilter(const CLSID& clsid) : clsid_(clsid) {}

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(IReferenceClock** clock) override;
    HRESULT EnumPins(IEnumPins** pins) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, LPCOLESTR name) override;

    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int n) = 0;

    FILTER_STATE State() const { return state_.load(); }
    std::recursive_mutex& FilterLock() { return filterLock_; }
    // Tells the graph (when the filter is in one) of completion or failure.
    void NotifyEvent(LONG code, std::intptr_t param1, std::intptr_t param2);

protected:
    std::recursive_mutex filterLock_;
    std::atomic<FILTER_STATE> state_{State_Stopped};
    CLSID clsid_;

private:
    std::mutex graphLock_;
    IFilterGraph* graph_ = nullptr;      // not held: the graph holds the filter
    IMediaEventSink* events_ = nullptr;  // the graph's face, not held either
};

class CBasePin : public IPin {
public:
    CBasePin(CBaseFilter* filter, std::recursive_mutex* lock, std::string name, PIN_DIRECTION direction);
    virtual ~CBasePin() = default;
    CBasePin(const CBasePin&) = delete;
    CBasePin& operator=(const CBasePin&) = delete;

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return filter_->AddRef(); }
    ULONG Release() override { return filter_->Release(); }

    HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT EndOfStream() override { return S_OK; }

    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
    // The type at `position`; anything but S_OK ends the list.
    virtual HRESULT GetMediaType(int position, CMediaType* type) { return VFW_S_NO_MORE_ITEMS; }
    virtual HRESULT SetMediaType(const CMediaType* type);
    virtual HRESULT CompleteConnect(IPin* receivePin) { return S_OK; }
    virtual HRESULT BreakConnect() { return S_OK; }
    // The filter leaves / enters the stopped state.
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() { return S_OK; }

    bool IsConnected() const { return connected_.p != nullptr; }
    const CMediaType& CurrentMediaType() const { return mt_; }
    CBaseFilter* Filter() const { return filter_; }

protected:
    HRESULT AttemptConnection(IPin* receivePin, const CMediaType& type);

    CBaseFilter* filter_;
    std::recursive_mutex* lock_;
    std::string name_;
    PIN_DIRECTION direction_;
    CComPtr<IPin> connected_;
    CMediaType mt_;
};

class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(CBaseFilter* filter, std::recursive_mutex* lock, std::string name)
        : CBasePin(filter, lock, std::move(name), PINDIR_OUTPUT) {}

    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT EndOfStream() override { return E_UNEXPECTED; }

    // Sets the allocator's properties (and may commit it).
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
    // The input pin's allocator when it offers one and takes the size, else one of ours.
    virtual HRESULT DecideAllocator(IMemInputPin* input, IMemAllocator** allocator);

    HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags);
    HRESULT Deliver(IMediaSample* sample);
    HRESULT DeliverEndOfStream();
    IMemAllocator* Allocator() const { return allocator_.p; }

protected:
    CComPtr<IMemInputPin> input_;
    CComPtr<IMemAllocator> allocator_;
};

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(CBaseFilter* filter, std::recursive_mutex* lock, std::string name)
        : CBasePin(filter, lock, std::move(name), PINDIR_INPUT) {}

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return filter_->AddRef(); }
    ULONG Release() override { return filter_->Release(); }

    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override { return E_NOTIMPL; }
    // Checks that the filter streams; derived pins pass the sample on.
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT BreakConnect() override;
    HRESULT Inactive() override;

    IMemAllocator* Allocator() const { return allocator_.p; }

protected:
    CComPtr<IMemAllocator> allocator_;
};
