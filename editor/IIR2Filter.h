#pragma once
// A second-order recursive filter (biquad): a Butterworth high-pass or a RIAA playback curve.
#include <utility>

class IAudioStreamOp {
public:
    virtual ~IAudioStreamOp() = default;
    virtual void SetSampleRate(int rate) = 0;
    virtual void Reset() = 0;
    virtual float Process(float sample, int, int) = 0;
};

class IAudioFilter {
public:
    virtual ~IAudioFilter() = default;
    // The transfer function at the complex point re + i·im, as (real, imaginary);
    // w = e^(-i·2π·f/fs) gives the response at f Hz.
    virtual std::pair<float, float> GetResponse(float re, float im, int, int) = 0;
};

class CIIR2Filter : public IAudioStreamOp, public IAudioFilter {
public:
    void SetSampleRate(int rate) override;
    void Reset() override;
    float Process(float sample, int = 0, int = 0) override;
    std::pair<float, float> GetResponse(float re, float im, int = 0, int = 0) override;

    void DesignHighPass(float cutOff);
    void DesignRIAA(float poleLow, float zero, float poleHigh);

    double b0() const { return b0_; }
    double b1() const { return b1_; }
    double b2() const { return b2_; }
    double a1() const { return a1_; }
    double a2() const { return a2_; }
    int SampleRate() const { return rate_; }

private:
    double y1_ = 0, y2_ = 0;
    float x1_ = 0, x2_ = 0;
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    int rate_ = 44100;
};
