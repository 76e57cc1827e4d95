/*
 * Reads back the audio of one finished write session from its blocks in a shared storage file, and
 * answers peak queries for it. ForEachBlock binary-searches the frame-ordered block list and walks
 * the blocks that cover a range. The float Read, the 32-bit integer Read, ForEachRun and ReadRaw
 * all build on it. MinMax merges the stored level-2 and level-1 summaries and reads raw frames
 * only at unaligned edges, through ReadRaw and its optional cache. The destructor hands the file
 * ranges of the blocks and peak records back to the file unless the file goes away with it.
 */
#include "sonorith/core/Store.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "sonorith/core/FileFormat.h"
#include "sonorith/core/SampleBlocks.h"

namespace sonorith {
namespace {
// Hands contiguous (offset, bytes) ranges to `discard`, neighbours merged, so that
// whole file-system blocks between them can go.
template <class Discard>
void DiscardRanges(std::vector<std::pair<std::int64_t, std::int64_t>> ranges, Discard discard) {
    // Sorting by offset puts touching ranges next to each other. With (100,50), (150,30),
    // (300,10), the first two merge and the loop discards (100,80), then (300,10) after it.
    std::sort(ranges.begin(), ranges.end());
    // end starts at -1, so the first range never counts as a continuation and nothing is discarded
    // before it.
    std::int64_t start = 0, end = -1;
    for (const auto& [offset, bytes] : ranges) {
        if (offset != end) {
            if (end > start) discard(start, end - start);
            start = offset;
        }
        end = offset + bytes;
    }
    if (end > start) discard(start, end - start);
}
}  // namespace

Store::Store(std::shared_ptr<StorageFile> file, std::int32_t rate, int channels)
    : file_(std::move(file)), rate_(rate), channels_(channels), peaks_(channels) {}

Store::~Store() {
    // A recovered file and a store with no file get nothing given back.
    if (!file_ || file_->IsRecovered()) return;
    // The file goes with this store: holes punched into it first cost a closing document
    // seconds beside a busy disk (each waits for the file system's journal), for nothing.
    if (file_.use_count() == 1 && file_->FreedWithLastReference()) return;
    // Each block is discarded together with its header, which sits just before its payload. Silent
    // blocks have no bytes in the file.
    std::vector<std::pair<std::int64_t, std::int64_t>> blocks;
    blocks.reserve(blocks_.size());
    for (const BlockRef& b : blocks_) {
        if (b.payloadOffset == kSilentPayload) continue;
        const std::int64_t payload = std::int64_t(b.frames) * channels_ * std::int64_t(BytesPerSample(b.encoding));
        blocks.push_back({b.payloadOffset - std::int64_t(file::kBlockHeaderBytes),
                          std::int64_t(file::kBlockHeaderBytes) + payload});
    }
    StorageFile* f = file_.get();
    DiscardRanges(std::move(blocks), [f](std::int64_t at, std::int64_t n) { f->DiscardAudio(at, n); });
    DiscardRanges(std::move(peakRecords_), [f](std::int64_t at, std::int64_t n) { f->DiscardPeaks(at, n); });
}

void Store::AppendBlock(const BlockRef& block) {
    blocks_.push_back(block);
    // frames_ comes from the last appended block, so blocks must arrive in frame order for
    // Frames() and ForEachBlock's binary search to hold.
    frames_ = block.firstFrame + block.frames;
}

// Calls part(block, first frame within it, frames) for the blocks holding
// [first, first + count) in order; gives back how many frames at the end none holds.
template <class Part>
std::int64_t Store::ForEachBlock(std::int64_t first, std::int64_t count, Part part) const {
    // The block holding `first`: the last one starting at or before it.
    auto it = std::upper_bound(blocks_.begin(), blocks_.end(), first,
                               [](std::int64_t f, const BlockRef& b) { return f < b.firstFrame; });
    // Either there are no blocks or `first` lies before the first one; the whole count is then
    // reported as missing.
    if (it == blocks_.begin()) return count;
    // Only the first block can start part-way through. After it, `first` equals the next block's
    // firstFrame when blocks are contiguous. With blocks of 1000 frames at 0 and 1000, first=900
    // and count=300 give (block 0, 900, 100) and then (block 1, 0, 200).
    for (--it; count > 0 && it != blocks_.end(); ++it) {
        const std::int64_t within = first - it->firstFrame;
        const std::int64_t n = std::min<std::int64_t>(count, std::int64_t(it->frames) - within);
        part(*it, within, n);
        first += n;
        count -= n;
    }
    return count;
}

bool Store::Read(std::int64_t first, std::int64_t count, float* out) const {
    if (count <= 0) return true;
    bool ok = true;
    // Per-thread scratch space lets concurrent const reads share the store without sharing a
    // buffer.
    thread_local std::vector<unsigned char> raw;
    const std::size_t ch = std::size_t(channels_);
    const std::int64_t missing = ForEachBlock(first, count, [&](const BlockRef& b, std::int64_t within, std::int64_t n) {
        const std::size_t bps = BytesPerSample(b.encoding);
        const std::size_t samples = std::size_t(n) * ch;
        const std::int64_t offset = b.payloadOffset + within * std::int64_t(ch * bps);
        bool got;
        if (b.payloadOffset == kSilentPayload) {
            std::memset(out, 0, samples * sizeof(float));
            got = true;
        } else if (b.encoding == Encoding::Float32) {
            // Float32 payloads already have the output layout, so they are read straight into
            // `out`.
            got = file_->ReadAt(out, samples * 4, offset);
        } else {
            raw.resize(samples * bps);
            got = file_->ReadAt(raw.data(), raw.size(), offset);
            if (got) DecodeSamples(b.encoding, raw.data(), samples, out);
        }
        // A failed piece reads as silence and the walk goes on; only the result reports the
        // failure.
        if (!got) {
            std::memset(out, 0, samples * sizeof(float));
            ok = false;
        }
        out += samples;
    });
    // Frames past the last block read as zeros and count as a failure.
    if (missing > 0) {
        std::memset(out, 0, std::size_t(missing) * ch * sizeof(float));
        ok = false;
    }
    return ok;
}

bool Store::Read(std::int64_t first, std::int64_t count, std::int32_t* out) const {
    if (count <= 0) return true;
    bool ok = true;
    thread_local std::vector<float> floats;
    const std::size_t ch = std::size_t(channels_);
    const std::int64_t missing = ForEachBlock(first, count, [&](const BlockRef& b, std::int64_t within, std::int64_t n) {
        const std::size_t samples = std::size_t(n) * ch;
        bool got;
        // 32-bit integer blocks are copied as stored, with no round trip through floats.
        if (b.encoding == Encoding::Pcm32 && b.payloadOffset != kSilentPayload) {
            got = file_->ReadAt(out, samples * 4, b.payloadOffset + within * std::int64_t(ch * 4));
        } else {
            floats.resize(samples);
            // The float Read decodes every other encoding and silent blocks. It uses its own
            // scratch vector (raw), so `floats` is not overwritten during the call.
            got = Read(b.firstFrame + within, n, floats.data());
            FloatsToInt32(floats.data(), samples, out);
        }
        if (!got) {
            std::memset(out, 0, samples * sizeof(std::int32_t));
            ok = false;
        }
        out += samples;
    });
    if (missing > 0) {
        std::memset(out, 0, std::size_t(missing) * ch * sizeof(std::int32_t));
        ok = false;
    }
    return ok;
}

// The 16-bit samples are read straight into integers.
static_assert(std::endian::native == std::endian::little, "stored samples are little-endian");

bool Store::ForEachRun(std::int64_t first, std::int64_t end, const RunVisitor& visit) const {
    if (end <= first) return true;
    // The run pointers handed to `visit` point into these per-thread buffers. They stay valid only
    // until the next run or call on the same thread.
    thread_local std::vector<std::int16_t> pcm16;
    thread_local std::vector<float> floats;
    const std::size_t ch = std::size_t(channels_);
    bool ok = true;
    std::int64_t at = first;
    const std::int64_t missing = ForEachBlock(first, end - first, [&](const BlockRef& b, std::int64_t within, std::int64_t n) {
        const std::size_t samples = std::size_t(n) * ch;
        if (b.encoding == Encoding::Pcm16 && b.payloadOffset != kSilentPayload) {
            pcm16.resize(samples);
            if (!file_->ReadAt(pcm16.data(), samples * 2, b.payloadOffset + within * std::int64_t(ch * 2))) {
                std::fill(pcm16.begin(), pcm16.end(), std::int16_t(0));
                ok = false;
            }
            visit(at, n, StoredRun{pcm16.data(), nullptr});
        } else {
            floats.resize(samples);
            // Read comes first, so it runs even after an earlier failure.
            ok = Read(at, n, floats.data()) && ok;
            visit(at, n, StoredRun{nullptr, floats.data()});
        }
        at += n;
    });
    if (missing > 0) {
        // The uncovered tail goes to `visit` as zero floats.
        floats.assign(std::size_t(missing) * ch, 0.0f);
        visit(at, missing, StoredRun{nullptr, floats.data()});
        ok = false;
    }
    return ok;
}

void AccumulateRun(float* acc, const StoredRun& run, std::int64_t from, std::int64_t count, int channels) {
    // `from` counts frames, and the run holds channels samples per frame.
    const std::size_t at = std::size_t(from) * std::size_t(channels);
    if (run.pcm16)
        AccumulatePcm16(acc, run.pcm16 + at, count, channels);
    else
        AccumulateFrames(acc, run.floats + at, count, channels);
}

bool Store::ReadRaw(std::int64_t first, std::int64_t end, float* acc, PeakReadCache* cache) const {
    const std::int64_t K = PeakReadCache::kFrames;
    // The cache serves only ranges inside one K-frame region. With K=256, [300,400) lies in region
    // 256, because 300/256 and 399/256 are both 1.
    if (cache && first / K == (end - 1) / K) {
        const std::int64_t region = first / K * K;
        bool ok = true;
        if (cache->store != this || cache->first != region) {
            // The last region can be short: with 600 frames, region 512 holds 88.
            cache->count = std::min(K, frames_ - region);
            cache->frames.resize(std::size_t(cache->count) * channels_);
            ok = Read(region, cache->count, cache->frames.data());
            // A failed fill clears `store`, so the next query reads the region again instead of
            // reusing zeros.
            cache->store = ok ? this : nullptr;
            cache->first = region;
        }
        AccumulateFrames(acc, cache->frames.data() + std::size_t(first - region) * channels_, end - first, channels_);
        return ok;
    }
    std::vector<float> buffer(std::size_t(end - first) * channels_);
    const bool ok = Read(first, end - first, buffer.data());
    AccumulateFrames(acc, buffer.data(), end - first, channels_);
    return ok;
}

bool Store::MinMax(std::int64_t first, std::int64_t end, float* acc, PeakReadCache* cache) const {
    first = std::max<std::int64_t>(first, 0);
    end = std::min(end, frames_);
    if (first >= end) return true;
    const std::int64_t L1 = PeakIndex::kLevel1, L2 = PeakIndex::kLevel2;
    const int ch = channels_;
    // Summaries first; then the unaligned edges, read only where their level-1
    // bucket could still widen what the summaries gave.
    std::int64_t headEnd = std::min(end, (first + L1 - 1) / L1 * L1);
    std::int64_t tailStart = std::max(headEnd, end / L1 * L1);
    if (end == frames_) tailStart = end;  // the last bucket may be partial, and then covers the tail exactly
    std::int64_t f = headEnd;
    while (f < tailStart) {
        // A level-2 summary is used only when f is aligned to it, its span (capped at the store's
        // end) stays within tailStart, and it exists. Otherwise one level-1 bucket is merged.
        if (f % L2 == 0 && std::min(f + L2, frames_) <= tailStart && f / L2 < peaks_.Level2Count()) {
            MergeMinMax(acc, peaks_.Level2(f / L2), ch);
            f += L2;
        } else {
            MergeMinMax(acc, peaks_.Level1(f / L1), ch);
            f += L1;
        }
    }
    bool ok = true;
    // [a,b) lies inside a single level-1 bucket. If that bucket's min and max already fall within
    // acc on every channel, the raw frames cannot change acc and are not read.
    auto edge = [&](std::int64_t a, std::int64_t b) {
        if (a >= b) return;
        const float* bucket = peaks_.Level1(a / L1);
        bool couldWiden = false;
        for (int c = 0; c < ch && !couldWiden; ++c)
            couldWiden = bucket[2 * c] < acc[2 * c] || bucket[2 * c + 1] > acc[2 * c + 1];
        if (couldWiden) ok = ReadRaw(a, b, acc, cache) && ok;
    };
    edge(first, headEnd);
    edge(tailStart, end);
    return ok;
}

// Gives the header start of the first block, in frame order, that has bytes in the file.
std::int64_t Store::DataStart() const {
    for (const BlockRef& b : blocks_)
        if (b.payloadOffset != kSilentPayload) return b.payloadOffset - std::int64_t(file::kBlockHeaderBytes);
    return 0;
}

// Gives the payload end of the last block, in frame order, that has bytes in the file.
std::int64_t Store::DataEnd() const {
    for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it)
        if (it->payloadOffset != kSilentPayload)
            return it->payloadOffset + std::int64_t(it->frames) * channels_ * std::int64_t(BytesPerSample(it->encoding));
    return 0;
}

}  // namespace sonorith
