// The queued source and renderer: a caller pushes floats into a graph or pulls them out.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "common/AudioQueue.h"
#include "filters/AudioOutputPin.h"
#include "filters/Converters.h"
#include "filters/Event.h"
#include "filters/FilterClasses.h"
#include "filters/FilterTypes.h"
#include "filters/Filtrane.h"
#include "platform/dshow/Renderer.h"
#include "platform/dshow/Source.h"

namespace {

using std::chrono::milliseconds;

// Pin of the queued source: AddData, on a caller's thread, puts interleaved floats into queue_ and
// waits until FillBuffer, on the streaming thread, has sent them out. data_ wakes FillBuffer when
// floats or an end arrive; consumed_ wakes AddData when FillBuffer has taken some.
class CQueuedOutputPin final : public CAudioOutputPin {
public:
    explicit CQueuedOutputPin(CSource* filter) : CAudioOutputPin(filter, "Output") {}

    // Without the filter's lock: the caller's thread may be waiting in AddData.
    HRESULT GetMediaType(int position, CMediaType* type) override { return Offer(position, rate_, channels_, type); }

    // A pending end and both events are reset before the base starts streaming, so a second run
    // doesn't end at once; streaming_ turns true only when the base succeeded, and AddData gives
    // up while it is false.
    HRESULT Active() override {
        endRequested_ = false;
        data_.Rearm();
        consumed_.Rearm();
        HRESULT hr = CAudioOutputPin::Active();
        streaming_ = SUCCEEDED(hr);
        return hr;
    }
    // streaming_ is cleared before the events are cancelled, so an AddData that wakes finds it
    // false and returns E_ABORT instead of waiting again.
    HRESULT Inactive() override {
        streaming_ = false;
        data_.Cancel();
        consumed_.Cancel();
        return CAudioOutputPin::Inactive();
    }

    void SetFormat(LONG rate, SHORT channels) {
        rate_ = rate;
        channels_ = channels;
    }

    // Only arrays of VT_R4 are taken; a null array queues nothing but still wakes FillBuffer and
    // waits for the queue to empty. Each wait lasts at most 100 ms, so a stop is seen within about
    // that long.
    HRESULT AddData(SAFEARRAY* samples) {
        if (samples) {
            VARTYPE vt = VT_EMPTY;
            if (SafeArrayGetVartype(samples, &vt) != S_OK || vt != VT_R4) return E_INVALIDARG;
            queue_.Write(static_cast<const float*>(samples->pvData), static_cast<int>(SafeArrayElementCount(samples)));
        }
        data_.Set();
        while (queue_.Unread() > 0) {
            if (!streaming_) return E_ABORT;
            consumed_.Wait(milliseconds(100));
        }
        return S_OK;
    }

    // Doesn't wait: the end goes out only after FillBuffer has emptied the queue, and setting
    // data_ cuts short its wait for data.
    HRESULT RequestEnd() {
        endRequested_ = true;
        data_.Set();
        return S_OK;
    }

protected:
    // Signalling consumed_ on entry lets a waiting AddData look at the queue again. With nothing
    // queued and no end it waits up to 500 ms, then sends an empty buffer rather than blocking;
    // S_FALSE is the end of the stream.
    HRESULT FillBuffer(IMediaSample* sample) override {
        consumed_.Set();
        if (queue_.Unread() == 0 && !endRequested_) data_.Wait(milliseconds(500));
        const LONGLONG queued = queue_.Unread();
        // The end comes once everything queued before it has gone out.
        if (queued == 0 && endRequested_) return S_FALSE;
        const int channels = format_.nChannels;
        if (queued == 0 || channels == 0 || format_.nBlockAlign == 0) {
            sample->SetActualDataLength(0);
            return S_OK;
        }
        // Whole frames only, limited by both the buffer and the queue: for stereo float,
        // nBlockAlign 8 and a 4096-byte buffer hold 512 frames; with 300 floats queued, frames is
        // 150 and count 300, which fill 1200 bytes.
        const LONGLONG frames = std::min<LONGLONG>(sample->GetSize() / format_.nBlockAlign, queued / channels);
        const std::size_t count = static_cast<std::size_t>(frames) * channels;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        if (format_.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
            queue_.Read(reinterpret_cast<float*>(data), static_cast<int>(count));
        } else {
            scratch_.resize(count);
            queue_.Read(scratch_.data(), static_cast<int>(count));
            FloatToPcm(format_.wBitsPerSample, scratch_.data(), data, count);
        }
        sample->SetActualDataLength(static_cast<LONG>(frames * format_.nBlockAlign));
        consumed_.Set();
        return S_OK;
    }

private:
    CAudioQueue queue_;
    std::atomic<LONG> rate_{0};
    std::atomic<SHORT> channels_{0};
    CAutoEvent data_;
    CAutoEvent consumed_;
    std::atomic<bool> streaming_{false};
    std::atomic<bool> endRequested_{false};
    std::vector<float> scratch_;
};

// Its IQueuedSource methods go straight to the one output pin; pin_ doesn't own it, the filter
// does once AddPin has taken it.
class CQueuedSourceFilter final : public CSource, public IQueuedSource {
public:
    DSHOW_DECLARE_IUNKNOWN
    CQueuedSourceFilter() : CSource(CLSID_QueuedSourceFilter) {
        auto pin = std::make_unique<CQueuedOutputPin>(this);
        pin_ = pin.get();
        AddPin(std::move(pin));
    }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
        if (iid == __uuidof(IQueuedSource)) return GetInterface(static_cast<IQueuedSource*>(this), out);
        return CSource::NonDelegatingQueryInterface(iid, out);
    }
    HRESULT SetFormat(LONG sampleRate, SHORT channels) override {
        pin_->SetFormat(sampleRate, channels);
        return S_OK;
    }
    HRESULT AddData(SAFEARRAY* samples) override { return pin_->AddData(samples); }
    HRESULT EndOfStream() override { return pin_->RequestEnd(); }

private:
    CQueuedOutputPin* pin_;
};

// The graph's streaming thread writes each sample's frames into queue_ as floats; a caller takes
// them with GetSamples, in blocks of a set size or all at once. data_ wakes that caller after
// every sample and at the end.
class CQueuedRenderFilter final : public CBaseRenderer, public IQueuedRenderer {
public:
    DSHOW_DECLARE_IUNKNOWN
    CQueuedRenderFilter() : CBaseRenderer(CLSID_AudioRender) {}
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
        if (iid == __uuidof(IQueuedRenderer)) return GetInterface(static_cast<IQueuedRenderer*>(this), out);
        return CBaseRenderer::NonDelegatingQueryInterface(iid, out);
    }

    // The accepted format is kept under formatLock_ because GetSamples reads its channel count
    // from the caller's thread; the last type checked is the one kept.
    HRESULT CheckMediaType(const CMediaType* type) override {
        WAVEFORMATEX format{};
        HRESULT hr = ReadRendererFormat(type, &format);
        if (FAILED(hr)) return hr;
        std::lock_guard lock(formatLock_);
        format_ = format;
        return S_OK;
    }
    HRESULT OnStartStreaming() override {
        std::lock_guard lock(formatLock_);
        stream_ = format_;
        return S_OK;
    }
    // Samples are counted in whole frames: 16-bit stereo has nBlockAlign 4, so 1000 bytes give 250
    // frames and 500 floats. data_ is set even for an empty sample.
    HRESULT DoRenderSample(IMediaSample* sample) override {
        const LONG bytes = sample->GetActualDataLength();
        const std::size_t count = static_cast<std::size_t>(bytes / stream_.nBlockAlign) * stream_.nChannels;
        if (count > 0) {
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            if (stream_.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
                queue_.Write(reinterpret_cast<const float*>(data), static_cast<int>(count));
            } else {
                scratch_.resize(count);
                PcmToFloat(stream_.wBitsPerSample, data, scratch_.data(), count);
                queue_.Write(scratch_.data(), static_cast<int>(count));
            }
        }
        data_.Set();
        return S_OK;
    }
    // The base runs first, so IsEndOfStream is already true when the GetSamples woken by data_
    // checks it.
    HRESULT EndOfStream() override {
        HRESULT hr = CBaseRenderer::EndOfStream();
        data_.Set();
        return hr;
    }

    // Negative, as it is by default, means GetSamples returns whatever is queued without waiting.
    HRESULT SetBlockSize(LONG frames) override {
        blockSize_ = frames;
        return S_OK;
    }
    // With a block size it waits once, up to 200 ms, for block times channels floats, then returns
    // exactly that many, the rest only after the end or a stop, and otherwise none. Block 256 in
    // stereo wants 512: with 300 queued mid-stream it returns an empty array, after the end all
    // 300.
    HRESULT GetSamples(SAFEARRAY** samples) override {
        if (!samples) return E_POINTER;
        LONG channels;
        {
            std::lock_guard lock(formatLock_);
            channels = format_.nChannels;
        }
        const LONG block = blockSize_;
        LONGLONG take = queue_.Unread();
        if (block >= 0) {
            const LONGLONG wanted = static_cast<LONGLONG>(block) * channels;
            if (take < wanted) data_.Wait(milliseconds(200));
            take = queue_.Unread();
            // A short block only at the end; never silence made up in the middle.
            const bool ended = IsEndOfStream() || State() == State_Stopped;
            take = take >= wanted ? wanted : ended ? take : 0;
        }
        CSafeArray out(VT_R4, static_cast<ULONG>(take));
        if (take > 0) queue_.Read(out.data<float>(), static_cast<int>(take));
        *samples = out.Detach();
        return *samples ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::mutex formatLock_;
    WAVEFORMATEX format_{};
    WAVEFORMATEX stream_{};
    CAudioQueue queue_;
    CAutoEvent data_;
    std::atomic<LONG> blockSize_{-1};
    std::vector<float> scratch_;
};

}  // namespace

HRESULT CreateQueuedSourceFilter(REFIID iid, void** out) {
    return CreateFilterInstance<CQueuedSourceFilter>(iid, out);
}

HRESULT CreateQueuedRenderFilter(REFIID iid, void** out) {
    return CreateFilterInstance<CQueuedRenderFilter>(iid, out);
}
