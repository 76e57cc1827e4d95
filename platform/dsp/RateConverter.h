#pragma once
// Streaming sample-rate conversion of interleaved float audio on libsoxr (very high quality,
// linear phase). Output frame m lies at input time m · in / out; a whole stream gives exactly
// round(input frames × out / in) frames once Flush has been called. Equal rates pass every
// frame through unchanged and at once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace dsp {

// Grows without zeroing what is about to be overwritten anyway.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
using SampleBuffer = std::vector<float, UninitialisedAllocator<float>>;

class RateConverter {
public:
    RateConverter() = default;
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    // Starts a new stream; false for rates ≤ 0, no channels, or when the library refuses.
    bool Init(double inputRate, double outputRate, unsigned channels);

    // Streaming into the caller's memory, nothing allocated per block. With room for
    // OutputRoom(frames) frames every input frame is taken at once (less is refused, and
    // nothing taken); what the library has ready beyond the room waits inside it for the
    // next call.
    size_t OutputRoom(size_t frames) const;
    bool Process(const float* in, size_t frames, float* out, size_t room, size_t& produced);
    // The rest of the stream takes exactly FlushRoom() frames.
    size_t FlushRoom() const;
    bool Flush(float* out, size_t room, size_t& produced);

    // The same, appended to a buffer: it grows only while it is smaller than a block needs.
    bool Process(const float* in, size_t frames, std::vector<float>& out);
    bool Process(const float* in, size_t frames, SampleBuffer& out);
    // Ends the stream: appends the rest, padded or trimmed to the exact total.
    bool Flush(std::vector<float>& out);
    bool Flush(SampleBuffer& out);

    unsigned Channels() const { return channels_; }
    uint64_t InputFrames() const { return inputFrames_; }
    // round(input × out / in) for the frames written so far.
    uint64_t ExpectedOutputFrames() const;

private:
    void Reset();
    template <class Buffer>
    bool ProcessInto(const float* in, size_t frames, Buffer& out);
    template <class Buffer>
    bool FlushInto(Buffer& out);

    void* soxr_ = nullptr;
    double inputRate_ = 0, outputRate_ = 0;
    unsigned channels_ = 0;
    uint64_t inputFrames_ = 0, outputFrames_ = 0;
    bool flushed_ = false;
};

}  // namespace dsp
