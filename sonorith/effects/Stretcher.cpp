#include "sonorith/effects/Stretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>

namespace sonorith::effects {

using RubberBand::RubberBandStretcher;

Stretcher::Stretcher() = default;
Stretcher::~Stretcher() = default;

void Stretcher::Start(int rate, int channels, double timeRatio, double pitchScale, bool formants) {
    channels_ = static_cast<std::size_t>(channels);
    pitch_ = pitchScale;
    // High consistency: the pitch may change while audio runs without a jump.
    const RubberBandStretcher::Options options =
        RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionEngineFiner |
        RubberBandStretcher::OptionPitchHighConsistency | RubberBandStretcher::OptionChannelsTogether |
        (formants ? RubberBandStretcher::OptionFormantPreserved : RubberBandStretcher::OptionFormantShifted);
    rb_ = std::make_unique<RubberBandStretcher>(static_cast<std::size_t>(rate), channels_, options, timeRatio, pitchScale);
    rb_->setMaxProcessSize(kChunk);
    planar_.assign(channels_, std::vector<float>(kChunk, 0.0f));
    pointers_.resize(channels_);
    for (std::size_t c = 0; c < channels_; ++c) pointers_[c] = planar_[c].data();
    pending_.clear();
    queued_.clear();
    // The stretcher wants some silence before the first frame and delays its output by
    // its own latency; the silence goes in now and the delay is dropped from the output.
    std::size_t pad = rb_->getPreferredStartPad();
    for (auto& p : planar_) std::fill(p.begin(), p.end(), 0.0f);
    while (pad) {
        const std::size_t n = std::min(pad, kChunk);
        rb_->process(pointers_.data(), n, false);
        pad -= n;
    }
    skip_ = rb_->getStartDelay();
    Collect();
}

void Stretcher::SetPitch(double scale) { pitch_ = scale; }

void Stretcher::Feed(const float* interleaved) {
    if (rb_->getPitchScale() != pitch_) rb_->setPitchScale(pitch_);
    for (std::size_t f = 0; f < kChunk; ++f)
        for (std::size_t c = 0; c < channels_; ++c) planar_[c][f] = interleaved[f * channels_ + c];
    rb_->process(pointers_.data(), kChunk, false);
    Collect();
}

void Stretcher::Collect() {
    for (int available = rb_->available(); available > 0; available = rb_->available()) {
        const std::size_t n = rb_->retrieve(pointers_.data(), std::min<std::size_t>(static_cast<std::size_t>(available), kChunk));
        if (n == 0) break;
        const std::size_t dropped = std::min(skip_, n);
        skip_ -= dropped;
        for (std::size_t f = dropped; f < n; ++f)
            for (std::size_t c = 0; c < channels_; ++c) queued_.push_back(planar_[c][f]);
    }
}

void Stretcher::Push(const float* frames, std::size_t count) {
    const std::size_t chunk = kChunk * channels_;
    std::size_t at = 0;
    const std::size_t total = count * channels_;
    if (!pending_.empty()) {
        const std::size_t n = std::min(chunk - pending_.size(), total);
        pending_.insert(pending_.end(), frames, frames + n);
        at = n;
        if (pending_.size() < chunk) return;
        Feed(pending_.data());
        pending_.clear();
    }
    for (; total - at >= chunk; at += chunk) Feed(frames + at);
    pending_.insert(pending_.end(), frames + at, frames + total);
}

void Stretcher::FillTo(std::size_t frames) {
    const std::size_t chunk = kChunk * channels_;
    pending_.resize(chunk, 0.0f);
    Feed(pending_.data());
    pending_.clear();
    // The latency is a few chunks at most; the bound only guards against a stretcher
    // that stops giving output.
    const std::vector<float> silence(chunk, 0.0f);
    for (int round = 0; Queued() < frames && round < 64; ++round) Feed(silence.data());
    if (Queued() < frames) queued_.resize(frames * channels_, 0.0f);
}

void Stretcher::Take(std::size_t frames) {
    queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(std::min(frames, Queued()) * channels_));
}

}  // namespace sonorith::effects
