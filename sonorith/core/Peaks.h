// Minimum and maximum per channel over every 256 frames (level 1) and every 65536
// frames (level 2) of one stored wave, built while the wave is written.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sonorith {

// Floats appended at the end, for a peak index that grows a few floats at a time to
// megabytes. Past 64 KiB they live in a mapping of their own that mremap grows by moving
// its pages, not by copying them: a vector's copies at every doubling and its final
// shrink touched three times the index's size in fresh pages, a page fault each, and those
// faults were most of what an import cost a new process beyond reading and storing.
// Past 2 MiB the mapping is held in huge pages.
class PeakBuffer {
public:
    PeakBuffer() = default;
    ~PeakBuffer() { Clear(); }
    PeakBuffer(const PeakBuffer&) = delete;
    PeakBuffer& operator=(const PeakBuffer&) = delete;

    void Append(const float* values, std::size_t count);
    void Clear();
    std::size_t Size() const { return size_; }
    std::size_t CapacityBytes() const { return capacity_ * sizeof(float); }
    const float& operator[](std::size_t i) const { return data_[i]; }

private:
    void Grow(std::size_t floats);
    float* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;   // floats
    std::size_t populated_ = 0;  // bytes of the mapping asked in at once
    bool mapped_ = false;        // data_ is a mapping, else from malloc
};

class PendingPeaks;

class PeakIndex {
public:
    static constexpr std::int64_t kLevel1 = 256;
    static constexpr std::int64_t kLevel2 = 65536;

    explicit PeakIndex(int channels = 0) { Reset(channels); }
    void Reset(int channels);
    // Adds interleaved frames at the end.
    void Add(const float* frames, std::int64_t count);
    // The same for 16-bit frames, each v standing for v / 32768.
    void AddPcm16(const std::int16_t* frames, std::int64_t count);
    // The same for frames summed up by `pending` from this index's end on.
    void Add(const PendingPeaks& pending);
    // Closes the last, partial buckets; no frames may follow.
    void Finish();

    int Channels() const { return channels_; }
    std::int64_t Frames() const { return frames_; }
    // Bucket b of a level: channels × (min, max). Only buckets already closed.
    const float* Level1(std::int64_t b) const { return &l1_[std::size_t(b) * std::size_t(channels_) * 2]; }
    const float* Level2(std::int64_t b) const { return &l2_[std::size_t(b) * std::size_t(channels_) * 2]; }
    std::int64_t Level1Count() const { return std::int64_t(l1_.Size()) / (2 * std::max(channels_, 1)); }
    std::int64_t Level2Count() const { return std::int64_t(l2_.Size()) / (2 * std::max(channels_, 1)); }

private:
    template <class Fold>
    void AddWith(std::int64_t count, Fold fold);
    void CloseLevel1();
    void CloseLevel2();
    int channels_ = 0;
    std::int64_t frames_ = 0;
    std::int64_t in1_ = 0;  // frames in the open level-1 bucket
    std::int64_t in2_ = 0;  // level-1 buckets in the open level-2 bucket
    std::vector<float> cur1_, cur2_;
    PeakBuffer l1_, l2_;
};

// The extremes of frames that go to the end of a peak index later (once they are in the
// file), taken while the frames are still in the cache: one (min, max) pair list per
// stretch, the stretches cut where the index's level-1 buckets end.
class PendingPeaks {
public:
    // Frames to follow frame `start` of an index of `channels`; none taken yet.
    void Reset(int channels, std::int64_t start);
    // Float frames as they are stored: `in` with every non-finite sample made 0, put at `out`.
    void AddFinite(const float* in, std::int64_t count, float* out);
    std::int64_t Start() const { return start_; }
    std::int64_t Frames() const { return end_ - start_; }
    const std::vector<float>& Pairs() const { return pairs_; }

private:
    template <class Fold>
    void AddWith(std::int64_t count, Fold fold);
    int channels_ = 0;
    std::int64_t start_ = 0, end_ = 0;
    std::vector<float> pairs_;
};

// Merges one (min, max) pair list of `channels` into an accumulator.
inline void MergeMinMax(float* acc, const float* pairs, int channels) {
    for (int c = 0; c < channels; ++c) {
        if (pairs[2 * c] < acc[2 * c]) acc[2 * c] = pairs[2 * c];
        if (pairs[2 * c + 1] > acc[2 * c + 1]) acc[2 * c + 1] = pairs[2 * c + 1];
    }
}
// An accumulator that no value has touched yet.
void ResetMinMax(float* acc, int channels);
// Folds interleaved frames into an accumulator.
void AccumulateFrames(float* acc, const float* frames, std::int64_t count, int channels);
// The same for 16-bit frames, each v standing for v / 32768.
void AccumulatePcm16(float* acc, const std::int16_t* frames, std::int64_t count, int channels);

}  // namespace sonorith
