// The values of anchors and the list of a wave's anchors, shared between the wave and
// its undo states: an undo state costs what the edit changed, not what the list holds.
//
// A list keeps each anchor's values as an immutable record; the objects callers hold
// (CLSID_Marker ...) are views bound to one entry of one wave. Changing such an object
// gives it a new record and tells its wave, which puts the record into its own list only:
// an undo state holding the old list keeps the old record.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/engine/Anchors.h"

namespace sonorith {

struct AnchorRecord {
    CLSID clsid = CLSID_Marker;
    LONGLONG position = 0;
    LONGLONG length = 0;  // regions and sampler loops
    LONG loopCount = 1;   // sampler loops
    std::u16string name;
};
using AnchorRecordPtr = std::shared_ptr<const AnchorRecord>;

// Whom the objects bound to a wave's entries tell of their changes.
class AnchorOwner {
public:
    // `anchor` (bound under `key`) went from `before` to `now`; called under the
    // object's lock.
    virtual void AnchorChanged(IBaseAnchor* anchor, LONGLONG key, const AnchorRecord* before,
                               const AnchorRecordPtr& now) = 0;

protected:
    ~AnchorOwner() = default;
};

// Outlives its owner: the owner clears it when it goes, objects bound to it stay.
struct AnchorHome {
    std::mutex mutex;
    AnchorOwner* owner = nullptr;
};

// A new object of the record's class with its values, bound to (home, key) unless home
// is null; null for a class that is no anchor.
CComPtr<IBaseAnchor> MakeAnchor(const AnchorRecordPtr& record, const std::shared_ptr<AnchorHome>& home = nullptr,
                                LONGLONG key = 0);
// The values of any anchor object.
AnchorRecordPtr RecordOf(IBaseAnchor* anchor);

// A key higher than any given before in the process, so anchors added later sort
// after earlier ones and keys stay valid when anchors move between waves. Never 0,
// which ends a walk.
LONGLONG NewAnchorKey();

struct AnchorEntry {
    LONGLONG key = 0;
    AnchorRecordPtr record;
    // The object last handed out for the entry; it may have changed since (compare its
    // Current() with `record`) or be bound elsewhere. Null for entries never handed out.
    CComPtr<IBaseAnchor> object;
};

// Entries in the order of their keys, as a persistent B-tree: a copy costs O(1) and
// shares everything; a change copies the path to its entry only, each node copied
// leaning on the one it came from rather than counting all it shares, so an entry a
// change removed may stay alive until a few more changes have passed. The nodes' counts
// are plain numbers kept under one lock of all lists, taken once per copy, change or drop
// of a list: atomic counts would cost more than the rest of the change.
class AnchorList {
    friend struct AnchorTree;
    struct Node;

public:
    AnchorList() = default;
    AnchorList(const AnchorList& other);
    AnchorList(AnchorList&& other) noexcept;
    AnchorList& operator=(const AnchorList& other);
    AnchorList& operator=(AnchorList&& other) noexcept;
    ~AnchorList();

    class const_iterator {
    public:
        const AnchorEntry& operator*() const;
        const AnchorEntry* operator->() const { return &**this; }
        const_iterator& operator++();
        bool operator==(const const_iterator& other) const {
            return stack_.empty() ? other.stack_.empty() : !other.stack_.empty() && stack_.back() == other.stack_.back();
        }

    private:
        friend class AnchorList;
        void Descend(const Node* n);
        std::vector<std::pair<const Node*, int>> stack_;  // each node with the child or entry at
    };

    const_iterator begin() const;
    const_iterator end() const { return {}; }
    // Puts `it` at the first entry with a key at or above `key`.
    void Seek(LONGLONG key, const_iterator* it) const;
    // Whether both are the same version of a list (copies of each other, unchanged since).
    bool SameAs(const AnchorList& other) const { return root_ == other.root_; }
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    // Entries whose record is of class `clsid`.
    std::size_t Count(REFGUID clsid) const;

    // Null when absent.
    const AnchorEntry* Find(LONGLONG key) const;
    // The first entry with a key above `key` (0: the first entry), null when none.
    const AnchorEntry* After(LONGLONG key) const;

    // Appends under a new key the values of `anchor`, keeping the object with them.
    LONGLONG Append(IBaseAnchor* anchor);
    // Adds or replaces the entry of `entry.key`.
    void Put(AnchorEntry entry);
    bool Erase(LONGLONG key);

    // The entries leaf by leaf in key order: `f(leaf, entries, count)`. Two lists show
    // the same `leaf` only where they share it, entries and all, unchanged for as long as
    // either list lives: what was made of a leaf's entries before may stand for them.
    void ForEachLeaf(const std::function<void(const void* leaf, const AnchorEntry* entries, int count)>& f) const;

    // The keys whose entries differ between two lists (present in one only, or with
    // other values), ascending. Parts the lists share are skipped, so a list and an
    // edited copy of it compare in time of the edit, not of their size.
    static std::vector<LONGLONG> ChangedKeys(const AnchorList& a, const AnchorList& b);

private:
    void Counted(int kind, int step);  // of an entry's kind
    void Swap(AnchorList& other) noexcept;

    const Node* root_ = nullptr;  // holds one count
    std::size_t size_ = 0;
    std::size_t markers_ = 0, regions_ = 0, loops_ = 0, others_ = 0;
};

}  // namespace sonorith

// The engine's own face of its anchor objects.
struct ISonorithAnchor : IUnknown {
    virtual sonorith::AnchorRecordPtr Record() = 0;
    // The record now, for comparing without the object's lock.
    virtual const sonorith::AnchorRecord* Current() = 0;
    virtual bool BoundTo(const sonorith::AnchorHome* home, LONGLONG key) = 0;
    // Under the object's lock, `take` gets its values and the home it was bound to;
    // when `take` agrees the object is bound to (home, key).
    virtual bool Bind(const std::shared_ptr<sonorith::AnchorHome>& home, LONGLONG key,
                      const std::function<bool(const sonorith::AnchorRecordPtr& values, const sonorith::AnchorHome* oldHome,
                                               LONGLONG oldKey)>& take) = 0;
};
COM_INTERFACE_ID(ISonorithAnchor, "{6C1E2B57-0F7A-4E34-9D0B-8A1F3C27D5E4}");
