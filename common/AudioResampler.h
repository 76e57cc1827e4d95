#pragma once
// Converts interleaved float audio between sample rates and channel counts: an 8 × 8 channel
// matrix for up- and down-mixing, then rate conversion. Driven by one thread.
#include "common/AudioQueue.h"
#include "platform/com/Variant.h"
#include "platform/dsp/RateConverter.h"

#include <vector>

class CAudioResampler {
public:
    static constexpr int kMaxChannels = 8;

    CAudioResampler() = default;
    virtual ~CAudioResampler() = default;

    // False for rates ≤ 0 or channel counts outside 1…8. Repeating the same values changes nothing.
    bool Init(int inputRate, int outputRate, short inputChannels, short outputChannels);
    // Takes the floats of a one-dimensional VT_R4 array of interleaved input frames; whole
    // frames are converted at once, a trailing part of a frame waits for the next block.
    void Write(SAFEARRAY* block);
    // Hands back a new VT_R4 array (possibly empty) of every output frame ready now.
    void Read(SAFEARRAY** result);
    // Ends the stream: hands back the rest, so that the whole stream gave exactly
    // round(input frames × output rate / input rate) frames.
    void Flush(SAFEARRAY** result);

    float Matrix(int input, int output) const { return matrix_[input][output]; }

private:
    void BuildMatrix();
    // Mixes and converts whole frames, appending the result to pending_.
    void Convert(const float* frames, int64_t count);
    void ConvertQueued();
    void HandBack(SAFEARRAY** result);

    CAudioQueue input_;
    short inputChannels_ = 0, outputChannels_ = 0;
    int inputRate_ = 0, outputRate_ = 0;
    bool ready_ = false;
    float matrix_[kMaxChannels][kMaxChannels] = {};
    dsp::RateConverter converter_;
    // Reused from block to block: a fresh buffer each time costs page faults, most of all
    // on a loaded machine.
    dsp::SampleBuffer block_, mixed_, pending_;
};
