// Noise reduction by short-time spectral gains. Frames of 2048 samples with a Hamming
// window every 512 samples, the frame of the noise profile, so its bins line up with
// the profile's; weighted overlap-add with the analysis window scaled so that analysis
// and synthesis give the input back at gain 1. Per channel and bin a Wiener gain on a
// decision-directed a-priori SNR (smoothed against musical noise), no lower than the
// floor the amount sets (0 … 30 dB). The noise is the profile when one was ever given
// (kept in the saved state), else a running minimum of the smoothed spectrum over the
// last seconds. Output frame n is input frame n; the stream's length stays exact.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "common/engine/Effects.h"
#include "platform/dsp/Fft.h"
#include "sonorith/ClassTable.h"
#include "sonorith/effects/restoration/RestorationBase.h"

namespace sonorith::effects {
namespace {
namespace quietra {

const ParamInfo kQuietraParams[] = {
    {"Rauschminderung", "%", 0.0f, 100.0f, 50.0f},
};

constexpr std::size_t kFrame = 2048, kHop = 512, kBins = kFrame / 2 + 1;
constexpr std::size_t kLatency = kFrame - kHop;
constexpr float kMaxReductionDb = 30.0f;
// Beyond any real recording: a full-scale sine gives about 12 in its bin.
constexpr float kMaxProfileValue = 1e4f;
constexpr double kSmoothing = 0.98;          // decision-directed a-priori SNR
constexpr double kMeanToPower = 4.0 / M_PI;  // mean magnitude of Gaussian noise → its power
// Minimum statistics: eight sub-windows over about 1.5 s, the periodogram smoothed over
// about ten frames, the minimum's bias taken out.
constexpr std::size_t kSubWindows = 8;
constexpr double kTrackSeconds = 1.5, kPeriodogramSmoothing = 0.9, kMinimumBias = 2.5;

bool Acceptable(const float* v, std::size_t n) {
    if (n != kBins) return false;
    return std::all_of(v, v + n, [](float x) { return std::isfinite(x) && x >= 0 && x <= kMaxProfileValue; });
}

std::uint32_t U32(const BYTE* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24; }

class Quietra final : public RestorationBase, public INoiseProfile {
public:
    Quietra() : RestorationBase("Quietra", kQuietraParams) {}

    HRESULT QueryInterface(REFIID iid, void** out) override { return RestorationBase::QueryInterface(iid, out); }
    ULONG AddRef() override { return RestorationBase::AddRef(); }
    ULONG Release() override { return RestorationBase::Release(); }

    HRESULT SetNoiseProfile(SAFEARRAY* profile) override {
        VARTYPE vt = VT_EMPTY;
        if (!profile || SafeArrayGetDim(profile) != 1 || FAILED(SafeArrayGetVartype(profile, &vt)) || vt != VT_R4)
            return E_INVALIDARG;
        const auto* v = static_cast<const float*>(profile->pvData);
        if (!Acceptable(v, SafeArrayElementCount(profile))) return E_INVALIDARG;
        std::lock_guard lock(profileMutex_);
        profile_.assign(v, v + kBins);
        profileVersion_.fetch_add(1, std::memory_order_release);
        return S_OK;
    }

    HRESULT GetNoiseProfile(SAFEARRAY** profile) override {
        if (!profile) return E_POINTER;
        std::lock_guard lock(profileMutex_);
        *profile = nullptr;
        if (profile_.empty()) return S_FALSE;
        *profile = NewFloatBlock(profile_.data(), profile_.size());
        return *profile ? S_OK : E_OUTOFMEMORY;
    }

private:
    bool QueryInterfaceExtra(REFIID iid, void** out) override {
        if (iid != __uuidof(INoiseProfile)) return RestorationBase::QueryInterfaceExtra(iid, out);
        *out = static_cast<INoiseProfile*>(this);
        return true;
    }

    // The profile in the saved state: u32 bin count, then the bins as f32; nothing for none.
    void SaveExtra(std::vector<BYTE>& bytes) const override {
        std::lock_guard lock(profileMutex_);
        if (profile_.empty()) return;
        auto put = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
        };
        put(static_cast<std::uint32_t>(profile_.size()));
        for (float x : profile_) put(std::bit_cast<std::uint32_t>(x));
    }

    bool LoadExtra(std::span<const BYTE> bytes, bool apply) override {
        std::vector<float> profile;
        if (!bytes.empty()) {
            if (bytes.size() < 4 || U32(bytes.data()) != kBins || bytes.size() != 4 + 4 * kBins) return false;
            profile.resize(kBins);
            for (std::size_t k = 0; k < kBins; ++k) profile[k] = std::bit_cast<float>(U32(&bytes[4 + 4 * k]));
            if (!Acceptable(profile.data(), profile.size())) return false;
        }
        if (apply) {
            std::lock_guard lock(profileMutex_);
            profile_ = std::move(profile);
            profileVersion_.fetch_add(1, std::memory_order_release);
        }
        return true;
    }
    std::size_t MaxExtraBytes() const override { return 4 + 4 * kBins; }

    void Prepare() override {
        fft_.Init(static_cast<int>(kFrame));
        analysis_.resize(kFrame);
        synthesis_.resize(kFrame);
        // Periodic Hamming: its square summed over hops of a quarter frame is the constant
        // 4 (a² + b²/2), so analysis × synthesis adds up to 1 when synthesis is the
        // analysis window divided by that.
        const double a = 0.54, b = 0.46, sum = 4 * (a * a + b * b / 2);
        for (std::size_t i = 0; i < kFrame; ++i) {
            const double w = a - b * std::cos(2 * M_PI * double(i) / double(kFrame));
            analysis_[i] = static_cast<float>(w);
            synthesis_[i] = static_cast<float>(w / sum);
        }
        const double framesPerSecond = double(Rate()) / double(kHop);
        subWindowFrames_ = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(kTrackSeconds * framesPerSecond / kSubWindows)));
    }

    void Clear() override {
        const auto ch = static_cast<std::size_t>(Channels());
        input_.assign(ch * kFrame, 0.0f);
        sum_.assign(ch * kFrame, 0.0f);
        previous_.assign(ch * kBins, 0.0f);
        inverse_.assign(kBins, 0.0f);
        smoothed_.assign(ch * kBins, -1.0);
        minimum_.assign(ch * kBins, std::numeric_limits<double>::infinity());
        minima_.assign(ch * kSubWindows * kBins, std::numeric_limits<double>::infinity());
        raw_.clear();
        rawBase_ = 0;
        if (!frame_) frame_.reset(dsp::AllocAligned(kFrame + 2));
        std::fill_n(frame_.get(), kFrame + 2, 0.0f);
        noise_.assign(kBins, 0.0f);
        filled_ = 0;
        frames_ = 0;
        taken_ = given_ = 0;
        seenVersion_ = ~0u;
    }

    // The noise power per bin from the profile; false while none was given.
    bool ProfileNoise() {
        const unsigned version = profileVersion_.load(std::memory_order_acquire);
        if (version != seenVersion_) {
            std::lock_guard lock(profileMutex_);
            hasProfile_ = !profile_.empty();
            for (std::size_t k = 0; hasProfile_ && k < kBins; ++k) {
                const double noise = double(profile_[k]) * profile_[k] * kMeanToPower;
                noise_[k] = noise > 1e-30 ? float(1 / noise) : 0.0f;
            }
            seenVersion_ = version;
        }
        return hasProfile_;
    }

    // The noise power of channel c's bins in this frame as 1 / power (0: no noise known),
    // from the profile or from the running minimum.
    const float* NoiseOf(std::size_t c, bool profile) {
        if (profile) return noise_.data();
        if (frames_ < kFrame / kHop - 1) {  // the frame still reaches back before the stream's start
            std::fill(inverse_.begin(), inverse_.end(), 0.0f);
            return inverse_.data();
        }
        double* smoothed = &smoothed_[c * kBins];
        double* minimum = &minimum_[c * kBins];
        double* minima = &minima_[c * kSubWindows * kBins];
        for (std::size_t k = 0; k < kBins; ++k) {
            const double re = frame_[2 * k], im = frame_[2 * k + 1];
            const double power = re * re + im * im;
            if (!std::isfinite(power)) {
                inverse_[k] = 0;
                continue;
            }
            smoothed[k] = smoothed[k] < 0 ? power : kPeriodogramSmoothing * smoothed[k] + (1 - kPeriodogramSmoothing) * power;
            minimum[k] = std::min(minimum[k], smoothed[k]);
            double least = minimum[k];
            for (std::size_t u = 0; u < kSubWindows; ++u) least = std::min(least, minima[u * kBins + k]);
            const double noise = kMinimumBias * least;
            inverse_[k] = noise > 1e-30 ? float(1 / noise) : 0.0f;
        }
        if ((frames_ + 1) % subWindowFrames_ == 0) {
            // The sub-window is complete: its minimum replaces the oldest.
            const std::size_t slot = ((frames_ + 1) / subWindowFrames_) % kSubWindows;
            std::copy_n(minimum, kBins, minima + slot * kBins);
            std::fill_n(minimum, kBins, std::numeric_limits<double>::infinity());
        }
        return inverse_.data();
    }

    // One frame of channel c: the gains applied to its spectrum in frame_.
    void Suppress(std::size_t c, bool profile, float floorGain) {
        const float* noise = NoiseOf(c, profile);
        float* previous = &previous_[c * kBins];
        constexpr float a = float(kSmoothing), b = float(1 - kSmoothing);
        for (std::size_t k = 0; k < kBins; ++k) {
            const float re = frame_[2 * k], im = frame_[2 * k + 1];
            const float power = re * re + im * im, inverse = noise[k];
            const float prior = a * previous[k] * inverse + b * std::max(power * inverse - 1.0f, 0.0f);
            const float gain = inverse > 0 ? std::max(prior / (1.0f + prior), floorGain) : 1.0f;
            const float estimate = gain * gain * power;
            previous[k] = std::isfinite(estimate) ? estimate : 0.0f;  // a broken sample must not stay
            frame_[2 * k] = re * gain;
            frame_[2 * k + 1] = im * gain;
        }
    }

    // A full hop has arrived: analyse, suppress and add back every channel, then hand out
    // the hop that is complete.
    void Frame(std::vector<float>& out) {
        const auto ch = static_cast<std::size_t>(Channels());
        const bool bypass = Bypassed();
        const auto floorGain = static_cast<float>(std::pow(10.0, -kMaxReductionDb * double(Amount(0)) / 20.0));
        const bool profile = ProfileNoise();
        for (std::size_t c = 0; c < ch; ++c) {
            float* in = &input_[c * kFrame];
            float* sum = &sum_[c * kFrame];
            for (std::size_t i = 0; i < kFrame; ++i) frame_[i] = in[i] * analysis_[i];
            fft_.Forward(frame_.get());
            Suppress(c, profile, floorGain);
            fft_.Inverse(frame_.get());
            for (std::size_t i = 0; i < kFrame; ++i) sum[i] += frame_[i] * synthesis_[i];
        }
        ++frames_;
        // The hop's stream frames: given_ … given_ + kHop − kLatency of the input.
        for (std::size_t i = 0; i < kHop; ++i, ++given_) {
            if (given_ < kLatency) continue;  // before the stream's start
            const std::size_t frame = given_ - kLatency;
            for (std::size_t c = 0; c < ch; ++c)
                out.push_back(bypass ? raw_[(frame - rawBase_) * ch + c] : sum_[c * kFrame + i]);
        }
        for (std::size_t c = 0; c < ch; ++c) {
            float* in = &input_[c * kFrame];
            float* sum = &sum_[c * kFrame];
            std::memmove(in, in + kHop, (kFrame - kHop) * sizeof(float));
            std::memmove(sum, sum + kHop, (kFrame - kHop) * sizeof(float));
            std::fill(sum + kFrame - kHop, sum + kFrame, 0.0f);
        }
        // The raw input is kept only as long as a bypassed hop may still hand it out.
        const std::size_t emitted = given_ > kLatency ? given_ - kLatency : 0;
        if (emitted > rawBase_) {
            raw_.erase(raw_.begin(), raw_.begin() + static_cast<std::ptrdiff_t>((emitted - rawBase_) * ch));
            rawBase_ = emitted;
        }
    }

    void Feed(const float* data, std::size_t frames, std::vector<float>& out) {
        const auto ch = static_cast<std::size_t>(Channels());
        for (std::size_t f = 0; f < frames;) {
            const std::size_t n = std::min(frames - f, kHop - filled_);
            for (std::size_t c = 0; c < ch; ++c)
                for (std::size_t i = 0; i < n; ++i) input_[c * kFrame + kLatency + filled_ + i] = data[(f + i) * ch + c];
            filled_ += n;
            f += n;
            if (filled_ == kHop) {
                Frame(out);
                filled_ = 0;
            }
        }
    }

    HRESULT ProcessFrames(float* data, std::size_t frames, SAFEARRAY** out) override {
        const auto ch = static_cast<std::size_t>(Channels());
        raw_.insert(raw_.end(), data, data + frames * ch);
        taken_ += frames;
        std::vector<float> result;
        result.reserve((frames + kHop) * ch);
        Feed(data, frames, result);
        *out = NewFloatBlock(result.data(), result.size());
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT Tail(SAFEARRAY** tail) override {
        const auto ch = static_cast<std::size_t>(Channels());
        std::vector<float> result;
        const std::size_t owed = taken_ - (given_ > kLatency ? given_ - kLatency : 0);
        const std::vector<float> silence(kHop * ch, 0.0f);
        raw_.resize(raw_.size() + (owed + kHop) * ch, 0.0f);
        while (result.size() / ch < owed) Feed(silence.data(), kHop, result);
        result.resize(owed * ch);
        Clear();
        if (result.empty()) return S_OK;
        *tail = NewFloatBlock(result.data(), result.size());
        return *tail ? S_OK : E_OUTOFMEMORY;
    }

    mutable std::mutex profileMutex_;  // set from the user-interface thread while audio runs
    std::vector<float> profile_;
    std::atomic<unsigned> profileVersion_{0};
    unsigned seenVersion_ = ~0u;
    bool hasProfile_ = false;

    dsp::RealFft fft_;
    std::vector<float> analysis_, synthesis_;
    std::size_t subWindowFrames_ = 1;
    std::vector<float> input_, sum_;              // channel × frame
    // Aligned as the transform's plans are, so it runs in place.
    std::unique_ptr<float[], decltype(&dsp::FreeAligned)> frame_{nullptr, &dsp::FreeAligned};
    std::vector<float> previous_;                 // channel × bin: the last frame's |gain · X|²
    std::vector<float> inverse_;                  // bin: 1 / noise power of the frame at hand
    std::vector<double> smoothed_, minimum_;      // channel × bin
    std::vector<double> minima_;                  // channel × sub-window × bin
    std::vector<float> noise_;                    // bin: 1 / noise power from the profile
    std::vector<float> raw_;                      // the input not yet handed out, interleaved
    std::size_t rawBase_ = 0;
    std::size_t filled_ = 0, frames_ = 0, taken_ = 0, given_ = 0;
};

}  // namespace quietra
using quietra::Quietra;
}  // namespace
}  // namespace sonorith::effects

SONORITH_CLASS(Quietra, CLSID_Quietra, "Sonorith.Quietra", "Noise reduction",
               &sonorith::effects::CreateEffect<sonorith::effects::Quietra>);
