// Immutable audio content: a format and a sequence of pieces, each a range of a stored
// wave or a run of silence. Edits build new contents from slices of old ones, so no
// edit copies samples, and a reader that holds a content sees it unchanged.
//
// The pieces sit in a persistent balanced tree ordered by frame position: an edit
// makes O(log pieces) new nodes and shares every other subtree with the content it
// came from, so cutting and pasting costs the same after 100 000 cuts as on fresh
// audio, and undo states cost only their own nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/com/Unknown.h"
#include "sonorith/core/Store.h"

namespace sonorith {

struct Piece {
    std::shared_ptr<const Store> store;  // null: silence
    std::int64_t offset = 0;             // first frame in the store
    std::int64_t frames = 0;
    bool recovered = false;  // of a recovered file; the content that takes the piece sets it
};

class Content;
using ContentPtr = std::shared_ptr<const Content>;

class Content {
public:
    static constexpr std::int32_t kDefaultRate = 44100;
    struct Node;
    // An owning pointer to an immutable tree node, counted in the node itself: a node
    // is one allocation of one cache line, and a copy one atomic increment.
    class NodePtr {
    public:
        NodePtr() = default;
        NodePtr(std::nullptr_t) {}
        explicit NodePtr(const Node* adopted) : p_(adopted) {}
        NodePtr(const NodePtr& other) : p_(other.p_) { Retain(p_); }
        NodePtr(NodePtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
        NodePtr& operator=(NodePtr other) noexcept {
            std::swap(p_, other.p_);
            return *this;
        }
        ~NodePtr() { Release(p_); }
        const Node* get() const { return p_; }
        const Node* operator->() const { return p_; }
        const Node& operator*() const { return *p_; }
        explicit operator bool() const { return p_ != nullptr; }
        bool operator==(const NodePtr& other) const { return p_ == other.p_; }

    private:
        // Inside the library only, where they inline: the nodes never leave it.
        __attribute__((visibility("hidden"))) static void Retain(const Node* n);
        __attribute__((visibility("hidden"))) static void Release(const Node* n);
        const Node* p_ = nullptr;
    };

    static ContentPtr Empty(std::int32_t rate, int channels);
    static ContentPtr Silence(std::int32_t rate, int channels, std::int64_t frames);
    static ContentPtr OfStore(std::shared_ptr<const Store> store);
    // Neighbours that continue each other become one piece; empty pieces are dropped.
    static ContentPtr Make(std::int32_t rate, int channels, std::vector<Piece> pieces);

    std::int32_t Rate() const { return rate_; }
    int Channels() const { return channels_; }
    std::int64_t Length() const;
    std::size_t PieceCount() const;  // O(pieces)

    // Every piece in order of position. Neighbours never continue each other (an
    // edit joins them), so the sequence is the same however the content was made.
    void ForEachPiece(const std::function<void(const Piece&)>& visit) const;
    std::vector<Piece> Pieces() const;  // a copy, O(pieces)

    // The pieces of [a, b), which must lie in [0, length].
    std::vector<Piece> Slice(std::int64_t a, std::int64_t b) const;
    // New contents in O(log pieces) (plus the inserted pieces); positions already
    // checked by the caller.
    ContentPtr Sliced(std::int64_t a, std::int64_t b) const;
    ContentPtr Removed(std::int64_t a, std::int64_t b) const;
    ContentPtr Inserted(std::int64_t at, const std::vector<Piece>& pieces) const;
    // The clip's pieces, sharing its tree; the clip's format is not checked.
    ContentPtr Inserted(std::int64_t at, const ContentPtr& clip) const;
    ContentPtr WithFormat(std::int32_t rate, int channels) const;

    // Frames [pos, pos + count) interleaved; outside [0, length) they are 0.0. False
    // when stored audio could not be read (those frames read as 0.0).
    bool Read(std::int64_t pos, std::int64_t count, float* out) const;
    // The same as 32-bit integers (v for v / 2^31): those stored as such exactly.
    bool Read(std::int64_t pos, std::int64_t count, std::int32_t* out) const;
    // Folds [a, b) into an accumulator of channels × (min, max); frames outside
    // [0, length) count as 0.0.
    bool MinMax(std::int64_t a, std::int64_t b, float* acc, PeakReadCache* cache = nullptr) const;
    // n blocks of [a, b) into out (n × channels × (min, max)); block i is
    // [a + (b − a)·i/n, a + (b − a)·(i + 1)/n), at least one frame. Frames outside
    // [0, length) count as 0.0. Every stored frame is read once, whole stored blocks at
    // a time: for blocks narrower than the summaries, which MinMax would read bucket by
    // bucket.
    bool MinMaxBlocks(std::int64_t a, std::int64_t b, std::int64_t n, float* out) const;

    // The pieces of recovered files: each node marks whether its subtree holds one, so
    // content without them is not walked.
    bool HoldsRecovered() const;
    void ForEachRecoveredPiece(const std::function<void(const Piece&)>& visit) const;

    // Whether every node of the piece tree is balanced and caches its subtree's
    // frames and height right: for checks of the tree itself.
    bool WellFormed() const;

    ~Content();
    Content(const Content&) = delete;
    Content& operator=(const Content&) = delete;

private:
    Content(std::int32_t rate, int channels, NodePtr root)
        : rate_(rate), channels_(channels), root_(std::move(root)) {}
    ContentPtr With(NodePtr root) const;
    template <class Sample>
    bool ReadAs(std::int64_t pos, std::int64_t count, Sample* out) const;
    // Calls visit(piece, its first frame) for each piece that overlaps [a, b).
    void Visit(std::int64_t a, std::int64_t b, const std::function<void(const Piece&, std::int64_t)>& visit) const;

    std::int32_t rate_;
    int channels_;
    NodePtr root_;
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
