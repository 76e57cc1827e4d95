// The audio of one finished write session: a run of immutable blocks in a storage
// file, with its peak index. Shared read-only by every wave that refers to it; when
// the last reference goes, its blocks and peak records are given back to the file
// system (nothing can read them any more).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sonorith/core/Format.h"
#include "sonorith/core/Peaks.h"
#include "sonorith/core/StorageFile.h"

namespace sonorith {

// The payload offset of a block that is not in the file: the frames of a damaged block
// of a recovered file, which read as silence.
constexpr std::int64_t kSilentPayload = -1;

struct BlockRef {
    std::int64_t firstFrame;
    std::int64_t payloadOffset;  // or kSilentPayload
    std::uint32_t frames;
    Encoding encoding;
};

// The decoded level-1 bucket that a peak query last read for an unaligned edge: the
// end of one block and the start of the next mostly fall into the same bucket.
// One per query, never shared between threads.
struct PeakReadCache {
    static constexpr std::int64_t kFrames = 256;
    const void* store = nullptr;
    std::int64_t first = -1;
    std::int64_t count = 0;
    std::vector<float> frames;
};

// Stored frames handed on without a float copy where the encoding allows: 16-bit
// blocks as they are stored (v reads as v / 32768), the others as floats.
struct StoredRun {
    const std::int16_t* pcm16 = nullptr;
    const float* floats = nullptr;
};
// Folds `count` frames of a run from frame `from` on into an accumulator of
// channels × (min, max).
void AccumulateRun(float* acc, const StoredRun& run, std::int64_t from, std::int64_t count, int channels);

// A file that holds a store's frames exactly as the store does: 16-bit frames read
// straight from its bytes (a WAVE file's data chunk), from `offset` on. While the file
// stays as it was, it keeps them on the disk, so an edit journal can name them there
// before the storage's own copy is written back.
struct StoreOrigin {
    std::string path;
    std::int64_t offset = 0;
    std::int64_t frames = 0;
    // How the file was when the frames were read: a file changed since is not theirs.
    std::int64_t fileSize = 0;
    std::int64_t modifiedNs = 0;
    std::uint32_t crc = 0;  // of the frames' bytes
};

class Store {
public:
    Store(std::shared_ptr<StorageFile> file, std::int32_t rate, int channels);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    int Channels() const { return channels_; }
    std::int32_t Rate() const { return rate_; }
    std::int64_t Frames() const { return frames_; }
    const std::shared_ptr<StorageFile>& File() const { return file_; }
    const PeakIndex& Peaks() const { return peaks_; }
    // Which write session of its file the store is: with the file, what names it on disk.
    std::uint32_t Session() const { return session_; }
    // Where its first block in the file starts and its last ends (both 0 when none is
    // in the file).
    std::int64_t DataStart() const;
    std::int64_t DataEnd() const;
    // The file its frames were read from as they are, or null.
    const StoreOrigin* Origin() const { return origin_.get(); }

    // Frames [first, first + count), which must lie inside the store. False on an I/O
    // error (the frames concerned read as 0.0).
    bool Read(std::int64_t first, std::int64_t count, float* out) const;
    // The same as 32-bit integers (v for v / 2^31): 32-bit integer blocks as they are
    // stored, the others as their floats convert.
    bool Read(std::int64_t first, std::int64_t count, std::int32_t* out) const;
    // Hands frames [first, end), which must lie inside the store, to visit(frame, count,
    // run), a stored block's part at a time. False on an I/O error (those frames go on
    // as 0.0).
    using RunVisitor = std::function<void(std::int64_t frame, std::int64_t count, const StoredRun& run)>;
    bool ForEachRun(std::int64_t first, std::int64_t end, const RunVisitor& visit) const;
    // Folds [first, end) into an accumulator of channels × (min, max).
    bool MinMax(std::int64_t first, std::int64_t end, float* acc, PeakReadCache* cache = nullptr) const;

    // Building, before the store is shared.
    void AppendBlock(const BlockRef& block);
    void AttachFile(std::shared_ptr<StorageFile> file) { file_ = std::move(file); }
    void SetSession(std::uint32_t session) { session_ = session; }
    void SetOrigin(std::shared_ptr<const StoreOrigin> origin) { origin_ = std::move(origin); }
    // A record of this store's peaks in the file's peak file.
    void AddPeakRecord(std::int64_t offset, std::int64_t bytes) { peakRecords_.push_back({offset, bytes}); }
    PeakIndex& MutablePeaks() { return peaks_; }
    // Frames [first, first + count) are silence in place of damaged blocks (recovery).
    void AddMissing(std::int64_t first, std::int64_t count) { missing_.push_back({first, count}); }
    // Those spans as (first frame, frames), in order.
    const std::vector<std::pair<std::int64_t, std::int64_t>>& Missing() const { return missing_; }

private:
    template <class Part>
    std::int64_t ForEachBlock(std::int64_t first, std::int64_t count, Part part) const;
    bool ReadRaw(std::int64_t first, std::int64_t end, float* acc, PeakReadCache* cache) const;
    std::shared_ptr<StorageFile> file_;
    std::int32_t rate_;
    int channels_;
    std::int64_t frames_ = 0;
    std::uint32_t session_ = 0;
    std::vector<BlockRef> blocks_;
    std::vector<std::pair<std::int64_t, std::int64_t>> peakRecords_;  // offset, bytes
    std::vector<std::pair<std::int64_t, std::int64_t>> missing_;
    std::shared_ptr<const StoreOrigin> origin_;
    PeakIndex peaks_;
};

}  // namespace sonorith
