/*
 * Turns any source object into a frame range of engine content, and later adopts the recovered
 * storage files that such content came from. An engine object gives its piece tree, which is
 * sliced with no copying of audio. Any other IWaveData is read through one cursor, in chunks of
 * 65536 frames, into a new storage file in a temporary folder. AdoptRecovered walks a clip's
 * recovered pieces, adopts each file along with the journals naming it, and then adopts the
 * source's own journal when it has one.
 */
#include "sonorith/SourceContent.h"

#include "common/engine/Wave.h"
#include "sonorith/StoredWave.h"
#include "sonorith/core/Cursors.h"
#include "sonorith/core/EditJournal.h"
#include "sonorith/core/StoreWriter.h"
#include "sonorith/core/TempFolder.h"

namespace sonorith {
namespace {
// `length` is in and out: a negative one becomes the rest of the source. For example, with total
// 100 and start 40, a length of -1 becomes 60 and fits, while a length of 61 fails.
bool RangeFits(LONGLONG start, LONGLONG& length, std::int64_t total) {
    if (start < 0 || start > total) return false;
    if (length < 0) length = total - start;
    return length <= total - start;
}

// Reads an outside source into a storage file of its own.
HRESULT ImportWaveData(IWaveData* data, LONGLONG start, LONGLONG length, std::int32_t rate, int channels,
                       ContentPtr* clip) {
    const std::string folder = ChooseTemporaryFolder();
    if (folder.empty()) return STG_E_ACCESSDENIED;
    StoreWriter writer(folder);
    writer.Begin(rate, channels);
    LONGLONG cursor = 0;
    HRESULT hr = data->Open(&cursor);
    // Only exactly S_OK counts as opened; any other success code is turned into E_FAIL.
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
    hr = data->Seek(cursor, start);
    constexpr LONGLONG kChunk = 65536;
    CSafeArray block;
    LONGLONG done = 0;
    while (SUCCEEDED(hr) && done < length) {
        const LONGLONG n = std::min(kChunk, length - done);
        // The array is reallocated only when the chunk size changes, which means for the first
        // chunk and for a shorter last chunk.
        if (block.size() != ULONG(n * channels)) block = CSafeArray(VT_R4, ULONG(n * channels));
        if (!block.get()) {
            hr = E_OUTOFMEMORY;
            break;
        }
        hr = data->Read(cursor, block);
        if (FAILED(hr)) break;
        hr = writer.Write(block.data<float>(), n);
        done += n;
    }
    data->Close(cursor);
    if (FAILED(hr)) return hr;
    std::shared_ptr<const Store> store;
    hr = writer.Finish(&store);
    if (FAILED(hr)) return hr;
    *clip = Content::OfStore(std::move(store));
    return S_OK;
}
}  // namespace

HRESULT GetSourceSlice(IUnknown* source, LONGLONG start, LONGLONG length, SourceSlice* out) {
    if (!source) return E_INVALIDARG;
    CComQIPtr<ISonorithContent> own(source);
    if (own) {
        ContentPtr c;
        HRESULT hr = own->GetContent(&c);
        if (FAILED(hr)) return hr;
        // The range is checked against the content's own length, so a negative length is resolved
        // here before slicing.
        if (!RangeFits(start, length, c->Length())) return E_INVALIDARG;
        out->clip = c->Sliced(start, start + length);
        // Only a source carrying recovered edits sets the journal; any other source leaves
        // out->journal untouched.
        if (CComQIPtr<IRecoveredEdits> edits(source); edits) out->journal = edits->Journal();
        return S_OK;
    }
    CComQIPtr<IWaveData> data(source);
    if (!data) return E_INVALIDARG;
    LONG rate = 0;
    SHORT channels = 0;
    LONGLONG total = 0;
    if (FAILED(data->GetFormat(&rate, &channels)) || FAILED(data->GetLength(&total))) return E_INVALIDARG;
    if (rate <= 0 || channels < 0 || channels > 64 || total < 0) return E_INVALIDARG;
    if (!RangeFits(start, length, total)) return E_INVALIDARG;
    // A source with no channels is accepted only for an empty range.
    if (channels == 0 && length > 0) return E_INVALIDARG;
    // This empty clip stays as the result for a zero length; otherwise ImportWaveData replaces it
    // on success.
    out->clip = Content::Empty(rate, channels);
    if (length == 0) return S_OK;
    return ImportWaveData(data, start, length, rate, channels, &out->clip);
}

void AdoptRecovered(const ContentPtr& clip) {
    if (!clip->HoldsRecovered()) return;
    const StorageFile* last = nullptr;  // neighbouring pieces are mostly of one file
    clip->ForEachRecoveredPiece([&](const Piece& p) {
        // A file is skipped only when it repeats the piece just before. A file that comes back
        // after other files is adopted again.
        if (p.store->File().get() == last) return;
        last = p.store->File().get();
        p.store->File()->Adopt();
        AdoptJournalsOf(last);
    });
}

void AdoptRecovered(const SourceSlice& slice) {
    AdoptRecovered(slice.clip);
    if (!slice.journal.empty()) AdoptRecoveredJournal(slice.journal);
}

}  // namespace sonorith
