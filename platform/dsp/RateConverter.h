#pragma once
// Streaming sample-rate conversion of interleaved float audio on libsoxr (very high quality,
// linear phase). Output frame m lies at input time m · in / out; a whole stream gives exactly
// round(input frames × out / in) frames once Flush has been called. Equal rates pass every
// frame through unchanged and at once.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dsp {

class RateConverter {
public:
    RateConverter() = default;
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    // Starts a new stream; false for rates ≤ 0, no channels, or when the library refuses.
    bool Init(double inputRate, double outputRate, unsigned channels);
    // Converts `frames` interleaved frames and appends what is ready to `out`.
    bool Process(const float* in, size_t frames, std::vector<float>& out);
    // Ends the stream: appends the rest, padded or trimmed to the exact total.
    bool Flush(std::vector<float>& out);

    unsigned Channels() const { return channels_; }
    uint64_t InputFrames() const { return inputFrames_; }
    uint64_t OutputFrames() const { return outputFrames_; }
    // round(input × out / in) for the frames written so far.
    uint64_t ExpectedOutputFrames() const;

private:
    void Reset();
    bool Run(const float* in, size_t frames, std::vector<float>& out);

    void* soxr_ = nullptr;
    double inputRate_ = 0, outputRate_ = 0;
    unsigned channels_ = 0;
    uint64_t inputFrames_ = 0, outputFrames_ = 0;
    bool flushed_ = false;
};

}  // namespace dsp
