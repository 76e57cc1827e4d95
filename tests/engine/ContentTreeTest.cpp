// The content's piece tree against a plain vector of pieces: long random edit
// sequences (so the tree grows deep and rebalances often), every earlier snapshot
// checked again after later edits, and every node's balance and cached sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "sonorith/core/Content.h"

namespace {

using sonorith::Content;
using sonorith::ContentPtr;
using sonorith::Piece;
using Pieces = std::vector<Piece>;

bool Same(const Pieces& a, const Pieces& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Piece& x, const Piece& y) {
        return x.store == y.store && x.offset == y.offset && x.frames == y.frames;
    });
}

std::int64_t LengthOf(const Pieces& v) {
    std::int64_t n = 0;
    for (const Piece& p : v) n += p.frames;
    return n;
}

// The model: the edits as the vector of pieces did them before the tree.
Pieces ModelSlice(const Pieces& v, std::int64_t a, std::int64_t b) {
    Pieces out;
    std::int64_t start = 0;
    for (const Piece& p : v) {
        const std::int64_t end = start + p.frames;
        const std::int64_t from = std::max(a, start), to = std::min(b, end);
        if (from < to) out.push_back({p.store, p.store ? p.offset + (from - start) : 0, to - from});
        start = end;
    }
    return out;
}

Pieces Joined(std::initializer_list<Pieces> parts) {
    Pieces out;
    for (const Pieces& p : parts) sonorith::AppendPieces(out, p);
    return out;
}

struct Snapshot {
    ContentPtr content;
    Pieces model;
};

class ContentTree : public ::testing::TestWithParam<unsigned> {
protected:
    void SetUp() override {
        rng_.seed(GetParam());
        // Stores are only compared by identity here; they need no file.
        for (int i = 0; i < 4; ++i) stores_.push_back(std::make_shared<const sonorith::Store>(nullptr, 44100, 2));
    }

    std::int64_t Pick(std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng_);
    }

    // Fresh pieces: store ranges (some continuing each other) and silence.
    Pieces Fresh() {
        Pieces out;
        const int n = int(Pick(1, 4));
        for (int i = 0; i < n; ++i) {
            const std::int64_t frames = Pick(0, 3) == 0 ? Pick(1, 3) : Pick(1, 5000);
            if (Pick(0, 4) == 0) {
                out.push_back({nullptr, 0, frames});
            } else if (!out.empty() && out.back().store && Pick(0, 2) == 0) {
                out.push_back({out.back().store, out.back().offset + out.back().frames, frames});
            } else {
                out.push_back({stores_[size_t(Pick(0, 3))], Pick(0, 1'000'000), frames});
            }
        }
        return out;
    }

    static void Check(const Snapshot& s, const std::string& where) {
        SCOPED_TRACE(where);
        Pieces merged;
        sonorith::AppendPieces(merged, s.model);
        ASSERT_EQ(s.content->Length(), LengthOf(merged));
        ASSERT_EQ(s.content->PieceCount(), merged.size());
        ASSERT_TRUE(Same(s.content->Pieces(), merged));
        ASSERT_TRUE(s.content->WellFormed());
    }

    std::mt19937_64 rng_;
    std::vector<std::shared_ptr<const sonorith::Store>> stores_;
};

TEST_P(ContentTree, RandomEditsMatchAVectorOfPiecesAndLeaveEarlierSnapshotsAlone) {
    Snapshot cur{Content::Make(44100, 2, Fresh()), {}};
    cur.model = cur.content->Pieces();
    std::vector<Snapshot> history;
    std::size_t most = 0;
    for (int step = 0; step < 4000; ++step) {
        const std::int64_t len = cur.content->Length();
        std::int64_t a = Pick(0, len), b = Pick(0, len);
        if (a > b) std::swap(a, b);
        if (b - a > 3000) b = a + Pick(0, 3000);  // short ranges: the pieces grow in number
        // Cut, paste fresh, paste a copy, mute, crop, undo or redo.
        static constexpr int kWeights[] = {30, 25, 25, 10, 4, 6};
        std::discrete_distribution<int> kind(std::begin(kWeights), std::end(kWeights));
        Snapshot next;
        switch (len > 3'000'000 ? 0 : kind(rng_)) {
            case 0:  // cut
                next = {cur.content->Removed(a, b), Joined({ModelSlice(cur.model, 0, a), ModelSlice(cur.model, b, len)})};
                break;
            case 1: {  // paste of fresh audio or silence
                const Pieces fresh = Fresh();
                next = {cur.content->Inserted(a, fresh),
                        Joined({ModelSlice(cur.model, 0, a), fresh, ModelSlice(cur.model, a, len)})};
                break;
            }
            case 2: {  // paste of a copy of itself: its ends continue the pieces around it
                const Pieces copy = cur.content->Slice(a, b);
                ASSERT_TRUE(Same(copy, ModelSlice(cur.model, a, b)));
                if (a < b) ASSERT_NO_FATAL_FAILURE(Check({cur.content->Sliced(a, b), copy}, "copy"));
                const std::int64_t at = Pick(0, len);
                next = {cur.content->Inserted(at, copy),
                        Joined({ModelSlice(cur.model, 0, at), copy, ModelSlice(cur.model, at, len)})};
                // Cut again, the paste leaves the pieces as they were: both seams merge.
                ASSERT_NO_FATAL_FAILURE(Check({next.content->Removed(at, at + (b - a)), cur.model}, "paste cut"));
                break;
            }
            case 3: {  // mute: the range becomes silence
                const Pieces quiet{{nullptr, 0, b - a}};
                next = {cur.content->Removed(a, b)->Inserted(a, quiet),
                        Joined({ModelSlice(cur.model, 0, a), quiet, ModelSlice(cur.model, b, len)})};
                break;
            }
            case 4:  // crop, now and then
                if (Pick(0, 20) != 0 || b - a < len / 2) continue;
                next = {cur.content->Sliced(a, b), ModelSlice(cur.model, a, b)};
                break;
            default:  // the undo and redo of a document swap whole snapshots
                if (history.empty()) continue;
                next = history[size_t(Pick(0, LONGLONG(history.size()) - 1))];
                break;
        }
        ASSERT_NO_FATAL_FAILURE(Check(next, "step " + std::to_string(step)));
        most = std::max(most, next.content->PieceCount());
        history.push_back(cur);
        cur = std::move(next);
    }
    EXPECT_GT(most, 200u) << "the sequence should grow a deep tree";
    for (std::size_t i = 0; i < history.size(); i += 7)
        ASSERT_NO_FATAL_FAILURE(Check(history[i], "snapshot " + std::to_string(i)));
}

INSTANTIATE_TEST_SUITE_P(Seeds, ContentTree, ::testing::Values(1u, 2u, 3u));

}  // namespace
