// MPEG audio decoded by libmpg123. The stream's frame headers are walked once when it is
// opened (for a change of format, and to check its frame index against what is there),
// and libmpg123 scans it whole where no index states its length, so the length is exact
// also for files without one (VBR files of older encoders, streams, cut files), where the
// first frame's bitrate says little about the rest.
#pragma once

#include <cstdint>
#include <sys/types.h>

#include <utility>
#include <vector>

#include "platform/win/ComTypes.h"
#include "sonorith/filters/Extras.h"
#include "sonorith/filters/Formats.h"
#include "sonorith/filters/TolerantDecoder.h"

struct mpg123_handle_struct;

namespace sonorith::filters {

class MpegDecoder {
public:
    MpegDecoder() = default;
    MpegDecoder(const MpegDecoder&) = delete;
    MpegDecoder& operator=(const MpegDecoder&) = delete;
    ~MpegDecoder();

    // Reads the stream on a duplicate of `fd`, its first frame looked for as far as
    // `window` past its tags (MpegFirstFrame). E_FAIL when it holds no MPEG audio.
    HRESULT Open(int fd, std::uint64_t window);
    long Rate() const { return rate_; }
    int Channels() const { return channels_; }
    // The frames a decoding gives.
    std::int64_t Frames() const { return frames_; }
    // The frames the stream's frame index (Xing, Info, VBRI) states; -1 without one.
    std::int64_t DeclaredFrames() const { return declared_; }
    // Where the stream's format changes (only the part before is read); null where it does not.
    const MpegChange* FormatChange() const { return changed_ ? &change_ : nullptr; }
    // What the last reading put silence in place of: frames lost in a hole, frames whose
    // headers were damaged, and a frame after a hole whose audio began in it.
    const TolerantDecoder::Damage& Damaged() const { return damage_; }
    // The ID3 tags (version 2 before version 1).
    const Tags& GetTags() const { return tags_; }
    // To the start again.
    HRESULT Rewind();
    // Up to `count` interleaved float frames into `out`: the number read, 0 at the end,
    // -1 on a decoding error.
    std::int64_t Read(float* out, std::int64_t count);

private:
    void Close();
    Tags ReadTags();
    // libmpg123's reading of the parts of the file that hold the stream.
    static long ReadPart(void* self, void* buffer, std::size_t size);
    static off_t SeekPart(void* self, off_t offset, int whence);
    // The parts of the file libmpg123 reads and the bytes that stand in for others:
    // repaired headers, frames of silence in place of lost ones.
    void PlanParts(const MpegWalk& walk, std::uint64_t limit);
    bool Silenced(std::int64_t frame) const;
    void NoteDamage(std::int64_t at, std::int64_t frames);

    mpg123_handle_struct* handle_ = nullptr;
    int fd_ = -1;
    long rate_ = 0;
    int channels_ = 0;
    std::int64_t frames_ = 0;
    std::int64_t declared_ = -1;
    std::int64_t skip_ = 0;     // decoder delay dropped at the start of an untagged stream
    std::int64_t toSkip_ = 0;
    Tags tags_;
    bool changed_ = false;
    MpegChange change_;
    // The parts of the file libmpg123 reads (from, to; or the bytes in their place), their
    // length, and where its reading stands.
    struct Part {
        std::uint64_t from = 0, to = 0;
        std::vector<unsigned char> bytes;
    };
    std::vector<Part> parts_;
    std::uint64_t limit_ = 0, pos_ = 0;
    // The frames (by libmpg123's count) whose audio is silence: from, to.
    std::vector<std::pair<std::int64_t, std::int64_t>> silenced_;
    // The frame libmpg123 decoded last, what of it is still to hand out, and whether as silence.
    const float* pending_ = nullptr;
    std::int64_t pendingFrames_ = 0;
    bool pendingSilent_ = false;
    std::int64_t out_ = 0;  // frames handed out since the start
    TolerantDecoder::Damage damage_;
    std::int64_t lastDamageEnd_ = -1;
};

}  // namespace sonorith::filters
