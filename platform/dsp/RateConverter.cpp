#include "platform/dsp/RateConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace dsp {

RateConverter::~RateConverter() { Reset(); }

void RateConverter::Reset() {
    if (soxr_) soxr_delete(static_cast<soxr_t>(soxr_));
    soxr_ = nullptr;
    inputFrames_ = outputFrames_ = 0;
    flushed_ = false;
}

bool RateConverter::Init(double inputRate, double outputRate, unsigned channels) {
    Reset();
    channels_ = 0;
    if (!(inputRate > 0) || !(outputRate > 0) || channels == 0) return false;
    inputRate_ = inputRate;
    outputRate_ = outputRate;
    if (inputRate != outputRate) {
        soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
        // A flat pass band: the default roll-off starts inside the top octave and costs about
        // 60 dB of accuracy on a 19 kHz tone, at no gain in speed. The band keeps the
        // library's own edge (91 % of the lower Nyquist, 20.1 kHz at 44.1 kHz): widening it to
        // 95 % made every conversion 10-15 % slower for content above 20 kHz.
        quality.flags |= SOXR_ROLLOFF_NONE;
        soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_error_t error = nullptr;
        soxr_t s = soxr_create(inputRate, outputRate, channels, &error, &io, &quality, &runtime);
        if (error || !s) {
            if (s) soxr_delete(s);
            return false;
        }
        soxr_ = s;
    }
    channels_ = channels;
    return true;
}

uint64_t RateConverter::ExpectedOutputFrames() const {
    if (inputRate_ <= 0) return 0;
    return static_cast<uint64_t>(std::llround(static_cast<double>(inputFrames_) * outputRate_ / inputRate_));
}

size_t RateConverter::OutputRoom(size_t frames) const {
    if (!soxr_) return frames;
    // The library takes min(frames, ⌈room × in / out⌉) input frames: one frame more than
    // the ideal share covers the rounding.
    return static_cast<size_t>(std::ceil(static_cast<double>(frames) * outputRate_ / inputRate_)) + 1;
}

bool RateConverter::Process(const float* in, size_t frames, float* out, size_t room, size_t& produced) {
    produced = 0;
    if (!channels_ || flushed_) return false;
    if (frames == 0) return true;
    if (!in || !out || room < OutputRoom(frames)) return false;
    inputFrames_ += frames;
    if (!soxr_) {
        std::copy(in, in + frames * channels_, out);
        produced = frames;
    } else {
        size_t used = 0;
        if (soxr_process(static_cast<soxr_t>(soxr_), in, frames, &used, out, room, &produced) || used != frames) {
            // Nothing is lost silently: a stream that skipped input is over.
            flushed_ = true;
            return false;
        }
    }
    outputFrames_ += produced;
    return true;
}

size_t RateConverter::FlushRoom() const {
    const uint64_t expected = ExpectedOutputFrames();
    return expected > outputFrames_ ? static_cast<size_t>(expected - outputFrames_) : 0;
}

bool RateConverter::Flush(float* out, size_t room, size_t& produced) {
    produced = 0;
    const size_t rest = FlushRoom();
    if (!channels_ || flushed_ || (rest && (!out || room < rest))) return false;
    flushed_ = true;
    // The library's tail is about, not exactly, the ideal length: it comes in pieces and is
    // cut at the ideal length, or padded to it with silence.
    if (auto s = static_cast<soxr_t>(soxr_)) {
        while (produced < rest) {
            size_t used = 0, got = 0;
            if (soxr_process(s, nullptr, 0, &used, out + produced * channels_, rest - produced, &got)) return false;
            if (got == 0) break;
            produced += got;
        }
    }
    std::fill(out + produced * channels_, out + rest * channels_, 0.0f);
    produced = rest;
    outputFrames_ += rest;
    return true;
}

template <class Buffer>
bool RateConverter::ProcessInto(const float* in, size_t frames, Buffer& out) {
    const size_t base = out.size(), room = OutputRoom(frames);
    out.resize(base + room * channels_);
    size_t produced = 0;
    const bool ok = Process(in, frames, out.data() + base, room, produced);
    out.resize(base + produced * channels_);
    return ok;
}

template <class Buffer>
bool RateConverter::FlushInto(Buffer& out) {
    const size_t base = out.size(), room = FlushRoom();
    out.resize(base + room * channels_);
    size_t produced = 0;
    const bool ok = Flush(out.data() + base, room, produced);
    out.resize(base + produced * channels_);
    return ok;
}

bool RateConverter::Process(const float* in, size_t frames, std::vector<float>& out) { return ProcessInto(in, frames, out); }
bool RateConverter::Process(const float* in, size_t frames, SampleBuffer& out) { return ProcessInto(in, frames, out); }
bool RateConverter::Flush(std::vector<float>& out) { return FlushInto(out); }
bool RateConverter::Flush(SampleBuffer& out) { return FlushInto(out); }

}  // namespace dsp
