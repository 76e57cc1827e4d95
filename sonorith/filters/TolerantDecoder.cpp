#include "sonorith/filters/TolerantDecoder.h"

#include <FLAC/stream_decoder.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "sonorith/filters/Formats.h"

namespace sonorith::filters {

TolerantDecoder::~TolerantDecoder() {
    if (fd_ >= 0) close(fd_);
}

HRESULT TolerantDecoder::TakeFile(int fd) {
    struct stat st{};
    if (fstat(fd, &st) != 0) return E_FAIL;
    size_ = std::uint64_t(st.st_size);
    fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return fd_ >= 0 ? S_OK : E_OUTOFMEMORY;
}

HRESULT TolerantDecoder::Seek(std::int64_t frame) {
    queue_.clear();
    next_ = frame;
    if (frame == 0) {
        damage_ = Damage{};
        lastEnd_ = -1;
    }
    return SeekTo(frame);
}

std::int64_t TolerantDecoder::Read(float* out, std::int64_t count) {
    std::int64_t got = 0;
    const std::size_t channels = std::size_t(channels_);
    while (got < count) {
        if (queue_.empty()) {
            bool fault = false;
            if (DecodeMore(&fault)) continue;
            if (fault && got == 0) return -1;
            break;
        }
        Segment& s = queue_.front();
        if (s.silence > 0) {
            const std::int64_t n = std::min(s.silence, count - got);
            std::fill_n(out + std::size_t(got) * channels, std::size_t(n) * channels, 0.0f);
            s.silence -= n;
            got += n;
            if (s.silence == 0) queue_.pop_front();
            continue;
        }
        const std::int64_t left = std::int64_t((s.audio.size() - s.used) / channels);
        const std::int64_t n = std::min(left, count - got);
        std::memcpy(out + std::size_t(got) * channels, s.audio.data() + s.used, std::size_t(n) * channels * sizeof(float));
        s.used += std::size_t(n) * channels;
        got += n;
        if (s.used >= s.audio.size()) queue_.pop_front();
    }
    return got;
}

void TolerantDecoder::QueueSilence(std::int64_t frames) {
    if (frames <= 0) return;
    Segment s;
    s.silence = frames;
    queue_.push_back(std::move(s));
    NoteDamage(next_, frames);
    next_ += frames;
}

void TolerantDecoder::QueueInterleaved(std::vector<float>&& audio) {
    if (audio.empty()) return;
    Segment s;
    s.audio = std::move(audio);
    next_ += std::int64_t(s.audio.size() / std::size_t(channels_));
    queue_.push_back(std::move(s));
}

void TolerantDecoder::NoteDamage(std::int64_t at, std::int64_t frames) {
    if (frames <= 0) return;
    if (at != lastEnd_) {
        ++damage_.spans;
        if (damage_.first < 0) damage_.first = at;
        if (damage_.places.size() < Damage::kMaxPlaces) damage_.places.emplace_back(at, 0);
    }
    if (!damage_.places.empty() && damage_.places.back().first + damage_.places.back().second == at)
        damage_.places.back().second += frames;
    damage_.frames += frames;
    lastEnd_ = at + frames;
}

namespace {

constexpr int kMaxTolerantChannels = 64;

// ---- FLAC ----

// A FLAC frame header as the frame states it.
struct FlacFrameHeader {
    bool sampleNumbered = false;  // else numbered by frames
    std::uint64_t number = 0;
    unsigned blocksize = 0;
    unsigned channels = 0;
};

// The frame header at `p` (`n` bytes available), checked against its CRC-8.
bool ParseFlacFrameHeader(const unsigned char* p, std::size_t n, FlacFrameHeader* h) {
    if (n < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8) return false;
    h->sampleNumbered = (p[1] & 1) != 0;
    const unsigned sizeCode = p[2] >> 4, rateCode = p[2] & 0x0F;
    if (sizeCode == 0 || rateCode == 15 || (p[3] >> 4) > 10 || (p[3] & 1)) return false;
    std::size_t at = 4;
    // The number in UTF-8's coding: up to 36 bits in up to seven bytes.
    unsigned extra = 0;
    std::uint64_t v = p[at];
    if (!(v & 0x80)) {
    } else if ((v & 0xE0) == 0xC0) {
        extra = 1, v &= 0x1F;
    } else if ((v & 0xF0) == 0xE0) {
        extra = 2, v &= 0x0F;
    } else if ((v & 0xF8) == 0xF0) {
        extra = 3, v &= 0x07;
    } else if ((v & 0xFC) == 0xF8) {
        extra = 4, v &= 0x03;
    } else if ((v & 0xFE) == 0xFC) {
        extra = 5, v &= 0x01;
    } else if (v == 0xFE && h->sampleNumbered) {
        extra = 6, v = 0;
    } else {
        return false;
    }
    ++at;
    for (unsigned i = 0; i < extra; ++i, ++at) {
        if (at >= n || (p[at] & 0xC0) != 0x80) return false;
        v = (v << 6) | (p[at] & 0x3F);
    }
    h->number = v;
    const std::size_t sizeBytes = sizeCode == 6 ? 1 : sizeCode == 7 ? 2 : 0;
    const std::size_t rateBytes = rateCode == 12 ? 1 : rateCode == 13 || rateCode == 14 ? 2 : 0;
    if (at + sizeBytes + rateBytes >= n) return false;
    if (sizeCode == 1) h->blocksize = 192;
    else if (sizeCode <= 5) h->blocksize = 576u << (sizeCode - 2);
    else if (sizeCode == 6) h->blocksize = unsigned(p[at]) + 1;
    else if (sizeCode == 7) h->blocksize = (unsigned(p[at]) << 8 | p[at + 1]) + 1;
    else h->blocksize = 256u << (sizeCode - 8);
    at += sizeBytes + rateBytes;
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < at; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) crc = std::uint8_t(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    const unsigned assignment = p[3] >> 4;
    h->channels = assignment < 8 ? assignment + 1 : 2;
    return crc == p[at];
}

class FlacDecoder final : public TolerantDecoder {
public:
    ~FlacDecoder() override {
        if (decoder_) FLAC__stream_decoder_delete(decoder_);
    }

    HRESULT Open(int fd) override {
        if (HRESULT hr = TakeFile(fd); FAILED(hr)) return hr;
        decoder_ = FLAC__stream_decoder_new();
        if (!decoder_) return E_OUTOFMEMORY;
        FLAC__stream_decoder_set_md5_checking(decoder_, false);
        if (FLAC__stream_decoder_init_stream(decoder_, OnRead, OnSeek, OnTell, OnLength, OnEof, OnWrite, OnMetadata,
                                             OnError, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return E_FAIL;
        if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder_) || !haveInfo_) return E_FAIL;
        FLAC__uint64 at = 0;
        FLAC__stream_decoder_get_decode_position(decoder_, &at);
        framesAt_ = nextFrameAt_ = at;
        // libFLAC numbers the frames of a stream numbered by frames with the block size
        // STREAMINFO states, and encoders state a minimum that counts the short last
        // block: unless the first frame confirms that size, each frame is placed by its
        // own header, and libFLAC cannot seek.
        unsigned char head[16];
        FlacFrameHeader first;
        const bool parsed = at + sizeof head <= size_ && ReadAt(fd_, at, head, sizeof head) &&
                            ParseFlacFrameHeader(head, sizeof head, &first);
        ownNumbers_ = parsed ? !first.sampleNumbered && (fixedBlock_ == 0 || first.blocksize != fixedBlock_)
                             : fixedBlock_ == 0;
        return S_OK;
    }

protected:
    bool DecodeMore(bool* fault) override {
        const std::int64_t before = next_;
        while (next_ == before) {
            if (FLAC__stream_decoder_get_state(decoder_) == FLAC__STREAM_DECODER_END_OF_STREAM) {
                // Frames that could not be read at the end: damage where a frame was found
                // there and failed its checks, not a file cut short. More than a frame's
                // worth missing is frames the file does not hold: it ends early.
                if (!frameFaultSeen_ || stated_ <= next_ || !Plausible(stated_ - next_) ||
                    stated_ - next_ > std::int64_t(std::max(maxBlock_, seenBlock_)))
                    return false;
                errorSeen_ = frameFaultSeen_ = false;
                QueueSilence(stated_ - next_);
                return true;
            }
            if (!FLAC__stream_decoder_process_single(decoder_)) {
                *fault = true;
                return false;
            }
        }
        return true;
    }

    HRESULT SeekTo(std::int64_t frame) override {
        errorSeen_ = frameFaultSeen_ = false;
        if (frame == 0) {
            // From the start, as when opened (a seek would not pass a damaged first frame).
            if (!FLAC__stream_decoder_reset(decoder_) || !FLAC__stream_decoder_process_until_end_of_metadata(decoder_))
                return E_FAIL;
            nextFrameAt_ = framesAt_;
            commonBlock_ = 0;
            return S_OK;
        }
        if (ownNumbers_) return E_FAIL;
        seeking_ = true;
        const bool ok = FLAC__stream_decoder_seek_absolute(decoder_, FLAC__uint64(frame));
        seeking_ = false;
        errorSeen_ = false;
        if (!ok) {
            if (FLAC__stream_decoder_get_state(decoder_) == FLAC__STREAM_DECODER_SEEK_ERROR)
                FLAC__stream_decoder_flush(decoder_);
            return E_FAIL;
        }
        return S_OK;
    }

private:
    static FlacDecoder& Self(void* client) { return *static_cast<FlacDecoder*>(client); }

    static FLAC__StreamDecoderReadStatus OnRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                void* client) {
        FlacDecoder& d = Self(client);
        const std::size_t want = *bytes;
        *bytes = 0;
        if (d.pos_ >= d.size_) return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        const std::size_t n = std::size_t(std::min<std::uint64_t>(want, d.size_ - d.pos_));
        if (!ReadAt(d.fd_, d.pos_, buffer, n)) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        d.pos_ += n;
        *bytes = n;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    static FLAC__StreamDecoderSeekStatus OnSeek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client) {
        FlacDecoder& d = Self(client);
        if (offset > d.size_) return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        d.pos_ = offset;
        return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    }
    static FLAC__StreamDecoderTellStatus OnTell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client) {
        *offset = Self(client).pos_;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    static FLAC__StreamDecoderLengthStatus OnLength(const FLAC__StreamDecoder*, FLAC__uint64* length, void* client) {
        *length = Self(client).size_;
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }
    static FLAC__bool OnEof(const FLAC__StreamDecoder*, void* client) { return Self(client).pos_ >= Self(client).size_; }

    static void OnMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* meta, void* client) {
        FlacDecoder& d = Self(client);
        if (meta->type != FLAC__METADATA_TYPE_STREAMINFO || d.haveInfo_) return;
        const FLAC__StreamMetadata_StreamInfo& info = meta->data.stream_info;
        if (info.channels < 1 || info.channels > kMaxTolerantChannels || info.sample_rate == 0 || info.bits_per_sample < 4 ||
            info.bits_per_sample > 32)
            return;
        d.haveInfo_ = true;
        d.rate_ = long(info.sample_rate);
        d.channels_ = int(info.channels);
        d.bits_ = info.bits_per_sample;
        d.fixedBlock_ = info.min_blocksize == info.max_blocksize ? info.max_blocksize : 0;
        d.maxBlock_ = std::max(info.max_blocksize, 16u);
        d.stated_ = info.total_samples > 0 ? std::int64_t(info.total_samples) : -1;
        d.scale_ = float(std::ldexp(1.0, -int(info.bits_per_sample - 1)));
    }

    static void OnError(const FLAC__StreamDecoder* decoder, FLAC__StreamDecoderErrorStatus status, void* client) {
        FlacDecoder& d = Self(client);
        // A frame read into and found wrong; a file cut short loses the sync right after
        // its last frame's header instead.
        FLAC__uint64 at = 0;
        const bool inside = !d.errorSeen_ && FLAC__stream_decoder_get_decode_position(decoder, &at) &&
                            at > d.nextFrameAt_ + kHeaderBytes;
        if (status != FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC || inside) d.frameFaultSeen_ = true;
        d.errorSeen_ = true;
    }

    static FLAC__StreamDecoderWriteStatus OnWrite(const FLAC__StreamDecoder* decoder, const FLAC__Frame* frame,
                                                  const FLAC__int32* const buffer[], void* client) {
        FlacDecoder& d = Self(client);
        const FLAC__FrameHeader& h = frame->header;
        if (int(h.channels) != d.channels_ || h.bits_per_sample != d.bits_) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        d.seenBlock_ = std::max(d.seenBlock_, h.blocksize);
        std::int64_t start = h.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                                 ? std::int64_t(h.number.sample_number)
                                 : std::int64_t(h.number.frame_number) * std::int64_t(d.fixedBlock_ ? d.fixedBlock_ : h.blocksize);
        FLAC__uint64 end = 0;
        FLAC__stream_decoder_get_decode_position(decoder, &end);
        const std::uint64_t from = std::exchange(d.nextFrameAt_, end);
        if (d.ownNumbers_ && !d.seeking_) {
            const std::int64_t own = d.OwnStart(h, from, end);
            if (own < 0) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            start = own;
        }
        // Frames lost before this one: silence of their length (a damaged frame header
        // makes the decoder pass over its frame).
        if (start > d.next_ && !d.seeking_) {
            // A position past the stated end or far ahead is itself damage: the frame goes.
            if (!d.Plausible(start - d.next_) || (d.stated_ > 0 && start + std::int64_t(h.blocksize) > d.stated_))
                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            d.QueueSilence(start - d.next_);
        }
        const std::int64_t skip = std::max<std::int64_t>(0, d.next_ - start);
        if (skip >= std::int64_t(h.blocksize)) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        const std::int64_t frames = std::int64_t(h.blocksize) - skip;
        const FLAC__int32* planes[kMaxTolerantChannels];
        for (int c = 0; c < d.channels_; ++c) planes[c] = buffer[c] + skip;
        // After a fault the decoder puts silence in place of the frames it could not
        // decode: that is damage too.
        bool silent = d.errorSeen_;
        for (int c = 0; silent && c < d.channels_; ++c)
            silent = std::all_of(planes[c], planes[c] + frames, [](FLAC__int32 v) { return v == 0; });
        if (silent) {
            d.NoteDamage(d.next_, frames);
        } else {
            d.errorSeen_ = d.frameFaultSeen_ = false;
        }
        d.QueueAudio(planes, frames, d.scale_);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    // Where the frame just decoded starts, by its own header: the one where the last
    // frame ended, or after a fault (a frame passed over, whose header may still check)
    // the last that checks before where this frame ends. -1 where there is none.
    std::int64_t OwnStart(const FLAC__FrameHeader& decoded, std::uint64_t from, std::uint64_t end) {
        if (end <= from) return -1;
        auto matches = [&](const unsigned char* p, std::size_t n, FlacFrameHeader* h) {
            return ParseFlacFrameHeader(p, n, h) && h->blocksize == decoded.blocksize && h->channels == decoded.channels;
        };
        FlacFrameHeader h;
        unsigned char head[16];
        const std::size_t n = std::size_t(std::min<std::uint64_t>(sizeof head, end - from));
        bool found = !errorSeen_ && ReadAt(fd_, from, head, n) && matches(head, n, &h);
        if (!found) {
            const std::uint64_t length = std::min<std::uint64_t>(end - from, kMaxFrameSearch);
            std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
            if (!ReadAt(fd_, end - length, bytes.data(), bytes.size())) return -1;
            for (std::size_t i = bytes.size(); !found && i-- > 0;) found = matches(bytes.data() + i, bytes.size() - i, &h);
        }
        if (!found) return -1;
        if (h.sampleNumbered) return std::int64_t(h.number);
        // All frames but the last have the stream's block size.
        commonBlock_ = std::max(commonBlock_, h.blocksize);
        return std::int64_t(h.number) * std::int64_t(commonBlock_);
    }

    static constexpr std::uint64_t kMaxFrameSearch = 1 << 20;
    static constexpr std::uint64_t kHeaderBytes = 16;

    FLAC__StreamDecoder* decoder_ = nullptr;
    bool ownNumbers_ = false;          // frames are placed by their own headers
    std::uint64_t framesAt_ = 0;       // where the first frame begins
    std::uint64_t nextFrameAt_ = 0;    // where the frame after the last decoded one begins
    unsigned commonBlock_ = 0;         // the block size of a stream numbered by frames
    bool haveInfo_ = false;
    unsigned bits_ = 16;
    unsigned fixedBlock_ = 0;
    unsigned maxBlock_ = 65535;        // the largest block STREAMINFO states
    unsigned seenBlock_ = 0;           // and the largest one decoded
    float scale_ = 1.0f;
    bool errorSeen_ = false;
    bool frameFaultSeen_ = false;  // a frame found, its header or its check failed
    bool seeking_ = false;
};

// ---- Ogg Vorbis ----

class VorbisDecoder final : public TolerantDecoder {
public:
    explicit VorbisDecoder(std::vector<BytePatch> patches) : patches_(std::move(patches)) {}
    ~VorbisDecoder() override {
        if (open_) ov_clear(&file_);
    }

    HRESULT Open(int fd) override {
        if (HRESULT hr = TakeFile(fd); FAILED(hr)) return hr;
        const ov_callbacks callbacks = {OnRead, OnSeek, nullptr, OnTell};
        if (ov_open_callbacks(this, &file_, nullptr, 0, callbacks) != 0) return E_FAIL;
        open_ = true;
        const vorbis_info* info = ov_info(&file_, -1);
        if (!info || info->channels < 1 || info->channels > kMaxTolerantChannels || info->rate < 1) return E_FAIL;
        rate_ = info->rate;
        channels_ = info->channels;
        ogg_int64_t total = ov_seekable(&file_) ? ov_pcm_total(&file_, -1) : -1;
        // Of streams of other formats joined one after another, the first format's part.
        for (int link = 1; total >= 0 && link < ov_streams(&file_); ++link) {
            const vorbis_info* other = ov_info(&file_, link);
            if (!other || (other->rate == info->rate && other->channels == info->channels)) continue;
            changed_ = true;
            change_.rate = other->rate;
            change_.channels = other->channels;
            total = 0;
            for (int before = 0; before < link; ++before) total += ov_pcm_total(&file_, before);
            change_.frame = std::uint64_t(total);
            break;
        }
        stated_ = total >= 0 ? std::int64_t(total) : -1;
        if (stated_ >= 0) {
            // A stream whose first audio page was lost starts, by the next page's position,
            // later than 0: libvorbisfile counts from there, the audio keeps its time here.
            if (Plausible(std::int64_t(file_.pcmlengths[0]))) lostAtStart_ = std::int64_t(file_.pcmlengths[0]);
            stated_ += lostAtStart_;
            if (!changed_) ReadLastPage();
            else endFound_ = true;
        }
        return S_OK;
    }

protected:
    bool DecodeMore(bool* fault) override {
        float** pcm = nullptr;
        int link = 0;
        const long n = ov_read_float(&file_, &pcm, 4096, &link);
        if (n == OV_HOLE) {
            // A page was lost: how much only the next position the stream states tells,
            // so what follows waits until then.
            if (holeAt_ < 0) holeAt_ = next_;
            return true;
        }
        if (n < 0) {
            *fault = true;
            return false;
        }
        if (n == 0) {
            if (holeAt_ < 0) {
                // The last page lost: its position says how much.
                if (!Plausible(lostAtEnd_)) return false;
                QueueSilence(std::exchange(lostAtEnd_, 0));
                return true;
            }
            // Lost at the end: the stream's length says how much.
            if (Plausible(stated_ - next_ - HeldFrames())) QueueSilence(stated_ - next_ - HeldFrames());
            ReleaseHeld();
            return true;
        }
        const vorbis_info* info = ov_info(&file_, link);
        if (info && changed_ && (info->channels != channels_ || info->rate != rate_)) return false;
        if (!info || info->channels != channels_) {
            *fault = true;
            return false;
        }
        if (holeAt_ < 0) {
            QueueAudio(pcm, n, 1.0f);
            return true;
        }
        const std::int64_t gap = std::int64_t(ov_pcm_tell(&file_)) - (next_ + HeldFrames() + n);
        held_.resize(held_.size() + std::size_t(n) * std::size_t(channels_));
        float* at = held_.data() + held_.size() - std::size_t(n) * std::size_t(channels_);
        for (long i = 0; i < n; ++i)
            for (int c = 0; c < channels_; ++c) at[std::size_t(i) * std::size_t(channels_) + std::size_t(c)] = pcm[c][i];
        if (gap > 0 && Plausible(gap)) {
            QueueSilence(gap);
            ReleaseHeld();
        } else if (HeldFrames() > std::int64_t(rate_) * kMaxHeldSeconds) {
            ReleaseHeld();  // nothing was lost after all
        }
        return true;
    }

    HRESULT SeekTo(std::int64_t frame) override {
        held_.clear();
        holeAt_ = -1;
        lostAtEnd_ = lastPageLost_;
        if (ov_pcm_seek(&file_, ogg_int64_t(std::max<std::int64_t>(0, frame - lostAtStart_))) != 0) return E_FAIL;
        QueueSilence(lostAtStart_ - frame);
        return S_OK;
    }

public:
    std::int64_t LostAtStart() const override { return lostAtStart_; }
    bool EndFound() const override { return endFound_; }
    const MpegChange* FormatChange() const override { return changed_ ? &change_ : nullptr; }

private:
    // The stream's last page: whole, it marks the end, so the file was not cut short;
    // one whose check failed still states where the audio ends.
    void ReadLastPage() {
        constexpr std::uint64_t kTail = 65536 + 4096;
        const std::uint64_t from = size_ > kTail ? size_ - kTail : 0;
        std::vector<unsigned char> tail(static_cast<std::size_t>(size_ - from));
        if (!ReadAt(fd_, from, tail.data(), tail.size())) return;
        for (std::size_t i = tail.size(); i-- > 0;) {
            if (i + 27 > tail.size() || std::memcmp(tail.data() + i, "OggS", 4) != 0 || tail[i + 4] != 0) continue;
            const std::size_t segments = tail[i + 26];
            if (i + 27 + segments > tail.size()) continue;
            std::size_t length = 27 + segments;
            for (std::size_t k = 0; k < segments; ++k) length += tail[i + 27 + k];
            if (i + length != tail.size()) continue;
            endFound_ = (tail[i + 5] & 0x04) != 0;
            std::int64_t granule = 0;
            for (int k = 7; k >= 0; --k) granule = granule << 8 | tail[i + 6 + std::size_t(k)];
            if (endFound_ && granule > stated_ && Plausible(granule - stated_)) {
                lastPageLost_ = lostAtEnd_ = granule - stated_;
                stated_ = granule;
            }
            return;
        }
    }

private:
    static constexpr int kMaxHeldSeconds = 30;

    std::int64_t HeldFrames() const { return std::int64_t(held_.size() / std::size_t(channels_)); }
    void ReleaseHeld() {
        QueueInterleaved(std::move(held_));
        held_ = {};
        holeAt_ = -1;
    }

    static std::size_t OnRead(void* buffer, std::size_t size, std::size_t count, void* source) {
        auto& d = *static_cast<VorbisDecoder*>(source);
        if (size == 0 || d.pos_ >= d.size_) return 0;
        const std::size_t n = std::size_t(std::min<std::uint64_t>(std::uint64_t(size) * count, d.size_ - d.pos_));
        if (!ReadAt(d.fd_, d.pos_, buffer, n)) return 0;
        ApplyPatches(d.patches_, d.pos_, buffer, n);
        d.pos_ += n;
        return n / size;
    }
    static int OnSeek(void* source, ogg_int64_t offset, int whence) {
        auto& d = *static_cast<VorbisDecoder*>(source);
        const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? std::int64_t(d.pos_) : std::int64_t(d.size_);
        const std::int64_t to = base + std::int64_t(offset);
        if (to < 0) return -1;
        d.pos_ = std::uint64_t(to);
        return 0;
    }
    static long OnTell(void* source) { return long(static_cast<VorbisDecoder*>(source)->pos_); }

    std::vector<BytePatch> patches_;
    OggVorbis_File file_{};
    bool open_ = false;
    std::int64_t lostAtStart_ = 0;   // audio of a first page that was lost
    std::int64_t lastPageLost_ = 0;  // and of a last page
    std::int64_t lostAtEnd_ = 0;     // what of it this reading has still to give
    bool endFound_ = false;
    bool changed_ = false;
    MpegChange change_;
    std::int64_t holeAt_ = -1;  // where a page was lost, until its length is known
    std::vector<float> held_;    // the audio decoded since, interleaved
};

}  // namespace

std::unique_ptr<TolerantDecoder> MakeFlacDecoder() { return std::make_unique<FlacDecoder>(); }
std::unique_ptr<TolerantDecoder> MakeVorbisDecoder(std::vector<BytePatch> patches) {
    return std::make_unique<VorbisDecoder>(std::move(patches));
}

}  // namespace sonorith::filters
