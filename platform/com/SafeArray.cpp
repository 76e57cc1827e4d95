/*
 * Implements one-dimensional SAFEARRAYs of the element types that ElementSize knows. Each
 * descriptor lives in a Descriptor block with its VARTYPE just in front, and DescriptorOf steps
 * back to it. Data blocks come from AllocateData and return through FreeData to a per-thread
 * cache. fFeatures tells which elements own BSTRs, interfaces or VARIANTs, and ReleaseElements,
 * Copy, GetElement and PutElement follow it. An atomic lock count guards the data: Destroy and
 * Redim refuse while it is above zero, and element access locks around each copy.
 */
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/com/Variant.h"

// Only our own functions make arrays, so each descriptor sits in a block that also
// records the element type (as Windows keeps it in front of the descriptor).

namespace {
struct Descriptor {
    VARTYPE vt;
    SAFEARRAY array;
};

Descriptor* DescriptorOf(SAFEARRAY* a) {
    // Valid only for arrays made by CreateVector; it steps back by the offset of `array` inside
    // Descriptor to reach the stored vt.
    return reinterpret_cast<Descriptor*>(reinterpret_cast<char*>(a) - offsetof(Descriptor, array));
}

// A size of 0 marks a type this code does not support, and CreateVector refuses it.
ULONG ElementSize(VARTYPE vt) {
    switch (vt) {
        case VT_I1: case VT_UI1: return 1;
        case VT_I2: case VT_UI2: case VT_BOOL: return 2;
        case VT_I4: case VT_UI4: case VT_R4: case VT_INT: case VT_UINT: case VT_ERROR: return 4;
        case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: return 8;
        case VT_BSTR: return sizeof(BSTR);
        case VT_UNKNOWN: case VT_DISPATCH: return sizeof(IUnknown*);
        case VT_VARIANT: return sizeof(VARIANT);
        default: return 0;
    }
}

// The owning flags chosen here decide how ReleaseElements, SafeArrayGetElement and
// SafeArrayPutElement treat each element; plain numeric types get FADF_HAVEVARTYPE alone.
USHORT FeaturesOf(VARTYPE vt) {
    switch (vt) {
        case VT_BSTR: return FADF_HAVEVARTYPE | FADF_BSTR;
        case VT_UNKNOWN: return FADF_HAVEVARTYPE | FADF_UNKNOWN;
        case VT_DISPATCH: return FADF_HAVEVARTYPE | FADF_DISPATCH;
        case VT_VARIANT: return FADF_HAVEVARTYPE | FADF_VARIANT;
        default: return FADF_HAVEVARTYPE;
    }
}

// Changes to the lock count go through atomic operations, so concurrent lock and unlock calls on
// one array do not lose counts.
std::atomic_ref<ULONG> Locks(SAFEARRAY* a) { return std::atomic_ref<ULONG>(a->cLocks); }

// No bounds check; callers pass an index below cElements, either from IndexOf or from a loop over
// the count.
void* ElementAt(SAFEARRAY* a, std::size_t i) { return static_cast<char*>(a->pvData) + i * a->cbElements; }

// Frees what elements [from, to) own; the data itself goes right after.
void ReleaseElements(SAFEARRAY* a, std::size_t from, std::size_t to) {
    // Plain numeric arrays own nothing, and an empty array has no data, so both return at once.
    if (!a->pvData || !(a->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT))) return;
    for (std::size_t i = from; i < to; ++i) {
        void* e = ElementAt(a, i);
        if (a->fFeatures & FADF_BSTR) {
            SysFreeString(*static_cast<BSTR*>(e));
        } else if (a->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
            if (auto* unk = *static_cast<IUnknown**>(e)) unk->Release();
        } else {
            // Only the VARIANT flag is left here, so each element is cleared as a VARIANT.
            VariantClear(static_cast<VARIANT*>(e));
        }
    }
}

// Audio blocks of one size come and go many times a second. Freeing each can shrink
// the heap, and the next block then faults in fresh pages; so each thread keeps the
// last few data blocks of that kind it freed for its next array of the same size.
class DataCache {
public:
    // One cache per thread (see dataCache); copying is deleted so two caches never free the same
    // blocks.
    DataCache() = default;
    DataCache(const DataCache&) = delete;
    DataCache& operator=(const DataCache&) = delete;
    ~DataCache() {
        for (Slot& s : slots_) std::free(s.data);
    }
    // Only an exact size matches; the slot is emptied so the block has one owner again.
    void* Take(std::size_t bytes) {
        for (Slot& s : slots_)
            if (s.data && s.bytes == bytes) return std::exchange(s.data, nullptr);
        return nullptr;
    }
    void Keep(void* data, std::size_t bytes) {
        // Blocks outside 16 KiB to 1 MiB are freed at once: a 4 KiB block goes back to the heap, a
        // 64 KiB one is kept.
        if (!kKeeps || bytes < kSmallest || bytes > kLargest) {
            std::free(data);
            return;
        }
        // An empty slot is used first; with all four full, slot next_ is evicted in turn and its
        // block freed.
        Slot* s = std::find_if(slots_.begin(), slots_.end(), [](const Slot& x) { return !x.data; });
        if (s == slots_.end()) {
            s = &slots_[next_];
            next_ = (next_ + 1) % slots_.size();
            std::free(s->data);
        }
        *s = {data, bytes};
    }

private:
    // AddressSanitizer is to see every use of a destroyed array's data.
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool kKeeps = false;
#elif defined(__has_feature)
    static constexpr bool kKeeps = !__has_feature(address_sanitizer);
#else
    static constexpr bool kKeeps = true;
#endif
    static constexpr std::size_t kSmallest = 16 << 10, kLargest = 1 << 20;
    struct Slot {
        void* data = nullptr;
        std::size_t bytes = 0;
    };
    std::array<Slot, 4> slots_{};
    std::size_t next_ = 0;
};

// A block freed on a thread goes into that thread's cache only, and the destructor frees what
// remains when the thread ends.
thread_local DataCache dataCache;

void* AllocateData(std::size_t bytes, bool zeroed) {
    // A cached block still holds old bytes, so a zeroed request clears it by hand.
    if (void* data = dataCache.Take(bytes)) return zeroed ? std::memset(data, 0, bytes) : data;
    return zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
}

// Uses the current element count, so FreeData must run before rgsabound changes, as SafeArrayRedim
// and SafeArrayDestroy both do.
std::size_t DataBytes(SAFEARRAY* a) { return std::size_t(a->rgsabound[0].cElements) * a->cbElements; }

void FreeData(SAFEARRAY* a) {
    if (a->pvData) dataCache.Keep(a->pvData, DataBytes(a));
    a->pvData = nullptr;
}

bool SizeFits(ULONG elements, ULONG size) {
    // Tests that elements times size cannot overflow size_t; the size==0 case avoids dividing by
    // zero.
    return size == 0 || elements <= std::numeric_limits<std::size_t>::max() / size;
}

// Valid 1-D index → element offset; else DISP_E_BADINDEX.
HRESULT IndexOf(SAFEARRAY* a, const LONG* index, std::size_t* at) {
    // Computed in LONGLONG so a negative or large lower bound cannot overflow. With lower bound 1
    // and 3 elements, indices 1 to 3 give offsets 0 to 2, and index 4 gives 3, which is refused.
    const LONGLONG i = LONGLONG(*index) - a->rgsabound[0].lLbound;
    if (i < 0 || i >= LONGLONG(a->rgsabound[0].cElements)) return DISP_E_BADINDEX;
    *at = static_cast<std::size_t>(i);
    return S_OK;
}
}  // namespace

namespace {
SAFEARRAY* CreateVector(VARTYPE vt, LONG lowerBound, ULONG elements, bool zeroed) {
    const ULONG size = ElementSize(vt);
    if (size == 0 || !SizeFits(elements, size)) return nullptr;
    // calloc leaves cLocks at 0 and pvData null; with zero elements pvData stays null.
    auto* d = static_cast<Descriptor*>(std::calloc(1, sizeof(Descriptor)));
    if (!d) return nullptr;
    d->vt = vt;
    SAFEARRAY* a = &d->array;
    a->cDims = 1;
    a->fFeatures = FeaturesOf(vt);
    a->cbElements = size;
    a->rgsabound[0] = {elements, lowerBound};
    if (elements) {
        // Elements that own something must start out empty.
        if (a->fFeatures != FADF_HAVEVARTYPE) zeroed = true;
        a->pvData = AllocateData(std::size_t(elements) * size, zeroed);
        if (!a->pvData) {
            std::free(d);
            return nullptr;
        }
    }
    return a;
}
}  // namespace

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
    return CreateVector(vt, lowerBound, elements, true);
}

SAFEARRAY* SafeArrayCreateVectorUninit(VARTYPE vt, LONG lowerBound, ULONG elements) {
    return CreateVector(vt, lowerBound, elements, false);
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds) {
    // Only one dimension is supported; any other count gives null.
    if (dims != 1 || !bounds) return nullptr;
    return SafeArrayCreateVector(vt, bounds[0].lLbound, bounds[0].cElements);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    // Destroying null succeeds; a locked array is left untouched.
    if (!array) return S_OK;
    if (Locks(array).load() > 0) return DISP_E_ARRAYISLOCKED;
    // Elements are released before FreeData, which needs the element count, and the descriptor
    // block goes last.
    ReleaseElements(array, 0, array->rgsabound[0].cElements);
    FreeData(array);
    std::free(DescriptorOf(array));
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!source) return S_OK;
    if (source->cDims != 1) return E_INVALIDARG;
    // The element type comes from the descriptor block, so the source must have been made by these
    // functions.
    const VARTYPE vt = DescriptorOf(source)->vt;
    const ULONG n = source->rgsabound[0].cElements;
    // The copy starts zeroed, so when a copy fails midway SafeArrayDestroy releases only the
    // elements already filled and skips the null ones.
    SAFEARRAY* copy = SafeArrayCreateVector(vt, source->rgsabound[0].lLbound, n);
    if (!copy) return E_OUTOFMEMORY;
    for (ULONG i = 0; i < n; ++i) {
        void* from = ElementAt(source, i);
        void* to = ElementAt(copy, i);
        if (vt == VT_BSTR) {
            BSTR s = *static_cast<BSTR*>(from);
            if (s) {
                // Copying by byte length keeps embedded NULs and odd lengths.
                BSTR c = SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s));
                if (!c) { SafeArrayDestroy(copy); return E_OUTOFMEMORY; }
                *static_cast<BSTR*>(to) = c;
            }
        } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
            auto* unk = *static_cast<IUnknown**>(from);
            if (unk) unk->AddRef();
            *static_cast<IUnknown**>(to) = unk;
        } else if (vt == VT_VARIANT) {
            HRESULT hr = VariantCopy(static_cast<VARIANT*>(to), static_cast<VARIANT*>(from));
            if (FAILED(hr)) { SafeArrayDestroy(copy); return hr; }
        } else {
            std::memcpy(to, from, source->cbElements);
        }
    }
    *out = copy;
    return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* array, SAFEARRAYBOUND* newBound) {
    if (!array || !newBound) return E_INVALIDARG;
    if (Locks(array).load() > 0) return DISP_E_ARRAYISLOCKED;
    const ULONG oldCount = array->rgsabound[0].cElements;
    const ULONG newCount = newBound->cElements;
    // The size is checked before anything changes, so a refused redim leaves the array as it was.
    if (!SizeFits(newCount, array->cbElements)) return E_OUTOFMEMORY;
    if (newCount == 0) {
        ReleaseElements(array, 0, oldCount);
        FreeData(array);
    } else if (newCount != oldCount) {
        // Example: 5 elements down to 3 releases elements 3 and 4 and copies 3; 3 up to 5 copies 3
        // and zeroes the last 2. The copied elements keep what they own, moved bitwise into the
        // new block.
        void* data = AllocateData(std::size_t(newCount) * array->cbElements, false);
        if (!data) return E_OUTOFMEMORY;
        const ULONG kept = newCount < oldCount ? newCount : oldCount;
        if (newCount < oldCount) ReleaseElements(array, newCount, oldCount);
        if (kept) std::memcpy(data, array->pvData, std::size_t(kept) * array->cbElements);
        std::memset(static_cast<char*>(data) + std::size_t(kept) * array->cbElements, 0,
                    std::size_t(newCount - kept) * array->cbElements);
        // The old block is handed to the cache without releasing the moved elements, since the new
        // block owns them now.
        FreeData(array);
        array->pvData = data;
    }
    // Replaces the lower bound as well; when the count is unchanged this is the only change.
    array->rgsabound[0] = *newBound;
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* array) {
    if (!array) return E_INVALIDARG;
    auto locks = Locks(array);
    ULONG n = locks.load();
    // compare_exchange_weak reloads n when it fails, so the limit of 65535 is always checked
    // against the latest count.
    do {
        if (n >= 65535) return E_UNEXPECTED;
    } while (!locks.compare_exchange_weak(n, n + 1));
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* array) {
    if (!array) return E_INVALIDARG;
    auto locks = Locks(array);
    ULONG n = locks.load();
    do {
        // Unlocking an unlocked array is refused instead of wrapping the count.
        if (n == 0) return E_UNEXPECTED;
    } while (!locks.compare_exchange_weak(n, n - 1));
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    if (!array || !data) return E_INVALIDARG;
    // The lock is held until SafeArrayUnaccessData, so Destroy and Redim refuse meanwhile and the
    // returned pointer stays valid.
    HRESULT hr = SafeArrayLock(array);
    if (FAILED(hr)) return hr;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) { return SafeArrayUnlock(array); }

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) {
    if (!array || !bound) return E_INVALIDARG;
    if (dim != 1) return DISP_E_BADINDEX;
    *bound = array->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
    if (!array || !bound) return E_INVALIDARG;
    if (dim != 1) return DISP_E_BADINDEX;
    *bound = static_cast<LONG>(LONGLONG(array->rgsabound[0].lLbound) + array->rgsabound[0].cElements - 1);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) { return array ? array->cDims : 0; }
UINT SafeArrayGetElemsize(SAFEARRAY* array) { return array ? array->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt) {
    if (!array || !vt) return E_INVALIDARG;
    // Every array made here carries FADF_HAVEVARTYPE.
    if (!(array->fFeatures & FADF_HAVEVARTYPE)) return E_INVALIDARG;
    *vt = DescriptorOf(array)->vt;
    return S_OK;
}

ULONG SafeArrayElementCount(SAFEARRAY* array) { return array ? array->rgsabound[0].cElements : 0; }

HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* index, void* value) {
    if (!array || !index || !value) return E_INVALIDARG;
    std::size_t at;
    // The index is checked before locking, so a bad index never changes the lock count.
    HRESULT hr = IndexOf(array, index, &at);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = SafeArrayLock(array))) return hr;
    void* e = ElementAt(array, at);
    if (array->fFeatures & FADF_BSTR) {
        // The caller gets its own copy.
        BSTR s = *static_cast<BSTR*>(e);
        // A null BSTR is returned as null; a non-null one is copied, and only a failed copy gives
        // E_OUTOFMEMORY.
        BSTR c = s ? SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s)) : nullptr;
        if (s && !c) hr = E_OUTOFMEMORY;
        else *static_cast<BSTR*>(value) = c;
    } else if (array->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        auto* unk = *static_cast<IUnknown**>(e);
        if (unk) unk->AddRef();
        *static_cast<IUnknown**>(value) = unk;
    } else if (array->fFeatures & FADF_VARIANT) {
        // The caller's VARIANT is initialised first so VariantCopy does not treat its old bytes as
        // a value to clear.
        VariantInit(static_cast<VARIANT*>(value));
        hr = VariantCopy(static_cast<VARIANT*>(value), static_cast<VARIANT*>(e));
    } else {
        std::memcpy(value, e, array->cbElements);
    }
    SafeArrayUnlock(array);
    return hr;
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* index, void* value) {
    if (!array || !index) return E_INVALIDARG;
    std::size_t at;
    HRESULT hr = IndexOf(array, index, &at);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = SafeArrayLock(array))) return hr;
    void* e = ElementAt(array, at);
    if (array->fFeatures & FADF_BSTR) {
        // `value` is the BSTR itself; the array keeps a copy.
        auto s = static_cast<BSTR>(value);
        // The copy is made before the old string is freed, so on failure the element keeps its old
        // value.
        BSTR c = s ? SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s)) : nullptr;
        if (s && !c) {
            hr = E_OUTOFMEMORY;
        } else {
            SysFreeString(*static_cast<BSTR*>(e));
            *static_cast<BSTR*>(e) = c;
        }
    } else if (array->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        // `value` is the interface pointer itself.
        auto* unk = static_cast<IUnknown*>(value);
        // AddRef before Release, so storing the pointer the element already holds cannot drop its
        // last reference.
        if (unk) unk->AddRef();
        IUnknown* old = *static_cast<IUnknown**>(e);
        *static_cast<IUnknown**>(e) = unk;
        if (old) old->Release();
    } else if (array->fFeatures & FADF_VARIANT) {
        if (!value) hr = E_INVALIDARG;
        else hr = VariantCopy(static_cast<VARIANT*>(e), static_cast<VARIANT*>(value));
    } else if (!value) {
        hr = E_INVALIDARG;
    } else {
        std::memcpy(e, value, array->cbElements);
    }
    SafeArrayUnlock(array);
    return hr;
}
