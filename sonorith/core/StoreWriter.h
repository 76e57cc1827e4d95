// Writes the sessions of one wave storage into its file: quantises and dithers once,
// at write time, builds the peaks, and appends blocks of at most 64 Ki frames. About
// a second after audio arrived, a timer flushes the partial block, also when no
// further write comes, so a killed process loses at most about a second. Only durable
// sessions (recordings) are then also synced, so a power loss too loses at most about
// a second of them; what other sessions wrote is synced by the edit journal that names
// it, and costs a bulk writer no syncs meanwhile.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sonorith/core/FileFormat.h"
#include "sonorith/core/FlushTimer.h"
#include "sonorith/core/Peaks.h"
#include "sonorith/core/Store.h"

namespace sonorith {

// Float → stored samples, with optional first-order noise shaping and TPDF dither.
class Quantiser {
public:
    void Reset(Encoding encoding, int ditherMode, int channels);
    // `frames` interleaved frames → their bytes and the values they read back as
    // (where `decoded` is not null).
    void Encode(const float* in, std::int64_t frames, unsigned char* bytes, float* decoded);

private:
    Encoding encoding_ = Encoding::Float32;
    int dither_ = 0;
    int channels_ = 0;
    std::vector<double> error_;
    std::uint64_t rng_ = 0x9E3779B97F4A7C15ull;
    double NextUniform();
};

class StoreWriter final : public TimedFlush {
public:
    explicit StoreWriter(std::string folder);
    ~StoreWriter();

    // Starts a session; an open one is dropped (and the space it took given back). A
    // durable session is a recording's and goes into a file marked as one.
    HRESULT Begin(std::int32_t rate, int channels, bool durable = false);
    // What the files of the sessions that are not durable are for (a document's audio
    // unless said otherwise). Applies from the next session on.
    void SetPurpose(file::Purpose purpose);
    HRESULT Write(const float* frames, std::int64_t count);
    // 16-bit frames, each v standing for v / 32768: the same as writing those floats,
    // but stored as they are where 16 bits without dither are asked.
    HRESULT WritePcm16(const std::int16_t* frames, std::int64_t count);
    // The same for `count` frames `source` puts straight into the block being filled
    // where they are stored as they are (else through a buffer). S_FALSE when the
    // source failed; the frames of that piece are not counted.
    HRESULT ReadPcm16(std::int64_t count, bool (*source)(void*, std::int16_t*, std::int64_t), void* context);
    // The session's frames, from its start on, are read through ReadPcm16 from the file
    // open as `fd` at `path`, from byte `offset` on, as they stand: where they are stored
    // as they are and nothing else is written into the session, its store names that
    // file as its origin (Store::Origin). Before the session's first frame only.
    void SetOrigin(const std::string& path, int fd, std::int64_t offset);
    // 32-bit frames, each v standing for v / 2^31: stored as they are where 32 bits
    // without dither are asked (float would round them), else as those floats.
    HRESULT WritePcm32(const std::int32_t* frames, std::int64_t count);
    // Seals the session and hands out its store, also when the last frames could not
    // be written (the failure is returned with the store of what was).
    HRESULT Finish(std::shared_ptr<const Store>* out);
    void Abandon();
    bool IsOpen() const;
    int Channels() const;
    // 8, 16, 24 or 32 (float) bits; 0, 1, 2 dither mode. Applies from the next frame.
    void SetSampleFormat(int bits, int ditherMode);

    static constexpr std::chrono::milliseconds kFlushInterval{1000};

    void OnFlushTimer() override;

    // For an end the user did not choose: every durable session still open (a recording
    // in progress) writes its pending frames and syncs them. The audio files that hold
    // them, to be kept for the next start.
    static std::vector<std::string> KeepOpenRecordings();

private:
    HRESULT EnsureFile();
    HRESULT WriteFloats(const float* frames, std::int64_t count);
    // Appends `count` frames block by block; `put(from, n, bytes, decoded)` stores
    // frames [from, from + n) of the caller's at `bytes` and, unless null, the values
    // they read back as at `decoded`. A `put` returning false had none to give: those
    // frames are not counted and S_FALSE ends the append.
    // A `put` that `takesPeaks` adds its frames to pendingPeaks_ itself (float frames);
    // their checksum is then taken piece by piece too.
    template <bool takesPeaks = false, class Put>
    HRESULT Append(std::int64_t count, Put put) { return Append<takesPeaks>(encoding_, count, put); }
    template <bool takesPeaks = false, class Put>
    HRESULT Append(Encoding encoding, std::int64_t count, Put put);
    unsigned char* Payload() { return block_.get() + file::kBlockHeaderBytes; }
    HRESULT EmitPending();
    // Forgets the pending frames (written or lost).
    void ClearPending();
    void WritePeakRecords(bool final);
    void ArmTimer();

    // The timer's thread flushes too; every member below is guarded.
    mutable std::mutex mutex_;
    bool timerArmed_ = false;
    bool durable_ = false;   // the session is synced by time
    file::Purpose purpose_ = file::Purpose::Document;
    file::Purpose sessionPurpose_ = file::Purpose::Document;  // the open session's file's
    bool unsynced_ = false;  // a durable session appended to the file since it was last synced
    // A timed flush the disk refused; the next Write reports it, so a writer does not go on
    // losing ever more frames unseen.
    HRESULT flushError_ = S_OK;
    std::string folder_;
    std::shared_ptr<StorageFile> file_;
    std::shared_ptr<Store> store_;
    std::uint32_t session_ = 0;
    Encoding encoding_ = Encoding::Float32;
    int dither_ = 0;
    Quantiser quantiser_;
    // The block being filled: room for its header, then the pending frames' bytes.
    std::unique_ptr<unsigned char[]> block_;
    std::size_t blockCapacity_ = 0;
    std::size_t pendingBytes_ = 0;
    std::uint32_t pendingFrames_ = 0;
    Encoding pendingEncoding_ = Encoding::Float32;
    std::int64_t written_ = 0;  // frames of the session already in the file
    std::int64_t peakBucketsWritten_ = 0;
    // Pending float frames' peaks and the checksum of their bytes, taken piece by piece as
    // they are put in the block, while they are in the cache. Other blocks are read once
    // full, as 16-bit ones cost more taken piece by piece.
    PendingPeaks pendingPeaks_;
    std::uint32_t pendingCrc_ = 0;
    std::vector<float> decoded_;  // the pending frames as they read back, but for 16-bit and float ones
    // The file the session's frames so far were read from as they stand, with the checksum
    // of their bytes; gone once any other frame is written.
    std::unique_ptr<StoreOrigin> origin_;
};

}  // namespace sonorith
