#include "sonorith/core/StoreWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "sonorith/core/Crc32.h"
#include "sonorith/core/FileFormat.h"
#include "sonorith/core/SampleBlocks.h"

namespace sonorith {

static_assert(std::endian::native == std::endian::little, "the file layout is written as in memory");

void Quantiser::Reset(Encoding encoding, int ditherMode, int channels) {
    encoding_ = encoding;
    dither_ = ditherMode;
    channels_ = channels;
    error_.assign(std::size_t(std::max(channels, 0)), 0.0);
}

double Quantiser::NextUniform() {
    // xorshift64*: uniform in [0, 1).
    rng_ ^= rng_ >> 12;
    rng_ ^= rng_ << 25;
    rng_ ^= rng_ >> 27;
    return double((rng_ * 0x2545F4914F6CDD1Dull) >> 11) * (1.0 / 9007199254740992.0);
}

void Quantiser::Encode(const float* in, std::int64_t frames, unsigned char* bytes, float* decoded) {
    const std::size_t samples = std::size_t(frames) * std::size_t(channels_);
    if (encoding_ == Encoding::Float32) {
        if (!decoded) return FiniteFloats(in, samples, reinterpret_cast<float*>(bytes));
        FiniteFloats(in, samples, decoded);
        std::memcpy(bytes, decoded, samples * 4);
        return;
    }
    const int bits = BitsOf(encoding_);
    if (dither_ == 0) {
        FloatsToPcm(in, samples, bits, Infinity::Zero, false, bytes, decoded);
        return;
    }
    const double scale = ScaleOf(encoding_);
    const double lo = -scale, hi = scale - 1;
    const std::size_t bps = BytesPerSample(encoding_);
    for (std::size_t i = 0; i < samples; ++i) {
        const double x = std::isfinite(in[i]) ? double(in[i]) * scale : 0.0;
        // First-order error feedback: the quantisation error is pushed towards high
        // frequencies and its mean stays 0; mode 2 adds triangular dither first.
        double& e = error_[i % std::size_t(channels_)];
        const double w = x - e;
        const double d = dither_ == 2 ? NextUniform() - NextUniform() : 0.0;
        // Clipping before rounding gives what clipping after it would: the bounds are integers.
        const double q = RoundHalfEven(std::clamp(w + d, lo, hi));
        e = std::clamp(q - w, -2.0, 2.0);
        EncodeInteger(encoding_, std::int32_t(q), bytes + i * bps);
        if (decoded) decoded[i] = float(q / scale);
    }
}

namespace {
struct LiveStoreWriters {
    std::mutex mutex;  // taken before a writer's own, never after it
    std::vector<StoreWriter*> all;
};
LiveStoreWriters& TheLiveStoreWriters() {
    static LiveStoreWriters* writers = new LiveStoreWriters;  // outlives writers destroyed at exit
    return *writers;
}
}  // namespace

StoreWriter::StoreWriter(std::string folder) : folder_(std::move(folder)) {
    LiveStoreWriters& w = TheLiveStoreWriters();
    std::lock_guard lock(w.mutex);
    w.all.push_back(this);
}

StoreWriter::~StoreWriter() {
    {
        LiveStoreWriters& w = TheLiveStoreWriters();
        std::lock_guard lock(w.mutex);
        std::erase(w.all, this);
    }
    flushtimer::Cancel(this);
}

std::vector<std::string> StoreWriter::KeepOpenRecordings() {
    std::vector<std::shared_ptr<StorageFile>> files;
    {
        LiveStoreWriters& w = TheLiveStoreWriters();
        std::lock_guard lock(w.mutex);
        for (StoreWriter* writer : w.all) {
            std::lock_guard own(writer->mutex_);
            if (!writer->store_ || !writer->durable_) continue;
            writer->EmitPending();
            if (writer->file_) files.push_back(writer->file_);
        }
    }
    std::vector<std::string> paths;
    for (const auto& f : files) {
        f->SyncAudio();
        paths.push_back(f->AudioPath());
    }
    return paths;
}

HRESULT StoreWriter::Begin(std::int32_t rate, int channels, bool durable) {
    if (rate <= 0 || channels < 1 || channels > file::kMaxChannels) return E_INVALIDARG;
    Abandon();
    std::lock_guard lock(mutex_);
    flushError_ = S_OK;
    durable_ = durable;
    sessionPurpose_ = durable ? file::Purpose::Recording : purpose_;
    // Where no run of the file is referenced any more, a new file gives all its space
    // back at once, also where the file system cannot make holes. A file holds the runs of
    // one purpose only: a recovery goes by what its header says.
    if (file_ && (file_.use_count() == 1 || file_->Purpose() != sessionPurpose_)) {
        file_.reset();
        unsynced_ = false;
    }
    store_ = std::make_shared<Store>(nullptr, rate, channels);
    session_ = file_ ? file_->NextSession() : 0;
    quantiser_.Reset(encoding_, dither_, channels);
    // One buffer for the session's blocks of any encoding, filled in place.
    const std::size_t capacity = file::kBlockHeaderBytes + std::size_t(file::kMaxBlockFrames) * std::size_t(channels) * 4;
    if (blockCapacity_ < capacity) {
        block_ = std::make_unique_for_overwrite<unsigned char[]>(capacity);
        blockCapacity_ = capacity;
    }
    written_ = 0;
    ClearPending();
    pendingEncoding_ = encoding_;
    peakBucketsWritten_ = 0;
    origin_.reset();
    return S_OK;
}

void StoreWriter::SetPurpose(file::Purpose purpose) {
    std::lock_guard lock(mutex_);
    purpose_ = purpose;
}

void StoreWriter::Abandon() {
    std::lock_guard lock(mutex_);
    store_.reset();
    origin_.reset();
    ClearPending();
}

void StoreWriter::ClearPending() {
    pendingBytes_ = 0;
    pendingFrames_ = 0;
    pendingCrc_ = 0;
    decoded_.clear();
    pendingPeaks_.Reset(store_ ? store_->Channels() : 0, written_);
}

bool StoreWriter::IsOpen() const {
    std::lock_guard lock(mutex_);
    return store_ != nullptr;
}

int StoreWriter::Channels() const {
    std::lock_guard lock(mutex_);
    return store_ ? store_->Channels() : 0;
}

void StoreWriter::SetSampleFormat(int bits, int ditherMode) {
    std::lock_guard lock(mutex_);
    Encoding e = EncodingForBits(bits);
    if (store_ && pendingFrames_ > 0 && e != pendingEncoding_) EmitPending();
    encoding_ = e;
    dither_ = ditherMode;
    if (store_) {
        quantiser_.Reset(encoding_, dither_, store_->Channels());
        if (pendingFrames_ == 0) pendingEncoding_ = encoding_;
    }
}

HRESULT StoreWriter::EnsureFile() {
    if (file_) return S_OK;
    HRESULT hr = StorageFile::Create(folder_, sessionPurpose_, &file_);
    if (FAILED(hr)) return hr;
    session_ = file_->NextSession();
    return S_OK;
}

template <bool takesPeaks, class Put>
HRESULT StoreWriter::Append(Encoding encoding, std::int64_t count, Put put) {
    const std::size_t ch = std::size_t(store_->Channels());
    std::int64_t from = 0;
    while (from < count) {
        if (pendingFrames_ == file::kMaxBlockFrames || (pendingFrames_ > 0 && pendingEncoding_ != encoding)) {
            if (HRESULT hr = EmitPending(); FAILED(hr)) return hr;
        }
        pendingEncoding_ = encoding;
        const std::int64_t n = std::min<std::int64_t>(count - from, file::kMaxBlockFrames - pendingFrames_);
        const std::size_t samples = std::size_t(n) * ch;
        float* decoded = nullptr;
        // 16-bit and float payloads are their own read-back values; the peaks are taken from them.
        if (encoding != Encoding::Pcm16 && encoding != Encoding::Float32) {
            const std::size_t atDecoded = decoded_.size();
            decoded_.resize(atDecoded + samples);
            decoded = decoded_.data() + atDecoded;
        }
        unsigned char* bytes = Payload() + pendingBytes_;
        if constexpr (std::is_same_v<decltype(put(from, n, bytes, decoded)), bool>) {
            if (!put(from, n, bytes, decoded)) {
                if (decoded) decoded_.resize(decoded_.size() - samples);
                return S_FALSE;
            }
        } else {
            put(from, n, bytes, decoded);
        }
        const std::size_t pieceBytes = samples * BytesPerSample(encoding);
        // Read once more while the piece is in the cache, not when the block is written.
        if constexpr (takesPeaks) pendingCrc_ = Crc32(bytes, pieceBytes, pendingCrc_);
        pendingBytes_ += pieceBytes;
        pendingFrames_ += std::uint32_t(n);
        from += n;
    }
    if (pendingFrames_ == file::kMaxBlockFrames) {
        if (HRESULT hr = EmitPending(); FAILED(hr)) return hr;
    }
    ArmTimer();
    return S_OK;
}

HRESULT StoreWriter::WriteFloats(const float* frames, std::int64_t count) {
    const std::size_t ch = std::size_t(store_->Channels());
    // Stored as floats, the frames are made finite and their peaks taken in one pass.
    if (encoding_ == Encoding::Float32)
        return Append<true>(count, [&](std::int64_t from, std::int64_t n, unsigned char* bytes, float*) {
            pendingPeaks_.AddFinite(frames + std::size_t(from) * ch, n, reinterpret_cast<float*>(bytes));
        });
    return Append(count, [&](std::int64_t from, std::int64_t n, unsigned char* bytes, float* decoded) {
        quantiser_.Encode(frames + std::size_t(from) * ch, n, bytes, decoded);
    });
}

HRESULT StoreWriter::Write(const float* frames, std::int64_t count) {
    std::lock_guard lock(mutex_);
    if (!store_) return E_UNEXPECTED;
    origin_.reset();
    if (FAILED(flushError_)) return std::exchange(flushError_, S_OK);
    return WriteFloats(frames, count);
}

HRESULT StoreWriter::WritePcm16(const std::int16_t* frames, std::int64_t count) {
    std::lock_guard lock(mutex_);
    if (!store_) return E_UNEXPECTED;
    origin_.reset();
    if (FAILED(flushError_)) return std::exchange(flushError_, S_OK);
    const std::size_t ch = std::size_t(store_->Channels());
    if (encoding_ == Encoding::Pcm16 && dither_ == 0) {
        return Append(count, [&](std::int64_t from, std::int64_t n, unsigned char* bytes, float*) {
            std::memcpy(bytes, frames + std::size_t(from) * ch, std::size_t(n) * ch * 2);
        });
    }
    // Any other stored format takes the frames as the floats they stand for.
    constexpr std::int64_t kChunk = 4096;
    std::vector<float> floats;
    for (std::int64_t from = 0; from < count; from += kChunk) {
        const std::int64_t n = std::min(kChunk, count - from);
        floats.resize(std::size_t(n) * ch);
        Pcm16ToFloats(frames + std::size_t(from) * ch, floats.size(), floats.data());
        if (HRESULT hr = WriteFloats(floats.data(), n); FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT StoreWriter::ReadPcm16(std::int64_t count, bool (*source)(void*, std::int16_t*, std::int64_t),
                               void* context) {
    {
        std::lock_guard lock(mutex_);
        if (!store_) return E_UNEXPECTED;
        if (FAILED(flushError_)) return std::exchange(flushError_, S_OK);
        if (encoding_ == Encoding::Pcm16 && dither_ == 0) {
            const std::size_t frameBytes = 2 * std::size_t(store_->Channels());
            const HRESULT hr = Append(count, [&](std::int64_t, std::int64_t n, unsigned char* bytes, float*) {
                if (!source(context, reinterpret_cast<std::int16_t*>(bytes), n)) return false;
                if (origin_) {
                    origin_->crc = Crc32(bytes, std::size_t(n) * frameBytes, origin_->crc);
                    origin_->frames += n;
                }
                return true;
            });
            if (hr != S_OK) origin_.reset();
            return hr;
        }
        origin_.reset();
    }
    std::vector<std::int16_t> frames(std::size_t(count) * std::size_t(Channels()));
    if (!source(context, frames.data(), count)) return S_FALSE;
    return WritePcm16(frames.data(), count);
}

HRESULT StoreWriter::WritePcm32(const std::int32_t* frames, std::int64_t count) {
    std::lock_guard lock(mutex_);
    if (!store_) return E_UNEXPECTED;
    origin_.reset();
    if (FAILED(flushError_)) return std::exchange(flushError_, S_OK);
    const std::size_t ch = std::size_t(store_->Channels());
    if (encoding_ == Encoding::Float32 && dither_ == 0) {
        return Append(Encoding::Pcm32, count, [&](std::int64_t from, std::int64_t n, unsigned char* bytes, float* decoded) {
            const std::int32_t* in = frames + std::size_t(from) * ch;
            std::memcpy(bytes, in, std::size_t(n) * ch * 4);
            Int32ToFloats(in, std::size_t(n) * ch, decoded);
        });
    }
    constexpr std::int64_t kChunk = 4096;
    std::vector<float> floats;
    for (std::int64_t from = 0; from < count; from += kChunk) {
        const std::int64_t n = std::min(kChunk, count - from);
        floats.resize(std::size_t(n) * ch);
        Int32ToFloats(frames + std::size_t(from) * ch, floats.size(), floats.data());
        if (HRESULT hr = WriteFloats(floats.data(), n); FAILED(hr)) return hr;
    }
    return S_OK;
}

void StoreWriter::ArmTimer() {
    if (timerArmed_ || (pendingFrames_ == 0 && !unsynced_)) return;
    timerArmed_ = true;
    flushtimer::Schedule(this, flushtimer::Clock::now() + kFlushInterval);
}

void StoreWriter::OnFlushTimer() {
    std::shared_ptr<StorageFile> file;
    {
        std::lock_guard lock(mutex_);
        timerArmed_ = false;
        // A failure leaves the frames pending: the next Write or Finish reports it.
        if (store_ && pendingFrames_ > 0) flushError_ = EmitPending();
        if (!unsynced_ || !file_) return;
        unsynced_ = false;
        file = file_;
    }
    // Outside the lock: the writer goes on while the disk catches up.
    file->SyncAudio();
}

HRESULT StoreWriter::EmitPending() {
    if (pendingFrames_ == 0) return S_OK;
    if (HRESULT hr = EnsureFile(); FAILED(hr)) return hr;
    if (!store_->File()) {
        store_->AttachFile(file_);
        store_->SetSession(session_);
    }
    file::BlockHeader h;
    h.encoding = static_cast<std::uint16_t>(pendingEncoding_);
    h.sequence = file_->NextSequence();
    h.firstFrame = std::uint64_t(written_);
    h.session = session_;
    h.rate = std::uint32_t(store_->Rate());
    h.frames = pendingFrames_;
    h.payloadBytes = std::uint32_t(pendingBytes_);
    h.channels = std::uint16_t(store_->Channels());
    unsigned char* block = block_.get();
    file::WriteBlockHeader(h, block);
    // Float pieces were summed up as they came (WriteFloats); others are read here.
    const bool staged = pendingEncoding_ == Encoding::Float32;
    const std::uint32_t headerCrc = Crc32(block, file::kBlockCrcOffset);
    file::PutBlockCrc(block, staged ? Crc32Combine(headerCrc, pendingCrc_, pendingBytes_)
                                    : Crc32(Payload(), pendingBytes_, headerCrc));
    HRESULT error = S_OK;
    const std::int64_t at = file_->AppendAudio(block, file::kBlockHeaderBytes + pendingBytes_, &error);
    if (at < 0) return error;
    store_->AppendBlock({written_, at + std::int64_t(file::kBlockHeaderBytes), pendingFrames_, pendingEncoding_});
    // Peaks only of what is in the file, so they always match the blocks.
    if (staged)
        store_->MutablePeaks().Add(pendingPeaks_);
    else if (pendingEncoding_ == Encoding::Pcm16)
        store_->MutablePeaks().AddPcm16(reinterpret_cast<const std::int16_t*>(Payload()), pendingFrames_);
    else
        store_->MutablePeaks().Add(decoded_.data(), pendingFrames_);
    written_ += pendingFrames_;
    ClearPending();
    if (durable_) unsynced_ = true;
    WritePeakRecords(false);
    return S_OK;
}

void StoreWriter::WritePeakRecords(bool final) {
    const PeakIndex& p = store_->Peaks();
    const std::int64_t closed = p.Level1Count();
    // Buckets that lie wholly in blocks already written; at the end, all of them.
    const std::int64_t upto = final ? closed : std::min(closed, written_ / PeakIndex::kLevel1);
    if (upto <= peakBucketsWritten_ || !file_) return;
    const int ch = p.Channels();
    file::PeakRecordHeader h;
    h.session = session_;
    h.firstBucket = std::uint64_t(peakBucketsWritten_);
    h.count = std::uint32_t(upto - peakBucketsWritten_);
    h.channels = std::uint16_t(ch);
    h.lastBucketFrames = final && written_ % PeakIndex::kLevel1 ? std::uint32_t(written_ % PeakIndex::kLevel1)
                                                                 : std::uint32_t(PeakIndex::kLevel1);
    const std::size_t dataBytes = std::size_t(h.count) * std::size_t(ch) * 2 * sizeof(float);
    std::vector<unsigned char> record(file::kPeakRecordHeaderBytes + dataBytes);
    file::WritePeakRecordHeader(h, record.data());
    std::memcpy(record.data() + file::kPeakRecordHeaderBytes, p.Level1(peakBucketsWritten_), dataBytes);
    std::uint32_t crc = Crc32(record.data(), file::kPeakRecordCrcOffset);
    crc = Crc32(record.data() + file::kPeakRecordHeaderBytes, dataBytes, crc);
    file::Put32(record.data() + file::kPeakRecordCrcOffset, crc);
    // Recovery rebuilds peaks from the blocks it checks anyway, so a failed write here
    // loses nothing.
    if (const std::int64_t at = file_->AppendPeaks(record.data(), record.size()); at >= 0) {
        store_->AddPeakRecord(at, std::int64_t(record.size()));
        peakBucketsWritten_ = upto;
    }
}

void StoreWriter::SetOrigin(const std::string& path, int fd, std::int64_t offset) {
    std::lock_guard lock(mutex_);
    origin_.reset();
    struct stat st{};
    if (!store_ || written_ + pendingFrames_ > 0 || encoding_ != Encoding::Pcm16 || dither_ != 0 || path.empty() ||
        fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    origin_ = std::make_unique<StoreOrigin>();
    // The file itself, wherever the name led, named absolutely.
    char target[4096];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    origin_->path = n > 0 && target[0] == '/' ? std::string(target, std::size_t(n)) : path;
    origin_->offset = offset;
    origin_->fileSize = std::int64_t(st.st_size);
    origin_->modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

HRESULT StoreWriter::Finish(std::shared_ptr<const Store>* out) {
    std::lock_guard lock(mutex_);
    if (!store_) return E_UNEXPECTED;
    // What could not be written is lost, but everything already in the file is kept.
    const HRESULT hr = EmitPending();
    if (origin_ && SUCCEEDED(hr) && origin_->frames == store_->Frames() && origin_->frames > 0)
        store_->SetOrigin(std::move(origin_));
    origin_.reset();
    ClearPending();
    store_->MutablePeaks().Finish();
    WritePeakRecords(true);
    // A run that was not synced as it went is what the next journal of an edit that
    // uses it must sync: the disk starts on it in a moment, not when the system's
    // write-back comes round to it. Only once it is done, never while it is written,
    // where the system's block allocation for it would hold up every further append.
    if (file_ && !durable_) file_->StartWriteback();
    *out = std::move(store_);
    store_.reset();
    ArmTimer();  // a durable run's end is synced too
    return hr;
}

}  // namespace sonorith
