/*
 * Renders the published MixModel into interleaved float blocks at the renderer's rate and channel
 * count. RenderTracks zeroes the block and adds each audible track through RenderTrack, which sums
 * the track's clips with fades at its own channel count, runs its effects, scales by volume and
 * spreads the result over the output channels with pan gains. RenderMaster then runs the master
 * effects and applies balance and gain in place. Effect chains are kept per track id and in
 * master_, and are rebuilt only when their effect list or channel count changes.
 */
#include "sonorith/mixer/Render.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sonorith::mixer {

namespace {
constexpr double kPi = std::numbers::pi;

// Speaker angles in degrees (0 front, positive right); NAN for the LFE channel.
const std::vector<double>* SpeakerAngles(int channels) {
    static const std::vector<double> quad{-45, 45, -135, 135};
    static const std::vector<double> six{-30, 30, 0, NAN, -110, 110};
    static const std::vector<double> eight{-30, 30, 0, NAN, -150, 150, -90, 90};
    switch (channels) {
    case 4: return &quad;
    case 6: return &six;
    case 8: return &eight;
    default: return nullptr;
    }
}

bool Constant(const float* v, int n) {
    for (int i = 1; i < n; ++i)
        if (v[i] != v[0]) return false;
    return true;
}

// True, with the value, when the curve holds one value over the whole block.
bool CurveHolds(const std::vector<CurvePoint>& curve, std::int64_t pos, int frames, double fallback, double* value) {
    if (curve.empty()) *value = fallback;
    else if (pos + frames - 1 <= curve.front().position) *value = curve.front().value;
    else if (pos >= curve.back().position) *value = curve.back().value;
    else return false;
    return true;
}
}  // namespace

// Fade-in gain for t in [0,1]; the fade-out uses 1 - t. Shape 1 is a raised cosine, 2 linear, 3
// square, 4 logarithmic (t = 1 gives log10 10 = 1), and any other shape is equal-power, where t =
// 0.5 gives about 0.707 for both sides.
float CrossfadeGain(int shape, double t) {
    t = std::clamp(t, 0.0, 1.0);
    switch (shape) {
    case 1: return static_cast<float>((1.0 - std::cos(kPi * t)) / 2.0);
    case 2: return static_cast<float>(t);
    case 3: return static_cast<float>(t * t);
    case 4: return static_cast<float>(std::log10(1.0 + 9.0 * t));
    default: return static_cast<float>(std::sin(kPi * t / 2.0));
    }
}

// Points must be sorted by position for upper_bound. Between points the value is interpolated, so
// points (100, 0) and (200, 1) give 0.5 at 150. Because position lies strictly inside, next is
// neither the first point nor end, and b.position exceeds a.position even with repeated positions.
double CurveValue(const std::vector<CurvePoint>& curve, std::int64_t position, double fallback) {
    if (curve.empty()) return fallback;
    if (position <= curve.front().position) return curve.front().value;
    if (position >= curve.back().position) return curve.back().value;
    auto next = std::upper_bound(curve.begin(), curve.end(), position,
                                 [](std::int64_t p, const CurvePoint& c) { return p < c.position; });
    const CurvePoint& b = *next;
    const CurvePoint& a = *(next - 1);
    const double f = static_cast<double>(position - a.position) / static_cast<double>(b.position - a.position);
    return a.value + (static_cast<double>(b.value) - a.value) * f;
}

// CurveValue for `frames` positions from `pos`, found by walking the points instead of
// searching for each frame; the values are the same to the bit.
template <class Store>
void CurveValues(const std::vector<CurvePoint>& curve, std::int64_t pos, int frames, double fallback, Store store) {
    if (curve.empty()) {
        for (int f = 0; f < frames; ++f) store(f, fallback);
        return;
    }
    const CurvePoint& first = curve.front();
    const CurvePoint& last = curve.back();
    auto next = std::upper_bound(curve.begin(), curve.end(), pos,
                                 [](std::int64_t p, const CurvePoint& c) { return p < c.position; });
    for (int f = 0; f < frames; ++f) {
        const std::int64_t at = pos + f;
        while (next != curve.end() && next->position <= at) ++next;
        if (at <= first.position) {
            store(f, first.value);
        } else if (at >= last.position) {
            store(f, last.value);
        } else {
            const CurvePoint& b = *next;
            const CurvePoint& a = *(next - 1);
            const double x = static_cast<double>(at - a.position) / static_cast<double>(b.position - a.position);
            store(f, a.value + (static_cast<double>(b.value) - a.value) * x);
        }
    }
}

// Positive x lowers the left side and negative x the right, so x = 0.25 gives left 0.75 and right
// 1. With angles, centre and LFE (0 and NaN, for which both tests are false) stay at 1. A mono
// output stays at 1, and other layouts above two scale only their first two channels.
void BalanceGains(int outChannels, float x, float* gains) {
    const float left = x > 0 ? 1.0f - x : 1.0f;
    const float right = x < 0 ? 1.0f + x : 1.0f;
    std::fill(gains, gains + outChannels, 1.0f);
    if (outChannels == 2) {
        gains[0] = left;
        gains[1] = right;
    } else if (const auto* angles = SpeakerAngles(outChannels)) {
        for (int c = 0; c < outChannels; ++c) {
            if ((*angles)[c] < 0) gains[c] = left;
            if ((*angles)[c] > 0) gains[c] = right;
        }
    } else if (outChannels > 2) {
        gains[0] = left;
        gains[1] = right;
    }
}

// Fills an inChannels by outChannels matrix with one row per input channel; a mono output averages
// the inputs.
void PanGains(int inChannels, int outChannels, float x, float y, float* gains) {
    std::fill(gains, gains + inChannels * outChannels, 0.0f);
    if (outChannels == 1) {
        for (int i = 0; i < inChannels; ++i) gains[i] = 1.0f / static_cast<float>(inChannels);
        return;
    }
    const auto* angles = SpeakerAngles(outChannels);
    if (!angles) {
        // Stereo, and the first two channels of layouts without speaker angles.
        if (inChannels == 1) {
            const double theta = (x + 1.0) * kPi / 4.0;
            gains[0] = static_cast<float>(std::cos(theta));
            gains[1] = static_cast<float>(std::sin(theta));
        } else {
            float balance[2];
            BalanceGains(2, x, balance);
            gains[0 * outChannels + 0] = balance[0];
            gains[1 * outChannels + 1] = balance[1];
        }
        return;
    }
    // Surround: the (mono) signal between the two nearest speakers by its angle.
    // + 0.0: no pan (y = 0) must face the front, not the back, as atan2 (0, −0) would.
    double angle = std::atan2(static_cast<double>(x), -static_cast<double>(y) + 0.0) * 180.0 / kPi;
    // The angle puts x = 1 at 90 degrees and y = 1 at 180, as in the speaker table; the LFE
    // channel takes no part.
    std::vector<std::pair<double, int>> speakers;
    for (int c = 0; c < outChannels; ++c)
        if (!std::isnan((*angles)[c])) speakers.push_back({(*angles)[c], c});
    std::sort(speakers.begin(), speakers.end());
    // The default pair wraps across the back from the last speaker to the first. With six channels
    // the sorted angles are -110, -30, 0, 30 and 110, so an angle of 150 lies between no
    // neighbours, becomes -210 and falls between -250 and -110, giving phi = 40/140, about 0.29.
    int a = static_cast<int>(speakers.size()) - 1, b = 0;
    double from = speakers.back().first - 360.0, to = speakers.front().first;
    for (std::size_t i = 0; i + 1 < speakers.size(); ++i) {
        if (angle >= speakers[i].first && angle <= speakers[i + 1].first) {
            a = static_cast<int>(i);
            b = static_cast<int>(i + 1);
            from = speakers[i].first;
            to = speakers[i + 1].first;
            break;
        }
    }
    if (b == 0 && angle > speakers.back().first) angle -= 360.0;
    const double phi = to > from ? (angle - from) / (to - from) : 0.0;
    // Constant power between the pair: phi 0 gives everything to a, and 0.5 gives about 0.707 to
    // each.
    const float ga = static_cast<float>(std::cos(phi * kPi / 2.0));
    const float gb = static_cast<float>(std::sin(phi * kPi / 2.0));
    for (int i = 0; i < inChannels; ++i) {
        const float share = 1.0f / static_cast<float>(inChannels);
        gains[i * outChannels + speakers[static_cast<std::size_t>(a)].second] += ga * share;
        gains[i * outChannels + speakers[static_cast<std::size_t>(b)].second] += gb * share;
    }
}

void MixRenderer::Reset() {
    tracks_.clear();
    master_ = Chain{};
}

// Nothing is rebuilt while the list pointer and channel count match. Live mode runs the slots' own
// transforms; the other mode creates a new instance by CLSID and loads the original's saved state
// into it through a memory stream. A slot with no transform, or with any failing step, is left
// out.
void MixRenderer::Prepare(Chain& chain, const std::shared_ptr<const EffectList>& list, int channels) {
    if (chain.source == list && chain.channels == channels) return;
    chain.source = list;
    chain.channels = channels;
    chain.effects.clear();
    if (!list) return;
    for (const EffectSlot& slot : *list) {
        if (!slot.transform) continue;
        CComPtr<IAudioTransform> fx;
        if (mode_ == EffectMode::Live) {
            fx = slot.transform;
        } else {
            CComPtr<IStream> state;
            if (FAILED(fx.CoCreateInstance(slot.clsid, nullptr, CLSCTX_INPROC_SERVER))) continue;
            if (FAILED(CreateMemoryStream(&state)) || FAILED(slot.transform->Save(state))) continue;
            state->Seek(0, STREAM_SEEK_SET, nullptr);
            fx->Init(rate_, static_cast<SHORT>(channels));
            if (FAILED(fx->Load(state))) continue;
        }
        if (FAILED(fx->Init(rate_, static_cast<SHORT>(channels)))) continue;
        fx->Reset();
        chain.effects.push_back(fx);
    }
}

// Effects run in series, each on a copy of the buffer in chain.block, and a failing effect leaves
// the buffer as it was. The output comes back either in chain.block (out null) or as a new array,
// which is destroyed here.
void MixRenderer::Apply(Chain& chain, int frames, float* buffer) {
    if (chain.effects.empty() || frames <= 0) return;
    const ULONG count = static_cast<ULONG>(frames * chain.channels);
    for (auto& fx : chain.effects) {
        if (!chain.block.get() || chain.block.size() != count) chain.block = CSafeArray(VT_R4, count);
        if (!chain.block.get()) return;
        std::copy(buffer, buffer + count, chain.block.data<float>());
        SAFEARRAY* out = nullptr;
        if (FAILED(fx->Process(chain.block, &out))) {
            if (out) SafeArrayDestroy(out);
            continue;
        }
        // An effect that hands back another length gives what it has; the rest is silence.
        const float* result = chain.block.data<float>();
        ULONG n = count;
        if (out) {
            result = static_cast<const float*>(out->pvData);
            n = std::min(count, SafeArrayElementCount(out));
        }
        std::copy(result, result + n, buffer);
        std::fill(buffer + n, buffer + count, 0.0f);
        if (out) SafeArrayDestroy(out);
    }
}

void MixRenderer::RenderTrack(const TrackModel& t, Chain& chain, std::int64_t pos, int frames, float* out) {
    const int tc = t.channels;
    const std::size_t samples = static_cast<std::size_t>(frames) * static_cast<std::size_t>(tc);
    track_.assign(samples, 0.0f);
    const std::int64_t blockEnd = pos + frames;
    for (const ClipModel& c : t.clips) {
        // Relies on clips sorted by start: the first clip beginning at or after the block end
        // stops the scan.
        if (c.start >= blockEnd) break;
        if (c.end <= pos || c.end <= c.start) continue;
        // The overlap of clip and block: pos 1000 with 2048 frames ends at 3048, so a clip from
        // 2500 to 6000 gives 548 frames written 1500 frames into the block.
        const std::int64_t a = std::max(pos, c.start), b = std::min(blockEnd, c.end);
        const int n = static_cast<int>(b - a);
        clip_.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(tc), 0.0f);
        float* acc = track_.data() + static_cast<std::size_t>(a - pos) * tc;
        if (c.audio && c.audio->Channels() == tc && tc <= 2 && a >= c.fadeEnd) {
            // No fade and no channel change: summed straight from the read.
            read_.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(tc));
            c.audio->Read(c.offset + (a - c.start), n, read_.data());
            const std::size_t count = read_.size();
            for (std::size_t i = 0; i < count; ++i) acc[i] += read_[i];
            continue;
        }
        // A mono track averages all source channels; a wider track takes the first two, with a
        // mono source feeding both.
        if (c.audio && c.audio->Channels() > 0) {
            const int cc = c.audio->Channels();
            read_.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(cc));
            c.audio->Read(c.offset + (a - c.start), n, read_.data());
            for (int f = 0; f < n; ++f) {
                const float* in = read_.data() + static_cast<std::size_t>(f) * cc;
                float* o = clip_.data() + static_cast<std::size_t>(f) * tc;
                if (tc == 1) {
                    float s = 0.0f;
                    for (int k = 0; k < cc; ++k) s += in[k];
                    o[0] = cc == 1 ? in[0] : s / static_cast<float>(cc);
                } else {
                    o[0] = in[0];
                    o[1] = in[cc > 1 ? 1 : 0];
                }
            }
        }
        // From start to fadeEnd the clip fades in while what earlier clips left in the buffer
        // fades out. With a 1000-frame fade, 250 frames in gives x = 0.25, and the default shape
        // gives gin 0.383 and gout 0.924. A clip without audio still fades out what lies under it.
        const double fadeLength = static_cast<double>(c.fadeEnd - c.start);
        for (int f = 0; f < n; ++f) {
            const std::int64_t at = a + f;
            float* dst = acc + static_cast<std::size_t>(f) * tc;
            const float* src = clip_.data() + static_cast<std::size_t>(f) * tc;
            if (at < c.fadeEnd) {
                const double x = static_cast<double>(at - c.start) / fadeLength;
                const float gin = CrossfadeGain(c.shape, x), gout = CrossfadeGain(c.shape, 1.0 - x);
                for (int k = 0; k < tc; ++k) dst[k] = gout * dst[k] + gin * src[k];
            } else {
                for (int k = 0; k < tc; ++k) dst[k] += src[k];
            }
        }
    }
    Prepare(chain, t.effects, tc);
    Apply(chain, frames, track_.data());

    // Volume: curve (clamped 0–4) times the fader. Curves are looked up per frame only
    // where they change within the block.
    const auto volumeAt = [&](double v) { return t.gain * static_cast<float>(std::clamp(v, 0.0, 4.0)); };
    // A pan curve value of 1 is neutral: the result is the base plus v - 1, clamped to [-1, 1], so
    // a base of 0.2 with 1.5 gives 0.7.
    const auto panAt = [](float base, double v) { return static_cast<float>(std::clamp(base + v - 1.0, -1.0, 1.0)); };
    double fixed = 1.0;
    // When the volume curve holds over the block, one gain serves every frame; otherwise curve_
    // gets one gain per frame.
    const bool fixedGain = CurveHolds(t.volume, pos, frames, 1.0, &fixed);
    const float gain = volumeAt(fixed);
    if (!fixedGain) {
        curve_.resize(static_cast<std::size_t>(frames));
        CurveValues(t.volume, pos, frames, 1.0, [&](int f, double v) { curve_[f] = volumeAt(v); });
    }
    double lr = 1.0, fb = 1.0;
    bool fixedPan = CurveHolds(t.panLR, pos, frames, 1.0, &lr) && CurveHolds(t.panFB, pos, frames, 1.0, &fb);
    if (!fixedPan) {
        panX_.resize(static_cast<std::size_t>(frames));
        panY_.resize(static_cast<std::size_t>(frames));
        CurveValues(t.panLR, pos, frames, 1.0, [&](int f, double v) { panX_[f] = panAt(t.panX, v); });
        CurveValues(t.panFB, pos, frames, 1.0, [&](int f, double v) { panY_[f] = panAt(t.panY, v); });
        // Moving curves can still give one pan over the whole block; in that case a single matrix
        // is built from the values at pos.
        fixedPan = Constant(panX_.data(), frames) && Constant(panY_.data(), frames);
        if (fixedPan) {
            lr = CurveValue(t.panLR, pos, 1.0);
            fb = CurveValue(t.panFB, pos, 1.0);
        }
    }
    const int oc = channels_;
    gains_.resize(static_cast<std::size_t>(tc * oc));
    if (fixedPan) PanGains(tc, oc, panAt(t.panX, lr), panAt(t.panY, fb), gains_.data());
    if (fixedPan && tc == 2 && oc == 2) {
        // The common cases, in the same order of operations as the general loop below.
        const float g00 = gains_[0], g01 = gains_[1], g10 = gains_[2], g11 = gains_[3];
        const float* in = track_.data();
        const float* perFrame = fixedGain ? nullptr : curve_.data();
        for (int f = 0; f < frames; ++f, in += 2, out += 2) {
            const float g = perFrame ? perFrame[f] : gain;
            const float s0 = in[0] * g, s1 = in[1] * g;
            out[0] += s0 * g00;
            out[1] += s0 * g01;
            out[0] += s1 * g10;
            out[1] += s1 * g11;
        }
        return;
    }
    for (int f = 0; f < frames; ++f) {
        if (!fixedPan) PanGains(tc, oc, panX_[f], panY_[f], gains_.data());
        const float g = fixedGain ? gain : curve_[f];
        const float* in = track_.data() + static_cast<std::size_t>(f) * tc;
        float* o = out + static_cast<std::size_t>(f) * oc;
        for (int i = 0; i < tc; ++i) {
            const float s = in[i] * g;
            const float* row = gains_.data() + i * oc;
            for (int k = 0; k < oc; ++k) o[k] += s * row[k];
        }
    }
}

// Muted tracks are skipped, and when any track is soloed only the soloed ones play; tracks_[t->id]
// creates an empty chain for a track seen for the first time.
void MixRenderer::RenderTracks(const MixModel& model, std::int64_t pos, int frames, float* out) {
    std::fill(out, out + static_cast<std::size_t>(frames) * channels_, 0.0f);
    if (frames <= 0) return;
    for (const auto& t : model.tracks) {
        if (t->mute || (model.anySolo && !t->solo)) continue;
        RenderTrack(*t, tracks_[t->id], pos, frames, out);
    }
}

// Master effects run first, then balance and gain per channel: a gain of 0.5 with panX -0.5 on
// stereo gives left 0.5 and right 0.25.
void MixRenderer::RenderMaster(const MixModel& model, int frames, float* buffer) {
    Prepare(master_, model.masterEffects, channels_);
    Apply(master_, frames, buffer);
    gains_.resize(static_cast<std::size_t>(channels_));
    BalanceGains(channels_, model.masterPanX, gains_.data());
    for (int k = 0; k < channels_; ++k) gains_[k] *= model.masterGain;
    for (int f = 0; f < frames; ++f)
        for (int k = 0; k < channels_; ++k) buffer[static_cast<std::size_t>(f) * channels_ + k] *= gains_[k];
}

}  // namespace sonorith::mixer
