// The mix offline: the tracks summed (CLSID_MixdownSource) and the master stage over
// any source (CLSID_MasterProcessor). Each cursor reads the session as it was when
// the cursor was opened, with effect copies of its own.
#include <memory>
#include <unordered_map>

#include "common/engine/Wave.h"
#include "sonorith/ClassTable.h"
#include "sonorith/core/Cursors.h"
#include "sonorith/mixer/Render.h"

namespace sonorith::mixer {

namespace {

// The model cell of the mixer a stage renders.
class MixerLink {
public:
    // Only objects whose ISessionObject yields a Mixer are accepted. The link keeps the mixer's
    // model cell, not the mixer itself.
    HRESULT Attach(IUnknown* mixer) {
        CComQIPtr<ISessionObject> object(mixer);
        Mixer* m = object ? object->AsMixer() : nullptr;
        if (!m) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        cell_ = m->Cell();
        return S_OK;
    }
    // Returns a copy of the shared pointer, so a cursor opened earlier keeps its cell even if
    // Attach later replaces it.
    std::shared_ptr<ModelCell> Cell() {
        std::lock_guard lock(mutex_);
        return cell_;
    }

private:
    std::mutex mutex_;
    std::shared_ptr<ModelCell> cell_;
};

// model is the session snapshot loaded at Open. position is advanced only by MixdownSource, and
// source is used only by MasterProcessor.
struct MixCursor {
    MixModelPtr model;
    std::int64_t position = 0;
    std::unique_ptr<MixRenderer> renderer;
    LONGLONG source = 0;  // the master stage's cursor on its source
};

// The cursor table both classes share.
class CursorSet {
public:
    // Keys start at 1 and only increase, so 0 is never a cursor and keys are not reused within one
    // set.
    LONGLONG Add(std::unique_ptr<MixCursor> c) {
        std::lock_guard lock(mutex_);
        LONGLONG key = next_++;
        cursors_[key] = std::move(c);
        return key;
    }
    MixCursor* Get(LONGLONG key) {
        std::lock_guard lock(mutex_);
        auto it = cursors_.find(key);
        return it == cursors_.end() ? nullptr : it->second.get();
    }
    // The cursor and the block's floats and frames for a Read.
    HRESULT ForRead(LONGLONG key, SAFEARRAY* block, MixCursor** cursor, float** data, std::int64_t* frames) {
        MixCursor* c = Get(key);
        std::size_t count = 0;
        if (!c || !FloatArray(block, data, &count)) return E_INVALIDARG;
        const auto channels = static_cast<std::size_t>(c->renderer->Channels());
        if (count % channels != 0) return E_INVALIDARG;
        *cursor = c;
        *frames = static_cast<std::int64_t>(count / channels);
        return S_OK;
    }
    // Hands ownership back to the caller, so MasterProcessor can still close the source cursor it
    // holds.
    std::unique_ptr<MixCursor> Remove(LONGLONG key) {
        std::lock_guard lock(mutex_);
        auto it = cursors_.find(key);
        if (it == cursors_.end()) return nullptr;
        auto c = std::move(it->second);
        cursors_.erase(it);
        return c;
    }

private:
    std::mutex mutex_;
    std::unordered_map<LONGLONG, std::unique_ptr<MixCursor>> cursors_;
    LONGLONG next_ = 1;
};

class MixdownSource final : public ComObject<MixdownSource, IMixdownSource, IWaveData> {
public:
    HRESULT SetMixer(IUnknown* mixer) override { return cell_.Attach(mixer); }
    // Takes 1 to 8 channels. It affects only cursors opened afterwards, since Open copies rate_
    // and channels_ into each new renderer.
    HRESULT SetFormat(LONG rate, SHORT channels) override {
        if (rate <= 0 || channels <= 0 || channels > 8) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        rate_ = rate;
        channels_ = channels;
        return S_OK;
    }
    HRESULT Read(LONGLONG cursor, SAFEARRAY* block) override {
        MixCursor* c = nullptr;
        float* data = nullptr;
        std::int64_t frames = 0;
        HRESULT hr = cursors_.ForRead(cursor, block, &c, &data, &frames);
        if (FAILED(hr)) return hr;
        const int channels = c->renderer->Channels();
        // Renders in slices of at most 8192 frames and advances position by each slice. Example:
        // 20000 frames go as 8192, 8192 and 3616.
        while (frames > 0) {
            const int n = static_cast<int>(std::min<std::int64_t>(frames, 8192));
            c->renderer->RenderTracks(*c->model, c->position, n, data);
            data += static_cast<std::size_t>(n) * channels;
            c->position += n;
            frames -= n;
        }
        return S_OK;
    }
    HRESULT Seek(LONGLONG cursor, LONGLONG frame) override {
        MixCursor* c = cursors_.Get(cursor);
        if (!c) return E_INVALIDARG;
        // The renderer is reset only when the position actually changes, so seeking to the current
        // frame keeps effect state continuous.
        if (frame != c->position) c->renderer->Reset();
        c->position = frame;
        return S_OK;
    }
    HRESULT GetFormat(LONG* rate, SHORT* channels) override {
        if (!rate || !channels) return E_POINTER;
        std::lock_guard lock(mutex_);
        *rate = rate_;
        *channels = channels_;
        return S_OK;
    }
    HRESULT GetLength(LONGLONG* frames) override {
        if (!frames) return E_POINTER;
        std::lock_guard lock(mutex_);
        // Reports the current model's length, not the snapshot any open cursor holds.
        auto cell = cell_.Cell();
        *frames = cell ? cell->Load()->length : 0;
        return S_OK;
    }
    // Fails with E_UNEXPECTED before SetMixer. Each cursor gets its own renderer with effect
    // copies over a model loaded now.
    HRESULT Open(LONGLONG* cursor) override {
        if (!cursor) return E_POINTER;
        auto cell = cell_.Cell();
        if (!cell) return E_UNEXPECTED;
        std::lock_guard lock(mutex_);
        auto c = std::make_unique<MixCursor>();
        c->model = cell->Load();
        c->renderer = std::make_unique<MixRenderer>(rate_, channels_, MixRenderer::EffectMode::Copies);
        *cursor = cursors_.Add(std::move(c));
        return S_OK;
    }
    HRESULT Close(LONGLONG cursor) override { return cursors_.Remove(cursor) ? S_OK : E_INVALIDARG; }

private:
    std::mutex mutex_;
    MixerLink cell_;
    LONG rate_ = 44100;
    SHORT channels_ = 2;
    CursorSet cursors_;
};

class MasterProcessor final : public ComObject<MasterProcessor, IMasterProcessor, IWaveData> {
public:
    HRESULT SetMixer(IUnknown* mixer) override { return cell_.Attach(mixer); }
    HRESULT SetSource(IUnknown* source) override {
        CComQIPtr<IWaveData> data(source);
        if (!data) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        source_ = data;
        return S_OK;
    }
    // The source fills the block first, then the master stage runs over it in place in slices of
    // at most 1 << 20 frames. The frame count comes from the channel count the source reported at
    // Open.
    HRESULT Read(LONGLONG cursor, SAFEARRAY* block) override {
        MixCursor* c = nullptr;
        float* data = nullptr;
        std::int64_t frames = 0;
        HRESULT hr = cursors_.ForRead(cursor, block, &c, &data, &frames);
        if (SUCCEEDED(hr)) hr = Source()->Read(c->source, block);
        if (FAILED(hr)) return hr;
        for (std::int64_t done = 0; done < frames;) {
            const int n = static_cast<int>(std::min<std::int64_t>(frames - done, 1 << 20));
            c->renderer->RenderMaster(*c->model, n, data + done * c->renderer->Channels());
            done += n;
        }
        return hr;
    }
    // Always resets the master renderer, then moves the source cursor.
    HRESULT Seek(LONGLONG cursor, LONGLONG frame) override {
        MixCursor* c = cursors_.Get(cursor);
        if (!c) return E_INVALIDARG;
        c->renderer->Reset();
        return Source()->Seek(c->source, frame);
    }
    HRESULT GetFormat(LONG* rate, SHORT* channels) override {
        auto s = Source();
        return s ? s->GetFormat(rate, channels) : E_UNEXPECTED;
    }
    HRESULT GetLength(LONGLONG* frames) override {
        auto s = Source();
        return s ? s->GetLength(frames) : E_UNEXPECTED;
    }
    // The renderer takes the source's format as it is at Open. The source cursor is opened before
    // the cursor is added, so a failing source leaves nothing registered.
    HRESULT Open(LONGLONG* cursor) override {
        if (!cursor) return E_POINTER;
        auto cell = cell_.Cell();
        auto s = Source();
        if (!s || !cell) return E_UNEXPECTED;
        LONG rate = 0;
        SHORT channels = 0;
        HRESULT hr = s->GetFormat(&rate, &channels);
        if (FAILED(hr)) return hr;
        if (rate <= 0 || channels <= 0) return E_UNEXPECTED;
        auto c = std::make_unique<MixCursor>();
        hr = s->Open(&c->source);
        if (FAILED(hr)) return hr;
        c->model = cell->Load();
        c->renderer = std::make_unique<MixRenderer>(rate, channels, MixRenderer::EffectMode::Copies);
        *cursor = cursors_.Add(std::move(c));
        return S_OK;
    }
    HRESULT Close(LONGLONG cursor) override {
        auto c = cursors_.Remove(cursor);
        if (!c) return E_INVALIDARG;
        // The source cursor is closed only if a source is still set, and its result is not passed
        // on.
        if (auto s = Source()) s->Close(c->source);
        return S_OK;
    }

private:
    // Copies the pointer under the lock, so a concurrent SetSource cannot release it mid-call.
    CComPtr<IWaveData> Source() {
        std::lock_guard lock(mutex_);
        return source_;
    }
    std::mutex mutex_;
    MixerLink cell_;
    CComPtr<IWaveData> source_;
    CursorSet cursors_;
};

}  // namespace

SONORITH_CLASS(MixdownSource, CLSID_MixdownSource, "Sonorith.MixdownSource", "Multitrack mixdown",
               &CreateComInstance<MixdownSource>);
SONORITH_CLASS(MasterProcessor, CLSID_MasterProcessor, "Sonorith.MasterProcessor", "Multitrack master stage",
               &CreateComInstance<MasterProcessor>);

}  // namespace sonorith::mixer
