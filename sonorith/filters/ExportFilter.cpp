// Export filters: the encoding task reads a source (or takes what is written into the
// filter's sink) and writes the file through SafeSave, so a failed or stopped export
// leaves the previous file as it was.
#include "sonorith/filters/ExportFilter.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "common/engine/Filters.h"
#include "common/engine/Wave.h"
#include "platform/win/Text.h"
#include "sonorith/core/Content.h"
#include "sonorith/filters/Encoders.h"
#include "sonorith/filters/FilterObject.h"
#include "sonorith/filters/SafeSave.h"

namespace sonorith::filters {
namespace {

// 16384 frames per block. A stereo block holds 32768 floats.
constexpr LONGLONG kBlockFrames = 16384;

// A 1-D VT_R4 array's floats, or null.
float* FloatData(SAFEARRAY* block, std::size_t* count) {
    // Returns null for a missing array, one of more than one dimension, or elements that are not
    // VT_R4. In those cases count is left as the caller set it.
    VARTYPE vt = VT_EMPTY;
    if (!block || SafeArrayGetDim(block) != 1 || FAILED(SafeArrayGetVartype(block, &vt)) || vt != VT_R4) return nullptr;
    *count = SafeArrayElementCount(block);
    return static_cast<float*>(block->pvData);
}

// One object serves two modes. After Open with a source, Start runs a task that pulls the audio.
// After Open without one, the IWaveSink calls push the audio in.
class ExportFilter final
    : public FilterObject<ExportFilter, ExportKind, IExportFilter, ICoreTask, ITaskResult, ITaskHold, ITaskEndNotice, IWaveSink,
                          IAnchorList, ISamplerInfo, IMetaDataWriter, ITempoWriter, IFileCoding, IFileTextCoding,
                          IFormatInfo> {
public:
    explicit ExportFilter(const ExportKind& kind) : FilterObject(kind) {}
    // The task is joined first because it uses source_ and cursor_, which CloseSource releases.
    ~ExportFilter() override {
        runner_.Join();
        CloseSource();
    }

    // IExportFilter
    HRESULT SupportsExtension(BSTR extension, VARIANT_BOOL* supported) override {
        // Compares against the kind's extension list, which ends in a null pointer, ignoring case.
        if (!supported) return E_POINTER;
        *supported = VARIANT_FALSE;
        const std::string ext = BstrToUtf8(extension);
        for (const char* const* e = kind_.extensions; *e; ++e)
            if (win::EqualsNoCase(ext, *e)) *supported = VARIANT_TRUE;
        return S_OK;
    }

    HRESULT Open(BSTR path, IUnknown* source) override {
        // Open refuses while a task runs, since ResetFile would otherwise discard the save the
        // task is writing.
        std::lock_guard lock(mutex_);
        if (runner_.IsRunning()) return E_UNEXPECTED;
        // A file begun by an earlier Open and not committed is discarded here.
        ResetFile();
        const std::string target = BstrToUtf8(path);
        CComQIPtr<IWaveData> data;
        LONG rate = 0;
        SHORT channels = 0;
        LONGLONG length = 0;
        if (source) {
            data = source;
            if (!data) return E_INVALIDARG;
            HRESULT hr = data->GetFormat(&rate, &channels);
            if (FAILED(hr)) return hr;
            if (FAILED(hr = data->GetLength(&length))) return hr;
            // Format, length and encodability are all checked before the save begins, so a refused
            // source leaves no file behind.
            if (length < 0) return E_INVALIDARG;
            if (FAILED(hr = CheckEncodable(kind_.family, rate, channels, bits_))) return hr;
        }
        HRESULT hr = save_.Begin(target);
        if (FAILED(hr)) return hr;
        if (data) {
            // The cursor fixes the version of the audio that is saved.
            if (FAILED(hr = data->Open(&cursor_))) {
                // Without a cursor nothing can be read, so the save just begun is dropped.
                save_.Discard();
                return hr;
            }
            source_ = data;
            // Engine audio is also read from its stored samples, where 32-bit integers
            // are kept that its floats cannot carry.
            content_.reset();
            // Only the source's own engine content is used. A failed lookup leaves the float path
            // in use.
            if (CComQIPtr<ISonorithContent> own(data); own && FAILED(own->GetContent(&content_))) content_.reset();
            rate_ = rate;
            channels_ = channels;
            length_ = length;
        }
        // With no source, the IWaveSink calls supply the audio.
        push_ = !data;
        description_ = "Speichert " + target;
        return S_OK;
    }

    // kind_ does not change, so only the store into bits_ needs the lock.
    HRESULT SetResolution(SHORT bits) override {
        int accepted = 0;
        switch (kind_.family) {
            case Family::Wave:
                accepted = bits == 8 || bits == 16 || bits == 24 || bits == 32 ? bits : 0;
                break;
            case Family::Aiff:
                accepted = bits == 8 || bits == 16 || bits == 24 || bits == 32 ? bits : 0;
                break;
            case Family::Flac:
                // FLAC keeps integers up to 24 bits.
                accepted = bits == 8 || bits == 16 || bits == 24 ? bits : bits == 32 ? 24 : 0;
                break;
            default:
                // bits_ is left as it was.
                return S_OK;  // lossy: nothing to choose
        }
        if (!accepted) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        bits_ = accepted;
        return S_OK;
    }

    // IFormatInfo: what the next file gets. The resolution is the one the format keeps
    // of the one asked for (FLAC: 24 of 32).
    HRESULT GetFormat(LONG* rate, SHORT* channels) override {
        if (!rate || !channels) return E_POINTER;
        std::lock_guard lock(mutex_);
        // Rate and channels are only known from a source given to Open.
        if (!source_) return E_UNEXPECTED;
        *rate = rate_;
        *channels = channels_;
        return S_OK;
    }
    HRESULT GetResolution(SHORT* bits) override {
        if (!bits) return E_POINTER;
        std::lock_guard lock(mutex_);
        *bits = kind_.lossy ? 16 : SHORT(bits_);
        return S_OK;
    }

    HRESULT HasSettings(BSTR, VARIANT_BOOL* hasSettings) override {
        if (!hasSettings) return E_POINTER;
        *hasSettings = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT ShowSettings(BSTR, HWND) override { return E_NOTIMPL; }

    HRESULT IsLossy(VARIANT_BOOL* lossy) override {
        if (!lossy) return E_POINTER;
        *lossy = kind_.lossy ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    // ICoreTask
    HRESULT Start() override {
        std::lock_guard lock(mutex_);
        // Start needs a source and a save begun by Open; after a run, Encode closes the source, so
        // each Start needs a fresh Open.
        if (!source_ || !save_.Active()) return E_UNEXPECTED;
        // Makes GetResult report this task rather than an earlier sink run.
        lastWasPush_ = false;
        return StartRunner([this] { return Encode(); });
    }
    // ITaskResult: the encoding task's outcome, or that of the last sink run.
    HRESULT GetResult(HRESULT* result) override {
        if (!result) return E_POINTER;
        std::lock_guard lock(mutex_);
        if (lastWasPush_) {
            *result = pushEnded_ ? pushResult_ : E_UNEXPECTED;
            return pushEnded_ ? S_OK : S_FALSE;
        }
        return runner_.GetResult(result);
    }

    // IWaveSink: after Open with no source.
    HRESULT SetFormat(LONG rate, SHORT channels) override {
        // Taken in any mode; the sink's Open checks the values again.
        if (rate < 1 || channels < 1) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        rate_ = rate;
        channels_ = channels;
        return S_OK;
    }

    HRESULT Open() override {
        std::lock_guard lock(mutex_);
        if (!push_ || !save_.Active()) return E_UNEXPECTED;
        // SetFormat must have been called first.
        if (rate_ < 1 || channels_ < 1) return E_UNEXPECTED;
        HRESULT hr = CheckEncodable(kind_.family, rate_, channels_, bits_);
        if (FAILED(hr)) return hr;
        // A second sink Open truncates what was written and begins the file afresh in the same
        // save.
        if (encoder_) {
            // Opened again: start over.
            encoder_.reset();
            if (FAILED(hr = save_.Restart())) return hr;
        }
        lastWasPush_ = true;
        pushEnded_ = false;
        pushResult_ = E_UNEXPECTED;
        auto encoder = MakeEncoder(kind_.family, bits_);
        // The tags, tempo and anchors are taken as they are at this moment; later setter calls do
        // not reach this file.
        if (FAILED(hr = encoder->Begin(save_.Fd(), rate_, channels_, Snapshot()))) {
            // Recorded so that GetResult reports the failure even though no encoder is kept.
            pushResult_ = hr;
            return hr;
        }
        encoder_ = std::move(encoder);
        // The channel count is fixed for this run, so a later SetFormat cannot change how blocks
        // are split into frames.
        pushChannels_ = channels_;
        pushResult_ = S_OK;
        return S_OK;
    }

    HRESULT Write(SAFEARRAY* block) override {
        if (!block) return E_POINTER;
        std::size_t count = 0;
        const float* data = FloatData(block, &count);
        // If count is not a multiple of the channel count, for example 3 floats in stereo, the
        // block is refused below before anything is written.
        if (!data && count) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        if (!encoder_) return E_UNEXPECTED;
        // After a failure every later write returns it, matching the encoder's own sticky error.
        if (FAILED(pushResult_)) return pushResult_;
        if (count % std::size_t(pushChannels_) != 0) return E_INVALIDARG;
        if (!count) return S_OK;
        // The number of floats is divided into frames; 4096 floats in stereo give 2048 frames.
        HRESULT hr = encoder_->Write(data, LONGLONG(count / std::size_t(pushChannels_)));
        if (FAILED(hr)) pushResult_ = hr;
        return hr;
    }

    HRESULT Close() override {
        std::lock_guard lock(mutex_);
        if (!encoder_) return E_UNEXPECTED;
        HRESULT hr = pushResult_;
        // A failed run is not finished; its result is what Close returns and what is stored.
        if (SUCCEEDED(hr)) hr = encoder_->Finish();
        encoder_.reset();
        // The file replaces the target only after a successful Finish.
        if (SUCCEEDED(hr)) hr = save_.Commit();
        save_.Discard();
        // Cleared so another sink Open is refused until the filter's Open is called again.
        push_ = false;
        pushResult_ = FAILED(hr) ? hr : S_OK;
        pushEnded_ = true;
        return hr;
    }

    // IMetaDataWriter
    HRESULT SetMetaData(BSTR title, BSTR artist, BSTR album, BSTR year, BSTR genre) override {
        // A null BSTR becomes an empty string, since SysStringLen of null is 0.
        auto text = [](BSTR s) { return std::u16string(s ? s : u"", SysStringLen(s)); };
        std::lock_guard lock(mutex_);
        extras_.tags = Tags{text(title), text(artist), text(album), text(year), text(genre)};
        return S_OK;
    }

    // ITempoWriter
    HRESULT SetTempo(LONG key, LONG numerator, LONG denominator, LONG beats, float tempo) override {
        std::lock_guard lock(mutex_);
        Tempo& t = extras_.tempo;
        t.present = true;
        // A key outside 0 to 13 becomes 0.
        t.key = key >= 0 && key <= 13 ? SHORT(key) : 0;
        // A numerator that is zero, negative or beyond the SHORT range becomes 4, as does such a
        // denominator below.
        t.numerator = numerator >= 1 && numerator <= 0x7FFF ? SHORT(numerator) : 4;
        t.denominator = denominator >= 1 && denominator <= 0x7FFF ? SHORT(denominator) : 4;
        // A zero or negative beat count is stored as 0.
        t.beats = beats > 0 ? beats : 0;
        t.tempo = tempo;
        return S_OK;
    }

private:
    // Caller holds mutex_.
    Extras Snapshot() {
        Extras e = extras_;
        // Anchors are given only to WAVE, whose writer stores them in its trailing chunks.
        if (kind_.family == Family::Wave) e.anchors = anchors_.Values();
        return e;
    }

    void CloseSource() {
        // The cursor is closed only when one was opened.
        if (source_ && cursor_) source_->Close(cursor_);
        source_.Release();
        content_.reset();
        cursor_ = 0;
    }

    // Caller holds mutex_; no task runs.
    void ResetFile() {
        // Any sink run is dropped without finishing, and its file goes with the discarded save.
        encoder_.reset();
        save_.Discard();
        CloseSource();
        push_ = false;
    }

    // On the task's thread; Open and Start refuse while it runs.
    HRESULT Encode() {
        // Runs without the lock, so setters and GetResult stay usable while the task runs.
        HRESULT hr = EncodeFile();
        std::lock_guard lock(mutex_);
        lastWasPush_ = false;
        // On failure or abort the save is dropped and the previous file stays as it was.
        if (FAILED(hr)) save_.Discard();
        // The source is released after every run, successful or not.
        CloseSource();
        return hr;
    }

    HRESULT EncodeFile() {
        Extras extras;
        std::unique_ptr<Encoder> encoder;
        IWaveData* source;
        LONGLONG cursor, length;
        int channels;
        ContentPtr content;
        {
            // Copies everything the run needs under the lock, then encodes without holding it.
            std::lock_guard lock(mutex_);
            extras = Snapshot();
            encoder = MakeEncoder(kind_.family, bits_);
            source = source_;
            cursor = cursor_;
            length = length_;
            channels = channels_;
            content = content_;
        }
        HRESULT hr = encoder->Begin(save_.Fd(), rate_, channels, extras);
        if (FAILED(hr)) return hr;
        // Positions the source at frame 0 of the version that the cursor fixed.
        if (FAILED(hr = source->Seek(cursor, 0))) return hr;
        // Raw integers are used only if the encoder keeps them and the content matches the source
        // in channels and covers its length.
        if (encoder->TakesInt32() && content && content->Channels() == channels && content->Length() >= length)
            return EncodeInt32(*encoder, *content, length, channels);
        CSafeArray block(VT_R4, ULONG(kBlockFrames * channels));
        if (!block.get()) return E_OUTOFMEMORY;
        LONGLONG done = 0;
        while (done < length) {
            if (runner_.ShouldStop()) return E_ABORT;
            const LONGLONG n = std::min(kBlockFrames, length - done);
            // Only the last block is shorter. For a length of 40000 the blocks are 16384, 16384
            // and 7232 frames.
            if (n < kBlockFrames) {
                CSafeArray last(VT_R4, ULONG(n * channels));
                if (!last.get()) return E_OUTOFMEMORY;
                block = std::move(last);
            }
            if (FAILED(hr = source->Read(cursor, block))) return hr;
            if (FAILED(hr = encoder->Write(block.data<float>(), n))) return hr;
            done += n;
            runner_.SetProgress(float(double(done) / double(length)));
        }
        // A stop that arrives after the last block still prevents the commit.
        if (runner_.ShouldStop()) return E_ABORT;
        if (FAILED(hr = encoder->Finish())) return hr;
        // Only now does the target change; any earlier return leaves it as it was.
        if (FAILED(hr = save_.Commit())) return hr;
        runner_.SetProgress(1.0f);
        return S_OK;
    }

    // Reads the stored integers by frame from 0, not through the cursor, with the same stop and
    // progress handling as the float loop.
    HRESULT EncodeInt32(Encoder& encoder, const Content& content, LONGLONG length, int channels) {
        std::vector<std::int32_t> block(std::size_t(kBlockFrames * channels));
        HRESULT hr;
        for (LONGLONG done = 0; done < length;) {
            if (runner_.ShouldStop()) return E_ABORT;
            const LONGLONG n = std::min(kBlockFrames, length - done);
            // A short read of the content aborts the run with STG_E_READFAULT.
            if (!content.Read(done, n, block.data())) return STG_E_READFAULT;
            if (FAILED(hr = encoder.WriteInt32(block.data(), n))) return hr;
            done += n;
            runner_.SetProgress(float(double(done) / double(length)));
        }
        if (runner_.ShouldStop()) return E_ABORT;
        if (FAILED(hr = encoder.Finish())) return hr;
        if (FAILED(hr = save_.Commit())) return hr;
        runner_.SetProgress(1.0f);
        return S_OK;
    }

    // Applies to lossless families until SetResolution changes it.
    int bits_ = 16;
    SafeSave save_;
    bool push_ = false;
    CComPtr<IWaveData> source_;
    ContentPtr content_;  // the source's, when it is engine audio
    // Handed out by the source's Open, and 0 when there is none.
    LONGLONG cursor_ = 0;
    LONG rate_ = 0;
    SHORT channels_ = 0;
    LONGLONG length_ = 0;

    std::unique_ptr<Encoder> encoder_;  // the sink's run
    SHORT pushChannels_ = 0;
    // The sink run's result: E_UNEXPECTED before its Open, then the first failure or S_OK.
    HRESULT pushResult_ = E_UNEXPECTED;
    // Set by Close, so that GetResult can tell a finished sink run from one still open.
    bool pushEnded_ = false;
    // Tells GetResult whether the last run was a sink run or the Start task.
    bool lastWasPush_ = false;
};

}  // namespace

// Builds one export filter for the given kind and returns the interface asked for.
HRESULT CreateExportFilter(const ExportKind& kind, REFIID iid, void** out) {
    return CreateFilter<ExportFilter>(kind, iid, out);
}

}  // namespace sonorith::filters
