// Decoders that read past damaged parts of a file as the reference decoders do
// (libFLAC's, libvorbisfile's): a frame whose check fails or a page that was lost
// becomes silence of its length at its place, found from the positions the stream
// states, and is recorded. libsndfile stops at the first such fault instead.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "platform/win/ComTypes.h"
#include "sonorith/filters/Formats.h"

namespace sonorith::filters {

class TolerantDecoder {
public:
    // What the decoding so far could not read: the spans of silence put in its place.
    struct Damage {
        std::int64_t spans = 0;
        std::int64_t first = -1;  // where the first begins
        std::int64_t frames = 0;  // all of them together
        // The first kMaxPlaces spans: where each begins and its frames.
        std::vector<std::pair<std::int64_t, std::int64_t>> places;
        static constexpr std::size_t kMaxPlaces = 16;
    };

    TolerantDecoder() = default;
    TolerantDecoder(const TolerantDecoder&) = delete;
    TolerantDecoder& operator=(const TolerantDecoder&) = delete;
    virtual ~TolerantDecoder();

    // Reads the stream's headers on a duplicate of `fd`. E_FAIL when it is not of the kind.
    virtual HRESULT Open(int fd) = 0;
    long Rate() const { return rate_; }
    int Channels() const { return channels_; }
    // Reading goes on at `frame`; 0 also forgets the damage found.
    HRESULT Seek(std::int64_t frame);
    // Up to `count` interleaved float frames into `out`: the number read, 0 at the end,
    // -1 on a fault it cannot read past.
    std::int64_t Read(float* out, std::int64_t count);
    const Damage& Damaged() const { return damage_; }
    // The frames of lost audio a reading puts before what the stream's library counts.
    virtual std::int64_t LostAtStart() const { return 0; }
    // Whether the stream's end is in the file (a stream cut short lacks it).
    virtual bool EndFound() const { return true; }
    // Where the stream's format changes (streams joined by `cat`): only the part before is
    // read. Null where it does not.
    virtual const MpegChange* FormatChange() const { return nullptr; }

protected:
    // Decodes the next piece into the queue (Queue…); false at the end or on a fault
    // (`fault` tells which).
    virtual bool DecodeMore(bool* fault) = 0;
    virtual HRESULT SeekTo(std::int64_t frame) = 0;

    // Planar samples scaled by `scale`, as the frames from `next_` on.
    template <class Sample>
    void QueueAudio(const Sample* const* planes, std::int64_t frames, float scale) {
        if (frames <= 0) return;
        Segment s;
        s.audio.resize(std::size_t(frames) * std::size_t(channels_));
        for (int c = 0; c < channels_; ++c)
            for (std::int64_t i = 0; i < frames; ++i)
                s.audio[std::size_t(i) * std::size_t(channels_) + std::size_t(c)] = float(planes[c][i]) * scale;
        queue_.push_back(std::move(s));
        next_ += frames;
    }
    // Interleaved frames, as the frames from `next_` on.
    void QueueInterleaved(std::vector<float>&& audio);
    // Silence for what could not be read, as the frames from `next_` on.
    void QueueSilence(std::int64_t frames);
    // Whether a gap the stream's positions state can be lost audio: a damaged
    // position may claim hours.
    bool Plausible(std::int64_t gap) const { return gap > 0 && gap <= std::int64_t(rate_) * kMaxGapSeconds; }
    // Records frames from `at` as damage that already sits in the queue.
    void NoteDamage(std::int64_t at, std::int64_t frames);

    // Reads through a duplicate of `fd` from here on (fd_, size_, pos_).
    HRESULT TakeFile(int fd);

    int fd_ = -1;
    std::uint64_t size_ = 0, pos_ = 0;
    static constexpr int kMaxGapSeconds = 60;

    long rate_ = 0;
    int channels_ = 0;
    std::int64_t stated_ = -1;
    std::int64_t next_ = 0;  // the position of the next frame queued

private:
    struct Segment {
        std::int64_t silence = 0;  // frames of silence, or else
        std::vector<float> audio;  // interleaved frames
        std::size_t used = 0;      // samples of `audio` handed out
    };
    std::deque<Segment> queue_;
    Damage damage_;
    std::int64_t lastEnd_ = -1;  // the end of the last span, to join a span that continues it
};

std::unique_ptr<TolerantDecoder> MakeFlacDecoder();
// Its reads see `patches` laid over the file (OggHeadersWhole).
std::unique_ptr<TolerantDecoder> MakeVorbisDecoder(std::vector<BytePatch> patches = {});

}  // namespace sonorith::filters
