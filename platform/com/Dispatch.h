// IDispatch, only as far as events need it, and connection points (advise and
// unadvise) with a helper that fires an event to every connected sink.
#pragma once

#include <mutex>
#include <vector>

#include "platform/com/Variant.h"

struct DISPPARAMS {
    VARIANTARG* rgvarg;          // arguments in reverse order, as on Windows
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};
struct EXCEPINFO;
constexpr WORD DISPATCH_METHOD = 1;
constexpr WORD DISPATCH_PROPERTYGET = 2;
constexpr WORD DISPATCH_PROPERTYPUT = 4;

struct IDispatch : IUnknown {
    virtual HRESULT Invoke(DISPID id, REFIID reserved, LCID locale, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* exception, UINT* argError) = 0;
};
COM_INTERFACE_ID(IDispatch, "{00020400-0000-0000-C000-000000000046}");

struct IConnectionPointContainer;

struct IConnectionPoint : IUnknown {
    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) = 0;
    // The sink must answer the connection interface (or IDispatch); the cookie is never 0.
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;  // unknown cookie → CONNECT_E_NOCONNECTION
};
COM_INTERFACE_ID(IConnectionPoint, "{B196B286-BAB4-101A-B69C-00AA00341D07}");

struct IConnectionPointContainer : IUnknown {
    virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) = 0;  // none → CONNECT_E_NOCONNECTION
};
COM_INTERFACE_ID(IConnectionPointContainer, "{B196B284-BAB4-101A-B69C-00AA00341D07}");

// One connection point for one outgoing (dispatch) interface. Owned by its container,
// which hands it out through FindConnectionPoint; it holds no reference on the
// container. Sinks are held with a reference until unadvised. Fire* may run on any
// thread; a sink that unadvises while being called is fine.
class ConnectionPoint final : public IConnectionPoint {
public:
    ConnectionPoint(IConnectionPointContainer* container, REFIID iid);
    ~ConnectionPoint();
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;    // forwards to the container
    ULONG Release() override;   // forwards to the container
    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override;
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;

    // Calls Invoke(dispid) on every sink; args are given in natural order.
    void FireEvent(DISPID id, std::vector<CComVariant> args);
    // The connected sinks, as IDispatch, with a reference each.
    std::vector<CComPtr<IDispatch>> Sinks() const;
    bool HasSinks() const;
    void UnadviseAll();

private:
    IConnectionPointContainer* container_;
    IID iid_;
    mutable std::mutex mutex_;
    std::vector<std::pair<DWORD, CComPtr<IDispatch>>> sinks_;
    DWORD nextCookie_ = 1;
};

// Connects `sink` to the connection point `iid` of `source` (MFC's AfxConnectionAdvise).
bool ConnectionAdvise(IUnknown* source, REFIID iid, IUnknown* sink, DWORD* cookie);
bool ConnectionUnadvise(IUnknown* source, REFIID iid, DWORD cookie);

// Sink side: an IDispatch that forwards Invoke to a function, for event sink maps.
class DispatchSink final : public IDispatch {
public:
    using Handler = std::function<HRESULT(DISPID, DISPPARAMS*, VARIANT*)>;
    static CComPtr<IDispatch> Create(REFIID eventsIid, Handler handler);
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Invoke(DISPID id, REFIID reserved, LCID locale, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

private:
    DispatchSink(REFIID iid, Handler h) : iid_(iid), handler_(std::move(h)) {}
    ~DispatchSink() = default;
    IID iid_;
    Handler handler_;
    std::atomic<ULONG> refs_{0};
};
