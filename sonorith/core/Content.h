// Immutable audio content: a format and a list of pieces, each a range of a stored
// wave or a run of silence. Edits build new contents from slices of old ones, so no
// edit copies samples, and a reader that holds a content sees it unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/com/Unknown.h"
#include "sonorith/core/Store.h"

namespace sonorith {

struct Piece {
    std::shared_ptr<const Store> store;  // null: silence
    std::int64_t offset = 0;             // first frame in the store
    std::int64_t frames = 0;
};

class Content;
using ContentPtr = std::shared_ptr<const Content>;

class Content {
public:
    static constexpr std::int32_t kDefaultRate = 44100;

    static ContentPtr Empty(std::int32_t rate, int channels);
    static ContentPtr Silence(std::int32_t rate, int channels, std::int64_t frames);
    static ContentPtr OfStore(std::shared_ptr<const Store> store);
    static ContentPtr Make(std::int32_t rate, int channels, std::vector<Piece> pieces);

    std::int32_t Rate() const { return rate_; }
    int Channels() const { return channels_; }
    std::int64_t Length() const { return length_; }
    const std::vector<Piece>& Pieces() const { return pieces_; }

    // The pieces of [a, b), which must lie in [0, length].
    std::vector<Piece> Slice(std::int64_t a, std::int64_t b) const;
    // New contents; positions already checked by the caller.
    ContentPtr Removed(std::int64_t a, std::int64_t b) const;
    ContentPtr Inserted(std::int64_t at, const std::vector<Piece>& pieces) const;
    ContentPtr WithFormat(std::int32_t rate, int channels) const;

    // Frames [pos, pos + count) interleaved; outside [0, length) they are 0.0. False
    // when stored audio could not be read (those frames read as 0.0).
    bool Read(std::int64_t pos, std::int64_t count, float* out) const;
    // Folds [a, b) into an accumulator of channels × (min, max); frames outside
    // [0, length) count as 0.0.
    bool MinMax(std::int64_t a, std::int64_t b, float* acc, PeakReadCache* cache = nullptr) const;

private:
    Content(std::int32_t rate, int channels) : rate_(rate), channels_(channels) {}
    std::size_t PieceAt(std::int64_t pos) const;  // index of the piece holding pos < length
    std::int32_t rate_;
    int channels_;
    std::vector<Piece> pieces_;
    std::vector<std::int64_t> starts_;
    std::int64_t length_ = 0;
};

// Appends pieces, merging neighbours that continue each other.
void AppendPieces(std::vector<Piece>& to, const std::vector<Piece>& pieces);

}  // namespace sonorith

// Internal face of every engine object that holds content (editable waves, stored
// waves, silence). Objects outside the engine do not answer it; their audio is read
// through IWaveData instead.
struct ISonorithContent : IUnknown {
    virtual HRESULT GetContent(sonorith::ContentPtr* out) = 0;
};
COM_INTERFACE_ID(ISonorithContent, "{B7F0A2FF-D3B9-4011-B356-BB7454AC0DEA}");
