#include "sonorith/AnchorList.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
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
    static std::mutex* lock = [] {
        auto* made = new std::mutex;  // lists may go after every static object
        // A child forked while another thread held the lock would never get it: the fork
        // waits for it and both sides let go.
        pthread_atfork([] { TreeLock().lock(); }, [] { TreeLock().unlock(); }, [] { TreeLock().unlock(); });
        return made;
    }();
    return *lock;
}

// What a node points to: its entries (a leaf) or its children, each holding a count.
struct Counted {
    mutable std::uint32_t refs = 1;
};

// Which of a list's counts an entry's record goes to.
enum class Kind : std::uint8_t { Marker, Region, Loop, Other, None };
inline Kind KindOf(const AnchorRecord* record) {
    return !record                               ? Kind::None
           : record->clsid == CLSID_Marker       ? Kind::Marker
           : record->clsid == CLSID_RegionMarker ? Kind::Region
           : record->clsid == CLSID_SamplerLoop  ? Kind::Loop
                                                 : Kind::Other;
}

// The entry lies apart from the node: a node copied on a path shares it with one count.
struct Box : Counted {
    explicit Box(AnchorEntry e) : kind(KindOf(e.record.get())), value(std::move(e)) {}
    Kind kind;
    AnchorEntry value;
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
    const T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    const T* Release() { return std::exchange(p_, nullptr); }
    bool Unique() const { return p_ && p_->refs == 1; }

private:
    const T* p_ = nullptr;
};

// A change a list no other shares frees and takes about as many nodes as it makes: they
// are kept for the next one instead of going through the allocator each.
struct FreeNodes {
    static constexpr std::size_t kKept = 1024;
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

// Entries of a leaf, children of an inner node. Wide nodes keep a list of 100 000 five
// levels deep: a search waits for five nodes to come from memory, not seventeen.
constexpr int kWidth = 16;
constexpr int kFewest = kWidth / 4;  // fewer after an erase, and a node joins a neighbour
// How many copies in a row may lean on the node they were copied from (see `base`);
// the next one takes counts of its own.
constexpr int kLongestChain = 32;

}  // namespace anchortree
using anchortree::Box;
using anchortree::Counted;
using anchortree::kFewest;
using anchortree::kLongestChain;
using anchortree::Kind;
using anchortree::kWidth;
using anchortree::Ref;

struct AnchorList::Node : Counted {
    int height = 1;  // 1: a leaf
    int count = 0;
    // A copy on a path leans on the node it was copied from: `base` holds a count of that
    // node, which keeps alive whatever the copy shares with it, so the copy need not take
    // a count of each entry or child (in a large list those lie outside the cache, and
    // writing them was most of an edit's cost). Bit i of `owned`: this node holds a count
    // of slot i itself. `chain`: how many such copies lead back to a node owning all.
    std::uint32_t owned = 0;
    int chain = 0;
    const Node* base = nullptr;
    // A leaf's entries' kinds: erasing an entry need not read it, which in a large list
    // would wait for memory once more.
    anchortree::Kind kinds[kWidth + 1];
    // One more than fits, for the moment between an insert and a split.
    LONGLONG keys[kWidth + 1];  // a leaf's entries' keys; an inner node's children's smallest
    const Counted* slots[kWidth + 1];  // a leaf's entries (Box), an inner node's children

    const Box* Entry(int i) const { return static_cast<const Box*>(slots[i]); }
    const Node* Child(int i) const { return static_cast<const Node*>(slots[i]); }
    // The child a search goes on to. It reads most of that node: asking for all of its
    // lines at once waits for memory once, not once for each line.
    const Node* Next(int i) const {
        const Node* c = Child(i);
        for (std::size_t at = 0; at < sizeof(Node); at += 64) __builtin_prefetch(reinterpret_cast<const char*>(c) + at);
        return c;
    }
    // The first entry at or after `key`, or `count`.
    int LowerBound(LONGLONG key) const {
        int i = 0;
        while (i < count && keys[i] < key) ++i;
        return i;
    }
    // The child whose keys `key` lies among (the first for a key below all).
    int ChildFor(LONGLONG key) const {
        int i = 0;
        while (i + 1 < count && keys[i + 1] <= key) ++i;
        return i;
    }
    bool Owns(int i) const { return (owned >> i & 1u) != 0; }
    // A copy at the end of a chain takes a count of all this node points to: in a large
    // list those lie outside the cache, and asking for them all at once on the way down
    // overlaps their misses instead of taking them one after another.
    void PrefetchShared() const {
        if (chain < kLongestChain) return;
        for (int i = 0; i < count; ++i) __builtin_prefetch(slots[i], 1);
    }
    void Drop(int i) const {
        if (!Owns(i) || --slots[i]->refs != 0) return;
        if (height == 1)
            Box::Destroy(Entry(i));
        else
            Destroy(Child(i));
    }

    static void Destroy(const Node* n) {
        for (int i = 0; i < n->count; ++i) n->Drop(i);
        const Node* base = n->base;
        n->~Node();
        anchortree::TheFreeNodes().Give(const_cast<Node*>(n));
        if (base && --base->refs == 0) Destroy(base);
    }
};

// ---- the tree (a persistent B-tree, paths copied) ---------------------------------------

struct AnchorTree {
    using N = AnchorList::Node;
    using P = Ref<N>;
    using E = Ref<Box>;

    static N* Fresh(int height) {
        N* n = new (anchortree::TheFreeNodes().Take(sizeof(N))) N;
        n->height = height;
        return n;
    }
    static std::uint32_t Below(int at) { return (1u << at) - 1; }
    // Appends `from`'s items [first, last) to `to`, taking a count of each.
    static void Append(N* to, const N& from, int first, int last) {
        for (int i = first; i < last; ++i, ++to->count) {
            to->keys[to->count] = from.keys[i];
            to->slots[to->count] = from.slots[i];
            to->kinds[to->count] = from.kinds[i];
            to->owned |= 1u << to->count;
            ++from.slots[i]->refs;
        }
    }
    static N* Copy(const N& n) {
        N* m = Fresh(n.height);
        if (n.chain >= kLongestChain) {
            Append(m, n, 0, n.count);
            return m;
        }
        std::copy(n.keys, n.keys + n.count, m->keys);
        std::copy(n.slots, n.slots + n.count, m->slots);
        std::copy(n.kinds, n.kinds + n.count, m->kinds);
        m->count = n.count;
        m->base = &n;
        ++n.refs;
        m->chain = n.chain + 1;
        return m;
    }
    // A count of slot `at` for the caller: the node's own, which it gives up, or a new one.
    template <class T>
    static Ref<T> TakeSlot(N* n, int at) {
        const T* p = static_cast<const T*>(n->slots[at]);
        if (!n->Owns(at)) return Ref<T>::Share(p);
        n->owned &= ~(1u << at);
        return Ref<T>::Adopt(p);
    }
    // `slot` comes with a count, which `n` keeps.
    static void Insert(N* n, int at, LONGLONG key, const Counted* slot) {
        std::copy_backward(n->keys + at, n->keys + n->count, n->keys + n->count + 1);
        std::copy_backward(n->slots + at, n->slots + n->count, n->slots + n->count + 1);
        std::copy_backward(n->kinds + at, n->kinds + n->count, n->kinds + n->count + 1);
        n->keys[at] = key;
        n->slots[at] = slot;
        if (n->height == 1) n->kinds[at] = static_cast<const Box*>(slot)->kind;
        n->owned = (n->owned & Below(at)) | (n->owned & ~Below(at)) << 1 | 1u << at;
        ++n->count;
    }
    static void Remove(N* n, int at) {
        n->Drop(at);
        std::copy(n->keys + at + 1, n->keys + n->count, n->keys + at);
        std::copy(n->slots + at + 1, n->slots + n->count, n->slots + at);
        std::copy(n->kinds + at + 1, n->kinds + n->count, n->kinds + at);
        n->owned = (n->owned & Below(at)) | (n->owned >> 1 & ~Below(at));
        --n->count;
    }
    static void SetSlot(N* n, int at, const Counted* slot) {
        n->Drop(at);
        n->slots[at] = slot;
        if (n->height == 1) n->kinds[at] = static_cast<const Box*>(slot)->kind;
        n->owned |= 1u << at;
    }
    static void SetChild(N* n, int at, P child) {
        n->keys[at] = child->keys[0];
        SetSlot(n, at, child.Release());
    }
    // `n`, or `n` and a second node when it holds one more than fits; `*right` gets the
    // second. One added at the end (as new anchors are) leaves the first full.
    static P Split(N* n, int added, P* right) {
        if (n->count > kWidth) {
            const int left = added == n->count - 1 ? kWidth : n->count / 2;
            N* r = Fresh(n->height);
            for (int i = left; i < n->count; ++i, ++r->count) {  // the counts move along
                r->keys[r->count] = n->keys[i];
                r->slots[r->count] = n->slots[i];
                r->kinds[r->count] = n->kinds[i];
                r->owned |= 1u << r->count;
                if (!n->Owns(i)) ++n->slots[i]->refs;  // `n`'s base keeps it for `n` alone
            }
            n->owned &= Below(left);
            n->count = left;
            *right = P::Adopt(r);
        }
        return P::Adopt(n);
    }

    // `*replaced` gets the entry that had the key, if one did; `*right` a second node
    // when `n` had to split.
    static P Put(const N& n, E entry, E* replaced, P* right) {
        n.PrefetchShared();
        const LONGLONG key = entry->value.key;
        if (n.height == 1) {
            const int at = n.LowerBound(key);
            N* m = Copy(n);
            if (at < n.count && n.keys[at] == key) {
                *replaced = TakeSlot<Box>(m, at);
                SetSlot(m, at, entry.Release());
                return P::Adopt(m);
            }
            Insert(m, at, key, entry.Release());
            return Split(m, at, right);
        }
        const int at = n.ChildFor(key);
        P split;
        P child = Put(*n.Next(at), std::move(entry), replaced, &split);
        N* m = Copy(n);
        SetChild(m, at, std::move(child));
        if (!split) return P::Adopt(m);
        const LONGLONG first = split->keys[0];
        Insert(m, at + 1, first, split.Release());
        return Split(m, at + 1, right);
    }

    static P PutRoot(const P& root, E entry, E* replaced) {
        if (!root) {
            N* n = Fresh(1);
            const LONGLONG key = entry->value.key;
            Insert(n, 0, key, entry.Release());
            return P::Adopt(n);
        }
        P right;
        P left = Put(*root, std::move(entry), replaced, &right);
        if (!right) return left;
        N* n = Fresh(left->height + 1);
        n->count = 2;
        n->keys[0] = left->keys[0];
        n->keys[1] = right->keys[0];
        n->slots[0] = left.Release();
        n->slots[1] = right.Release();
        n->owned = 3;
        return P::Adopt(n);
    }

    // Puts `entry` in place of the entry of its key when the list alone holds every node
    // on the way to it (as after an earlier change to the same list): nothing else can
    // see those nodes, so none needs copying. A node that only leans on its base for a
    // child does not hold it alone. False, changing nothing, otherwise.
    static bool Replace(const P& root, E& entry, E* replaced) {
        const LONGLONG key = entry->value.key;
        if (!root.Unique()) return false;
        for (N* n = const_cast<N*>(root.get());;) {
            if (n->height > 1) {
                const int at = n->ChildFor(key);
                if (!n->Owns(at) || n->slots[at]->refs != 1) return false;
                n = const_cast<N*>(n->Next(at));
                continue;
            }
            const int i = n->LowerBound(key);
            if (i == n->count || n->keys[i] != key) return false;
            *replaced = TakeSlot<Box>(n, i);
            SetSlot(n, i, entry.Release());
            return true;
        }
    }

    // The children [first, first + 2) of `m` become one node, or two of even size.
    static void Join(N* m, int first) {
        const N& a = *m->Child(first);
        const N& b = *m->Child(first + 1);
        if (a.count + b.count <= kWidth) {
            N* joined = Fresh(a.height);
            Append(joined, a, 0, a.count);
            Append(joined, b, 0, b.count);
            SetChild(m, first, P::Adopt(joined));
            Remove(m, first + 1);
            return;
        }
        const int half = (a.count + b.count) / 2;
        N* l = Fresh(a.height);
        N* r = Fresh(a.height);
        if (half <= a.count) {
            Append(l, a, 0, half);
            Append(r, a, half, a.count);
            Append(r, b, 0, b.count);
        } else {
            Append(l, a, 0, a.count);
            Append(l, b, 0, half - a.count);
            Append(r, b, half - a.count, b.count);
        }
        SetChild(m, first, P::Adopt(l));
        SetChild(m, first + 1, P::Adopt(r));
    }

    // Returns `n` itself when the key is absent, so nothing is copied; null for a node
    // left empty. `*erased` gets the kind of the entry erased.
    static P Erase(const N& n, LONGLONG key, std::optional<Kind>* erased) {
        if (n.height == 1) {
            const int at = n.LowerBound(key);
            if (at == n.count || n.keys[at] != key) return P::Share(&n);
            *erased = n.kinds[at];
            if (n.count == 1) return nullptr;
            n.PrefetchShared();
            N* m = Copy(n);
            Remove(m, at);
            return P::Adopt(m);
        }
        const int at = n.ChildFor(key);
        n.PrefetchShared();
        P child = Erase(*n.Next(at), key, erased);
        if (!*erased) return P::Share(&n);
        N* m = Copy(n);
        if (!child) {
            Remove(m, at);
            if (m->count > 0) return P::Adopt(m);
            N::Destroy(m);
            return nullptr;
        }
        const bool few = child->count < kFewest;
        SetChild(m, at, std::move(child));
        if (few && m->count > 1) Join(m, at + 1 < m->count ? at : at - 1);
        return P::Adopt(m);
    }

    static P EraseRoot(const P& root, LONGLONG key, std::optional<Kind>* erased) {
        if (!root) return root;
        P n = Erase(*root, key, erased);
        while (n && n->height > 1 && n->count == 1) n = P::Share(n->Child(0));  // its own count
        return n;
    }
};

// ---- the list -------------------------------------------------------------------------

const AnchorEntry& AnchorList::const_iterator::operator*() const {
    const auto& [leaf, i] = stack_.back();
    return leaf->Entry(i)->value;
}

void AnchorList::const_iterator::Descend(const Node* n) {
    for (; n; n = n->height > 1 ? n->Child(0) : nullptr) stack_.push_back({n, 0});
}

AnchorList::const_iterator& AnchorList::const_iterator::operator++() {
    while (!stack_.empty() && ++stack_.back().second == stack_.back().first->count) stack_.pop_back();
    if (!stack_.empty()) {
        const auto& [n, i] = stack_.back();
        if (n->height > 1) Descend(n->Child(i));
    }
    return *this;
}

AnchorList::const_iterator AnchorList::begin() const {
    const_iterator it;
    it.Descend(root_);
    return it;
}

void AnchorList::Seek(LONGLONG key, const_iterator* it) const {
    it->stack_.clear();
    const Node* n = root_;
    if (!n) return;
    for (; n->height > 1; n = n->Next(it->stack_.back().second)) it->stack_.push_back({n, n->ChildFor(key)});
    const int i = n->LowerBound(key);
    if (i < n->count) {
        it->stack_.push_back({n, i});
    } else {
        it->stack_.push_back({n, n->count - 1});  // all of this leaf lies below: the next one's first
        ++*it;
    }
}

void AnchorList::Counted(int kind, int step) {
    using anchortree::Kind;
    const auto k = Kind(kind);
    if (k == Kind::None) return;
    std::size_t& n = k == Kind::Marker ? markers_ : k == Kind::Region ? regions_ : k == Kind::Loop ? loops_ : others_;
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
    const Node* n = root_;
    if (!n) return nullptr;
    for (; n->height > 1; n = n->Next(n->ChildFor(key))) {}
    const int i = n->LowerBound(key);
    return i < n->count && n->keys[i] == key ? &n->Entry(i)->value : nullptr;
}

const AnchorEntry* AnchorList::After(LONGLONG key) const {
    if (key == std::numeric_limits<LONGLONG>::max()) return nullptr;
    const_iterator it;
    Seek(key + 1, &it);
    return it == end() ? nullptr : &*it;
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
    auto* box = new Box(std::move(entry));
    std::lock_guard lock(anchortree::TreeLock());
    Ref<Box> made = Ref<Box>::Adopt(box), replaced;
    Ref<Node> root = Ref<Node>::Adopt(std::exchange(root_, nullptr));
    if (!AnchorTree::Replace(root, made, &replaced)) root = AnchorTree::PutRoot(root, std::move(made), &replaced);
    root_ = root.Release();
    Counted(int(box->kind), +1);
    if (replaced)
        Counted(int(replaced->kind), -1);
    else
        ++size_;
}

bool AnchorList::Erase(LONGLONG key) {
    std::lock_guard lock(anchortree::TreeLock());
    std::optional<anchortree::Kind> erased;
    Ref<Node> root = Ref<Node>::Adopt(std::exchange(root_, nullptr));
    root = AnchorTree::EraseRoot(root, key, &erased);
    root_ = root.Release();
    if (!erased) return false;
    Counted(int(*erased), -1);
    --size_;
    return true;
}

std::vector<LONGLONG> AnchorList::ChangedKeys(const AnchorList& a, const AnchorList& b) {
    // Each side is a stack of what comes next in key order: whole subtrees not yet
    // opened, and single entries of leaves.
    struct Item {
        const Node* node;
        int entry;  // -1: the whole node
        bool Whole() const { return entry < 0; }
        LONGLONG First() const { return node->keys[Whole() ? 0 : entry]; }
    };
    auto open = [](std::vector<Item>& side) {
        const Node* n = side.back().node;
        side.pop_back();
        for (int i = n->count - 1; i >= 0; --i) side.push_back(n->height > 1 ? Item{n->Child(i), -1} : Item{n, i});
    };
    std::vector<Item> x, y;
    if (a.root_) x.push_back({a.root_, -1});
    if (b.root_) y.push_back({b.root_, -1});
    std::vector<LONGLONG> keys;
    while (!x.empty() || !y.empty()) {
        if (x.empty() || y.empty()) {
            std::vector<Item>& rest = x.empty() ? y : x;
            if (rest.back().Whole()) {
                open(rest);
            } else {
                keys.push_back(rest.back().First());
                rest.pop_back();
            }
            continue;
        }
        const Item i = x.back(), j = y.back();
        if (i.Whole() && j.Whole() && i.node == j.node) {  // shared: the same entries on both sides
            x.pop_back();
            y.pop_back();
            continue;
        }
        const LONGLONG ki = i.First(), kj = j.First();
        if (!i.Whole() && !j.Whole()) {
            if (ki == kj) {
                if (i.node->Entry(i.entry)->value.record != j.node->Entry(j.entry)->value.record)
                    keys.push_back(ki);
                x.pop_back();
                y.pop_back();
            } else {
                keys.push_back(std::min(ki, kj));
                (ki < kj ? x : y).pop_back();
            }
        } else if (!i.Whole() && ki < kj) {  // comes before all of the other side's subtree
            keys.push_back(ki);
            x.pop_back();
        } else if (!j.Whole() && kj < ki) {
            keys.push_back(kj);
            y.pop_back();
        } else if (i.Whole() && (!j.Whole() || i.node->height >= j.node->height)) {
            open(x);
        } else {
            open(y);
        }
    }
    return keys;
}

}  // namespace sonorith
