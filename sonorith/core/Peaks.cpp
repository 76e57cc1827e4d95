#include "sonorith/core/Peaks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "sonorith/core/FileFormat.h"
#include "sonorith/core/SampleBlocks.h"

namespace sonorith {

namespace {
constexpr std::size_t kMapFromBytes = 64 * 1024;
constexpr std::size_t kPopulateBytes = 256 * 1024;
// From this size on the mapping is kept in whole, aligned huge pages: the first touch of
// each small page of a fresh mapping costs a fault (and a great deal more on a virtual
// machine that shadows the page tables), a summary of a two-hour wave is 5000 of them.
constexpr std::size_t kHugeBytes = 2 * 1024 * 1024;

std::size_t PageRounded(std::size_t bytes) {
    static const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

// A fresh mapping of `bytes` (a multiple of kHugeBytes) starting on a huge page's edge.
void* MapHugeAligned(std::size_t bytes) {
    void* p = mmap(nullptr, bytes + kHugeBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return p;
    const std::uintptr_t at = std::uintptr_t(p), aligned = (at + kHugeBytes - 1) / kHugeBytes * kHugeBytes;
    if (aligned > at) munmap(p, aligned - at);
    if (const std::size_t tail = at + kHugeBytes - aligned) munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    return reinterpret_cast<void*>(aligned);
}
}  // namespace

void PeakBuffer::Grow(std::size_t floats) {
    const std::size_t want = std::max(floats, capacity_ * 2);
    const std::size_t bytes = want * sizeof(float);
    if (bytes < kMapFromBytes) {
        void* p = std::realloc(data_, bytes);
        if (!p) throw std::bad_alloc();
        data_ = static_cast<float*>(p);
        capacity_ = want;
        return;
    }
    const bool huge = bytes >= kHugeBytes;
    const std::size_t mapBytes = huge ? (bytes + kHugeBytes - 1) / kHugeBytes * kHugeBytes : PageRounded(bytes);
    void* p = MAP_FAILED;
    const bool fresh = !mapped_ || (huge && std::uintptr_t(data_) % kHugeBytes != 0);
    if (!fresh) {
        // Grown in place or moved whole; a move of a multiple of huge pages lands on their edge.
        p = mremap(data_, PageRounded(CapacityBytes()), mapBytes, MREMAP_MAYMOVE);
        if (p != MAP_FAILED && huge) madvise(p, mapBytes, MADV_HUGEPAGE);
    } else {
        // Into huge pages the summary is copied, once where the kernel keeps moves on their edge.
        p = huge ? MapHugeAligned(mapBytes)
                 : mmap(nullptr, mapBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            if (huge) madvise(p, mapBytes, MADV_HUGEPAGE);
            if (size_ > 0) std::memcpy(p, data_, size_ * sizeof(float));
            if (mapped_)
                munmap(data_, PageRounded(CapacityBytes()));
            else
                std::free(data_);
        }
    }
    if (p == MAP_FAILED) throw std::bad_alloc();
    if (fresh) populated_ = PageRounded(size_ * sizeof(float));
    data_ = static_cast<float*>(p);
    capacity_ = mapBytes / sizeof(float);
    mapped_ = true;
}

void PeakBuffer::Append(const float* values, std::size_t count) {
    if (size_ + count > capacity_) Grow(size_ + count);
    if (mapped_ && (size_ + count) * sizeof(float) > populated_) {
        // The next stretch of the mapping in one call rather than a fault per page (a kernel
        // without MADV_POPULATE_WRITE leaves it to the faults).
        const std::size_t end = std::min(PageRounded(CapacityBytes()), populated_ + kPopulateBytes);
        madvise(reinterpret_cast<char*>(data_) + populated_, end - populated_, MADV_POPULATE_WRITE);
        populated_ = end;
    }
    std::memcpy(data_ + size_, values, count * sizeof(float));
    size_ += count;
}

void PeakBuffer::Clear() {
    if (mapped_)
        munmap(data_, PageRounded(CapacityBytes()));
    else
        std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = populated_ = 0;
    mapped_ = false;
}

void ResetMinMax(float* acc, int channels) {
    for (int c = 0; c < channels; ++c) {
        acc[2 * c] = std::numeric_limits<float>::infinity();
        acc[2 * c + 1] = -std::numeric_limits<float>::infinity();
    }
}

void AccumulateFrames(float* acc, const float* frames, std::int64_t count, int channels) {
    if (count <= 0) return;
    float mn[file::kMaxChannels], mx[file::kMaxChannels];
    for (int c = 0; c < channels; ++c) {
        mn[c] = acc[2 * c];
        mx[c] = acc[2 * c + 1];
    }
    MinMaxFloats(frames, std::size_t(count), channels, mn, mx);
    for (int c = 0; c < channels; ++c) {
        acc[2 * c] = mn[c];
        acc[2 * c + 1] = mx[c];
    }
}

void AccumulatePcm16(float* acc, const std::int16_t* frames, std::int64_t count, int channels) {
    if (count <= 0) return;
    std::int16_t mn[file::kMaxChannels], mx[file::kMaxChannels];
    std::fill_n(mn, channels, std::numeric_limits<std::int16_t>::max());
    std::fill_n(mx, channels, std::numeric_limits<std::int16_t>::min());
    MinMaxPcm16(frames, std::size_t(count), channels, mn, mx);
    // Exact and monotonic, so the extremes are those of the values read back.
    float pairs[2 * file::kMaxChannels];
    for (int c = 0; c < channels; ++c) {
        pairs[2 * c] = float(mn[c]) * (1.0f / 32768.0f);
        pairs[2 * c + 1] = float(mx[c]) * (1.0f / 32768.0f);
    }
    MergeMinMax(acc, pairs, channels);
}

void PeakIndex::Reset(int channels) {
    channels_ = channels;
    frames_ = in1_ = in2_ = 0;
    cur1_.assign(std::size_t(2 * channels), 0.0f);
    cur2_.assign(std::size_t(2 * channels), 0.0f);
    ResetMinMax(cur1_.data(), channels);
    ResetMinMax(cur2_.data(), channels);
    l1_.Clear();
    l2_.Clear();
}

// `fold(at, n)` folds frames [at, at + n) of the caller's into the open level-1 bucket.
template <class Fold>
void PeakIndex::AddWith(std::int64_t count, Fold fold) {
    std::int64_t at = 0;
    while (at < count) {
        const std::int64_t n = std::min(count - at, kLevel1 - in1_);
        fold(at, n);
        in1_ += n;
        frames_ += n;
        at += n;
        if (in1_ == kLevel1) CloseLevel1();
    }
}

void PeakIndex::Add(const float* frames, std::int64_t count) {
    AddWith(count, [&](std::int64_t at, std::int64_t n) {
        AccumulateFrames(cur1_.data(), frames + at * channels_, n, channels_);
    });
}

void PeakIndex::AddPcm16(const std::int16_t* frames, std::int64_t count) {
    AddWith(count, [&](std::int64_t at, std::int64_t n) {
        AccumulatePcm16(cur1_.data(), frames + at * channels_, n, channels_);
    });
}

void PeakIndex::Add(const PendingPeaks& pending) {
    const float* pairs = pending.Pairs().data();
    AddWith(pending.Frames(), [&](std::int64_t, std::int64_t) {
        MergeMinMax(cur1_.data(), pairs, channels_);
        pairs += 2 * channels_;
    });
}

void PendingPeaks::Reset(int channels, std::int64_t start) {
    channels_ = channels;
    start_ = end_ = start;
    pairs_.clear();
}

// `fold(acc, at, n)` folds frames [at, at + n) of the caller's into the stretch `acc`.
template <class Fold>
void PendingPeaks::AddWith(std::int64_t count, Fold fold) {
    const std::size_t step = std::size_t(2 * channels_);
    for (std::int64_t at = 0; at < count;) {
        const std::int64_t within = end_ % PeakIndex::kLevel1;
        if (within == 0 || end_ == start_) {
            pairs_.resize(pairs_.size() + step);
            ResetMinMax(pairs_.data() + pairs_.size() - step, channels_);
        }
        const std::int64_t n = std::min(count - at, PeakIndex::kLevel1 - within);
        fold(pairs_.data() + pairs_.size() - step, at, n);
        at += n;
        end_ += n;
    }
}

void PendingPeaks::AddFinite(const float* in, std::int64_t count, float* out) {
    AddWith(count, [&](float* acc, std::int64_t at, std::int64_t n) {
        float mn[file::kMaxChannels], mx[file::kMaxChannels];
        for (int c = 0; c < channels_; ++c) {
            mn[c] = acc[2 * c];
            mx[c] = acc[2 * c + 1];
        }
        const std::size_t offset = std::size_t(at) * std::size_t(channels_);
        FiniteFloatsMinMax(in + offset, std::size_t(n), channels_, out + offset, mn, mx);
        for (int c = 0; c < channels_; ++c) {
            acc[2 * c] = mn[c];
            acc[2 * c + 1] = mx[c];
        }
    });
}

void PeakIndex::CloseLevel1() {
    l1_.Append(cur1_.data(), cur1_.size());
    MergeMinMax(cur2_.data(), cur1_.data(), channels_);
    ResetMinMax(cur1_.data(), channels_);
    in1_ = 0;
    if (++in2_ == kLevel2 / kLevel1) CloseLevel2();
}

void PeakIndex::CloseLevel2() {
    l2_.Append(cur2_.data(), cur2_.size());
    ResetMinMax(cur2_.data(), channels_);
    in2_ = 0;
}

void PeakIndex::Finish() {
    if (in1_ > 0) CloseLevel1();
    if (in2_ > 0) CloseLevel2();
}

}  // namespace sonorith
