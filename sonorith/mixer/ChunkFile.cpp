/*
 * Reads and writes the session file's nested record format. ParseChunkTree splits a whole file
 * held in memory into a flat vector of records, where each chunk lists its children by index. When
 * that parse fails, it tries single bit flips in the kind and size bytes of nearby headers and
 * takes the one flip under which the file reads. ChunkReader loads a file through that parse and
 * walks the tree with a stack of levels, one per entered chunk. ChunkWriter streams records
 * through a buffer into a SafeSave file and patches each chunk's size field when the chunk ends,
 * either in the buffer or in the file.
 */
#include "sonorith/mixer/ChunkFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <map>

#include "common/engine/Mixer.h"
#include "platform/com/Errno.h"
#include "sonorith/ClassTable.h"
#include "sonorith/filters/SafeSave.h"

namespace sonorith::mixer {

namespace {
constexpr HRESULT kDamaged = HRESULT_FROM_WIN32(1392);  // ERROR_FILE_CORRUPT
// How many records before the one a parse failed at may hold the flipped bit, and how
// many headers the search for it may read in all (a second or so).
constexpr std::size_t kSuspectSiblings = 8;
// Counted in header reads, not bytes: each repair try costs about one read per header the file
// could hold.
constexpr std::uint64_t kRepairBudget = 64ull << 20;

// A record's tag as asked for, or with one bit flipped: the tags are random 128-bit
// numbers, so no other tag lies one bit away, and a flipped bit in a tag costs nothing.
bool TagIs(const GUID& have, const GUID& want) {
    unsigned char a[sizeof(GUID)], b[sizeof(GUID)];
    std::memcpy(a, &have, sizeof a);
    std::memcpy(b, &want, sizeof b);
    int bits = 0;
    // Counting stops once two bits differ. A tag one bit away from the asked one still matches,
    // and Find and EnterChunk both match tags through here.
    for (std::size_t i = 0; i < sizeof a && bits <= 1; ++i) bits += std::popcount(unsigned(a[i] ^ b[i]));
    return bits <= 1;
}

// Little-endian on any host: p[7] ends up in the highest byte, and StoreU64 writes the same order
// back.
std::uint64_t LoadU64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}
void StoreU64(unsigned char* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
// The raw 16 bytes in the host's GUID layout, the same way Header stores a tag with memcpy.
GUID LoadGuid(const unsigned char* p) {
    GUID g;
    std::memcpy(&g, p, sizeof g);
    return g;
}
}  // namespace

namespace {

// The parse of a whole file. Where it fails, `suspects` gets the headers whose kind or
// size may hold the flipped bit: the record it failed at, the last ones before it in
// the same chunk, and the chunks around them.
HRESULT ParseRecords(const unsigned char* data, std::size_t size, std::vector<ChunkRecord>* tree,
                     std::vector<std::uint64_t>* suspects) {
    tree->clear();
    ChunkRecord root;
    root.chunk = true;
    // The root's payload is everything after the magic; ParseChunkTree has already checked that
    // size is at least the magic's length, so this cannot wrap.
    root.offset = sizeof kChunkMagic;
    root.size = size - sizeof kChunkMagic;
    tree->push_back(root);
    // parent[i] is the index of record i's enclosing chunk. The root's own entry is never
    // followed, because the walk up stops at index 0.
    std::vector<std::size_t> parent{0};
    // Suspects are collected only on the first parse; repair tries pass null and get just the
    // code. The failing position counts only when a whole header fits there, since the repair
    // flips bytes 16 to 24 of each suspect header.
    auto fail = [&](HRESULT hr, std::size_t index, std::uint64_t at) {
        if (!suspects) return hr;
        if (size - at >= kRecordHeaderBytes) suspects->push_back(at);
        const std::vector<std::size_t>& siblings = (*tree)[index].children;
        // Lists up to the last eight records already split out of this chunk, newest first. Then
        // it lists the headers of this chunk and of every enclosing chunk below the root, whose
        // sizes bound where the failure lies.
        for (std::size_t i = siblings.size(), n = 0; i > 0 && n < kSuspectSiblings; --i, ++n)
            suspects->push_back((*tree)[siblings[i - 1]].offset - kRecordHeaderBytes);
        for (std::size_t c = index; c != 0; c = parent[c]) suspects->push_back((*tree)[c].offset - kRecordHeaderBytes);
        return hr;
    };
    // Work list of chunks whose payload is still to be split, with their depth.
    std::vector<std::pair<std::size_t, int>> pending{{0, 0}};
    // pending is used as a stack, so nested chunks are split depth first. Each chunk's children
    // still land in file order in its own children list.
    while (!pending.empty()) {
        auto [index, depth] = pending.back();
        pending.pop_back();
        std::uint64_t at = (*tree)[index].offset;
        const std::uint64_t end = at + (*tree)[index].size;
        while (at < end) {
            // Leftover bytes too few for a header mean some size above is off.
            if (end - at < kRecordHeaderBytes) return fail(kDamaged, index, at);
            const unsigned char* h = data + at;
            ChunkRecord r;
            r.tag = LoadGuid(h);
            const unsigned char kind = h[16];
            r.size = LoadU64(h + 17);
            r.offset = at + kRecordHeaderBytes;
            // Any kind byte other than 1 or 2 fails the parse, which is what lets a flipped kind
            // bit be detected.
            if (kind != kKindChunk && kind != kKindValue) return fail(kDamaged, index, at);
            r.chunk = kind == kKindChunk;
            // The value limit is tested before the fit, so an oversized value fails with
            // E_OUTOFMEMORY even when it fits its parent.
            if (!r.chunk && r.size > kMaxValueBytes) return fail(E_OUTOFMEMORY, index, at);
            // The size is compared against what is left instead of being added to the offset, so a
            // huge size cannot wrap. r.offset is at most end, because the header fit.
            if (r.size > end - r.offset) return fail(kDamaged, index, at);
            // The root is depth 0, so chunks may nest at most 32 levels below it.
            if (r.chunk && depth + 1 > kMaxChunkDepth) return fail(kDamaged, index, at);
            at = r.offset + r.size;
            // The child is reached through its index after push_back, because the vector may have
            // moved.
            const std::size_t child = tree->size();
            tree->push_back(std::move(r));
            parent.push_back(index);
            (*tree)[index].children.push_back(child);
            if ((*tree)[child].chunk) pending.push_back({child, depth + 1});
        }
    }
    return S_OK;
}

}  // namespace

HRESULT ParseChunkTree(const unsigned char* data, std::size_t size, std::vector<ChunkRecord>* tree) {
    tree->clear();
    if (size > kMaxFileBytes) return E_OUTOFMEMORY;
    // A file without the exact magic is reported damaged and gets no repair attempt.
    if (size < sizeof kChunkMagic || std::memcmp(data, kChunkMagic, sizeof kChunkMagic) != 0) return kDamaged;
    std::vector<std::uint64_t> suspects;
    const HRESULT hr = ParseRecords(data, size, tree, &suspects);
    if (SUCCEEDED(hr)) return hr;
    // One flipped bit in a record's kind or size throws every record after it off. The
    // one flip of those bits under which the whole file reads is taken; a file that
    // reads under none, or under two, is refused as it is. A kind of 3 reads as a chunk
    // and as a value: a payload of records is a chunk's, unless it is empty. The tree
    // then holds the repaired kinds and sizes; no payload holds a header's bytes.
    std::vector<unsigned char> copy(data, data + size);
    struct Reading {
        std::uint64_t at;
        int bit;
        std::vector<ChunkRecord> tree;
    };
    std::vector<Reading> readings;
    // Each try reads the file's headers again: a large file gets fewer, the nearest first.
    const std::uint64_t perTry = size / kRecordHeaderBytes + 1;
    std::uint64_t tries = kRepairBudget / perTry;
    for (const std::uint64_t at : suspects) {
        // Bits 0 to 7 flip the kind byte, and bits 8 to 71 flip the eight size bytes. The search
        // stops at three readings, which can only end in refusal.
        for (int bit = 0; bit < 8 * 9 && readings.size() < 3 && tries > 0; ++bit, --tries) {
            unsigned char& byte = copy[at + 16 + std::size_t(bit / 8)];
            byte ^= static_cast<unsigned char>(1u << (bit % 8));
            std::vector<ChunkRecord> candidate;
            if (SUCCEEDED(ParseRecords(copy.data(), size, &candidate, nullptr)))
                readings.push_back(Reading{at, bit, std::move(candidate)});
            byte ^= static_cast<unsigned char>(1u << (bit % 8));
        }
    }
    // Two readings from the kind bits of one header with a non-empty payload is the kind-3 case: 3
    // with bit 0 flipped is 2, a value, and with bit 1 flipped is 1, a chunk. The chunk reading is
    // kept.
    if (readings.size() == 2 && readings[0].at == readings[1].at && readings[0].bit < 8 && readings[1].bit < 8 &&
        LoadU64(data + readings[0].at + 17) > 0) {
        const bool firstIsChunk = (data[readings[0].at + 16] ^ (1u << readings[0].bit)) == kKindChunk;
        readings.erase(readings.begin() + (firstIsChunk ? 1 : 0));
    }
    // A refused file returns the first parse's error with an empty tree.
    if (readings.size() != 1) {
        tree->clear();
        return hr;
    }
    *tree = std::move(readings.front().tree);
    return S_OK;
}

bool ParseCurve(const unsigned char* data, std::size_t size, std::vector<CurvePoint>* points) {
    points->clear();
    if (size < 5) return false;
    std::int32_t count = 0;
    std::memcpy(&count, data + 1, 4);
    // The count must match the bytes exactly: 29 bytes give (29 − 5) / 12 = 2 points, while 30
    // bytes or a count of 3 fail. Byte 0 is not checked, and all fields are copied in host byte
    // order.
    if (count < 0 || (size - 5) % 12 != 0 || static_cast<std::uint64_t>(count) != (size - 5) / 12) return false;
    points->resize(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        const unsigned char* p = data + 5 + 12 * static_cast<std::size_t>(i);
        std::memcpy(&(*points)[i].position, p, 8);
        std::memcpy(&(*points)[i].value, p + 8, 4);
    }
    return true;
}

namespace {

// Errors are sticky: the first failed write sets failure_, later calls keep returning it, and
// Close reports it instead of committing.
class ChunkWriter final : public ComObject<ChunkWriter, IChunkWriter> {
public:
    ~ChunkWriter() override { file_.Discard(); }

    // Reopening drops any save in progress along with all buffered and open-chunk state; the magic
    // is the first thing buffered.
    HRESULT Open(BSTR path) override {
        if (!path || SysStringLen(path) == 0) return E_INVALIDARG;
        file_.Discard();
        open_.clear();
        buffer_.clear();
        flushed_ = 0;
        failure_ = S_OK;
        HRESULT hr = file_.Begin(BstrToUtf8(path));
        if (FAILED(hr)) return hr;
        Append(kChunkMagic, sizeof kChunkMagic);
        return S_OK;
    }
    HRESULT Close() override {
        if (!file_.Active()) return E_UNEXPECTED;
        // Closing with chunks still open fails the save, rather than committing size fields still
        // holding 0.
        if (!open_.empty() && SUCCEEDED(failure_)) failure_ = E_UNEXPECTED;
        Flush();
        HRESULT hr = failure_;
        if (SUCCEEDED(hr)) hr = file_.Commit();
        file_.Discard();
        return hr;
    }
    HRESULT BeginChunk(REFGUID tag) override {
        if (!file_.Active()) return E_UNEXPECTED;
        // The size field's offset is the current end (flushed plus buffered bytes) plus 16 tag
        // bytes and the kind byte. It holds 0 until EndChunk.
        open_.push_back(flushed_ + buffer_.size() + 17);
        Header(tag, kKindChunk, 0);
        return failure_;
    }
    HRESULT EndChunk() override {
        if (!file_.Active() || open_.empty()) return E_UNEXPECTED;
        const std::uint64_t sizeAt = open_.back();
        open_.pop_back();
        // The size counts everything after the 8-byte size field. Example: BeginChunk at offset 8
        // puts the field at 25, and the header ends at 33. A 10-byte value then adds 35 bytes, so
        // the end is 68 and the size is 68 − 33 = 35.
        const std::uint64_t size = flushed_ + buffer_.size() - (sizeAt + 8);
        unsigned char bytes[8];
        StoreU64(bytes, size);
        // The field is patched in the buffer while it is still there; once flushed, it is written
        // in place in the file.
        if (sizeAt >= flushed_) {
            std::memcpy(buffer_.data() + (sizeAt - flushed_), bytes, 8);
        } else if (SUCCEEDED(failure_) && pwrite(file_.Fd(), bytes, 8, static_cast<off_t>(sizeAt)) != 8) {
            failure_ = filters::ErrnoResult(errno);
        }
        return failure_;
    }
    HRESULT WriteValue(REFGUID tag, const void* data, ULONG size) override {
        if (!file_.Active()) return E_UNEXPECTED;
        if (size > 0 && !data) return E_POINTER;
        // Refusing values above kMaxValueBytes keeps every written value within the limit the
        // parser enforces.
        if (size > kMaxValueBytes) return E_INVALIDARG;
        Header(tag, kKindValue, size);
        Append(data, size);
        return failure_;
    }

private:
    void Header(REFGUID tag, unsigned char kind, std::uint64_t size) {
        unsigned char h[kRecordHeaderBytes];
        std::memcpy(h, &tag, 16);
        h[16] = kind;
        StoreU64(h + 17, size);
        Append(h, sizeof h);
    }
    void Append(const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        buffer_.insert(buffer_.end(), p, p + n);
        // The buffer is written out in runs of at least 64 KiB; Close flushes the rest.
        if (buffer_.size() >= kFlushBytes) Flush();
    }
    void Flush() {
        // After a failure nothing more is written, but flushed_ still advances. That keeps later
        // offsets, and the sizes EndChunk computes, where they would have been.
        if (SUCCEEDED(failure_) && !buffer_.empty()) {
            std::size_t done = 0;
            while (done < buffer_.size()) {
                ssize_t n = pwrite(file_.Fd(), buffer_.data() + done, buffer_.size() - done,
                                   static_cast<off_t>(flushed_ + done));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    // A write that makes no progress is reported as a full disk.
                    failure_ = filters::ErrnoResult(n < 0 ? errno : ENOSPC);
                    break;
                }
                done += static_cast<std::size_t>(n);
            }
        }
        flushed_ += buffer_.size();
        buffer_.clear();
    }

    static constexpr std::size_t kFlushBytes = 1 << 16;
    filters::SafeSave file_;
    std::vector<unsigned char> buffer_;
    std::uint64_t flushed_ = 0;
    std::vector<std::uint64_t> open_;  // file offsets of the size fields of open chunks
    HRESULT failure_ = S_OK;
};

class ChunkReader final : public ComObject<ChunkReader, IChunkReader> {
public:
    // The whole file is read into memory and parsed at once, and only regular files up to
    // kMaxFileBytes are taken. After a failure the reader is empty, and FindValue, ReadValue,
    // EnterChunk and ReadData return E_UNEXPECTED.
    HRESULT Open(BSTR path) override {
        if (!path) return E_INVALIDARG;
        Reset();
        int fd = open(BstrToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return HResultFromErrno(errno, E_FAIL);
        struct stat st{};
        HRESULT hr = S_OK;
        if (fstat(fd, &st) != 0) hr = HResultFromErrno(errno, E_FAIL);
        else if (!S_ISREG(st.st_mode)) hr = E_INVALIDARG;
        else if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) hr = E_OUTOFMEMORY;
        if (SUCCEEDED(hr)) {
            data_.resize(static_cast<std::size_t>(st.st_size));
            std::size_t done = 0;
            while (done < data_.size()) {
                ssize_t n = read(fd, data_.data() + done, data_.size() - done);
                if (n < 0 && errno == EINTR) continue;
                // A read error or end of file stops the loop early.
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            data_.resize(done);  // a file that shrank meanwhile is checked as it was read
        }
        close(fd);
        if (FAILED(hr)) return hr;
        return Load();
    }
    // The parser's entry for bytes already in memory (the fuzz target).
    HRESULT OpenBytes(const unsigned char* data, std::size_t size) {
        Reset();
        data_.assign(data, data + size);
        return Load();
    }

    // Selects a value for ReadData, which hands out its bytes in order from the start. When
    // nothing matches, it clears the selection and returns S_FALSE.
    HRESULT FindValue(REFGUID tag, LONG index, ULONG* size, VARIANT_BOOL* found) override {
        if (found) *found = VARIANT_FALSE;
        if (size) *size = 0;
        if (levels_.empty()) return E_UNEXPECTED;
        value_ = Find(tag, index, false);
        valueRead_ = 0;
        if (value_ == kNone) return S_FALSE;
        if (size) *size = static_cast<ULONG>(tree_[value_].size);
        if (found) *found = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT EndValue() override {
        value_ = kNone;
        return S_OK;
    }
    HRESULT ReadData(void* buffer, ULONG size) override {
        if (value_ == kNone) return E_UNEXPECTED;
        if (size > 0 && !buffer) return E_POINTER;
        const ChunkRecord& r = tree_[value_];
        // valueRead_ never exceeds the value's size, so this cannot wrap; a read past the end is
        // refused whole rather than shortened.
        if (size > r.size - valueRead_) return E_INVALIDARG;
        if (size > 0) std::memcpy(buffer, data_.data() + r.offset + valueRead_, size);
        valueRead_ += size;
        return S_OK;
    }
    // Reads a value in one call, and only when its size equals the buffer's; FindValue's selection
    // is left untouched.
    HRESULT ReadValue(REFGUID tag, LONG index, void* buffer, ULONG size) override {
        if (levels_.empty()) return E_UNEXPECTED;
        if (size > 0 && !buffer) return E_POINTER;
        std::size_t v = Find(tag, index, false);
        if (v == kNone) return E_FAIL;
        if (tree_[v].size != size) return E_INVALIDARG;
        if (size > 0) std::memcpy(buffer, data_.data() + tree_[v].offset, size);
        return S_OK;
    }
    // Index -1 finds the first matching chunk. Index 0 resumes after the chunk with this tag that
    // was last left at this level. Example: with children A, B, A, three Enter(A, 0)/Leave pairs
    // find position 0, then 2, then fail with E_FAIL.
    HRESULT EnterChunk(REFGUID tag, LONG index, LONG* count) override {
        if (count) *count = 0;
        if (levels_.empty()) return E_UNEXPECTED;
        if (index != -1 && index != 0) return E_INVALIDARG;
        Level& level = levels_.back();
        std::size_t from = 0;
        if (index == 0) {
            auto it = level.next.find(tag);
            if (it != level.next.end()) from = it->second;
        }
        const auto& children = tree_[level.record].children;
        for (std::size_t i = from; i < children.size(); ++i) {
            const ChunkRecord& r = tree_[children[i]];
            if (!r.chunk || !TagIs(r.tag, tag)) continue;
            if (count) {
                LONG n = 0;
                // Only chunk children are counted; values are not.
                for (std::size_t c : r.children) n += tree_[c].chunk ? 1 : 0;
                *count = n;
            }
            // Entering drops any value selected at the outer level.
            levels_.push_back(Level{children[i], i, tag, {}});
            value_ = kNone;
            return S_OK;
        }
        return E_FAIL;
    }
    HRESULT LeaveChunk() override {
        // The root level cannot be left.
        if (levels_.size() < 2) return E_UNEXPECTED;
        Level left = std::move(levels_.back());
        levels_.pop_back();
        // Keyed by the tag as asked, so a later EnterChunk(tag, 0) resumes one past this position
        // even when the file's tag differed by a bit.
        levels_.back().next[left.tag] = left.position + 1;
        value_ = kNone;
        return S_OK;
    }

private:
    static constexpr std::size_t kNone = ~std::size_t{0};
    struct Level {
        std::size_t record;
        std::size_t position;  // among the parent's children
        GUID tag;
        std::map<GUID, std::size_t> next;  // where EnterChunk (tag, 0) looks on
    };

    void Reset() {
        data_.clear();
        tree_.clear();
        levels_.clear();
        value_ = kNone;
    }
    // On failure the reader is as after Reset. On success the root level is pushed, so a non-empty
    // levels_ means a file is loaded.
    HRESULT Load() {
        HRESULT hr = ParseChunkTree(data_.data(), data_.size(), &tree_);
        if (FAILED(hr)) {
            Reset();
            return hr;
        }
        levels_.push_back(Level{0, 0, GUID{}, {}});
        return S_OK;
    }
    // Searches only the current level's direct children. An index of 0 or less returns the first
    // match; otherwise it returns the match with that many matches before it, so index 2 gives the
    // third.
    std::size_t Find(REFGUID tag, LONG index, bool chunk) const {
        LONG seen = 0;
        for (std::size_t c : tree_[levels_.back().record].children) {
            if (tree_[c].chunk != chunk || !TagIs(tree_[c].tag, tag)) continue;
            if (index <= 0 || seen == index) return c;
            ++seen;
        }
        return kNone;
    }

    std::vector<unsigned char> data_;
    std::vector<ChunkRecord> tree_;
    std::vector<Level> levels_;
    std::size_t value_ = kNone;
    std::uint64_t valueRead_ = 0;
};

}  // namespace

// On failure *reader is left untouched; on success the caller receives the one reference.
HRESULT ReadChunkBytes(const unsigned char* data, std::size_t size, IChunkReader** reader) {
    CComPtr<ChunkReader> r = MakeComObject<ChunkReader>();
    HRESULT hr = r->OpenBytes(data, size);
    if (FAILED(hr)) return hr;
    *reader = r.Detach();
    return S_OK;
}

SONORITH_CLASS(ChunkWriter, CLSID_ChunkWriter, "Sonorith.ChunkWriter", "Session file writer",
               &CreateComInstance<ChunkWriter>);
SONORITH_CLASS(ChunkReader, CLSID_ChunkReader, "Sonorith.ChunkReader", "Session file reader",
               &CreateComInstance<ChunkReader>);

}  // namespace sonorith::mixer
