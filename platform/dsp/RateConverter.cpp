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

template <class Buffer>
bool RateConverter::Run(const float* in, size_t frames, Buffer& out) {
    auto s = static_cast<soxr_t>(soxr_);
    const size_t chunk = std::max<size_t>(4096, static_cast<size_t>(std::ceil(frames * outputRate_ / inputRate_)) + 64);
    size_t done = 0;
    // in == nullptr asks for the library's tail; it comes in pieces until it gives nothing.
    for (;;) {
        const size_t base = out.size();
        out.resize(base + chunk * channels_);
        size_t used = 0, produced = 0;
        soxr_error_t error = soxr_process(s, in ? in + done * channels_ : nullptr, in ? frames - done : 0, &used,
                                          out.data() + base, chunk, &produced);
        out.resize(base + produced * channels_);
        if (error) return false;
        done += used;
        outputFrames_ += produced;
        if (in ? (done >= frames && produced < chunk) : produced == 0) return true;
    }
}

template <class Buffer>
bool RateConverter::ProcessInto(const float* in, size_t frames, Buffer& out) {
    if (!channels_ || flushed_) return false;
    if (frames == 0) return true;
    if (!in) return false;
    inputFrames_ += frames;
    if (!soxr_) {
        out.insert(out.end(), in, in + frames * channels_);
        outputFrames_ += frames;
        return true;
    }
    return Run(in, frames, out);
}

template <class Buffer>
bool RateConverter::FlushInto(Buffer& out) {
    if (!channels_ || flushed_) return false;
    flushed_ = true;
    const size_t before = out.size();
    if (soxr_ && !Run(nullptr, 0, out)) return false;
    // The library's tail is about, not exactly, the ideal length: pad with silence or trim.
    const uint64_t expected = ExpectedOutputFrames();
    if (outputFrames_ < expected) {
        out.resize(out.size() + (expected - outputFrames_) * channels_, 0.0f);
    } else if (outputFrames_ > expected) {
        const uint64_t surplus = std::min<uint64_t>(outputFrames_ - expected, (out.size() - before) / channels_);
        out.resize(out.size() - surplus * channels_);
        outputFrames_ -= surplus;
    }
    if (outputFrames_ < expected) outputFrames_ = expected;
    return true;
}

bool RateConverter::Process(const float* in, size_t frames, std::vector<float>& out) { return ProcessInto(in, frames, out); }
bool RateConverter::Process(const float* in, size_t frames, SampleBuffer& out) { return ProcessInto(in, frames, out); }
bool RateConverter::Flush(std::vector<float>& out) { return FlushInto(out); }
bool RateConverter::Flush(SampleBuffer& out) { return FlushInto(out); }

}  // namespace dsp
