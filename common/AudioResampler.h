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
    // Appends the floats of a one-dimensional VT_R4 array of whole interleaved input frames.
    void Write(SAFEARRAY* block);
    // Hands back a new VT_R4 array (possibly empty) of every output frame ready now.
    void Read(SAFEARRAY** result);
    // Ends the stream: hands back the rest, so that the whole stream gave exactly
    // round(input frames × output rate / input rate) frames.
    void Flush(SAFEARRAY** result);

    float Matrix(int input, int output) const { return matrix_[input][output]; }
    const CAudioQueue& InputQueue() const { return input_; }

private:
    void BuildMatrix();
    void Convert(std::vector<float>& out, bool flush);

    CAudioQueue input_;
    short inputChannels_ = 0, outputChannels_ = 0;
    int inputRate_ = 0, outputRate_ = 0;
    bool ready_ = false;
    float matrix_[kMaxChannels][kMaxChannels] = {};
    dsp::RateConverter converter_;
    std::vector<float> block_, mixed_;
};
