#include "sonorith/core/EditJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <utility>

#include "common/engine/Anchors.h"
#include "common/engine/Engine.h"
#include "common/engine/Wave.h"
#include "sonorith/ClassTable.h"
#include "sonorith/EditableWave.h"
#include "sonorith/core/Crc32.h"
#include "sonorith/core/FileFormat.h"
#include "sonorith/core/StorageFile.h"
#include "sonorith/core/Recovery.h"
#include "sonorith/core/StoreWriter.h"
#include "sonorith/core/TempFolder.h"

namespace sonorith {

using file::Get16;
using file::Get32;
using file::Get64;
using file::Put16;
using file::Put32;
using file::Put64;
using file::WriteAllAt;

constexpr char kJournalMagic[8] = {'S', 'N', 'V', 'E', 'D', 'I', 'T', 'S'};
// An edit right after another that was just written waits for this at most: well within
// the second after which a killed editor gives every edit back.
constexpr auto kJournalInterval = std::chrono::milliseconds(500);
constexpr std::uint64_t kJournalSlotAlign = 4096;
constexpr std::uint64_t kJournalMinSlotBytes = 16384;
constexpr std::uint64_t kJournalSlots = 3;
constexpr std::uint32_t kImageDurable = 1;

// Bytes of a journal file.
struct Span {
    std::uint64_t at = 0, bytes = 0;
    bool Overlaps(std::uint64_t a, std::uint64_t n) const { return bytes > 0 && a < at + bytes && at < a + n; }
};

// A storage file a journal names, with the range of it that must be durable before the
// journal may be: that of the runs no opened file holds (none when from >= end).
struct UsedFile {
    std::shared_ptr<StorageFile> file;
    std::int64_t from = INT64_MAX, end = 0;
};

// Where the anchors of one leaf of a list lie in an encoded image.
struct EncodedLeaf {
    const void* leaf = nullptr;
    LONGLONG first = 0;  // its first key
    std::size_t at = 0, bytes = 0;
};

// An image in the file whose audio is not durable yet.
struct PendingImage {
    Span place;
    std::uint64_t generation = 0;
    std::vector<unsigned char> bytes;
    std::vector<UsedFile> files;
    JournalImage image;  // with its anchors only where a test hook is set
};

struct JournalEntry {
    std::mutex mutex;  // held while the journal is written; `wave` changes under it
    EditableWave* wave = nullptr;
    std::string path;  // empty until the first write
    int fd = -1;       // the locked file at `path`
    std::uint64_t slotBytes = 0;  // the size of each of its slots
    Span durable;                 // the newest image written once its audio was durable
    std::uint64_t durableGeneration = 0;
    Span syncing;  // the image whose audio the syncer makes durable: never written over
    std::optional<PendingImage> pending;  // the newest image, not durable, not taken by the syncer
    bool deferred = false;                // no slot was free: the writer goes again once one is
    std::uint64_t generation = 0;
    std::weak_ptr<const Content> writtenAudio;
    // The journal in place, whose bytes up to `metaEnd` are its header, pitch and anchors,
    // and what it says of the document.
    std::vector<unsigned char> written;
    std::size_t metaEnd = 0;
    AnchorList writtenAnchors;  // the version of the list the journal in place holds
    // Where each leaf of `writtenAnchors` lies in `written`, in key order: a leaf the list
    // still shares is copied from there, so a rename among 100 000 markers encodes one leaf.
    std::vector<EncodedLeaf> writtenLeaves;
    std::vector<unsigned char> writtenDocument;
    // Files the journal named before that are still alive (undo steps hold them): named
    // again without pieces, so a recovery knows them as this document's.
    std::vector<std::weak_ptr<StorageFile>> named;
    std::vector<std::string> writtenFiles;  // the audio files the journal in place names
};

namespace {
std::atomic<JournalCommitHook> commitHook{nullptr};
std::atomic<JournalCommitHook> syncHook{nullptr};
}  // namespace

void SetJournalCommitHookForTesting(JournalCommitHook hook) { commitHook.store(hook); }
void SetJournalSyncHookForTesting(JournalCommitHook hook) { syncHook.store(hook); }

namespace {

// ---- encoding -------------------------------------------------------------------------

class Writer {
public:
    std::vector<unsigned char> bytes;
    void U8(std::uint8_t v) { bytes.push_back(v); }
    void U32(std::uint32_t v) { Put32(Grow(4), v); }
    void U64(std::uint64_t v) { Put64(Grow(8), v); }
    void Text(const std::string& s) {
        U32(std::uint32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    void Text16(const std::u16string& s) {
        U32(std::uint32_t(s.size()));
        unsigned char* p = Grow(2 * s.size());
        for (char16_t c : s) {
            Put16(p, c);
            p += 2;
        }
    }
    unsigned char* Grow(std::size_t n) {
        const std::size_t at = bytes.size();
        bytes.resize(at + n);
        return bytes.data() + at;
    }
};

class Reader {
public:
    Reader(const unsigned char* p, std::size_t n) : p_(p), end_(p + n) {}
    bool ok = true;
    bool AtEnd() const { return p_ == end_; }
    std::uint8_t U8() { return Has(1) ? *p_++ : 0; }
    std::uint32_t U32() {
        if (!Has(4)) return 0;
        std::uint32_t v = Get32(p_);
        p_ += 4;
        return v;
    }
    std::uint64_t U64() {
        if (!Has(8)) return 0;
        std::uint64_t v = Get64(p_);
        p_ += 8;
        return v;
    }
    std::string Text() {
        const std::uint32_t n = U32();
        if (!Has(n)) return {};
        std::string s(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return s;
    }
    std::u16string Text16() {
        const std::uint32_t n = U32();
        if (!Has(std::size_t(n) * 2)) return {};
        std::u16string s(n, u'\0');
        for (auto& c : s) {
            c = char16_t(Get16(p_));
            p_ += 2;
        }
        return s;
    }
    // A count of records of at least `bytes` each that can still be there.
    std::size_t Count(std::uint64_t n, std::size_t bytes) {
        if (n > std::uint64_t(end_ - p_) / bytes) ok = false;
        return ok ? std::size_t(n) : 0;
    }

private:
    bool Has(std::size_t n) {
        if (!ok || std::size_t(end_ - p_) < n) ok = false;
        return ok;
    }
    const unsigned char* p_;
    const unsigned char* end_;
};

// In one piece of room: a list of 100 000 is encoded whole after an open or a cut.
void EncodeAnchor(std::uint8_t kind, std::int64_t position, std::int64_t length, std::int32_t loopCount,
                  const std::u16string& name, Writer& w) {
    unsigned char* p = w.Grow(25 + 2 * name.size());
    p[0] = kind;
    Put64(p + 1, std::uint64_t(position));
    Put64(p + 9, std::uint64_t(length));
    Put32(p + 17, std::uint32_t(loopCount));
    Put32(p + 21, std::uint32_t(name.size()));
    p += 25;
    for (char16_t c : name) {
        Put16(p, c);
        p += 2;
    }
}

void EncodeMeta(const JournalImage& image, Writer& w) {
    w.U32(std::uint32_t(image.unityNote));
    w.U32(image.fineTune);
    for (const JournalAnchor& a : image.anchors) EncodeAnchor(a.kind, a.position, a.length, a.loopCount, a.name, w);
}

void EncodeDocument(const JournalImage& image, Writer& w) {
    w.Text(image.document);
    w.U32(image.modified ? 1 : 0);
}

void EncodeOrigins(const JournalImage& image, Writer& w) {
    w.U32(std::uint32_t(image.origins.size()));
    for (const JournalOrigin& o : image.origins) {
        w.U32(o.file);
        w.U32(o.session);
        w.Text(o.path);
        w.U64(std::uint64_t(o.offset));
        w.U64(std::uint64_t(o.frames));
        w.U64(std::uint64_t(o.fileSize));
        w.U64(std::uint64_t(o.modifiedNs));
        w.U32(o.crc);
    }
}

void EncodeState(const JournalImage& image, Writer& w) { w.U32(image.durable ? kImageDurable : 0); }

void EncodePieces(const JournalImage& image, Writer& w) {
    w.U32(std::uint32_t(image.files.size()));
    for (const JournalFile& f : image.files) {
        w.U64(f.id);
        w.Text(f.path);
    }
    w.U64(image.pieces.size());
    for (const JournalPiece& p : image.pieces) {
        w.U32(p.file);
        w.U32(p.session);
        w.U64(std::uint64_t(p.offset));
        w.U64(std::uint64_t(p.frames));
    }
}

// `out` holds room for the header, then the payload.
std::vector<unsigned char> Finish(const JournalImage& image, std::size_t anchors, std::vector<unsigned char> out) {
    std::int64_t length = 0;
    for (const JournalPiece& p : image.pieces) length += p.frames;
    const unsigned char* payload = out.data() + kJournalHeaderBytes;
    const std::size_t payloadBytes = out.size() - kJournalHeaderBytes;
    unsigned char* h = out.data();
    std::memcpy(h, kJournalMagic, 8);
    Put32(h + 8, kJournalVersion);
    Put32(h + 12, kJournalHeaderBytes);
    Put32(h + 16, image.pid);
    Put16(h + 20, std::uint16_t(image.channels));
    Put16(h + 22, std::uint16_t(image.bits));
    Put64(h + 24, image.generation);
    Put64(h + 32, std::uint64_t(length));
    Put64(h + 40, payloadBytes);
    Put32(h + 48, std::uint32_t(image.rate));
    Put32(h + 52, Crc32(payload, payloadBytes));
    Put32(h + 56, std::uint32_t(anchors));
    Put32(h + 60, Crc32(h, 60));
    return out;
}

// ---- the wave's state as a journal ----------------------------------------------------

JournalAnchor AnchorImage(const AnchorRecord& r) {
    JournalAnchor a;
    a.kind = r.clsid == CLSID_SamplerLoop ? 2 : r.clsid == CLSID_RegionMarker ? 1 : 0;
    a.position = r.position;
    if (a.kind != 0) a.length = r.length;
    if (a.kind == 2) a.loopCount = r.loopCount;
    a.name = r.name;
    return a;
}

// All but the anchors, which EncodeStateMeta writes straight from the list.
JournalImage MetaImage(const WaveState& s) {
    JournalImage image;
    image.rate = s.audio->Rate();
    image.channels = s.audio->Channels();
    image.bits = s.bits;
    image.unityNote = s.unityNote;
    image.fineTune = s.fineTune;
    return image;
}

// What EncodeMeta writes for the anchors of an image, without making one: a list of
// 100 000 markers would cost as many copies of their names each round. The leaves the
// list shares with the one encoded in `before` (described by `encoded`) are copied from
// there; `leaves` gets where each leaf of this list lies in `w`.
void EncodeAnchors(const AnchorList& anchors, const std::vector<EncodedLeaf>& encoded,
                   const std::vector<unsigned char>& before, Writer& w, std::vector<EncodedLeaf>* leaves) {
    std::size_t j = 0;
    leaves->reserve(encoded.size() + 16);
    anchors.ForEachLeaf([&](const void* leaf, const AnchorEntry* entries, int count) {
        if (count == 0) return;
        const LONGLONG first = entries[0].key;
        while (j < encoded.size() && encoded[j].first < first) ++j;
        const std::size_t at = w.bytes.size();
        if (j < encoded.size() && encoded[j].leaf == leaf) {
            const auto from = before.begin() + std::ptrdiff_t(encoded[j].at);
            w.bytes.insert(w.bytes.end(), from, from + std::ptrdiff_t(encoded[j].bytes));
        } else {
            for (int i = 0; i < count; ++i) {
                const AnchorRecord& r = *entries[i].record;
                const std::uint8_t kind = r.clsid == CLSID_SamplerLoop ? 2 : r.clsid == CLSID_RegionMarker ? 1 : 0;
                EncodeAnchor(kind, r.position, kind != 0 ? r.length : 0, kind == 2 ? r.loopCount : 1, r.name, w);
            }
        }
        leaves->push_back({leaf, first, at, w.bytes.size() - at});
    });
}

// The pieces, and the storage files they lie in with the range of each they use
// (`fromOrigin` says whether a run's origin can stand for it).
void AddPieces(const Content& content, JournalImage* image, std::vector<UsedFile>* files,
               const std::function<bool(const Store&)>& fromOrigin) {
    std::map<const StorageFile*, std::uint32_t> index;
    std::map<const StorageFile*, std::size_t> used;
    std::map<const Store*, bool> origins;  // each run's answer, asked once
    content.ForEachPiece([&](const Piece& p) {
        JournalPiece jp;
        jp.offset = p.offset;
        jp.frames = p.frames;
        if (p.store) {
            const StorageFile* f = p.store->File().get();
            auto [it, added] = index.try_emplace(f, std::uint32_t(image->files.size()));
            if (added) image->files.push_back({f ? f->FileId() : 0, f ? f->AudioPath() : std::string()});
            jp.file = it->second;
            jp.session = p.store->Session();
            if (f) {
                auto [u, first] = used.try_emplace(f, files->size());
                if (first) files->push_back({p.store->File()});
                auto [o, asked] = origins.try_emplace(p.store.get(), false);
                if (asked) {
                    o->second = p.store->Origin() && fromOrigin(*p.store);
                    if (const StoreOrigin* so = p.store->Origin(); o->second)
                        image->origins.push_back(
                            {jp.file, jp.session, so->path, so->offset, so->frames, so->fileSize, so->modifiedNs, so->crc});
                }
                if (!o->second) {
                    UsedFile& uf = (*files)[u->second];
                    uf.from = std::min(uf.from, p.store->DataStart());
                    uf.end = std::max(uf.end, p.store->DataEnd());
                }
            }
        } else {
            jp.offset = 0;
        }
        image->pieces.push_back(jp);
    });
}

// Whether an opened file still holds a run's frames as they were read, durably: its
// size and time as then, and synced (nothing to write for a file that was on the disk
// before; one just written is written now). Asked once per file and time.
bool OriginDurable(const StoreOrigin& origin) {
    static std::mutex mutex;
    static std::set<std::pair<std::string, std::int64_t>>* known = new std::set<std::pair<std::string, std::int64_t>>;
    const std::pair key{origin.path, origin.modifiedNs};
    {
        std::lock_guard lock(mutex);
        if (known->count(key)) return true;
    }
    const int fd = open(origin.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st{};
    bool durable = fstat(fd, &st) == 0 && std::int64_t(st.st_size) == origin.fileSize &&
                   std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec == origin.modifiedNs;
    if (durable) {
        int rc;
        while ((rc = fdatasync(fd)) != 0 && errno == EINTR) {}
        durable = rc == 0;
    }
    close(fd);
    if (durable) {
        std::lock_guard lock(mutex);
        known->insert(key);
    }
    return durable;
}

// ---- the journals of this process -----------------------------------------------------

// A journal recovered in this process, with the files its audio comes from; they stay
// open (and locked) until the end, so other journals that name them share them.
struct RecoveredJournal {
    std::string path;
    std::vector<std::pair<std::string, std::shared_ptr<const RecoveredFile>>> files;
    bool adopted = false;
};

// Never destroyed: waves may outlive every static object of the program.
struct Journals {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::shared_ptr<JournalEntry>> live;
    std::vector<RecoveredJournal> recovered;
    bool writerRunning = false;
    bool dirty = false;  // a journalled wave changed since the writer last looked
    unsigned nextNumber = 1;
    // The syncer makes the audio of images written before it was durable, then them.
    std::condition_variable syncWake, syncIdle;
    bool syncerRunning = false;
    bool syncDirty = false;  // an image waits for its audio
    bool syncBusy = false;   // the syncer holds storage files
};
Journals* journals = nullptr;
std::once_flag journalsOnce;

Journals& TheJournals() {
    std::call_once(journalsOnce, [] {
        journals = new Journals;
        // A forked child starts with no writer thread and none of the parent's journals.
        pthread_atfork(nullptr, nullptr, [] { journals = new Journals; });
    });
    return *journals;
}

// A program that ends normally leaves no journal behind.
struct ShutdownJournalsAtExit {
    ~ShutdownJournalsAtExit() { ShutdownEditJournals(); }
} shutdownJournalsAtExit;

bool Exists(const std::string& path) {
    struct stat st{};
    return lstat(path.c_str(), &st) == 0;
}

std::string TempOf(const std::string& path) { return path.substr(0, path.size() - 4) + ".new"; }

// A free name in the temporary folder; "" when there is none.
std::string NewJournalPath() {
    const std::string folder = ChooseTemporaryFolder();
    if (folder.empty()) return {};
    Journals& j = TheJournals();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        unsigned n;
        {
            std::lock_guard lock(j.mutex);
            n = j.nextNumber++;
        }
        const std::string path =
            folder + "sonavelle_edits_" + std::to_string(getpid()) + "_" + std::to_string(n) + ".tmp";
        if (!Exists(path) && !Exists(TempOf(path))) return path;  // else a leftover of an earlier process
    }
    return {};
}

// Room for images of twice this size: a journal grows rarely.
std::uint64_t SlotBytesFor(std::size_t imageBytes) {
    const std::uint64_t want = std::max<std::uint64_t>(2 * std::uint64_t(imageBytes), kJournalMinSlotBytes);
    return (want + kJournalSlotAlign - 1) / kJournalSlotAlign * kJournalSlotAlign;
}

// Puts `bytes` into the file as the journal's newest image, made durable when `sync`
// (`committed` runs once it is, before a new journal takes its name); where it went, or
// nothing. Neither the newest durable image nor the one the syncer makes durable is ever
// written over: of three slots, one is always free. Only a new journal and a slot that
// grows extend the file, with zeros where no image is yet, so that every later write
// goes to blocks the file system has already allocated and written. Its sync then waits
// for these bytes alone, not for a commit of the file system's journal, which in
// ordered mode would first write out whatever other programs had written before it.
// Under e.mutex.
std::optional<Span> WriteJournal(JournalEntry& e, const std::vector<unsigned char>& bytes, bool sync,
                                 const std::function<void()>& committed) {
    Span place{0, bytes.size()};
    if (e.fd < 0) {
        // Locked before it takes its name, so the name is never unlocked.
        const std::uint64_t slot = SlotBytesFor(bytes.size());
        std::vector<unsigned char> whole(kJournalSlots * slot);
        std::copy(bytes.begin(), bytes.end(), whole.begin());
        const std::string temp = TempOf(e.path);
        const int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return std::nullopt;
        bool written = flock(fd, LOCK_EX | LOCK_NB) == 0 && WriteAllAt(fd, whole.data(), whole.size(), 0) &&
                       fdatasync(fd) == 0;
        if (written) {
            if (sync) committed();
            written = rename(temp.c_str(), e.path.c_str()) == 0;
        }
        if (!written) {
            close(fd);
            unlink(temp.c_str());
            return std::nullopt;
        }
        e.fd = fd;
        e.slotBytes = slot;
        return place;
    }
    if (bytes.size() > e.slotBytes) {
        // The grown last slot lies wholly past the file's end (each slot is at least twice
        // the size it was), so every image in the file stays as it is meanwhile.
        const std::uint64_t slot = SlotBytesFor(bytes.size());
        const std::uint64_t end = kJournalSlots * e.slotBytes;
        place.at = (kJournalSlots - 1) * slot;
        std::vector<unsigned char> tail(kJournalSlots * slot - end);
        std::copy(bytes.begin(), bytes.end(), tail.begin() + std::ptrdiff_t(place.at - end));
        if (!WriteAllAt(e.fd, tail.data(), tail.size(), std::int64_t(end)) || (sync && fdatasync(e.fd) != 0))
            return std::nullopt;
        e.slotBytes = slot;
    } else {
        auto free = [&](std::uint64_t at) {
            return at % e.slotBytes == 0 && at < kJournalSlots * e.slotBytes && !e.durable.Overlaps(at, e.slotBytes) &&
                   !e.syncing.Overlaps(at, e.slotBytes);
        };
        // Beside the newest image where there is room, so that a write torn leaves it.
        std::optional<std::uint64_t> at;
        for (std::uint64_t k = 0; !at && k < kJournalSlots; ++k)
            if (free(k * e.slotBytes) && !(e.pending && e.pending->place.at == k * e.slotBytes)) at = k * e.slotBytes;
        if (!at && e.pending && free(e.pending->place.at)) at = e.pending->place.at;
        if (!at) {
            e.deferred = true;
            return std::nullopt;
        }
        place.at = *at;
        if (!WriteAllAt(e.fd, bytes.data(), bytes.size(), std::int64_t(place.at)) || (sync && fdatasync(e.fd) != 0))
            return std::nullopt;
    }
    if (sync) committed();
    return place;
}

// Marks an encoded image as written once its audio was durable.
void MarkDurable(std::vector<unsigned char>& bytes) {
    unsigned char* h = bytes.data();
    Put32(h + bytes.size() - 4, kImageDurable);
    Put32(h + 52, Crc32(h + kJournalHeaderBytes, bytes.size() - kJournalHeaderBytes));
    Put32(h + 60, Crc32(h, 60));
}

void CallHook(JournalCommitHook hook, const std::string& path, const JournalImage& image,
              const std::vector<UsedFile>& files) {
    std::vector<std::pair<std::string, DurableRanges>> durable;
    for (const UsedFile& u : files) durable.emplace_back(u.file->AudioPath(), u.file->DurableAudioRanges());
    hook(path, image, durable);
}

void WakeSyncer();

// Writes the journal when the wave's state changed since the last write; whether it
// went to the disk for it (false for a wave inside its edit bracket or unchanged). The
// image goes into the file at once; where audio it names is not durable yet, it is
// marked so and the syncer makes it durable, unless `wait`, which waits for the audio
// first. Under e.mutex.
bool Update(JournalEntry& e, bool wait) {
    WaveState state;
    if (!e.wave || !e.wave->SettledState(&state)) return false;
    JournalImage image = MetaImage(state);
    e.wave->JournalDocument(&image.document, &image.modified);
    Writer out, document;
    out.bytes.reserve(e.written.size());
    out.bytes.resize(kJournalHeaderBytes);
    out.U32(std::uint32_t(state.unityNote));
    out.U32(state.fineTune);
    constexpr std::size_t kAnchorsAt = kJournalHeaderBytes + 8;
    const bool samePitch = e.fd >= 0 && std::equal(out.bytes.begin() + kJournalHeaderBytes, out.bytes.end(),
                                                   e.written.begin() + kJournalHeaderBytes);
    // The same version of the list as written needs neither encoding nor comparing: a
    // wave touched often without changing its 100 000 markers would cost both each round.
    const bool sameAnchors = e.fd >= 0 && state.anchors.SameAs(e.writtenAnchors);
    EncodeDocument(image, document);
    const bool sameAudio = !e.writtenAudio.owner_before(state.audio) && !state.audio.owner_before(e.writtenAudio) &&
                           !e.writtenAudio.expired();
    const bool sameDocument = document.bytes == e.writtenDocument;
    if (sameAnchors && samePitch && sameAudio && sameDocument) return false;
    std::vector<EncodedLeaf> leaves;
    if (sameAnchors)
        out.bytes.insert(out.bytes.end(), e.written.begin() + kAnchorsAt, e.written.begin() + e.metaEnd);
    else
        EncodeAnchors(state.anchors, e.writtenLeaves, e.written, out, &leaves);
    const std::size_t metaEnd = out.bytes.size();
    const bool sameMeta = samePitch && (sameAnchors || (metaEnd == e.metaEnd && std::equal(out.bytes.begin() + kAnchorsAt,
                                                                                           out.bytes.end(),
                                                                                           e.written.begin() + kAnchorsAt)));
    if (sameAudio && sameMeta && sameDocument) return false;

    if (e.path.empty()) e.path = NewJournalPath();
    if (e.path.empty()) return true;
    image.pid = std::uint32_t(getpid());
    image.generation = ++e.generation;
    std::vector<UsedFile> files;
    // A document without changes is never offered: its audio need not wait for the disk,
    // nor be looked for in the file it came from.
    AddPieces(*state.audio, &image, &files,
              [&](const Store& s) { return image.modified && OriginDurable(*s.Origin()); });
    auto uses = [&files](const std::shared_ptr<StorageFile>& f) {
        return std::any_of(files.begin(), files.end(), [&](const UsedFile& u) { return u.file == f; });
    };
    std::erase_if(e.named, [](const std::weak_ptr<StorageFile>& w) { return w.expired(); });
    for (const UsedFile& u : files)
        if (std::none_of(e.named.begin(), e.named.end(), [&](const auto& w) { return w.lock() == u.file; }))
            e.named.push_back(u.file);
    for (const auto& w : e.named)
        if (auto f = w.lock(); f && !uses(f)) image.files.push_back({f->FileId(), f->AudioPath()});
    // A journal that outlived a power loss must not name samples that did not: unless
    // its audio is durable, the image says it is not, and a recovery takes it only where
    // all its audio is there. Only the ranges the pieces use count: an effect appending to
    // the same file meanwhile would hold the journal back for as long as the disk takes.
    // Runs an opened file holds are not waited for.
    bool durable = true;
    if (image.modified)
        for (const UsedFile& u : files)
            if (u.from < u.end && !u.file->AudioRangeDurable(u.from, u.end)) durable = false;
    if (!durable && wait) {
        for (const UsedFile& u : files)
            if (u.from < u.end && !u.file->SyncAudioRange(u.from, u.end)) return true;
        durable = true;
    }
    image.durable = durable;
    EncodePieces(image, out);
    out.bytes.insert(out.bytes.end(), document.bytes.begin(), document.bytes.end());
    EncodeOrigins(image, out);
    EncodeState(image, out);
    std::vector<unsigned char> bytes = Finish(image, state.anchors.size(), std::move(out.bytes));

    const bool hooked = commitHook.load() || syncHook.load();
    if (hooked)
        for (const AnchorEntry& a : state.anchors) image.anchors.push_back(AnchorImage(*a.record));
    auto committed = [&] {
        if (JournalCommitHook hook = commitHook.load()) CallHook(hook, e.path, image, files);
    };
    const std::optional<Span> place = WriteJournal(e, bytes, durable, committed);
    if (!place) return true;
    // What was not durable of an older image is not waited for any more.
    e.pending.reset();
    if (durable) {
        e.durable = *place;
        e.durableGeneration = image.generation;
    } else {
        e.pending = PendingImage{*place, image.generation, bytes, files, hooked ? image : JournalImage{}};
        WakeSyncer();
    }
    e.writtenFiles.clear();
    for (const JournalFile& f : image.files) e.writtenFiles.push_back(f.path);
    e.writtenAudio = state.audio;
    e.written = std::move(bytes);
    e.metaEnd = metaEnd;
    if (!sameAnchors) {  // the same list lies at the same place
        e.writtenAnchors = state.anchors;
        e.writtenLeaves = std::move(leaves);
    }
    e.writtenDocument = std::move(document.bytes);
    return true;
}

void Remove(JournalEntry& e) {
    e.wave = nullptr;
    e.writtenAnchors = {};
    e.writtenLeaves.clear();
    e.pending.reset();
    if (!e.path.empty()) {
        unlink(e.path.c_str());
        unlink(TempOf(e.path).c_str());
        CloseDeletedFileLater(e.fd);  // a closing document's window does not wait for it
    } else if (e.fd >= 0) {
        close(e.fd);
    }
    e.fd = -1;
}

// The journal's threads yield to the window's: woken by an edit, they would otherwise
// take a busy processor from the edit's own thread before it has shown its result.
void YieldToEditing() { setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10); }

// Sleeps until a wave reports a change (an idle program never wakes for its journals),
// then writes what changed, at most once per interval.
[[noreturn]] void WriterLoop(Journals* j) {
    YieldToEditing();
    for (;;) {
        std::vector<std::shared_ptr<JournalEntry>> entries;
        {
            std::unique_lock lock(j->mutex);
            j->wake.wait(lock, [j] { return j->dirty && !j->live.empty(); });
            j->dirty = false;
            entries = j->live;
        }
        const auto start = std::chrono::steady_clock::now();
        bool wrote = false;
        for (const auto& e : entries) {
            std::lock_guard lock(e->mutex);
            wrote = Update(*e, false) || wrote;
        }
        // A round that did not go to the disk (a wave woken inside its edit bracket, whose
        // close wakes the writer again) must not cost the edit a whole interval. Counted
        // from the round's start: an edit the round missed waits the interval and one
        // write, not also the rest of a write the disk held back.
        if (wrote) std::this_thread::sleep_until(start + kJournalInterval);
    }
}

// Makes the audio of an entry's image written before it was durable, then the image,
// where no newer one is durable meanwhile. The wave's edits are journalled meanwhile.
void MakeDurable(JournalEntry& e) {
    std::optional<PendingImage> p;
    int fd = -1;
    std::string path;
    {
        std::lock_guard lock(e.mutex);
        if (!e.pending || e.fd < 0) return;
        p = std::move(e.pending);
        e.pending.reset();
        e.syncing = p->place;
        fd = e.fd;
        path = e.path;
    }
    if (JournalCommitHook hook = syncHook.load()) CallHook(hook, path, p->image, p->files);
    bool synced = true;
    for (const UsedFile& u : p->files)
        if (synced && u.from < u.end) synced = u.file->SyncAudioRange(u.from, u.end);
    // Rewritten as durable where it lies (the writer keeps off it), synced outside the
    // lock: the writer goes on with the next edits meanwhile.
    bool written = false;
    {
        std::lock_guard lock(e.mutex);
        if (synced && e.fd == fd && p->generation > e.durableGeneration) {
            MarkDurable(p->bytes);
            written = WriteAllAt(fd, p->bytes.data(), p->bytes.size(), std::int64_t(p->place.at));
        }
    }
    const bool durable = written && fdatasync(fd) == 0;
    bool wake = false;
    {
        std::lock_guard lock(e.mutex);
        e.syncing = {};
        if (durable && e.fd == fd && p->generation > e.durableGeneration) {
            e.durable = p->place;
            e.durableGeneration = p->generation;
            if (JournalCommitHook hook = commitHook.load()) {
                p->image.durable = true;
                CallHook(hook, e.path, p->image, p->files);
            }
        }
        wake = std::exchange(e.deferred, false);
    }
    if (wake) {
        Journals& j = TheJournals();
        std::lock_guard lock(j.mutex);
        j.dirty = true;
        j.wake.notify_all();
    }
}

[[noreturn]] void SyncerLoop(Journals* j) {
    YieldToEditing();
    for (;;) {
        {
            std::vector<std::shared_ptr<JournalEntry>> entries;
            {
                std::unique_lock lock(j->mutex);
                j->syncBusy = false;
                j->syncIdle.notify_all();
                j->syncWake.wait(lock, [j] { return j->syncDirty; });
                j->syncDirty = false;
                j->syncBusy = true;
                entries = j->live;
            }
            for (const auto& e : entries) MakeDurable(*e);
        }
    }
}

// Under an entry's mutex.
void WakeSyncer() {
    Journals& j = TheJournals();
    std::lock_guard lock(j.mutex);
    j.syncDirty = true;
    if (!j.syncerRunning) {
        j.syncerRunning = true;
        j.syncBusy = true;  // until it waits
        std::thread(SyncerLoop, &j).detach();
    }
    j.syncWake.notify_all();
}

}  // namespace

// ---- EditJournal ----------------------------------------------------------------------

void EditJournal::Start() {
    if (entry_) return;
    entry_ = std::make_shared<JournalEntry>();
    entry_->wave = wave_;
    Journals& j = TheJournals();
    std::lock_guard lock(j.mutex);
    j.live.push_back(entry_);
    if (!j.writerRunning) {
        j.writerRunning = true;
        std::thread(WriterLoop, &j).detach();
    }
    j.dirty = true;
    j.wake.notify_all();
}

void EditJournal::Touch() {
    if (!entry_) return;
    Journals& j = TheJournals();
    std::lock_guard lock(j.mutex);
    j.dirty = true;
    j.wake.notify_all();
}

void EditJournal::WriteNow() {
    if (!entry_) return;
    std::lock_guard lock(entry_->mutex);
    Update(*entry_, false);
}

EditJournal::~EditJournal() {
    if (!entry_) return;
    {
        std::lock_guard lock(entry_->mutex);
        Remove(*entry_);
    }
    Journals& j = TheJournals();
    std::lock_guard lock(j.mutex);
    std::erase(j.live, entry_);
}

namespace {
// Whether a journal in `folder` that is not among `except` names `audioPath`.
bool NamedByAnotherJournal(const std::string& audioPath, const std::vector<std::string>& except) {
    const std::string folder = audioPath.substr(0, audioPath.rfind('/') + 1);
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    bool named = false;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (!name.starts_with("sonavelle_edits_") || !(name.ends_with(".tmp") || name.ends_with(".new"))) continue;
        const std::string path = folder + name;
        if (std::find(except.begin(), except.end(), JournalNameOf(path)) != except.end()) continue;
        JournalImage image;
        if (ReadJournalFile(path, &image) &&
            std::any_of(image.files.begin(), image.files.end(), [&](const JournalFile& f) { return f.path == audioPath; })) {
            named = true;
            break;
        }
    }
    closedir(dir);
    return named;
}

// Deletes a leftover file unless a running process holds it.
void RemoveUnheld(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(path.c_str());
    close(fd);
}

// Restored documents are journalled by their own waves now: the journals they came from
// go, and so does the audio those named that this process never opened (what a document
// did not use, or what could not be read back) unless a journal still on disk names it.
// The audio it opened was adopted with the journal and goes with the storage files.
void RemoveAdoptedJournals(const std::vector<RecoveredJournal>& adopted) {
    std::vector<std::string> gone;
    for (const RecoveredJournal& r : adopted) {
        unlink(r.path.c_str());
        unlink(TempOf(r.path).c_str());
        gone.push_back(r.path);
    }
    for (const RecoveredJournal& r : adopted)
        for (const auto& [path, file] : r.files)
            if (!file && !NamedByAnotherJournal(path, gone)) {
                RemoveUnheld(path);
                RemoveUnheld(PeaksPathOf(path));
            }
}

// Takes the adopted journals out of the list. Under j.mutex.
std::vector<RecoveredJournal> TakeAdopted(Journals& j) {
    std::vector<RecoveredJournal> adopted;
    for (RecoveredJournal& r : j.recovered)
        if (r.adopted) adopted.push_back(std::move(r));
    std::erase_if(j.recovered, [](const RecoveredJournal& r) { return r.adopted; });
    return adopted;
}
}  // namespace

void ShutdownEditJournals() {
    Journals& j = TheJournals();
    std::vector<std::shared_ptr<JournalEntry>> live;
    std::vector<RecoveredJournal> adopted;
    {
        std::lock_guard lock(j.mutex);
        live.swap(j.live);
        adopted = TakeAdopted(j);
    }
    for (const auto& e : live) {
        std::lock_guard lock(e->mutex);
        Remove(*e);
    }
    live.clear();
    {
        // The storage files the syncer holds go with their last owner.
        std::unique_lock lock(j.mutex);
        j.syncIdle.wait(lock, [&j] { return !j.syncBusy; });
    }
    RemoveAdoptedJournals(adopted);
}

void SyncEditJournals() {
    Journals& j = TheJournals();
    std::vector<std::shared_ptr<JournalEntry>> live;
    {
        std::lock_guard lock(j.mutex);
        live = j.live;
    }
    for (const auto& e : live) {
        std::lock_guard lock(e->mutex);
        Update(*e, true);
    }
}

std::vector<std::string> KeepChangedEditJournals() {
    Journals& j = TheJournals();
    std::vector<std::shared_ptr<JournalEntry>> live;
    std::vector<RecoveredJournal> adopted;
    {
        std::lock_guard lock(j.mutex);
        live = j.live;
        adopted = TakeAdopted(j);
    }
    std::vector<std::string> kept;
    for (const auto& e : live) {
        std::lock_guard lock(e->mutex);
        std::string name;
        bool modified = false;
        if (e->wave) {
            Update(*e, true);
            e->wave->JournalDocument(&name, &modified);
        }
        if (modified && e->fd >= 0 && !e->path.empty()) {
            kept.insert(kept.end(), e->writtenFiles.begin(), e->writtenFiles.end());
            // Stays where it is, locked until the process is gone; written no more.
            e->wave = nullptr;
            e->path.clear();
        } else {
            Remove(*e);
        }
    }
    // A restored document is journalled by its own wave now.
    RemoveAdoptedJournals(adopted);
    return kept;
}

void AdoptJournalsOf(const StorageFile* file) {
    Journals& j = TheJournals();
    std::lock_guard lock(j.mutex);
    for (RecoveredJournal& r : j.recovered)
        for (const auto& [path, f] : r.files)
            if (f && f->sessions.front()->File().get() == file) r.adopted = true;
}

void AdoptRecoveredJournal(const std::string& path) {
    std::vector<std::shared_ptr<StorageFile>> files;
    {
        Journals& j = TheJournals();
        std::lock_guard lock(j.mutex);
        const std::string name = JournalNameOf(path);
        for (RecoveredJournal& r : j.recovered) {
            if (r.path != name) continue;
            r.adopted = true;
            for (const auto& [p, f] : r.files)
                if (f && !f->sessions.empty()) files.push_back(f->sessions.front()->File());
        }
    }
    for (const auto& f : files)
        if (f) f->Adopt();
}

void ReleaseRecoveredJournal(const std::string& path) {
    std::vector<RecoveredJournal> released;  // closed outside the lock
    Journals& j = TheJournals();
    std::lock_guard lock(j.mutex);
    const std::string name = JournalNameOf(path);
    for (auto it = j.recovered.begin(); it != j.recovered.end();) {
        if (it->path == name && !it->adopted) {
            released.push_back(std::move(*it));
            it = j.recovered.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- the file -------------------------------------------------------------------------

std::vector<unsigned char> EncodeJournal(const JournalImage& image) {
    Writer w;
    w.bytes.resize(kJournalHeaderBytes);
    EncodeMeta(image, w);
    EncodePieces(image, w);
    EncodeDocument(image, w);
    EncodeOrigins(image, w);
    EncodeState(image, w);
    return Finish(image, image.anchors.size(), std::move(w.bytes));
}

namespace {
// One image of `size` bytes at `h`.
bool DecodeImage(const unsigned char* h, std::size_t size, JournalImage* image) {
    if (size < kJournalHeaderBytes) return false;
    const std::uint32_t version = Get32(h + 8);
    if (std::memcmp(h, kJournalMagic, 8) != 0 || version < 1 || version > kJournalVersion ||
        Get32(h + 12) != kJournalHeaderBytes || Get32(h + 60) != Crc32(h, 60))
        return false;
    const std::uint64_t payloadBytes = Get64(h + 40);
    if (payloadBytes != size - kJournalHeaderBytes) return false;
    const unsigned char* payload = h + kJournalHeaderBytes;
    if (Get32(h + 52) != Crc32(payload, std::size_t(payloadBytes))) return false;
    JournalImage im;
    im.pid = Get32(h + 16);
    im.channels = Get16(h + 20);
    im.bits = Get16(h + 22);
    im.generation = Get64(h + 24);
    im.rate = std::int32_t(Get32(h + 48));
    Reader r(payload, std::size_t(payloadBytes));
    im.unityNote = std::int32_t(r.U32());
    im.fineTune = r.U32();
    im.anchors.resize(r.Count(Get32(h + 56), 25));
    for (JournalAnchor& a : im.anchors) {
        a.kind = r.U8();
        a.position = std::int64_t(r.U64());
        a.length = std::int64_t(r.U64());
        a.loopCount = std::int32_t(r.U32());
        a.name = r.Text16();
        if (a.kind > 2 || a.position < 0 || a.length < 0) r.ok = false;
    }
    im.files.resize(r.Count(r.U32(), 12));
    for (JournalFile& f : im.files) {
        f.id = r.U64();
        f.path = r.Text();
    }
    im.pieces.resize(r.Count(r.U64(), 24));
    std::int64_t length = 0;
    for (JournalPiece& p : im.pieces) {
        p.file = r.U32();
        p.session = r.U32();
        p.offset = std::int64_t(r.U64());
        p.frames = std::int64_t(r.U64());
        if ((p.file != kJournalNoFile && p.file >= im.files.size()) || p.offset < 0 || p.frames <= 0 ||
            p.frames > INT64_MAX - length)
            r.ok = false;
        else
            length += p.frames;
    }
    if (version >= 2) {
        im.document = r.Text();
        im.modified = (r.U32() & 1) != 0;
    }
    if (version >= 3) {
        im.origins.resize(r.Count(r.U32(), 48));
        for (JournalOrigin& o : im.origins) {
            o.file = r.U32();
            o.session = r.U32();
            o.path = r.Text();
            o.offset = std::int64_t(r.U64());
            o.frames = std::int64_t(r.U64());
            o.fileSize = std::int64_t(r.U64());
            o.modifiedNs = std::int64_t(r.U64());
            o.crc = r.U32();
            if (o.file >= im.files.size() || o.path.empty() || o.offset < 0 || o.frames <= 0) r.ok = false;
        }
    }
    if (version >= 4) im.durable = (r.U32() & kImageDurable) != 0;
    if (!r.ok || !r.AtEnd() || std::uint64_t(length) != Get64(h + 32)) return false;
    *image = std::move(im);
    return true;
}

// Every intact image of a journal file's bytes, newest first.
std::vector<JournalImage> DecodeJournalImages(const std::vector<unsigned char>& bytes) {
    std::vector<JournalImage> images;
    for (std::size_t at = 0; at + kJournalHeaderBytes <= bytes.size(); at += kJournalSlotAlign) {
        const unsigned char* h = bytes.data() + at;
        if (std::memcmp(h, kJournalMagic, 8) != 0) continue;
        const std::uint64_t payloadBytes = Get64(h + 40);
        if (payloadBytes > bytes.size() - at - kJournalHeaderBytes) continue;
        JournalImage im;
        if (DecodeImage(h, kJournalHeaderBytes + std::size_t(payloadBytes), &im)) images.push_back(std::move(im));
    }
    std::stable_sort(images.begin(), images.end(),
                     [](const JournalImage& a, const JournalImage& b) { return a.generation > b.generation; });
    return images;
}

std::vector<unsigned char> ReadJournalBytes(const std::string& path) {
    std::vector<unsigned char> bytes;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    unsigned char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.insert(bytes.end(), buf, buf + n);
    }
    close(fd);
    return bytes;
}
}  // namespace

bool DecodeJournal(const std::vector<unsigned char>& bytes, JournalImage* image) {
    return DecodeImage(bytes.data(), bytes.size(), image);
}

bool ReadJournalFile(const std::string& path, JournalImage* image) {
    std::vector<JournalImage> images = DecodeJournalImages(ReadJournalBytes(path));
    if (images.empty()) return false;
    *image = std::move(images.front());
    return true;
}

// ---- recovery -------------------------------------------------------------------------

namespace {
HRESULT ErrnoResult(int err) {
    return err == ENOENT ? STG_E_FILENOTFOUND : err == EACCES || err == EPERM ? STG_E_ACCESSDENIED : E_FAIL;
}

// The same lock test as for the audio files; a journal just replaced by its running
// owner counts as held.
HRESULT CheckLeftover(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ErrnoResult(errno);
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    struct stat held{}, named{};
    const bool same = fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
                      held.st_dev == named.st_dev;
    close(fd);
    return free && same ? S_OK : HRESULT_FROM_WIN32(32);  // ERROR_SHARING_VIOLATION
}

CComPtr<IBaseAnchor> MakeAnchor(const JournalAnchor& a) {
    const CLSID clsid = a.kind == 2 ? CLSID_SamplerLoop : a.kind == 1 ? CLSID_RegionMarker : CLSID_Marker;
    CComPtr<IBaseAnchor> anchor;
    for (const ComClassInfo& c : Classes())
        if (c.clsid == clsid) c.creator(__uuidof(IBaseAnchor), reinterpret_cast<void**>(&anchor.p));
    if (!anchor) return nullptr;
    anchor->SetPosition(a.position);
    CComBSTR name{std::u16string_view(a.name)};
    anchor->SetName(name);
    if (CComQIPtr<IRegion> region(anchor.p); region) region->SetLength(a.length);
    if (CComQIPtr<ISamplerLoop> loop(anchor.p); loop) loop->SetLoopCount(a.loopCount);
    return anchor;
}
}  // namespace

std::string JournalNameOf(const std::string& path) {
    if (path.size() > 4 && path.ends_with(".new")) return path.substr(0, path.size() - 4) + ".tmp";
    return path;
}

namespace {
// The intact journals under a journal's two names, newest first: of each file its
// newest durable image and the newer ones written before their audio was durable.
std::vector<std::pair<JournalImage, std::string>> JournalCandidates(const std::string& path) {
    const std::string name = JournalNameOf(path);
    std::vector<std::pair<JournalImage, std::string>> found;
    for (const std::string& p : {name, TempOf(name)})
        for (JournalImage& image : DecodeJournalImages(ReadJournalBytes(p))) {
            const bool durable = image.durable;
            found.emplace_back(std::move(image), p);
            if (durable) break;
        }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first.generation > b.first.generation; });
    return found;
}

const std::vector<std::pair<std::int64_t, std::int64_t>> kNoSpans;

// A run's frames read back from the opened file that held them, into a storage of this
// process; null unless the file is as it was then: its size and time, and the bytes of
// the frames giving the CRC named. A changed file gives nothing rather than other audio.
std::shared_ptr<const Store> StoreFromOrigin(const JournalOrigin& o, std::int32_t rate, int channels) {
    const std::int64_t frameBytes = 2 * std::int64_t(channels);
    const int fd = open(o.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || std::int64_t(st.st_size) != o.fileSize ||
        std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec != o.modifiedNs ||
        o.frames > (o.fileSize - o.offset) / frameBytes) {
        close(fd);
        return nullptr;
    }
    // Read as the open read it: the new run knows the file as its origin in turn, so the
    // restored document's journal names the file again.
    StoreWriter writer(ChooseTemporaryFolder());
    writer.SetSampleFormat(16, 0);
    std::shared_ptr<const Store> store;
    struct Reading {
        int fd;
        std::int64_t at, frameBytes;
    } reading{fd, o.offset, frameBytes};
    auto source = [](void* context, std::int16_t* out, std::int64_t n) {
        auto* r = static_cast<Reading*>(context);
        if (!file::ReadAllAt(r->fd, out, std::size_t(n * r->frameBytes), r->at)) return false;
        r->at += n * r->frameBytes;
        return true;
    };
    if (SUCCEEDED(writer.Begin(rate, channels))) {
        writer.SetOrigin(o.path, fd, o.offset);
        constexpr std::int64_t kChunk = 65536;
        bool ok = true;
        for (std::int64_t done = 0; ok && done < o.frames; done += kChunk)
            ok = writer.ReadPcm16(std::min(kChunk, o.frames - done), source, &reading) == S_OK;
        if (ok)
            writer.Finish(&store);
        else
            writer.Abandon();
    }
    // Another CRC: the file's bytes are not the frames it held.
    if (store && (!store->Origin() || store->Origin()->crc != o.crc)) store.reset();
    close(fd);
    return store && store->Frames() == o.frames ? store : nullptr;
}

// The document of one journal, with silence where its audio cannot be read back.
// S_OK whole, EDITS_S_DAMAGED in part, S_FALSE when none of its audio could be read.
HRESULT Rebuild(const std::string& path, const JournalImage& image, WaveState* out, JournalDamage* damage,
                RecoveredJournal* r) {
    if (image.channels < 1 || image.channels > file::kMaxChannels || image.rate <= 0 || image.pieces.empty())
        return S_FALSE;
    Journals& j = TheJournals();
    r->path = JournalNameOf(path);
    r->files.clear();
    std::vector<bool> used(image.files.size());
    for (const JournalPiece& p : image.pieces)
        if (p.file != kJournalNoFile) used[p.file] = true;
    for (std::size_t i = 0; i < image.files.size(); ++i) {
        const JournalFile& f = image.files[i];
        if (!used[i]) {  // only named as the document's: no audio of it is needed
            r->files.emplace_back(f.path, nullptr);
            continue;
        }
        std::shared_ptr<const RecoveredFile> found;
        {
            std::lock_guard lock(j.mutex);
            for (const RecoveredJournal& other : j.recovered)
                for (const auto& [p, file] : other.files)
                    if (p == f.path && file) found = file;
        }
        if (!found) {
            auto fresh = std::make_shared<RecoveredFile>();
            if (RecoverStores(f.path, PeaksPathOf(f.path), fresh.get()) == S_OK) found = std::move(fresh);
        }
        if (found && f.id != 0 && found->fileId != f.id) found = nullptr;  // another file of the same name
        r->files.emplace_back(f.path, std::move(found));
    }
    JournalDamage d;
    std::int64_t position = 0, stored = 0;
    std::vector<Piece> pieces;
    auto count = [&](std::int64_t at, std::int64_t frames) {
        if (d.missingFrames == 0) d.firstMissing = at;
        d.missingFrames += frames;
    };
    auto lose = [&](std::int64_t at, std::int64_t frames) {
        if (frames <= 0) return;
        count(at, frames);
        pieces.push_back(Piece{nullptr, 0, frames});
    };
    // The runs read back from their opened files, by origin; tried once each.
    std::map<std::size_t, std::shared_ptr<const Store>> fromOrigins;
    auto fromOrigin = [&](const JournalPiece& jp) -> std::shared_ptr<const Store> {
        for (std::size_t i = 0; i < image.origins.size(); ++i) {
            const JournalOrigin& o = image.origins[i];
            if (o.file != jp.file || o.session != jp.session || jp.offset + jp.frames > o.frames) continue;
            auto [it, first] = fromOrigins.try_emplace(i);
            if (first) it->second = StoreFromOrigin(o, image.rate, image.channels);
            return it->second;
        }
        return nullptr;
    };
    for (const JournalPiece& jp : image.pieces) {
        if (jp.file == kJournalNoFile) {
            pieces.push_back(Piece{nullptr, 0, jp.frames});
        } else {
            stored += jp.frames;
            std::shared_ptr<const Store> store;
            if (const auto& file = r->files[jp.file].second)
                for (const auto& s : file->sessions)
                    if (s->Session() == jp.session) store = s;
            // What the store still holds of the piece is kept; the rest is silence.
            std::int64_t intact = 0;
            if (store && store->Channels() == image.channels && jp.offset < store->Frames())
                intact = std::min(jp.frames, store->Frames() - jp.offset);
            std::vector<std::pair<std::int64_t, std::int64_t>> damaged;  // inside it: read as silence
            for (const auto& [first, frames] : store && intact > 0 ? store->Missing() : kNoSpans) {
                const std::int64_t a = std::max(first, jp.offset), b = std::min(first + frames, jp.offset + intact);
                if (b > a) damaged.emplace_back(a, b);
            }
            // Where the storage lost any of it, the file it was opened from may hold it all.
            if (intact < jp.frames || !damaged.empty()) {
                if (auto whole = fromOrigin(jp)) {
                    pieces.push_back(Piece{std::move(whole), jp.offset, jp.frames});
                    position += jp.frames;
                    continue;
                }
            }
            if (intact > 0) pieces.push_back(Piece{store, jp.offset, intact});
            for (const auto& [a, b] : damaged) count(position + a - jp.offset, b - a);
            lose(position + intact, jp.frames - intact);
        }
        position += jp.frames;
    }
    if (stored > 0 && d.missingFrames == stored) return S_FALSE;
    WaveState state;
    state.audio = Content::Make(image.rate, image.channels, std::move(pieces));
    state.bits = SHORT(image.bits);
    state.unityNote = image.unityNote;
    state.fineTune = image.fineTune;
    for (const JournalAnchor& a : image.anchors) {
        CComPtr<IBaseAnchor> anchor = MakeAnchor(a);
        if (!anchor) return S_FALSE;
        state.anchors.Append(anchor);
    }
    *out = std::move(state);
    if (damage) *damage = d;
    return d.missingFrames > 0 ? EDITS_S_DAMAGED : S_OK;
}
}  // namespace

bool ReadLeftoverJournal(const std::string& path, JournalImage* image, std::int64_t* lastWritten) {
    auto candidates = JournalCandidates(path);
    if (candidates.empty()) return false;
    if (lastWritten) {
        struct stat st{};
        *lastWritten = stat(candidates.front().second.c_str(), &st) == 0 ? std::int64_t(st.st_mtime) : 0;
    }
    *image = std::move(candidates.front().first);
    return true;
}

HRESULT RecoverJournal(const std::string& path, WaveState* out, JournalDamage* damage) {
    const std::string name = JournalNameOf(path);
    for (const std::string& p : {name, TempOf(name)})
        if (HRESULT hr = CheckLeftover(p); FAILED(hr) && hr != STG_E_FILENOTFOUND) return hr;
    // The newest journal that restores whole; else the newest that restores in part of
    // those written once their audio was durable: one written before may name audio a
    // power loss took, and is taken only whole.
    std::optional<std::tuple<HRESULT, WaveState, JournalDamage, RecoveredJournal>> chosen;
    for (const auto& [image, file] : JournalCandidates(name)) {
        WaveState state;
        JournalDamage d;
        RecoveredJournal r;
        const HRESULT hr = Rebuild(file, image, &state, &d, &r);
        if (hr == S_OK || (hr == EDITS_S_DAMAGED && image.durable && !chosen))
            chosen.emplace(hr, std::move(state), d, std::move(r));
        if (hr == S_OK) break;
    }
    if (!chosen) return S_FALSE;
    auto& [hr, state, d, r] = *chosen;
    {
        Journals& j = TheJournals();
        std::lock_guard lock(j.mutex);
        j.recovered.push_back(std::move(r));
    }
    *out = std::move(state);
    if (damage) *damage = d;
    return hr;
}

}  // namespace sonorith
