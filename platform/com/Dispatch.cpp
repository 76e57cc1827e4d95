/*
 * Implements the source side of COM events with ConnectionPoint, which keeps sinks keyed by cookie
 * under a mutex, and the sink side with DispatchSink, which turns Invoke into a handler call.
 * ConnectionAdvise and ConnectionUnadvise reach a point through the source's
 * IConnectionPointContainer. Sinks are gathered under the lock and called or released after it, so
 * a handler or a sink's destructor can advise or unadvise again without deadlocking.
 */
#include <algorithm>
#include <new>

#include "platform/com/Dispatch.h"

ConnectionPoint::ConnectionPoint(IConnectionPointContainer* container, REFIID iid)
    : container_(container), iid_(iid) {}

ConnectionPoint::~ConnectionPoint() { UnadviseAll(); }

HRESULT ConnectionPoint::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IConnectionPoint) return E_NOINTERFACE;
    *out = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

// The point lives as long as its container; references to it keep the container alive.
ULONG ConnectionPoint::AddRef() { return container_ ? container_->AddRef() : 1; }
ULONG ConnectionPoint::Release() { return container_ ? container_->Release() : 1; }

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = iid_;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
    if (!out) return E_POINTER;
    *out = container_;
    // *out is set to the container before the check, so with no container the caller gets null
    // alongside E_UNEXPECTED.
    if (!container_) return E_UNEXPECTED;
    container_->AddRef();
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    // Outgoing interfaces are dispatch interfaces: whatever answers them is called through Invoke.
    IDispatch* dispatch = nullptr;
    // The sink's answer to the event interface is kept as the IDispatch to call; only if it has
    // none is IDispatch itself asked for.
    if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&dispatch))) || !dispatch) {
        dispatch = nullptr;
        if (FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) || !dispatch)
            return CONNECT_E_CANNOTCONNECT;
    }
    CComPtr<IDispatch> held;
    held.Attach(dispatch);
    std::lock_guard lock(mutex_);
    DWORD c = nextCookie_;
    // Cookies are never 0 and never one still in use, even after the counter wraps.
    auto inUse = [&](DWORD x) {
        return std::any_of(sinks_.begin(), sinks_.end(), [x](const auto& s) { return s.first == x; });
    };
    while (c == 0 || inUse(c)) ++c;
    // E.g. after 0xFFFFFFFF the counter wraps to 0, which is skipped to 1; with 1 still in use it
    // moves on to 2, so 2 is handed out and nextCookie_ becomes 3.
    nextCookie_ = c + 1;
    sinks_.emplace_back(c, std::move(held));
    *cookie = c;
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
    CComPtr<IDispatch> released;  // released after the lock: the sink's destructor may call back in
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(sinks_.begin(), sinks_.end(), [cookie](const auto& s) { return s.first == cookie; });
        // Cookie 0 is never handed out, so it always means no connection.
        if (cookie == 0 || it == sinks_.end()) return CONNECT_E_NOCONNECTION;
        released = std::move(it->second);
        sinks_.erase(it);
    }
    return S_OK;
}

static_assert(sizeof(CComVariant) == sizeof(VARIANT), "CComVariant arrays are passed as VARIANT arrays");

void ConnectionPoint::FireEvent(DISPID id, std::vector<CComVariant> args) {
    // Sinks are called outside the lock, so a handler may advise or unadvise.
    std::vector<CComPtr<IDispatch>> sinks = Sinks();
    for (auto& sink : sinks) {
        // Each sink gets its own copy of the arguments: a handler that changes or clears
        // one cannot disturb the next sink.
        std::vector<CComVariant> reversed(args.rbegin(), args.rend());
        // The reversed copy puts the first argument last, the order DISPPARAMS uses: for args (a,
        // b) rgvarg holds b then a.
        DISPPARAMS params{reversed.empty() ? nullptr : static_cast<VARIANTARG*>(reversed.data()), nullptr,
                          static_cast<UINT>(reversed.size()), 0};
        CComVariant result;
        // The sink's HRESULT and result are ignored, so one failing handler does not stop the
        // remaining sinks from being called.
        sink->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    }
}

std::vector<CComPtr<IDispatch>> ConnectionPoint::Sinks() const {
    std::lock_guard lock(mutex_);
    std::vector<CComPtr<IDispatch>> out;
    out.reserve(sinks_.size());
    for (const auto& s : sinks_) out.push_back(s.second);
    return out;
}

bool ConnectionPoint::HasSinks() const {
    std::lock_guard lock(mutex_);
    return !sinks_.empty();
}

void ConnectionPoint::UnadviseAll() {
    std::vector<std::pair<DWORD, CComPtr<IDispatch>>> released;
    {
        std::lock_guard lock(mutex_);
        // Swapping empties the list under the lock; the sinks are released when `released` goes
        // out of scope, after the lock is gone.
        released.swap(sinks_);
    }
}

namespace {
CComPtr<IConnectionPoint> FindPoint(IUnknown* source, REFIID iid) {
    CComPtr<IConnectionPoint> point;
    if (!source) return point;
    CComPtr<IConnectionPointContainer> container;
    if (FAILED(source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) ||
        !container)
        return point;
    if (FAILED(container->FindConnectionPoint(iid, &point))) point.Release();
    return point;
}
}  // namespace

bool ConnectionAdvise(IUnknown* source, REFIID iid, IUnknown* sink, DWORD* cookie) {
    // The cookie is zeroed before any check, so a failure before Advise leaves 0, a value
    // ConnectionPoint never hands out.
    if (cookie) *cookie = 0;
    if (!cookie || !sink) return false;
    CComPtr<IConnectionPoint> point = FindPoint(source, iid);
    return point && SUCCEEDED(point->Advise(sink, cookie));
}

bool ConnectionUnadvise(IUnknown* source, REFIID iid, DWORD cookie) {
    CComPtr<IConnectionPoint> point = FindPoint(source, iid);
    return point && SUCCEEDED(point->Unadvise(cookie));
}

CComPtr<IDispatch> DispatchSink::Create(REFIID eventsIid, Handler handler) {
    return CComPtr<IDispatch>(new DispatchSink(eventsIid, std::move(handler)));
}

HRESULT DispatchSink::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDispatch && iid != iid_) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
}

ULONG DispatchSink::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

// The object deletes itself when the last reference goes; acq_rel makes earlier writes by other
// holders visible to the deleting thread.
ULONG DispatchSink::Release() {
    ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

HRESULT DispatchSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                             UINT*) {
    // With no handler every event reports DISP_E_MEMBERNOTFOUND; locale, flags and exception data
    // are not looked at.
    if (!handler_) return DISP_E_MEMBERNOTFOUND;
    return handler_(id, params, result);
}
