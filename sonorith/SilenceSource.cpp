// Silence of a given length and format, for mute and insert-silence edits. It costs
// no storage: waves take it as a silent piece.
#include <mutex>

#include "common/engine/Wave.h"
#include "sonorith/ClassTable.h"
#include "sonorith/core/Cursors.h"

namespace sonorith {
namespace {

// Holds one silent content behind mutex_, and each face reads it through Current(). Open hands the
// cursor table whatever content is current at that moment, so an Init that follows does not change
// what an already open cursor was given.
class SilenceSource final : public ComObject<SilenceSource, ISilenceSource, IWaveData, ISonorithContent> {
public:
    // A zero length is accepted and gives empty silence. The content is built before the lock is
    // taken, so the lock only guards the swap.
    HRESULT Init(LONGLONG length, LONG rate, SHORT channels) override {
        if (length < 0 || rate <= 0 || channels < 1 || channels > 64) return E_INVALIDARG;
        ContentPtr c = Content::Silence(rate, channels, length);
        std::lock_guard lock(mutex_);
        content_ = std::move(c);
        return S_OK;
    }
    HRESULT Read(LONGLONG cursor, SAFEARRAY* block) override { return cursors_.Read(cursor, block); }
    HRESULT Seek(LONGLONG cursor, LONGLONG frame) override { return cursors_.Seek(cursor, frame); }
    HRESULT GetFormat(LONG* rate, SHORT* channels) override { return ContentFormat(Current(), rate, channels); }
    HRESULT GetLength(LONGLONG* frames) override { return ContentLength(Current(), frames); }
    HRESULT Open(LONGLONG* cursor) override { return cursors_.Open(Current(), cursor); }
    HRESULT Close(LONGLONG cursor) override { return cursors_.Close(cursor); }
    HRESULT GetContent(ContentPtr* out) override {
        if (!out) return E_POINTER;
        *out = Current();
        return S_OK;
    }

private:
    // Copies the shared pointer under the lock, so callers then read the content without holding
    // mutex_.
    ContentPtr Current() {
        std::lock_guard lock(mutex_);
        return content_;
    }
    std::mutex mutex_;
    // Until Init succeeds, the source is empty content at the default rate with no channels.
    ContentPtr content_ = Content::Empty(Content::kDefaultRate, 0);
    CursorTable cursors_;
};

}  // namespace

SONORITH_CLASS(SilenceSource, CLSID_SilenceSource, "Sonorith.SilenceSource", "Silence source",
               &CreateComInstance<SilenceSource>);

}  // namespace sonorith
