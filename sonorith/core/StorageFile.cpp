#include "sonorith/core/StorageFile.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/io_uring.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "common/engine/Engine.h"
#include "platform/com/Errno.h"
#include "sonorith/core/FileFormat.h"

namespace sonorith {

using file::MoveAllAt;
using file::WriteAllAt;

namespace {

// Never destroyed: files may outlive every static object of the program.
struct Registry {
    std::mutex mutex;
    std::vector<std::weak_ptr<StorageFile>> live;
    std::vector<std::shared_ptr<StorageFile>> adopted;
};
Registry& Files() {
    static Registry* r = new Registry;
    return *r;
}

// A program that ends normally leaves no file behind, also when nobody called
// the shutdown entry point.
struct ShutdownStoragesAtExit {
    ~ShutdownStoragesAtExit() { ShutdownStorageFiles(); }
} shutdownStoragesAtExit;

std::atomic<unsigned> nextFileNumber{1};

std::uint64_t RandomId() {
    std::random_device rd;
    return (std::uint64_t(rd()) << 32) ^ rd() ^
           std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
}

void Track(const std::shared_ptr<StorageFile>& f) {
    Registry& r = Files();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.live, [](const std::weak_ptr<StorageFile>& w) { return w.expired(); });
    r.live.push_back(f);
}
}  // namespace

HRESULT StorageFile::Create(const std::string& folder, file::Purpose purpose, std::shared_ptr<StorageFile>* out) {
    const unsigned pid = static_cast<unsigned>(getpid());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string n = std::to_string(pid) + "_" + std::to_string(nextFileNumber.fetch_add(1)) + ".tmp";
        const std::string audioPath = folder + "sonavelle_audio_" + n;
        const std::string peaksPath = PeaksPathOf(audioPath);
        int afd = open(audioPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (afd < 0) {
            if (errno == EEXIST) continue;  // a leftover of an earlier process with our pid
            return HResultFromErrno(errno, E_FAIL);
        }
        int pfd = open(peaksPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (pfd < 0) {
            int err = errno;
            unlink(audioPath.c_str());
            close(afd);
            if (err == EEXIST) continue;
            return HResultFromErrno(err, E_FAIL);
        }
        // Blocking: a recovery that looks at the new, still empty file lets go at once.
        while (flock(afd, LOCK_EX) != 0 && errno == EINTR) {}
        std::shared_ptr<StorageFile> f(new StorageFile);
        f->audioPath_ = audioPath;
        f->peaksPath_ = peaksPath;
        f->audioFd_ = afd;
        f->peaksFd_ = pfd;
        f->fileId_ = RandomId();
        f->purpose_ = purpose;
        file::FileHeader h;
        h.pid = pid;
        h.purpose = purpose;
        h.fileId = f->fileId_;
        h.created = std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count());
        unsigned char buf[file::kFileHeaderBytes];
        file::WriteFileHeader(h, buf);
        bool ok = WriteAllAt(afd, buf, sizeof buf, 0);
        h.peaks = true;
        file::WriteFileHeader(h, buf);
        ok = ok && WriteAllAt(pfd, buf, sizeof buf, 0);
        if (!ok) {
            int err = errno;
            f->Unlink();
            return HResultFromErrno(err ? err : EIO, E_FAIL);
        }
        f->audioEnd_ = f->peaksEnd_ = file::kFileHeaderBytes;
        Track(f);
        *out = std::move(f);
        return S_OK;
    }
    return E_FAIL;
}

HRESULT StorageFile::OpenLeftover(const std::string& audioPath, std::shared_ptr<StorageFile>* out) {
    // O_NOATIME where we may: recovery leaves the file exactly as it was.
    int fd = open(audioPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = open(audioPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return HResultFromErrno(errno, E_FAIL);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return HRESULT_FROM_WIN32(32);  // ERROR_SHARING_VIOLATION: in use by a running instance
    }
    std::shared_ptr<StorageFile> f(new StorageFile);
    f->audioPath_ = audioPath;
    f->audioFd_ = fd;
    f->recovered_ = true;
    Track(f);
    *out = std::move(f);
    return S_OK;
}

bool StorageFile::ReadAt(void* buffer, std::size_t bytes, std::int64_t offset) const {
    return MoveAllAt(pread, audioFd_, static_cast<unsigned char*>(buffer), bytes, offset);
}

std::int64_t StorageFile::AppendAudio(const void* data, std::size_t bytes, HRESULT* error) {
    std::lock_guard lock(mutex_);
    if (recovered_ || audioFd_ < 0) {
        *error = STG_E_ACCESSDENIED;
        return -1;
    }
    if (!WriteAllAt(audioFd_, data, bytes, audioEnd_)) {
        *error = errno ? HResultFromErrno(errno, STG_E_WRITEFAULT) : STG_E_WRITEFAULT;
        // What part of it reached the file (up to a full disk or the size limit) is no
        // block: the room goes back at once.
        while (ftruncate(audioFd_, audioEnd_) != 0 && errno == EINTR) {}
        return -1;
    }
    std::int64_t at = audioEnd_;
    audioEnd_ += std::int64_t(bytes);
    appendedAt_->store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    return at;
}

namespace {

// Hands finished ranges of audio files to the disk's write-back on a thread of its own:
// handing pages over can wait for the file system and the device's queue, which the
// writer that finished them need not do. Each range comes with a description of its file
// of its own, so neither the file's lifetime nor its lock depends on this thread.
//
// A range waits a moment first: a storage that goes right after its run (a process that
// imports and ends, a batch step's intermediate) would otherwise have the disk write
// what is thrown away, and its end wait for those writes and for the file system to
// free their blocks. It waits on while its file is appended to (the next track of a CD
// read into the same storage): the file system's block allocation in the write-back
// held those appends up for tens of milliseconds each time.
class WritebackStarter {
public:
    static constexpr auto kDelay = std::chrono::milliseconds(250);

    static WritebackStarter& Get() {
        static std::once_flag once;
        std::call_once(once, [] {
            starter.store(new WritebackStarter);  // never destroyed: files may outlive every static object
            // A forked child starts with no thread and nothing to hand over.
            pthread_atfork(nullptr, nullptr, [] { starter.store(new WritebackStarter); });
        });
        return *starter.load();
    }

    // A file went: its waiting ranges are dropped now rather than when they are due,
    // so its descriptors do not keep it alive.
    static void Forget() {
        if (WritebackStarter* s = starter.load()) {
            std::lock_guard lock(s->mutex_);
            s->wake_.notify_one();
        }
    }

    void Add(int fd, std::int64_t from, std::int64_t to, std::shared_ptr<const std::atomic<bool>> live,
             std::shared_ptr<const std::atomic<std::int64_t>> appendedAt) {
        std::lock_guard lock(mutex_);
        due_.push_back({fd, from, to, std::move(live), std::move(appendedAt), std::chrono::steady_clock::now() + kDelay});
        if (!running_) {
            running_ = true;
            std::thread([this] { Run(); }).detach();
        }
        wake_.notify_one();
    }

private:
    struct Range {
        int fd;
        std::int64_t from, to;
        std::shared_ptr<const std::atomic<bool>> live;  // false once the file went
        std::shared_ptr<const std::atomic<std::int64_t>> appendedAt;  // the file's last append, steady clock ticks
        std::chrono::steady_clock::time_point due;
    };
    // Handed over a piece at a time, so that a file that goes meanwhile is not written
    // on for nothing.
    static constexpr std::int64_t kPiece = std::int64_t(8) << 20;

    [[noreturn]] void Run() {
        for (;;) {
            std::optional<Range> r;
            // Closed outside the lock: the last close of a file that went frees its pages,
            // which adders and destructors need not wait for.
            std::vector<int> gone;
            {
                std::unique_lock lock(mutex_);
                for (;;) {
                    std::erase_if(due_, [&gone](const Range& d) {
                        if (d.live->load()) return false;
                        gone.push_back(d.fd);
                        return true;
                    });
                    for (Range& d : due_) {
                        const std::chrono::steady_clock::time_point appended{
                            std::chrono::steady_clock::duration(d.appendedAt->load(std::memory_order_relaxed))};
                        d.due = std::max(d.due, appended + kDelay);
                    }
                    const auto next = std::min_element(due_.begin(), due_.end(),
                                                       [](const Range& a, const Range& b) { return a.due < b.due; });
                    if (next != due_.end() && next->due <= std::chrono::steady_clock::now()) {
                        r = std::move(*next);
                        due_.erase(next);
                        break;
                    }
                    if (!gone.empty()) break;
                    if (due_.empty())
                        wake_.wait(lock);
                    else
                        wake_.wait_until(lock, next->due);
                }
            }
            for (int fd : gone) close(fd);
            if (!r) continue;
            // Only started, never waited for: durability is what the syncs are for.
            for (std::int64_t at = r->from; at < r->to && r->live->load(); at += kPiece) {
                const std::int64_t n = std::min(kPiece, r->to - at);
                while (sync_file_range(r->fd, at, n, SYNC_FILE_RANGE_WRITE) != 0 && errno == EINTR) {}
            }
            close(r->fd);
        }
    }

    static inline std::atomic<WritebackStarter*> starter{nullptr};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Range> due_;
    bool running_ = false;
};

// Gives large parts of the temporary files back to the file system on a thread of its
// own: a hole punched into gigabytes of a file, or the last close of such a file once
// its name went, takes the file system a second and more (its blocks, the pages it has
// cached), which closing a document need not wait for. A hole of less than kLeast is
// punched at once: it costs less than the hand-over, and its room is back when the caller
// goes on. Every last close of a deleted file comes here: beside a busy disk even a small
// one waits for the file system's journal, for seconds.
// A file's name is deleted before its descriptors come here, so a crash meanwhile
// leaves nothing for a recovery to offer; the clean shutdown waits until all is done.
class Releaser {
public:
    static constexpr std::int64_t kLeast = std::int64_t(8) << 20;
    static constexpr std::int64_t kSlice = std::int64_t(8) << 20;

    static Releaser& Get() {
        static std::once_flag once;
        std::call_once(once, [] {
            releaser.store(new Releaser);  // never destroyed: files may outlive every static object
            pthread_atfork(nullptr, nullptr, [] { releaser.store(new Releaser); });
        });
        return *releaser.load();
    }

    // Punches [offset, offset + bytes) of `fd` (a description of the file of the job's
    // own, closed after it), unless the file was deleted meanwhile: its last close frees it all.
    void Punch(int fd, std::int64_t offset, std::int64_t bytes, std::shared_ptr<const std::atomic<bool>> deleted) {
        Add(Job{fd, -1, -1, offset, bytes, std::move(deleted)});
    }
    void Close(int a, int b, int c) { Add(Job{a, b, c, 0, 0, nullptr}); }

    // Returns once everything handed over before is done.
    void Wait() {
        std::unique_lock lock(mutex_);
        const std::uint64_t until = added_;
        idle_.wait(lock, [&] { return done_ >= until; });
    }

private:
    struct Job {
        int fd, more, most;  // closed after the job; -1 for none
        std::int64_t offset, bytes;
        std::shared_ptr<const std::atomic<bool>> deleted;  // null: a close only
    };

    void Add(Job job) {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        ++added_;
        if (!running_) {
            running_ = true;
            std::thread([this] { Run(); }).detach();
        }
        wake_.notify_one();
    }

    [[noreturn]] void Run() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // A slice at a time: a punch holds the file's lock, which deleting its name
            // waits for, and a closing document deletes the file right after its last
            // hole was handed over (2.4 s under load for the whole of a 4-hour file).
            if (job.deleted)
                for (std::int64_t at = job.offset, end = job.offset + job.bytes; at < end && !job.deleted->load();) {
                    const std::int64_t n = std::min(kSlice, end - at);
                    if (fallocate(job.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, at, n) == 0) at += n;
                    else if (errno != EINTR) break;
                }
            for (int fd : {job.fd, job.more, job.most})
                if (fd >= 0) close(fd);
            std::lock_guard lock(mutex_);
            ++done_;
            idle_.notify_all();
        }
    }

    static inline std::atomic<Releaser*> releaser{nullptr};
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<Job> jobs_;
    std::uint64_t added_ = 0, done_ = 0;
    bool running_ = false;
};

}  // namespace

void CloseDeletedFileLater(int fd) {
    if (fd >= 0) Releaser::Get().Close(fd, -1, -1);
}

StorageFile::~StorageFile() {
    live_->store(false);
    WritebackStarter::Forget();
    if (!recovered_) Unlink();
    // A deleted file is freed by its last close, which beside a busy disk waits for the file
    // system's journal however small the file is.
    if (deleted_->load()) {
        Releaser::Get().Close(audioFd_, peaksFd_, syncFd_);
        return;
    }
    if (audioFd_ >= 0) close(audioFd_);
    if (peaksFd_ >= 0) close(peaksFd_);
    if (syncFd_ >= 0) close(syncFd_);
}

void StorageFile::StartWriteback() {
    std::int64_t from, to;
    {
        std::lock_guard lock(mutex_);
        if (recovered_ || audioFd_ < 0 || audioEnd_ - writebackFrom_ < kWritebackLeast) return;
        from = writebackFrom_;
        to = audioEnd_;
        // The last page again next time: a later append fills it up.
        writebackFrom_ = audioEnd_ & ~std::int64_t(4095);
    }
    const int fd = open(("/proc/self/fd/" + std::to_string(audioFd_)).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) WritebackStarter::Get().Add(fd, from, to, live_, appendedAt_);
}

std::int64_t StorageFile::AppendPeaks(const void* data, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    if (recovered_ || peaksFd_ < 0) return -1;
    if (!WriteAllAt(peaksFd_, data, bytes, peaksEnd_)) {
        while (ftruncate(peaksFd_, peaksEnd_) != 0 && errno == EINTR) {}
        return -1;
    }
    std::int64_t at = peaksEnd_;
    peaksEnd_ += std::int64_t(bytes);
    return at;
}

// Where the file system cannot make holes the bytes stay; the writer starts a new
// file once nothing refers to the old one.
void StorageFile::Punch(int fd, std::int64_t offset, std::int64_t bytes) {
    if (recovered_ || fd < 0 || bytes <= 0 || offset < std::int64_t(file::kFileHeaderBytes)) return;
    if (bytes >= Releaser::kLeast) {
        if (const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0); own >= 0) {
            Releaser::Get().Punch(own, offset, bytes, deleted_);
            return;
        }
    }
    while (fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset, bytes) != 0 && errno == EINTR) {}
}

void StorageFile::DiscardAudio(std::int64_t offset, std::int64_t bytes) { Punch(audioFd_, offset, bytes); }

void StorageFile::DiscardPeaks(std::int64_t offset, std::int64_t bytes) { Punch(peaksFd_, offset, bytes); }

bool StorageFile::SyncAudio() {
    if (recovered_ || audioFd_ < 0) return true;
    std::lock_guard sync(syncMutex_);
    std::int64_t end;
    {
        std::lock_guard lock(mutex_);
        end = audioEnd_;
    }
    if (end <= syncedEnd_.load()) return true;
    int rc;
    while ((rc = fdatasync(audioFd_)) != 0 && errno == EINTR) {}
    if (rc != 0) return false;
    AddSynced(0, end);
    return true;
}

void StorageFile::AddSynced(std::int64_t from, std::int64_t end) {
    if (end <= from) return;
    std::lock_guard lock(mutex_);
    synced_.emplace_back(from, end);
    std::sort(synced_.begin(), synced_.end());
    std::vector<std::pair<std::int64_t, std::int64_t>> merged;
    for (const auto& r : synced_) {
        if (!merged.empty() && r.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    synced_ = std::move(merged);
    if (synced_.front().first == 0) syncedEnd_.store(synced_.front().second);
}

std::vector<std::pair<std::int64_t, std::int64_t>> StorageFile::DurableAudioRanges() const {
    std::lock_guard lock(mutex_);
    return synced_;
}

namespace {

enum class RangeSync { Done, Failed, Unsupported };

// One datasync of bytes [offset, offset + length] of `fd` through a ring of its own:
// the only system call that syncs a part of a file with the metadata it needs
// (fdatasync writes every dirty page of the file first). Unsupported where io_uring
// or its fsync are not there or not allowed.
RangeSync DataSyncRange(int fd, std::uint64_t offset, std::uint32_t length) {
    io_uring_params p{};
    const int ring = int(syscall(__NR_io_uring_setup, 1, &p));
    if (ring < 0) return RangeSync::Unsupported;
    const std::size_t sqBytes = p.sq_off.array + p.sq_entries * sizeof(unsigned);
    const std::size_t cqBytes = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
    const bool single = (p.features & IORING_FEAT_SINGLE_MMAP) != 0;
    const std::size_t sqMap = single ? std::max(sqBytes, cqBytes) : sqBytes;
    const std::size_t sqeBytes = p.sq_entries * sizeof(io_uring_sqe);
    auto map = [ring](std::size_t bytes, off_t what) {
        void* m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring, what);
        return m == MAP_FAILED ? nullptr : static_cast<unsigned char*>(m);
    };
    unsigned char* sq = map(sqMap, IORING_OFF_SQ_RING);
    unsigned char* cq = single ? sq : map(cqBytes, IORING_OFF_CQ_RING);
    auto* sqes = reinterpret_cast<io_uring_sqe*>(map(sqeBytes, IORING_OFF_SQES));
    RangeSync result = RangeSync::Unsupported;
    if (sq && cq && sqes) {
        io_uring_sqe& e = sqes[0];
        std::memset(&e, 0, sizeof e);
        e.opcode = IORING_OP_FSYNC;
        e.fd = fd;
        e.off = offset;
        e.len = length;
        e.fsync_flags = IORING_FSYNC_DATASYNC;
        auto* sqTail = reinterpret_cast<unsigned*>(sq + p.sq_off.tail);
        auto* sqHead = reinterpret_cast<unsigned*>(sq + p.sq_off.head);
        const unsigned tail = *sqTail;
        const unsigned sqMask = *reinterpret_cast<unsigned*>(sq + p.sq_off.ring_mask);
        reinterpret_cast<unsigned*>(sq + p.sq_off.array)[tail & sqMask] = 0;
        __atomic_store_n(sqTail, tail + 1, __ATOMIC_RELEASE);
        auto* cqHead = reinterpret_cast<unsigned*>(cq + p.cq_off.head);
        auto* cqTail = reinterpret_cast<unsigned*>(cq + p.cq_off.tail);
        const unsigned cqMask = *reinterpret_cast<unsigned*>(cq + p.cq_off.ring_mask);
        for (;;) {
            const unsigned head = *cqHead;
            if (head != __atomic_load_n(cqTail, __ATOMIC_ACQUIRE)) {
                const int res = reinterpret_cast<io_uring_cqe*>(cq + p.cq_off.cqes)[head & cqMask].res;
                errno = -res;
                result = res == 0                                                  ? RangeSync::Done
                         : res == -EINVAL || res == -EOPNOTSUPP || res == -EPERM ? RangeSync::Unsupported
                                                                                  : RangeSync::Failed;
                break;
            }
            const unsigned unsent =
                __atomic_load_n(sqTail, __ATOMIC_ACQUIRE) - __atomic_load_n(sqHead, __ATOMIC_ACQUIRE);
            if (syscall(__NR_io_uring_enter, ring, unsent, 1, IORING_ENTER_GETEVENTS, nullptr, 0) < 0 && errno != EINTR)
                break;  // not allowed here: unsupported
        }
    }
    if (sqes) munmap(sqes, sqeBytes);
    if (cq && cq != sq) munmap(cq, cqBytes);
    if (sq) munmap(sq, sqMap);
    close(ring);
    return result;
}

}  // namespace

bool StorageFile::AudioRangeDurable(std::int64_t from, std::int64_t end) const {
    if (recovered_ || audioFd_ < 0) return true;
    std::lock_guard lock(mutex_);
    end = std::min(end, audioEnd_);
    const std::int64_t header = std::min<std::int64_t>(std::int64_t(file::kFileHeaderBytes), audioEnd_);
    for (auto [a, b] : {std::pair{std::int64_t(0), header}, std::pair{std::max<std::int64_t>(from, 0), end}}) {
        for (const auto& [s, e] : synced_) {
            if (a >= b || s > a) break;
            a = std::max(a, e);
        }
        if (a < b) return false;
    }
    return true;
}

bool StorageFile::SyncAudioRange(std::int64_t from, std::int64_t end) {
    if (recovered_ || audioFd_ < 0) return true;
    {
        std::lock_guard sync(syncMutex_);
        // What of the header and of [from, end) is not durable yet.
        std::vector<std::pair<std::int64_t, std::int64_t>> gaps;
        {
            std::lock_guard lock(mutex_);
            end = std::min(end, audioEnd_);
            from = std::max<std::int64_t>(from, 0);
            const std::int64_t header = std::min<std::int64_t>(std::int64_t(file::kFileHeaderBytes), audioEnd_);
            for (auto [a, b] : {std::pair{std::int64_t(0), header}, std::pair{from, end}}) {
                for (const auto& [s, e] : synced_) {
                    if (a >= b || s >= b) break;
                    if (e <= a) continue;
                    if (s > a) gaps.emplace_back(a, s);
                    a = std::max(a, e);
                }
                if (a < b) gaps.emplace_back(a, b);
            }
        }
        if (gaps.empty()) return true;
        // The ring's request outlives a killed process until the disk is done: through a
        // description of the file of its own, the lock goes with the process as it should.
        if (syncFd_ < 0) syncFd_ = open(("/proc/self/fd/" + std::to_string(audioFd_)).c_str(), O_RDONLY | O_CLOEXEC);
        if (syncFd_ < 0) syncFd_ = open(audioPath_.c_str(), O_RDONLY | O_CLOEXEC);
        // Ranges of at most 1 GiB: the ring's length is 32 bits.
        constexpr std::int64_t kMost = std::int64_t(1) << 30;
        RangeSync r = syncFd_ >= 0 ? RangeSync::Done : RangeSync::Unsupported;
        for (auto [a, b] : gaps) {
            while (a < b && r == RangeSync::Done) {
                const std::int64_t n = std::min(kMost, b - a);
                while ((r = DataSyncRange(syncFd_, std::uint64_t(a), std::uint32_t(n))) == RangeSync::Failed &&
                       errno == EINTR) {}
                if (r == RangeSync::Done) {
                    AddSynced(a, a + n);
                    a += n;
                }
            }
        }
        if (r == RangeSync::Done) return true;
        if (r == RangeSync::Failed) return false;
    }
    return SyncAudio();  // the whole file, then
}

std::int64_t StorageFile::DurableAudioEnd() const { return syncedEnd_.load(); }

std::int64_t StorageFile::SkipZeros(std::int64_t offset) const {
    unsigned char buffer[65536];
    for (;;) {
        const off_t data = lseek(audioFd_, offset, SEEK_DATA);
        if (data < 0 && errno == ENXIO) return -1;  // only a hole up to the end
        if (data >= 0) offset = data;  // else no hole support: read on from here
        ssize_t n;
        while ((n = pread(audioFd_, buffer, sizeof buffer, offset)) < 0 && errno == EINTR) {}
        if (n <= 0) return -1;
        for (ssize_t i = 0; i < n; ++i)
            if (buffer[i] != 0) return offset + i;
        offset += n;
    }
}

void StorageFile::Adopt() {
    if (!recovered_ || adopted_.exchange(true)) return;
    Registry& r = Files();
    std::lock_guard lock(r.mutex);
    for (auto& w : r.live) {
        if (auto f = w.lock(); f.get() == this) {
            r.adopted.push_back(std::move(f));
            break;
        }
    }
}

void StorageFile::Unlink() {
    if (unlinked_.exchange(true)) return;
    // First, so that a hole being punched stops and lets the names go.
    deleted_->store(true);
    if (!audioPath_.empty()) unlink(audioPath_.c_str());
    if (!peaksPath_.empty()) unlink(peaksPath_.c_str());
}

bool ReadLeftoverPurpose(const std::string& audioPath, file::Purpose* purpose) {
    int fd = open(audioPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = open(audioPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char buf[file::kFileHeaderBytes];
    const bool read = MoveAllAt(pread, fd, buf, sizeof buf, 0);
    close(fd);
    file::FileHeader h;
    if (!read || !file::ReadFileHeader(buf, false, &h)) return false;
    *purpose = h.purpose;
    return true;
}

HRESULT ShutdownStorageFiles() { return ShutdownStorageFilesExcept({}); }

HRESULT ShutdownStorageFilesExcept(const std::vector<std::string>& keep) {
    std::vector<std::shared_ptr<StorageFile>> doomed;
    {
        Registry& r = Files();
        std::lock_guard lock(r.mutex);
        for (auto& w : r.live)
            if (auto f = w.lock(); f && !f->IsRecovered()) doomed.push_back(std::move(f));
        for (auto& f : r.adopted) doomed.push_back(f);
        r.adopted.clear();
    }
    for (auto& f : doomed) {
        if (std::find(keep.begin(), keep.end(), f->AudioPath()) != keep.end())
            f->Keep();
        else
            f->Unlink();
    }
    doomed.clear();
    // What files that went earlier handed over is given back before the program ends.
    Releaser::Get().Wait();
    return S_OK;
}

}  // namespace sonorith
