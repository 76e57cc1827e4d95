// The engine's host of a DirectX plug-in filter (CLSID_DirectXTransformHost): runs one
// transform filter outside any graph. A small filter of the host's own has an output
// pin that feeds the plug-in's input and an input pin that takes what the plug-in
// delivers, so each block goes through the filter's own pins and allocator in the
// caller's thread. The saved state is the filter's class (16 bytes) and then its data;
// a state only ever creates a class that the user's plug-in scan listed.
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/engine/EffectHosts.h"
#include "common/engine/ProductKey.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/win/Registry.h"
#include "sonorith/ClassTable.h"
#include "sonorith/effects/EffectBase.h"

namespace sonorith {
namespace {

// Frames per delivery buffer. For stereo float (block align 8) each buffer holds 32768 bytes, or
// 8192 floats.
constexpr LONG kBufferFrames = 4096;

// Stores Data1, Data2 and Data3 least significant byte first, then Data4 as it is. For example,
// Data1 0x12345678 becomes bytes 78 56 34 12. GuidFromBytes reads the same layout back.
void GuidToBytes(const GUID& g, std::uint8_t out[16]) {
    const std::uint8_t bytes[16] = {
        std::uint8_t(g.Data1), std::uint8_t(g.Data1 >> 8), std::uint8_t(g.Data1 >> 16), std::uint8_t(g.Data1 >> 24),
        std::uint8_t(g.Data2), std::uint8_t(g.Data2 >> 8), std::uint8_t(g.Data3), std::uint8_t(g.Data3 >> 8),
        g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]};
    std::memcpy(out, bytes, 16);
}

GUID GuidFromBytes(const std::uint8_t* b) {
    GUID g;
    g.Data1 = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
    g.Data2 = static_cast<std::uint16_t>(b[4] | b[5] << 8);
    g.Data3 = static_cast<std::uint16_t>(b[6] | b[7] << 8);
    std::memcpy(g.Data4, b + 8, 8);
    return g;
}

// The display name under which the user's scan lists `clsid` ("" when it is not listed),
// searching the maker folders at any depth.
std::string ListedName(const std::string& path, const CLSID& clsid, int depth = 0) {
    HKEY key = nullptr;
    // Depth is capped at 16 levels, and a key that cannot be opened lists nothing.
    if (depth > 16 || RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    std::string found;
    // Only REG_SZ values whose text parses as a GUID equal to clsid count. The default value,
    // which has an empty name, is reported as "?" so that a match is never "".
    for (DWORD i = 0; found.empty(); ++i) {
        std::string name, value;
        DWORD chars = 16384, type = 0;
        if (RegEnumValue(key, i, &name, &chars, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS) break;
        GUID listed;
        if (type == REG_SZ && RegGetStringValue(key, name, &value) == ERROR_SUCCESS && ParseGuid(value, listed) &&
            listed == clsid)
            found = name.empty() ? "?" : name;
    }
    std::vector<std::string> subkeys;
    // Subkeys are collected first and the key is closed before recursing, so only one handle is
    // open per level. A match among the values skips the subkeys altogether.
    for (DWORD i = 0; found.empty(); ++i) {
        std::string name;
        DWORD chars = 1024;
        if (RegEnumKeyEx(key, i, &name, &chars) != ERROR_SUCCESS) break;
        subkeys.push_back(name);
    }
    RegCloseKey(key);
    for (const std::string& sub : subkeys)
        if (found.empty()) found = ListedName(path + "\\" + sub, clsid, depth + 1);
    return found;
}

// The registry path, under the product's key in HKEY_CURRENT_USER, where the scan lists DirectX
// plug-ins.
std::string DirectXTreeKey() { return std::string(kProductKey) + "\\Plug Ins\\DirectX"; }

// The host's side of the connection: an output pin that hands blocks to the plug-in and
// an input pin that collects what comes back.
class PumpFilter final : public CBaseFilter {
public:
    // collected points at the host's vector; the host releases the pump in Disconnect before that
    // vector goes.
    explicit PumpFilter(std::vector<float>* collected)
        : CBaseFilter(CLSID_DirectXTransformHost), out_(this), in_(this), collected_(collected) {}

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override { return n == 0 ? static_cast<CBasePin*>(&out_) : n == 1 ? &in_ : nullptr; }

    // The one float format both pins offer and accept; Connect sets it before connecting.
    CMediaType type;

    class OutPin final : public CBaseOutputPin {
    public:
        explicit OutPin(PumpFilter* f) : CBaseOutputPin(f, &f->FilterLock(), "Output"), owner_(f) {}
        // Only the exact type the host set is accepted, so the plug-in cannot negotiate a
        // different format.
        HRESULT CheckMediaType(const CMediaType* t) override { return *t == owner_->type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
        HRESULT GetMediaType(int position, CMediaType* t) override {
            if (position != 0) return VFW_S_NO_MORE_ITEMS;
            *t = owner_->type;
            return S_OK;
        }
        HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override {
            // Asks for 4 buffers of kBufferFrames frames each. Whatever the allocator actually
            // grants is not checked here; Process sizes each block from the sample it gets.
            ALLOCATOR_PROPERTIES want{4, kBufferFrames * owner_->type.Wave()->nBlockAlign, 1, 0}, actual{};
            return allocator->SetProperties(&want, &actual);
        }

    private:
        PumpFilter* owner_;
    };

    class InPin final : public CBaseInputPin {
    public:
        explicit InPin(PumpFilter* f) : CBaseInputPin(f, &f->FilterLock(), "Input"), owner_(f) {}
        HRESULT CheckMediaType(const CMediaType* t) override { return *t == owner_->type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
        HRESULT Receive(IMediaSample* sample) override {
            // The base class checks the pin's state and flushing first; any result other than S_OK
            // is passed back without collecting.
            if (HRESULT hr = CBaseInputPin::Receive(sample); hr != S_OK) return hr;
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            const auto* floats = reinterpret_cast<const float*>(data);
            // Appends every whole float of the returned sample. A plug-in may return more or fewer
            // samples than it was given.
            owner_->collected_->insert(owner_->collected_->end(), floats,
                                       floats + sample->GetActualDataLength() / static_cast<LONG>(sizeof(float)));
            return S_OK;
        }

    private:
        PumpFilter* owner_;
    };

    OutPin out_;
    InPin in_;

private:
    std::vector<float>* collected_;
};

class DirectXTransformHost final
    : public ComObject<DirectXTransformHost, IAudioTransform, ITransformChainItem, IEffectParameters, IEffectTail> {
public:
    ~DirectXTransformHost() override { Disconnect(); }

    // ITransformChainItem
    HRESULT SetFilter(IUnknown* filter, REFCLSID filterClass) override {
        // A non-null object without IBaseFilter is refused before anything changes. A null filter
        // clears the host and its class.
        CComQIPtr<IBaseFilter> f(filter);
        if (filter && !f) return E_NOINTERFACE;
        Disconnect();
        filter_ = f;
        class_ = filter ? filterClass : GUID_NULL;
        // Connecting needs the format, so before Init the filter is only stored and Init connects
        // it.
        return rate_ > 0 ? Connect() : S_OK;
    }

    // IAudioTransform
    HRESULT Init(LONG rate, SHORT channels) override {
        if (rate <= 0 || channels <= 0) return E_INVALIDARG;
        rate_ = rate;
        channels_ = channels;
        // Each Init reconnects, because the pins' type carries the rate and channel count.
        return filter_ ? Connect() : S_OK;
    }

    HRESULT Reset() override {
        // With a filter that failed to connect this is an error; with no filter at all it is a
        // no-op.
        if (!pump_) return filter_ ? E_UNEXPECTED : S_OK;
        collected_.clear();
        // Stopping and pausing again discards what the filter held and leaves both filters ready
        // to stream, with the plug-in stopped first.
        filter_->Stop();
        pump_->Stop();
        if (HRESULT hr = filter_->Pause(); FAILED(hr)) return hr;
        return pump_->Pause();
    }

    HRESULT Process(SAFEARRAY* block, SAFEARRAY** out) override {
        if (!block) return E_POINTER;
        if (out) *out = nullptr;
        VARTYPE vt = VT_EMPTY;
        if (FAILED(SafeArrayGetVartype(block, &vt)) || vt != VT_R4) return E_INVALIDARG;
        // pump_ exists only after a successful Connect, which needs Init, so channels_ is positive
        // below.
        if (!pump_) return E_UNEXPECTED;
        const ULONG samples = SafeArrayElementCount(block);
        if (samples % static_cast<ULONG>(channels_) != 0) return E_INVALIDARG;
        collected_.clear();
        const auto* in = static_cast<const float*>(block->pvData);
        // The block goes out in pieces no larger than a delivery buffer. Example: stereo float,
        // 20000 floats: pieces of 8192, 8192 and 3616.
        for (ULONG done = 0; done < samples;) {
            CComPtr<IMediaSample> sample;
            if (HRESULT hr = pump_->out_.GetDeliveryBuffer(&sample, nullptr, nullptr, 0); FAILED(hr)) return hr;
            const ULONG n = std::min<ULONG>(samples - done, static_cast<ULONG>(sample->GetSize()) / sizeof(float));
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            std::memcpy(data, in + done, n * sizeof(float));
            sample->SetActualDataLength(static_cast<LONG>(n * sizeof(float)));
            if (HRESULT hr = pump_->out_.Deliver(sample); FAILED(hr)) return hr;
            done += n;
        }
        // When the plug-in returned as many floats as it got, the result overwrites the caller's
        // block and *out stays null. Otherwise a new array of the returned length goes to *out,
        // which must then be given.
        if (collected_.size() == samples) {
            std::memcpy(block->pvData, collected_.data(), samples * sizeof(float));
            return S_OK;
        }
        return Hand(out);
    }

    HRESULT Drain(SAFEARRAY** tail) override {
        if (!tail) return E_POINTER;
        *tail = nullptr;
        if (!pump_) return filter_ ? E_UNEXPECTED : S_OK;
        collected_.clear();
        // End of stream makes the plug-in hand over what it still held; that tail is whatever
        // reached the input pin meanwhile. No tail leaves *tail null.
        if (HRESULT hr = pump_->out_.DeliverEndOfStream(); FAILED(hr)) return hr;
        return collected_.empty() ? S_OK : Hand(tail);
    }

    HRESULT GetPages(CAUUID* pages) override {
        if (!pages) return E_POINTER;
        *pages = CAUUID{};
        CComQIPtr<ISpecifyPropertyPages> specify(filter_.p);
        // A filter without property pages gives an empty list and S_OK.
        return specify ? specify->GetPages(pages) : S_OK;
    }

    HRESULT Save(IStream* stream) override {
        if (!stream) return E_POINTER;
        if (!filter_) return S_OK;
        // The state starts with the class as 16 bytes so Load can create the right filter. A
        // filter without IPersistStream saves only that prefix.
        std::uint8_t prefix[16];
        GuidToBytes(class_, prefix);
        ULONG written = 0;
        if (HRESULT hr = stream->Write(prefix, sizeof prefix, &written); FAILED(hr)) return hr;
        if (written != sizeof prefix) return STG_E_MEDIUMFULL;
        CComQIPtr<IPersistStream> persist(filter_.p);
        return persist ? persist->Save(stream, TRUE) : S_OK;
    }

    // Only classes the user's scan listed are created; any failure leaves no filter.
    HRESULT Load(IStream* stream) override {
        if (!stream) return E_POINTER;
        std::uint8_t prefix[16];
        ULONG read = 0;
        HRESULT hr = stream->Read(prefix, sizeof prefix, &read);
        // A stream with nothing to read leaves the current filter as it is. A partial prefix is a
        // failure.
        if (SUCCEEDED(hr) && read == 0) return S_OK;  // an empty state keeps what there is
        const CLSID wanted = GuidFromBytes(prefix);
        CComPtr<IBaseFilter> filter;
        if (SUCCEEDED(hr) && read != sizeof prefix) hr = E_FAIL;
        // The same class with a filter present loads into the existing filter and keeps its
        // connection. Any other class must appear in the scan's list before it is created.
        if (SUCCEEDED(hr) && (wanted == class_ && filter_)) filter = filter_;
        else if (SUCCEEDED(hr) && ListedName(DirectXTreeKey(), wanted).empty()) hr = REGDB_E_CLASSNOTREG;
        else if (SUCCEEDED(hr)) hr = filter.CoCreateInstance(wanted, nullptr, CLSCTX_INPROC_SERVER);
        if (SUCCEEDED(hr)) {
            CComQIPtr<IPersistStream> persist(filter.p);
            // A created filter without IPersistStream is refused even though the prefix alone
            // would satisfy Save.
            hr = persist ? persist->Load(stream) : E_NOINTERFACE;
        }
        if (FAILED(hr)) {
            // Every failure, including a reload into the existing filter, leaves the host without
            // a filter.
            SetFilter(nullptr, GUID_NULL);
            return hr;
        }
        // A new filter is connected through SetFilter when Init already gave the format.
        return filter == filter_ ? S_OK : SetFilter(filter, wanted);
    }

    HRESULT GetSizeMax(ULONGLONG* size) override {
        if (!size) return E_POINTER;
        *size = 0;
        CComQIPtr<IPersistStream> persist(filter_.p);
        // No filter gives 0 and S_OK; a filter that cannot persist gives E_NOTIMPL.
        if (!persist) return filter_ ? E_NOTIMPL : S_OK;
        ULONGLONG own = 0;
        if (HRESULT hr = persist->GetSizeMax(&own); FAILED(hr)) return hr;
        *size = own + 16;
        return S_OK;
    }

    HRESULT GetName(BSTR* name) override {
        if (!name) return E_POINTER;
        *name = SysAllocStringUtf8(filter_ ? ListedName(DirectXTreeKey(), class_) : std::string());
        return *name ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT SetRange(LONGLONG, LONGLONG) override { return E_NOTIMPL; }

    // IEffectParameters: the filter's, so its generic page works on the host too.
    HRESULT GetParameterCount(LONG* count) override {
        CComQIPtr<IEffectParameters> p(filter_.p);
        // Without a filter, or when it lacks the interface, each parameter call is E_NOTIMPL.
        return p ? p->GetParameterCount(count) : E_NOTIMPL;
    }
    HRESULT GetParameterInfo(LONG index, const ParamInfo** info) override {
        CComQIPtr<IEffectParameters> p(filter_.p);
        return p ? p->GetParameterInfo(index, info) : E_NOTIMPL;
    }
    HRESULT GetParameter(LONG index, float* value) override {
        CComQIPtr<IEffectParameters> p(filter_.p);
        return p ? p->GetParameter(index, value) : E_NOTIMPL;
    }
    HRESULT SetParameter(LONG index, float value) override {
        CComQIPtr<IEffectParameters> p(filter_.p);
        return p ? p->SetParameter(index, value) : E_NOTIMPL;
    }

    // IEffectTail: the filter's, which listens for its tail itself.
    HRESULT StopTail() override {
        CComQIPtr<IEffectTail> t(filter_.p);
        // Without the interface no tail is reported as cut: StopTail does nothing and IsTailCut
        // gives S_FALSE.
        return t ? t->StopTail() : S_OK;
    }
    HRESULT IsTailCut() override {
        CComQIPtr<IEffectTail> t(filter_.p);
        return t ? t->IsTailCut() : S_FALSE;
    }

private:
    static CComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction) {
        CComPtr<IEnumPins> pins;
        if (FAILED(filter->EnumPins(&pins))) return nullptr;
        // pin is reset before each Next because CComPtr's address-of expects an empty pointer.
        for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin = nullptr) {
            PIN_DIRECTION d;
            if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction) return pin;
        }
        return nullptr;
    }

    // Connects the pump around the filter with the stream's float format and starts streaming.
    HRESULT Connect() {
        // Any earlier connection goes first, so the pump and the plug-in are connected at most
        // once.
        Disconnect();
        CComPtr<IPin> filterIn = FirstPin(filter_, PINDIR_INPUT), filterOut = FirstPin(filter_, PINDIR_OUTPUT);
        if (!filterIn || !filterOut) return E_NOINTERFACE;
        auto* pump = new PumpFilter(&collected_);
        // hold keeps the new pump alive; pump_ is only a typed view of it for reaching its pins.
        CComPtr<IBaseFilter> hold(pump);
        pump->type = MakeWaveType(WAVE_FORMAT_IEEE_FLOAT, static_cast<WORD>(channels_), static_cast<DWORD>(rate_), 32);
        // Pump output to plug-in input first, then plug-in output to pump input, both with the one
        // float type; the plug-in pauses before the pump.
        HRESULT hr = pump->out_.Connect(filterIn, &pump->type);
        if (SUCCEEDED(hr)) hr = filterOut->Connect(&pump->in_, &pump->type);
        if (SUCCEEDED(hr)) hr = filter_->Pause();
        if (SUCCEEDED(hr)) hr = pump->Pause();
        // Set even on failure so that Disconnect can undo a half-made connection and release the
        // pump.
        pump_ = pump;
        pumpHold_ = hold;
        if (FAILED(hr)) Disconnect();
        return hr;
    }

    // Pins hold each other's filters: both sides let go here.
    void Disconnect() {
        if (!pump_) return;
        filter_->Stop();
        pump_->Stop();
        // Both sides of each connection are undone, because each connected pin holds the other's
        // filter and neither would be released otherwise.
        if (CComPtr<IPin> in = FirstPin(filter_, PINDIR_INPUT)) in->Disconnect();
        if (CComPtr<IPin> out = FirstPin(filter_, PINDIR_OUTPUT)) out->Disconnect();
        pump_->out_.Disconnect();
        pump_->in_.Disconnect();
        pump_ = nullptr;
        // Dropping the hold releases the pump and with it its pointer to collected_.
        pumpHold_ = nullptr;
        collected_.clear();
    }

    HRESULT Hand(SAFEARRAY** out) {
        if (!out) return E_POINTER;
        *out = SafeArrayCreateVector(VT_R4, 0, static_cast<ULONG>(collected_.size()));
        if (!*out) return E_OUTOFMEMORY;
        std::memcpy((*out)->pvData, collected_.data(), collected_.size() * sizeof(float));
        return S_OK;
    }

    CComPtr<IBaseFilter> filter_;
    CLSID class_{};
    LONG rate_ = 0;
    SHORT channels_ = 0;
    // Non-null only between a Connect that began and the next Disconnect; Process, Reset and Drain
    // test it to know whether streaming is possible.
    PumpFilter* pump_ = nullptr;  // held by pumpHold_
    CComPtr<IBaseFilter> pumpHold_;
    // Filled by the pump's input pin while Process or Drain delivers; cleared before each call and
    // on Disconnect.
    std::vector<float> collected_;
};

}  // namespace

SONORITH_CLASS(DirectXTransformHost, CLSID_DirectXTransformHost, "Sonorith.DirectXTransformHost",
               "DirectX plug-in host", &CreateComInstance<DirectXTransformHost>);

}  // namespace sonorith
