// A clip's source: a file decoded in the background into an engine store at the
// session's format, audio set directly, or an empty recording target.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>

#include "common/engine/Filters.h"
#include "common/engine/Wave.h"
#include "platform/dsp/RateConverter.h"
#include "platform/win/Registry.h"
#include "sonorith/ClassTable.h"
#include "sonorith/SourceContent.h"
#include "sonorith/StoredWave.h"
#include "sonorith/core/Cursors.h"
#include "sonorith/core/StoreWriter.h"
#include "sonorith/core/TempFolder.h"
#include "sonorith/mixer/Session.h"

namespace sonorith::mixer {

// Receives the decoded file: channels adapted, rate converted, stored at the session's
// resolution.
class DecodeTarget final : public ComObject<DecodeTarget, IWaveSink> {
public:
    DecodeTarget(LONG rate, SHORT channels, SHORT bits, std::string folder)
        : rate_(rate), channels_(channels), writer_(std::move(folder)) {
        // Any bit depth other than 8, 16 or 24 is stored as 32-bit.
        writer_.SetSampleFormat(bits == 8 || bits == 16 || bits == 24 ? bits : 32, 0);
        // A copy of a file that is still on disk: nothing a crash recovery should offer.
        writer_.SetPurpose(file::Purpose::Scratch);
    }
    // The converter takes the file's rate in and the session's rate out, at the session's channel
    // count, because WriteSamples adapts channels before it converts. Each call restarts the
    // conversion for a new input format.
    HRESULT SetFormat(LONG rate, SHORT channels) override {
        if (rate <= 0 || channels <= 0) return E_INVALIDARG;
        inChannels_ = channels;
        return converter_.Init(rate, rate_, static_cast<unsigned>(channels_)) ? S_OK : E_FAIL;
    }
    HRESULT Open() override { return writer_.Begin(rate_, channels_); }
    HRESULT Write(SAFEARRAY* block) override {
        float* data = nullptr;
        std::size_t count = 0;
        if (!FloatArray(block, &data, &count)) return E_INVALIDARG;
        return WriteSamples(data, count);
    }
    // Only whole frames are used: with 2 input channels, 7 floats give 3 frames and the last
    // sample is dropped. Fails until SetFormat has set the input channel count.
    HRESULT WriteSamples(const float* data, std::size_t count) {
        if (inChannels_ <= 0) return E_INVALIDARG;
        const std::size_t frames = count / static_cast<std::size_t>(inChannels_);
        adapted_.resize(frames * static_cast<std::size_t>(channels_));
        for (std::size_t f = 0; f < frames; ++f) {
            const float* in = data + f * static_cast<std::size_t>(inChannels_);
            float* out = adapted_.data() + f * static_cast<std::size_t>(channels_);
            // For a mono target, all input channels are averaged, so a stereo pair (0.2, 0.6)
            // gives 0.4. Any other target takes channel c from input channel c modulo the input
            // count, so mono becomes identical left and right, and 6 channels into 2 keep the
            // first two.
            if (channels_ == 1 && inChannels_ > 1) {
                float sum = 0.0f;
                for (int c = 0; c < inChannels_; ++c) sum += in[c];
                out[0] = sum / static_cast<float>(inChannels_);
            } else {
                for (int c = 0; c < channels_; ++c) out[c] = in[c % inChannels_];
            }
        }
        // Process appends, so the buffer is emptied first to keep each write to this block's
        // output only.
        converted_.clear();
        if (!converter_.Process(adapted_.data(), frames, converted_)) return E_FAIL;
        return Keep();
    }
    // The converter's remaining tail is written before the store is finished. The first failure
    // wins: a Keep error is reported even when Finish succeeds. Closing always marks the target
    // closed and wakes Wait, so a failed decode still ends the wait, with no content.
    HRESULT Close() override {
        converted_.clear();
        if (!converter_.Flush(converted_)) return E_FAIL;
        HRESULT hr = Keep();
        std::shared_ptr<const Store> store;
        HRESULT done = writer_.Finish(&store);
        if (SUCCEEDED(hr)) hr = done;
        std::lock_guard lock(mutex_);
        if (SUCCEEDED(hr) && store) content_ = Content::OfStore(std::move(store));
        closed_ = true;
        changed_.notify_all();
        return hr;
    }
    // The content after a Close that succeeded.
    ContentPtr Result() {
        std::lock_guard lock(mutex_);
        return content_;
    }
    // Waits for the end of the decoding task; the content when it completed.
    ContentPtr Wait(ICoreTask* task, std::stop_token stop) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (closed_) return content_;
            VARIANT_BOOL running = VARIANT_FALSE;
            lock.unlock();
            task->IsRunning(&running);
            if (stop.stop_requested() && running) task->Stop();
            lock.lock();
            // A task that ended without a Close yields null, and the caller then keeps the
            // source's current state.
            if (!running) return closed_ ? content_ : nullptr;
            changed_.wait_for(lock, std::chrono::milliseconds(5));
        }
    }

private:
    // The converter's output count is in floats, so dividing by the session's channel count gives
    // frames. An empty block writes nothing.
    HRESULT Keep() {
        if (converted_.empty()) return S_OK;
        return writer_.Write(converted_.data(), static_cast<std::int64_t>(converted_.size() / channels_));
    }

    LONG rate_;
    SHORT channels_;
    int inChannels_ = 0;
    dsp::RateConverter converter_;
    StoreWriter writer_;
    std::vector<float> adapted_;
    // The converter writes every float it hands back: no zeroing of a block's room first.
    dsp::SampleBuffer converted_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    ContentPtr content_;
};

namespace {
// The trailing zero is part of the stored value, so the byte size passed to StoreValue (size × 2)
// includes the terminator.
std::u16string PathText(const std::string& path) {
    std::u16string text = win::Utf8ToUtf16RoundTrip(path);
    text.push_back(0);
    return text;
}

// The import filters listed under `key`, best first among those that accept the file.
CComPtr<IImportFilter> ChooseFilter(const std::string& key, BSTR path) {
    HKEY hkey = nullptr;
    CComPtr<IImportFilter> best;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &hkey) != ERROR_SUCCESS) return best;
    DWORD subkeys = 0, count = 0;
    RegQueryInfoKey(hkey, &subkeys, &count);
    SHORT bestPriority = -1;
    for (DWORD i = 0; i < count; ++i) {
        std::string name;
        DWORD chars = 16384;
        if (RegEnumValue(hkey, i, &name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) continue;
        std::string text;
        CLSID clsid{};
        if (RegGetStringValue(hkey, name, &text) != ERROR_SUCCESS || !ParseGuid(text, clsid)) continue;
        CComPtr<IImportFilter> filter;
        if (FAILED(filter.CoCreateInstance(clsid))) continue;
        SHORT priority = -1;
        if (FAILED(filter->GetPriority(&priority)) || priority < 0 || priority <= bestPriority) continue;
        if (filter->CanOpen(path) != S_OK) continue;
        best = filter;
        bestPriority = priority;
    }
    RegCloseKey(hkey);
    return best;
}
}  // namespace

Source::Source(std::uint64_t id) : SessionObject(id) {}

// Joining the decoder here keeps its thread, which captures `this`, from touching members after
// destruction.
Source::~Source() { StopDecoding(); }

void Source::StopDecoding() {
    if (decoder_.joinable()) {
        decoder_.request_stop();
        decoder_.join();
    }
}

// Any crossfade value that is missing, of the wrong size, or outside 0..4 falls back to shape 0.
int Source::Shape() const {
    SHORT shape = 0;
    if (!ReadFixed(values_, kCrossfadeKey, &shape) || shape < 0 || shape > 4) return 0;
    return shape;
}

void Source::ValuesChanged() { Changed(); }

void Source::Changed() {
    if (track_) track_->Changed();
}

// With no owning track, the out pointer is set to null and S_FALSE is returned rather than an
// error.
HRESULT Source::GetTrack(ITrack** track) {
    if (!track) return E_POINTER;
    std::lock_guard lock(SessionLock());
    *track = track_;
    if (!track_) return S_FALSE;
    track_->AddRef();
    return S_OK;
}

HRESULT Source::GetLength(LONGLONG* length) {
    if (!length) return E_POINTER;
    std::lock_guard lock(SessionLock());
    *length = length_;
    return S_OK;
}

// The caller holds the session lock. The owning track, the decoder thread and the released flag
// are not copied, so a copy starts with no track and no decode in flight.
void Source::CopyStateFrom(const Source& other) {
    values_ = other.values_;
    rate_ = other.rate_;
    channels_ = other.channels_;
    bits_ = other.bits_;
    filtersKey_ = other.filtersKey_;
    audio_ = other.audio_;
    length_ = other.length_;
    hasFile_ = other.hasFile_;
    missing_ = other.missing_;
}

// The copy is created before the lock is taken; it shares the audio content with this source.
HRESULT Source::Clone(IWaveSource** copy) {
    if (!copy) return E_POINTER;
    auto c = MakeComObject<Source>();
    std::lock_guard lock(SessionLock());
    c->CopyStateFrom(*this);
    *copy = c.Detach();
    return S_OK;
}

HRESULT Source::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_FileWaveSource;
    return S_OK;
}

HRESULT Source::Save(IChunkWriter* writer) {
    if (!writer) return E_POINTER;
    std::lock_guard lock(SessionLock());
    // Path and name always, even when empty; the crossfade follows the clip times.
    for (const GUID& key : {kPathKey, kNameKey}) {
        HRESULT hr = SaveKeyedValue(values_, key, writer);
        if (FAILED(hr)) return hr;
    }
    // Path and name were written above, so they are skipped here, as are the crossfade and
    // effect-list keys.
    for (const auto& [key, value] : values_) {
        if (key == kPathKey || key == kNameKey || key == kCrossfadeKey || key == kEffectsKey) continue;
        HRESULT hr = SaveKeyedValue(values_, key, writer);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Audio and format are read under the lock, and the wave is built outside it. A source with no
// audio, such as a missing file, yields silence of its length at its format.
HRESULT Source::GetWave(IUnknown** wave) {
    if (!wave) return E_POINTER;
    *wave = nullptr;
    ContentPtr audio;
    std::int64_t length = 0;
    LONG rate = 0;
    SHORT channels = 0;
    {
        std::lock_guard lock(SessionLock());
        audio = audio_;
        length = length_;
        rate = rate_;
        channels = channels_;
    }
    if (!audio) audio = Content::Silence(rate, channels, length);
    CComPtr<IEditableWave> editable;
    HRESULT hr = editable.CoCreateInstance(CLSID_EditableWave);
    if (FAILED(hr)) return hr;
    auto data = MakeComObject<StoredWave>(audio);
    hr = editable->Assign(data->GetUnknown(), 0, audio->Length());
    if (FAILED(hr)) return hr;
    *wave = editable.Detach();
    return S_OK;
}

// Changes only the format that later OpenFile and SetData calls adapt to; audio already held keeps
// its format.
HRESULT Source::SetFormat(LONG rate, SHORT channels, SHORT bits) {
    if (rate <= 0 || channels <= 0 || channels > 8) return E_INVALIDARG;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return E_INVALIDARG;
    std::lock_guard lock(SessionLock());
    rate_ = rate;
    channels_ = channels;
    bits_ = bits;
    return S_OK;
}

namespace {
// `clip` as a file of it decodes into a source of that format: channels adapted, rate
// converted, stored at that resolution.
HRESULT AdaptToFormat(ContentPtr& clip, LONG rate, SHORT channels, SHORT bits) {
    const std::string folder = ChooseTemporaryFolder();
    if (folder.empty()) return STG_E_ACCESSDENIED;
    // The AddRef takes the one reference that the shared_ptr's deleter releases when the last copy
    // goes.
    auto target = std::shared_ptr<DecodeTarget>(new DecodeTarget(rate, channels, bits, folder),
                                                [](DecodeTarget* t) { t->Release(); });
    target->AddRef();
    HRESULT hr = target->SetFormat(clip->Rate(), static_cast<SHORT>(clip->Channels()));
    if (SUCCEEDED(hr)) hr = target->Open();
    constexpr std::int64_t kBlockFrames = 16384;
    const auto inChannels = static_cast<std::size_t>(clip->Channels());
    std::vector<float> block;
    // Reads in blocks of 16384 frames: a 40000-frame clip goes as 16384, 16384 and 7232. A failed
    // read stops the loop with E_FAIL.
    for (std::int64_t at = 0, length = clip->Length(); SUCCEEDED(hr) && at < length; at += kBlockFrames) {
        const std::int64_t n = std::min(kBlockFrames, length - at);
        block.resize(static_cast<std::size_t>(n) * inChannels);
        hr = clip->Read(at, n, block.data()) ? target->WriteSamples(block.data(), block.size()) : E_FAIL;
    }
    if (SUCCEEDED(hr)) hr = target->Close();
    ContentPtr adapted = SUCCEEDED(hr) ? target->Result() : nullptr;
    // On any failure, `clip` is left as it was.
    if (!adapted) return FAILED(hr) ? hr : E_FAIL;
    clip = std::move(adapted);
    return S_OK;
}
}  // namespace

HRESULT Source::SetData(IUnknown* audio) {
    if (!audio) return E_POINTER;
    SourceSlice slice;
    HRESULT hr = GetSourceSlice(audio, 0, -1, &slice);
    if (FAILED(hr)) return hr;
    AdoptRecovered(slice.clip);
    LONG rate = 0;
    SHORT channels = 0, bits = 32;
    {
        std::lock_guard lock(SessionLock());
        rate = rate_;
        channels = channels_;
        bits = bits_;
    }
    // The source delivers its format as it does for a file: a mono take in a stereo
    // session plays as the same take reopened from its file, not panned as a mono track.
    if (slice.clip->Channels() != channels || slice.clip->Rate() != rate)
        if (FAILED(hr = AdaptToFormat(slice.clip, rate, channels, bits))) return hr;
    // Stopping an earlier decode first matters: once stopped, the decoder never stores its
    // content, so a late file decode cannot overwrite the audio set here.
    StopDecoding();
    std::lock_guard lock(SessionLock());
    audio_ = slice.clip;
    length_ = slice.clip->Length();
    hasFile_ = false;
    missing_ = false;
    Changed();
    return S_OK;
}

HRESULT Source::IsReleased(VARIANT_BOOL* released) {
    if (!released) return E_POINTER;
    *released = released_.load() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT Source::SetFiltersKey(BSTR key) {
    std::lock_guard lock(SessionLock());
    filtersKey_ = BstrToUtf8(key);
    return S_OK;
}

HRESULT Source::HasFile(VARIANT_BOOL* hasFile) {
    if (!hasFile) return E_POINTER;
    std::lock_guard lock(SessionLock());
    *hasFile = hasFile_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Turns the source into an empty recording target at the session's format: zero length, no file.
HRESULT Source::Prepare() {
    StopDecoding();
    std::lock_guard lock(SessionLock());
    audio_ = Content::Empty(rate_, channels_);
    length_ = 0;
    hasFile_ = false;
    missing_ = false;
    Changed();
    return S_OK;
}

// Runs in two phases. Under the lock, the path is recorded and the source becomes a missing file.
// The filter is then opened outside the lock. Finally a background thread waits for the decode and
// installs the content. An early failure leaves the source missing, with its path kept.
HRESULT Source::OpenFile(BSTR path) {
    if (!path || SysStringLen(path) == 0) return E_INVALIDARG;
    StopDecoding();
    const std::string file = BstrToUtf8(path);
    std::string key;
    LONG rate = 0;
    SHORT channels = 0, bits = 32;
    {
        std::lock_guard lock(SessionLock());
        StoreValue(values_, kPathKey, PathText(file).data(), static_cast<ULONG>(PathText(file).size() * 2));
        // A name is derived only when none is set yet, from the text after the last slash or
        // backslash: a path ending in \takes\a.wav gives "a.wav".
        if (ValueSize(values_, kNameKey) == 0) {
            const std::size_t slash = file.find_last_of("/\\");
            std::u16string name = PathText(slash == std::string::npos ? file : file.substr(slash + 1));
            StoreValue(values_, kNameKey, name.data(), static_cast<ULONG>(name.size() * 2));
        }
        key = filtersKey_.empty() ? std::string(kImportFiltersKey) : filtersKey_;
        rate = rate_;
        channels = channels_;
        bits = bits_;
        // Until it opens, the source is a missing file: silence, path kept.
        audio_ = nullptr;
        length_ = 0;
        hasFile_ = true;
        missing_ = true;
        Changed();
    }
    const std::string folder = ChooseTemporaryFolder();
    CComPtr<IImportFilter> filter = ChooseFilter(key, path);
    // No filter gives E_FAIL; a filter with no temporary folder gives STG_E_ACCESSDENIED.
    if (!filter || folder.empty()) return filter ? STG_E_ACCESSDENIED : E_FAIL;
    auto target = std::shared_ptr<DecodeTarget>(new DecodeTarget(rate, channels, bits, folder),
                                                [](DecodeTarget* t) { t->Release(); });
    target->AddRef();
    HRESULT hr = filter->Open(path, target->GetUnknown());
    LONGLONG frames = 0;
    LONG fileRate = 0;
    SHORT fileChannels = 0;
    CComQIPtr<IFormatInfo> info(filter);
    CComQIPtr<ICoreTask> task(filter);
    if (SUCCEEDED(hr) && (!info || !task)) hr = E_NOINTERFACE;
    if (SUCCEEDED(hr)) hr = filter->GetLength(&frames);
    if (SUCCEEDED(hr)) hr = info->GetFormat(&fileRate, &fileChannels);
    if (SUCCEEDED(hr) && (fileRate <= 0 || frames < 0)) hr = E_FAIL;
    if (FAILED(hr)) return hr;
    // The length is estimated at the session's rate from the file's frame count: 48000 frames at
    // 48000 Hz in a 44100 Hz session give 44100. The decoded content's own length replaces this
    // estimate when it arrives.
    const std::int64_t length = static_cast<std::int64_t>(std::llround(static_cast<double>(frames) * rate / fileRate));
    {
        std::lock_guard lock(SessionLock());
        length_ = length;
        missing_ = false;
        // Stays false while the decode runs; every exit of the decoder thread sets it back to
        // true.
        released_ = false;
        Changed();
    }
    if (task->Start() != S_OK) {
        released_ = true;
        return E_FAIL;
    }
    // The lambda holds its own references to the filter and the target, so both outlive this call
    // for as long as the decode runs.
    decoder_ = std::jthread([this, filter, target](std::stop_token stop) {
        CComQIPtr<ICoreTask> t(filter);
        ContentPtr content = target->Wait(t, stop);
        // The last release of the source may come while another thread holds the
        // session lock and waits for this thread: give up once asked to stop.
        while (!SessionLock().try_lock()) {
            if (stop.stop_requested()) {
                released_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A stop requested after the lock was taken still discards the content, so a source that
        // was reopened or reset keeps its newer state.
        if (content && !stop.stop_requested()) {
            audio_ = content;
            length_ = content->Length();
            Changed();
        }
        SessionLock().unlock();
        released_ = true;
    });
    return S_OK;
}

HRESULT Source::IsMissing(VARIANT_BOOL* missing) {
    if (!missing) return E_POINTER;
    std::lock_guard lock(SessionLock());
    *missing = missing_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Records a path and marks the file present without decoding anything; the audio and length
// already held are kept.
HRESULT Source::AttachFile(BSTR path) {
    if (!path || SysStringLen(path) == 0) return E_INVALIDARG;
    std::u16string text = PathText(BstrToUtf8(path));
    std::lock_guard lock(SessionLock());
    StoreValue(values_, kPathKey, text.data(), static_cast<ULONG>(text.size() * 2));
    hasFile_ = true;
    missing_ = false;
    Changed();
    return S_OK;
}

SONORITH_CLASS(FileWaveSource, CLSID_FileWaveSource, "Sonorith.FileWaveSource", "Multitrack clip source",
               &CreateComInstance<Source>);

}  // namespace sonorith::mixer
