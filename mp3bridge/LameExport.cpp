// The export writes into a temporary file beside the target and renames it over the
// target only once the file is complete, so a failed or stopped export never costs the
// user the file that was there.
#include "mp3bridge/LameExport.h"

#include <lame/lame.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

#include "common/Registry.h"
#include "common/engine/Filters.h"
#include "common/engine/Wave.h"
#include "mp3bridge/Id3v1.h"
#include "mp3bridge/LameConfig.h"
#include "mp3bridge/LameSettings.h"
#include "mp3bridge/Resources.h"
#include "platform/win/Text.h"
#include "sonorith/filters/SafeSave.h"
#include "sonorith/filters/TaskRunner.h"

namespace encodrel {
namespace {

using sonorith::filters::ErrnoResult;

std::atomic<bool> gEncoderMissing{false};

// LAME takes 1152 frames a granule pair; whole frames keep every chunk but the last full.
constexpr LONGLONG kChunkFrames = 1152;
// LAME's guide for a buffer that always holds one chunk's output: 1.25 × samples + 7200.
constexpr std::size_t kOutputBytes = std::size_t(kChunkFrames * 5 / 4) + 7200;
constexpr SHORT kPriority = 200;

// Deleter that makes a LameEncoder close with lame_close on every return path of EncodeFile.
struct LameCloser {
    void operator()(lame_global_flags* gf) const { lame_close(gf); }
};
using LameEncoder = std::unique_ptr<lame_global_flags, LameCloser>;

// Writes all of `data` at `offset`, or at the file's end for -1.
HRESULT WriteAll(int fd, const unsigned char* data, std::size_t size, off_t offset = -1) {
    // Loops because write and pwrite may store fewer bytes than asked. An interrupted call is
    // retried, and any other error becomes an HRESULT. With an offset the offset moves on by each
    // part written: 4000 of 5000 bytes stored at offset 0 continues with 1000 at offset 4000.
    while (size > 0) {
        const ssize_t n = offset < 0 ? ::write(fd, data, size) : ::pwrite(fd, data, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ErrnoResult(errno);
        }
        data += n;
        size -= std::size_t(n);
        if (offset >= 0) offset += n;
    }
    return S_OK;
}

class CLameExport final
    : public ComObject<CLameExport, IExportFilter, ICoreTask, ITaskResult, ITaskHold, ITaskEndNotice, IMetaDataWriter> {
public:
    // loaded_ is fixed here. An object made while the encoder is marked missing opens no key,
    // keeps a zeroed config_ and refuses most calls.
    CLameExport() : loaded_(!gEncoderMissing.load()) {
        if (!loaded_) return;
        key_.Open(HKEY_CURRENT_USER, kSettingsKey, false);
        config_ = MakeLameConfig(key_);
    }
    ~CLameExport() override {
        // The thread is joined before the temporary file is dropped, so it never writes into a
        // discarded file.
        runner_.Join();
        std::lock_guard lock(mutex_);
        save_.Discard();
    }

    // IExportFilter
    HRESULT SupportsExtension(BSTR extension, VARIANT_BOOL* supported) override {
        if (!supported) return E_POINTER;
        *supported = loaded_ && win::EqualsNoCase(BstrToUtf8(extension), "mp3") ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    HRESULT Open(BSTR path, IUnknown* source) override {
        if (!loaded_) return E_FAIL;
        CComQIPtr<IWaveData> data(source);
        if (!data) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        // A second Open during an export would replace the source and temporary file that the
        // thread is using.
        if (runner_.IsRunning()) return E_UNEXPECTED;
        LONGLONG length = 0;
        HRESULT hr = data->GetLength(&length);
        if (FAILED(hr)) return hr;
        // A negative length is refused. Zero is accepted and gives a file with no audio frames.
        if (length < 0) return E_INVALIDARG;
        const std::string target = BstrToUtf8(path);
        // Begin drops a temporary file of an earlier Open that was never started.
        if (FAILED(hr = save_.Begin(target))) return hr;
        path_ = target;
        source_ = data;
        // total_ and position_ are atomics because GetProgress reads them on other threads while
        // Encode updates position_.
        total_.store(length);
        position_.store(0);
        return S_OK;
    }

    HRESULT SetResolution(SHORT) override { return E_NOTIMPL; }

    HRESULT GetFileTypes(BSTR* entry, BSTR* patterns) override {
        if (!entry || !patterns) return E_POINTER;
        *entry = SysAllocStringUtf8(loaded_ ? Resources().LoadString(IDS_FILE_TYPES) : std::string());
        *patterns = SysAllocStringUtf8(loaded_ ? "*.mp3" : "");
        return *entry && *patterns ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT HasSettings(BSTR, VARIANT_BOOL* hasSettings) override {
        if (!hasSettings) return E_POINTER;
        *hasSettings = loaded_ ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    HRESULT ShowSettings(BSTR, HWND parent) override {
        if (!loaded_) return E_FAIL;
        LameConfig edited;
        {
            std::lock_guard lock(mutex_);
            // The record is copied and the lock released before the modal dialog, so an export
            // thread taking mutex_ is not held up while the user edits.
            edited = config_;
        }
        CLameSettings dialog(&edited, CWnd::FromHandle(parent));
        // Cancel leaves both config_ and the registry untouched. Saved settings reach only exports
        // started afterwards, since EncodeFile copies config_ at its start.
        if (dialog.DoModal() != IDOK) return S_OK;
        std::lock_guard lock(mutex_);
        config_ = edited;
        SaveLameSettings(key_, config_);
        return S_OK;
    }

    HRESULT GetPriority(SHORT* priority) override {
        if (!priority) return E_POINTER;
        if (!loaded_) return E_FAIL;
        *priority = kPriority;
        return S_OK;
    }

    HRESULT IsLossy(VARIANT_BOOL* lossy) override {
        if (!lossy) return E_POINTER;
        *lossy = VARIANT_TRUE;
        return S_OK;
    }

    // ICoreTask
    HRESULT Start() override {
        if (!loaded_) return E_FAIL;
        std::lock_guard lock(mutex_);
        // Start needs an Open since the last run, because Encode releases source_ when it ends.
        if (!source_ || !save_.Active()) return E_UNEXPECTED;
        return runner_.Start(GetUnknown(), [this] { return Encode(); });
    }

    HRESULT Hold(VARIANT_BOOL held) override {
        runner_.Hold(held != VARIANT_FALSE);
        return S_OK;
    }

    HRESULT SetEndSink(ITaskEndSink* sink) override {
        runner_.SetEndSink(sink);
        return S_OK;
    }

    // Returns once the thread has ended: the target is then as it was.
    HRESULT Stop() override {
        runner_.Join();
        return S_OK;
    }

    HRESULT IsRunning(VARIANT_BOOL* running) override {
        if (!running) return E_POINTER;
        if (!loaded_) return E_FAIL;
        *running = runner_.IsRunning() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    HRESULT GetProgress(float* progress) override {
        if (!progress) return E_POINTER;
        const LONGLONG total = total_.load();
        if (!loaded_ || total <= 0) return E_FAIL;
        *progress = float(double(position_.load()) / double(total));
        return S_OK;
    }

    HRESULT GetDescription(BSTR* description) override {
        if (!description) return E_POINTER;
        if (!loaded_) return E_FAIL;
        std::string text = Resources().LoadString(IDS_DESCRIPTION);
        std::lock_guard lock(mutex_);
        // Only the first %s is replaced, with the target path as it was given to Open.
        if (const std::size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, path_);
        *description = SysAllocStringUtf8(text);
        return *description ? S_OK : E_OUTOFMEMORY;
    }

    // ITaskResult
    HRESULT GetResult(HRESULT* result) override { return runner_.GetResult(result); }

    // IMetaDataWriter: the values held when the thread writes the tag are used.
    HRESULT SetMetaData(BSTR title, BSTR artist, BSTR album, BSTR year, BSTR genre) override {
        std::lock_guard lock(mutex_);
        tags_ = Tags{BstrToUtf8(title), BstrToUtf8(artist), BstrToUtf8(album), BstrToUtf8(year), BstrToUtf8(genre)};
        return S_OK;
    }

private:
    // On the task's thread; Open and Start refuse while it runs.
    HRESULT Encode() {
        const HRESULT hr = EncodeFile();
        std::lock_guard lock(mutex_);
        // Discards on any failure, E_ABORT included; on success EncodeFile has already committed.
        if (FAILED(hr)) save_.Discard();
        source_.Release();
        return hr;
    }

    HRESULT EncodeFile() {
        CComPtr<IWaveData> source;
        LameConfig config;
        int fd;
        {
            // Source, settings and file descriptor are taken once under the lock. Settings changed
            // by ShowSettings during the run do not affect this file.
            std::lock_guard lock(mutex_);
            source = source_;
            config = config_;
            fd = save_.Fd();
        }
        const LONGLONG total = total_.load();
        LONG rate = 0;
        SHORT channels = 0;
        HRESULT hr = source->GetFormat(&rate, &channels);
        if (FAILED(hr)) return hr;
        // Only mono and stereo input with a positive rate is encoded.
        if (channels < 1 || channels > 2 || rate < 1) return E_INVALIDARG;
        config.inRate = std::uint32_t(rate);
        // The file keeps the rate it is given (the caller chose it, or kept the source's):
        // left to itself LAME resamples low bit rates, 64 kbit/s stereo to 24 kHz. Only a
        // rate an MP3 cannot hold is left to the encoder.
        static constexpr LONG kMp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
        // 44100 is in the list and is fixed as the output rate. 37800 is not, so outRate keeps the
        // record's value.
        if (std::find(std::begin(kMp3Rates), std::end(kMp3Rates), rate) != std::end(kMp3Rates))
            config.outRate = std::uint32_t(rate);
        // Mono input also forces mono in the copied record, whatever the stereo mode setting.
        if (channels == 1) config.mode = kMono;
        LameEncoder encoder(CreateLameEncoder(config, channels));
        if (!encoder) return E_INVALIDARG;

        LONGLONG cursor = 0;
        if (FAILED(hr = source->Open(&cursor))) return hr;
        // Closes the read cursor on every return below, error or abort included.
        struct CursorCloser {
            IWaveData* source;
            LONGLONG cursor;
            ~CursorCloser() { source->Close(cursor); }
        } closeCursor{source, cursor};

        // Sized for a full chunk of interleaved samples. pcm and out are reused for every chunk.
        CSafeArray block(VT_R4, ULONG(kChunkFrames * channels));
        std::vector<std::int16_t> pcm(std::size_t(kChunkFrames * channels));
        std::vector<unsigned char> out(kOutputBytes);
        if (!block.get()) return E_OUTOFMEMORY;
        LONGLONG position = 0;
        while (position < total) {
            if (runner_.ShouldStop()) return E_ABORT;
            const LONGLONG frames = std::min(kChunkFrames, total - position);
            // Only the last chunk can be short. A total of 2500 frames reads 1152, 1152 and then
            // 196; for the last chunk the array is reallocated to 196 × channels so Read fills
            // exactly that count.
            if (frames < kChunkFrames) {
                block = CSafeArray(VT_R4, ULONG(frames * channels));
                if (!block.get()) return E_OUTOFMEMORY;
            }
            if (FAILED(hr = source->Read(cursor, block))) return hr;
            FloatsToPcm16(block.data<float>(), pcm.data(), std::size_t(frames * channels));
            // Stereo samples stay interleaved. For mono the one buffer is passed as both left and
            // right.
            const int bytes =
                channels == 2
                    ? lame_encode_buffer_interleaved(encoder.get(), pcm.data(), int(frames), out.data(), int(out.size()))
                    : lame_encode_buffer(encoder.get(), pcm.data(), pcm.data(), int(frames), out.data(), int(out.size()));
            // A negative count is an error reported by LAME.
            if (bytes < 0) return E_FAIL;
            if (FAILED(hr = WriteAll(fd, out.data(), std::size_t(bytes)))) return hr;
            position += frames;
            position_.store(position);
        }
        // A stop asked for during the last chunk still ends the run before the flush, so nothing
        // is committed.
        if (runner_.ShouldStop()) return E_ABORT;

        // The flush emits the frames LAME still holds. It must come before the tag, which has to
        // be the file's last 128 bytes.
        const int flushed = lame_encode_flush(encoder.get(), out.data(), int(out.size()));
        if (flushed < 0) return E_FAIL;
        if (FAILED(hr = WriteAll(fd, out.data(), std::size_t(flushed)))) return hr;
        Tags tags;
        {
            std::lock_guard lock(mutex_);
            // Tags are read only now, so SetMetaData calls made during encoding still reach the
            // file.
            tags = tags_;
        }
        const auto tag = MakeId3v1Tag(tags);
        if (FAILED(hr = WriteAll(fd, tag.data(), tag.size()))) return hr;
        // The first frame was reserved for the Info frame, which only now can be known.
        const std::size_t info = lame_get_lametag_frame(encoder.get(), out.data(), out.size());
        // A result larger than the buffer is treated as a failure rather than written.
        if (info > out.size()) return E_FAIL;
        // Written with pwrite at offset 0 over the placeholder frame, leaving the audio and tag
        // after it in place.
        if (FAILED(hr = WriteAll(fd, out.data(), info, 0))) return hr;
        // Only this success path commits. Every earlier return leaves the temporary file for
        // Encode to discard.
        return save_.Commit();
    }

    const bool loaded_;
    std::mutex mutex_;
    CRegistry key_;
    LameConfig config_{};  // under mutex_
    Tags tags_;            // under mutex_
    std::string path_;     // under mutex_
    // source_ is set and released under mutex_, and EncodeFile takes its own reference before
    // reading.
    CComPtr<IWaveData> source_;
    sonorith::filters::SafeSave save_;
    std::atomic<LONGLONG> total_{0};
    std::atomic<LONGLONG> position_{0};
    sonorith::filters::TaskRunner runner_;  // last: its thread uses the members above
};

}  // namespace

HRESULT CreateLameExport(REFIID iid, void** out) { return CreateComInstance<CLameExport>(iid, out); }

// Affects only objects created afterwards, since each object reads the flag once in its
// constructor.
void SetEncoderMissingForTesting(bool missing) { gEncoderMissing.store(missing); }

}  // namespace encodrel
