// One temporary audio file and its companion peak file.
//
// A live file is created by this process, holds an exclusive advisory lock for its
// whole life (so another instance's recovery leaves it alone) and is deleted when the
// last reference goes or at clean shutdown. A leftover file opened for recovery is
// only read; it is deleted at clean shutdown when it was adopted, and never otherwise.
//
// The bytes of blocks that nothing refers to any more are given back to the file
// system (a hole) while the file lives; holes read as zeros, and no live block ever
// moves.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/ComTypes.h"
#include "sonorith/core/FileFormat.h"

namespace sonorith {

class StorageFile {
public:
    // New "sonavelle_audio_<pid>_<n>.tmp" / "sonavelle_peaks_<pid>_<n>.tmp" in `folder`
    // (ending with "/"), never replacing an existing file; its header says what it is for.
    static HRESULT Create(const std::string& folder, file::Purpose purpose, std::shared_ptr<StorageFile>* out);
    // A leftover audio file, read-only. Refused when another process holds it.
    static HRESULT OpenLeftover(const std::string& audioPath, std::shared_ptr<StorageFile>* out);
    ~StorageFile();
    StorageFile(const StorageFile&) = delete;
    StorageFile& operator=(const StorageFile&) = delete;

    const std::string& AudioPath() const { return audioPath_; }
    std::uint64_t FileId() const { return fileId_; }
    bool IsRecovered() const { return recovered_; }
    file::Purpose Purpose() const { return purpose_; }

    bool ReadAt(void* buffer, std::size_t bytes, std::int64_t offset) const;
    // Appends to the audio file; the offset written at, or -1 (nothing counted then)
    // with the reason in *error.
    std::int64_t AppendAudio(const void* data, std::size_t bytes, HRESULT* error);
    // Appends to the peak file; the offset written at, or -1.
    std::int64_t AppendPeaks(const void* data, std::size_t bytes);
    // Gives [offset, offset + bytes) of a file back to the file system, where it
    // can make holes; elsewhere the bytes stay until the file goes. Never on a
    // recovered file.
    void DiscardAudio(std::int64_t offset, std::int64_t bytes);
    void DiscardPeaks(std::int64_t offset, std::int64_t bytes);
    // Durability of what was appended to the audio file so far; false when the disk
    // refused it. Cheap when nothing was appended since the last sync.
    bool SyncAudio();
    // The same for the bytes before `end` only, where the system can sync a part of a
    // file: what another session appends meanwhile is not waited for.
    bool SyncAudioUpTo(std::int64_t end) { return SyncAudioRange(0, end); }
    // The same for the bytes [from, end) and the file's header: runs before them that are
    // kept elsewhere (an opened file's frames) are not waited for either.
    bool SyncAudioRange(std::int64_t from, std::int64_t end);
    // Whether SyncAudioRange(from, end) would find nothing left to wait for.
    bool AudioRangeDurable(std::int64_t from, std::int64_t end) const;
    // Has the disk start writing what was appended to the audio file since the last call,
    // without waiting for it: a sync that follows has little left to wait for.
    void StartWriteback();
    // How many bytes of the audio file are known to be durable from its start on, and
    // every range of it known to be, in order.
    std::int64_t DurableAudioEnd() const;
    std::vector<std::pair<std::int64_t, std::int64_t>> DurableAudioRanges() const;
    // The first byte at or after `offset` of the audio file that is not zero,
    // jumping over holes; -1 when only zeros follow.
    std::int64_t SkipZeros(std::int64_t offset) const;
    std::uint64_t NextSequence() { return sequence_.fetch_add(1); }
    std::uint32_t NextSession() { return session_.fetch_add(1); }

    // A recovered file whose audio went into a live wave: kept (and locked) until
    // clean shutdown, then deleted with its peak file.
    void Adopt();
    // For a recovered file: the companion peak file that goes with it on adoption.
    void SetCompanionPeaks(const std::string& path) { peaksPath_ = path; }
    // Deletes both files from disk (once); open descriptors stay readable.
    void Unlink();
    // The files stay on disk for good: Unlink does nothing any more.
    void Keep() { unlinked_ = true; }
    // Whether the last reference's going frees the whole file (deleted already, or deleted
    // then): what is given back of it before is given back twice.
    bool FreedWithLastReference() const { return !recovered_ && (!unlinked_ || deleted_->load()); }

private:
    StorageFile() = default;
    // Gives a range of a file back (a large one on the releasing thread).
    void Punch(int fd, std::int64_t offset, std::int64_t bytes);
    std::string audioPath_, peaksPath_;
    int audioFd_ = -1, peaksFd_ = -1;
    bool recovered_ = false;
    std::atomic<bool> adopted_{false};
    std::atomic<bool> unlinked_{false};
    std::uint64_t fileId_ = 0;
    file::Purpose purpose_ = file::Purpose::Unmarked;
    mutable std::mutex mutex_;
    std::int64_t audioEnd_ = 0, peaksEnd_ = 0;
    // The audio file's bytes before this were handed to the disk's write-back.
    std::int64_t writebackFrom_ = 0;
    // Less is left to the system: its own write-back takes it soon enough.
    static constexpr std::int64_t kWritebackLeast = std::int64_t(1) << 20;
    std::shared_ptr<std::atomic<bool>> live_ = std::make_shared<std::atomic<bool>>(true);  // false from the destructor on
    // True once Unlink deleted the names: what is handed over for a hole need not be punched.
    std::shared_ptr<std::atomic<bool>> deleted_ = std::make_shared<std::atomic<bool>>(false);
    // When the audio file was last appended to (steady clock ticks): its write-back waits
    // until the appends have paused.
    std::shared_ptr<std::atomic<std::int64_t>> appendedAt_ = std::make_shared<std::atomic<std::int64_t>>(0);
    std::mutex syncMutex_;  // one sync at a time; never held with mutex_ waiting on it
    // The audio file opened once more, unlocked, for ranged syncs: a sync the system
    // finishes after a killed process is gone holds this one, never the lock.
    int syncFd_ = -1;
    std::atomic<std::int64_t> syncedEnd_{0};
    // The durable ranges, merged and in order; under mutex_.
    std::vector<std::pair<std::int64_t, std::int64_t>> synced_;
    void AddSynced(std::int64_t from, std::int64_t end);
    std::atomic<std::uint64_t> sequence_{0};
    std::atomic<std::uint32_t> session_{0};
};

// The last close of a file whose name was deleted, on the thread that gives storage back:
// beside a busy disk the file system can hold such a close for seconds while it commits.
void CloseDeletedFileLater(int fd);

// Deletes every file of this process (live and adopted). Safe to call more than once.
HRESULT ShutdownStorageFiles();
// The same, except for the audio files named in `keep` (with their peak files): they
// stay on disk for a later recovery, also when the last reference to them goes.
HRESULT ShutdownStorageFilesExcept(const std::vector<std::string>& keep);
// What a leftover audio file says it is for; false when its header cannot be read.
bool ReadLeftoverPurpose(const std::string& audioPath, file::Purpose* purpose);

}  // namespace sonorith
