/*
 * Wraps Rubber Band's real-time stretcher so callers can push interleaved audio in blocks of any
 * size and read interleaved output from a queue. Start creates the state, feeds the preferred
 * start pad of silence and records how many output frames to drop. Push gathers input into
 * kChunk-frame chunks, and Feed de-interleaves each chunk into the planar buffers and processes
 * it. Collect then retrieves what is ready, drops the first skip_ frames and appends the rest to
 * queued_. FillTo pads the end of a stream, and Take removes frames that have been handed out.
 */
#include "sonorith/effects/Stretcher.h"

#include <rubberband/rubberband-c.h>

#include <algorithm>

#include "platform/win/LazyLibrary.h"

// Rubber Band is opened with the first stretcher (LazyLibrary.h), through its C interface:
// a process that never stretches does not load it. Without the library nothing comes out
// and FillTo pads with silence.
#define RB_FUNCTION(ret, name, params, args, ...) \
    WIN_LAZY_FUNCTION("librubberband.so.2", ret, name, params, args, __VA_ARGS__)
RB_FUNCTION(RubberBandState, rubberband_new,
            (unsigned int rate, unsigned int channels, RubberBandOptions options, double time, double pitch),
            (rate, channels, options, time, pitch), nullptr)
RB_FUNCTION(void, rubberband_delete, (RubberBandState rb), (rb))
RB_FUNCTION(void, rubberband_set_max_process_size, (RubberBandState rb, unsigned int n), (rb, n))
RB_FUNCTION(unsigned int, rubberband_get_preferred_start_pad, (const RubberBandState rb), (rb), 0)
RB_FUNCTION(unsigned int, rubberband_get_start_delay, (const RubberBandState rb), (rb), 0)
RB_FUNCTION(double, rubberband_get_pitch_scale, (const RubberBandState rb), (rb), 1.0)
RB_FUNCTION(void, rubberband_set_pitch_scale, (RubberBandState rb, double scale), (rb, scale))
RB_FUNCTION(void, rubberband_process, (RubberBandState rb, const float* const* in, unsigned int n, int final),
            (rb, in, n, final))
RB_FUNCTION(int, rubberband_available, (const RubberBandState rb), (rb), 0)
RB_FUNCTION(unsigned int, rubberband_retrieve, (const RubberBandState rb, float* const* out, unsigned int n),
            (rb, out, n), 0)

namespace sonorith::effects {

Stretcher::Stretcher() = default;
Stretcher::~Stretcher() {
    if (rb_) rubberband_delete(rb_);
}

void Stretcher::Start(int rate, int channels, double timeRatio, double pitchScale, bool formants) {
    channels_ = static_cast<std::size_t>(channels);
    pitch_ = pitchScale;
    // High consistency: the pitch may change while audio runs without a jump.
    const RubberBandOptions options =
        RubberBandOptionProcessRealTime | RubberBandOptionEngineFiner | RubberBandOptionPitchHighConsistency |
        RubberBandOptionChannelsTogether | (formants ? RubberBandOptionFormantPreserved : RubberBandOptionFormantShifted);
    // The old state is deleted first, so calling Start again does not leak it.
    if (rb_) rubberband_delete(rb_);
    rb_ = rubberband_new(static_cast<unsigned>(rate), static_cast<unsigned>(channels_), options, timeRatio, pitchScale);
    // The planar buffers serve both input and output: Feed writes a chunk into them and Collect
    // retrieves into them, so every retrieve is capped at kChunk frames. The start pad is fed from
    // them while they still hold the zeros from assign.
    planar_.assign(channels_, std::vector<float>(kChunk, 0.0f));
    pointers_.resize(channels_);
    for (std::size_t c = 0; c < channels_; ++c) pointers_[c] = planar_[c].data();
    pending_.clear();
    queued_.clear();
    skip_ = 0;
    // When creation fails, nothing is ever queued, and FillTo later supplies silence.
    if (!rb_) return;
    rubberband_set_max_process_size(rb_, kChunk);
    // The stretcher wants some silence before the first frame and delays its output by
    // its own latency; the silence goes in now and the delay is dropped from the output.
    std::size_t pad = rubberband_get_preferred_start_pad(rb_);
    while (pad) {
        const std::size_t n = std::min(pad, kChunk);
        rubberband_process(rb_, pointers_.data(), static_cast<unsigned>(n), 0);
        pad -= n;
    }
    skip_ = rubberband_get_start_delay(rb_);
    Collect();
}

void Stretcher::SetPitch(double scale) { pitch_ = scale; }

void Stretcher::Feed(const float* interleaved) {
    if (!rb_) return;
    // The pitch is changed only when it differs, and only at a chunk boundary.
    if (rubberband_get_pitch_scale(rb_) != pitch_) rubberband_set_pitch_scale(rb_, pitch_);
    for (std::size_t f = 0; f < kChunk; ++f)
        for (std::size_t c = 0; c < channels_; ++c) planar_[c][f] = interleaved[f * channels_ + c];
    rubberband_process(rb_, pointers_.data(), kChunk, 0);
    Collect();
}

void Stretcher::Collect() {
    if (!rb_) return;
    for (int available = rubberband_available(rb_); available > 0; available = rubberband_available(rb_)) {
        const std::size_t n = rubberband_retrieve(
            rb_, pointers_.data(), static_cast<unsigned>(std::min<std::size_t>(static_cast<std::size_t>(available), kChunk)));
        // Stops the loop if the stretcher reports frames but hands none over.
        if (n == 0) break;
        // For a start delay of 3000 frames and retrieves of 1024, this drops 1024, then 1024, then
        // 952, and keeps the last 72 frames of the third retrieve.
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
        // The partial chunk is topped up first. In stereo a chunk is 2048 floats; with 1500
        // pending and 400 frames pushed, 548 complete it, the chunk is fed, and the remaining 252
        // floats become the new pending data.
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
    // Zero-pads the partial chunk, or feeds a whole chunk of silence when nothing is pending, so
    // the last real frames go through.
    pending_.resize(chunk, 0.0f);
    Feed(pending_.data());
    pending_.clear();
    // The latency is a few chunks at most; the bound only guards against a stretcher
    // that stops giving output.
    const std::vector<float> silence(chunk, 0.0f);
    for (int round = 0; Queued() < frames && round < 64; ++round) Feed(silence.data());
    // If the stretcher is still short after 64 rounds, zeros make up the length.
    if (Queued() < frames) queued_.resize(frames * channels_, 0.0f);
}

void Stretcher::Take(std::size_t frames) {
    // The count is clamped to what is queued, so asking for too much only empties the queue.
    queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(std::min(frames, Queued()) * channels_));
}

}  // namespace sonorith::effects
