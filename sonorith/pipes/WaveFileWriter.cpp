// Writes what passes through it into a WAV file while forwarding every block to the next
// sink (a recording goes both into the track's file and into the recorder's storage).
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>

#include "common/engine/Pipes.h"
#include "sonorith/ClassTable.h"
#include "sonorith/filters/SafeSave.h"
#include "sonorith/pipes/Blocks.h"

namespace sonorith::pipes {
namespace {

// Maps a bit depth to a libsndfile sample encoding. 32, and any other value, becomes 32-bit float,
// so SetBits(32) writes a float WAV.
int SubFormat(int bits) {
    switch (bits) {
        case 8: return SF_FORMAT_PCM_U8;
        case 16: return SF_FORMAT_PCM_16;
        case 24: return SF_FORMAT_PCM_24;
        default: return SF_FORMAT_FLOAT;
    }
}

class WaveFileWriter final : public ComObject<WaveFileWriter, IWaveFileWriter, IWaveSink> {
public:
    // Closes an open file, which flushes its header. Also closes a descriptor handed in by
    // SetFileDescriptor that no Open has used yet.
    ~WaveFileWriter() override {
        std::lock_guard lock(mutex_);
        CloseFile();
        if (fd_ >= 0) ::close(fd_);
    }

    HRESULT SetNextSink(IUnknown* sink) override {
        CComQIPtr<IWaveSink> next(sink);
        // A null sink clears the chain. A non-null object without IWaveSink is refused, and the
        // chain is left as it was.
        if (sink && !next) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        next_ = next;
        return S_OK;
    }
    HRESULT SetBits(SHORT bits) override {
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        bits_ = bits;
        return S_OK;
    }
    HRESULT SetFileName(BSTR path) override {
        std::lock_guard lock(mutex_);
        // The path cannot change while a file is open. A new path takes effect at the next Open.
        if (file_) return E_UNEXPECTED;
        path_ = BstrToUtf8(path);
        return S_OK;
    }
    HRESULT SetCreateExclusive(VARIANT_BOOL exclusive) override {
        std::lock_guard lock(mutex_);
        exclusive_ = exclusive != VARIANT_FALSE;
        return S_OK;
    }
    // The writer takes ownership of fd. An earlier descriptor that was never used is closed. The
    // next Open uses fd once, and later Opens fall back to path_.
    HRESULT SetFileDescriptor(LONG fd) override {
        if (fd < 0) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        if (file_) return E_UNEXPECTED;
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
        return S_OK;
    }

    HRESULT SetFormat(LONG rate, SHORT channels) override {
        if (rate < 1 || channels < 1) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        if (file_) return E_UNEXPECTED;
        rate_ = rate;
        channels_ = channels;
        // The format is passed down so the next sink is set up the same way. Its result becomes
        // this call's result.
        return next_ ? next_->SetFormat(rate, channels) : S_OK;
    }

    // SetFormat must come first. An already open file is closed before a new one starts, so a
    // second Open begins a new file. If the next sink fails to open, a file created here from
    // path_ is removed. A descriptor from the owner is closed, but nothing is unlinked.
    HRESULT Open() override {
        std::lock_guard lock(mutex_);
        if (rate_ < 1 || channels_ < 1) return E_UNEXPECTED;
        CloseFile();
        HRESULT hr = OpenFile();
        if (FAILED(hr)) return hr;
        if (next_ && FAILED(hr = next_->Open())) {
            CloseFile();
            if (created_) ::unlink(path_.c_str());
            return hr;
        }
        return S_OK;
    }

    HRESULT Write(SAFEARRAY* block) override {
        if (!block) return E_POINTER;
        ULONG count = 0;
        const float* data = Floats(block, &count);
        if (!data && count) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        // A block must hold whole frames. For example, 3 floats with 2 channels is refused before
        // anything is forwarded.
        if (count % ULONG(channels_)) return E_INVALIDARG;
        // The next sink (the storage) has the block before the file is tried, so a full
        // disk under the file loses nothing there.
        HRESULT hr = next_ ? next_->Write(block) : S_OK;
        if (file_ && count) {
            // For example, 4096 floats in stereo are 2048 frames.
            const sf_count_t frames = sf_count_t(count / ULONG(channels_));
            // errno is cleared so a failed write is not reported with an error left over from an
            // earlier call.
            errno = 0;
            if (sf_writef_float(file_, data, frames) != frames) {
                const HRESULT failed = filters::ErrnoResult(errno);
                // A failure from the next sink takes precedence. The file's error is returned only
                // when forwarding succeeded.
                if (SUCCEEDED(hr)) hr = failed;
            } else {
                SyncNowAndThen();
            }
        }
        return hr;
    }

    HRESULT Close() override {
        std::lock_guard lock(mutex_);
        // The file is closed first and the next sink after it. The next sink is closed even if the
        // file close failed, and the first failure is returned.
        HRESULT hr = CloseFile();
        if (next_) {
            const HRESULT closed = next_->Close();
            if (SUCCEEDED(hr)) hr = closed;
        }
        return hr;
    }

private:
    // Caller holds mutex_.
    HRESULT OpenFile() {
        // created_ records whether this call made the file by path. Only such a file is unlinked
        // on a later failure.
        created_ = false;
        int fd = -1;
        if (fd_ >= 0) {
            fd = fd_;
            fd_ = -1;
        } else if (!path_.empty()) {
            // With exclusive set, an existing file is refused with the open error. Otherwise an
            // existing file is truncated.
            const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive_ ? O_EXCL : O_TRUNC);
            fd = ::open(path_.c_str(), flags, 0666);
            if (fd < 0) return filters::ErrnoResult(errno);
            created_ = true;
        } else {
            return S_OK;  // no file asked for: only forwarding
        }
        SF_INFO info{};
        info.samplerate = rate_;
        info.channels = channels_;
        info.format = SF_FORMAT_WAV | SubFormat(bits_);
        // SF_TRUE hands the descriptor to libsndfile, so sf_close closes it. That is why fd is
        // closed here only when sf_open_fd fails.
        file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
        if (!file_) {
            ::close(fd);
            if (created_) ::unlink(path_.c_str());
            return E_FAIL;
        }
        // Kept for fdatasync, because the descriptor now belongs to file_.
        fileFd_ = fd;
        // The header follows every write, so a killed recording leaves a file that opens.
        sf_command(file_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
        // Out-of-range float samples are clipped, not wrapped, when converted to integer PCM.
        sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        lastSync_ = std::chrono::steady_clock::now();
        return S_OK;
    }

    // Calls fdatasync at most once per second of steady clock. With writes 0.3 s apart, about
    // every fourth write syncs.
    void SyncNowAndThen() {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastSync_ < std::chrono::seconds(1)) return;
        lastSync_ = now;
        ::fdatasync(fileFd_);
    }

    HRESULT CloseFile() {
        if (!file_) return S_OK;
        // Buffered data and the header are flushed before the close. The fields are reset even
        // when sf_close fails, so the file is never closed twice.
        sf_write_sync(file_);
        const int failed = sf_close(file_);
        file_ = nullptr;
        fileFd_ = -1;
        return failed ? E_FAIL : S_OK;
    }

    std::mutex mutex_;
    CComPtr<IWaveSink> next_;
    std::string path_;
    bool exclusive_ = false;
    int fd_ = -1;  // given by the owner, not yet opened
    bool created_ = false;
    SHORT bits_ = 16;
    LONG rate_ = 0;
    SHORT channels_ = 0;
    SNDFILE* file_ = nullptr;
    // This is the descriptor owned by file_, and it is valid only while file_ is open.
    int fileFd_ = -1;
    std::chrono::steady_clock::time_point lastSync_;
};

}  // namespace
}  // namespace sonorith::pipes

SONORITH_CLASS(WaveFileWriter, CLSID_WaveFileWriter, "Sonorith.WaveFileWriter", "WAV file writer",
               &CreateComInstance<sonorith::pipes::WaveFileWriter>);
