// What the filter and graph tests share: the filter library registered in the test's
// registry, engine waves made from generated audio, small test filters built on the
// graph layer's base classes, a recording sink and fake effects.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/engine/Engine.h"
#include "common/engine/Transform.h"
#include "common/engine/Wave.h"
#include "filters/Filtrane.h"
#include "platform/dshow/Renderer.h"
#include "platform/dshow/Source.h"
#include "platform/dshow/TransInPlace.h"
#include "sonorith/devices/DevicesRegistration.h"
#include "tests/common/ThreadWait.h"

namespace dshow_test {

using namespace std::chrono_literals;

// Registers the filter library (and with it the graph) as the setup does, and the
// engine's classes in-process.
inline void RegisterComponents() {
    SonorithRegisterStaticClasses();
    sonorith::RegisterDevicesStaticClasses();
    void* lib = dlopen(SONAVELLE_BUILD_DIR "/lib/libfiltrane.so", RTLD_NOW);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto reg = reinterpret_cast<DllRegisterServerFn>(dlsym(lib, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
}

template <class I>
CComPtr<I> Create(REFCLSID clsid) {
    CComPtr<I> object;
    EXPECT_EQ(object.CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    return object;
}

// An engine wave holding `audio` (interleaved) exactly: stored as float.
inline CComPtr<IWaveData> MakeWave(const std::vector<float>& audio, SHORT channels, LONG rate = 44100) {
    CComPtr<IWaveStorage> storage = Create<IWaveStorage>(CLSID_WaveStorage);
    CComQIPtr<IWaveSink> sink(storage.p);
    storage->SetSampleFormat(32, WAVE_DITHER_NONE);
    sink->SetFormat(rate, channels);
    sink->Open();
    CSafeArray block(VT_R4, static_cast<ULONG>(audio.size()));
    std::memcpy(block.data<float>(), audio.data(), audio.size() * sizeof(float));
    if (!audio.empty()) {
        EXPECT_EQ(sink->Write(block), S_OK);
    }
    sink->Close();
    CComPtr<IWaveData> stored;
    EXPECT_EQ(storage->GetWave(&stored), S_OK);
    CComPtr<IEditableWave> wave = Create<IEditableWave>(CLSID_EditableWave);
    LONGLONG length = 0;
    stored->GetLength(&length);
    EXPECT_EQ(wave->Assign(stored, 0, length), S_OK);
    return CComQIPtr<IWaveData>(wave.p);
}

// Stereo: channel 0 of frame f is (f mod 32768) / 32768, channel 1 its negative, so a
// 16-bit sample names its frame.
inline std::vector<float> Ramp(LONGLONG frames) {
    std::vector<float> audio(static_cast<std::size_t>(frames) * 2);
    for (LONGLONG f = 0; f < frames; ++f) {
        audio[2 * f] = static_cast<float>((f % 32768) / 32768.0);
        audio[2 * f + 1] = -audio[2 * f];
    }
    return audio;
}

inline std::vector<float> ReadAll(IWaveData* data, LONGLONG start, LONGLONG frames, int channels) {
    LONGLONG cursor = 0;
    data->Open(&cursor);
    data->Seek(cursor, start);
    CSafeArray block(VT_R4, static_cast<ULONG>(frames * channels));
    EXPECT_EQ(data->Read(cursor, block), S_OK);
    data->Close(cursor);
    return std::vector<float>(block.data<float>(), block.data<float>() + block.size());
}

// Polls `done` until it holds or a generous deadline passes.
template <class Pred>
bool WaitUntil(Pred done, std::chrono::seconds deadline = 30s) {
    return testcommon::WaitFor(done, int(deadline.count()), 2ms);
}

// ---- test filters ----------------------------------------------------------------------

struct Captured {
    std::vector<BYTE> bytes;
    bool timed = false;
    REFERENCE_TIME start = 0, stop = 0;
    LONGLONG mediaStart = 0, mediaStop = 0;
};

// Records every sample it renders; accepts any audio type.
class CaptureRenderer final : public CBaseRenderer {
public:
    DSHOW_DECLARE_IUNKNOWN
    CaptureRenderer() : CBaseRenderer(GUID_NULL) {}
    HRESULT CheckMediaType(const CMediaType* type) override {
        return type->majortype == MEDIATYPE_Audio && type->Wave() ? S_OK : E_INVALIDARG;
    }
    HRESULT DoRenderSample(IMediaSample* sample) override {
        {
            // A held renderer blocks like a sink that paces playback, until the stop.
            std::unique_lock lock(mutex_);
            ++arrived_;
            changed_.notify_all();
            testcommon::WaitReleased(changed_, lock, [&] { return !hold || stopping_; });
        }
        Captured c;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        c.bytes.assign(data, data + sample->GetActualDataLength());
        c.timed = sample->GetTime(&c.start, &c.stop) == S_OK;
        sample->GetMediaTime(&c.mediaStart, &c.mediaStop);
        {
            std::lock_guard lock(mutex_);
            samples_.push_back(std::move(c));
        }
        changed_.notify_all();
        return S_OK;
    }
    // The end counts once the base has posted its completion: waking on the renderer's own flag, set
    // before that post, let a stop overtake it and swallow EC_COMPLETE.
    HRESULT EndOfStream() override {
        HRESULT hr = CBaseRenderer::EndOfStream();
        {
            std::lock_guard lock(mutex_);
            ended_ = IsEndOfStream();
        }
        changed_.notify_all();
        return hr;
    }
    void OnStopRequested() override {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    HRESULT OnStartStreaming() override {
        std::lock_guard lock(mutex_);
        stopping_ = false;
        ended_ = false;
        return S_OK;
    }
    bool WaitForArrival(std::chrono::seconds deadline = 30s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, deadline, [&] { return arrived_ > 0; });
    }
    // Waits until `count` samples came or the stream ended.
    bool WaitFor(std::size_t count, std::chrono::seconds deadline = 30s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, deadline, [&] { return samples_.size() >= count || ended_; });
    }
    std::vector<Captured> Samples() {
        std::lock_guard lock(mutex_);
        return samples_;
    }

    bool hold = false;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Captured> samples_;
    int arrived_ = 0;
    bool stopping_ = false;
    bool ended_ = false;
};

// Delivers the given buffers (one sample each) in buffers of `bufferBytes`, then ends
// the stream.
class PushSource final : public CSource {
public:
    DSHOW_DECLARE_IUNKNOWN
    PushSource(CMediaType type, std::vector<std::vector<BYTE>> buffers, LONG bufferBytes)
        : CSource(GUID_NULL) {
        AddPin(std::make_unique<Pin>(this, std::move(type), std::move(buffers), bufferBytes));
    }

private:
    class Pin final : public CSourceStream {
    public:
        Pin(CSource* filter, CMediaType type, std::vector<std::vector<BYTE>> buffers, LONG bytes)
            : CSourceStream(filter, "Output"), type_(std::move(type)), buffers_(std::move(buffers)), bytes_(bytes) {}
        HRESULT CheckMediaType(const CMediaType* type) override { return *type == type_ ? S_OK : S_FALSE; }
        HRESULT GetMediaType(int position, CMediaType* type) override {
            if (position != 0) return VFW_S_NO_MORE_ITEMS;
            *type = type_;
            return S_OK;
        }
        HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override {
            ALLOCATOR_PROPERTIES want{4, bytes_, 1, 0}, actual{};
            return allocator->SetProperties(&want, &actual);
        }
        HRESULT OnThreadCreate() override {
            next_ = 0;
            return S_OK;
        }
        HRESULT FillBuffer(IMediaSample* sample) override {
            if (next_ >= buffers_.size()) return S_FALSE;
            const auto& b = buffers_[next_++];
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            std::memcpy(data, b.data(), b.size());
            sample->SetActualDataLength(static_cast<LONG>(b.size()));
            REFERENCE_TIME start = static_cast<REFERENCE_TIME>(next_) * 1000, stop = start + 1000;
            sample->SetTime(&start, &stop);
            return S_OK;
        }

    private:
        CMediaType type_;
        std::vector<std::vector<BYTE>> buffers_;
        LONG bytes_;
        std::size_t next_ = 0;
    };
};

// A filter of its own in the effect role: multiplies float samples by a gain.
class GainFilter final : public CTransInPlaceFilter {
public:
    DSHOW_DECLARE_IUNKNOWN
    explicit GainFilter(float gain = 0.5f) : CTransInPlaceFilter(GUID_NULL), gain_(gain) {}
    HRESULT CheckInputType(const CMediaType* type) override {
        const WAVEFORMATEX* wfx = type->Wave();
        return wfx && wfx->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Transform(IMediaSample* sample) override {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        float* f = reinterpret_cast<float*>(data);
        for (LONG i = 0; i < sample->GetActualDataLength() / 4; ++i) f[i] *= gain_;
        return S_OK;
    }

private:
    float gain_;
};

template <class T, class... Args>
CComPtr<IBaseFilter> MakeFilter(Args&&... args) {
    T* filter = new T(std::forward<Args>(args)...);
    CComPtr<IBaseFilter> result;
    filter->NonDelegatingAddRef();
    filter->NonDelegatingQueryInterface(__uuidof(IBaseFilter), reinterpret_cast<void**>(&result));
    filter->NonDelegatingRelease();
    return result;
}

inline CComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction) {
    CComPtr<IEnumPins> pins;
    filter->EnumPins(&pins);
    for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin = nullptr) {
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        if (d == direction) return pin;
    }
    return nullptr;
}

// A graph of the given filters, connected in order (with `type` between the first two
// when given).
struct Chain {
    CComPtr<IGraphBuilder> graph;
    CComPtr<IMediaControl> control;

    HRESULT Build(const std::vector<IBaseFilter*>& filters, const AM_MEDIA_TYPE* firstType = nullptr) {
        graph = Create<IGraphBuilder>(CLSID_FilterGraph);
        control = CComQIPtr<IMediaControl>(graph.p);
        for (IBaseFilter* f : filters)
            if (HRESULT hr = graph->AddFilter(f, nullptr); FAILED(hr)) return hr;
        for (std::size_t i = 0; i + 1 < filters.size(); ++i) {
            HRESULT hr = graph->ConnectDirect(PinOf(filters[i], PINDIR_OUTPUT), PinOf(filters[i + 1], PINDIR_INPUT),
                                              i == 0 ? firstType : nullptr);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }
    // EC_COMPLETE, EC_ERRORABORT or 0 when the run goes on past the deadline.
    LONG WaitForCompletion(LONG ms = 30000) {
        LONG code = 0;
        CComQIPtr<IMediaEvent>(graph.p)->WaitForCompletion(ms, &code);
        return code;
    }
};

// ---- engine fakes -------------------------------------------------------------------

// Records what a renderer hands it; Write can be made to fail.
class RecordingSink final : public ComObject<RecordingSink, IWaveSink> {
public:
    HRESULT Write(SAFEARRAY* block) override {
        std::lock_guard lock(mutex_);
        if (FAILED(failWrites)) return failWrites;
        const float* f = static_cast<const float*>(block->pvData);
        blocks.emplace_back(f, f + SafeArrayElementCount(block));
        return S_OK;
    }
    HRESULT Open() override {
        ++opens;
        return S_OK;
    }
    HRESULT Close() override {
        ++closes;
        return S_OK;
    }
    HRESULT SetFormat(LONG r, SHORT c) override {
        rate = r;
        channels = c;
        return S_OK;
    }
    std::vector<float> All() {
        std::lock_guard lock(mutex_);
        std::vector<float> all;
        for (const auto& b : blocks) all.insert(all.end(), b.begin(), b.end());
        return all;
    }

    std::mutex mutex_;
    std::vector<std::vector<float>> blocks;
    HRESULT failWrites = S_OK;
    std::atomic<int> opens{0}, closes{0};
    LONG rate = 0;
    SHORT channels = 0;
};

// An engine effect in test form: gain, a delay of `latency` frames whose tail comes
// from Drain, or a fixed answer to every block; it counts its Init calls.
class FakeTransform final : public ComObject<FakeTransform, IAudioTransform> {
public:
    float gain = 1.0f;
    int latency = 0;                        // frames; output is delayed and drained
    std::function<std::vector<float>(std::size_t)> answer;  // replaces the result when set
    std::vector<std::pair<LONG, SHORT>> inits;
    int resets = 0;
    std::vector<BYTE> state{1, 2, 3};
    std::vector<BYTE> loaded;
    HRESULT sizeMax = S_OK;
    std::chrono::milliseconds slowness{0};  // each block takes at least this long
    std::atomic<int> blocks{0};

    HRESULT Process(SAFEARRAY* block, SAFEARRAY** out) override {
        ++blocks;
        if (slowness.count() > 0) std::this_thread::sleep_for(slowness);
        float* f = static_cast<float*>(block->pvData);
        const std::size_t n = SafeArrayElementCount(block);
        for (std::size_t i = 0; i < n; ++i) f[i] *= gain;
        if (answer) {
            *out = NewBlock(answer(n));
            return S_OK;
        }
        if (latency == 0) return S_OK;
        pending_.insert(pending_.end(), f, f + n);
        // Keeps `latency` frames back until the end.
        const std::size_t keep = static_cast<std::size_t>(latency) * channels_;
        const std::size_t give = pending_.size() > keep ? pending_.size() - keep : 0;
        *out = NewBlock(std::vector<float>(pending_.begin(), pending_.begin() + static_cast<long>(give)));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(give));
        return S_OK;
    }
    HRESULT Drain(SAFEARRAY** tail) override {
        *tail = nullptr;
        if (latency == 0) return S_OK;
        // The held frames, then a ring-out of `latency` frames.
        pending_.resize(pending_.size() + static_cast<std::size_t>(latency) * channels_, 0.25f);
        *tail = NewBlock(pending_);
        pending_.clear();
        return S_OK;
    }
    HRESULT GetPages(CAUUID* pages) override {
        pages->cElems = 1;
        pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
        pages->pElems[0] = CLSID_AudioRender;
        return S_OK;
    }
    HRESULT Reset() override {
        ++resets;
        pending_.clear();
        return S_OK;
    }
    HRESULT Init(LONG rate, SHORT channels) override {
        inits.emplace_back(rate, channels);
        channels_ = static_cast<std::size_t>(channels);
        return S_OK;
    }
    HRESULT Save(IStream* stream) override { return stream->Write(state.data(), static_cast<ULONG>(state.size()), nullptr); }
    HRESULT Load(IStream* stream) override {
        BYTE b[16];
        ULONG n = 0;
        loaded.clear();
        while (SUCCEEDED(stream->Read(b, sizeof b, &n)) && n > 0) loaded.insert(loaded.end(), b, b + n);
        return S_OK;
    }
    HRESULT GetSizeMax(ULONGLONG* size) override {
        *size = state.size();
        return sizeMax;
    }
    HRESULT GetName(BSTR* name) override { return E_NOTIMPL; }
    HRESULT SetRange(LONGLONG, LONGLONG) override { return E_NOTIMPL; }

    static SAFEARRAY* NewBlock(const std::vector<float>& v) {
        SAFEARRAY* a = SafeArrayCreateVector(VT_R4, 0, static_cast<ULONG>(v.size()));
        if (!v.empty()) std::memcpy(a->pvData, v.data(), v.size() * sizeof(float));
        return a;
    }

private:
    std::size_t channels_ = 2;
    std::vector<float> pending_;
};

}  // namespace dshow_test
