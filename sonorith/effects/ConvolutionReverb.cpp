// Convolution with an impulse response by uniformly partitioned FFT (overlap-save): the
// input is taken in partitions of kBlock frames, each partition's spectrum meets every
// partition of the response through a line of past spectra. Whole partitions are worked
// whatever the callers' block lengths, so the result never depends on them; the partition
// being filled is held back and comes out of the next blocks or Drain, and output frame n
// is input frame n. The response is kept inside the saved state (u32 rate, u16 channels,
// u32 frames, frames × channels f32, then for a response from a file u16 bytes and the file's
// UTF-8 name, little-endian) and converted to the stream's rate at Init; a state without one rings
// with a built-in hall.
#include "sonorith/effects/ConvolutionReverb.h"

#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/engine/Effects.h"
#include "platform/com/Bstr.h"
#include "platform/dsp/Fft.h"
#include "platform/dsp/RateConverter.h"
#include "sonorith/ClassTable.h"
#include "sonorith/effects/EffectBase.h"

namespace sonorith::effects {
namespace {
namespace convolution_reverb {

enum { kDry, kWet, kGain };
const ParamInfo kConvolutionParams[] = {
    {"Original", "%", 0.0f, 100.0f, 100.0f, ParamScale::Linear, 1.0f},
    {"Hall", "%", 0.0f, 100.0f, 50.0f, ParamScale::Linear, 1.0f},
    {"Verstärkung", "dB", -48.0f, 24.0f, 0.0f, ParamScale::Decibel},
};

constexpr std::size_t kBlock = 1024, kFft = 2 * kBlock, kBins = kBlock + 1;
constexpr double kMaxSeconds = 20;
constexpr LONG kMinResponseRate = 1000, kMaxResponseRate = 192000;
constexpr int kMaxResponseChannels = 2;
constexpr std::size_t kHeader = 10, kMaxName = 1024;
constexpr std::size_t kMaxResponseBytes =
    kHeader + std::size_t(kMaxSeconds * kMaxResponseRate) * kMaxResponseChannels * sizeof(float) + 2 + kMaxName;

struct Response {
    LONG rate = 0;
    int channels = 0;
    std::vector<float> frames;  // interleaved
    std::string name;           // of the file; empty when given otherwise
};

std::uint32_t U32(const BYTE* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24; }
void PutU32(std::vector<BYTE>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}

bool Acceptable(std::span<const float> frames, LONG rate, int channels) {
    if (rate < kMinResponseRate || rate > kMaxResponseRate || channels < 1 || channels > kMaxResponseChannels) return false;
    if (frames.size() % static_cast<std::size_t>(channels)) return false;
    if (static_cast<double>(frames.size() / static_cast<std::size_t>(channels)) > kMaxSeconds * rate) return false;
    return std::all_of(frames.begin(), frames.end(), [](float x) { return std::isfinite(x); });
}

// Inverse of a RealFft spectrum (N/2 + 1 bins) through the forward transform: the real
// sequence Re X[k] + Im X[k], made Hermitian, transforms to A + jB with x[n] = A[n] + B[n]
// and x[N − n] = A[n] − B[n] (times the scale the caller folds in).
void Inverse(dsp::RealFft& fft, const float* spectrum, float* work, float* out) {
    const std::size_t n = kFft;
    for (std::size_t k = 0; k <= n / 2; ++k) work[k] = spectrum[2 * k] + spectrum[2 * k + 1];
    for (std::size_t k = n / 2 + 1; k < n; ++k) work[k] = spectrum[2 * (n - k)] - spectrum[2 * (n - k) + 1];
    fft.Forward(work);
    out[0] = work[0] + work[1];
    for (std::size_t k = 1; k <= n / 2; ++k) {
        out[k] = work[2 * k] + work[2 * k + 1];
        if (k < n / 2) out[n - k] = work[2 * k] - work[2 * k + 1];
    }
}

// The hall the effect rings with until the user gives it a response of their own: 1.6 s of
// decaying noise after 20 ms, left and right apart, at unit energy per channel so the wet
// signal stands about as loud as the dry. Built the same way every time.
Response DefaultHall() {
    constexpr LONG kRate = 44100;
    constexpr double kPreDelay = 0.02, kDecay = 1.6;  // seconds; -60 dB at the end
    const auto delay = static_cast<std::size_t>(kPreDelay * kRate), length = static_cast<std::size_t>(kDecay * kRate);
    Response hall{kRate, 2, std::vector<float>((delay + length) * 2, 0.0f), {}};
    std::uint32_t noise = 0x2545F491u;
    double energy[2] = {0.0, 0.0};
    for (std::size_t i = 0; i < length; ++i) {
        const double envelope = std::exp(-6.907755 * double(i) / double(length));
        for (std::size_t c = 0; c < 2; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double x = envelope * (double(noise >> 8) / double(1u << 23) - 1.0);
            hall.frames[(delay + i) * 2 + c] = static_cast<float>(x);
            energy[c] += x * x;
        }
    }
    for (std::size_t i = delay * 2; i < hall.frames.size(); ++i)
        hall.frames[i] = static_cast<float>(hall.frames[i] / std::sqrt(energy[i % 2]));
    return hall;
}

// A WAV or FLAC file within the limits, else E_INVALIDARG (E_FAIL when it cannot be read).
HRESULT ReadResponse(const char* path, Response& r) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file) return E_FAIL;
    HRESULT hr = E_INVALIDARG;
    const int major = info.format & SF_FORMAT_TYPEMASK;
    if ((major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_FLAC) && info.channels >= 1 &&
        info.channels <= kMaxResponseChannels && info.samplerate > 0 &&
        static_cast<double>(info.frames) <= kMaxSeconds * info.samplerate) {
        r.frames.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
        const sf_count_t got = sf_readf_float(file, r.frames.data(), info.frames);
        r.frames.resize(static_cast<std::size_t>(std::max<sf_count_t>(got, 0)) * static_cast<std::size_t>(info.channels));
        r.rate = info.samplerate;
        r.channels = info.channels;
        r.name = std::filesystem::path(path).filename().string().substr(0, kMaxName);
        hr = S_OK;
    }
    sf_close(file);
    return hr;
}

class ConvolutionReverb final : public EffectBase, public IImpulseResponse {
public:
    ConvolutionReverb() : EffectBase("Faltungshall", kConvolutionParams) {}
    HRESULT QueryInterface(REFIID iid, void** out) override { return EffectBase::QueryInterface(iid, out); }
    ULONG AddRef() override { return EffectBase::AddRef(); }
    ULONG Release() override { return EffectBase::Release(); }

    HRESULT SetResponse(Response r) {
        if (!Acceptable(r.frames, r.rate, r.channels)) return E_INVALIDARG;
        std::lock_guard lock(responseMutex_);
        response_ = std::move(r);
        return S_OK;
    }

    HRESULT LoadFile(const char* path) {
        if (!path) return E_POINTER;
        Response r;
        const HRESULT hr = ReadResponse(path, r);
        return FAILED(hr) ? hr : SetResponse(std::move(r));
    }

    // IImpulseResponse
    HRESULT LoadResponse(BSTR path) override { return path ? LoadFile(BstrToUtf8(path).c_str()) : E_POINTER; }
    HRESULT GetResponseName(BSTR* name) override {
        if (!name) return E_POINTER;
        *name = nullptr;
        std::lock_guard lock(responseMutex_);
        if (response_.frames.empty()) return S_FALSE;
        return ReturnBstr(response_.name, name);
    }

private:
    bool QueryInterfaceExtra(REFIID iid, void** out) override {
        if (iid != __uuidof(IImpulseResponse)) return false;
        *out = static_cast<IImpulseResponse*>(this);
        return true;
    }

    void SaveExtra(std::vector<BYTE>& bytes) const override {
        std::lock_guard lock(responseMutex_);
        if (response_.frames.empty()) return;
        PutU32(bytes, static_cast<std::uint32_t>(response_.rate));
        bytes.push_back(static_cast<BYTE>(response_.channels));
        bytes.push_back(0);
        PutU32(bytes, static_cast<std::uint32_t>(response_.frames.size() / static_cast<std::size_t>(response_.channels)));
        for (float x : response_.frames) PutU32(bytes, std::bit_cast<std::uint32_t>(x));
        if (response_.name.empty()) return;
        bytes.push_back(static_cast<BYTE>(response_.name.size()));
        bytes.push_back(static_cast<BYTE>(response_.name.size() >> 8));
        bytes.insert(bytes.end(), response_.name.begin(), response_.name.end());
    }

    bool LoadExtra(std::span<const BYTE> bytes, bool apply) override {
        Response r;
        if (!bytes.empty()) {
            if (bytes.size() < kHeader) return false;
            const std::uint32_t rate = U32(bytes.data());
            const int channels = bytes[4] | bytes[5] << 8;
            const std::uint64_t frames = U32(bytes.data() + 6);
            if (rate > static_cast<std::uint32_t>(kMaxResponseRate) || channels < 1 || channels > kMaxResponseChannels) return false;
            const std::uint64_t samplesEnd = kHeader + frames * static_cast<std::uint64_t>(channels) * 4;
            if (bytes.size() < samplesEnd) return false;
            if (bytes.size() > samplesEnd) {  // the file's name, missing in older states
                const std::size_t at = static_cast<std::size_t>(samplesEnd);
                if (bytes.size() < at + 2) return false;
                const std::size_t length = bytes[at] | bytes[at + 1] << 8;
                if (length > kMaxName || bytes.size() != at + 2 + length) return false;
                r.name.assign(reinterpret_cast<const char*>(&bytes[at + 2]), length);
            }
            r.rate = static_cast<LONG>(rate);
            r.channels = channels;
            r.frames.resize(frames * static_cast<std::size_t>(channels));
            for (std::size_t i = 0; i < r.frames.size(); ++i) r.frames[i] = std::bit_cast<float>(U32(&bytes[kHeader + 4 * i]));
            if (!Acceptable(r.frames, r.rate, r.channels)) return false;
        }
        if (apply) {
            std::lock_guard lock(responseMutex_);
            response_ = std::move(r);
        }
        return true;
    }
    std::size_t MaxExtraBytes() const override { return kMaxResponseBytes; }

    // The response at the stream's rate, cut into partition spectra per stream channel.
    void Prepare() override {
        Response r;
        {
            std::lock_guard lock(responseMutex_);
            r = response_;
        }
        if (r.frames.empty()) r = DefaultHall();
        std::vector<float> converted;
        if (!r.frames.empty()) {
            dsp::RateConverter converter;
            if (converter.Init(r.rate, Rate(), static_cast<unsigned>(r.channels)) &&
                converter.Process(r.frames.data(), r.frames.size() / static_cast<std::size_t>(r.channels), converted))
                converter.Flush(converted);
        }
        const auto rc = static_cast<std::size_t>(std::max(1, r.channels));
        length_ = converted.size() / rc;
        partitions_ = (length_ + kBlock - 1) / kBlock;
        fft_.Init(static_cast<int>(kFft));
        const std::size_t ch = static_cast<std::size_t>(Channels());
        filter_.assign(ch * partitions_ * 2 * kBins, 0.0f);
        std::vector<float> frame(kFft + 2);
        // The forward and the inverse each scale by 1/sqrt(N); the response carries sqrt(N)
        // so that the two together give the plain convolution.
        const auto scale = static_cast<float>(std::sqrt(double(kFft)));
        for (std::size_t c = 0; c < ch; ++c)
            for (std::size_t p = 0; p < partitions_; ++p) {
                std::fill(frame.begin(), frame.end(), 0.0f);
                for (std::size_t i = 0; i < kBlock && p * kBlock + i < length_; ++i)
                    frame[i] = converted[(p * kBlock + i) * rc + c % rc] * scale;
                fft_.Forward(frame.data());
                std::copy_n(frame.begin(), 2 * kBins, filter_.begin() + static_cast<std::ptrdiff_t>((c * partitions_ + p) * 2 * kBins));
            }
    }

    void Clear() override {
        const std::size_t ch = static_cast<std::size_t>(Channels());
        history_.assign(ch * std::max<std::size_t>(1, partitions_) * 2 * kBins, 0.0f);
        window_.assign(ch * kFft, 0.0f);
        pending_.clear();
        pending_.reserve(kBlock * ch);
        frame_.assign(kFft + 2, 0.0f);
        work_.assign(kFft + 2, 0.0f);
        sum_.assign(2 * kBins, 0.0f);
        time_.assign(kFft, 0.0f);
        newest_ = 0;
        taken_ = given_ = 0;
        dry_.Jump(Param(kDry) / 100.0f);
        wet_.Jump(Wet());
    }

    float Wet() const { return Param(kWet) / 100.0f * std::pow(10.0f, Param(kGain) / 20.0f); }

    // Works the full partition in pending_ and appends its output frames to `out`.
    void Partition(std::vector<float>& out) {
        const std::size_t ch = static_cast<std::size_t>(Channels());
        const std::size_t at = out.size();
        out.resize(at + kBlock * ch, 0.0f);
        dry_.Begin(Param(kDry) / 100.0f, kBlock);
        wet_.Begin(Wet(), kBlock);
        if (partitions_) newest_ = (newest_ + partitions_ - 1) % partitions_;
        std::vector<float>& frame = frame_;
        std::vector<float>& sum = sum_;
        std::vector<float>& time = time_;
        for (std::size_t c = 0; c < ch; ++c) {
            float* window = &window_[c * kFft];
            std::copy_n(window + kBlock, kBlock, window);
            for (std::size_t i = 0; i < kBlock; ++i) window[kBlock + i] = pending_[i * ch + c];
            std::fill(time.begin(), time.end(), 0.0f);
            if (partitions_) {
                std::copy_n(window, kFft, frame.begin());
                fft_.Forward(frame.data());
                float* line = &history_[c * partitions_ * 2 * kBins];
                std::copy_n(frame.begin(), 2 * kBins, line + newest_ * 2 * kBins);
                std::fill(sum.begin(), sum.end(), 0.0f);
                for (std::size_t p = 0; p < partitions_; ++p) {
                    const float* x = line + ((newest_ + p) % partitions_) * 2 * kBins;
                    const float* h = &filter_[(c * partitions_ + p) * 2 * kBins];
                    for (std::size_t k = 0; k < kBins; ++k) {
                        sum[2 * k] += x[2 * k] * h[2 * k] - x[2 * k + 1] * h[2 * k + 1];
                        sum[2 * k + 1] += x[2 * k] * h[2 * k + 1] + x[2 * k + 1] * h[2 * k];
                    }
                }
                Inverse(fft_, sum.data(), work_.data(), time.data());
            }
            for (std::size_t i = 0; i < kBlock; ++i)  // overlap-save: the second half is the linear part
                out[at + i * ch + c] = dry_.At(i) * pending_[i * ch + c] + wet_.At(i) * time[kBlock + i];
        }
        pending_.clear();
    }

    HRESULT ProcessFrames(float* data, std::size_t frames, SAFEARRAY** out) override {
        const std::size_t ch = static_cast<std::size_t>(Channels());
        std::vector<float> result;
        for (std::size_t f = 0; f < frames;) {
            const std::size_t n = std::min(frames - f, kBlock - pending_.size() / ch);
            pending_.insert(pending_.end(), data + f * ch, data + (f + n) * ch);
            f += n;
            if (pending_.size() == kBlock * ch) Partition(result);
        }
        taken_ += frames;
        given_ += result.size() / ch;
        *out = NewFloatBlock(result.data(), result.size());
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    // What is held back, then the response's ring: length − 1 frames after the last input.
    HRESULT Tail(SAFEARRAY** tail) override {
        const std::size_t ch = static_cast<std::size_t>(Channels());
        const std::size_t total = taken_ + (length_ ? length_ - 1 : 0);
        std::vector<float> result;
        while (given_ + result.size() / ch < total) {
            pending_.resize(kBlock * ch, 0.0f);
            Partition(result);
        }
        result.resize((total - given_) * ch);
        Clear();
        if (result.empty()) return S_OK;
        *tail = NewFloatBlock(result.data(), result.size());
        return *tail ? S_OK : E_OUTOFMEMORY;
    }

    mutable std::mutex responseMutex_;  // the page sets the response while audio runs
    Response response_;
    dsp::RealFft fft_;
    std::size_t length_ = 0, partitions_ = 0, newest_ = 0;
    std::vector<float> filter_;   // channel × partition × interleaved bins
    std::vector<float> history_;  // channel × partition: the last input spectra, newest_ first
    std::vector<float> window_;   // channel × the last two partitions of input
    std::vector<float> pending_;  // the partition being filled, interleaved
    std::vector<float> frame_, work_, sum_, time_;  // scratch of one partition
    std::size_t taken_ = 0, given_ = 0;
    Ramp dry_, wet_;
};

}  // namespace convolution_reverb
using convolution_reverb::ConvolutionReverb;
}  // namespace

HRESULT SetConvolutionResponse(IAudioTransform* effect, std::span<const float> frames, LONG rate, int channels) {
    auto* reverb = dynamic_cast<ConvolutionReverb*>(effect);
    return reverb ? reverb->SetResponse({rate, channels, {frames.begin(), frames.end()}, {}}) : E_NOINTERFACE;
}

HRESULT LoadConvolutionResponse(IAudioTransform* effect, const char* path) {
    auto* reverb = dynamic_cast<ConvolutionReverb*>(effect);
    return reverb ? reverb->LoadFile(path) : E_NOINTERFACE;
}

}  // namespace sonorith::effects

SONORITH_CLASS(ConvolutionReverb, CLSID_ConvolutionReverb, "Sonorith.ConvolutionReverb", "Convolution reverb effect",
               &sonorith::effects::CreateEffect<sonorith::effects::ConvolutionReverb>);
