// The transform wrapper: runs an engine effect (IAudioTransform) inside a graph and
// passes its pages, GUI connection, presets and saved state through.
#include <algorithm>
#include <cstring>

#include "common/engine/Transform.h"
#include "common/engine/TransformGUIConnect.h"
#include "filters/Converters.h"
#include "filters/FilterClasses.h"
#include "filters/FilterTypes.h"
#include "filters/Filtrane.h"
#include "platform/dshow/TransInPlace.h"

namespace {

// 8- and 16-bit PCM on the library's scale, so that audio crossing the wrapper keeps
// every integer it came with.
void ToFloats(const WAVEFORMATEX& format, const BYTE* data, float* out, std::size_t samples) {
    // samples counts values, frames times channels, not bytes; float input is copied unchanged.
    if (format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
        std::memcpy(out, data, samples * sizeof(float));
    else
        PcmToFloat(format.wBitsPerSample, data, out, samples);
}

// The inverse of ToFloats, used both for the sample written back in place and for the extra
// buffers DeliverPieces fills.
void FromFloats(const WAVEFORMATEX& format, const float* in, BYTE* data, std::size_t samples) {
    if (format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
        std::memcpy(data, in, samples * sizeof(float));
    else
        FloatToPcm(format.wBitsPerSample, in, data, samples);
}

// Data1 to Data3 go least significant byte first and Data4 as it is, so the 16 bytes don't depend
// on the machine's byte order; Load builds the same bytes to compare.
void WriteClassId(const CLSID& id, BYTE out[16]) {
    const BYTE bytes[16] = {
        BYTE(id.Data1), BYTE(id.Data1 >> 8), BYTE(id.Data1 >> 16), BYTE(id.Data1 >> 24),
        BYTE(id.Data2), BYTE(id.Data2 >> 8), BYTE(id.Data3), BYTE(id.Data3 >> 8),
        id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]};
    std::memcpy(out, bytes, 16);
}

// An in-place filter around an IAudioTransform. What the user-interface thread sets (transform_,
// format_ and the format the transform was initialised with) is kept under transformLock_;
// StartStreaming copies it into running_, stream_ and channels_, which the streaming thread uses
// without the lock. Process may return more or fewer frames than it was given, so its output goes
// out through DeliverPieces.
class CTransformWrapper final : public CTransInPlaceFilter,
                                public ISpecifyPropertyPages,
                                public IPersistStream,
                                public IStaticFilterPreset,
                                public ITransformGUIConnect,
                                public IAudioTransformWrapper {
public:
    DSHOW_DECLARE_IUNKNOWN
    CTransformWrapper() : CTransInPlaceFilter(CLSID_AudioTransformWrapper) {}

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
        if (iid == __uuidof(ISpecifyPropertyPages)) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), out);
        if (iid == __uuidof(IPersistStream)) return GetInterface(static_cast<IPersistStream*>(this), out);
        if (iid == __uuidof(IStaticFilterPreset)) return GetInterface(static_cast<IStaticFilterPreset*>(this), out);
        if (iid == __uuidof(ITransformGUIConnect)) return GetInterface(static_cast<ITransformGUIConnect*>(this), out);
        if (iid == __uuidof(IAudioTransformWrapper))
            return GetInterface(static_cast<IAudioTransformWrapper*>(this), out);
        return CTransInPlaceFilter::NonDelegatingQueryInterface(iid, out);
    }

    // One class identifier for the filter and its saved state.
    HRESULT GetClassID(CLSID* clsid) override { return CTransInPlaceFilter::GetClassID(clsid); }

    // IAudioTransformWrapper
    HRESULT SetTransform(IUnknown* transform) override {
        // The initialised format is forgotten, so the next SetMediaType or StartStreaming
        // initialises the new transform even when the format hasn't changed.
        CComQIPtr<IAudioTransform> t(transform);
        if (transform && !t) return E_NOINTERFACE;
        std::lock_guard lock(transformLock_);
        transform_ = t;
        initRate_ = 0;
        initChannels_ = 0;
        return S_OK;
    }

    // ISpecifyPropertyPages
    HRESULT GetPages(CAUUID* pages) override {
        // Without a transform there are no pages: an empty list and S_OK.
        if (!pages) return E_POINTER;
        CComPtr<IAudioTransform> t = Held();
        if (!t) {
            *pages = CAUUID{};
            return S_OK;
        }
        return t->GetPages(pages);
    }

    // ITransformGUIConnect
    HRESULT Connect(IUnknown* listener, IAudioTransform** transform) override {
        // These three pass through only when the transform also has ITransformGUIConnect;
        // otherwise E_FAIL.
        CComQIPtr<ITransformGUIConnect> gui(Held().p);
        return gui ? gui->Connect(listener, transform) : E_FAIL;
    }
    HRESULT Disconnect(IUnknown* listener) override {
        CComQIPtr<ITransformGUIConnect> gui(Held().p);
        return gui ? gui->Disconnect(listener) : E_FAIL;
    }
    HRESULT GetFormat(LONG* rate, SHORT* channels) override {
        CComQIPtr<ITransformGUIConnect> gui(Held().p);
        return gui ? gui->GetFormat(rate, channels) : E_FAIL;
    }

    // IStaticFilterPreset
    HRESULT GetPresetCount(LONG* count) override {
        // Fails with E_NOINTERFACE without a transform, or with the transform's own answer when it
        // has no presets.
        CComPtr<IStaticFilterPreset> presets;
        HRESULT hr = Presets(&presets);
        return FAILED(hr) ? hr : presets->GetPresetCount(count);
    }
    HRESULT GetPresetName(LONG index, LPOLESTR buffer) override {
        CComPtr<IStaticFilterPreset> presets;
        HRESULT hr = Presets(&presets);
        return FAILED(hr) ? hr : presets->GetPresetName(index, buffer);
    }
    HRESULT SelectPreset(LONG index) override {
        CComPtr<IStaticFilterPreset> presets;
        HRESULT hr = Presets(&presets);
        return FAILED(hr) ? hr : presets->SelectPreset(index);
    }

    // IPersistStream: the wrapper's class identifier, then the transform's own state.
    HRESULT IsDirty() override { return S_OK; }
    // Without a transform nothing is written and S_OK returned. A short write of the prefix gives
    // STG_E_MEDIUMFULL, and the transform's state isn't written.
    HRESULT Save(IStream* stream, BOOL) override {
        if (!stream) return E_POINTER;
        CComPtr<IAudioTransform> t = Held();
        if (!t) return S_OK;
        BYTE prefix[16];
        WriteClassId(clsid_, prefix);
        ULONG written = 0;
        HRESULT hr = stream->Write(prefix, sizeof prefix, &written);
        if (FAILED(hr)) return hr;
        if (written != sizeof prefix) return STG_E_MEDIUMFULL;
        return t->Save(stream);
    }
    // Without a transform nothing is read. The transform loads only when the 16 bytes read match
    // this filter's class identifier; otherwise E_FAIL, with the prefix already taken from the
    // stream.
    HRESULT Load(IStream* stream) override {
        if (!stream) return E_POINTER;
        CComPtr<IAudioTransform> t = Held();
        if (!t) return S_OK;
        BYTE prefix[16], expected[16];
        ULONG read = 0;
        HRESULT hr = stream->Read(prefix, sizeof prefix, &read);
        if (FAILED(hr)) return hr;
        WriteClassId(clsid_, expected);
        if (read != sizeof prefix || std::memcmp(prefix, expected, sizeof prefix) != 0) return E_FAIL;
        return t->Load(stream);
    }
    // The size is the transform's own plus the 16-byte prefix, so 200 becomes 216; without a
    // transform it is zero.
    HRESULT GetSizeMax(ULONGLONG* size) override {
        if (!size) return E_POINTER;
        CComPtr<IAudioTransform> t = Held();
        *size = 0;
        if (!t) return S_OK;
        ULONGLONG own = 0;
        // Without a size of the transform's own there is none to give: callers then
        // write into a growing stream.
        if (HRESULT hr = t->GetSizeMax(&own); FAILED(hr)) return hr;
        *size = own + 16;
        return S_OK;
    }

    // The filter
    HRESULT CheckInputType(const CMediaType* type) override {
        // Two layouts: 32-bit float with 4 bytes per channel a frame, or 8- or 16-bit PCM whose
        // frame is its bytes times channels, so 16-bit stereo needs nBlockAlign 4. A rate or
        // channel count of zero is refused.
        const WAVEFORMATEX* wfx = type->Wave();
        if (type->majortype != MEDIATYPE_Audio || !wfx) return VFW_E_TYPE_NOT_ACCEPTED;
        if (wfx->nChannels == 0 || wfx->nSamplesPerSec == 0) return VFW_E_TYPE_NOT_ACCEPTED;
        if (wfx->wFormatTag == WAVE_FORMAT_IEEE_FLOAT && wfx->wBitsPerSample == 32 &&
            wfx->nBlockAlign == 4 * wfx->nChannels)
            return S_OK;
        // The wrapper converts 8 and 16 bits only; other widths would pass unconverted.
        if (wfx->wFormatTag == WAVE_FORMAT_PCM && (wfx->wBitsPerSample == 8 || wfx->wBitsPerSample == 16) &&
            wfx->nBlockAlign == wfx->wBitsPerSample / 8 * wfx->nChannels)
            return S_OK;
        return VFW_E_TYPE_NOT_ACCEPTED;
    }

    // Both pins land here with the same format; since InitLocked initialises again only on a
    // change, the second call doesn't.
    HRESULT SetMediaType(PIN_DIRECTION, const CMediaType* type) override {
        std::lock_guard lock(transformLock_);
        std::memcpy(&format_, type->Wave(), sizeof format_);
        InitLocked();
        return S_OK;
    }

    // Fails with E_UNEXPECTED when no transform is set. channels_ takes the channel count the
    // transform was initialised with, and Reset clears the transform's state from any earlier run.
    HRESULT StartStreaming() override {
        std::lock_guard lock(transformLock_);
        running_ = transform_;
        stream_ = format_;
        if (!running_) return E_UNEXPECTED;
        InitLocked();
        channels_ = initChannels_;
        running_->Reset();
        return S_OK;
    }

    // running_ is released, so an EndOfStream after this sends the end without draining.
    HRESULT StopStreaming() override {
        running_ = nullptr;
        return S_OK;
    }

    HRESULT Receive(IMediaSample* sample) override { return ReceiveThrough(sample, false); }

    // Only whole frames are converted. When Process returns nothing, the floats in block_ are
    // written back into the sample and it goes out with its own times; otherwise the result goes
    // out through DeliverPieces, starting in this sample.
    HRESULT Transform(IMediaSample* sample) override {
        const WORD align = stream_.nBlockAlign;
        const std::size_t channels = channels_;
        const std::size_t frames = static_cast<std::size_t>(sample->GetActualDataLength() / align);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        float* floats = SizedBlock(block_, frames * channels);
        ToFloats(stream_, data, floats, frames * channels);
        CSafeArray result;
        running_->Process(block_, &result);
        if (!result) {
            FromFloats(stream_, floats, data, frames * channels);
            return Output()->Deliver(sample);
        }
        return DeliverPieces(result, sample, AM_GBF_NOTASYNCPOINT);
    }

    // Holding the stream lock keeps Transform from running meanwhile. The transform's remaining
    // output is drained and delivered before the end; a stopped filter refuses with
    // VFW_E_WRONG_STATE.
    HRESULT EndOfStream() override {
        std::lock_guard stream(StreamLock());
        if (State() == State_Stopped) return VFW_E_WRONG_STATE;
        if (!running_) return Output()->DeliverEndOfStream();
        CSafeArray tail;
        running_->Drain(&tail);
        if (tail)
            if (HRESULT hr = DeliverPieces(tail, nullptr, 0); FAILED(hr)) return hr;
        return Output()->DeliverEndOfStream();
    }

private:
    // A copy with its own reference, so callers outside the lock keep the transform even if
    // SetTransform replaces it.
    CComPtr<IAudioTransform> Held() {
        std::lock_guard lock(transformLock_);
        return transform_;
    }

    // QueryInterface gives E_NOINTERFACE when the transform has no presets.
    HRESULT Presets(IStaticFilterPreset** presets) {
        CComPtr<IAudioTransform> t = Held();
        if (!t) return E_NOINTERFACE;
        return t->QueryInterface(presets);
    }

    // Init again whenever the format differs from the one the transform was given.
    void InitLocked() {
        // The caller holds transformLock_. With no transform or no format yet nothing happens, and
        // the same rate and channels don't initialise twice.
        if (!transform_ || format_.nChannels == 0) return;
        if (initRate_ == format_.nSamplesPerSec && initChannels_ == format_.nChannels) return;
        transform_->Init(static_cast<LONG>(format_.nSamplesPerSec), static_cast<SHORT>(format_.nChannels));
        initRate_ = format_.nSamplesPerSec;
        initChannels_ = format_.nChannels;
    }

    // The floats go out in as many buffers as they need: the first in `first` (keeping
    // its times), the others in new buffers timed 0–0.
    HRESULT DeliverPieces(const CSafeArray& floats, IMediaSample* first, DWORD flags) {
        // total counts frames. In 16-bit stereo with 4096-byte buffers, nBlockAlign 4 gives 1024
        // frames each, so 3000 frames go out as 1024, 1024 and 952, the first in the incoming
        // sample. A buffer too small for one frame gives E_UNEXPECTED; a Deliver returning S_FALSE
        // stops here with S_OK, dropping the rest.
        const std::size_t channels = channels_;
        const WORD align = stream_.nBlockAlign;
        const std::size_t total = channels ? floats.size() / channels : 0;
        const float* in = floats.data<float>();
        for (std::size_t done = 0; done < total;) {
            CComPtr<IMediaSample> piece(first);
            if (first) {
                first = nullptr;
            } else {
                piece = nullptr;
                HRESULT hr = Output()->GetDeliveryBuffer(&piece, nullptr, nullptr, flags);
                if (FAILED(hr)) return hr;
                REFERENCE_TIME zero = 0, zeroToo = 0;
                piece->SetTime(&zero, &zeroToo);
            }
            const std::size_t frames = std::min(total - done, static_cast<std::size_t>(piece->GetSize() / align));
            if (frames == 0) return E_UNEXPECTED;
            BYTE* data = nullptr;
            piece->GetPointer(&data);
            FromFloats(stream_, in + done * channels, data, frames * channels);
            piece->SetActualDataLength(static_cast<LONG>(frames * align));
            if (HRESULT hr = Output()->Deliver(piece); hr != S_OK) return FAILED(hr) ? hr : S_OK;
            done += frames;
        }
        return S_OK;
    }

    std::mutex transformLock_;  // the transform and format the user-interface thread sets
    CComPtr<IAudioTransform> transform_;
    WAVEFORMATEX format_{};
    // Zero until Init has been called for the current transform.
    DWORD initRate_ = 0;
    WORD initChannels_ = 0;

    // Those of the running stream.
    CComPtr<IAudioTransform> running_;
    WAVEFORMATEX stream_{};
    std::size_t channels_ = 0;  // as the transform was initialised
    CSafeArray block_;
};

}  // namespace

HRESULT CreateTransformWrapper(REFIID iid, void** out) {
    return CreateFilterInstance<CTransformWrapper>(iid, out);
}
