// The engine render filter: hands the graph's audio to an engine sink, taking channels
// outside the mask from the dry source at the same frames.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "common/engine/Wave.h"
#include "filters/Converters.h"
#include "filters/FilterClasses.h"
#include "filters/FilterTypes.h"
#include "filters/Filtrane.h"
#include "platform/dshow/Renderer.h"

namespace {

// A renderer that hands each sample, as floats, to an IWaveSink and can replace chosen channels
// with frames of an IWaveData read at position_, which advances by each sample's frames. What the
// user-interface thread sets under objectsLock_ is copied at OnStartStreaming into the stream's
// own members, which the rendering methods use without the lock.
class CSonorithRenderFilter final : public CBaseRenderer, public ISonorithRenderer {
public:
    DSHOW_DECLARE_IUNKNOWN
    CSonorithRenderFilter() : CBaseRenderer(CLSID_AudioRender) {}

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
        if (iid == __uuidof(ISonorithRenderer)) return GetInterface(static_cast<ISonorithRenderer*>(this), out);
        return CBaseRenderer::NonDelegatingQueryInterface(iid, out);
    }

    // ISonorithRenderer
    HRESULT SetSink(IUnknown* sink) override {
        // A null sink clears it; an object without IWaveSink is refused and the old sink stays.
        CComQIPtr<IWaveSink> s(sink);
        if (sink && !s) return E_NOINTERFACE;
        std::lock_guard lock(objectsLock_);
        sink_ = s;
        return S_OK;
    }
    // Starts at the range start with every mask bit set, so all channels come from the graph until
    // SetChannelMask says otherwise; a new source is used from the next start of streaming.
    HRESULT Init(IUnknown* source, LONGLONG start, LONGLONG end, LONG loop) override {
        CComQIPtr<IWaveData> s(source);
        if (source && !s) return E_NOINTERFACE;
        {
            std::lock_guard lock(objectsLock_);
            source_ = s;
        }
        rangeStart_ = start;
        rangeEnd_ = end;
        position_ = start;
        loop_ = loop;
        mask_ = -1;
        return S_OK;
    }
    HRESULT SetChannelMask(LONG mask) override {
        mask_ = mask;
        return S_OK;
    }
    // These read the last accepted format; before any connection they give zero.
    HRESULT GetBitsPerSample(SHORT* bits) override { return Get(bits, [](auto& f) { return f.wBitsPerSample; }); }
    HRESULT GetAvgBytesPerSec(LONG* bytes) override { return Get(bytes, [](auto& f) { return f.nAvgBytesPerSec; }); }
    HRESULT GetSampleRate(LONG* rate) override { return Get(rate, [](auto& f) { return f.nSamplesPerSec; }); }
    HRESULT GetChannels(SHORT* channels) override { return Get(channels, [](auto& f) { return f.nChannels; }); }

    // The renderer
    HRESULT CheckMediaType(const CMediaType* type) override {
        // The sink is told the new format after objectsLock_ is released, from a copy of the
        // pointer taken under it.
        WAVEFORMATEX format{};
        HRESULT hr = ReadRendererFormat(type, &format);
        if (FAILED(hr)) return hr;
        CComPtr<IWaveSink> sink;
        {
            std::lock_guard lock(objectsLock_);
            format_ = format;
            sink = sink_;
        }
        if (sink) sink->SetFormat(static_cast<LONG>(format.nSamplesPerSec), static_cast<SHORT>(format.nChannels));
        return S_OK;
    }

    // The sink is opened before the source; if the source fails to open, the sink is closed again
    // so neither stays open. cursorOpen_ records whether Close(cursor_) is owed.
    HRESULT OnStartStreaming() override {
        std::lock_guard lock(objectsLock_);
        writer_ = sink_;
        reader_ = source_;
        stream_ = format_;
        if (writer_)
            if (HRESULT hr = writer_->Open(); FAILED(hr)) return hr;
        cursorOpen_ = false;
        if (reader_) {
            if (HRESULT hr = reader_->Open(&cursor_); FAILED(hr)) {
                if (writer_) writer_->Close();
                return hr;
            }
            cursorOpen_ = true;
        }
        return S_OK;
    }

    // A sink that paces playback blocks in Write; closing it lets the write return.
    void OnStopRequested() override {
        // The stop waits for the streaming thread, which may be blocked in Write; closing here
        // lets it return before OnStopStreaming runs.
        if (IsRendering() && writer_) writer_->Close();
    }

    // Everything opened at the start is closed, and position_ goes back to the range start, so the
    // next run begins there.
    HRESULT OnStopStreaming() override {
        if (writer_) writer_->Close();
        if (reader_ && cursorOpen_) reader_->Close(cursor_);
        cursorOpen_ = false;
        writer_ = nullptr;
        reader_ = nullptr;
        SetEndOfStreamReached();
        position_ = rangeStart_.load();
        return S_OK;
    }

    // Graph audio is converted into block_ only when some channel comes from the graph or there is
    // no range; then the dry source overwrites each channel whose mask bit is clear. In stereo
    // with mask 1, all is 3 and mask & all is 1, so channel 1 is dry and channel 0 from the graph.
    HRESULT DoRenderSample(IMediaSample* sample) override {
        const LONGLONG frames = sample->GetActualDataLength() / stream_.nBlockAlign;
        const int channels = stream_.nChannels;
        const std::size_t count = static_cast<std::size_t>(frames) * channels;
        float* out = SizedBlock(block_, count);
        const LONG mask = mask_;
        const LONGLONG start = rangeStart_, end = rangeEnd_;
        if (mask != 0 || end <= start) {
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            if (stream_.wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
                std::memcpy(out, data, count * sizeof(float));
            else
                PcmToFloat(stream_.wBitsPerSample, data, out, count);
        }
        if (reader_) {
            const LONGLONG position = position_;
            const std::uint64_t all = channels >= 32 ? ~0ull : (1ull << channels) - 1;
            if ((static_cast<std::uint64_t>(static_cast<std::uint32_t>(mask)) & all) != all) {
                // Frames past the range end are silence: end 1000, position 900 and 256 frames
                // give 100 dry frames and 156 zeros.
                const LONGLONG dryFrames = std::clamp<LONGLONG>(end - position, 0, frames);
                const float* in = SizedBlock(dry_, static_cast<std::size_t>(dryFrames * channels));
                if (dryFrames > 0) {
                    HRESULT hr = reader_->Seek(cursor_, position);
                    if (SUCCEEDED(hr)) hr = reader_->Read(cursor_, dry_);
                    if (FAILED(hr)) return hr;
                }
                for (int c = 0; c < channels; ++c) {
                    // Channels from 32 up have no mask bit and always come from the dry source.
                    if (c < 32 && (mask >> c & 1)) continue;
                    for (LONGLONG f = 0; f < frames; ++f)
                        out[f * channels + c] = f < dryFrames ? in[f * channels + c] : 0.0f;
                }
            }
            // Looping wraps inside the range: start 0, end 1000, position 900 and 256 frames give
            // 1156 % 1000, so position 156.
            if (loop_ && end > start)
                position_ = start + (position + frames - start) % (end - start);
            else
                position_ = position + frames;
        }
        if (writer_) return writer_->Write(block_);
        return S_OK;
    }

private:
    template <class T, class Field>
    HRESULT Get(T* out, Field field) {
        if (!out) return E_POINTER;
        std::lock_guard lock(objectsLock_);
        *out = static_cast<T>(field(format_));
        return S_OK;
    }

    std::mutex objectsLock_;  // the objects and format the user-interface thread sets
    WAVEFORMATEX format_{};
    CComPtr<IWaveSink> sink_;
    CComPtr<IWaveData> source_;

    // Those of the running stream, set when it starts.
    WAVEFORMATEX stream_{};
    CComPtr<IWaveSink> writer_;
    CComPtr<IWaveData> reader_;
    LONGLONG cursor_ = 0;
    bool cursorOpen_ = false;
    CSafeArray block_;
    CSafeArray dry_;

    std::atomic<LONGLONG> rangeStart_{0};
    std::atomic<LONGLONG> rangeEnd_{0};
    std::atomic<LONGLONG> position_{0};
    std::atomic<LONG> mask_{-1};
    std::atomic<LONG> loop_{0};
};

}  // namespace

HRESULT CreateSonorithRenderFilter(REFIID iid, void** out) {
    return CreateFilterInstance<CSonorithRenderFilter>(iid, out);
}
