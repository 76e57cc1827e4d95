#include "sonorith/AnchorList.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace sonorith {

LONGLONG NewAnchorKey() {
    static std::atomic<LONGLONG> next{1};
    return next.fetch_add(1);
}

// ---- counted nodes ---------------------------------------------------------------------

namespace anchortree {

// Every count of every list's nodes and entries changes under this lock only; reading a
// list needs no lock, as nothing of a node but its count ever changes while it is shared.
std::mutex& TreeLock() {
    static auto* lock = new std::mutex;  // lists may go after every static object
    return *lock;
}

// The entry lies apart from the node: a node copied on a path shares it with one count.
struct Box {
    AnchorEntry value;
    mutable std::size_t refs = 1;
    static void Destroy(const Box* b) { delete b; }
};

// A counted reference, under the tree lock.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    static Ref Adopt(const T* p) {  // takes over a count
        Ref r;
        r.p_ = p;
        return r;
    }
    static Ref Share(const T* p) {
        if (p) ++p->refs;
        return Adopt(p);
    }
    Ref(const Ref& other) : p_(other.p_) {
        if (p_) ++p_->refs;
    }
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Ref() {
        if (p_ && --p_->refs == 0) T::Destroy(p_);
    }
    const T* get() const { return p_; }
    const T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    const T* Release() { return std::exchange(p_, nullptr); }
    bool Unique() const { return p_ && p_->refs == 1; }

private:
    const T* p_ = nullptr;
};

// A change a list no other shares frees and takes about as many nodes as it makes: they
// are kept for the next one instead of going through the allocator each.
struct FreeNodes {
    static constexpr std::size_t kKept = 4096;
    std::vector<void*> kept;
    void* Take(std::size_t bytes) {
        if (kept.empty()) return ::operator new(bytes);
        void* p = kept.back();
        kept.pop_back();
        return p;
    }
    void Give(void* p) {
        if (kept.size() < kKept)
            kept.push_back(p);
        else
            ::operator delete(p);
    }
};
FreeNodes& TheFreeNodes() {
    static auto* nodes = new FreeNodes;
    return *nodes;
}

// A path copy shares each copied node's entry and sibling, so it writes to their counts
// on the way back up. In a large list those lie outside the cache; asking for them on
// the way down overlaps their misses with the descent's own, instead of taking them one
// after another.
template <class T>
void Prefetch(const Ref<T>& p) {
    if (p) __builtin_prefetch(p.get(), 1);
}

}  // namespace anchortree
using anchortree::Box;
using anchortree::Prefetch;
using anchortree::Ref;

struct AnchorList::Node {
    LONGLONG key = 0;
    LONGLONG minKey = 0;  // of the subtree, for skipping whole subtrees in a comparison
    int height = 1;
    mutable std::size_t refs = 1;
    Ref<Box> entry;
    Ref<Node> left, right;

    static void Destroy(const Node* n) {
        n->~Node();
        anchortree::TheFreeNodes().Give(const_cast<Node*>(n));
    }
};

// ---- the balanced tree (AVL, paths copied) --------------------------------------------


struct AnchorTree {
    using N = AnchorList::Node;

    static int Height(const Ref<N>& n) { return n ? n->height : 0; }
    using P = Ref<N>;
    using E = Ref<Box>;

    static P Make(E entry, P left, P right) {
        N* n = new (anchortree::TheFreeNodes().Take(sizeof(N))) N;
        n->key = entry->value.key;
        n->minKey = left ? left->minKey : n->key;
        n->entry = std::move(entry);
        n->height = 1 + std::max(Height(left), Height(right));
        n->left = std::move(left);
        n->right = std::move(right);
        return P::Adopt(n);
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
        Prefetch(n->entry);
        const LONGLONG key = entry->value.key;
        if (key < n->key) {
            Prefetch(n->right);
            return Balance(n->entry, Put(n->left, std::move(entry), replaced), n->right);
        }
        if (key > n->key) {
            Prefetch(n->left);
            return Balance(n->entry, n->left, Put(n->right, std::move(entry), replaced));
        }
        *replaced = n->entry;
        return Make(std::move(entry), n->left, n->right);
    }

    // Puts `entry` in place of the entry of its key when the list alone holds every node
    // on the way to it (as after an earlier change to the same list): nothing else can
    // see those nodes, so none needs copying. False, changing nothing, otherwise.
    static bool Replace(const P& root, E& entry, E* replaced) {
        const LONGLONG key = entry->value.key;
        for (const P* at = &root; at->Unique();) {
            N* n = const_cast<N*>(at->get());
            if (key == n->key) {
                *replaced = std::exchange(n->entry, std::move(entry));
                return true;
            }
            at = key < n->key ? &n->left : &n->right;
        }
        return false;
    }

    static P EraseMin(const P& n, E* min) {
        if (!n->left) {
            *min = n->entry;
            return n->right;
        }
        Prefetch(n->entry);
        Prefetch(n->right);
        return Balance(n->entry, EraseMin(n->left, min), n->right);
    }

    // Returns `n` itself when the key is absent, so nothing is copied.
    static P Erase(const P& n, LONGLONG key, E* erased) {
        if (!n) return n;
        if (key != n->key) {
            const bool left = key < n->key;
            Prefetch(n->entry);
            Prefetch(left ? n->right : n->left);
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

const AnchorEntry& AnchorList::const_iterator::operator*() const { return stack_.back()->entry->value; }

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
    it.Descend(root_);
    return it;
}

void AnchorList::Seek(LONGLONG key, const_iterator* it) const {
    it->stack_.clear();
    for (const Node* n = root_; n;) {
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
    for (const Node* n = root_; n;) {
        if (key < n->key)
            n = n->left.get();
        else if (key > n->key)
            n = n->right.get();
        else
            return &n->entry->value;
    }
    return nullptr;
}

const AnchorEntry* AnchorList::After(LONGLONG key) const {
    const AnchorEntry* best = nullptr;
    for (const Node* n = root_; n;) {
        if (n->key > key) {
            best = &n->entry->value;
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

AnchorList::AnchorList(const AnchorList& other)
    : size_(other.size_),
      markers_(other.markers_),
      regions_(other.regions_),
      loops_(other.loops_),
      others_(other.others_) {
    if (!other.root_) return;
    std::lock_guard lock(anchortree::TreeLock());
    root_ = Ref<Node>::Share(other.root_).Release();
}

AnchorList::AnchorList(AnchorList&& other) noexcept { Swap(other); }

AnchorList& AnchorList::operator=(const AnchorList& other) {
    AnchorList copy(other);
    Swap(copy);
    return *this;
}

AnchorList& AnchorList::operator=(AnchorList&& other) noexcept {
    AnchorList taken(std::move(other));
    Swap(taken);
    return *this;
}

AnchorList::~AnchorList() {
    if (!root_) return;
    std::lock_guard lock(anchortree::TreeLock());
    Ref<Node>::Adopt(root_);
}

void AnchorList::Swap(AnchorList& other) noexcept {
    std::swap(root_, other.root_);
    std::swap(size_, other.size_);
    std::swap(markers_, other.markers_);
    std::swap(regions_, other.regions_);
    std::swap(loops_, other.loops_);
    std::swap(others_, other.others_);
}

void AnchorList::Put(AnchorEntry entry) {
    auto* box = new Box{std::move(entry)};
    std::lock_guard lock(anchortree::TreeLock());
    Ref<Box> made = Ref<Box>::Adopt(box), replaced;
    Ref<Node> root = Ref<Node>::Adopt(std::exchange(root_, nullptr));
    if (!AnchorTree::Replace(root, made, &replaced)) root = AnchorTree::Put(root, std::move(made), &replaced);
    root_ = root.Release();
    Counted(box->value.record.get(), +1);
    if (replaced)
        Counted(replaced->value.record.get(), -1);
    else
        ++size_;
}

bool AnchorList::Erase(LONGLONG key) {
    std::lock_guard lock(anchortree::TreeLock());
    Ref<Box> erased;
    Ref<Node> root = Ref<Node>::Adopt(std::exchange(root_, nullptr));
    root = AnchorTree::Erase(root, key, &erased);
    root_ = root.Release();
    if (!erased) return false;
    Counted(erased->value.record.get(), -1);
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
    if (a.root_) x.push_back({a.root_, true});
    if (b.root_) y.push_back({b.root_, true});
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
                if (i.node->entry->value.record != j.node->entry->value.record) keys.push_back(ki);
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
