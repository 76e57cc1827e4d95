#include "platform/win/Text.h"
#include "sonorith/filters/MpegDecoder.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "sonorith/filters/Formats.h"
#include "sonorith/filters/WaveChunks.h"

namespace sonorith::filters {
namespace {
// A layer III decoder's own delay. Without an encoder's tag that states the delays
// it is dropped, as LAME's decoder does, so the audio starts where it was encoded.
constexpr std::int64_t kDecoderDelay = 529;

bool HasId3v1At(int fd, std::uint64_t at) {
    char tag[3];
    return ReadAt(fd, at, tag, 3) && std::memcmp(tag, "TAG", 3) == 0;
}
}  // namespace

MpegDecoder::~MpegDecoder() { Close(); }

void MpegDecoder::Close() {
    if (handle_) {
        mpg123_close(handle_);
        mpg123_delete(handle_);
        handle_ = nullptr;
    }
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

HRESULT MpegDecoder::Open(int fd, std::uint64_t window) {
    Close();
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    struct stat st{};
    if (fstat(fd, &st) != 0) return E_FAIL;
    const std::uint64_t fileSize = std::uint64_t(st.st_size);
    MpegWalk walk;
    if (!MpegWalkFrames(fd, fileSize, window, &walk)) return E_FAIL;
    const bool indexed = walk.indexed;
    // Of a stream whose format changes only the part before the change is read: the
    // decoder would go on in the first format and make noise of the rest.
    changed_ = walk.changed;
    change_ = walk.change;
    const std::uint64_t limit = changed_ ? change_.offset : fileSize;
    PlanParts(walk, limit);
    const bool whole = !changed_ && walk.skipped.empty() && walk.repaired.empty() && walk.rewritten.empty() &&
                       walk.lost.empty() && walk.start.first == walk.start.tagsEnd;
    pos_ = 0;
    limit_ = 0;
    for (const auto& part : parts_) limit_ += part.to - part.from;
    fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) return E_OUTOFMEMORY;
    if (lseek(fd_, 0, SEEK_SET) != 0) return E_FAIL;
    int error = 0;
    handle_ = mpg123_new(nullptr, &error);
    if (!handle_) return E_OUTOFMEMORY;
    mpg123_param(handle_, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
    // As far past other bytes as the file's first frame is looked for (MpegFirstFrame).
    mpg123_param(handle_, MPG123_RESYNC_LIMIT, 64 * 1024, 0.0);
    // The output format is fixed before the stream's first frame is read.
    mpg123_format_none(handle_);
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t i = 0; i < rateCount; ++i)
        mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (!whole) {
        if (mpg123_replace_reader_handle(handle_, ReadPart, SeekPart, nullptr) != MPG123_OK ||
            mpg123_open_handle(handle_, this) != MPG123_OK)
            return E_FAIL;
    } else if (mpg123_open_fd(handle_, fd_) != MPG123_OK) {
        return E_FAIL;
    }
    int encoding = 0;
    if (mpg123_getformat(handle_, &rate_, &channels_, &encoding) != MPG123_OK || rate_ <= 0 || channels_ < 1 ||
        encoding != MPG123_ENC_FLOAT_32)
        return E_FAIL;
    // Read once, while the stream stands at its start.
    tags_ = ReadTags();
    long encoderDelay = -1;
    double unused = 0;
    if (mpg123_getstate(handle_, MPG123_ENC_DELAY, &encoderDelay, &unused) != MPG123_OK) encoderDelay = -1;
    skip_ = encoderDelay < 0 ? kDecoderDelay : 0;
    const off_t stated = mpg123_length(handle_);
    // The walk above has seen every frame of the part read. Where the stream's frame index
    // counts the same frames (the index's own frame aside) and nothing follows that
    // libmpg123 could resync into, the stated length is exact and libmpg123's scan would
    // only walk the stream a second time to confirm it. Without an index, or with one
    // that no longer matches (a stream cut short or continued past noise), the scan
    // counts what is there.
    const bool trailingTagOnly = fileSize - walk.end == 128 && HasId3v1At(fd, walk.end);
    const bool walkedToTheEnd = walk.changed || walk.end == fileSize || trailingTagOnly;
    const bool counted = indexed && walkedToTheEnd && walk.frames > 0 &&
                         mpg123_framelength(handle_) == off_t(walk.frames - 1);
    if (!counted && mpg123_scan(handle_) != MPG123_OK) return E_FAIL;
    const off_t length = mpg123_length(handle_);
    if (length < 0) return E_FAIL;
    declared_ = indexed && stated >= 0 ? std::max<std::int64_t>(0, std::int64_t(stated) - skip_) : -1;
    // libmpg123 leaves the delays the encoder's tag states in place once the tag's
    // length no longer matches the stream (a file cut short): then they are dropped here.
    const off_t frames = mpg123_framelength(handle_);
    const int perFrame = mpg123_spf(handle_);
    if (encoderDelay >= 0 && frames > 0 && perFrame > 0 && length == frames * perFrame)
        skip_ = encoderDelay + kDecoderDelay;
    frames_ = std::max<std::int64_t>(0, std::int64_t(length) - skip_);
    return Rewind();
}

void MpegDecoder::PlanParts(const MpegWalk& walk, std::uint64_t limit) {
    // libmpg123 reads the stream without the other bytes the walk passed over, before
    // the first frame and between frames: it would take a stray header in them for a
    // frame, or give up on them. A damaged header is read as the stream gives it, and a
    // frame of silence of the stream's kind (no audio coded in it) stands for each lost
    // frame, so that libmpg123 counts the frames the stream has.
    struct Edit {
        std::uint64_t from, to;
        std::vector<unsigned char> bytes;
    };
    std::vector<Edit> edits;
    for (const auto& [from, to] : walk.skipped) edits.push_back({from, to, {}});
    for (const MpegRepair& r : walk.repaired) edits.push_back({r.offset, r.offset + 4, {r.header, r.header + 4}});
    for (const auto& [at, bytes] : walk.rewritten) edits.push_back({at, at + bytes.size(), bytes});
    const std::size_t silentBytes = walk.silentBytes;
    for (const MpegHole& hole : walk.lost) {
        std::vector<unsigned char> frames(silentBytes * std::size_t(hole.frames), 0);
        for (std::int64_t i = 0; i < hole.frames; ++i)
            std::memcpy(frames.data() + std::size_t(i) * silentBytes, walk.silentHeader, 4);
        edits.push_back({hole.from, hole.to, std::move(frames)});
    }
    std::sort(edits.begin(), edits.end(), [](const Edit& x, const Edit& y) { return x.from < y.from; });
    parts_.clear();
    if (walk.start.tagsEnd > 0) parts_.push_back({0, walk.start.tagsEnd, {}});
    std::uint64_t from = walk.start.first;
    for (Edit& e : edits) {
        if (e.from >= limit || e.from < from) continue;
        if (e.from > from) parts_.push_back({from, e.from, {}});
        if (!e.bytes.empty()) parts_.push_back({0, e.bytes.size(), std::move(e.bytes)});
        from = e.to;
    }
    if (from < limit) parts_.push_back({from, limit, {}});
    // The frames whose audio is silence, by libmpg123's count (lost ones counted in).
    silenced_.clear();
    std::int64_t added = 0;
    std::size_t h = 0;
    // A hole's frames, and the frame after it where that one's audio began in them.
    auto silenceHole = [&] {
        const MpegHole& hole = walk.lost[h++];
        const std::int64_t from = hole.audioFrame + added;
        silenced_.emplace_back(from, from + hole.frames + (hole.reservoir ? 1 : 0));
        added += hole.frames;
    };
    for (const MpegRepair& r : walk.repaired) {
        while (h < walk.lost.size() && walk.lost[h].from < r.offset) silenceHole();
        if (r.audioFrame >= 0) silenced_.emplace_back(r.audioFrame + added, r.audioFrame + added + 1);
    }
    while (h < walk.lost.size()) silenceHole();
}

bool MpegDecoder::Silenced(std::int64_t frame) const {
    for (const auto& [from, to] : silenced_)
        if (frame >= from && frame < to) return true;
    return false;
}

void MpegDecoder::NoteDamage(std::int64_t at, std::int64_t frames) {
    if (frames <= 0) return;
    if (at != lastDamageEnd_) {
        ++damage_.spans;
        if (damage_.first < 0) damage_.first = at;
        if (damage_.places.size() < TolerantDecoder::Damage::kMaxPlaces) damage_.places.emplace_back(at, 0);
    }
    if (!damage_.places.empty() && damage_.places.back().first + damage_.places.back().second == at)
        damage_.places.back().second += frames;
    damage_.frames += frames;
    lastDamageEnd_ = at + frames;
}

mpg123_ssize_t MpegDecoder::ReadPart(void* self, void* buffer, std::size_t size) {
    auto& d = *static_cast<MpegDecoder*>(self);
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    std::uint64_t partStart = 0;
    for (const Part& part : d.parts_) {
        const std::uint64_t length = part.to - part.from;
        if (done < size && d.pos_ < partStart + length && d.pos_ >= partStart) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(size - done, partStart + length - d.pos_));
            if (!part.bytes.empty()) std::memcpy(out + done, part.bytes.data() + (d.pos_ - partStart), n);
            else if (!ReadAt(d.fd_, part.from + (d.pos_ - partStart), out + done, n)) return -1;
            d.pos_ += n;
            done += n;
        }
        partStart += length;
    }
    return mpg123_ssize_t(done);
}

off_t MpegDecoder::SeekPart(void* self, off_t offset, int whence) {
    auto& d = *static_cast<MpegDecoder*>(self);
    const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? std::int64_t(d.pos_) : std::int64_t(d.limit_);
    const std::int64_t to = base + std::int64_t(offset);
    if (to < 0) return -1;
    d.pos_ = std::uint64_t(to);
    return off_t(to);
}

Tags MpegDecoder::ReadTags() {
    Tags tags;
    mpg123_id3v1* v1 = nullptr;
    mpg123_id3v2* v2 = nullptr;
    if (!handle_ || !(mpg123_meta_check(handle_) & MPG123_ID3) || mpg123_id3(handle_, &v1, &v2) != MPG123_OK)
        return tags;
    auto text = [](const mpg123_string* s2, const char* s1, std::size_t n1) {
        std::string t;
        if (s2 && s2->p && s2->fill) t.assign(s2->p, strnlen(s2->p, s2->fill));
        if (t.empty() && s1) {
            t = win::TrimEnd(std::string_view(s1, strnlen(s1, n1)), " ");
        }
        return wav::DecodeText(t);
    };
    tags.title = text(v2 ? v2->title : nullptr, v1 ? v1->title : nullptr, sizeof v1->title);
    tags.artist = text(v2 ? v2->artist : nullptr, v1 ? v1->artist : nullptr, sizeof v1->artist);
    tags.album = text(v2 ? v2->album : nullptr, v1 ? v1->album : nullptr, sizeof v1->album);
    tags.year = text(v2 ? v2->year : nullptr, v1 ? v1->year : nullptr, sizeof v1->year);
    tags.genre = text(v2 ? v2->genre : nullptr, nullptr, 0);
    return tags;
}

HRESULT MpegDecoder::Rewind() {
    if (!handle_) return E_UNEXPECTED;
    if (mpg123_seek(handle_, 0, SEEK_SET) < 0) return E_FAIL;
    toSkip_ = skip_;
    pending_ = nullptr;
    pendingFrames_ = 0;
    out_ = 0;
    damage_ = TolerantDecoder::Damage{};
    lastDamageEnd_ = -1;
    return S_OK;
}

std::int64_t MpegDecoder::Read(float* out, std::int64_t count) {
    if (!handle_ || count <= 0) return 0;
    const std::size_t frameBytes = sizeof(float) * std::size_t(channels_);
    std::int64_t got = 0;
    while (got < count) {
        if (pendingFrames_ == 0) {
            // One frame at a time, so that each is known by its number.
            off_t frame = 0;
            unsigned char* audio = nullptr;
            std::size_t bytes = 0;
            const int rc = mpg123_decode_frame(handle_, &frame, &audio, &bytes);
            if (rc == MPG123_NEW_FORMAT) continue;
            if (rc == MPG123_DONE) break;
            if (rc != MPG123_OK) return got > 0 ? got : -1;
            pending_ = reinterpret_cast<const float*>(audio);
            pendingFrames_ = std::int64_t(bytes / frameBytes);
            pendingSilent_ = Silenced(std::int64_t(frame));
            // The decoder's delay at the start of an untagged stream.
            const std::int64_t drop = std::min(toSkip_, pendingFrames_);
            toSkip_ -= drop;
            pendingFrames_ -= drop;
            pending_ += drop * channels_;
            continue;
        }
        const std::int64_t n = std::min(pendingFrames_, count - got);
        if (pendingSilent_) {
            std::fill_n(out + got * channels_, n * channels_, 0.0f);
            NoteDamage(out_, n);
        } else {
            std::copy(pending_, pending_ + n * channels_, out + got * channels_);
        }
        pending_ += n * channels_;
        pendingFrames_ -= n;
        got += n;
        out_ += n;
    }
    return got;
}

}  // namespace sonorith::filters
