// The mix graph, shared by the player and the mixdown. Per track: clip audio (read at
// offset + (t − start); overlapping clips crossfade), the track's effects in list
// order, the volume curve, mute/solo/fader, panning to the render channels; then the
// sum, the master effects, master balance and master gain. Float throughout, no
// clipping.
#pragma once

#include <unordered_map>

#include "platform/com/Variant.h"
#include "sonorith/mixer/Session.h"

namespace sonorith::mixer {

// Crossfade gain of the clip fading in, at t in [0, 1]; the clip fading out gets
// CrossfadeGain(shape, 1 − t).
float CrossfadeGain(int shape, double t);
// A curve's value at `position`: linear between points, the first and last values
// outside them; `fallback` for an empty curve.
double CurveValue(const std::vector<CurvePoint>& curve, std::int64_t position, double fallback);
// Gains from `inChannels` (1 or 2) track channels to `outChannels` render channels at
// panning (x, y): gains[in × outChannels + out].
void PanGains(int inChannels, int outChannels, float x, float y, float* gains);
// Balance gains per render channel (master panning).
void BalanceGains(int outChannels, float x, float* gains);

class MixRenderer {
public:
    enum class EffectMode {
        Live,    // the session's own effect objects (playback)
        Copies,  // new instances loaded with the live ones' state (mixdown)
    };
    MixRenderer(int rate, int channels, EffectMode mode) : rate_(rate), channels_(channels), mode_(mode) {}
    MixRenderer(const MixRenderer&) = delete;
    MixRenderer& operator=(const MixRenderer&) = delete;

    int Channels() const { return channels_; }
    // Frames [pos, pos + frames) of all tracks summed into `out` (frames × channels).
    void RenderTracks(const MixModel& model, std::int64_t pos, int frames, float* out);
    // Master effects, balance and gain, in place.
    void RenderMaster(const MixModel& model, int frames, float* buffer);
    // Effects start over (a new run or a seek).
    void Reset();

private:
    struct Chain {
        std::shared_ptr<const EffectList> source;
        int channels = 0;
        std::vector<CComPtr<IAudioTransform>> effects;
        CSafeArray block;
    };
    void Prepare(Chain& chain, const std::shared_ptr<const EffectList>& list, int channels);
    void Apply(Chain& chain, int frames, float* buffer);
    void RenderTrack(const TrackModel& track, Chain& chain, std::int64_t pos, int frames, float* out);

    int rate_;
    int channels_;
    EffectMode mode_;
    std::unordered_map<std::uint64_t, Chain> tracks_;
    Chain master_;
    std::vector<float> track_, clip_, read_, curve_, panX_, panY_, gains_;
};

}  // namespace sonorith::mixer
