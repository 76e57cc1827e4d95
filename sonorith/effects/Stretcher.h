// Rubber Band's real-time stretcher as the pitch and time effects use it. Input is fed
// in chunks of a fixed size, so the output does not depend on the caller's block sizes,
// and the stretcher's start delay is taken off, so output frame n lines up with input
// frame n × the time ratio.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

struct RubberBandState_;

namespace sonorith::effects {

class Stretcher {
public:
    Stretcher();
    ~Stretcher();
    Stretcher(const Stretcher&) = delete;
    Stretcher& operator=(const Stretcher&) = delete;

    // A fresh stretcher; what was queued is dropped.
    void Start(int rate, int channels, double timeRatio, double pitchScale, bool formants);
    // Takes effect from the next chunk on.
    void SetPitch(double scale);
    // Takes interleaved frames; the output that became ready is queued.
    void Push(const float* frames, std::size_t count);
    // Feeds silence until at least `frames` output frames are queued, for the end of the
    // stream. Should the stretcher stop giving output, the rest is silence rather than short.
    void FillTo(std::size_t frames);

    std::size_t Queued() const { return queued_.size() / channels_; }
    // Interleaved output frames, oldest first; Take removes the first `frames`.
    const float* Output() const { return queued_.data(); }
    void Take(std::size_t frames);

    static constexpr std::size_t kChunk = 1024;

private:
    void Feed(const float* interleaved);  // one chunk
    void Collect();

    RubberBandState_* rb_ = nullptr;
    std::size_t channels_ = 1;
    double pitch_ = 1;
    std::size_t skip_ = 0;              // start delay still to drop
    std::vector<float> pending_;        // input short of a chunk, interleaved
    std::vector<std::vector<float>> planar_;
    std::vector<float*> pointers_;
    std::vector<float> queued_;         // output, interleaved
};

}  // namespace sonorith::effects
