// The engine source filter: plays a range of an engine wave, looping for previews.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "common/engine/Wave.h"
#include "filters/AudioOutputPin.h"
#include "filters/Converters.h"
#include "filters/FilterClasses.h"
#include "filters/Filtrane.h"

namespace {

// Streams frames rangeStart_ up to rangeEnd_ of an IWaveData as buffers timed from zero, looping
// back when loop_ is set. The source set from the user-interface thread is copied into reader_
// when the streaming thread starts, and reads go through the read-ahead block ahead_.
class CSonorithOutputPin final : public CAudioOutputPin {
public:
    explicit CSonorithOutputPin(CSource* filter) : CAudioOutputPin(filter, "Output") {
        // Float stereo at 44100 Hz until a connection sets otherwise: 8-byte frames, 352800 bytes
        // a second.
        format_ = WAVEFORMATEX{WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 352800, 8, 32, 0};
    }
    ~CSonorithOutputPin() override = default;

    // Four types, positions 0 to 3, at the source's rate and channels, or 44100 Hz stereo when
    // there is no source.
    HRESULT GetMediaType(int position, CMediaType* type) override {
        if (position < 0 || position > 3) return E_INVALIDARG;
        LONG rate = 44100;
        SHORT channels = 2;
        if (CComPtr<IWaveData> source = Source()) source->GetFormat(&rate, &channels);
        return Offer(position, rate, channels, type);
    }

    // ISonorithSource, for the filter.
    void SetSource(IWaveData* source) {
        std::lock_guard lock(sourceLock_);
        source_ = source;
    }
    void SetLoop(SHORT on) { loop_ = on; }
    void SetRange(LONGLONG start, LONGLONG end) {
        rangeStart_ = start;
        rangeEnd_ = end;
    }
    LONGLONG GetPosition() const { return position_.load(); }
    // The frame is wrapped into the range: start 100, end 600 and frame 750 give 100 + 650 % 500,
    // so 250; an empty range gives the start.
    void SetPosition(LONGLONG frame) {
        const LONGLONG start = rangeStart_, end = rangeEnd_;
        position_ = end <= start ? start : start + (frame - start) % (end - start);
    }

protected:
    // A position_ of -1 means not yet placed and becomes the range start; otherwise it keeps where
    // the last run stopped. Without a source, rangeEnd_ becomes 2147483647 and the pin streams
    // silence. A rangeEnd_ of -1 becomes the source's length.
    HRESULT OnThreadCreate() override {
        if (position_ == -1) position_ = rangeStart_.load();
        streamTime_ = 0;
        reader_ = Source();
        if (!reader_) {
            rangeEnd_ = 2147483647;
            return S_OK;
        }
        HRESULT hr = reader_->Open(&cursor_);
        if (FAILED(hr)) return hr;
        cursorOpen_ = true;
        if (rangeEnd_ == -1) {
            LONGLONG length = 0;
            if (hr = reader_->GetLength(&length); FAILED(hr)) return hr;
            rangeEnd_ = length;
        }
        // A resumed preview goes on where it was paused.
        aheadFrames_ = aheadNext_ = 0;
        return reader_->Seek(cursor_, position_);
    }

    // S_FALSE at or past the end closes the stream. The buffer holds whole frames up to the end;
    // times run on from streamTime_, so 441 frames at 44100 Hz last one hundredth of a second,
    // while the media times give the whole range. At the end with looping on, the read-ahead is
    // dropped and the cursor seeks back to the start.
    HRESULT FillBuffer(IMediaSample* sample) override {
        const LONGLONG position = position_, start = rangeStart_, end = rangeEnd_;
        if (position >= end) return S_FALSE;
        const WORD align = format_.nBlockAlign;
        LONGLONG frames = sample->GetSize() / align;
        if (position + frames > end) frames = end - position;
        const std::size_t samples = static_cast<std::size_t>(frames) * format_.nChannels;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const bool asFloat = format_.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
        float* floats = asFloat ? reinterpret_cast<float*>(data) : SizedBlock(block_, samples);
        if (!reader_) std::fill(floats, floats + samples, 0.0f);
        else if (HRESULT hr = Take(floats, frames, position, end); FAILED(hr)) return hr;
        if (!asFloat) FloatToPcm(format_.wBitsPerSample, floats, data, samples);

        const LONGLONG rate = format_.nSamplesPerSec;
        REFERENCE_TIME from = streamTime_, to = streamTime_ + frames * kUnitsPerSecond / rate;
        sample->SetTime(&from, &to);
        streamTime_ = to;
        LONGLONG mediaStart = start * kUnitsPerSecond / rate, mediaEnd = end * kUnitsPerSecond / rate;
        sample->SetMediaTime(&mediaStart, &mediaEnd);
        sample->SetActualDataLength(static_cast<LONG>(frames * align));

        position_ = position + frames;
        if (position + frames >= end && loop_) {
            position_ = start;
            aheadFrames_ = aheadNext_ = 0;
            if (reader_)
                if (HRESULT hr = reader_->Seek(cursor_, start); FAILED(hr)) return hr;
        }
        return S_OK;
    }

    // The source is read ahead in blocks as long as an effect task's, so the engine is
    // called as often as without a graph; buffers are served from there.
    HRESULT Take(float* out, LONGLONG frames, LONGLONG position, LONGLONG end) {
        // A refill reads kReadAhead frames or the rest of the range, whichever is fewer: at
        // position 20000 with end 25000 it reads 5000 frames, so no read goes past the end.
        const std::size_t channels = format_.nChannels;
        while (frames > 0) {
            if (aheadNext_ == aheadFrames_) {
                const LONGLONG n = std::min<LONGLONG>(kReadAhead, end - position);
                SizedBlock(ahead_, static_cast<std::size_t>(n) * channels);
                if (HRESULT hr = reader_->Read(cursor_, ahead_); FAILED(hr)) return hr;
                aheadFrames_ = n;
                aheadNext_ = 0;
            }
            const LONGLONG n = std::min(frames, aheadFrames_ - aheadNext_);
            // Four bytes a float: n frames of channels floats each.
            std::memcpy(out, ahead_.data<float>() + aheadNext_ * channels, static_cast<std::size_t>(n) * channels * 4);
            out += n * channels;
            aheadNext_ += n;
            frames -= n;
            position += n;
        }
        return S_OK;
    }

    // position_ is kept, so the next OnThreadCreate resumes there.
    HRESULT OnThreadDestroy() override {
        if (reader_ && cursorOpen_) reader_->Close(cursor_);
        cursorOpen_ = false;
        reader_ = nullptr;
        return S_OK;
    }

private:
    // Not the filter's lock: a stop holds that while it waits for this thread.
    CComPtr<IWaveData> Source() {
        // The copy holds its own reference, so the caller keeps the source even if SetSource
        // replaces it meanwhile.
        std::lock_guard lock(sourceLock_);
        return source_;
    }

    std::mutex sourceLock_;
    CComPtr<IWaveData> source_;
    CComPtr<IWaveData> reader_;  // the source of the running stream
    CSafeArray block_;
    static constexpr LONGLONG kReadAhead = 16384;
    CSafeArray ahead_;
    LONGLONG aheadFrames_ = 0;  // read into ahead_
    LONGLONG aheadNext_ = 0;    // of those, the next to deliver
    LONGLONG cursor_ = 0;
    bool cursorOpen_ = false;
    // -1 until placed; the first run then starts at the range start.
    std::atomic<LONGLONG> position_{-1};
    REFERENCE_TIME streamTime_ = 0;
    std::atomic<LONGLONG> rangeStart_{0};
    // -1 means up to the source's length, read when the streaming thread starts.
    std::atomic<LONGLONG> rangeEnd_{-1};
    std::atomic<SHORT> loop_{0};
};

// Its ISonorithSource methods go to the one output pin; SetSource refuses an object without
// IWaveData, and a null clears the source.
class CSonorithSourceFilter final : public CSource, public ISonorithSource {
public:
    DSHOW_DECLARE_IUNKNOWN
    CSonorithSourceFilter() : CSource(CLSID_SonorithSourceFilter) {
        auto pin = std::make_unique<CSonorithOutputPin>(this);
        pin_ = pin.get();
        AddPin(std::move(pin));
    }

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
        if (iid == __uuidof(ISonorithSource)) return GetInterface(static_cast<ISonorithSource*>(this), out);
        return CSource::NonDelegatingQueryInterface(iid, out);
    }

    HRESULT SetSource(IUnknown* source) override {
        CComQIPtr<IWaveData> data(source);
        if (source && !data) return E_NOINTERFACE;
        pin_->SetSource(data);
        return S_OK;
    }
    HRESULT SetLoop(SHORT on) override {
        pin_->SetLoop(on);
        return S_OK;
    }
    HRESULT SetRange(LONGLONG start, LONGLONG end) override {
        pin_->SetRange(start, end);
        return S_OK;
    }
    HRESULT GetPosition(LONGLONG* frame) override {
        if (!frame) return E_POINTER;
        *frame = pin_->GetPosition();
        return S_OK;
    }
    HRESULT SetPosition(LONGLONG frame) override {
        pin_->SetPosition(frame);
        return S_OK;
    }

private:
    CSonorithOutputPin* pin_;
};

}  // namespace

HRESULT CreateSonorithSourceFilter(REFIID iid, void** out) {
    return CreateFilterInstance<CSonorithSourceFilter>(iid, out);
}
