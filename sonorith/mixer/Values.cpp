// Keyed values, identities and clip keys of the session objects.
#include <algorithm>
#include <cstring>

#include "sonorith/mixer/Session.h"

namespace sonorith::mixer {

// Recursive, so a thread that already holds it can lock it again through nested calls.
std::recursive_mutex& SessionLock() {
    static std::recursive_mutex lock;
    return lock;
}

// Starts at 1; SetHome treats 0 as having no home.
std::uint64_t NewIdentity() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}

namespace {
std::atomic<LONGLONG> nextClipKey{1};

std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}
std::map<std::pair<std::uint64_t, std::uint64_t>, Identified*>& Registry() {
    static std::map<std::pair<std::uint64_t, std::uint64_t>, Identified*> map;
    return map;
}
}  // namespace

LONGLONG NewClipKey() { return nextClipKey.fetch_add(1); }

// Raises the counter to key + 1 only when key is not below it. A failed exchange reloads next and
// the loop checks again. With next at 5, key 9 makes it 10, and key 3 leaves it at 5.
void ReserveClipKey(LONGLONG key) {
    LONGLONG next = nextClipKey.load();
    while (key >= next && !nextClipKey.compare_exchange_weak(next, key + 1)) {}
}

// Unregisters the object through SetHome(0).
Identified::~Identified() { SetHome(0); }

// The old entry is erased only if it still points to this object, so another object registered
// under the same pair stays. Home 0 means unregistered.
void Identified::SetHome(std::uint64_t home) {
    std::lock_guard lock(RegistryLock());
    auto& map = Registry();
    if (home_ != 0) {
        auto it = map.find({home_, id_});
        if (it != map.end() && it->second == this) map.erase(it);
    }
    home_ = home;
    if (home_ != 0) map[{home_, id_}] = this;
}

// Lookup and TryAddRef happen under the registry lock. When TryAddRef fails, the result is null;
// otherwise the returned face carries the added reference.
ISessionObject* Identified::Find(std::uint64_t home, std::uint64_t id) {
    std::lock_guard lock(RegistryLock());
    auto it = Registry().find({home, id});
    if (it == Registry().end() || !it->second->TryAddRef()) return nullptr;
    return it->second->Face();
}

// Size 0 removes the key. For the effects key, the size must be a whole number of entries, and
// each slot adopts the entry's transform reference without adding one. Every key, effects
// included, also keeps its raw bytes.
HRESULT StoreValue(ValueMap& values, REFGUID key, const void* data, ULONG size) {
    if (size > 0 && !data) return E_POINTER;
    if (size == 0) {
        values.erase(key);
        return S_OK;
    }
    Value v;
    if (key == kEffectsKey) {
        if (size % sizeof(EffectEntry) != 0) return E_INVALIDARG;
        auto list = std::make_shared<EffectList>();
        const auto* entries = static_cast<const EffectEntry*>(data);
        for (ULONG i = 0; i < size / sizeof(EffectEntry); ++i) {
            EffectSlot slot{entries[i].clsid, {}};
            slot.transform.Attach(entries[i].transform);  // the caller's reference
            list->push_back(std::move(slot));
        }
        v.effects = std::move(list);
    }
    const auto* p = static_cast<const unsigned char*>(data);
    v.bytes = std::make_shared<const std::vector<unsigned char>>(p, p + size);
    values[key] = std::move(v);
    return S_OK;
}

// A missing key gives S_FALSE. At most the smaller of the two sizes is copied: with 12 bytes
// stored and size 8, 8 bytes are copied.
HRESULT CopyValue(const ValueMap& values, REFGUID key, void* data, ULONG size) {
    auto it = values.find(key);
    if (it == values.end()) return S_FALSE;
    if (size > 0 && !data) return E_POINTER;
    const auto& bytes = *it->second.bytes;
    std::memcpy(data, bytes.data(), std::min<std::size_t>(size, bytes.size()));
    return S_OK;
}

ULONG ValueSize(const ValueMap& values, REFGUID key) {
    auto it = values.find(key);
    return it == values.end() ? 0 : static_cast<ULONG>(it->second.bytes->size());
}

// An absent key is written as null with size 0.
HRESULT SaveKeyedValue(const ValueMap& values, REFGUID key, IChunkWriter* writer) {
    if (!writer) return E_POINTER;
    auto it = values.find(key);
    if (it == values.end()) return writer->WriteValue(key, nullptr, 0);
    return writer->WriteValue(key, it->second.bytes->data(), static_cast<ULONG>(it->second.bytes->size()));
}

// EndValue is called even when the read failed. A value found with size 0 removes the key through
// StoreValue.
HRESULT LoadKeyedValue(ValueMap& values, REFGUID key, IChunkReader* reader) {
    if (!reader) return E_POINTER;
    if (key == kEffectsKey) return E_INVALIDARG;  // pointers never come from files
    ULONG size = 0;
    VARIANT_BOOL found = VARIANT_FALSE;
    HRESULT hr = reader->FindValue(key, -1, &size, &found);
    if (FAILED(hr)) return hr;
    if (!found) return E_FAIL;
    std::vector<unsigned char> bytes(size);
    hr = size ? reader->ReadData(bytes.data(), size) : S_OK;
    reader->EndValue();
    if (FAILED(hr)) return hr;
    return StoreValue(values, key, bytes.data(), size);
}

}  // namespace sonorith::mixer
