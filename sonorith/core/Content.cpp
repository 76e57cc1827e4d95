#include "sonorith/core/Content.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>

namespace sonorith {

// An AVL tree joined and split as in "join-based" balanced trees: every operation is
// a split or a join, each O(log n), and none changes a node once it is shared.
// A node is its piece (whose tail padding holds the small fields) and fills one cache
// line: a cut's cost is mostly the nodes it touches on its way down.
struct Content::Node : Piece {
    Node(Piece p, NodePtr l, NodePtr r);
    std::int8_t height;
    bool holdsRecovered;  // some piece of the subtree is of a recovered file
    mutable std::atomic<std::uint32_t> refs{1};
    NodePtr left, right;
    std::int64_t total;  // frames of the whole subtree

    const Piece& piece() const { return *this; }
};
static_assert(sizeof(Content::Node) <= 64, "a node fills one cache line");

void Content::NodePtr::Retain(const Node* n) {
    if (n) n->refs.fetch_add(1, std::memory_order_relaxed);
}

void Content::NodePtr::Release(const Node* n) {
    if (n && n->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete n;
}

Content::~Content() = default;

namespace {
using NodePtr = Content::NodePtr;
using Node = Content::Node;

int HeightOf(const NodePtr& n) { return n ? n->height : 0; }
std::int64_t FramesOf(const NodePtr& n) { return n ? n->total : 0; }
bool RecoveredOf(const NodePtr& n) { return n && n->holdsRecovered; }
bool OfRecoveredFile(const Piece& p) { return p.store && p.store->File() && p.store->File()->IsRecovered(); }

NodePtr MakeNode(NodePtr left, Piece piece, NodePtr right) {
    return NodePtr(new Node(std::move(piece), std::move(left), std::move(right)));
}
}  // namespace

Content::Node::Node(Piece p, NodePtr l, NodePtr r)
    : Piece(std::move(p)),
      height(std::int8_t(1 + std::max(HeightOf(l), HeightOf(r)))),
      holdsRecovered(RecoveredOf(l) || RecoveredOf(r) || Piece::recovered),
      left(std::move(l)),
      right(std::move(r)),
      total(FramesOf(left) + Piece::frames + FramesOf(right)) {}

namespace {
// left, piece, right in that order, where left is the taller by more than one. The
// rotations are built directly: no node is made only to be rotated away.
NodePtr JoinRight(const NodePtr& left, const Piece& piece, const NodePtr& right) {
    const NodePtr& ll = left->left;
    const NodePtr& lr = left->right;
    if (HeightOf(lr) <= HeightOf(right) + 1) {
        // t = (lr, piece, right)
        const int ht = 1 + std::max(HeightOf(lr), HeightOf(right));
        if (ht <= HeightOf(ll) + 1) return MakeNode(ll, left->piece(), MakeNode(lr, piece, right));
        // t is too tall: rotate it right, then the whole left.
        return MakeNode(MakeNode(ll, left->piece(), lr->left), lr->piece(), MakeNode(lr->right, piece, right));
    }
    NodePtr t = JoinRight(lr, piece, right);
    if (HeightOf(t) <= HeightOf(ll) + 1) return MakeNode(ll, left->piece(), std::move(t));
    return MakeNode(MakeNode(ll, left->piece(), t->left), t->piece(), t->right);
}

// The mirror image: right is the taller by more than one.
NodePtr JoinLeft(const NodePtr& left, const Piece& piece, const NodePtr& right) {
    const NodePtr& rl = right->left;
    const NodePtr& rr = right->right;
    if (HeightOf(rl) <= HeightOf(left) + 1) {
        const int ht = 1 + std::max(HeightOf(left), HeightOf(rl));
        if (ht <= HeightOf(rr) + 1) return MakeNode(MakeNode(left, piece, rl), right->piece(), rr);
        return MakeNode(MakeNode(left, piece, rl->left), rl->piece(), MakeNode(rl->right, right->piece(), rr));
    }
    NodePtr t = JoinLeft(left, piece, rl);
    if (HeightOf(t) <= HeightOf(rr) + 1) return MakeNode(std::move(t), right->piece(), rr);
    return MakeNode(t->left, t->piece(), MakeNode(t->right, right->piece(), rr));
}

NodePtr Join(const NodePtr& left, const Piece& piece, const NodePtr& right) {
    if (HeightOf(left) > HeightOf(right) + 1) return JoinRight(left, piece, right);
    if (HeightOf(right) > HeightOf(left) + 1) return JoinLeft(left, piece, right);
    return MakeNode(left, piece, right);
}

// On the way down to a cut, both children of each node are fetched ahead: on the way
// back up the new nodes count references to them, and an atomic increment of a line
// not yet fetched would wait for it alone, level after level.
void FetchChildren(const NodePtr& n) {
    if (n->left) __builtin_prefetch(&n->left->refs, 1);
    if (n->right) __builtin_prefetch(&n->right->refs, 1);
}

Piece Part(const Piece& p, std::int64_t from, std::int64_t frames) {
    return {p.store, p.store ? p.offset + from : 0, frames, p.recovered};
}

// Frames [0, pos); a piece across pos is cut. Only the path to pos is new.
NodePtr Prefix(const NodePtr& n, std::int64_t pos) {
    if (!n || pos <= 0) return nullptr;
    if (pos >= n->total) return n;
    FetchChildren(n);
    const std::int64_t before = FramesOf(n->left);
    if (pos <= before) return Prefix(n->left, pos);
    const std::int64_t within = pos - before;
    if (within < n->piece().frames) return Join(n->left, Part(n->piece(), 0, within), nullptr);
    return Join(n->left, n->piece(), Prefix(n->right, within - n->piece().frames));
}

// Frames [pos, end).
NodePtr Suffix(const NodePtr& n, std::int64_t pos) {
    if (!n || pos >= n->total) return nullptr;
    if (pos <= 0) return n;
    FetchChildren(n);
    const std::int64_t before = FramesOf(n->left);
    if (pos < before) return Join(Suffix(n->left, pos), n->piece(), n->right);
    const std::int64_t within = pos - before;
    if (within < n->piece().frames)
        return Join(nullptr, Part(n->piece(), within, n->piece().frames - within), n->right);
    return Suffix(n->right, within - n->piece().frames);
}

// The first piece of [pos, end) and a tree of the rest; pos must lie inside n.
std::pair<Piece, NodePtr> SuffixFirst(const NodePtr& n, std::int64_t pos) {
    FetchChildren(n);
    const std::int64_t before = FramesOf(n->left);
    if (pos < before) {
        auto [first, rest] = SuffixFirst(n->left, pos);
        return {std::move(first), Join(rest, n->piece(), n->right)};
    }
    const std::int64_t within = pos - before;
    if (within < n->piece().frames) return {Part(n->piece(), within, n->piece().frames - within), n->right};
    return SuffixFirst(n->right, within - n->piece().frames);
}

// The tree without its last piece, and that piece.
std::pair<NodePtr, Piece> SplitLast(const NodePtr& n) {
    if (!n->right) return {n->left, n->piece()};
    auto [rest, last] = SplitLast(n->right);
    return {Join(n->left, n->piece(), rest), std::move(last)};
}

std::pair<Piece, NodePtr> SplitFirst(const NodePtr& n) {
    if (!n->left) return {n->piece(), n->right};
    auto [first, rest] = SplitFirst(n->left);
    return {std::move(first), Join(rest, n->piece(), n->right)};
}

const Piece& First(const NodePtr& n) {
    const Node* at = n.get();
    while (at->left) at = at->left.get();
    return at->piece();
}

const Piece& Last(const NodePtr& n) {
    const Node* at = n.get();
    while (at->right) at = at->right.get();
    return at->piece();
}

bool Continues(const Piece& a, const Piece& b) {
    return a.store == b.store && (!b.store || a.offset + a.frames == b.offset);
}

// left, piece, right, where piece and right's first piece never continue each other;
// left's last piece and piece become one when they do.
NodePtr JoinMerging(const NodePtr& left, Piece piece, const NodePtr& right) {
    if (!left || !Continues(Last(left), piece)) return Join(left, piece, right);
    auto [rest, last] = SplitLast(left);
    last.frames += piece.frames;
    return Join(rest, last, right);
}

// left then right, joined at a piece taken from the lower of the two (the cheaper
// split); the two pieces at the seam become one when they continue each other.
NodePtr Concat(const NodePtr& left, const NodePtr& right) {
    if (!left) return right;
    if (!right) return left;
    if (!Continues(Last(left), First(right)) && HeightOf(left) < HeightOf(right)) {
        auto [rest, last] = SplitLast(left);
        return Join(rest, last, right);
    }
    auto [first, tail] = SplitFirst(right);
    return JoinMerging(left, std::move(first), tail);
}

// Frames [a, b) of n, 0 <= a < b <= n->frames: only the nodes below the first that
// holds both ends are new; every piece keeps its neighbours, so nothing merges.
NodePtr SliceOf(const NodePtr& n, std::int64_t a, std::int64_t b) {
    const std::int64_t before = FramesOf(n->left), end = before + n->piece().frames;
    if (b <= before) return SliceOf(n->left, a, b);
    if (a >= end) return SliceOf(n->right, a - end, b - end);
    const std::int64_t from = std::max(a, before), to = std::min(b, end);
    return Join(a < before ? Suffix(n->left, a) : nullptr, Part(n->piece(), from - before, to - from),
                b > end ? Prefix(n->right, b - end) : nullptr);
}

// n without frames [a, b) (a < b), the pieces either side of the gap merged when they
// continue each other. Where the gap and both its neighbours lie in one subtree, only
// that subtree is cut and the path above it is joined again, once: a short cut makes
// one path of new nodes, not one per end.
NodePtr RemoveOf(const NodePtr& n, std::int64_t a, std::int64_t b) {
    FetchChildren(n);
    const std::int64_t before = FramesOf(n->left), end = before + n->piece().frames;
    if (a > 0 && b < before) return Join(RemoveOf(n->left, a, b), n->piece(), n->right);
    if (a > end && b < n->total) return Join(n->left, n->piece(), RemoveOf(n->right, a - end, b - end));
    if (b >= n->total) return Prefix(n, a);
    auto [first, after] = SuffixFirst(n, b);
    return JoinMerging(Prefix(n, a), std::move(first), after);
}

// n with clip's pieces at `at`, merged at both seams; as RemoveOf, only the subtree
// that holds the place and both its neighbours is split. A clip no lower than that
// subtree goes in higher up: each join above it would otherwise climb down its height.
NodePtr InsertOf(const NodePtr& n, std::int64_t at, const NodePtr& clip) {
    FetchChildren(n);
    const std::int64_t before = FramesOf(n->left), end = before + n->piece().frames;
    const int h = HeightOf(clip);
    if (at > 0 && at < before && h < HeightOf(n->left))
        return Join(InsertOf(n->left, at, clip), n->piece(), n->right);
    if (at > end && at < n->total && h < HeightOf(n->right))
        return Join(n->left, n->piece(), InsertOf(n->right, at - end, clip));
    return Concat(Concat(Prefix(n, at), clip), Suffix(n, at));
}

// A balanced tree of pieces that are already merged, in O(n).
NodePtr Build(const std::vector<Piece>& pieces, std::size_t from, std::size_t to) {
    if (from >= to) return nullptr;
    const std::size_t mid = from + (to - from) / 2;
    return MakeNode(Build(pieces, from, mid), pieces[mid], Build(pieces, mid + 1, to));
}

NodePtr BuildMerged(const std::vector<Piece>& pieces) {
    std::vector<Piece> merged;
    merged.reserve(pieces.size());
    AppendPieces(merged, pieces);
    return Build(merged, 0, merged.size());
}

void VisitNode(const Node* n, std::int64_t base, std::int64_t a, std::int64_t b,
               const std::function<void(const Piece&, std::int64_t)>& visit) {
    while (n) {
        const std::int64_t start = base + FramesOf(n->left);
        const std::int64_t end = start + n->piece().frames;
        if (a < start) VisitNode(n->left.get(), base, a, b, visit);
        if (a < end && start < b) visit(n->piece(), start);
        if (b <= end) return;
        base = end;  // the right subtree, without recursion
        n = n->right.get();
    }
}

void VisitAll(const Node* n, const std::function<void(const Piece&)>& visit, bool onlyRecovered = false) {
    while (n && (!onlyRecovered || n->holdsRecovered)) {
        VisitAll(n->left.get(), visit, onlyRecovered);
        visit(n->piece());
        n = n->right.get();
    }
}
}  // namespace

ContentPtr Content::Empty(std::int32_t rate, int channels) {
    return ContentPtr(new Content(rate, channels, nullptr));
}

ContentPtr Content::Silence(std::int32_t rate, int channels, std::int64_t frames) {
    return Make(rate, channels, {Piece{nullptr, 0, frames}});
}

ContentPtr Content::OfStore(std::shared_ptr<const Store> store) {
    const std::int32_t rate = store->Rate();
    const int channels = store->Channels();
    const std::int64_t frames = store->Frames();
    return Make(rate, channels, {Piece{std::move(store), 0, frames}});
}

ContentPtr Content::Make(std::int32_t rate, int channels, std::vector<Piece> pieces) {
    return ContentPtr(new Content(rate, channels, BuildMerged(pieces)));
}

ContentPtr Content::With(NodePtr root) const { return ContentPtr(new Content(rate_, channels_, std::move(root))); }

void AppendPieces(std::vector<Piece>& to, const std::vector<Piece>& pieces) {
    for (const Piece& p : pieces) {
        if (p.frames <= 0) continue;
        if (!to.empty() && Continues(to.back(), p)) {
            to.back().frames += p.frames;
            continue;
        }
        to.push_back(p);
        to.back().recovered = OfRecoveredFile(p);  // once, not at every node made later
    }
}

std::int64_t Content::Length() const { return FramesOf(root_); }
std::size_t Content::PieceCount() const {
    std::size_t n = 0;
    ForEachPiece([&](const Piece&) { ++n; });
    return n;
}
bool Content::WellFormed() const {
    const std::function<bool(const Node*)> check = [&](const Node* n) {
        if (!n) return true;
        const int hl = HeightOf(n->left), hr = HeightOf(n->right);
        return std::abs(hl - hr) <= 1 && n->height == 1 + std::max(hl, hr) && n->piece().frames > 0 &&
               n->total == FramesOf(n->left) + n->piece().frames + FramesOf(n->right) &&
               n->holdsRecovered == (RecoveredOf(n->left) || RecoveredOf(n->right) || n->piece().recovered) &&
               check(n->left.get()) && check(n->right.get());
    };
    return check(root_.get());
}

void Content::ForEachPiece(const std::function<void(const Piece&)>& visit) const { VisitAll(root_.get(), visit); }

bool Content::HoldsRecovered() const { return RecoveredOf(root_); }

void Content::ForEachRecoveredPiece(const std::function<void(const Piece&)>& visit) const {
    VisitAll(root_.get(), [&](const Piece& p) { if (p.recovered) visit(p); }, true);
}

std::vector<Piece> Content::Pieces() const {
    std::vector<Piece> out;
    out.reserve(PieceCount());
    ForEachPiece([&](const Piece& p) { out.push_back(p); });
    return out;
}

void Content::Visit(std::int64_t a, std::int64_t b,
                    const std::function<void(const Piece&, std::int64_t)>& visit) const {
    if (a < b) VisitNode(root_.get(), 0, a, b, visit);
}

std::vector<Piece> Content::Slice(std::int64_t a, std::int64_t b) const {
    std::vector<Piece> out;
    Visit(a, b, [&](const Piece& p, std::int64_t start) {
        const std::int64_t from = std::max(a, start);
        const std::int64_t to = std::min(b, start + p.frames);
        out.push_back(Part(p, from - start, to - from));
    });
    return out;
}

ContentPtr Content::Sliced(std::int64_t a, std::int64_t b) const {
    a = std::max<std::int64_t>(a, 0);
    b = std::min(b, Length());
    if (a >= b) return With(nullptr);
    return With(SliceOf(root_, a, b));
}

ContentPtr Content::Removed(std::int64_t a, std::int64_t b) const {
    a = std::max<std::int64_t>(a, 0);
    b = std::min(b, Length());
    if (a >= b) return With(root_);
    return With(RemoveOf(root_, a, b));
}

ContentPtr Content::Inserted(std::int64_t at, const std::vector<Piece>& pieces) const {
    return Inserted(at, Make(rate_, channels_, pieces));
}

ContentPtr Content::Inserted(std::int64_t at, const ContentPtr& clip) const {
    if (!clip->root_) return With(root_);
    if (!root_) return With(clip->root_);
    return With(InsertOf(root_, at, clip->root_));
}

ContentPtr Content::WithFormat(std::int32_t rate, int channels) const {
    return ContentPtr(new Content(rate, channels, root_));
}

template <class Sample>
bool Content::ReadAs(std::int64_t pos, std::int64_t count, Sample* out) const {
    const std::size_t ch = std::size_t(channels_);
    const std::int64_t length = Length();
    auto silence = [&](std::int64_t frames) {
        std::memset(out, 0, std::size_t(frames) * ch * sizeof(Sample));
        out += std::size_t(frames) * ch;
        pos += frames;
        count -= frames;
    };
    bool ok = true;
    if (pos < 0 && count > 0) silence(pos < -count ? count : -pos);
    if (count > 0 && pos < length) {
        Visit(pos, pos + count, [&](const Piece& p, std::int64_t start) {
            const std::int64_t within = pos - start;
            const std::int64_t n = std::min(count, p.frames - within);
            if (!p.store) return silence(n);
            ok = p.store->Read(p.offset + within, n, out) && ok;
            out += std::size_t(n) * ch;
            pos += n;
            count -= n;
        });
    }
    if (count > 0) silence(count);
    return ok;
}

bool Content::Read(std::int64_t pos, std::int64_t count, float* out) const { return ReadAs(pos, count, out); }
bool Content::Read(std::int64_t pos, std::int64_t count, std::int32_t* out) const { return ReadAs(pos, count, out); }

bool Content::MinMax(std::int64_t a, std::int64_t b, float* acc, PeakReadCache* cache) const {
    if (a >= b) return true;
    const int ch = channels_;
    auto zero = [&] {
        for (int c = 0; c < ch; ++c) {
            acc[2 * c] = std::min(acc[2 * c], 0.0f);
            acc[2 * c + 1] = std::max(acc[2 * c + 1], 0.0f);
        }
    };
    const std::int64_t length = Length();
    if (a < 0 || b > length) zero();
    a = std::max<std::int64_t>(a, 0);
    b = std::min(b, length);
    bool ok = true;
    Visit(a, b, [&](const Piece& p, std::int64_t start) {
        const std::int64_t from = std::max(a, start) - start;
        const std::int64_t to = std::min(b, start + p.frames) - start;
        if (p.store)
            ok = p.store->MinMax(p.offset + from, p.offset + to, acc, cache) && ok;
        else
            zero();
    });
    return ok;
}

bool Content::MinMaxBlocks(std::int64_t a, std::int64_t b, std::int64_t n, float* out) const {
    if (n <= 0) return true;
    const int ch = channels_;
    const std::size_t stride = std::size_t(2 * ch);
    // a + (b − a)·i/n, stepped without a division per block (there may be one per frame).
    thread_local std::vector<std::int64_t> edges;
    edges.resize(std::size_t(n) + 1);
    const std::int64_t span = b - a, whole = span / n, part = span % n;
    for (std::int64_t i = 0, q = 0, r = 0; i <= n; ++i) {
        edges[std::size_t(i)] = a + whole * i + q;
        if ((r += part) >= n) {
            r -= n;
            ++q;
        }
    }
    // Both edges never fall as i grows, so each run below starts at the block where
    // the one before it stopped.
    auto blockStart = [&](std::int64_t i) { return edges[std::size_t(i)]; };
    auto blockEnd = [&](std::int64_t i) { return std::max(edges[std::size_t(i) + 1], edges[std::size_t(i)] + 1); };
    auto zero = [&](float* acc) {
        for (int c = 0; c < ch; ++c) {
            acc[2 * c] = std::min(acc[2 * c], 0.0f);
            acc[2 * c + 1] = std::max(acc[2 * c + 1], 0.0f);
        }
    };
    const std::int64_t length = Length();
    for (std::int64_t i = 0; i < n; ++i) {
        float* acc = out + std::size_t(i) * stride;
        ResetMinMax(acc, ch);
        if (blockStart(i) < 0 || blockEnd(i) > length) zero(acc);
    }
    std::int64_t next = 0;
    // fold(acc, x, y) for the part [x, y) of every block that [from, to) overlaps.
    auto eachBlock = [&](std::int64_t from, std::int64_t to, auto&& fold) {
        while (next < n && blockEnd(next) <= from) ++next;
        for (std::int64_t i = next; i < n && blockStart(i) < to; ++i) {
            const std::int64_t x = std::max(from, blockStart(i)), y = std::min(to, blockEnd(i));
            if (x < y) fold(out + std::size_t(i) * stride, x, y);
        }
    };
    const std::int64_t lo = std::max<std::int64_t>(a, 0), hi = std::min(blockEnd(n - 1), length);
    bool ok = true;
    Visit(lo, hi, [&](const Piece& p, std::int64_t start) {
        const std::int64_t from = std::max(lo, start), to = std::min(hi, start + p.frames);
        if (!p.store) {
            eachBlock(from, to, [&](float* acc, std::int64_t, std::int64_t) { zero(acc); });
            return;
        }
        // Store frame f is content frame f + shift.
        const std::int64_t shift = start - p.offset;
        ok = p.store->ForEachRun(from - shift, to - shift, [&](std::int64_t frame, std::int64_t count, const StoredRun& run) {
            const std::int64_t runStart = frame + shift;
            eachBlock(runStart, runStart + count, [&](float* acc, std::int64_t x, std::int64_t y) {
                AccumulateRun(acc, run, x - runStart, y - x, ch);
            });
        }) && ok;
    });
    return ok;
}

}  // namespace sonorith
