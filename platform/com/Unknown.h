// IUnknown, the smart pointers and the helper that implements reference counting
// and QueryInterface for our own classes.
#pragma once

#include <atomic>
#include <memory>
#include <tuple>
#include <utility>

#include "platform/win/ComTypes.h"

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

    template <class Q>
    HRESULT QueryInterface(Q** out) {
        return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(out));
    }

protected:
    // Virtual so that every interface derived from it needs no destructor of its own;
    // protected because objects go away through Release, never through delete.
    virtual ~IUnknown() = default;
};
COM_INTERFACE_ID(IUnknown, "{00000000-0000-0000-C000-000000000046}");

// Class contexts for CoCreateInstance; only in-process servers exist here.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out);

// Holds one reference. Assigning from a raw pointer adds a reference (as ATL's CComPtr);
// the raw pointer is the public member `p`, as there.
template <class T>
class CComPtr {
public:
    CComPtr() noexcept = default;
    CComPtr(std::nullptr_t) noexcept {}
    CComPtr(T* q) noexcept : p(q) { if (p) p->AddRef(); }
    CComPtr(const CComPtr& o) noexcept : CComPtr(o.p) {}
    CComPtr(CComPtr&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    CComPtr(const CComPtr<U>& o) noexcept : CComPtr(static_cast<T*>(o.p)) {}
    ~CComPtr() { Release(); }

    CComPtr& operator=(T* q) noexcept {
        if (q) q->AddRef();
        T* old = std::exchange(p, q);
        if (old) old->Release();
        return *this;
    }
    CComPtr& operator=(const CComPtr& o) noexcept { return *this = o.p; }
    CComPtr& operator=(CComPtr&& o) noexcept {
        if (this != std::addressof(o)) {
            T* old = std::exchange(p, std::exchange(o.p, nullptr));
            if (old) old->Release();
        }
        return *this;
    }
    CComPtr& operator=(std::nullptr_t) noexcept { Release(); return *this; }

    void Release() noexcept {
        if (T* old = std::exchange(p, nullptr)) old->Release();
    }
    // Takes over a reference the caller already owns.
    void Attach(T* q) noexcept {
        T* old = std::exchange(p, q);
        if (old) old->Release();
    }
    // Gives up the reference without releasing it.
    [[nodiscard]] T* Detach() noexcept { return std::exchange(p, nullptr); }
    HRESULT CopyTo(T** out) const noexcept {
        if (!out) return E_POINTER;
        *out = p;
        if (p) p->AddRef();
        return S_OK;
    }
    template <class Q>
    HRESULT QueryInterface(Q** out) const noexcept {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!p) return E_POINTER;
        return p->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(out));
    }
    HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL) {
        T* created = nullptr;
        HRESULT hr = ::CoCreateInstance(clsid, outer, context, __uuidof(T), reinterpret_cast<void**>(&created));
        if (SUCCEEDED(hr)) Attach(created);
        return hr;
    }
    // True when both point at the same object (compared through IUnknown).
    bool IsEqualObject(IUnknown* other) const {
        if (!p && !other) return true;
        if (!p || !other) return false;
        IUnknown* a = nullptr;
        IUnknown* b = nullptr;
        p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
        other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
        bool same = a == b;
        if (a) a->Release();
        if (b) b->Release();
        return same;
    }

    T* operator->() const noexcept { return p; }
    T& operator*() const noexcept { return *p; }
    operator T*() const noexcept { return p; }
    // For out-parameters; the pointer must be empty.
    T** operator&() noexcept { return &p; }

    T* p = nullptr;
};

// A CComPtr filled by QueryInterface from any interface pointer.
template <class T>
class CComQIPtr : public CComPtr<T> {
public:
    CComQIPtr() noexcept = default;
    CComQIPtr(std::nullptr_t) noexcept {}
    CComQIPtr(T* q) noexcept : CComPtr<T>(q) {}
    CComQIPtr(const CComQIPtr& o) noexcept : CComPtr<T>(o.p) {}
    template <class U, class = std::enable_if_t<!std::is_same_v<U, T>>>
    CComQIPtr(U* unk) noexcept { Set(unk); }
    template <class U, class = std::enable_if_t<!std::is_same_v<U, T>>>
    CComQIPtr(const CComPtr<U>& o) noexcept { Set(o.p); }

    CComQIPtr& operator=(T* q) noexcept { CComPtr<T>::operator=(q); return *this; }
    CComQIPtr& operator=(const CComQIPtr& o) noexcept { CComPtr<T>::operator=(o.p); return *this; }
    template <class U, class = std::enable_if_t<!std::is_same_v<U, T>>>
    CComQIPtr& operator=(U* unk) noexcept { Set(unk); return *this; }

private:
    template <class U>
    void Set(U* unk) noexcept {
        T* q = nullptr;
        if (unk) unk->QueryInterface(__uuidof(T), reinterpret_cast<void**>(&q));
        this->Attach(q);
    }
};

// Implements IUnknown for a class that derives from the interfaces it lists:
//
//   class Foo : public ComObject<Foo, IFoo, IBar> { ... };
//   CComPtr<IFoo> foo; foo.Attach(Foo::Create(args...)); // or MakeComObject
//
// QueryInterface answers IUnknown (through the first interface) and every listed
// interface; a class answers more (aggregated faces, connection point container)
// by overriding QueryInterfaceExtra. Reference counting is atomic: objects are
// free-threaded.
template <class Derived, class... Interfaces>
class ComObject : public Interfaces... {
    static_assert(sizeof...(Interfaces) > 0, "list at least one interface");
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;

public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown) {
            *out = static_cast<IUnknown*>(static_cast<First*>(this));
        } else if (!((iid == __uuidof(Interfaces) ? (*out = static_cast<Interfaces*>(this), true) : false) || ...)) {
            if (!QueryInterfaceExtra(iid, out)) return E_NOINTERFACE;
        }
        static_cast<IUnknown*>(*out)->AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
        ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete static_cast<Derived*>(this);
        return left;
    }
    IUnknown* GetUnknown() { return static_cast<IUnknown*>(static_cast<First*>(this)); }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;
    // Return true after storing a pointer (without AddRef) to the face for iid.
    virtual bool QueryInterfaceExtra(REFIID iid, void** out) { return false; }

private:
    std::atomic<ULONG> refs_{0};
};

// Creates a ComObject-derived object and returns it with one reference.
template <class T, class... Args>
CComPtr<T> MakeComObject(Args&&... args) {
    return CComPtr<T>(new T(std::forward<Args>(args)...));
}
