/*
 * Carries what the built-in effects have in common. Parameter values are atomics that SetParameter
 * and SelectPreset write without the lock, so a page can change them while audio runs; effects
 * read them through Param once per block. Init, Reset, Process and Drain take the mutex and call
 * the virtual Prepare, Clear, ProcessFrames (Run by default) and Tail. Process returns
 * E_UNEXPECTED until Init has set a rate. Save writes the state through StateBytes, and Load
 * checks all of it before storing any value.
 */
#include "sonorith/effects/EffectBase.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "common/engine/Effects.h"

namespace sonorith::effects {
namespace {

// Caps the value count in a loaded state. The count field is a u16, so this keeps a corrupt header
// from asking for up to 65535 values.
constexpr std::size_t kMaxStateValues = 4096;

// Little-endian, low byte first: 0x0102 becomes 02 01.
void PutU16(std::vector<std::byte>& b, std::uint16_t v) {
    b.push_back(std::byte(v & 0xFF));
    b.push_back(std::byte(v >> 8));
}
void PutU32(std::vector<std::byte>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::byte((v >> (8 * i)) & 0xFF));
}
std::uint32_t GetU32(const BYTE* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Reads up to `bytes`; the count read, or -1 on a stream failure.
long ReadSome(IStream* stream, void* buffer, ULONG bytes) {
    ULONG got = 0;
    auto* at = static_cast<BYTE*>(buffer);
    // IStream::Read may return fewer bytes than asked, so it loops. A read of zero bytes is taken
    // as the end of the stream and returns a short count.
    while (got < bytes) {
        ULONG n = 0;
        HRESULT hr = stream->Read(at + got, bytes - got, &n);
        if (FAILED(hr)) return -1;
        if (n == 0) break;
        got += n;
    }
    return static_cast<long>(got);
}

}  // namespace

// A zero-based vector. With count 0 an empty array is made and nothing is copied, so data may then
// be null.
SAFEARRAY* NewFloatBlock(const float* data, std::size_t count) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_R4, 0, static_cast<ULONG>(count));
    if (a && count) std::memcpy(a->pvData, data, count * sizeof(float));
    return a;
}

EffectBase::EffectBase(const char* name, std::span<const ParamInfo> table, bool usesRange)
    : name_(name), table_(table), usesRange_(usesRange), values_(new std::atomic<float>[table.size()]) {
    for (std::size_t i = 0; i < table.size(); ++i) values_[i].store(table[i].initial, std::memory_order_relaxed);
}

// NaN is caught first because fmax would turn it into the minimum. Continuous values snap to the
// step grid counted from the minimum, then clamp again, because rounding can overshoot: on 0…1
// with step 0.4, 1 rounds to 3 steps, 1.2, and comes back to 1.
float EffectBase::Clamp(const ParamInfo& info, float value) {
    if (std::isnan(value)) return info.initial;
    float v = std::fmin(std::fmax(value, info.minimum), info.maximum);
    switch (info.kind) {
    case ParamKind::Integer:
    case ParamKind::Choice:
        v = std::round(v);
        break;
    case ParamKind::Toggle:
        v = v >= 0.5f ? 1.0f : 0.0f;
        break;
    case ParamKind::Continuous:
        if (info.step > 0) v = info.minimum + std::round((v - info.minimum) / info.step) * info.step;
        v = std::fmin(std::fmax(v, info.minimum), info.maximum);
        break;
    }
    return v;
}

// ---- parameters ----------------------------------------------------------------------

HRESULT EffectBase::GetParameterCount(LONG* count) {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(table_.size());
    return S_OK;
}

// The out pointer is nulled first, so a bad index leaves the caller nothing to read.
HRESULT EffectBase::GetParameterInfo(LONG index, const ParamInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index < 0 || static_cast<std::size_t>(index) >= table_.size()) return E_INVALIDARG;
    *info = &table_[static_cast<std::size_t>(index)];
    return S_OK;
}

HRESULT EffectBase::GetParameter(LONG index, float* value) {
    if (!value) return E_POINTER;
    if (index < 0 || static_cast<std::size_t>(index) >= table_.size()) return E_INVALIDARG;
    *value = Param(index);
    return S_OK;
}

// Takes no lock: the relaxed store is picked up by Param at the next block.
HRESULT EffectBase::SetParameter(LONG index, float value) {
    if (index < 0 || static_cast<std::size_t>(index) >= table_.size()) return E_INVALIDARG;
    values_[static_cast<std::size_t>(index)].store(Clamp(table_[static_cast<std::size_t>(index)], value),
                                                   std::memory_order_relaxed);
    return S_OK;
}

// ---- presets ------------------------------------------------------------------------

HRESULT EffectBase::GetPresetCount(LONG* count) {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(presets_.size());
    return S_OK;
}

HRESULT EffectBase::GetPresetName(LONG index, LPOLESTR buffer) {
    if (!buffer) return E_POINTER;
    if (index < 0 || static_cast<std::size_t>(index) >= presets_.size()) return E_INVALIDARG;
    // The UTF-8 name is converted to UTF-16 and cut to kPresetNameChars − 1 units plus the
    // terminator.
    const std::u16string name = win::Utf8ToUtf16Replacing(presets_[static_cast<std::size_t>(index)].name);
    const std::size_t n = std::min(name.size(), static_cast<std::size_t>(kPresetNameChars - 1));
    std::copy_n(name.data(), n, buffer);
    buffer[n] = 0;
    return S_OK;
}

// Each value is stored on its own, as the pages do, so a block may see some of them new.
HRESULT EffectBase::SelectPreset(LONG index) {
    if (index < 0 || static_cast<std::size_t>(index) >= presets_.size()) return E_INVALIDARG;
    const Preset& preset = presets_[static_cast<std::size_t>(index)];
    for (std::size_t i = 0; i < table_.size(); ++i) {
        float v = table_[i].initial;
        // Entries the preset does not name fall back to their initial value; if an index appears
        // twice, the later pair wins.
        for (const auto& [at, value] : preset.values)
            if (static_cast<std::size_t>(at) == i) v = value;
        values_[i].store(Clamp(table_[i], v), std::memory_order_relaxed);
    }
    return S_OK;
}

// ---- set-up --------------------------------------------------------------------------

HRESULT EffectBase::GetName(BSTR* name) {
    if (!name) return E_POINTER;
    *name = SysAllocStringUtf8(name_);
    return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT EffectBase::GetPages(CAUUID* pages) {
    if (!pages) return E_POINTER;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) {
        pages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    pages->pElems[0] = CLSID_EffectParameterPage;
    pages->cElems = 1;
    return S_OK;
}

// Prepare runs before Clear because Clear works on the sizes Prepare sets for this rate and
// channel count. Effects size their per-channel arrays by kMaxChannels.
HRESULT EffectBase::Init(LONG rate, SHORT channels) {
    if (rate <= 0 || rate > kMaxRate || channels < 1 || channels > kMaxChannels) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    rate_ = rate;
    channels_ = channels;
    Prepare();
    Clear();
    position_ = 0;
    return S_OK;
}

HRESULT EffectBase::Reset() {
    std::lock_guard lock(mutex_);
    // Before Init there is no format, so Clear is skipped.
    if (rate_) Clear();
    position_ = 0;
    return S_OK;
}

HRESULT EffectBase::SetRange(LONGLONG start, LONGLONG end) {
    if (end < start) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    rangeStart_ = start;
    rangeEnd_ = end;
    // The range is stored even for effects that ignore it; they report E_NOTIMPL.
    return usesRange_ ? S_OK : E_NOTIMPL;
}

// ---- audio ---------------------------------------------------------------------------

HRESULT EffectBase::Process(SAFEARRAY* block, SAFEARRAY** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    VARTYPE vt = VT_EMPTY;
    if (!block || SafeArrayGetDim(block) != 1 || FAILED(SafeArrayGetVartype(block, &vt)) || vt != VT_R4)
        return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    if (!rate_) return E_UNEXPECTED;
    const ULONG count = SafeArrayElementCount(block);
    // The element count must be whole frames: 1023 floats at 2 channels is rejected.
    if (count % static_cast<ULONG>(channels_) != 0) return E_INVALIDARG;
    const std::size_t frames = count / static_cast<ULONG>(channels_);
    // An empty block succeeds with *out still null.
    if (frames == 0) return S_OK;
    // The default ProcessFrames works in place and leaves *out null, so the result is the caller's
    // own block. Effects that change the length hand back a new block instead.
    HRESULT hr = ProcessFrames(static_cast<float*>(block->pvData), frames, out);
    // Position advances only for blocks that succeed.
    if (SUCCEEDED(hr)) position_ += static_cast<LONGLONG>(frames);
    return hr;
}

HRESULT EffectBase::ProcessFrames(float* data, std::size_t frames, SAFEARRAY**) {
    Run(data, frames);
    return S_OK;
}

HRESULT EffectBase::Drain(SAFEARRAY** tail) {
    if (!tail) return E_POINTER;
    *tail = nullptr;
    std::lock_guard lock(mutex_);
    // Before Init there is nothing to drain: S_OK with a null tail.
    if (!rate_) return S_OK;
    return Tail(tail);
}

HRESULT EffectBase::Tail(SAFEARRAY** tail) {
    *tail = nullptr;
    return S_OK;
}

HRESULT EffectBase::GatherTail(SAFEARRAY** tail, std::size_t chunk, const std::function<bool()>& ringing,
                               const std::function<void(float*, std::size_t)>& step) {
    const std::size_t ch = static_cast<std::size_t>(Channels());
    // 30 s in frames, e.g. 1,440,000 at 48000 Hz.
    const auto limit = static_cast<std::size_t>(30.0 * Rate());
    std::vector<float> out;
    // Ringing is asked before each chunk, and the last chunk is cut to fit the limit. The step
    // gets its pointer after the resize, so a moved buffer is no problem. A chunk of 0 yields no
    // tail.
    while (chunk && out.size() / ch < limit && ringing()) {
        const std::size_t n = std::min(chunk, limit - out.size() / ch);
        out.resize(out.size() + n * ch, 0.0f);
        step(out.data() + out.size() - n * ch, n);
    }
    if (out.empty()) return S_OK;
    *tail = NewFloatBlock(out.data(), out.size());
    return *tail ? S_OK : E_OUTOFMEMORY;
}

// ---- state ---------------------------------------------------------------------------

std::vector<std::byte> EffectBase::StateBytes() {
    // With 5 values and no extra data this comes to 4 + 2 + 2 + 20 + 4 = 32 bytes.
    std::vector<std::byte> b(4);
    std::memcpy(b.data(), kStateMagic, 4);
    PutU16(b, kStateVersion);
    PutU16(b, static_cast<std::uint16_t>(table_.size()));
    // Each float is stored by its bit pattern.
    for (std::size_t i = 0; i < table_.size(); ++i) PutU32(b, std::bit_cast<std::uint32_t>(Param(static_cast<int>(i))));
    std::vector<BYTE> extra;
    SaveExtra(extra);
    PutU32(b, static_cast<std::uint32_t>(extra.size()));
    for (BYTE x : extra) b.push_back(std::byte(x));
    return b;
}

HRESULT EffectBase::Save(IStream* stream) {
    if (!stream) return E_POINTER;
    std::vector<std::byte> bytes = StateBytes();
    return StreamWriteAll(stream, bytes.data(), static_cast<ULONG>(bytes.size()));
}

HRESULT EffectBase::GetSizeMax(ULONGLONG* size) {
    if (!size) return E_POINTER;
    *size = StateBytes().size();
    return S_OK;
}

HRESULT EffectBase::Load(IStream* stream) {
    if (!stream) return E_POINTER;
    BYTE head[8];
    const long got = ReadSome(stream, head, sizeof head);
    if (got < 0) return E_FAIL;
    if (got == 0) return S_OK;  // an empty state keeps the defaults
    if (got < 8 || std::memcmp(head, kStateMagic, 4) != 0) return E_FAIL;
    // Any nonzero version is read the same way.
    const unsigned version = head[4] | unsigned(head[5]) << 8;
    const std::size_t count = head[6] | std::size_t(head[7]) << 8;
    if (version == 0 || count > kMaxStateValues) return E_FAIL;

    // The values and the 4-byte extra count come in one read.
    std::vector<BYTE> raw(count * 4 + 4);
    if (ReadSome(stream, raw.data(), static_cast<ULONG>(raw.size())) != static_cast<long>(raw.size())) return E_FAIL;
    std::vector<float> values;
    for (std::size_t i = 0; i < count; ++i) {
        const float v = std::bit_cast<float>(GetU32(&raw[4 * i]));
        // A NaN or infinite value rejects the whole state.
        if (!std::isfinite(v)) return E_FAIL;
        values.push_back(v);
    }
    const std::uint32_t extraBytes = GetU32(&raw[4 * count]);
    // Checked before allocating; the default cap is 1 MiB.
    if (extraBytes > MaxExtraBytes()) return E_FAIL;
    std::vector<BYTE> extra(extraBytes);
    if (extraBytes && ReadSome(stream, extra.data(), extraBytes) != static_cast<long>(extraBytes)) return E_FAIL;
    // A check only: if it fails, no parameter has been touched yet.
    if (!LoadExtra(extra, false)) return E_FAIL;

    // Values this version does not know are ignored; missing ones keep their defaults.
    for (std::size_t i = 0; i < table_.size(); ++i)
        values_[i].store(i < values.size() ? Clamp(table_[i], values[i]) : table_[i].initial, std::memory_order_relaxed);
    // Its result is ignored because the same bytes already passed the check above.
    LoadExtra(extra, true);
    return S_OK;
}

}  // namespace sonorith::effects
