#include "sonorith/AnchorList.h"

#include <algorithm>
#include <atomic>

namespace sonorith {

LONGLONG NewAnchorKey() {
    static std::atomic<LONGLONG> next{1};
    return next.fetch_add(1);
}

// The entry lies apart from the node: a node copied on a path shares it with one count.
struct AnchorList::Node {
    LONGLONG key = 0;
    LONGLONG minKey = 0;  // of the subtree, for skipping whole subtrees in a comparison
    int height = 1;
    std::shared_ptr<const AnchorEntry> entry;
    NodePtr left, right;
};

// ---- the balanced tree (AVL, paths copied) --------------------------------------------

namespace {
template <class N>
int Height(const std::shared_ptr<const N>& n) {
    return n ? n->height : 0;
}
}  // namespace

struct AnchorTree {
    using N = AnchorList::Node;
    using P = std::shared_ptr<const N>;

    using E = std::shared_ptr<const AnchorEntry>;

    static P Make(E entry, P left, P right) {
        auto n = std::make_shared<N>();
        n->key = entry->key;
        n->minKey = left ? left->minKey : entry->key;
        n->entry = std::move(entry);
        n->height = 1 + std::max(Height(left), Height(right));
        n->left = std::move(left);
        n->right = std::move(right);
        return n;
    }

    static P Balance(E entry, P l, P r) {
        const int hl = Height(l), hr = Height(r);
        if (hl > hr + 1) {
            if (Height(l->left) >= Height(l->right))
                return Make(l->entry, l->left, Make(std::move(entry), l->right, std::move(r)));
            const P& lr = l->right;
            return Make(lr->entry, Make(l->entry, l->left, lr->left), Make(std::move(entry), lr->right, std::move(r)));
        }
        if (hr > hl + 1) {
            if (Height(r->right) >= Height(r->left))
                return Make(r->entry, Make(std::move(entry), std::move(l), r->left), r->right);
            const P& rl = r->left;
            return Make(rl->entry, Make(std::move(entry), std::move(l), rl->left), Make(r->entry, rl->right, r->right));
        }
        return Make(std::move(entry), std::move(l), std::move(r));
    }

    // `*replaced` gets the entry that had the key, if one did.
    static P Put(const P& n, E entry, E* replaced) {
        if (!n) return Make(std::move(entry), nullptr, nullptr);
        if (entry->key < n->key) return Balance(n->entry, Put(n->left, std::move(entry), replaced), n->right);
        if (entry->key > n->key) return Balance(n->entry, n->left, Put(n->right, std::move(entry), replaced));
        *replaced = n->entry;
        return Make(std::move(entry), n->left, n->right);
    }

    static P EraseMin(const P& n, E* min) {
        if (!n->left) {
            *min = n->entry;
            return n->right;
        }
        return Balance(n->entry, EraseMin(n->left, min), n->right);
    }

    // Returns `n` itself when the key is absent, so nothing is copied.
    static P Erase(const P& n, LONGLONG key, E* erased) {
        if (!n) return n;
        if (key != n->key) {
            const bool left = key < n->key;
            P child = Erase(left ? n->left : n->right, key, erased);
            if (!*erased) return n;
            return left ? Balance(n->entry, std::move(child), n->right) : Balance(n->entry, n->left, std::move(child));
        }
        *erased = n->entry;
        if (!n->left) return n->right;
        if (!n->right) return n->left;
        E min;
        P right = EraseMin(n->right, &min);
        return Balance(std::move(min), n->left, std::move(right));
    }
};

// ---- the list -------------------------------------------------------------------------

const AnchorEntry& AnchorList::const_iterator::operator*() const { return *stack_.back()->entry; }

void AnchorList::const_iterator::Descend(const Node* n) {
    for (; n; n = n->left.get()) stack_.push_back(n);
}

AnchorList::const_iterator& AnchorList::const_iterator::operator++() {
    const Node* n = stack_.back();
    stack_.pop_back();
    Descend(n->right.get());
    return *this;
}

AnchorList::const_iterator AnchorList::begin() const {
    const_iterator it;
    it.Descend(root_.get());
    return it;
}

void AnchorList::Seek(LONGLONG key, const_iterator* it) const {
    it->stack_.clear();
    for (const Node* n = root_.get(); n;) {
        if (n->key >= key) {
            it->stack_.push_back(n);
            n = n->left.get();
        } else {
            n = n->right.get();
        }
    }
}

void AnchorList::Counted(const AnchorRecord* record, int step) {
    if (!record) return;
    std::size_t& n = record->clsid == CLSID_Marker         ? markers_
                     : record->clsid == CLSID_RegionMarker ? regions_
                     : record->clsid == CLSID_SamplerLoop  ? loops_
                                                           : others_;
    n = std::size_t(std::int64_t(n) + step);
}

std::size_t AnchorList::Count(REFGUID clsid) const {
    if (clsid == CLSID_Marker) return markers_;
    if (clsid == CLSID_RegionMarker) return regions_;
    if (clsid == CLSID_SamplerLoop) return loops_;
    if (others_ == 0) return 0;
    std::size_t n = 0;
    for (const AnchorEntry& e : *this) n += e.record->clsid == clsid ? 1 : 0;
    return n;
}

const AnchorEntry* AnchorList::Find(LONGLONG key) const {
    for (const Node* n = root_.get(); n;) {
        if (key < n->key)
            n = n->left.get();
        else if (key > n->key)
            n = n->right.get();
        else
            return n->entry.get();
    }
    return nullptr;
}

const AnchorEntry* AnchorList::After(LONGLONG key) const {
    const AnchorEntry* best = nullptr;
    for (const Node* n = root_.get(); n;) {
        if (n->key > key) {
            best = n->entry.get();
            n = n->left.get();
        } else {
            n = n->right.get();
        }
    }
    return best;
}

LONGLONG AnchorList::Append(IBaseAnchor* anchor) {
    AnchorEntry e;
    e.key = NewAnchorKey();
    e.record = RecordOf(anchor);
    e.object = anchor;
    const LONGLONG key = e.key;
    Put(std::move(e));
    return key;
}

void AnchorList::Put(AnchorEntry entry) {
    std::shared_ptr<const AnchorEntry> replaced;
    const AnchorRecord* added = entry.record.get();
    root_ = AnchorTree::Put(root_, std::make_shared<const AnchorEntry>(std::move(entry)), &replaced);
    Counted(added, +1);
    if (replaced)
        Counted(replaced->record.get(), -1);
    else
        ++size_;
}

bool AnchorList::Erase(LONGLONG key) {
    std::shared_ptr<const AnchorEntry> erased;
    root_ = AnchorTree::Erase(root_, key, &erased);
    if (!erased) return false;
    Counted(erased->record.get(), -1);
    --size_;
    return true;
}

std::vector<LONGLONG> AnchorList::ChangedKeys(const AnchorList& a, const AnchorList& b) {
    // Each side is a stack of what comes next in key order: whole subtrees not yet
    // opened, and single entries (a node whose left part is done).
    struct Item {
        const Node* node;
        bool whole;
    };
    auto open = [](std::vector<Item>& side) {
        const Node* n = side.back().node;
        side.pop_back();
        if (n->right) side.push_back({n->right.get(), true});
        side.push_back({n, false});
        if (n->left) side.push_back({n->left.get(), true});
    };
    auto first = [](const Item& i) { return i.whole ? i.node->minKey : i.node->key; };
    std::vector<Item> x, y;
    if (a.root_) x.push_back({a.root_.get(), true});
    if (b.root_) y.push_back({b.root_.get(), true});
    std::vector<LONGLONG> keys;
    while (!x.empty() || !y.empty()) {
        if (x.empty() || y.empty()) {
            std::vector<Item>& rest = x.empty() ? y : x;
            if (rest.back().whole) {
                open(rest);
            } else {
                keys.push_back(rest.back().node->key);
                rest.pop_back();
            }
            continue;
        }
        const Item i = x.back(), j = y.back();
        if (i.whole && j.whole && i.node == j.node) {  // shared: the same entries on both sides
            x.pop_back();
            y.pop_back();
            continue;
        }
        const LONGLONG ki = first(i), kj = first(j);
        if (!i.whole && !j.whole) {
            if (ki == kj) {
                if (i.node->entry->record != j.node->entry->record) keys.push_back(ki);
                x.pop_back();
                y.pop_back();
            } else {
                keys.push_back(std::min(ki, kj));
                (ki < kj ? x : y).pop_back();
            }
        } else if (!i.whole && ki < kj) {  // comes before all of the other side's subtree
            keys.push_back(ki);
            x.pop_back();
        } else if (!j.whole && kj < ki) {
            keys.push_back(kj);
            y.pop_back();
        } else if (i.whole && (!j.whole || i.node->height >= j.node->height)) {
            open(x);
        } else {
            open(y);
        }
    }
    return keys;
}

}  // namespace sonorith
