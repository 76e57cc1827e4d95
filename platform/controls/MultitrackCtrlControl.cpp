/*
 * Implements the multitrack display control. Sync reads the mixer's whole session into the
 * mtdisplay model through ReadSession, and many calls do this first so they see the current tracks
 * and clips. Rendering takes clip waveforms from PeakCache. Mouse gestures become Edit records,
 * which Apply writes back to the mixer inside one Bracket (BeginEdit … EndEdit). Playback runs on
 * an ISessionPlayer that Tick polls. sources_ maps each clip key to its source object: ReadSession
 * fills it, SourceOf and PeakCache read it, and Prune drops cached waves whose sources have gone.
 * Each change of the view fires the range event, and Changed also notifies the header's followers
 * and repaints.
 */
#include "platform/controls/MultitrackCtrlControl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/engine/Wave.h"
#include "platform/controls/TrackHeaderCtrl.h"
#include "platform/controls/WaveDisplayControl.h"

using namespace mtdisplay;

// ---- reading the session ---------------------------------------------------------------------

namespace {

// Returns no bytes for a null object, a failed size query, a zero size, or a read that does not
// answer S_OK.
std::vector<unsigned char> ValueBytes(IKeyedValues* values, REFGUID key) {
    ULONG size = 0;
    if (!values || FAILED(values->GetValueSize(key, &size)) || size == 0) return {};
    std::vector<unsigned char> bytes(size);
    if (values->GetValue(key, bytes.data(), size) != S_OK) return {};
    return bytes;
}

// Copies the first sizeof(T) bytes. When the value is missing or shorter, `out` is left untouched,
// so callers keep their defaults.
template <class T>
bool ValueOf(IKeyedValues* values, REFGUID key, T* out) {
    const std::vector<unsigned char> bytes = ValueBytes(values, key);
    if (bytes.size() < sizeof(T)) return false;
    std::memcpy(out, bytes.data(), sizeof(T));
    return true;
}

// Reads the bytes as little-endian UTF-16, ignores an odd last byte and cuts at the first NUL.
// Example: bytes 41 00 00 00 give "A".
std::string TextOf(IKeyedValues* values, REFGUID key) {
    const std::vector<unsigned char> bytes = ValueBytes(values, key);
    std::u16string text(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    if (const std::size_t zero = text.find(u'\0'); zero != std::u16string::npos) text.resize(zero);
    return win::Utf16ToUtf8(text);
}

// Splits on either slash kind: C:\audio\take.wav gives take.wav, and a name without a slash is
// returned whole.
std::string LastComponent(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

const GUID kCurveKeys[kCurveCount] = {kVolumeCurveKey, kPanCurveKey, kDepthCurveKey};

}  // namespace

// `sources` is cleared even when there is no mixer, so a session without a mixer leaves no clip
// sources behind.
Session ReadSession(IMixer* mixer, std::map<std::int64_t, CComPtr<IUnknown>>* sources) {
    Session s;
    if (sources) sources->clear();
    if (!mixer) return s;
    CComQIPtr<IKeyedValues> mixerValues(mixer);
    struct {
        std::int32_t rate;
        std::int16_t channels, bits;
    } format{};
    // The rate is taken only from a complete format value with a positive rate; otherwise the
    // Session default stays.
    if (ValueOf(mixerValues.p, kRenderFormatKey, &format) && format.rate > 0) s.rate = format.rate;
    s.masterName = TextOf(mixerValues, kNameKey);
    std::int16_t hue = 0;
    if (ValueOf(mixerValues.p, kColourKey, &hue)) s.masterHue = hue;
    LONGLONG length = 0;
    mixer->GetLength(&length);
    s.length = length;
    s.anchors = ReadAnchorMarks(CComQIPtr<IAnchorList>(mixer));
    LONG count = 0;
    mixer->GetTrackCount(&count);
    for (LONG i = 0; i < count; ++i) {
        CComPtr<ITrack> track;
        // Tracks that cannot be fetched are skipped, so the model's track indices can then differ
        // from the mixer's.
        if (FAILED(mixer->GetTrack(i, &track)) || !track) continue;
        CComQIPtr<IKeyedValues> values(track);
        Track t;
        t.name = TextOf(values, kNameKey);
        if (ValueOf(values.p, kColourKey, &hue)) t.hue = hue;
        std::int32_t height = 0;
        t.height = ValueOf(values.p, kDisplayKey, &height) && height > 0 ? height : Model::kDefaultLane;
        track->GetTrackType(&t.type);
        TrackMixValue mix{};
        // The mix flags are taken only when the stored value has exactly the struct's size and
        // version 1.
        if (ValueBytes(values, kTrackMixKey).size() == sizeof mix && ValueOf(values.p, kTrackMixKey, &mix) && mix.version == 1)
            t.mixFlags = mix.flags;
        unsigned char recording = 0;
        t.recording = ValueOf(values.p, kRecordingFlagKey, &recording) && recording != 0;
        const std::vector<unsigned char> level = ValueBytes(values, kRecordingLevelKey);
        // The recording level value holds an 8-byte position followed by a 4-byte level; shorter
        // values are ignored.
        if (level.size() >= 12) {
            std::memcpy(&t.levelPosition, level.data(), 8);
            std::memcpy(&t.level, level.data() + 8, 4);
        }
        for (int c = 0; c < kCurveCount; ++c) {
            const std::vector<unsigned char> bytes = ValueBytes(values, kCurveKeys[c]);
            if (!bytes.empty()) ParseCurve(bytes.data(), bytes.size(), &t.curves[c]);
        }
        LONGLONG key = 0;
        track->GetFirstClipPosition(&key);
        // A key of 0 ends the clip list, and so does a failed GetNextClipPosition.
        while (key != 0) {
            Clip c;
            c.key = key;
            track->GetClipStart(key, &c.start, &c.end);
            // What GetClipLength returns is kept as the clip's offset, and Apply writes it back
            // through SetClipLength.
            track->GetClipLength(key, &c.offset);
            CComPtr<IUnknown> object;
            track->GetClipAt(key, &object);
            if (CComQIPtr<IWaveSource> source(object); source) source->GetLength(&c.sourceLength);
            CComQIPtr<IKeyedValues> sourceValues(object);
            c.name = TextOf(sourceValues, kNameKey);
            c.fileName = LastComponent(TextOf(sourceValues, kPathKey));
            std::int16_t shape = 0;
            if (ValueOf(sourceValues.p, kCrossfadeKey, &shape)) c.shape = shape;
            ValueOf(sourceValues.p, kClipGroupKey, &c.group);
            VARIANT_BOOL missing = VARIANT_FALSE;
            if (CComQIPtr<IFileSource> file(object); file) file->IsMissing(&missing);
            c.missing = missing != VARIANT_FALSE;
            // The clip's source object is kept under the clip's key for SourceOf and the peak
            // cache.
            if (sources && object) (*sources)[key] = object;
            t.clips.push_back(std::move(c));
            if (FAILED(track->GetNextClipPosition(&key))) break;
        }
        // Runs once all of the track's clips are read, as the fade ends depend on neighbouring
        // clips.
        SetFadeEnds(t.clips);
        s.tracks.push_back(std::move(t));
    }
    return s;
}

// ---- peaks of the clips' sources ---------------------------------------------------------------

class MultitrackControl::PeakCache final : public IClipPeaks {
public:
    explicit PeakCache(const std::map<std::int64_t, CComPtr<IUnknown>>& sources) : sources_(sources) {}

    // Returns false for an unknown key, zero columns, an empty range or a wave without channels;
    // `out` receives a (min, max) pair per column.
    bool Peaks(std::int64_t key, std::int64_t first, std::int64_t last, int columns, float* out) override {
        auto it = sources_.find(key);
        if (it == sources_.end() || columns <= 0 || last <= first) return false;
        Entry* e = Wave(it->second);
        if (!e || e->channels <= 0) return false;
        const std::int64_t perColumn = (last - first) / columns;
        // Wide columns come from the source's own summary; narrower ones from blocks on
        // the engine's 256-frame buckets, each column folding every bucket it touches
        // (up to a bucket more at each edge, so no column edge reads samples). Down to
        // half a bucket per column a bucket still spans at most three columns; below
        // that the picture would turn blocky, and the engine reads the samples once for
        // all columns.
        if (perColumn >= kSummaryBin && Summarise(*e)) {
            // Example: 100 columns over 1,000,000 frames give 10,000 frames per column, which is
            // at least 4096, so the cached summary bins are used.
            Fold(e->summary, kSummaryBin, 0, e->length, first, last, columns, out);
            return true;
        }
        // Block size is the largest power-of-two multiple of 256 with size × 4 > perColumn.
        // Example: 2000 frames per column give 512; anything from 128 to 1023 gives 256; below 128
        // the samples are read.
        if (perColumn >= kBucket / 2) {
            std::int64_t size = kBucket;
            while (size * 4 <= perColumn) size *= 2;
            // Blocks before the audio would be silence: none are asked for.
            const std::int64_t a = std::max<std::int64_t>(FloorTo(first, size), 0);
            // When the range ends at or before frame 0, a == b and no blocks are read; Fold then
            // draws silence.
            const std::int64_t b = std::max(FloorTo(last + size - 1, size), a);
            if (b == a)
                blocks_.clear();
            else if (!Grid(*e, a, b, size, blocks_))
                return false;
            Fold(blocks_, size, a, e->length, first, last, columns, out);
            return true;
        }
        return Samples(*e, first, last, columns, out);
    }

    // Forgets the waves of sources no clip plays any more.
    void Prune() {
        // An entry stays only while some clip still maps to the same source object, compared by
        // raw pointer.
        std::erase_if(cache_, [this](const auto& entry) {
            return std::none_of(sources_.begin(), sources_.end(),
                                [&](const auto& s) { return s.second.p == entry.first; });
        });
    }
    void Clear() { cache_.clear(); }

private:
    static constexpr std::int64_t kBucket = 256;        // the engine's finest peak bucket
    static constexpr std::int64_t kSummaryBin = 4096;  // 16 of them

    // One cached wave per source object; `length` starts at -1 so a first call always builds it.
    struct Entry {
        CComPtr<IUnknown> source;
        LONGLONG length = -1;
        CComPtr<IEditableWave> wave;
        CComQIPtr<IWaveDisplayPeaks> display;
        SHORT channels = 0;
        std::vector<float> summary;  // (min, max) over all channels per bin; empty until asked for
    };

    // Rounds towards minus infinity, which negative frames need: FloorTo(-1, 256) is -256, where
    // plain division would give 0.
    static std::int64_t FloorTo(std::int64_t v, std::int64_t step) {
        return v >= 0 ? v / step * step : -((-v + step - 1) / step) * step;
    }

    // The source's audio as a wave, made again when its length changed (decoding on,
    // new audio).
    Entry* Wave(IUnknown* object) {
        CComQIPtr<IWaveSource> source(object);
        if (!source) return nullptr;
        LONGLONG length = 0;
        source->GetLength(&length);
        Entry& e = cache_[object];
        // A cached wave is reused only while the source's length is unchanged; otherwise the
        // entry, and with it the summary, is rebuilt.
        if (e.wave && e.length == length) return &e;
        e = Entry{};
        e.source = object;
        e.length = length;
        CComPtr<IUnknown> wave;
        // On failure the reset entry keeps no wave, so the next call tries again.
        if (FAILED(source->GetWave(&wave)) || !wave) return nullptr;
        e.wave = CComQIPtr<IEditableWave>(wave);
        e.display = wave;
        CComQIPtr<IWaveData> data(wave);
        LONG rate = 0;
        if (data) data->GetFormat(&rate, &e.channels);
        return e.wave ? &e : nullptr;
    }

    // `n` equal blocks of [a, b) from the engine, (min, max) over the channels each.
    bool Blocks(Entry& e, std::int64_t a, std::int64_t b, int n, std::vector<float>& out) {
        if (n <= 0) return false;
        // The engine returns a (min, max) pair per channel per block; with 2 channels and 10
        // blocks that is 40 floats. The buffer is reused while the count matches.
        const ULONG count = ULONG(n) * ULONG(e.channels) * 2;
        if (!buffer_.get() || buffer_.size() != count) buffer_ = CSafeArray(VT_R4, count);
        if (FAILED(e.wave->GetPeaks(a, b, buffer_))) return false;
        const float* p = buffer_.data<float>();
        out.resize(std::size_t(n) * 2);
        for (std::size_t i = 0; i < std::size_t(n); ++i) {
            // Channels fold into one pair per block: the lowest min and the highest max.
            float lo = p[i * e.channels * 2], hi = p[i * e.channels * 2 + 1];
            for (std::size_t c = 1; c < std::size_t(e.channels); ++c) {
                lo = std::min(lo, p[(i * e.channels + c) * 2]);
                hi = std::max(hi, p[(i * e.channels + c) * 2 + 1]);
            }
            out[2 * i] = lo;
            out[2 * i + 1] = hi;
        }
        return true;
    }

    // Blocks of `size` frames over [a, b). The block the audio ends in covers only the
    // audio's frames: the engine's last bucket is exact, and the silence after the end
    // counts only for columns that reach past it.
    bool Grid(Entry& e, std::int64_t a, std::int64_t b, std::int64_t size, std::vector<float>& out) {
        if (!Blocks(e, a, b, int((b - a) / size), out)) return false;
        // Example: size 256, a = 0 and length 1000 give four blocks over [0, 1024). Since 1000 is
        // not a multiple of 256, block 3 is read again over [768, 1000) alone.
        if (e.length > a && e.length < b && (e.length - a) % size != 0) {
            const std::int64_t k = (e.length - a) / size;
            std::vector<float> end;
            if (!Blocks(e, a + k * size, e.length, 1, end)) return false;
            out[std::size_t(2 * k)] = end[0];
            out[std::size_t(2 * k + 1)] = end[1];
        }
        return true;
    }

    // Columns from the samples themselves.
    bool Samples(Entry& e, std::int64_t first, std::int64_t last, int columns, float* out) {
        if (!e.display) return false;
        const ULONG count = ULONG(columns) * 2;
        // The display path returns exactly one (min, max) pair per column, copied out as is.
        if (!samples_.get() || samples_.size() != count) samples_ = CSafeArray(VT_R4, count);
        if (FAILED(e.display->GetDisplayPeaks(first, last, samples_))) return false;
        std::copy_n(samples_.data<float>(), count, out);
        return true;
    }

    bool Summarise(Entry& e) {
        if (!e.summary.empty()) return true;
        // Example: length 10,000 gives 3 bins over [0, 12,288). A length of 0 or less gives no
        // bins, and Peaks falls back to blocks.
        const std::int64_t bins = (e.length + kSummaryBin - 1) / kSummaryBin;
        if (bins <= 0 || bins > INT32_MAX) return false;
        return Grid(e, 0, bins * kSummaryBin, kSummaryBin, e.summary);
    }

    // Columns of [first, last) from bins of `size` frames starting at `base`; frames
    // outside [0, length) count as silence.
    static void Fold(const std::vector<float>& bins, std::int64_t size, std::int64_t base, std::int64_t length,
                     std::int64_t first, std::int64_t last, int columns, float* out) {
        const std::int64_t count = std::int64_t(bins.size() / 2), span = last - first;
        for (int i = 0; i < columns; ++i) {
            // Column i covers [first + i·span/columns, first + (i+1)·span/columns). The products
            // are taken in 128 bits so large frame counts cannot overflow, and each column covers
            // at least one frame.
            const std::int64_t fa = first + std::int64_t(__int128(i) * span / columns);
            const std::int64_t fb = std::max(first + std::int64_t(__int128(i + 1) * span / columns), fa + 1);
            const std::int64_t ba = std::clamp<std::int64_t>(FloorTo(fa - base, size) / size, 0, count);
            // Example: size 256 and base 0 with a column [300, 700) give bins 1 and 2, that is
            // frames 256 to 767. Indices are clamped to the bins that exist.
            const std::int64_t bb = std::clamp<std::int64_t>((FloorTo(fb - base - 1, size) + size) / size, 0, count);
            float lo = 0.0f, hi = 0.0f;
            // A column reaching before 0 or past the end starts from the (0, 0) pair of silence;
            // otherwise the first bin replaces it.
            bool any = fa < 0 || fb > length;  // silence beyond the audio
            for (std::int64_t b = ba; b < bb; ++b) {
                const float bl = bins[std::size_t(2 * b)], bh = bins[std::size_t(2 * b + 1)];
                lo = any ? std::min(lo, bl) : bl;
                hi = any ? std::max(hi, bh) : bh;
                any = true;
            }
            out[2 * i] = lo;
            out[2 * i + 1] = hi;
        }
    }

    const std::map<std::int64_t, CComPtr<IUnknown>>& sources_;
    std::map<IUnknown*, Entry> cache_;
    CSafeArray buffer_, samples_;
    std::vector<float> blocks_;
};

// ---- the layout and the header's link ------------------------------------------------------------

class MultitrackControl::Layout final : public IMultitrackCtrlLayout {
public:
    explicit Layout(MultitrackControl* owner) : owner_(owner) {}
    // The interface has no reference count of its own: lifetime and QueryInterface go to the
    // owning control.
    HRESULT QueryInterface(REFIID iid, void** out) override { return owner_->QueryInterface(iid, out); }
    ULONG AddRef() override { return owner_->AddRef(); }
    ULONG Release() override { return owner_->Release(); }
    // Only the vtable is usable; no member is reachable by dispatch id.
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT SetHeaderWidth(LONG pixels) override {
        if (pixels < 0) return E_INVALIDARG;
        owner_->headerWidth_ = pixels;
        return S_OK;
    }
    HRESULT SetRulerHeight(LONG pixels) override {
        if (pixels < 0) return E_INVALIDARG;
        owner_->rulerHeight_ = pixels;
        return S_OK;
    }
    HRESULT GetLane(LONG track, LONG* top, LONG* height) override {
        if (!top || !height) return E_POINTER;
        *top = *height = 0;
        const mtdisplay::Model& m = owner_->model_;
        // An index without a track answers S_FALSE with zeros, as the interface promises.
        if (track < 0 || track >= LONG(m.Data().tracks.size())) return S_FALSE;
        *top = m.LaneTop(track);
        *height = m.LaneHeight(track);
        return S_OK;
    }
    // The `what` argument is not looked at; both values are always returned.
    HRESULT GetLayout(LONG, LONG* headerWidth, LONG* rulerHeight) override {
        if (!headerWidth || !rulerHeight) return E_POINTER;
        *headerWidth = owner_->headerWidth_;
        *rulerHeight = owner_->rulerHeight_;
        return S_OK;
    }

private:
    MultitrackControl* owner_;
};

class MultitrackControl::Link final : public IMultitrackHeaderLink {
public:
    explicit Link(MultitrackControl* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID iid, void** out) override { return owner_->QueryInterface(iid, out); }
    ULONG AddRef() override { return owner_->AddRef(); }
    ULONG Release() override { return owner_->Release(); }
    HRESULT RaiseEvent(LONG code, IUnknown* object) override {
        owner_->RaiseCode(code, object);
        return S_OK;
    }
    HRESULT AddFollower(IWaveDisplayFollower* follower) override {
        if (!follower) return E_POINTER;
        // Followers are kept as plain pointers without AddRef, so a follower must remove itself
        // before it goes away.
        owner_->followers_.push_back(follower);
        return S_OK;
    }
    HRESULT RemoveFollower(IWaveDisplayFollower* follower) override {
        // Removes every entry equal to `follower`, so a follower added twice goes away in one
        // call.
        std::erase(owner_->followers_, follower);
        return S_OK;
    }

private:
    MultitrackControl* owner_;
};

// ---- object ----------------------------------------------------------------------------------------

MultitrackControl::MultitrackControl()
    : layout_(std::make_unique<Layout>(this)), link_(std::make_unique<Link>(this)),
      peaks_(std::make_unique<PeakCache>(sources_)) {}

MultitrackControl::~MultitrackControl() {
    // The mixer's event sink is dropped before playback stops, so no mixer event reaches a control
    // being destroyed.
    Disconnect();
    if (playing_ && player_) player_->Stop();
}

bool MultitrackControl::QueryInterfaceExtra(REFIID iid, void** out) {
    if (iid == IID_IMultitrackCtrlLayout) {
        *out = static_cast<IMultitrackCtrlLayout*>(layout_.get());
        return true;
    }
    if (iid == IID_IMultitrackHeaderLink) {
        *out = static_cast<IMultitrackHeaderLink*>(link_.get());
        return true;
    }
    return ControlImpl::QueryInterfaceExtra(iid, out);
}

void MultitrackControl::Disconnect() {
    // Unadvises only with a live cookie; the sink is released in any case.
    if (mixer_ && cookie_) ConnectionUnadvise(mixer_, DIID__IMixerEvents, cookie_);
    cookie_ = 0;
    sink_.Release();
}

void MultitrackControl::Sync() {
    // The size is set before the session is read. Prune comes after, because it looks at the
    // sources_ map that ReadSession has just refilled.
    model_.SetSize(Size().cx, Size().cy);
    model_.SetSession(ReadSession(mixer_, &sources_));
    peaks_->Prune();
}

bool MultitrackControl::ClipPeaks(std::int64_t key, std::int64_t first, std::int64_t last, int columns, float* out) {
    return peaks_->Peaks(key, first, last, columns, out);
}

void MultitrackControl::Notify() {
    // Walks a copy, so a follower may add or remove itself inside DisplayChanged.
    for (IWaveDisplayFollower* f : std::vector<IWaveDisplayFollower*>(followers_)) f->DisplayChanged();
}

void MultitrackControl::Changed(FrameRange before) {
    const FrameRange now = model_.View();
    // The range event fires only when the view moved. Each 64-bit frame is split into a high and a
    // low 32-bit part; for example 5,000,000,000 gives 1 and 705,032,704. Callers that pass
    // model_.View() as `before` skip the event.
    if (!(before == now))
        Fire(DISPID_MULTITRACK_EVENT_RANGE, {CComVariant(LONG(HighPart(now.start))), CComVariant(LONG(LowPart(now.start))),
                                             CComVariant(LONG(HighPart(now.end))), CComVariant(LONG(LowPart(now.end)))});
    Notify();
    Invalidate();
}

void MultitrackControl::RaiseCode(LONG code, IUnknown* object) {
    Fire(DISPID_MULTITRACK_EVENT, {CComVariant(code), CComVariant(object)});
}

void MultitrackControl::OnMixerEvent(LONG code, IUnknown* object) {
    // Passed on as it came; the picture follows at the next paint.
    if (code != MIXER_EVENT_STORE_UNDO) peaks_->Clear();
    RaiseCode(code, object);
    Notify();
    Invalidate();
}

HRESULT MultitrackControl::SetMixer(IUnknown* mixer) {
    CComQIPtr<IMixer> m(mixer);
    if (mixer && !m) return E_NOINTERFACE;
    // Playback stops and the old mixer's sink is unadvised before the new mixer is stored, so no
    // event of the old session arrives afterwards.
    if (playing_) Stop();
    Disconnect();
    mixer_ = m;
    anchors_ = CComQIPtr<IAnchorList>(mixer);
    peaks_->Clear();
    if (mixer_) {
        sink_ = DispatchSink::Create(DIID__IMixerEvents, [this](DISPID id, DISPPARAMS* p, VARIANT*) {
            // Dispatch arguments arrive in reverse order: rgvarg[1] is the code and rgvarg[0] the
            // object.
            if (id == DISPID_MIXEREVENT && p && p->cArgs == 2) OnMixerEvent(p->rgvarg[1].lVal, p->rgvarg[0].punkVal);
            return S_OK;
        });
        if (!ConnectionAdvise(mixer_, DIID__IMixerEvents, sink_, &cookie_)) cookie_ = 0;
    }
    // A new session starts with no selection, the cursor at 0, the whole session in view and track
    // 0 selected.
    const FrameRange before = model_.View();
    model_.ClearSelection();
    model_.SetCursor(0);
    Sync();
    model_.SetView({0, model_.MaxVisible()});
    model_.SetSelectedTrack(0);
    Changed(before);
    return S_OK;
}

HRESULT MultitrackControl::GetMixer(IUnknown** mixer) {
    if (!mixer) return E_POINTER;
    *mixer = mixer_;
    if (mixer_) mixer_->AddRef();
    // With no mixer this answers S_FALSE and a null pointer.
    return mixer_ ? S_OK : S_FALSE;
}

// ---- view, cursor, selection -----------------------------------------------------------------------

HRESULT MultitrackControl::ZoomIn() {
    const FrameRange before = model_.View();
    model_.ZoomIn();
    Changed(before);
    return S_OK;
}

HRESULT MultitrackControl::ZoomOut() {
    const FrameRange before = model_.View();
    // Re-reads the session before zooming out, so the model works from current data.
    Sync();
    model_.ZoomOut();
    Changed(before);
    return S_OK;
}

HRESULT MultitrackControl::GetViewStart(LONGLONG* frame) {
    if (!frame) return E_POINTER;
    *frame = model_.View().start;
    return S_OK;
}

HRESULT MultitrackControl::SetViewStart(LONGLONG frame) {
    const FrameRange before = model_.View();
    model_.SetViewStart(frame);
    Changed(before);
    return S_OK;
}

HRESULT MultitrackControl::GetViewEnd(LONGLONG* frame) {
    if (!frame) return E_POINTER;
    *frame = model_.View().end;
    return S_OK;
}

HRESULT MultitrackControl::SetViewEnd(LONGLONG frame) {
    const FrameRange before = model_.View();
    model_.SetViewEnd(frame);
    Changed(before);
    return S_OK;
}

HRESULT MultitrackControl::GetCursor(LONGLONG* frame) {
    if (!frame) return E_POINTER;
    *frame = model_.Cursor();
    return S_OK;
}

HRESULT MultitrackControl::SetCursor(LONGLONG frame) {
    model_.SetCursor(frame);
    // Passing the current view as `before` repaints and notifies without a range event.
    Changed(model_.View());
    return S_OK;
}

HRESULT MultitrackControl::GetSelectedTrack(LONG* index) {
    if (!index) return E_POINTER;
    // Syncs first, so the index matches the current tracks.
    Sync();
    *index = model_.SelectedTrack();
    return S_OK;
}

HRESULT MultitrackControl::SetSelectedTrack(LONG index) {
    Sync();
    // Rejected after the sync when no such track exists.
    if (index < 0 || index >= LONG(model_.Data().tracks.size())) return E_INVALIDARG;
    model_.SetSelectedTrack(index);
    Changed(model_.View());
    return S_OK;
}

HRESULT MultitrackControl::GetSelectedClipCount(LONG* count) {
    if (!count) return E_POINTER;
    Sync();
    *count = LONG(model_.Selection().size());
    return S_OK;
}

HRESULT MultitrackControl::GetSelectedClip(LONG index, LONGLONG* key) {
    if (!key) return E_POINTER;
    *key = 0;
    // No sync here: the index counts into the selection as of the last sync.
    if (index < 0 || index >= LONG(model_.Selection().size())) return E_INVALIDARG;
    *key = model_.Selection()[std::size_t(index)];
    return S_OK;
}

HRESULT MultitrackControl::GetEnd(LONGLONG* frame) {
    if (!frame) return E_POINTER;
    *frame = 0;
    // Answers 0 with S_OK when no mixer is set.
    if (mixer_) mixer_->GetLength(frame);
    return S_OK;
}

HRESULT MultitrackControl::GetSnap(LONGLONG* frames) {
    if (!frames) return E_POINTER;
    *frames = model_.SnapLength();
    return S_OK;
}

HRESULT MultitrackControl::SetSnap(LONGLONG frames) {
    model_.SetSnapLength(frames);
    return S_OK;
}

HRESULT MultitrackControl::ClearSelection() {
    model_.ClearSelection();
    Changed(model_.View());
    return S_OK;
}

HRESULT MultitrackControl::SelectClip(LONGLONG key, LONG selected) {
    Sync();
    if (!model_.FindClip(key)) return E_INVALIDARG;
    model_.Select(key, selected != 0);
    Changed(model_.View());
    return S_OK;
}

HRESULT MultitrackControl::GetPlaybackScrollMode(LONG* mode) {
    if (!mode) return E_POINTER;
    *mode = LONG(model_.GetScrollMode());
    return S_OK;
}

HRESULT MultitrackControl::SetPlaybackScrollMode(LONG mode) {
    // Only modes 0 to 3 are accepted.
    if (mode < 0 || mode > 3) return E_INVALIDARG;
    model_.SetScrollMode(ScrollMode(mode));
    return S_OK;
}

// ---- edits ----------------------------------------------------------------------------------------------

template <class F>
HRESULT MultitrackControl::Bracket(const char* text, F&& edit) {
    if (!mixer_) return E_UNEXPECTED;
    // Keep the object alive while the events of the bracket reach the host.
    CComPtr<IUnknown> self(Unknown());
    mixer_->BeginEdit(-1, CComBSTR(text));
    const HRESULT hr = edit();
    // EndEdit runs even when the edit failed, so every BeginEdit is closed; the edit's own result
    // is returned.
    mixer_->EndEdit();
    Sync();
    RaiseCode(MULTITRACK_CODE_REFRESH, mixer_);
    // After the edit the session is read again, the refresh code is raised with the mixer, and the
    // view is updated.
    Changed(model_.View());
    return hr;
}

CComPtr<ITrack> MultitrackControl::TrackAt(int index) const {
    CComPtr<ITrack> track;
    // Returns null when there is no mixer or no such track.
    if (mixer_) mixer_->GetTrack(index, &track);
    return track;
}

CComPtr<IUnknown> MultitrackControl::SourceOf(std::int64_t key) const {
    auto it = sources_.find(key);
    return it == sources_.end() ? CComPtr<IUnknown>() : it->second;
}

HRESULT MultitrackControl::Apply(const Edit& edit) {
    switch (edit.kind) {
    case Edit::None:
        return S_FALSE;
    case Edit::Move:
        return Bracket("Clip verschieben", [&] {
            std::vector<std::pair<std::int64_t, std::int64_t>> renamed;
            HRESULT result = S_OK;
            for (const ClipPlace& p : edit.clips) {
                CComPtr<ITrack> from = TrackAt(p.fromTrack);
                if (!from) continue;
                if (p.toTrack == p.fromTrack) {
                    const HRESULT hr = from->SetClipTimes(p.key, p.start, p.end);
                    if (FAILED(hr)) result = hr;
                    continue;
                }
                // To another track: the same source under a new key there.
                CComPtr<ITrack> to = TrackAt(p.toTrack);
                CComPtr<IUnknown> source;
                // When the destination or source is missing, that clip is left where it was.
                if (!to || FAILED(from->GetClipAt(p.key, &source))) continue;
                LONGLONG key = 0;
                // The clip is removed before being inserted on the other track. Its start, end and
                // offset are then written under the new key, and the last failure among the clips
                // is returned.
                from->RemoveClip(p.key);
                HRESULT hr = to->InsertClip(p.start, source, &key);
                if (SUCCEEDED(hr)) hr = to->SetClipTimes(key, p.start, p.end);
                if (SUCCEEDED(hr)) hr = to->SetClipLength(key, p.offset);
                if (FAILED(hr)) result = hr;
                renamed.emplace_back(p.key, key);
            }
            // Each moved clip changes key, so its old key is deselected, the session is read again
            // so the model knows the new key, and the new key is selected.
            for (auto [old, now] : renamed) {
                model_.Select(old, false);
                Sync();
                model_.Select(now, true);
            }
            return result;
        });
    case Edit::Trim:
        return Bracket("Clip trimmen", [&] {
            // Trim edits only the first clip in the Edit.
            const ClipPlace& p = edit.clips.front();
            CComPtr<ITrack> track = TrackAt(p.fromTrack);
            if (!track) return E_UNEXPECTED;
            HRESULT hr = track->SetClipTimes(p.key, p.start, p.end);
            if (SUCCEEDED(hr)) hr = track->SetClipLength(p.key, p.offset);
            return hr;
        });
    case Edit::CurveChange:
        return Bracket("Kurve bearbeiten", [&] {
            CComQIPtr<IKeyedValues> values(TrackAt(edit.track));
            if (!values) return E_UNEXPECTED;
            // The edited curve is serialised and stored under the track's key for that curve.
            const std::vector<unsigned char> bytes = CurveBytes(edit.value);
            return values->SetValue(kCurveKeys[edit.curve], bytes.data(), ULONG(bytes.size()));
        });
    }
    return S_FALSE;
}

HRESULT MultitrackControl::DeleteSelection() {
    Sync();
    if (model_.Selection().empty()) return S_FALSE;
    // The keys are copied before the bracket, because the bracket's Sync and ClearSelection change
    // the selection.
    const std::vector<std::int64_t> keys = model_.Selection();
    return Bracket("Clips löschen", [&] {
        for (std::int64_t key : keys) {
            LONG index = -1;
            // Each clip's track is asked of the mixer; keys the mixer no longer knows are skipped.
            if (mixer_->FindClip(key, &index) != S_OK) continue;
            if (CComPtr<ITrack> track = TrackAt(index)) track->RemoveClip(key);
        }
        model_.ClearSelection();
        return S_OK;
    });
}

HRESULT MultitrackControl::GroupSelection() {
    Sync();
    // A group needs at least two selected clips.
    if (model_.Selection().size() < 2) return S_FALSE;
    std::int32_t group = 0;
    for (const Track& t : model_.Data().tracks)
        for (const Clip& c : t.clips) group = std::max(group, c.group);
    // The new group is one above the highest in the session: existing groups 0, 3 and 5 give 6.
    ++group;
    const std::vector<std::int64_t> keys = model_.Selection();
    return Bracket("Clips gruppieren", [&] {
        for (std::int64_t key : keys)
            if (CComQIPtr<IKeyedValues> values(SourceOf(key)); values) values->SetValue(kClipGroupKey, &group, sizeof group);
        return S_OK;
    });
}

HRESULT MultitrackControl::UngroupSelection() {
    VARIANT_BOOL grouped = VARIANT_FALSE;
    // IsGroupSelected syncs, so the selection checked here is current.
    IsGroupSelected(&grouped);
    if (!grouped) return S_FALSE;
    const std::vector<std::int64_t> keys = model_.Selection();
    return Bracket("Gruppierung auflösen", [&] {
        for (std::int64_t key : keys)
            if (CComQIPtr<IKeyedValues> values(SourceOf(key)); values) values->SetValue(kClipGroupKey, nullptr, 0);
        return S_OK;
    });
}

HRESULT MultitrackControl::IsGroupSelected(VARIANT_BOOL* grouped) {
    if (!grouped) return E_POINTER;
    Sync();
    *grouped = VARIANT_FALSE;
    for (std::int64_t key : model_.Selection())
        if (const Clip* c = model_.FindClip(key); c && c->group != 0) *grouped = VARIANT_TRUE;
    return S_OK;
}

HRESULT MultitrackControl::SplitAtCursor() {
    Sync();
    const std::int64_t at = model_.Cursor();
    struct Target {
        int track;
        Clip clip;
    };
    std::vector<Target> targets;
    // Only clips strictly containing the cursor are split: a clip starting or ending exactly at
    // the cursor is left alone.
    auto under = [at](const Clip& c) { return c.start < at && at < c.end; };
    for (std::int64_t key : model_.Selection()) {
        int track = -1;
        if (const Clip* c = model_.FindClip(key, &track); c && under(*c)) targets.push_back({track, *c});
    }
    // With nothing selected, every clip under the cursor on the selected track is split.
    if (model_.Selection().empty() && model_.SelectedTrack() >= 0)
        for (const Clip& c : model_.Data().tracks[std::size_t(model_.SelectedTrack())].clips)
            if (under(c)) targets.push_back({model_.SelectedTrack(), c});
    if (targets.empty()) return S_FALSE;
    std::vector<CComPtr<IWaveSource>> made;
    const HRESULT hr = Bracket("Clip trennen", [&] {
        for (const Target& t : targets) {
            CComPtr<ITrack> track = TrackAt(t.track);
            CComQIPtr<IWaveSource> source(SourceOf(t.clip.key));
            CComPtr<IWaveSource> copy;
            // A target whose source is missing or cannot be cloned ends the bracket with E_FAIL;
            // earlier targets stay split.
            if (!track || !source || FAILED(source->Clone(&copy))) return E_FAIL;
            // The second half plays a copy of the source (the same audio), so its name
            // and crossfade are its own.
            LONGLONG key = 0;
            HRESULT r = track->SetClipTimes(t.clip.key, t.clip.start, at);
            if (SUCCEEDED(r)) r = track->InsertClip(at, copy, &key);
            if (SUCCEEDED(r)) r = track->SetClipTimes(key, at, t.clip.end);
            // Example: a clip from 1000 to 5000 with offset 200, split at 3000, becomes 1000–3000
            // and a copy at 3000–5000 with offset 200 + 2000 = 2200.
            if (SUCCEEDED(r)) r = track->SetClipLength(key, t.clip.offset + (at - t.clip.start));
            if (FAILED(r)) return r;
            made.push_back(copy);
            // A split selected clip keeps both halves selected: the model is synced so it knows
            // the new key.
            if (model_.IsSelected(t.clip.key)) {
                Sync();
                model_.Select(key, true);
            }
        }
        return S_OK;
    });
    // The new sources are announced only after the bracket has closed, one event per copy.
    for (const auto& copy : made) RaiseCode(MULTITRACK_CODE_ADD_SOURCE, copy);
    return hr;
}

// ---- playback ---------------------------------------------------------------------------------------------

HRESULT MultitrackControl::SetPlayer(IUnknown* player) {
    CComQIPtr<ISessionPlayer> p(player);
    if (player && !p) return E_NOINTERFACE;
    // A running playback is stopped on the old player before it is replaced.
    if (playing_) Stop();
    player_ = p;
    return S_OK;
}

HRESULT MultitrackControl::Play(LONG start, LONG end) {
    if (!player_) return E_UNEXPECTED;
    // While paused, Play only resumes, and its arguments are ignored.
    if (playing_ && paused_) {
        const HRESULT hr = player_->Resume();
        if (SUCCEEDED(hr)) paused_ = false;
        return hr;
    }
    if (playing_) return S_FALSE;
    // Start 0 plays from frame 0; any other value plays from the cursor.
    const std::int64_t from = start == 0 ? 0 : model_.Cursor();
    // The end count is taken before Play, so Tick sees the next change as this playback ending.
    player_->GetEndCount(&endCount_);
    // End 0 passes VARIANT_TRUE to the player, which keeps it running until it is stopped.
    const HRESULT hr = player_->Play(from, end == 0 ? VARIANT_TRUE : VARIANT_FALSE);
    if (FAILED(hr)) return hr;
    playing_ = true;
    paused_ = false;
    playStart_ = playPosition_ = from;
    Invalidate();
    return S_OK;
}

HRESULT MultitrackControl::Pause() {
    if (!playing_ || paused_ || !player_) return S_FALSE;
    const HRESULT hr = player_->Pause();
    if (SUCCEEDED(hr)) paused_ = true;
    return hr;
}

HRESULT MultitrackControl::Stop() {
    if (!playing_) return S_FALSE;
    if (player_) player_->Stop();
    EndPlayback();
    return S_OK;
}

void MultitrackControl::EndPlayback() {
    // However it ended (the end of the session, Stop, the mixer stopped): 301, so a
    // recording that runs with the playback is ended too.
    playing_ = paused_ = false;
    // The cursor returns to where this playback started.
    model_.SetCursor(playStart_);
    // Holds a reference to the control while the event runs, as the host may react to it.
    CComPtr<IUnknown> self(Unknown());
    RaiseCode(MULTITRACK_CODE_PLAY_ENDED, mixer_);
    Changed(model_.View());
}

HRESULT MultitrackControl::GetPlayPosition(LONGLONG* frame) {
    if (!frame) return E_POINTER;
    *frame = playing_ ? playPosition_ : model_.Cursor();
    return S_OK;
}

HRESULT MultitrackControl::IsPlaying(VARIANT_BOOL* playing) {
    if (!playing) return E_POINTER;
    *playing = playing_ && !paused_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

void MultitrackControl::Tick() {
    if (!playing_ || !player_) return;
    VARIANT_BOOL playing = VARIANT_FALSE, paused = VARIANT_FALSE, reserved = VARIANT_FALSE;
    player_->GetState(&playing, &paused, &reserved);
    LONG ends = endCount_;
    player_->GetEndCount(&ends);
    // Playback has ended when the player's end count moved or the player is neither playing nor
    // paused.
    if (ends != endCount_ || (!playing && !paused)) {
        EndPlayback();
        return;
    }
    LONGLONG position = playPosition_;
    player_->GetPosition(&position);
    playPosition_ = position;
    const FrameRange before = model_.View();
    // The view follows the play position only while playback runs unpaused and no mouse gesture is
    // in progress.
    if (!paused_ && model_.Active() == mtdisplay::Model::Gesture::None) model_.FollowPlayback(position);
    Changed(before);
}

// ---- input ------------------------------------------------------------------------------------------------

void MultitrackControl::DropFiles(const std::vector<std::string>& paths, int x, int y) {
    CComPtr<IUnknown> self(Unknown());
    Sync();
    // Dropping on a track inside the clip area moves the cursor to the snapped frame under the
    // mouse and selects that track. The file events fire wherever the drop lands.
    if (const int track = model_.TrackAt(y); track >= 0 && x >= 0 && x < model_.AreaWidth()) {
        model_.SetCursor(model_.Snap(model_.Axis().FrameAt(x)));
        model_.SetSelectedTrack(track);
        Changed(model_.View());
    }
    for (const std::string& path : paths) Fire(DISPID_MULTITRACK_EVENT_DROPFILE, {CComVariant(PathBstr(path))});
}

void MultitrackControl::DoubleClick(int x, int y) {
    // The first click of the double click may have started a gesture; it is cancelled and the
    // mouse released before anything else.
    model_.Cancel();
    CaptureMouse(false);
    Sync();
    Edit edit;
    // Removing a curve point under the mouse takes precedence over opening a clip.
    if (model_.RemovePoint(x, y, &edit)) {
        Apply(edit);
        return;
    }
    const Hit hit = model_.HitTest(x, y);
    switch (hit.kind) {
    case Hit::Clip:
    case Hit::ClipStart:
    case Hit::ClipEnd:
    case Hit::Crossfade:
        RaiseCode(MULTITRACK_CODE_OPEN_CLIP, SourceOf(hit.key));
        break;
    case Hit::Lane:
        Fire(DISPID_MULTITRACK_EVENT_INSERT);
        break;
    default:
        break;
    }
}

void MultitrackControl::RightClick(int x, int y) {
    Sync();
    const Hit hit = model_.HitTest(x, y);
    switch (hit.kind) {
    case Hit::Crossfade:
        RaiseCode(MULTITRACK_CODE_TRANSITION_MENU, SourceOf(hit.key));
        break;
    case Hit::Clip:
    case Hit::ClipStart:
    case Hit::ClipEnd:
        // The clip menu works on the selection: the clicked clip is in it.
        if (!model_.IsSelected(hit.key)) model_.SelectGroup(hit.key, mtdisplay::Model::SelectMode::Replace);
        Changed(model_.View());
        RaiseCode(MULTITRACK_CODE_CONTEXT_MENU, SourceOf(hit.key));
        break;
    case Hit::VScroll:
    // Clicks on the scroll bar or the footer raise no menu.
    case Hit::Footer:
        break;
    default:
        RaiseCode(MULTITRACK_CODE_CONTEXT_MENU, mixer_);
        break;
    }
}

LRESULT MultitrackControl::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    switch (message) {
    case WM_SIZE:
        // The new client size comes from the low and high words of lParam.
        model_.SetSize(LOWORD(static_cast<std::uintptr_t>(lParam)), HIWORD(static_cast<std::uintptr_t>(lParam)));
        Notify();
        return 0;
    case WM_LBUTTONDOWN: {
        Sync();
        const FrameRange before = model_.View();
        // The last mouse x is remembered as the anchor for zooming with the wheel.
        lastMouseX_ = x;
        // The mouse is captured only when the press starts a gesture.
        if (model_.Press(x, y, (wParam & MK_SHIFT) != 0, (wParam & MK_CONTROL) != 0) != mtdisplay::Model::Gesture::None)
            CaptureMouse(true);
        Changed(before);
        handled = true;
        return 0;
    }
    case WM_MOUSEMOVE: {
        lastMouseX_ = x;
        if (model_.Active() == mtdisplay::Model::Gesture::None) return 0;
        const FrameRange before = model_.View();
        model_.Move(x, y);
        Changed(before);
        handled = true;
        return 0;
    }
    case WM_LBUTTONUP: {
        if (model_.Active() == mtdisplay::Model::Gesture::None) return 0;
        const FrameRange before = model_.View();
        const Edit edit = model_.Release(x, y);
        CaptureMouse(false);
        // The view is updated before Apply, so the model has already finished the gesture when the
        // mixer is changed.
        Changed(before);
        Apply(edit);
        handled = true;
        return 0;
    }
    case WM_LBUTTONDBLCLK:
        DoubleClick(x, y);
        handled = true;
        return 0;
    case WM_RBUTTONUP:
        RightClick(x, y);
        handled = true;
        return 0;
    case WM_MOUSEWHEEL: {
        // Only whole notches count: a delta of 60 gives 0 and is ignored.
        const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        if (notches == 0) return 0;
        const FrameRange before = model_.View();
        const UINT keys = LOWORD(wParam);
        // Ctrl zooms about the mouse by 0.8 per notch, or 1.25 for one notch back. Shift, or a
        // view with no vertical scroll, scrolls sideways by a tenth per notch; otherwise the lanes
        // scroll by 40 pixels per notch.
        if (keys & MK_CONTROL)
            model_.ZoomAt(lastMouseX_, std::pow(0.8, notches));
        else if ((keys & MK_SHIFT) || model_.MaxScrollY() == 0)
            model_.ScrollBy(-0.1 * notches);
        else
            model_.SetScrollY(model_.ScrollY() - 40 * notches);
        Changed(before);
        handled = true;
        return 1;
    }
    case WM_KEYDOWN:
        if (wParam != VK_ESCAPE) return 0;
        // Esc ends a gesture, else clears the selection; the answer says whether it was used.
        if (model_.Active() != mtdisplay::Model::Gesture::None) {
            model_.Cancel();
            CaptureMouse(false);
        } else if (!model_.Selection().empty()) {
            model_.ClearSelection();
        } else {
            return 0;
        }
        Changed(model_.View());
        handled = true;
        return 1;
    default:
        return 0;
    }
}

void MultitrackControl::Render(Pixels& out, std::vector<Label>* labels) {
    // The session is read again before every paint.
    Sync();
    RenderState state;
    state.playing = playing_;
    state.playPosition = playPosition_;
    mtdisplay::Render(model_, peaks_.get(), state, out, labels);
}

// ---- layouts and IDispatch ------------------------------------------------------------------------------

bool MultitrackControl::SetProperty(const std::string& name, const std::string& value) {
    LONG v = 0;
    // Text that does not parse as a number is refused; PlaybackScrollMode is the only property set
    // from layout text.
    if (!ParseLongText(value, &v)) return false;
    if (name == "PlaybackScrollMode") return SUCCEEDED(SetPlaybackScrollMode(v));
    return false;
}

HRESULT MultitrackControl::InvokeMember(DISPID id, WORD flags, const VARIANT* arg, VARIANT* result) {
    // Dispatch ids are the slots of the methods.
    switch (id) {
    case 9: return ZoomIn();
    case 10: return ZoomOut();
    case 15: return SetResultLongLong(result, model_.Cursor());
    case 16: {
        // Without a property put this answers the cursor, as 15 does.
        if (!IsPropertyPut(flags, arg)) return SetResultLongLong(result, model_.Cursor());
        return SetCursor(VariantToLongLong(arg));
    }
    case 29: return Stop();
    case 30: return Pause();
    default: return DISP_E_MEMBERNOTFOUND;
    }
}

void RegisterMultitrackControls() {
    // Registers each control both by its class identifier and under its name for dialog layouts.
    RegisterStaticClass(CLSID_MultitrackCtrl, &CreateComInstance<MultitrackControl>);
    RegisterStaticClass(CLSID_TrackHeaderCtrl, &CreateComInstance<TrackHeaderControl>);
    RegisterControlClassName("MultitrackCtrl", CLSID_MultitrackCtrl);
    RegisterControlClassName("TrackHeaderCtrl", CLSID_TrackHeaderCtrl);
}
