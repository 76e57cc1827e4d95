// Import filters: libsndfile decodes the audio; on WAVE files the chunks beside the
// audio (anchors, sampler, acid, INFO) are read by our own parser, and plain 16-bit
// audio straight from the data chunk, so such an import never loads libsndfile.
#include "sonorith/filters/ImportFilter.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "common/engine/Filters.h"
#include "common/engine/Wave.h"
#include "platform/win/Text.h"
#include "sonorith/Pcm16Sink.h"
#include "sonorith/core/SampleBlocks.h"
#include "sonorith/filters/FilterObject.h"
#include "sonorith/filters/MpegDecoder.h"
#include "sonorith/filters/TolerantDecoder.h"

namespace sonorith::filters {
namespace {

constexpr sf_count_t kImportBlockFrames = 16384;
// Plain 16-bit audio goes to the sink in steps of this many bytes: a storage block of stereo frames.
constexpr std::uint64_t kPlainStepBytes = 256 * 1024;
constexpr int kMaxChannels = 64;
constexpr int kMaxRate = 10'000'000;

class ImportFilter final
    : public FilterObject<ImportFilter, ImportKind, IImportFilter, ICoreTask, ITaskResult, ITaskHold, ITaskEndNotice, IFormatInfo,
                          IMetaDataReader, IAnchorList, ISamplerInfo, ITempoInfo, ITruncatedFile, IDamagedMetadata,
                          IDamagedAudio, IFormatChange, IFileCoding, IFileTextCoding, IUnwritableEncoding> {
public:
    explicit ImportFilter(const ImportKind& kind) : FilterObject(kind) {}
    ~ImportFilter() override { runner_.Join(); }

    // IImportFilter
    HRESULT CanOpen(BSTR path) override {
        UniqueFd fd;
        std::uint64_t fileSize = 0;
        const std::string name = BstrToUtf8(path);
        if (FAILED(OpenRegularFile(name, &fd, &fileSize))) return S_FALSE;
        mpegWindow_ = MpegWindow(name);
        RawWindowPtr raw;
        SndfilePtr file;
        SF_INFO info{};
        wav::Layout layout;
        // Whether it opens does not depend on its markers: they are not read.
        const HRESULT hr = OpenAudio(fd.Get(), fileSize, &raw, &file, &info, &layout, nullptr);
        if (hr == IMPORT_E_NO_AUDIO || hr == IMPORT_E_DAMAGED) return hr;
        return SUCCEEDED(hr) || hr == IMPORT_E_TRUNCATED ? S_OK : S_FALSE;
    }

    HRESULT Open(BSTR path, IUnknown* target) override {
        std::lock_guard lock(mutex_);
        if (runner_.IsRunning()) return E_UNEXPECTED;
        file_.reset();
        raw_.reset();
        sink_.Release();
        opened_ = false;
        declaredFrames_ = presentFrames_ = 0;
        truncated_ = false;
        skipped_.clear();
        unwritable_.clear();
        mpeg_.reset();
        tolerant_.reset();
        damage_ = TolerantDecoder::Damage{};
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
        mpegWindow_ = MpegWindow(name);
        RawWindowPtr raw;
        SndfilePtr file;
        SF_INFO info{};
        wav::Layout layout;
        wav::Metadata meta;
        const HRESULT parsed = OpenAudio(fd.Get(), fileSize, &raw, &file, &info, &layout, &meta);
        if (FAILED(parsed) && parsed != IMPORT_E_TRUNCATED) return parsed;
        // MPEG audio is measured by the MPEG decoder alone.
        if ((file || raw) && (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < 1 ||
                     info.samplerate > kMaxRate || info.frames < 0))
            return E_FAIL;

        Extras extras;
        declaredFrames_ = -1;
        presentFrames_ = info.frames;
        if (kind_.family == Family::Wave) {
            if (info.frames == SF_COUNT_MAX) return E_FAIL;
            // A file whose audio was cut short opens only when the caller has accepted that.
            if (parsed == IMPORT_E_TRUNCATED) {
                declaredFrames_ = LONGLONG(layout.declaredDataSize / layout.blockAlign);
                presentFrames_ = LONGLONG(layout.dataSize / layout.blockAlign);
                truncated_ = true;
                if (!acceptTruncation_) return IMPORT_E_TRUNCATED;
                // What libsndfile reads stops at the end too; the header's length no longer counts.
                info.frames = std::min<sf_count_t>(info.frames, presentFrames_);
            }
            // GSM 6.10 fills its last block with padding the fact chunk does not count.
            if ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_GSM610 && layout.factFrames >= 0 &&
                layout.factFrames < info.frames)
                info.frames = presentFrames_ = layout.factFrames;
            skipped_ = meta.skipped;
            extras = FromWave(meta);
            // Each step's memory goes before the next takes its own: 100 000 markers cost
            // tens of megabytes at each, and fresh memory costs a fault per page.
            meta = wav::Metadata{};
            if (FAILED(hr = anchors_.Assign(std::move(extras.anchors)))) return hr;
        } else {
            // Tags read past their pages' checks may hold anything: they are left out.
            const bool tagsDamaged = raw && !raw->patches.empty();
            if (file && !tagsDamaged) extras.tags = TagsOf(file.get());
            if (tagsDamaged) skipped_.push_back("Tags");
            OpenTolerantDecoder(fd.Get(), info, tagsDamaged ? raw->patches : std::vector<BytePatch>{});
            if (FAILED(hr = MeasureLength(fd.Get(), fileSize, &raw, &file, &info))) return hr;
            if (!file && mpeg_) extras.tags = mpeg_->GetTags();
            if (truncated_ && !acceptTruncation_) return IMPORT_E_TRUNCATED;
        }
        extras.int32Samples = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_32;
        extras_ = std::move(extras);
        rate_ = info.samplerate;
        channels_ = SHORT(info.channels);
        bits_ = ResolutionOf(info.format);
        unwritable_ = UnwritableEncodingOf(info.format);
        // libsndfile reads these as v / 32768 exactly, so the integers say the same.
        pcm16_ = kind_.family == Family::Wave && (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
        // And these as v / 2^31, which float cannot hold: they are handed on as integers.
        pcm32_ = !mpeg_ && (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_32;
        frames_ = info.frames;
        description_ = "Lädt " + name;
        if (sink) {
            path_ = name;
            raw_ = std::move(raw);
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
        if ((!file_ && !raw_ && !mpeg_) || !sink_) return E_UNEXPECTED;
        return StartRunner([this] { return Decode(); });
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
        return truncated_ ? S_OK : S_FALSE;
    }
    // IDamagedMetadata
    HRESULT GetSkippedMetadata(BSTR* what) override {
        if (!what) return E_POINTER;
        std::lock_guard lock(mutex_);
        std::string text;
        for (auto id = skipped_.begin(); id != skipped_.end(); ++id) {
            if (std::find(skipped_.begin(), id, *id) != id) continue;  // each once
            text += (text.empty() ? "" : ", ") + std::string(win::TrimEnd(*id, " "));
        }
        *what = SysAllocStringUtf8(text);
        if (!*what) return E_OUTOFMEMORY;
        return text.empty() ? S_FALSE : S_OK;
    }

    // IUnwritableEncoding
    HRESULT GetUnwritableEncoding(BSTR* name) override {
        if (!name) return E_POINTER;
        std::lock_guard lock(mutex_);
        *name = SysAllocStringUtf8(unwritable_);
        if (!*name) return E_OUTOFMEMORY;
        return unwritable_.empty() ? S_FALSE : S_OK;
    }

    // IDamagedAudio
    HRESULT GetDamagedAudio(LONG* spans, LONGLONG* firstFrame, LONGLONG* missingFrames) override {
        if (!spans || !firstFrame || !missingFrames) return E_POINTER;
        std::lock_guard lock(mutex_);
        *spans = LONG(std::min<std::int64_t>(damage_.spans, 0x7FFFFFFF));
        *firstFrame = damage_.spans ? damage_.first : 0;
        *missingFrames = damage_.frames;
        return damage_.spans ? S_OK : S_FALSE;
    }
    HRESULT GetDamagedSpan(LONG index, LONGLONG* firstFrame, LONGLONG* frames) override {
        if (!firstFrame || !frames) return E_POINTER;
        std::lock_guard lock(mutex_);
        const bool kept = index >= 0 && std::size_t(index) < damage_.places.size();
        *firstFrame = kept ? damage_.places[std::size_t(index)].first : 0;
        *frames = kept ? damage_.places[std::size_t(index)].second : 0;
        return kept ? S_OK : S_FALSE;
    }

    // IFormatChange
    HRESULT GetFormatChange(LONG* otherRate, SHORT* otherChannels) override {
        if (!otherRate || !otherChannels) return E_POINTER;
        std::lock_guard lock(mutex_);
        const MpegChange* change = !opened_ ? nullptr
                                   : mpeg_  ? mpeg_->FormatChange()
                                   : tolerant_ ? tolerant_->FormatChange()
                                               : nullptr;
        *otherRate = change ? LONG(change->rate) : 0;
        *otherChannels = change ? SHORT(change->channels) : 0;
        return change ? S_OK : S_FALSE;
    }

    HRESULT AcceptTruncation(VARIANT_BOOL accept) override {
        std::lock_guard lock(mutex_);
        acceptTruncation_ = accept != VARIANT_FALSE;
        return S_OK;
    }

private:
    // A RIFF WAVE form, by the first 12 bytes.
    static bool RiffWave(const unsigned char* riff) {
        return std::memcmp(riff + 8, "WAVE", 4) == 0 &&
               (std::memcmp(riff, "RIFF", 4) == 0 || std::memcmp(riff, "RIFX", 4) == 0 ||
                std::memcmp(riff, "RF64", 4) == 0);
    }
    // An Ogg stream that starts with a Vorbis or Opus identification header.
    static bool OggMarked(int fd) {
        unsigned char page[27 + 255 + 8];
        if (!ReadAt(fd, 0, page, 27) || std::memcmp(page, "OggS", 4) != 0 || page[4] != 0) return false;
        const std::size_t body = 27 + page[26];
        return ReadAt(fd, 0, page, body + 8) &&
               (std::memcmp(page + body, "\x01vorbis", 7) == 0 || std::memcmp(page + body, "OpusHead", 8) == 0);
    }

    // libsndfile on the file; for WAVE also our own reading of its chunks (S_OK or
    // IMPORT_E_TRUNCATED from it). Plain 16-bit WAVE audio is read by us alone (`raw`
    // without `file`). Where libsndfile refuses a WAVE file that reading finds sound (it
    // gives up on some damaged metadata chunks), the audio is read raw from the data chunk.
    // A file of the family's own marks whose header is damaged: IMPORT_E_DAMAGED.
    HRESULT OpenAudio(int fd, std::uint64_t fileSize, RawWindowPtr* raw, SndfilePtr* file, SF_INFO* info,
                      wav::Layout* layout, wav::Metadata* meta) {
        if (kind_.family == Family::Mp3) {
            // MPEG audio is left to our own decoder (format, length, tags): libsndfile's
            // libmpg123 is not told to keep quiet and writes its warnings about a damaged
            // stream to stderr. It also looks for the audio only at the start (or past
            // ID3v2 tags), where decoders find it past other bytes before it too.
            MpegStart start;
            unsigned char header[4];
            // A file named as MPEG audio without a frame in it is no other format's either.
            if (!MpegFirstFrame(fd, fileSize, mpegWindow_, &start) || !ReadAt(fd, start.first, header, sizeof header))
                return mpegWindow_ == 0 ? IMPORT_E_NO_AUDIO : E_FAIL;
            const int layer = (header[1] >> 1) & 3;
            *info = SF_INFO{};
            info->format = SF_FORMAT_MPEG | (layer == 3   ? SF_FORMAT_MPEG_LAYER_I
                                             : layer == 2 ? SF_FORMAT_MPEG_LAYER_II
                                                          : SF_FORMAT_MPEG_LAYER_III);
            return S_OK;
        }
        if (kind_.family != Family::Wave) {
            // libsndfile takes a RIFF WAVE file for a WAVE file whatever it holds, and the
            // other families refuse that: they do so without having it read the whole
            // header, where 100 000 cue points cost more than the audio's own open.
            unsigned char riff[12] = {};
            if (ReadAt(fd, 0, riff, sizeof riff) && RiffWave(riff)) return E_FAIL;
            if (SUCCEEDED(OpenSoundFile(fd, file, info)) && FamilyAccepts(kind_.family, info->format)) return S_OK;
            // A stream of this family whose header is damaged is told as such.
            if (kind_.family == Family::Flac)
                return std::memcmp(riff, "fLaC", 4) == 0 && !FlacMetadataWhole(fd, fileSize) ? IMPORT_E_DAMAGED
                                                                                              : E_FAIL;
            if (kind_.family != Family::Ogg || !OggMarked(fd)) return E_FAIL;
            std::vector<BytePatch> patches;
            if (!OggHeadersWhole(fd, fileSize, &patches)) return IMPORT_E_DAMAGED;
            // Whole headers libsndfile refuses: a stream it does not read.
            if (patches.empty()) return E_FAIL;
            // Tags that fail their pages' checks are passed over (Open leaves them out).
            return SUCCEEDED(OpenPatchedSoundFile(fd, fileSize, std::move(patches), raw, file, info)) &&
                           FamilyAccepts(kind_.family, info->format)
                       ? S_OK
                       : IMPORT_E_DAMAGED;
        }
        auto read = [fd](std::uint64_t offset, void* buffer, std::size_t size) { return ReadAt(fd, offset, buffer, size); };
        const HRESULT parsed = wav::Parse(read, fileSize, layout, meta);
        if (FAILED(parsed) && parsed != IMPORT_E_TRUNCATED) {
            unsigned char riff[12];
            return ReadAt(fd, 0, riff, sizeof riff) && RiffWave(riff) ? IMPORT_E_DAMAGED : E_FAIL;
        }
        if (SUCCEEDED(OpenPlainPcm16Wave(fd, *layout, raw, info))) return parsed;
        if (SUCCEEDED(OpenSoundFile(fd, file, info)) && FamilyAccepts(kind_.family, info->format)) return parsed;
        if (FAILED(OpenRawWave(fd, *layout, raw, file, info))) return E_FAIL;
        return parsed;
    }

    // How far past its tags the first frame of MPEG audio is looked for: a file named as
    // MPEG audio is searched whole, any other only at its start (every file opened is
    // offered to each import filter).
    std::uint64_t MpegWindow(const std::string& name) const {
        if (kind_.family != Family::Mp3) return kMpegSyncWindow;
        const std::size_t dot = name.rfind('.');
        if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return kMpegSyncWindow;
        std::string ext = "*" + name.substr(dot);
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        for (std::string_view patterns = kind_.patterns; !patterns.empty();) {
            const std::size_t end = std::min(patterns.find(';'), patterns.size());
            if (patterns.substr(0, end) == ext) return 0;
            patterns.remove_prefix(std::min(patterns.size(), end + 1));
        }
        return kMpegSyncWindow;
    }

    // FLAC and Ogg Vorbis are decoded by their own libraries, which read past a damaged
    // frame where libsndfile stops; libsndfile still reads their tags.
    void OpenTolerantDecoder(int fd, const SF_INFO& info, std::vector<BytePatch> patches) {
        const int major = info.format & SF_FORMAT_TYPEMASK;
        if (major == SF_FORMAT_FLAC && kind_.family == Family::Flac) tolerant_ = MakeFlacDecoder();
        else if (major == SF_FORMAT_OGG && (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS)
            tolerant_ = MakeVorbisDecoder(std::move(patches));
        if (tolerant_ && (FAILED(tolerant_->Open(fd)) || tolerant_->Channels() != info.channels ||
                          tolerant_->Rate() != info.samplerate))
            tolerant_.reset();
    }

    // Whether the last of `frames` frames decodes (a file cut short loses it).
    bool LastFrameReadable(SNDFILE* file, sf_count_t frames) {
        float last[kMaxChannels];
        if (tolerant_)
            return SUCCEEDED(tolerant_->Seek(frames - 1)) && tolerant_->Read(last, 1) == 1 &&
                   SUCCEEDED(tolerant_->Seek(0));
        return sf_seek(file, frames - 1, SEEK_SET) == frames - 1 && sf_readf_float(file, last, 1) == 1 &&
               sf_seek(file, 0, SEEK_SET) == 0;
    }

    // The exact length of a file other than WAVE, and whether it was cut short
    // (declaredFrames_, presentFrames_, truncated_). Formats whose headers may state
    // no length (FLAC from streaming encoders, Ogg) or an estimate (MPEG) are read to
    // the end; the others only where their last frame cannot be had.
    HRESULT MeasureLength(int fd, std::uint64_t fileSize, RawWindowPtr* raw, SndfilePtr* file, SF_INFO* info) {
        switch (kind_.family) {
            case Family::Mp3: {
                auto mpeg = std::make_unique<MpegDecoder>();
                // Its frames were found: what the decoder cannot read of them is no audio.
                if (FAILED(mpeg->Open(fd, mpegWindow_)) || mpeg->Rate() > kMaxRate) return IMPORT_E_NO_AUDIO;
                info->samplerate = int(mpeg->Rate());
                info->channels = mpeg->Channels();
                info->frames = mpeg->Frames();
                declaredFrames_ = mpeg->DeclaredFrames();
                truncated_ = declaredFrames_ > info->frames;
                mpeg_ = std::move(mpeg);
                break;
            }
            case Family::Aiff: {
                std::uint64_t declared = 0;
                if (AiffDeclaredFrames(fd, fileSize, &declared) && std::uint64_t(info->frames) < declared) {
                    declaredFrames_ = LONGLONG(declared);
                    truncated_ = true;
                }
                break;
            }
            case Family::Flac:
            case Family::Ogg: {
                const bool stated = info->frames != SF_COUNT_MAX;
                if (stated && tolerant_) info->frames += tolerant_->LostAtStart();
                // Streams of another format joined after the first are not read.
                if (const MpegChange* change = tolerant_ ? tolerant_->FormatChange() : nullptr; change && stated)
                    info->frames = std::min<sf_count_t>(info->frames, sf_count_t(change->frame));
                if (stated && info->frames > 0 && LastFrameReadable(file->get(), info->frames)) break;
                sf_count_t counted = 0;
                if (FAILED(tolerant_ ? CountTolerant(&counted) : CountFrames(fd, fileSize, raw->get(), &counted)))
                    return E_FAIL;
                // Ogg streams state no length: one whose end cannot be found was cut.
                if (stated ? counted < info->frames
                           : kind_.family == Family::Ogg && !(tolerant_ && tolerant_->EndFound())) {
                    declaredFrames_ = stated ? info->frames : -1;
                    truncated_ = true;
                }
                const int format = info->format;
                if (tolerant_ ? FAILED(tolerant_->Seek(0))
                              : FAILED(Reopen(fd, fileSize, raw, file, info)) || info->format != format)
                    return E_FAIL;
                info->frames = counted;
                break;
            }
            case Family::Wave:
            case Family::Opus:
                break;
        }
        presentFrames_ = info->frames;
        return info->frames < 0 || (truncated_ && info->frames == 0) ? E_FAIL : S_OK;
    }

    // Decodes a fresh reading of the file to its end or its first fault.
    static HRESULT CountFrames(int fd, std::uint64_t fileSize, const RawWindow* patched, sf_count_t* frames) {
        RawWindowPtr raw;
        SndfilePtr file;
        SF_INFO info{};
        if (FAILED(patched ? OpenPatchedSoundFile(fd, fileSize, patched->patches, &raw, &file, &info)
                           : OpenSoundFile(fd, &file, &info)) ||
            info.channels < 1 || info.channels > kMaxChannels)
            return E_FAIL;
        std::vector<float> block(std::size_t(kImportBlockFrames) * std::size_t(info.channels));
        *frames = 0;
        for (sf_count_t n; (n = sf_readf_float(file.get(), block.data(), kImportBlockFrames)) > 0;) *frames += n;
        return S_OK;
    }

    // libsndfile afresh, through the patches it was opened with.
    static HRESULT Reopen(int fd, std::uint64_t fileSize, RawWindowPtr* raw, SndfilePtr* file, SF_INFO* info) {
        if (!*raw) return OpenSoundFile(fd, file, info);
        std::vector<BytePatch> patches = (*raw)->patches;
        file->reset();
        return OpenPatchedSoundFile(fd, fileSize, std::move(patches), raw, file, info);
    }

    // The same with the decoder that reads past damage.
    HRESULT CountTolerant(sf_count_t* frames) {
        if (FAILED(tolerant_->Seek(0))) return E_FAIL;
        std::vector<float> block(std::size_t(kImportBlockFrames) * std::size_t(tolerant_->Channels()));
        *frames = 0;
        for (std::int64_t n; (n = tolerant_->Read(block.data(), kImportBlockFrames)) > 0;) *frames += n;
        return S_OK;
    }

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
        const bool plain = !file && raw_;
        IWaveSink* sink = sink_;
        if (decoded_ && plain) raw_->pos = 0;
        else if (decoded_ && !mpeg_ && !tolerant_ && sf_seek(file, 0, SEEK_SET) != 0) return E_FAIL;
        decoded_ = true;
        HRESULT hr = sink->SetFormat(rate_, channels_);
        if (FAILED(hr)) return hr;
        if (FAILED(hr = sink->Open())) return hr;

        // 16-bit audio goes to a sink that takes it as such without a float round trip.
        CComQIPtr<IPcm16Sink> pcm16Sink;
        if (pcm16_) pcm16Sink = sink;
        CComQIPtr<IPcm32Sink> pcm32Sink;
        if (pcm32_) pcm32Sink = sink;
        sf_count_t done = 0;
        bool readFault = false;
        if (mpeg_) {
            if (FAILED(hr = mpeg_->Rewind())) return hr;
            hr = DecodeFloats(sink, &done, &readFault, [this](float* out, sf_count_t n) { return mpeg_->Read(out, n); });
            std::lock_guard lock(mutex_);
            damage_ = mpeg_->Damaged();
        } else if (tolerant_) {
            if (FAILED(hr = tolerant_->Seek(0))) return hr;
            hr = DecodeFloats(sink, &done, &readFault,
                              [this](float* out, sf_count_t n) { return tolerant_->Read(out, n); });
            std::lock_guard lock(mutex_);
            damage_ = tolerant_->Damaged();
        } else if (pcm16Sink && plain) {
            hr = DecodePlainPcm16(pcm16Sink, &done, &readFault);
        } else if (pcm16Sink) {
            hr = DecodePcm16(pcm16Sink, &done, [file](std::int16_t* out, sf_count_t n) { return sf_readf_short(file, out, n); });
        } else if (pcm32Sink) {
            hr = DecodePcm32(pcm32Sink, &done);
        } else if (plain) {
            // libsndfile reads these as v / 32768 too.
            std::vector<std::int16_t> pcm(std::size_t(kImportBlockFrames) * std::size_t(channels_));
            hr = DecodeFloats(sink, &done, &readFault, [this, &pcm](float* out, sf_count_t n) {
                const sf_count_t got = ReadPlain(pcm.data(), n);
                if (got > 0) Pcm16ToFloats(pcm.data(), std::size_t(got) * std::size_t(channels_), out);
                return got;
            });
        } else {
            // A WAVE file's audio ends where its header says (a fact chunk's length).
            const bool wave = kind_.family == Family::Wave;
            hr = DecodeFloats(sink, &done, &readFault, [this, file, wave, &done](float* out, sf_count_t n) {
                if (wave) n = std::min<sf_count_t>(n, frames_ - done);
                return n > 0 ? sf_readf_float(file, out, n) : 0;
            });
        }
        if (FAILED(hr)) return hr;
        // A file cut short that was accepted ends in a fault once its frames are read.
        if ((readFault || (file && !mpeg_ && sf_error(file) != SF_ERR_NO_ERROR)) && !(truncated_ && done >= frames_))
            return E_FAIL;
        // Fewer frames than measured: the file changed or was cut since.
        if (done < frames_) return E_FAIL;
        if (FAILED(hr = sink->Close())) return hr;
        runner_.SetProgress(1.0f);
        return S_OK;
    }

    // Reads the file block by block into the sink; `done` counts the frames read,
    // `fault` tells a read that failed from the end.
    template <class ReadFn>
    HRESULT DecodeFloats(IWaveSink* sink, sf_count_t* done, bool* fault, ReadFn read) {
        const std::size_t samples = std::size_t(kImportBlockFrames) * std::size_t(channels_);
        CSafeArray block(VT_R4, ULONG(samples));
        if (!block.get()) return E_OUTOFMEMORY;
        for (;;) {
            if (runner_.ShouldStop()) return E_ABORT;
            const sf_count_t n = read(block.data<float>(), kImportBlockFrames);
            if (n < 0) *fault = true;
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

    template <class ReadFn>
    HRESULT DecodePcm16(IPcm16Sink* sink, sf_count_t* done, ReadFn read) {
        std::vector<std::int16_t> block(std::size_t(kImportBlockFrames) * std::size_t(channels_));
        for (;;) {
            if (runner_.ShouldStop()) return E_ABORT;
            const sf_count_t n = read(block.data(), kImportBlockFrames);
            if (n <= 0) return S_OK;
            if (HRESULT hr = sink->WritePcm16(block.data(), n); FAILED(hr)) return hr;
            Advance(n, done);
        }
    }

    HRESULT DecodePcm32(IPcm32Sink* sink, sf_count_t* done) {
        SNDFILE* file = file_.get();
        std::vector<std::int32_t> block(std::size_t(kImportBlockFrames) * std::size_t(channels_));
        for (;;) {
            if (runner_.ShouldStop()) return E_ABORT;
            const sf_count_t n = sf_readf_int(file, block.data(), kImportBlockFrames);
            if (n <= 0) return S_OK;
            if (HRESULT hr = sink->WritePcm32(block.data(), n); FAILED(hr)) return hr;
            Advance(n, done);
        }
    }

    // Plain 16-bit audio is read by the sink itself, straight to where it keeps it.
    HRESULT DecodePlainPcm16(IPcm16Sink* sink, sf_count_t* done, bool* fault) {
        const std::uint64_t frameBytes = 2 * std::uint64_t(channels_);
        const std::uint64_t step = std::max<std::uint64_t>(std::uint64_t(kImportBlockFrames), kPlainStepBytes / frameBytes);
        auto source = [](void* self, std::int16_t* out, std::int64_t n) {
            return static_cast<ImportFilter*>(self)->ReadPlain(out, n) == n;
        };
        // The file holds these frames as the storage will: it can stand for them there.
        if (CComQIPtr<IPcm16Origin> origin(sink); origin && raw_->pos == 0)
            origin->SetPcm16Origin(path_.c_str(), raw_->fd.Get(), LONGLONG(raw_->base));
        for (;;) {
            if (runner_.ShouldStop()) return E_ABORT;
            const std::uint64_t n = std::min(step, (raw_->size - raw_->pos) / frameBytes);
            if (n == 0) return S_OK;
            const HRESULT hr = sink->ReadPcm16(LONGLONG(n), source, this);
            if (hr == S_FALSE) *fault = true;
            if (hr != S_OK) return hr == S_FALSE ? S_OK : hr;
            Advance(sf_count_t(n), done);
        }
    }

    // Up to `frames` frames of plain 16-bit audio from where the last read stopped; -1
    // when the file does not give them (it was cut or failed since it was opened).
    sf_count_t ReadPlain(std::int16_t* out, sf_count_t frames) {
        RawWindow& w = *raw_;
        const std::uint64_t frameBytes = 2 * std::uint64_t(channels_);
        const std::uint64_t n = std::min<std::uint64_t>(std::uint64_t(frames), (w.size - w.pos) / frameBytes);
        if (n == 0) return 0;
        if (!ReadAt(w.fd.Get(), w.base + w.pos, out, std::size_t(n * frameBytes))) return -1;
        w.pos += n * frameBytes;
        return sf_count_t(n);
    }

    void Advance(sf_count_t n, sf_count_t* done) {
        *done += n;
        if (frames_ > 0) runner_.SetProgress(std::min(1.0f, float(double(*done) / double(frames_))));
    }

    bool opened_ = false;
    bool pcm16_ = false;  // 16-bit integer audio
    bool pcm32_ = false;  // 32-bit integer audio
    std::string unwritable_;  // the file's sample encoding, where no export writes it
    LONG rate_ = 0;
    SHORT channels_ = 0;
    SHORT bits_ = 0;
    LONGLONG frames_ = 0;
    std::string path_;  // of the file opened to be read into a sink
    RawWindowPtr raw_;  // what file_ reads through, if raw, or plain 16-bit audio without file_; goes after it
    SndfilePtr file_;
    CComPtr<IWaveSink> sink_;
    bool decoded_ = false;
    std::unique_ptr<MpegDecoder> mpeg_;  // MPEG audio is decoded by libmpg123 instead
    std::uint64_t mpegWindow_ = kMpegSyncWindow;
    std::unique_ptr<TolerantDecoder> tolerant_;  // FLAC and Ogg Vorbis by their own libraries
    TolerantDecoder::Damage damage_;             // what the last decoding found; under mutex_
    std::vector<std::string> skipped_;   // metadata chunks left out
    bool acceptTruncation_ = false;
    bool truncated_ = false;
    // Of a file cut short; declared -1 where the format states no length.
    LONGLONG declaredFrames_ = 0, presentFrames_ = 0;
};

}  // namespace

HRESULT CreateImportFilter(const ImportKind& kind, REFIID iid, void** out) {
    return CreateFilter<ImportFilter>(kind, iid, out);
}

}  // namespace sonorith::filters
