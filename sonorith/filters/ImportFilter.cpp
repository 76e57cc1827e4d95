// Import filters: libsndfile decodes the audio; on WAVE files the chunks beside the
// audio (anchors, sampler, acid, INFO) are read by our own parser.
#include "sonorith/filters/ImportFilter.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "common/engine/Filters.h"
#include "common/engine/Wave.h"
#include "sonorith/Pcm16Sink.h"
#include "sonorith/filters/FilterObject.h"

namespace sonorith::filters {
namespace {

constexpr sf_count_t kImportBlockFrames = 16384;
constexpr int kMaxChannels = 64;
constexpr int kMaxRate = 10'000'000;

class ImportFilter final
    : public FilterObject<ImportFilter, ImportKind, IImportFilter, ICoreTask, ITaskResult, IFormatInfo,
                          IMetaDataReader, IAnchorList, ISamplerInfo, ITempoInfo, ITruncatedFile> {
public:
    explicit ImportFilter(const ImportKind& kind) : FilterObject(kind) {}
    ~ImportFilter() override { runner_.Join(); }

    // IImportFilter
    HRESULT CanOpen(BSTR path) override {
        UniqueFd fd;
        if (FAILED(OpenRegularFile(BstrToUtf8(path), &fd, nullptr))) return S_FALSE;
        SndfilePtr file;
        SF_INFO info{};
        if (FAILED(OpenSoundFile(fd.Get(), &file, &info))) return S_FALSE;
        return FamilyAccepts(kind_.family, info.format) ? S_OK : S_FALSE;
    }

    HRESULT Open(BSTR path, IUnknown* target) override {
        std::lock_guard lock(mutex_);
        if (runner_.IsRunning()) return E_UNEXPECTED;
        file_.reset();
        sink_.Release();
        opened_ = false;
        declaredFrames_ = presentFrames_ = 0;
        extras_ = Extras{};
        anchors_.RemoveAll();

        CComQIPtr<IWaveSink> sink;
        if (target) {
            sink = target;
            if (!sink) return E_INVALIDARG;
        }
        const std::string name = BstrToUtf8(path);
        UniqueFd fd;
        std::uint64_t fileSize = 0;
        HRESULT hr = OpenRegularFile(name, &fd, &fileSize);
        if (FAILED(hr)) return hr;
        SndfilePtr file;
        SF_INFO info{};
        if (FAILED(hr = OpenSoundFile(fd.Get(), &file, &info))) return hr;
        if (!FamilyAccepts(kind_.family, info.format)) return E_FAIL;
        exactLength_ = true;
        if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < 1 || info.samplerate > kMaxRate ||
            info.frames < 0)
            return E_FAIL;

        Extras extras;
        if (kind_.family == Family::Wave) {
            wav::Layout layout;
            wav::Metadata meta;
            auto read = [&](std::uint64_t offset, void* buffer, std::size_t size) {
                return ReadAt(fd.Get(), offset, buffer, size);
            };
            // A file whose chunks do not add up is refused; one whose audio was cut
            // short only when the caller has not accepted that.
            hr = wav::Parse(read, fileSize, &layout, &meta);
            if (hr == IMPORT_E_TRUNCATED) {
                declaredFrames_ = LONGLONG(layout.declaredDataSize / layout.blockAlign);
                presentFrames_ = LONGLONG(layout.dataSize / layout.blockAlign);
                if (!acceptTruncation_) return IMPORT_E_TRUNCATED;
                // What libsndfile reads stops at the end too; the header's length no longer counts.
                info.frames = std::min<sf_count_t>(info.frames, presentFrames_);
            } else if (FAILED(hr)) {
                return E_FAIL;
            }
            extras = FromWave(meta);
            if (FAILED(hr = anchors_.Assign(extras.anchors))) return hr;
        } else {
            if (kind_.family == Family::Mp3) exactLength_ = MpegHasFrameIndex(fd.Get(), fileSize);
            if (kind_.family == Family::Aiff) {
                std::uint64_t declared = 0;
                if (AiffDeclaredFrames(fd.Get(), fileSize, &declared) && std::uint64_t(info.frames) < declared)
                    return E_FAIL;  // truncated
            }
            extras.tags = TagsOf(file.get());
        }

        extras_ = std::move(extras);
        rate_ = info.samplerate;
        channels_ = SHORT(info.channels);
        bits_ = ResolutionOf(info.format);
        // libsndfile reads these as v / 32768 exactly, so the integers say the same.
        pcm16_ = kind_.family == Family::Wave && (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
        frames_ = info.frames;
        description_ = "Lädt " + name;
        if (sink) {
            file_ = std::move(file);
            sink_ = sink;
            decoded_ = false;
        }
        opened_ = true;
        return S_OK;
    }

    HRESULT GetLength(LONGLONG* frames) override {
        if (!frames) return E_POINTER;
        std::lock_guard lock(mutex_);
        if (!opened_) return E_UNEXPECTED;
        *frames = frames_;
        return S_OK;
    }

    // ICoreTask
    HRESULT Start() override {
        std::lock_guard lock(mutex_);
        if (!file_ || !sink_) return E_UNEXPECTED;
        return runner_.Start([this] { return Decode(); });
    }
    // ITaskResult
    HRESULT GetResult(HRESULT* result) override { return runner_.GetResult(result); }

    // IFormatInfo
    HRESULT GetFormat(LONG* rate, SHORT* channels) override {
        if (!rate || !channels) return E_POINTER;
        std::lock_guard lock(mutex_);
        if (!opened_) return E_UNEXPECTED;
        *rate = rate_;
        *channels = channels_;
        return S_OK;
    }
    HRESULT GetResolution(SHORT* bits) override {
        if (!bits) return E_POINTER;
        std::lock_guard lock(mutex_);
        if (!opened_) return E_UNEXPECTED;
        *bits = bits_;
        return S_OK;
    }

    // IMetaDataReader
    HRESULT GetMetaData(BSTR* title, BSTR* artist, BSTR* album, BSTR* year, BSTR* genre) override {
        if (!title || !artist || !album || !year || !genre) return E_POINTER;
        std::lock_guard lock(mutex_);
        if (!opened_) return E_UNEXPECTED;
        const Tags& t = extras_.tags;
        *title = CComBSTR(t.title).Detach();
        *artist = CComBSTR(t.artist).Detach();
        *album = CComBSTR(t.album).Detach();
        *year = CComBSTR(t.year).Detach();
        *genre = CComBSTR(t.genre).Detach();
        return S_OK;
    }

    // ITempoInfo
    HRESULT HasTempo(VARIANT_BOOL* hasTempo) override {
        if (!hasTempo) return E_POINTER;
        std::lock_guard lock(mutex_);
        *hasTempo = opened_ && extras_.tempo.present ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT GetTempo(SHORT* key, SHORT* numerator, SHORT* denominator, LONG* beats, float* tempo) override {
        if (!key || !numerator || !denominator || !beats || !tempo) return E_POINTER;
        std::lock_guard lock(mutex_);
        const Tempo& t = extras_.tempo;
        *key = t.key;
        *numerator = t.numerator;
        *denominator = t.denominator;
        *beats = t.beats;
        *tempo = t.tempo;
        return opened_ && t.present ? S_OK : S_FALSE;
    }

    // ITruncatedFile
    HRESULT GetTruncation(LONGLONG* declaredFrames, LONGLONG* presentFrames) override {
        if (!declaredFrames || !presentFrames) return E_POINTER;
        std::lock_guard lock(mutex_);
        *declaredFrames = declaredFrames_;
        *presentFrames = presentFrames_;
        return declaredFrames_ > presentFrames_ ? S_OK : S_FALSE;
    }
    HRESULT AcceptTruncation(VARIANT_BOOL accept) override {
        std::lock_guard lock(mutex_);
        acceptTruncation_ = accept != VARIANT_FALSE;
        return S_OK;
    }

private:
    static Tags TagsOf(SNDFILE* file) {
        auto get = [file](int which) {
            const char* s = sf_get_string(file, which);
            return s ? wav::DecodeText(s) : std::u16string();
        };
        return Tags{get(SF_STR_TITLE), get(SF_STR_ARTIST), get(SF_STR_ALBUM), get(SF_STR_DATE), get(SF_STR_GENRE)};
    }

    // On the task's thread. Open refuses while it runs, so the members it reads stay.
    // A run that fails or is stopped leaves the sink's run unclosed: the receiver
    // drops an unfinished run, where a closed one would pass for the whole file.
    HRESULT Decode() {
        SNDFILE* file = file_.get();
        IWaveSink* sink = sink_;
        if (decoded_ && sf_seek(file, 0, SEEK_SET) != 0) return E_FAIL;
        decoded_ = true;
        HRESULT hr = sink->SetFormat(rate_, channels_);
        if (FAILED(hr)) return hr;
        if (FAILED(hr = sink->Open())) return hr;

        // 16-bit audio goes to a sink that takes it as such without a float round trip.
        CComQIPtr<IPcm16Sink> pcm16Sink;
        if (pcm16_) pcm16Sink = sink;
        sf_count_t done = 0;
        hr = pcm16Sink ? DecodePcm16(pcm16Sink, &done) : DecodeFloats(sink, &done);
        if (FAILED(hr)) return hr;
        if (sf_error(file) != SF_ERR_NO_ERROR) return E_FAIL;
        // Fewer frames than the header promised: the file was cut. MPEG lengths of
        // files without a frame index are estimates, hence the slack there.
        const sf_count_t slack = exactLength_ ? 0 : frames_ / 50;
        if (done + slack < frames_) return E_FAIL;
        if (FAILED(hr = sink->Close())) return hr;
        runner_.SetProgress(1.0f);
        return S_OK;
    }

    // Reads the file block by block into the sink; `done` counts the frames read.
    HRESULT DecodeFloats(IWaveSink* sink, sf_count_t* done) {
        SNDFILE* file = file_.get();
        const std::size_t samples = std::size_t(kImportBlockFrames) * std::size_t(channels_);
        CSafeArray block(VT_R4, ULONG(samples));
        if (!block.get()) return E_OUTOFMEMORY;
        for (;;) {
            if (runner_.StopRequested()) return E_ABORT;
            const sf_count_t n = sf_readf_float(file, block.data<float>(), kImportBlockFrames);
            if (n <= 0) return S_OK;
            HRESULT hr;
            if (n < kImportBlockFrames) {
                CSafeArray last(VT_R4, ULONG(n * channels_));
                if (!last.get()) return E_OUTOFMEMORY;
                std::memcpy(last.data<float>(), block.data<float>(), std::size_t(n * channels_) * sizeof(float));
                hr = sink->Write(last);
            } else {
                hr = sink->Write(block);
            }
            if (FAILED(hr)) return hr;
            Advance(n, done);
        }
    }

    HRESULT DecodePcm16(IPcm16Sink* sink, sf_count_t* done) {
        SNDFILE* file = file_.get();
        std::vector<std::int16_t> block(std::size_t(kImportBlockFrames) * std::size_t(channels_));
        for (;;) {
            if (runner_.StopRequested()) return E_ABORT;
            const sf_count_t n = sf_readf_short(file, block.data(), kImportBlockFrames);
            if (n <= 0) return S_OK;
            if (HRESULT hr = sink->WritePcm16(block.data(), n); FAILED(hr)) return hr;
            Advance(n, done);
        }
    }

    void Advance(sf_count_t n, sf_count_t* done) {
        *done += n;
        if (frames_ > 0) runner_.SetProgress(std::min(1.0f, float(double(*done) / double(frames_))));
    }

    bool opened_ = false;
    bool pcm16_ = false;  // 16-bit integer audio
    LONG rate_ = 0;
    SHORT channels_ = 0;
    SHORT bits_ = 0;
    LONGLONG frames_ = 0;
    SndfilePtr file_;
    CComPtr<IWaveSink> sink_;
    bool decoded_ = false;
    bool exactLength_ = true;
    bool acceptTruncation_ = false;
    LONGLONG declaredFrames_ = 0, presentFrames_ = 0;  // of a file cut short
};

}  // namespace

HRESULT CreateImportFilter(const ImportKind& kind, REFIID iid, void** out) {
    return CreateFilter<ImportFilter>(kind, iid, out);
}

}  // namespace sonorith::filters
