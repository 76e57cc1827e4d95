#include "sonorith/AnchorList.h"

#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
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

// What a node points to: a leaf's entries live in it, an inner node's children hold a
// count each.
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

// Entries of a leaf, children of an inner node. A list of 100 000 is four levels deep and
// its inner nodes few enough to stay in the cache: a search waits for memory about once,
// for the leaf. Wider leaves cost more to copy than they save.
constexpr int kWidth = 24;
static_assert(kWidth < 64, "a node's slots are bits of `owned`");
constexpr int kFewest = kWidth / 4;  // fewer after an erase, and a node joins a neighbour
// How many copies in a row may lean on the node they were copied from (see `base`);
// the next one takes counts of its own.
constexpr int kLongestChain = 32;

// Room for one entry in a leaf.
struct alignas(AnchorEntry) EntryRoom {
    unsigned char bytes[sizeof(AnchorEntry)];
};

}  // namespace anchortree
using anchortree::Counted;
using anchortree::EntryRoom;
using anchortree::kFewest;
using anchortree::kLongestChain;
using anchortree::Kind;
using anchortree::KindOf;
using anchortree::kWidth;
using anchortree::Ref;

struct AnchorList::Node : Counted {
    int height = 1;  // 1: a leaf
    int count = 0;
    // A copy on a path leans on the node it was copied from: `base` holds a count of that
    // node, which keeps alive whatever the copy shares with it, so the copy need not take
    // a count of each entry or child (in a large list those lie outside the cache, and
    // writing them was most of an edit's cost). Bit i of `owned`: this node owns slot i
    // (holds a count of the child, or the entry itself). `chain`: how many such copies
    // lead back to a node owning all.
    std::uint64_t owned = 0;
    int chain = 0;
    const Node* base = nullptr;
    // A leaf's entries' kinds: erasing an entry need not read it.
    Kind kinds[kWidth + 1];
    // One more than fits, for the moment between an insert and a split.
    LONGLONG keys[kWidth + 1];  // a leaf's entries' keys; an inner node's children's smallest
    // A leaf keeps its entries in itself, so a search has an entry's record and object
    // once the leaf has come from memory, not after one more wait. An entry a node does
    // not own is a copy, bit for bit, of its base's: it is read, moved as bits and never
    // destroyed through this node, so sharing it changes no count in the record or object.
    union {
        const Node* children[kWidth + 1];
        EntryRoom entries[kWidth + 1];
    };

    Node() {}
    const AnchorEntry& Entry(int i) const { return *std::launder(reinterpret_cast<const AnchorEntry*>(&entries[i])); }
    AnchorEntry* EntryAt(int i) { return std::launder(reinterpret_cast<AnchorEntry*>(&entries[i])); }
    const Node* Child(int i) const { return children[i]; }
    // Bytes a search reads of a node of this height.
    static constexpr std::size_t Used(int height) {
        return height == 1 ? sizeof(Node) : sizeof(Node) - sizeof(entries) + sizeof(children);  // the room comes last
    }
    // The child a search goes on to. It reads most of that node: asking for all of its
    // lines at once waits for memory once, not once for each line.
    const Node* Next(int i) const {
        const Node* c = Child(i);
        const std::size_t bytes = Used(height - 1);
        for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(reinterpret_cast<const char*>(c) + at);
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
    bool Owns(int i) const { return (owned >> i & 1) != 0; }
    // A copy at the end of a chain takes a count of all this node points to: in a large
    // list those lie outside the cache, and asking for them all at once on the way down
    // overlaps their misses instead of taking them one after another.
    void PrefetchShared() const {
        if (chain < kLongestChain) return;
        for (int i = 0; i < count; ++i) {
            if (height > 1) {
                __builtin_prefetch(children[i], 1);
            } else {
                __builtin_prefetch(Entry(i).record.get(), 1);
                __builtin_prefetch(Entry(i).object.p, 1);
            }
        }
    }
    // Gives up what slot i owns.
    void Drop(int i) {
        if (!Owns(i)) return;
        if (height == 1)
            EntryAt(i)->~AnchorEntry();
        else if (--children[i]->refs == 0)
            Destroy(children[i]);
    }

    static void Destroy(const Node* n) {
        Node* m = const_cast<Node*>(n);
        for (int i = 0; i < m->count; ++i) m->Drop(i);
        const Node* base = m->base;
        m->~Node();
        anchortree::TheFreeNodes().Give(m);
        if (base && --base->refs == 0) Destroy(base);
    }
};

// ---- the tree (a persistent B-tree, paths copied) ---------------------------------------

struct AnchorTree {
    using N = AnchorList::Node;
    using P = Ref<N>;

    // What a put found under its key.
    struct Replaced {
        std::optional<Kind> kind;           // the kind of the entry it replaced
        std::optional<AnchorEntry> entry;   // that entry, when the changed node owned it
    };

    static N* Fresh(int height) {
        N* n = new (anchortree::TheFreeNodes().Take(sizeof(N))) N;
        n->height = height;
        return n;
    }
    static std::uint64_t Below(int at) { return (std::uint64_t{1} << at) - 1; }
    // Bit copies of items [first, last) of `from` to `to`'s slots from `at`; no count or
    // ownership changes.
    static void CopyBits(N* to, int at, const N& from, int first, int last) {
        std::memmove(to->keys + at, from.keys + first, std::size_t(last - first) * sizeof(LONGLONG));
        std::memmove(to->kinds + at, from.kinds + first, std::size_t(last - first) * sizeof(Kind));
        if (from.height == 1)
            std::memmove(&to->entries[at], &from.entries[first], std::size_t(last - first) * sizeof(EntryRoom));
        else
            std::memmove(&to->children[at], &from.children[first], std::size_t(last - first) * sizeof(N*));
    }
    // `to`'s slot `at` gets an owned copy of `from`'s item i.
    static void ShareInto(N* to, int at, const N& from, int i) {
        to->keys[at] = from.keys[i];
        to->kinds[at] = from.kinds[i];
        if (from.height == 1) {
            new (&to->entries[at]) AnchorEntry(from.Entry(i));
        } else {
            to->children[at] = from.children[i];
            ++from.children[i]->refs;
        }
        to->owned |= std::uint64_t{1} << at;
    }
    // Appends `from`'s items [first, last) to `to`, owning each.
    static void Append(N* to, const N& from, int first, int last) {
        for (int i = first; i < last; ++i, ++to->count) ShareInto(to, to->count, from, i);
    }
    static N* Copy(const N& n) {
        N* m = Fresh(n.height);
        if (n.chain >= kLongestChain) {
            Append(m, n, 0, n.count);
            return m;
        }
        CopyBits(m, 0, n, 0, n.count);
        m->count = n.count;
        m->base = &n;
        ++n.refs;
        m->chain = n.chain + 1;
        return m;
    }
    // Opens a gap at slot `at`, or closes the one there.
    static void Open(N* n, int at) {
        CopyBits(n, at + 1, *n, at, n->count);
        n->owned = (n->owned & Below(at)) | (n->owned & ~Below(at)) << 1;
        ++n->count;
    }
    static void Close(N* n, int at) {
        CopyBits(n, at, *n, at + 1, n->count);
        n->owned = (n->owned & Below(at)) | (n->owned >> 1 & ~Below(at));
        --n->count;
    }
    // The child comes with a count, which `n` keeps.
    static void InsertChild(N* n, int at, LONGLONG key, const N* child) {
        Open(n, at);
        n->keys[at] = key;
        n->kinds[at] = Kind::None;
        n->children[at] = child;
        n->owned |= std::uint64_t{1} << at;
    }
    static void InsertEntry(N* n, int at, AnchorEntry&& entry) {
        Open(n, at);
        n->keys[at] = entry.key;
        n->kinds[at] = KindOf(entry.record.get());
        new (&n->entries[at]) AnchorEntry(std::move(entry));
        n->owned |= std::uint64_t{1} << at;
    }
    static void Remove(N* n, int at) {
        n->Drop(at);
        Close(n, at);
    }
    // The entry of slot `at` becomes `entry`; `*replaced` learns what was there.
    static void ReplaceEntry(N* n, int at, AnchorEntry&& entry, Replaced* replaced) {
        replaced->kind = n->kinds[at];
        if (n->Owns(at)) {
            replaced->entry.emplace(std::move(*n->EntryAt(at)));
            n->EntryAt(at)->~AnchorEntry();
        }
        n->kinds[at] = KindOf(entry.record.get());
        new (&n->entries[at]) AnchorEntry(std::move(entry));
        n->owned |= std::uint64_t{1} << at;
    }
    static void SetChild(N* n, int at, P child) {
        n->Drop(at);
        n->keys[at] = child->keys[0];
        n->children[at] = child.Release();
        n->owned |= std::uint64_t{1} << at;
    }
    // `n`, or `n` and a second node when it holds one more than fits; `*right` gets the
    // second. One added at the end (as new anchors are) leaves the first full.
    static P Split(N* n, int added, P* right) {
        if (n->count > kWidth) {
            const int left = added == n->count - 1 ? kWidth : n->count / 2;
            N* r = Fresh(n->height);
            for (int i = left; i < n->count; ++i, ++r->count) {
                if (n->Owns(i)) {  // what it owns moves along
                    CopyBits(r, r->count, *n, i, i + 1);
                    r->owned |= std::uint64_t{1} << r->count;
                } else {  // `n`'s base keeps it for `n` alone
                    ShareInto(r, r->count, *n, i);
                }
            }
            n->owned &= Below(left);
            n->count = left;
            *right = P::Adopt(r);
        }
        return P::Adopt(n);
    }

    // `*right` gets a second node when `n` had to split.
    static P Put(const N& n, AnchorEntry&& entry, Replaced* replaced, P* right) {
        n.PrefetchShared();
        const LONGLONG key = entry.key;
        if (n.height == 1) {
            const int at = n.LowerBound(key);
            N* m = Copy(n);
            if (at < n.count && n.keys[at] == key) {
                ReplaceEntry(m, at, std::move(entry), replaced);
                return P::Adopt(m);
            }
            InsertEntry(m, at, std::move(entry));
            return Split(m, at, right);
        }
        const int at = n.ChildFor(key);
        P split;
        P child = Put(*n.Next(at), std::move(entry), replaced, &split);
        N* m = Copy(n);
        SetChild(m, at, std::move(child));
        if (!split) return P::Adopt(m);
        const LONGLONG first = split->keys[0];
        InsertChild(m, at + 1, first, split.Release());
        return Split(m, at + 1, right);
    }

    static P PutRoot(const P& root, AnchorEntry&& entry, Replaced* replaced) {
        if (!root) {
            N* n = Fresh(1);
            InsertEntry(n, 0, std::move(entry));
            return P::Adopt(n);
        }
        P right;
        P left = Put(*root, std::move(entry), replaced, &right);
        if (!right) return left;
        N* n = Fresh(left->height + 1);
        const LONGLONG lowest = left->keys[0], middle = right->keys[0];
        InsertChild(n, 0, lowest, left.Release());
        InsertChild(n, 1, middle, right.Release());
        return P::Adopt(n);
    }

    // Puts `entry` into the leaf in place when the list alone holds every node on the way
    // to it (as while a file's anchors are read, or after an earlier change to the same
    // list): nothing else can see those nodes, so none needs copying. The entry replaces
    // the one of its key, or joins a leaf with room where it is not the leaf's first (which
    // the nodes above name). A node that only leans on its base for a child does not hold
    // it alone. A key after all of a full leaf (as new anchors come) starts a leaf of its
    // own beside it, where the leaf's parent has room. False, changing nothing, otherwise.
    static bool InPlace(const P& root, AnchorEntry& entry, Replaced* replaced) {
        const LONGLONG key = entry.key;
        if (!root.Unique()) return false;
        N* parent = nullptr;
        int parentAt = 0;
        for (N* n = const_cast<N*>(root.get());;) {
            if (n->height > 1) {
                const int at = n->ChildFor(key);
                if (!n->Owns(at) || n->children[at]->refs != 1) return false;
                parent = n;
                parentAt = at;
                n = const_cast<N*>(n->Next(at));
                continue;
            }
            const int i = n->LowerBound(key);
            if (i < n->count && n->keys[i] == key) {
                ReplaceEntry(n, i, std::move(entry), replaced);
                return true;
            }
            if (i == 0) return false;
            if (n->count < kWidth) {
                InsertEntry(n, i, std::move(entry));
                return true;
            }
            if (i != n->count || !parent || parent->count >= kWidth) return false;
            N* leaf = Fresh(1);
            InsertEntry(leaf, 0, std::move(entry));
            InsertChild(parent, parentAt + 1, key, leaf);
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
    return leaf->Entry(i);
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
    return i < n->count && n->keys[i] == key ? &n->Entry(i) : nullptr;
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
    const Kind kind = KindOf(entry.record.get());
    AnchorTree::Replaced replaced;  // an entry it held goes after the lock
    std::lock_guard lock(anchortree::TreeLock());
    Ref<Node> root = Ref<Node>::Adopt(std::exchange(root_, nullptr));
    if (!AnchorTree::InPlace(root, entry, &replaced)) root = AnchorTree::PutRoot(root, std::move(entry), &replaced);
    root_ = root.Release();
    Counted(int(kind), +1);
    if (replaced.kind)
        Counted(int(*replaced.kind), -1);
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

void AnchorList::ForEachLeaf(const std::function<void(const void*, const AnchorEntry*, int)>& f) const {
    auto walk = [&f](const auto& self, const Node* n) -> void {
        if (n->height == 1) {
            f(n, &n->Entry(0), n->count);
            return;
        }
        for (int i = 0; i < n->count; ++i) self(self, n->Child(i));
    };
    if (root_) walk(walk, root_);
}

std::vector<LONGLONG> AnchorList::ChangedKeys(const AnchorList& a, const AnchorList& b) {
    // Whether two nodes of the same height hold items under the same keys.
    auto sameKeys = [](const Node& m, const Node& n) {
        return m.height == n.height && m.count == n.count &&
               std::memcmp(m.keys, n.keys, std::size_t(m.count) * sizeof(LONGLONG)) == 0;
    };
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
        if (i.Whole() && j.Whole() && sameKeys(*i.node, *j.node)) {
            // One a copy of the other with values changed (a rename, a move): slot by
            // slot, without opening what the two still share.
            const Node& a = *i.node;
            const Node& b = *j.node;
            x.pop_back();
            y.pop_back();
            if (a.height == 1) {
                for (int k = 0; k < a.count; ++k)
                    if (a.Entry(k).record != b.Entry(k).record) keys.push_back(a.keys[k]);
                continue;
            }
            for (int k = a.count - 1; k >= 0; --k) {
                if (a.Child(k) == b.Child(k)) continue;
                x.push_back({a.Child(k), -1});
                y.push_back({b.Child(k), -1});
            }
            continue;
        }
        const LONGLONG ki = i.First(), kj = j.First();
        if (!i.Whole() && !j.Whole()) {
            if (ki == kj) {
                if (i.node->Entry(i.entry).record != j.node->Entry(j.entry).record)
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
