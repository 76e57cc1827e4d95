// A plug-in's audio blocks: one per channel for its inputs and one for its outputs, in one
// allocation where no two lie at the same place within a 4 KiB page. A processor takes a
// load whose address matches an earlier store's in its low twelve bits for one that may
// depend on it and waits: a plug-in that reads its input a few samples ahead of writing
// its output, as most do, runs at half speed where the output lies at or near the input's
// place in a page.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

class PlaneBlocks {
public:
    // `channels` input and output blocks of `frames` samples each, all zero.
    void Assign(std::size_t channels, std::size_t frames) {
        const std::size_t planes = std::max<std::size_t>(2 * channels, 1);
        const std::size_t stagger = std::max(kLine, kPage / planes / kLine * kLine);
        const std::size_t stride = (frames * sizeof(float) + kPage - 1) / kPage * kPage + stagger;
        const std::size_t bytes = (planes * stride + kPage - 1) / kPage * kPage;  // as aligned_alloc asks
        memory_.reset(static_cast<unsigned char*>(std::aligned_alloc(kPage, bytes)));
        if (!memory_) throw std::bad_alloc();
        std::memset(memory_.get(), 0, bytes);
        in_.resize(channels);
        out_.resize(channels);
        for (std::size_t c = 0; c < channels; ++c) {
            in_[c] = reinterpret_cast<float*>(memory_.get() + c * stride);
            out_[c] = reinterpret_cast<float*>(memory_.get() + (channels + c) * stride);
        }
        frames_ = frames;
    }
    std::size_t Channels() const { return in_.size(); }
    std::size_t Frames() const { return frames_; }
    float* In(std::size_t c) const { return in_[c]; }
    float* Out(std::size_t c) const { return out_[c]; }
    float** Inputs() { return in_.data(); }
    float** Outputs() { return out_.data(); }
    void ClearInputs() {
        for (float* in : in_) std::fill(in, in + frames_, 0.0f);
    }

private:
    static constexpr std::size_t kPage = 4096, kLine = 64;
    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char, Free> memory_;
    std::vector<float*> in_, out_;
    std::size_t frames_ = 0;
};
