#include "sonorith/filters/TolerantDecoder.h"

#include <FLAC/stream_decoder.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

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
    }
    damage_.frames += frames;
    lastEnd_ = at + frames;
}

namespace {

constexpr int kMaxTolerantChannels = 64;

// ---- FLAC ----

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
        return S_OK;
    }

protected:
    bool DecodeMore(bool* fault) override {
        const std::int64_t before = next_;
        while (next_ == before) {
            if (FLAC__stream_decoder_get_state(decoder_) == FLAC__STREAM_DECODER_END_OF_STREAM) return false;
            if (!FLAC__stream_decoder_process_single(decoder_)) {
                *fault = true;
                return false;
            }
        }
        return true;
    }

    HRESULT SeekTo(std::int64_t frame) override {
        errorSeen_ = false;
        if (frame == 0) {
            // From the start, as when opened (a seek would not pass a damaged first frame).
            if (!FLAC__stream_decoder_reset(decoder_) || !FLAC__stream_decoder_process_until_end_of_metadata(decoder_))
                return E_FAIL;
            return S_OK;
        }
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
        d.stated_ = info.total_samples > 0 ? std::int64_t(info.total_samples) : -1;
        d.scale_ = float(std::ldexp(1.0, -int(info.bits_per_sample - 1)));
    }

    static void OnError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
        Self(client).errorSeen_ = true;
    }

    static FLAC__StreamDecoderWriteStatus OnWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                  const FLAC__int32* const buffer[], void* client) {
        FlacDecoder& d = Self(client);
        const FLAC__FrameHeader& h = frame->header;
        if (int(h.channels) != d.channels_ || h.bits_per_sample != d.bits_) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        const std::int64_t start = h.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                                       ? std::int64_t(h.number.sample_number)
                                       : std::int64_t(h.number.frame_number) * std::int64_t(d.fixedBlock_ ? d.fixedBlock_ : h.blocksize);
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
            d.errorSeen_ = false;
        }
        d.QueueAudio(planes, frames, d.scale_);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    FLAC__StreamDecoder* decoder_ = nullptr;
    bool haveInfo_ = false;
    unsigned bits_ = 16;
    unsigned fixedBlock_ = 0;
    float scale_ = 1.0f;
    bool errorSeen_ = false;
    bool seeking_ = false;
};

// ---- Ogg Vorbis ----

class VorbisDecoder final : public TolerantDecoder {
public:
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
        const ogg_int64_t total = ov_seekable(&file_) ? ov_pcm_total(&file_, -1) : -1;
        stated_ = total >= 0 ? std::int64_t(total) : -1;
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
            if (holeAt_ < 0) return false;
            // Lost at the end: the stream's length says how much.
            if (Plausible(stated_ - next_ - HeldFrames())) QueueSilence(stated_ - next_ - HeldFrames());
            ReleaseHeld();
            return true;
        }
        const vorbis_info* info = ov_info(&file_, link);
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
        return ov_pcm_seek(&file_, ogg_int64_t(frame)) == 0 ? S_OK : E_FAIL;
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

    OggVorbis_File file_{};
    bool open_ = false;
    std::int64_t holeAt_ = -1;  // where a page was lost, until its length is known
    std::vector<float> held_;    // the audio decoded since, interleaved
};

}  // namespace

std::unique_ptr<TolerantDecoder> MakeFlacDecoder() { return std::make_unique<FlacDecoder>(); }
std::unique_ptr<TolerantDecoder> MakeVorbisDecoder() { return std::make_unique<VorbisDecoder>(); }

}  // namespace sonorith::filters
