/*
 * Encodes interleaved float or 32-bit integer frames into an open, empty descriptor. WAVE is
 * written directly: a header sized for the final one, the raw samples, then the trailing chunks,
 * and last the real header rewritten at offset 0. Every other family goes through libsndfile,
 * whose I/O is routed through VirtualFile so that each failed system write is recorded and small
 * sequential writes are gathered. Callers use Begin, then any number of Write or WriteInt32 calls,
 * then Finish. Each encoder keeps the first failure and returns it from every later call.
 */
#include "sonorith/filters/Encoders.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <unistd.h>
#include <vector>

#include "platform/com/Bstr.h"
#include "sonorith/core/SampleBlocks.h"
#include "sonorith/filters/SafeSave.h"
#include "sonorith/filters/WaveChunks.h"

namespace sonorith::filters {

// Float and int32 samples are copied to the file byte for byte. That only gives WAVE's
// little-endian layout on a little-endian host.
static_assert(std::endian::native == std::endian::little, "the WAVE writer stores samples as they lie in memory");

namespace {

// Loops until every byte is written, because write may write only part of the buffer. A call
// interrupted by a signal is retried.
HRESULT WriteAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ErrnoResult(errno);
        // A zero-byte write would otherwise loop forever, so it is reported as a full medium.
        if (n == 0) return STG_E_MEDIUMFULL;
        p += n;
        size -= std::size_t(n);
    }
    return S_OK;
}

// Same loop as WriteAll, but positioned with pwrite, so the descriptor's own offset is left where
// the sequential writes put it.
HRESULT WriteAllAt(int fd, const void* data, std::size_t size, std::uint64_t offset) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        ssize_t n = pwrite(fd, p, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ErrnoResult(errno);
        if (n == 0) return STG_E_MEDIUMFULL;
        p += n;
        size -= std::size_t(n);
        offset += std::uint64_t(n);
    }
    return S_OK;
}

// As little-endian 32-bit integers.
void FloatsToInt32(const float* in, std::size_t count, std::uint8_t* out) {
    // Output is the shared int32 conversion written in place. It is little-endian only because of
    // the static_assert above.
    sonorith::FloatsToInt32(in, count, reinterpret_cast<std::int32_t*>(out));
}

// Uses one header at fixed size, two writes of data, and one header rewrite. Nothing is ever
// seeked or read back.
class WaveEncoder final : public Encoder {
public:
    explicit WaveEncoder(int bits) : bits_(bits) {}

    HRESULT Begin(int fd, std::int32_t rate, int channels, const Extras& extras) override {
        fd_ = fd;
        rate_ = std::uint32_t(rate);
        channels_ = channels;
        extras_ = extras;
        // 32-bit integer samples are used only when 32 bits were chosen and the extras ask for
        // them; otherwise 32 bits means IEEE float.
        int32_ = bits_ == 32 && extras.int32Samples;
        const std::vector<std::uint8_t> header =
            wav::InitialHeader(rate_, std::uint16_t(channels), std::uint16_t(bits_), int32_);
        // The final header must have this exact size, since it overwrites the initial one in place
        // over the same bytes.
        headerBytes_ = header.size();
        return Fail(WriteAll(fd_, header.data(), header.size()));
    }

    HRESULT Write(const float* frames, std::int64_t count) override {
        if (FAILED(error_)) return error_;
        // count is frames, so 1000 stereo frames give 2000 samples. At 24 bits that is 6000 bytes
        // in buffer_.
        const std::size_t samples = std::size_t(count) * std::size_t(channels_);
        const std::size_t width = std::size_t(bits_ / 8);
        buffer_.resize(samples * width);
        // 32-bit float needs no conversion because the WAVE float layout is the in-memory float.
        // Other widths are clipped to integer PCM.
        if (int32_)
            FloatsToInt32(frames, samples, buffer_.data());
        else if (bits_ == 32)
            std::memcpy(buffer_.data(), frames, samples * 4);
        else
            FloatsToPcm(frames, samples, bits_, Infinity::Clip, true, buffer_.data(), nullptr);
        // Counted before the write. A failed write sets error_, so Finish returns early and never
        // uses this count.
        dataBytes_ += buffer_.size();
        return Fail(WriteAll(fd_, buffer_.data(), buffer_.size()));
    }

    bool TakesInt32() const override { return int32_; }
    HRESULT WriteInt32(const std::int32_t* frames, std::int64_t count) override {
        if (FAILED(error_)) return error_;
        // Integer frames are only accepted when the file was begun with 32-bit integer samples.
        if (!int32_) return E_UNEXPECTED;
        // Written straight from the caller's buffer, four bytes per sample, with no conversion.
        const std::size_t bytes = std::size_t(count) * std::size_t(channels_) * 4;
        dataBytes_ += bytes;
        return Fail(WriteAll(fd_, frames, bytes));
    }

    HRESULT Finish() override {
        if (FAILED(error_)) return error_;
        std::vector<std::uint8_t> trailer;
        // RIFF chunks start on even offsets. Three mono 8-bit frames give 3 data bytes, so one pad
        // byte precedes the trailing chunks.
        if (dataBytes_ & 1) trailer.push_back(0);
        // Chunks built from the tags, tempo and anchors in the extras. Their total size goes into
        // the final header.
        const std::vector<std::uint8_t> chunks = wav::BuildTrailer(ToWave(extras_), rate_);
        trailer.insert(trailer.end(), chunks.begin(), chunks.end());
        // Returns error_ rather than the write's result so the stored first failure is what the
        // caller sees.
        if (FAILED(Fail(WriteAll(fd_, trailer.data(), trailer.size())))) return error_;
        // Built only now, when the data size and trailer size are known. The pad byte is not part
        // of chunks.size().
        const std::vector<std::uint8_t> header = wav::FinalHeader(rate_, std::uint16_t(channels_), std::uint16_t(bits_),
                                                                  dataBytes_, chunks.size(), int32_);
        // Guards the in-place overwrite: a header of another length would corrupt the samples
        // after it.
        if (header.size() != headerBytes_) return Fail(E_UNEXPECTED);
        return Fail(WriteAllAt(fd_, header.data(), header.size(), 0));
    }

private:
    // Records the first failure only and passes every result through unchanged.
    HRESULT Fail(HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(error_)) error_ = hr;
        return hr;
    }

    int bits_;
    bool int32_ = false;  // 32-bit integers instead of float
    int fd_ = -1;
    std::uint32_t rate_ = 0;
    int channels_ = 0;
    Extras extras_;
    // Size of the header written by Begin, checked again by Finish.
    std::size_t headerBytes_ = 0;
    // 64-bit so that long files do not wrap the count before the header is built.
    std::uint64_t dataBytes_ = 0;
    std::vector<std::uint8_t> buffer_;
    HRESULT error_ = S_OK;
};

// libsndfile writes through these callbacks, so that every failed write is seen
// (it does not report all of them itself). Sequential writes are gathered into large
// ones: an encoder writes a frame of a few kilobytes at a time.
struct VirtualFile {
    // Gathered bytes are written once they reach 1 MiB, or earlier when a read or a non-contiguous
    // write needs them on disk.
    static constexpr std::size_t kGather = 1 << 20;

    int fd = -1;
    sf_count_t pos = 0;
    sf_count_t size = 0;
    int error = 0;
    std::vector<unsigned char> pending;  // bytes not yet written, from pendingAt
    // File offset of pending's first byte. pending always covers the contiguous range starting
    // here.
    sf_count_t pendingAt = 0;

    // Writes what was gathered; false once a write failed.
    bool Flush() {
        // Writes at pendingAt plus what is done, so partial pwrites continue where they stopped.
        std::size_t done = 0;
        while (done < pending.size() && !error) {
            ssize_t n = pwrite(fd, pending.data() + done, pending.size() - done, off_t(pendingAt + sf_count_t(done)));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A zero-byte write is taken as a full disk, so it cannot loop. Any error stops
                // further writes for good.
                error = n < 0 ? errno : ENOSPC;
                break;
            }
            done += std::size_t(n);
        }
        // Cleared even after a failure. Those bytes are lost, but error now makes every later
        // Write return 0.
        pending.clear();
        return !error;
    }

    // The logical size, including gathered bytes not yet on disk, so libsndfile sees the file as
    // it has written it.
    static sf_count_t GetLength(void* self) { return static_cast<VirtualFile*>(self)->size; }
    static sf_count_t Seek(sf_count_t offset, int whence, void* self) {
        auto* f = static_cast<VirtualFile*>(self);
        // Any whence other than SEEK_CUR and SEEK_END counts from 0. Seeking past the end is
        // allowed; only a negative result is refused with -1.
        sf_count_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->size : 0;
        if (base + offset < 0) return -1;
        f->pos = base + offset;
        return f->pos;
    }
    static sf_count_t Read(void* ptr, sf_count_t count, void* self) {
        auto* f = static_cast<VirtualFile*>(self);
        // Flushes first so libsndfile reads back what it wrote, such as headers it patches. After
        // a write failure every read returns 0.
        if (!f->Flush()) return 0;
        ssize_t n;
        do n = pread(f->fd, ptr, std::size_t(count), off_t(f->pos));
        while (n < 0 && errno == EINTR);
        // A read error gives 0 bytes and leaves error unset. A short read at the end of the file
        // returns what pread got.
        if (n < 0) return 0;
        f->pos += n;
        return n;
    }
    static sf_count_t Write(const void* ptr, sf_count_t count, void* self) {
        auto* f = static_cast<VirtualFile*>(self);
        // Once an error is set, every write returns 0, which libsndfile takes as a short write.
        if (f->error || count <= 0) return 0;
        // Gathered bytes are flushed when this write does not continue them. For example, with
        // 4096 bytes pending from 0 and a seek back to 0 to patch the header, the pending bytes go
        // to disk first.
        if (!f->pending.empty() && f->pendingAt + sf_count_t(f->pending.size()) != f->pos && !f->Flush()) return 0;
        // A fresh run of gathered bytes starts at the current position.
        if (f->pending.empty()) f->pendingAt = f->pos;
        const auto* p = static_cast<const unsigned char*>(ptr);
        f->pending.insert(f->pending.end(), p, p + count);
        f->pos += count;
        // Rewriting earlier bytes does not shrink size; only writes past the end grow it.
        if (f->pos > f->size) f->size = f->pos;
        // A failed flush here makes this call return 0, so libsndfile sees the failure on this
        // write.
        if (f->pending.size() >= kGather && !f->Flush()) return 0;
        return count;
    }
    static sf_count_t Tell(void* self) { return static_cast<VirtualFile*>(self)->pos; }
};

// Uses libsndfile for AIFF, FLAC, Ogg Vorbis and Opus. Samples are converted here when the file
// holds integers.
class SndfileEncoder final : public Encoder {
public:
    SndfileEncoder(Family family, int bits) : family_(family), bits_(bits) {}
    // Closes a file that Finish never closed, for example after a failure. Its result is not
    // reported.
    ~SndfileEncoder() override {
        if (file_) sf_close(file_);
    }

    HRESULT Begin(int fd, std::int32_t rate, int channels, const Extras& extras) override {
        vf_.fd = fd;
        channels_ = channels;
        // As in WaveEncoder, 32-bit integers are used only when asked for; AIFF then holds PCM_32
        // instead of float.
        int32_ = bits_ == 32 && extras.int32Samples;
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = FormatOf(family_, bits_, int32_);
        // The member order is libsndfile's: length, seek, read, write, tell.
        SF_VIRTUAL_IO io{&VirtualFile::GetLength, &VirtualFile::Seek, &VirtualFile::Read, &VirtualFile::Write,
                         &VirtualFile::Tell};
        // vf_ is handed over as user data, so the encoder must stay at one address while file_ is
        // open.
        file_ = sf_open_virtual(&io, SFM_WRITE, &info, &vf_);
        // A recorded errno explains the failure best; without one the format is taken as refused.
        if (!file_) return Fail(vf_.error ? ErrnoResult(vf_.error) : E_INVALIDARG);
        // The year goes into libsndfile's date string.
        const std::pair<int, const std::u16string*> tags[] = {{SF_STR_TITLE, &extras.tags.title},
                                                              {SF_STR_ARTIST, &extras.tags.artist},
                                                              {SF_STR_ALBUM, &extras.tags.album},
                                                              {SF_STR_DATE, &extras.tags.year},
                                                              {SF_STR_GENRE, &extras.tags.genre}};
        for (const auto& [which, text] : tags)
            if (!text->empty()) sf_set_string(file_, which, win::Utf16ToUtf8(*text).c_str());
        return S_OK;
    }

    HRESULT Write(const float* frames, std::int64_t count) override {
        if (FAILED(error_)) return error_;
        sf_count_t written;
        // FLAC always takes integers, and AIFF takes them unless it holds 32-bit float. Ogg, Opus
        // and float AIFF receive the floats as they are.
        const bool integers = family_ == Family::Flac || (family_ == Family::Aiff && (bits_ < 32 || int32_));
        if (integers) {
            const std::size_t samples = std::size_t(count) * std::size_t(channels_);
            ints_.resize(samples);
            if (bits_ == 32) {
                sonorith::FloatsToInt32(frames, samples, ints_.data());
            } else {
                // sf_writef_int treats its input as full-scale 32-bit values and scales them to
                // the file's width. Each sample is therefore shifted to the top: at 16 bits,
                // 0x1234 becomes 0x12340000.
                const int shift = 32 - bits_;
                FloatsToIntegers(frames, samples, bits_, Infinity::Clip, ints_.data());
                for (std::int32_t& v : ints_) v = std::int32_t(std::uint32_t(v) << shift);
            }
            written = sf_writef_int(file_, ints_.data(), count);
        } else {
            written = sf_writef_float(file_, frames, count);
        }
        // Checked before the frame count, since the callbacks see write failures that libsndfile
        // may not report.
        if (vf_.error) return Fail(ErrnoResult(vf_.error));
        if (written != count) return Fail(E_FAIL);
        return S_OK;
    }

    // FLAC cannot hold 32-bit integers, so only AIFF takes them unconverted.
    bool TakesInt32() const override { return int32_ && family_ == Family::Aiff; }
    HRESULT WriteInt32(const std::int32_t* frames, std::int64_t count) override {
        if (FAILED(error_)) return error_;
        if (!TakesInt32()) return E_UNEXPECTED;
        // Passed through without conversion: the values are already full-scale 32-bit.
        const sf_count_t written = sf_writef_int(file_, frames, count);
        if (vf_.error) return Fail(ErrnoResult(vf_.error));
        if (written != count) return Fail(E_FAIL);
        return S_OK;
    }

    HRESULT Finish() override {
        if (FAILED(error_)) return error_;
        // Closing writes the final header and buffers through the callbacks, so the last gathered
        // bytes exist only after this call.
        int rc = sf_close(file_);
        // Cleared so the destructor does not close the file a second time.
        file_ = nullptr;
        // Any failure of this flush lands in vf_.error, which is checked first.
        vf_.Flush();
        if (vf_.error) return Fail(ErrnoResult(vf_.error));
        if (rc != 0) return Fail(E_FAIL);
        return S_OK;
    }

    // Widths other than 8 and 24 map to 16-bit PCM. Ogg and Opus ignore the width entirely. Every
    // family that is neither Ogg, Opus nor AIFF gets FLAC. For example, AIFF with 32 bits and no
    // int32 request gives AIFF float.
    static int FormatOf(Family family, int bits, bool int32) {
        if (family == Family::Ogg) return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        if (family == Family::Opus) return SF_FORMAT_OGG | SF_FORMAT_OPUS;
        const int integer = bits == 8 ? SF_FORMAT_PCM_S8 : bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16;
        if (family == Family::Aiff)
            return SF_FORMAT_AIFF | (bits == 32 ? (int32 ? SF_FORMAT_PCM_32 : SF_FORMAT_FLOAT) : integer);
        return SF_FORMAT_FLAC | integer;
    }

private:
    HRESULT Fail(HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(error_)) error_ = hr;
        return hr;
    }

    Family family_;
    int bits_;
    bool int32_ = false;
    int channels_ = 0;
    VirtualFile vf_;
    SNDFILE* file_ = nullptr;
    std::vector<std::int32_t> ints_;
    HRESULT error_ = S_OK;
};

}  // namespace

// WAVE gets the built-in writer; every other family goes through libsndfile.
std::unique_ptr<Encoder> MakeEncoder(Family family, int bits) {
    if (family == Family::Wave) return std::make_unique<WaveEncoder>(bits);
    return std::make_unique<SndfileEncoder>(family, bits);
}

// WAVE is checked here; for the other families libsndfile is asked whether it can write the
// format.
HRESULT CheckEncodable(Family family, std::int32_t rate, int channels, int bits) {
    // At most 64 channels for every family. A zero or negative rate is refused before libsndfile
    // is asked.
    if (rate < 1 || channels < 1 || channels > 64) return E_INVALIDARG;
    if (family == Family::Wave) return bits == 8 || bits == 16 || bits == 24 || bits == 32 ? S_OK : E_INVALIDARG;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    // Checked with int32 off, so AIFF at 32 bits is checked as float.
    info.format = SndfileEncoder::FormatOf(family, bits, false);
    return sf_format_check(&info) ? S_OK : E_INVALIDARG;
}

}  // namespace sonorith::filters
