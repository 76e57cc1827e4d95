// Decodes, converts rate, channels and resolution, and encodes, as one task: the import
// filter (or a reader of an in-memory wave) writes into the converter's sink on its own
// thread, each block is converted at once into a bounded ring, and the export filter's
// task pulls exactly the announced length from the converter's IWaveData.
#include <algorithm>
#include <atomic>
#include <memory>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "common/AudioResampler.h"
#include "common/engine/Filters.h"
#include "common/engine/Pipes.h"
#include "sonorith/ClassTable.h"
#include "sonorith/core/StoreWriter.h"
#include "sonorith/filters/TaskRunner.h"
#include "sonorith/pipes/Blocks.h"

namespace sonorith::pipes {
namespace {

constexpr LONGLONG kReadBlockFrames = 16384;
constexpr LONGLONG kCursor = 1;  // the one reader: the export filter

Encoding EncodingOf(int bits) {
    switch (bits) {
        case 8: return Encoding::Pcm8;
        case 16: return Encoding::Pcm16;
        case 24: return Encoding::Pcm24;
        default: return Encoding::Float32;
    }
}

class FormatConverter final
    : public filters::RunnerTask<FormatConverter, IFormatConverter, ICoreTask, ITaskResult, ITaskHold, ITaskEndNotice,
                                 IWaveSink, IWaveData, IDamagedAudio> {
public:
    ~FormatConverter() override {
        runner_.RequestStop();
        Wake();
        LetSidesGo();
        runner_.Join();
    }

    // ---- IFormatConverter
    HRESULT Init(IUnknown* importFilter, IUnknown* exportFilter, LONG rate, SHORT channels) override {
        CComQIPtr<IFormatInfo> info(importFilter);
        CComQIPtr<IImportFilter> import(importFilter);
        CComQIPtr<ICoreTask> decode(importFilter);
        if (!info || !import || !decode) return E_INVALIDARG;
        LONG sourceRate = 0;
        SHORT sourceChannels = 0;
        LONGLONG length = 0;
        HRESULT hr = info->GetFormat(&sourceRate, &sourceChannels);
        if (SUCCEEDED(hr)) hr = import->GetLength(&length);
        if (FAILED(hr)) return hr;
        std::lock_guard lock(mutex_);
        if (FAILED(hr = Prepare(exportFilter, sourceRate, sourceChannels, length, rate, channels))) return hr;
        decode_ = decode;
        wave_.Release();
        return S_OK;
    }

    HRESULT InitFromWave(IUnknown* audio, IUnknown* exportFilter, LONG rate, SHORT channels) override {
        CComQIPtr<IWaveData> wave(audio);
        if (!wave) return E_INVALIDARG;
        LONG sourceRate = 0;
        SHORT sourceChannels = 0;
        LONGLONG length = 0;
        HRESULT hr = wave->GetFormat(&sourceRate, &sourceChannels);
        if (SUCCEEDED(hr)) hr = wave->GetLength(&length);
        if (FAILED(hr)) return hr;
        std::lock_guard lock(mutex_);
        if (FAILED(hr = Prepare(exportFilter, sourceRate, sourceChannels, length, rate, channels))) return hr;
        wave_ = wave;
        decode_.Release();
        return S_OK;
    }

    HRESULT SetResolution(SHORT dithering, SHORT bits) override {
        if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) || dithering < 0 || dithering > 2) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        if (runner_.IsRunning()) return E_UNEXPECTED;
        bits_ = bits;
        dither_ = dithering;
        return S_OK;
    }

    // ---- ICoreTask
    HRESULT Start() override {
        {
            // Before mutex_, in the order Hold takes them; a running run keeps its hold.
            std::lock_guard sides(sidesMutex_);
            if (!runner_.IsRunning()) held_ = false;
        }
        std::lock_guard lock(mutex_);
        if (!encode_ || (!decode_ && !wave_)) return E_UNEXPECTED;
        Restart();
        return StartRunner([this] { return Run(); });
    }
    HRESULT Stop() override {
        runner_.RequestStop();
        Wake();
        LetSidesGo();
        if (!runner_.OnOwnThread()) runner_.Join();
        return S_OK;
    }
    HRESULT GetProgress(float* progress) override {
        if (!progress) return E_POINTER;
        std::lock_guard lock(mutex_);
        *progress = length_ > 0 ? float(double(delivered_) / double(length_)) : (runner_.IsRunning() ? 0.0f : 1.0f);
        return S_OK;
    }
    HRESULT GetDescription(BSTR* description) override {
        if (!description) return E_POINTER;
        *description = SysAllocStringUtf8("");
        return S_OK;
    }
    HRESULT GetResult(HRESULT* result) override { return runner_.GetResult(result); }

    // ---- IDamagedAudio: the decoder's report of the last run
    HRESULT GetDamagedAudio(LONG* spans, LONGLONG* firstFrame, LONGLONG* missingFrames) override {
        if (!spans || !firstFrame || !missingFrames) return E_POINTER;
        std::lock_guard lock(mutex_);
        *spans = damagedSpans_;
        *firstFrame = damagedFirst_;
        *missingFrames = damagedMissing_;
        return damagedSpans_ > 0 ? S_OK : S_FALSE;
    }
    HRESULT GetDamagedSpan(LONG index, LONGLONG* firstFrame, LONGLONG* frames) override {
        if (!firstFrame || !frames) return E_POINTER;
        std::lock_guard lock(mutex_);
        const bool kept = index >= 0 && std::size_t(index) < damagedList_.size();
        *firstFrame = kept ? damagedList_[std::size_t(index)].first : 0;
        *frames = kept ? damagedList_[std::size_t(index)].second : 0;
        return kept ? S_OK : S_FALSE;
    }

    // ---- ITaskHold: both sides (and the reader of an in-memory source) wait. A hold
    // that comes before the sides run keeps them from starting (each side's start would
    // let go of a hold it was given before); under sidesMutex_, so that it lands either
    // before the sides start or on sides that run.
    HRESULT Hold(VARIANT_BOOL held) override {
        std::lock_guard sides(sidesMutex_);
        held_ = held != VARIANT_FALSE;
        runner_.Hold(held_);
        CComPtr<ICoreTask> decode, encode;
        {
            std::lock_guard lock(mutex_);
            decode = decode_;
            encode = encode_;
        }
        for (ICoreTask* side : {decode.p, encode.p})
            if (CComQIPtr<ITaskHold> hold(side); hold) hold->Hold(held);
        sidesLetGo_.notify_all();
        return S_OK;
    }

    // ---- IWaveSink: the decoder's side, on the decoding thread
    HRESULT SetFormat(LONG rate, SHORT channels) override {
        if (rate < 1 || channels < 1) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        // The decoder may name a format other than the one its file announced.
        if (!resampler_ || !resampler_->Init(rate, rate_, channels, channels_)) return E_INVALIDARG;
        sourceChannels_ = channels;
        return S_OK;
    }
    HRESULT Open() override { return S_OK; }
    // The resampler and the quantiser belong to the decoding thread; only the ring is shared.
    HRESULT Write(SAFEARRAY* block) override {
        ULONG count = 0;
        if (!Floats(block, &count) && count) return E_INVALIDARG;
        if (!block) return E_POINTER;
        if (!resampler_ || count % ULONG(sourceChannels_)) return E_INVALIDARG;
        resampler_->Write(block);
        CSafeArray out;
        resampler_->Read(&out);
        return Push(out);
    }
    HRESULT Close() override {
        if (!resampler_) return E_UNEXPECTED;
        CSafeArray tail;
        resampler_->Flush(&tail);
        const HRESULT hr = Push(tail);
        std::lock_guard lock(mutex_);
        decodeEnded_ = true;
        readable_.notify_all();
        return hr;
    }

    // ---- IWaveData: the encoder's side
    HRESULT GetFormat(LONG* rate, SHORT* channels) override {
        if (!rate || !channels) return E_POINTER;
        std::lock_guard lock(mutex_);
        if (!encode_) return E_UNEXPECTED;
        *rate = rate_;
        *channels = channels_;
        return S_OK;
    }
    HRESULT GetLength(LONGLONG* frames) override {
        if (!frames) return E_POINTER;
        std::lock_guard lock(mutex_);
        if (!encode_) return E_UNEXPECTED;
        *frames = length_;
        return S_OK;
    }
    HRESULT Open(LONGLONG* cursor) override {
        if (!cursor) return E_POINTER;
        *cursor = kCursor;
        return S_OK;
    }
    HRESULT Close(LONGLONG cursor) override { return cursor == kCursor ? S_OK : E_INVALIDARG; }
    // The stream goes one way: only its current position can be sought.
    HRESULT Seek(LONGLONG cursor, LONGLONG frame) override {
        if (cursor != kCursor) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        return frame == delivered_ ? S_OK : E_NOTIMPL;
    }
    HRESULT Read(LONGLONG cursor, SAFEARRAY* block) override {
        if (cursor != kCursor) return E_INVALIDARG;
        ULONG count = 0;
        float* out = Floats(block, &count);
        if (!out && count) return E_INVALIDARG;
        std::unique_lock lock(mutex_);
        if (count % ULONG(channels_)) return E_INVALIDARG;
        // Taken in parts as they come, so a block larger than the ring still fills.
        size_t filled = 0;
        while (filled < count) {
            readable_.wait(lock, [&] { return !ring_.empty() || decodeEnded_ || failure_ != S_OK || stopping_; });
            if (stopping_) return E_ABORT;
            if (FAILED(failure_)) return failure_;
            if (ring_.empty()) break;  // the decode ended: the rest is silence
            const size_t n = std::min(size_t(count) - filled, ring_.size());
            std::copy_n(ring_.begin(), n, out + filled);
            ring_.erase(ring_.begin(), ring_.begin() + std::ptrdiff_t(n));
            filled += n;
            writable_.notify_all();
        }
        // A decode that ends a little short is padded with silence.
        std::fill(out + filled, out + count, 0.0f);
        delivered_ += LONGLONG(count / ULONG(channels_));
        return S_OK;
    }

private:
    // Caller holds mutex_.
    HRESULT Prepare(IUnknown* exportFilter, LONG sourceRate, SHORT sourceChannels, LONGLONG length, LONG rate,
                    SHORT channels) {
        CComQIPtr<ICoreTask> encode(exportFilter);
        if (!encode) return E_INVALIDARG;
        if (runner_.IsRunning()) return E_UNEXPECTED;
        if (sourceRate < 1 || sourceChannels < 1 || length < 0 || rate < 1 || channels < 1) return E_INVALIDARG;
        if (sourceChannels > CAudioResampler::kMaxChannels || channels > CAudioResampler::kMaxChannels) return E_INVALIDARG;
        rate_ = rate;
        channels_ = channels;
        sourceChannels_ = sourceChannels;
        sourceRate_ = sourceRate;
        length_ = std::llround(double(length) * double(rate) / double(sourceRate));
        encode_ = encode;
        return S_OK;
    }

    // Caller holds mutex_.
    void Restart() {
        resampler_ = std::make_unique<CAudioResampler>();
        resampler_->Init(sourceRate_, rate_, sourceChannels_, channels_);
        quantiser_.Reset(EncodingOf(bits_), dither_, channels_);
        ring_.clear();
        delivered_ = pushed_ = 0;
        decodeEnded_ = stopping_ = false;
        failure_ = S_OK;
        damagedSpans_ = 0;
        damagedFirst_ = damagedMissing_ = 0;
        damagedList_.clear();
    }

    // Quantises and queues converted frames; frames past the announced length are
    // dropped. Waits while the ring holds about two seconds. On the decoding thread.
    HRESULT Push(const CSafeArray& block) {
        const ULONG count = block.get() ? block.size() : 0;
        const float* data = block.data<float>();
        const LONGLONG frames = std::min<LONGLONG>(LONGLONG(count / ULONG(channels_)), length_ - pushed_);
        if (frames <= 0) {
            std::lock_guard lock(mutex_);
            return stopping_ ? E_ABORT : FAILED(failure_) ? failure_ : S_OK;
        }
        const size_t floats = size_t(frames) * size_t(channels_);
        converted_.resize(floats);
        if (bits_ == 32) {
            std::copy_n(data, floats, converted_.begin());
        } else {
            bytes_.resize(floats * 4);
            quantiser_.Encode(data, frames, bytes_.data(), converted_.data());
        }
        const size_t limit = size_t(2 * rate_) * size_t(channels_);
        std::unique_lock lock(mutex_);
        size_t at = 0;
        while (at < floats) {
            writable_.wait(lock, [&] { return ring_.size() < limit || stopping_ || FAILED(failure_); });
            if (stopping_) return E_ABORT;
            if (FAILED(failure_)) return failure_;
            const size_t n = std::min(floats - at, limit - ring_.size());
            ring_.insert(ring_.end(), converted_.begin() + std::ptrdiff_t(at), converted_.begin() + std::ptrdiff_t(at + n));
            at += n;
            readable_.notify_all();
        }
        pushed_ += frames;
        return S_OK;
    }

    void Wake() {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        readable_.notify_all();
        writable_.notify_all();
    }

    // After a stop was asked: a run waiting to start its sides ends.
    void LetSidesGo() {
        std::lock_guard sides(sidesMutex_);
        sidesLetGo_.notify_all();
    }

    // The decoder holds this converter as its sink and the encoder as its source:
    // letting go of them ends the cycle, so all three can go. A new run needs Init again.
    void ReleaseSides() {
        std::lock_guard lock(mutex_);
        decode_.Release();
        encode_.Release();
        wave_.Release();
    }

    void Fail(HRESULT hr) {
        std::lock_guard lock(mutex_);
        if (failure_ == S_OK) failure_ = hr;
        readable_.notify_all();
        writable_.notify_all();
    }

    // An in-memory source read on a thread of the converter's own, as a decoder would.
    HRESULT ReadWave(CComPtr<IWaveData> wave) {
        LONG rate = 0;
        SHORT channels = 0;
        LONGLONG length = 0, cursor = 0;
        HRESULT hr = wave->GetFormat(&rate, &channels);
        if (SUCCEEDED(hr)) hr = wave->GetLength(&length);
        if (FAILED(hr) || FAILED(hr = wave->Open(&cursor))) return hr;
        if (SUCCEEDED(hr = wave->Seek(cursor, 0)) && SUCCEEDED(hr = SetFormat(rate, channels))) {
            CSafeArray block(VT_R4, ULONG(kReadBlockFrames * channels));
            for (LONGLONG done = 0; SUCCEEDED(hr) && done < length;) {
                if (runner_.ShouldStop()) {
                    hr = E_ABORT;
                    break;
                }
                const LONGLONG n = std::min(kReadBlockFrames, length - done);
                if (n < kReadBlockFrames) block = CSafeArray(VT_R4, ULONG(n * channels));
                if (!block.get()) hr = E_OUTOFMEMORY;
                if (SUCCEEDED(hr)) hr = wave->Read(cursor, block);
                if (SUCCEEDED(hr)) hr = Write(block);
                done += n;
            }
            if (SUCCEEDED(hr)) hr = Close();
        }
        wave->Close(cursor);
        return hr;
    }

    static HRESULT ResultOf(ICoreTask* task) {
        CComQIPtr<ITaskResult> result(task);
        HRESULT outcome = S_OK;
        if (result && result->GetResult(&outcome) == S_OK) return outcome;
        return S_OK;  // a task without a result has nothing to report
    }

    // The task: both sides run, this thread watches them and ends the other when one fails.
    HRESULT Run() {
        CComPtr<ICoreTask> decode, encode;
        CComPtr<IWaveData> wave;
        {
            std::lock_guard lock(mutex_);
            decode = decode_;
            encode = encode_;
            wave = wave_;
        }
        HRESULT decodeResult = S_OK, encodeResult = S_OK;
        std::thread reader;
        std::atomic<bool> readerDone{false};
        HRESULT readerResult = S_OK;  // written by the reader, read after it ended
        bool decoding = false;
        std::unique_lock sides(sidesMutex_);
        sidesLetGo_.wait(sides, [this] { return !held_ || runner_.StopRequested(); });
        if (runner_.StopRequested()) {
            sides.unlock();
            // Stopped before anything was written: the export filter's run of its own,
            // stopped at once, removes its temporary file and leaves the target as it was.
            if (SUCCEEDED(encode->Start())) encode->Stop();
            ReleaseSides();
            return E_ABORT;
        }
        if (wave) {
            decoding = true;
            reader = std::thread([this, wave, &readerDone, &readerResult] {
                readerResult = ReadWave(wave);
                readerDone.store(true, std::memory_order_release);
            });
        } else if (FAILED(decodeResult = decode->Start())) {
            return decodeResult;
        } else {
            decoding = true;
        }
        if (FAILED(encodeResult = encode->Start())) {
            Fail(encodeResult);
            if (decode) decode->Stop();
        }
        sides.unlock();
        bool encoding = SUCCEEDED(encodeResult);
        while (decoding || encoding) {
            if (runner_.StopRequested()) {
                Wake();
                if (decode) decode->Stop();
                encode->Stop();
            }
            VARIANT_BOOL running = VARIANT_FALSE;
            if (decoding && decode && SUCCEEDED(decode->IsRunning(&running)) && !running) {
                decoding = false;
                decodeResult = ResultOf(decode);
                std::lock_guard lock(mutex_);
                // A failure is known before the end is: an encoder that saw only the end
                // would pad a short decode with silence and keep the file.
                if (FAILED(decodeResult) && failure_ == S_OK) failure_ = decodeResult;
                // A decoder that ended without closing its run delivered all it will.
                decodeEnded_ = true;
                readable_.notify_all();
            }
            if (decoding && !decode && readerDone.load(std::memory_order_acquire)) {
                reader.join();
                decoding = false;
                decodeResult = readerResult;
            }
            if (FAILED(decodeResult)) Fail(decodeResult);
            if (encoding && SUCCEEDED(encode->IsRunning(&running)) && !running) {
                encoding = false;
                encodeResult = ResultOf(encode);
                if (FAILED(encodeResult)) {
                    Fail(encodeResult);
                    if (decode) decode->Stop();
                }
            }
            if (decoding || encoding) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (reader.joinable()) reader.join();
        if (CComQIPtr<IDamagedAudio> damage(decode); damage) {
            LONG spans = 0;
            LONGLONG first = 0, missing = 0;
            if (damage->GetDamagedAudio(&spans, &first, &missing) == S_OK) {
                std::vector<std::pair<LONGLONG, LONGLONG>> list;
                LONGLONG at = 0, frames = 0;
                for (LONG i = 0; damage->GetDamagedSpan(i, &at, &frames) == S_OK; ++i) list.emplace_back(at, frames);
                std::lock_guard lock(mutex_);
                damagedSpans_ = spans;
                damagedFirst_ = first;
                damagedMissing_ = missing;
                damagedList_ = std::move(list);
            }
        }
        ReleaseSides();
        // The encoder completed the target: a stop that came after it, or a decoder that
        // failed past the announced length, does not unmake a file that is whole.
        if (encodeResult == S_OK) return S_OK;
        if (runner_.StopRequested()) return E_ABORT;
        // The failure that came first: a side stopped because the other failed ends aborted.
        HRESULT first = S_OK;
        {
            std::lock_guard lock(mutex_);
            first = failure_;
        }
        if (FAILED(first)) return first;
        if (FAILED(decodeResult)) return decodeResult;
        return encodeResult;
    }

    std::mutex mutex_;
    std::condition_variable readable_, writable_;
    // Taken before mutex_ where both are held.
    std::mutex sidesMutex_;
    std::condition_variable sidesLetGo_;
    bool held_ = false;  // under sidesMutex_
    CComPtr<ICoreTask> decode_, encode_;
    CComPtr<IWaveData> wave_;
    std::unique_ptr<CAudioResampler> resampler_;
    Quantiser quantiser_;
    std::vector<float> converted_;
    std::vector<unsigned char> bytes_;
    std::deque<float> ring_;
    LONG rate_ = 0, sourceRate_ = 0;
    SHORT channels_ = 0, sourceChannels_ = 0;
    LONGLONG length_ = 0, delivered_ = 0, pushed_ = 0;
    SHORT bits_ = 32, dither_ = 0;
    bool decodeEnded_ = false, stopping_ = false;
    HRESULT failure_ = S_OK;
    LONG damagedSpans_ = 0;
    LONGLONG damagedFirst_ = 0, damagedMissing_ = 0;
    std::vector<std::pair<LONGLONG, LONGLONG>> damagedList_;  // where and how long
};

}  // namespace
}  // namespace sonorith::pipes

SONORITH_CLASS(FormatConverter, CLSID_FormatConverter, "Sonorith.FormatConverter", "Format converter",
               &CreateComInstance<sonorith::pipes::FormatConverter>);
