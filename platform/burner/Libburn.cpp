/*
 * Drives CD burners through libburn. StartLibburn hands out one shared LibburnLibrary per process,
 * and LibburnDevices turns scanned or address-grabbed drives into LibburnDevice objects, cached by
 * address in that library. StartWriting builds a LibburnJob whose tracks pull their bytes through
 * RingSource callbacks from a SectorRing that the caller fills with Reserve and Commit. libburn
 * writes on a thread of its own; a watcher thread waits for the drive to go idle and stops the
 * ring. FinishWriting ends the input, joins the watcher and takes the drive's verdict. Each device
 * holds the library through a shared_ptr, so the destructor's burn_finish runs only once the last
 * holder has gone.
 */
#include "platform/burner/Libburn.h"

#include <libburn/libburn.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/win/Text.h"

namespace burner {

using namespace burn;

// libburn keeps one state per process: started once, finished after the last user, with the
// drives of one scan kept until then (a second scan refuses while drives of the first live).
class LibburnLibrary {
public:
    LibburnLibrary() {
        // A failed initialization leaves started false: StartLibburn then deletes the object, and
        // the destructor skips burn_finish.
        started = burn_initialize() != 0;
        if (started) {
            // Messages are queued for LastErrorText, never printed.
            burn_msgs_set_severities(const_cast<char*>("SORRY"), const_cast<char*>("NEVER"), const_cast<char*>("libburn: "));
        }
    }
    ~LibburnLibrary() {
        // The scan's drive list is freed before burn_finish, while libburn still runs; devices
        // built from the scan borrow entries of this array.
        if (scanned)
            burn_drive_info_free(scanned);
        if (started)
            burn_finish();
    }

    // Empties the queue of messages of severity SORRY or worse; the first of them, which
    // names the cause (later ones tell that the run failed).
    std::pair<int, std::string> TakeFailure() {
        std::lock_guard lock(messages);
        int code = 0, osErrno = 0;
        std::string text;
        std::vector<char> message(BURN_MSGS_MESSAGE_LEN), severity(80);
        // burn_msgs_obtain gives a positive result for each message it dequeues, so the loop
        // drains the whole queue and nothing lingers for the next call; only the first message
        // sets code and text, e.g. messages A then B yield A's code and text.
        for (int c = 0; burn_msgs_obtain(const_cast<char*>("SORRY"), &c, message.data(), &osErrno, severity.data()) > 0;) {
            if (text.empty()) {
                code = c;
                text = message.data();
            }
        }
        return {code, text};
    }

    bool started = false;
    std::mutex mutex;     // scanning and the address table
    std::mutex messages;  // the message queue
    // The result of the single burn_drive_scan, scannedCount entries long, kept until the library
    // ends.
    burn_drive_info* scanned = nullptr;
    unsigned scannedCount = 0;
    // Set after the scan loop has ended, so later calls with scan reuse the list instead of
    // scanning again.
    bool scanDone = false;
    // Weak, so a device ends with its last user, and a later LibburnDevices call for the same
    // address makes a new one.
    std::map<std::string, std::weak_ptr<Device>> devices;  // by address
};

namespace {
std::mutex libburnStartMutex;  // a start never runs beside the finish of the one before
}  // namespace

std::shared_ptr<LibburnLibrary> StartLibburn() {
    // Weak: it keeps no library alive and only finds the one some caller still holds.
    static std::weak_ptr<LibburnLibrary> current;
    std::lock_guard lock(libburnStartMutex);
    if (auto library = current.lock())
        return library;
    auto* started = new LibburnLibrary;
    if (!started->started) {
        delete started;
        return nullptr;
    }
    // The deleter takes the same mutex as StartLibburn, so the destruction (burn_finish) and a
    // start hold it in turn.
    std::shared_ptr<LibburnLibrary> library(started, [](LibburnLibrary* finished) {
        std::lock_guard finishing(libburnStartMutex);
        delete finished;
    });
    current = library;
    return library;
}

namespace {

// A track's source: reads its pause and audio, `size` bytes, from the ring.
struct RingSource {
    SectorRing* ring;
    // Bytes the track must deliver, pause plus audio, in whole sectors of kSectorBytes.
    off_t size;
    // Set by libburn through set_size; once nonzero it replaces size as the reported length.
    off_t fixedSize = 0;
    // Bytes handed out so far; reads stop once this reaches size.
    off_t delivered = 0;
};

int RingSourceRead(burn_source* source, unsigned char* buffer, int size) {
    auto* data = static_cast<RingSource*>(source->data);
    const off_t left = data->size - data->delivered;
    if (left <= 0 || size <= 0)
        return 0;
    // Each read is capped at the track's remaining bytes, so a track never takes the next track's
    // data from the shared ring; e.g. size 4704, delivered 2352, request 4096 asks the ring for
    // 2352.
    const long n = data->ring->Read(buffer, size_t(std::min<off_t>(size, left)));
    // The ring gives -1 once stopped; passing it on makes libburn's read of the track fail.
    if (n < 0)
        return -1;
    data->delivered += n;
    return int(n);
}

off_t RingSourceSize(burn_source* source) {
    auto* data = static_cast<RingSource*>(source->data);
    return data->fixedSize > 0 ? data->fixedSize : data->size;
}

int RingSourceSetSize(burn_source* source, off_t size) {
    static_cast<RingSource*>(source->data)->fixedSize = size;
    return 1;
}

void RingSourceFree(burn_source* source) { delete static_cast<RingSource*>(source->data); }

// The drive stopped reading: a writer waiting for room must not wait for ever.
int RingSourceCancel(burn_source* source) {
    static_cast<RingSource*>(source->data)->ring->Stop();
    return 1;
}

burn_source* NewRingSource(SectorRing& ring, off_t size) {
    // calloc zeroes the struct, so every field not set below is null or 0.
    auto* source = static_cast<burn_source*>(calloc(1, sizeof(burn_source)));
    if (!source)
        return nullptr;
    // This single reference belongs to the job and is dropped by burn_source_free in ~LibburnJob,
    // which calls RingSourceFree when it is the last.
    source->refcount = 1;
    source->read = nullptr;
    // With version 1 libburn uses read_xt and the cancel hook; read stays null.
    source->version = 1;
    source->read_xt = RingSourceRead;
    source->cancel = RingSourceCancel;
    source->get_size = RingSourceSize;
    source->set_size = RingSourceSetSize;
    source->free_data = RingSourceFree;
    source->data = new RingSource{&ring, size};
    return source;
}

}  // namespace

LibburnJob::LibburnJob(const DiscLayout& layout, SectorRing& ring) {
    disc_ = burn_disc_create();
    burn_session* session = burn_session_create();
    burn_disc_add_session(disc_, session, BURN_POS_END);
    // Every track's source reads the same ring in turn, so the ring must carry the tracks' sectors
    // in layout order.
    for (const LayoutTrack& t : layout.tracks) {
        burn_track* track = burn_track_create();
        // Audio data with no offset or tail; the 1 asks libburn to pad a short source to whole
        // sectors.
        burn_track_define_data(track, 0, 0, 1, BURN_AUDIO);
        Track settings{};
        // Sectors between the track's start and its audio; e.g. start 1000 and audioStart 1150
        // give 150, so index 0 at 0 and index 1 at 150; with 0, only index 1 at 0.
        const int32_t pause = t.audioStart - t.start;
        if (pause > 0)
            settings.indexes.push_back({0, 0});
        settings.indexes.push_back({1, pause});
        int number = 2;
        // Further indexes are numbered from 2 and made relative to the track start; e.g. a layout
        // index at 5000 in a track starting at 1000 becomes {2, 4000}.
        for (int32_t sector : t.indexes)
            settings.indexes.push_back({number++, sector - t.start});
        for (const Index& index : settings.indexes)
            burn_track_set_index(track, index.number, unsigned(index.sector), 0);
        // The source covers pause and audio: e.g. start 1000 and end 23050 give 22050 sectors of
        // kSectorBytes each.
        burn_source* source = NewRingSource(ring, off_t(t.end - t.start) * kSectorBytes);
        burn_track_set_source(track, source);
        sources_.push_back(source);
        burn_session_add_track(session, track, BURN_POS_END);
        // Read once the source is attached and the track added, so it is libburn's own count for
        // that source.
        settings.sourceSectors = burn_track_get_sectors(track);
        tracks_.push_back(std::move(settings));
        // Drops this function's reference; the session added the track and keeps it, as the disc
        // keeps the session freed below.
        burn_track_free(track);
    }
    burn_session_free(session);
}

LibburnJob::~LibburnJob() {
    // The disc goes first, dropping its tracks' holds on the sources; then the job's own reference
    // on each source is released.
    burn_disc_free(disc_);
    for (burn_source* source : sources_)
        burn_source_free(source);
}

namespace {

// The writer-to-drive ring holds this many sectors of kSectorBytes each.
constexpr int kLibburnRingSectors = 1024;
constexpr int kLibburnError = 0x7fff0001;  // a refusal libburn gave no number for

// A fixed-size field padded with spaces (and perhaps ended by a NUL).
std::string Trimmed(const char* text, size_t size) { return std::string(win::TrimEnd(std::string_view(text, strnlen(text, size)), " ")); }

// One libburn drive. mutex_ guards the drive calls; writing_, erasing_ and progress_ are atomic,
// so queries can answer at once while a finishing write holds the lock or an erase is waited on.
class LibburnDevice final : public Device {
public:
    // `infos` is owned (a drive grabbed by address) or borrowed from the library's scan.
    LibburnDevice(std::shared_ptr<LibburnLibrary> library, burn_drive_info* infos, bool owned, bool grabbed, std::string address)
        : library_(std::move(library)), infos_(infos), owned_(owned), grabbed_(grabbed), address_(std::move(address)) {
        const int role = burn_drive_get_drive_role(Drive());
        // Role 1 is a real drive, judged by its CD-R and CD-RW write abilities; roles 2, 3 and 5
        // are libburn's file-backed drives that can be written.
        recorder_ = role == 1 ? infos_->write_cdr || infos_->write_cdrw : role == 2 || role == 3 || role == 5;
        description_ = Trimmed(infos_->vendor, sizeof infos_->vendor);
        const std::string product = Trimmed(infos_->product, sizeof infos_->product);
        if (!product.empty())
            description_ += (description_.empty() ? "" : " ") + product;
        // E.g. vendor "V", product "P" and address "/dev/sr0" give "V P (/dev/sr0)"; with both
        // fields blank only the address remains.
        description_ = description_.empty() ? address_ : description_ + " (" + address_ + ")";
    }

    ~LibburnDevice() override {
        std::lock_guard lock(mutex_);
        // Any job is ended first, so the drive is idle before release; infos_ borrowed from the
        // scan stay with the library.
        EndJob();
        if (grabbed_)
            burn_drive_release(Drive(), 0);
        if (owned_)
            burn_drive_info_free(infos_);
    }

    // Fixed for the drive: answered without the lock, which a finishing write holds.
    bool IsRecorder() override { return recorder_; }
    std::string Description() override { return description_; }
    std::vector<int> Speeds() override {
        // While a job runs the drive is left alone and the last list read is returned.
        if (writing_ || erasing_) {
            std::lock_guard cache(speedsMutex_);
            return speeds_;
        }
        std::lock_guard lock(mutex_);
        std::vector<int> speeds;
        if (!Grab())
            return speeds;
        burn_speed_descriptor* list = nullptr;
        if (burn_drive_get_speedlist(Drive(), &list) > 0) {
            for (burn_speed_descriptor* s = list; s; s = s->next)
                if (s->write_speed > 0)
                    speeds.push_back(s->write_speed);
            burn_drive_free_speedlist(&list);
        }
        if (speeds.empty() && burn_drive_get_write_speed(Drive()) > 0)
            speeds.push_back(burn_drive_get_write_speed(Drive()));
        // Fastest first and without duplicates: e.g. 1764, 7056, 1764 become 7056, 1764.
        std::sort(speeds.rbegin(), speeds.rend());
        speeds.erase(std::unique(speeds.begin(), speeds.end()), speeds.end());
        std::lock_guard cache(speedsMutex_);
        speeds_ = speeds;
        return speeds;
    }
    bool IsBusy() override {
        if (writing_ || erasing_)
            return true;
        std::lock_guard lock(mutex_);
        // An ungrabbed drive counts as idle, so it is not grabbed just to answer.
        return grabbed_ && burn_drive_get_status(Drive(), nullptr) != BURN_DRIVE_IDLE;
    }
    int32_t FreeBlocks() override {
        if (writing_ || erasing_)
            return 0;
        std::lock_guard lock(mutex_);
        if (!Grab() || DiscStatus() != BURN_DISC_BLANK)
            return 0;
        // Counted in 2048-byte blocks and clamped to int32; an ungrabbable drive or a disc that is
        // not blank answers 0.
        const off_t bytes = burn_disc_available_space(Drive(), nullptr);
        return int32_t(std::clamp<off_t>(bytes / 2048, 0, INT32_MAX));
    }
    void SetWriteSpeed(int kBps) override {
        std::lock_guard lock(mutex_);
        // Read speed 0 leaves it to libburn's default; only the write speed is chosen.
        if (Grab())
            burn_drive_set_speed(Drive(), 0, kBps);
    }
    void MediumControl(int action) override {
        std::lock_guard lock(mutex_);
        // Action 1 ejects only a grabbed, idle drive; action 0 grabs, which loads the tray; any
        // other value does nothing.
        if (action == 1 && grabbed_ && !writing_ && !erasing_) {
            burn_drive_release(Drive(), 1);  // eject; the next use grabs and loads again
            grabbed_ = false;
        } else if (action == 0) {
            Grab();
        }
    }
    // Writing is always session-at-once (see StartWriting), so the mode is ignored.
    void SetWriteMode(bool) override {}

    bool StartWriting(const DiscLayout& layout) override {
        std::lock_guard lock(mutex_);
        if (writing_ || erasing_)
            return Refuse(kLibburnError, "the drive is busy");
        if (!Grab())
            return Refuse(kLibburnError, "the drive cannot be opened");
        if (DiscStatus() != BURN_DISC_BLANK)
            return Refuse(kLibburnError, "no blank disc in the drive");
        library_->TakeFailure();  // what came before is not about this write
        {
            std::lock_guard ringLock(ringMutex_);
            // Made under ringMutex_, so Reserve, Commit and CancelWriting on other threads see
            // either no ring or this one.
            ring_ = std::make_shared<SectorRing>(kLibburnRingSectors);
        }
        job_ = std::make_unique<LibburnJob>(layout, *ring_);
        options_ = burn_write_opts_new(Drive());
        if (!options_) {
            EndJob();
            return Refuse(kLibburnError, "no write options");
        }
        burn_write_opts_set_write_type(options_, BURN_WRITE_SAO, BURN_BLOCK_SAO);
        burn_write_opts_set_simulate(options_, 0);
        burn_write_opts_set_underrun_proof(options_, 1);
        std::vector<char> reasons(BURN_REASONS_LEN, 0);
        // The final 1 keeps the precheck silent: its reasons come back in the buffer instead of
        // the message queue.
        if (burn_precheck_write(options_, job_->Disc(), reasons.data(), 1) <= 0) {
            std::string text = reasons.data();
            while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
                text.pop_back();
            EndJob();
            return Refuse(kLibburnError, text.empty() ? "the drive refused the disc" : text);
        }
        aborted_ = false;
        // Set before burn_disc_write, so Speeds, IsBusy and FreeBlocks stop touching the drive
        // once it starts.
        writing_ = true;
        burn_disc_write(options_, job_->Disc());
        // libburn writes on a thread of its own; when it ends early nobody reads the ring
        // any more, so the watcher stops it and a waiting writer wakes.
        watcher_ = std::thread([this, ring = ring_] {
            // The lambda holds its own reference to the ring, so Stop stays valid even after
            // EndJob has reset ring_.
            WaitIdle();
            ring->Stop();
        });
        return true;
    }
    int LastError() override {
        std::lock_guard lock(mutex_);
        return lastError_;
    }
    std::string LastErrorText() override {
        std::lock_guard lock(mutex_);
        return lastErrorText_;
    }

    bool Reserve(int sectors, Reservation& out) override {
        // Ring() instead of mutex_, so a writer filling the ring never waits behind FinishWriting;
        // with no job this returns false.
        auto ring = Ring();
        return ring && ring->Reserve(sectors, out);
    }
    void Commit(int sectors) override {
        if (auto ring = Ring())
            ring->Commit(sectors);
    }
    void CancelWriting() override {
        // Stopping the ring makes the sources' reads fail, which ends libburn's write; the watcher
        // then sees the drive idle.
        if (auto ring = Ring())
            ring->Stop();
    }
    bool FinishWriting() override {
        auto ring = Ring();
        if (!ring)
            return false;
        // Once the rest is read, each source's read gives 0 at its end.
        ring->EndInput();
        // The lead-out can take a minute on a real drive: wait without the lock.
        std::thread watcher;
        {
            std::lock_guard lock(mutex_);
            // Moved out under the lock and joined without it, so Repair can take the lock during
            // the lead-out.
            watcher = std::move(watcher_);
        }
        if (watcher.joinable())
            watcher.join();
        std::lock_guard lock(mutex_);
        const bool well = burn_drive_wrote_well(Drive()) == 1;
        if (!well) {
            // The first queued message of severity SORRY or worse becomes LastError and
            // LastErrorText, else kLibburnError with a stock text.
            auto [code, text] = library_->TakeFailure();
            Refuse(code ? code : kLibburnError, text.empty() ? "the write failed" : text);
        }
        writing_ = false;
        // After a Repair this is false even when the drive reports a good write.
        return well && !aborted_;
    }
    void Repair() override {
        std::lock_guard lock(mutex_);
        // Marks the run failed for FinishWriting, then cancels a running drive job and stops the
        // ring.
        aborted_ = true;
        if (grabbed_ && burn_drive_get_status(Drive(), nullptr) != BURN_DRIVE_IDLE)
            burn_drive_cancel(Drive());
        if (ring_)
            ring_->Stop();
    }
    void Close() override {
        std::lock_guard lock(mutex_);
        EndJob();
        if (grabbed_)
            burn_drive_re_assess(Drive(), 0);
    }

    bool IsErasable() override {
        if (writing_ || erasing_)
            return false;
        std::lock_guard lock(mutex_);
        // An empty tray is not erasable, whatever the drive can do.
        return Grab() && burn_disc_erasable(Drive()) && DiscStatus() != BURN_DISC_EMPTY;
    }
    bool Erase(bool quick) override {
        {
            std::lock_guard lock(mutex_);
            if (writing_ || erasing_)
                return Refuse(kLibburnError, "the drive is busy");
            if (!Grab() || !burn_disc_erasable(Drive()))
                return Refuse(kLibburnError, "the disc cannot be erased");
            progress_ = 0;
            // A blank disc counts as erased at once, with no drive job.
            if (DiscStatus() == BURN_DISC_BLANK) {
                progress_ = 100;
                return true;
            }
            library_->TakeFailure();
            erasing_ = true;
            // burn_disc_erase returns while the drive works; the lock is let go before WaitIdle so
            // EraseProgress and the other queries answer meanwhile.
            burn_disc_erase(Drive(), quick ? 1 : 0);
        }
        WaitIdle();
        std::lock_guard lock(mutex_);
        erasing_ = false;
        progress_ = 100;
        const bool well = burn_drive_wrote_well(Drive()) == 1;
        if (!well) {
            auto [code, text] = library_->TakeFailure();
            Refuse(code ? code : kLibburnError, text.empty() ? "the erase failed" : text);
        }
        // Re-assessed so DiscStatus reads the erased disc.
        burn_drive_re_assess(Drive(), 0);
        return well;
    }
    double EraseProgress() override { return progress_; }

private:
    burn_drive* Drive() const { return infos_->drive; }

    bool Grab() {
        // Grabbed once and remembered; a failed grab is tried again on the next call, and the 1
        // loads the tray.
        if (!grabbed_)
            grabbed_ = burn_drive_grab(Drive(), 1) == 1;
        return grabbed_;
    }

    burn_disc_status DiscStatus() {
        burn_disc_status status;
        // The status can read "changing" right after a load.
        for (int i = 0; (status = burn_disc_get_status(Drive())) == BURN_DISC_UNREADY && i < 50; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return status;
    }

    // Polls the drive until its job (write or erase) has ended, keeping the erase progress.
    void WaitIdle() {
        for (;;) {
            burn_progress progress{};
            const burn_drive_status status = burn_drive_get_status(Drive(), &progress);
            if (status == BURN_DRIVE_IDLE)
                return;
            if (erasing_ && progress.sectors > 0)
                progress_ = std::clamp(100.0 * progress.sector / progress.sectors, 0.0, 100.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Apart from the device's lock, which a finishing write holds for as long as the drive
    // takes: a cancel from another thread must get through at once.
    std::shared_ptr<SectorRing> Ring() {
        std::lock_guard lock(ringMutex_);
        return ring_;
    }

    // Records the error for LastError and LastErrorText and returns false, so callers can return
    // it directly; callers hold mutex_.
    bool Refuse(int error, std::string text) {
        lastError_ = error;
        lastErrorText_ = std::move(text);
        return false;
    }

    // Lets a running job end and frees it; the ring goes last, the sources read from it.
    void EndJob() {
        // Stopping the ring first makes pending source reads fail, so libburn's thread can end.
        if (ring_)
            ring_->Stop();
        // A write still running is cancelled so the watcher's WaitIdle returns and the join below
        // ends.
        if (writing_ && grabbed_ && burn_drive_get_status(Drive(), nullptr) != BURN_DRIVE_IDLE)
            burn_drive_cancel(Drive());
        if (watcher_.joinable())
            watcher_.join();
        writing_ = false;
        if (options_)
            burn_write_opts_free(options_);
        options_ = nullptr;
        job_.reset();
        // Reset under ringMutex_, so Ring() callers get either null or the old ring, which their
        // reference keeps alive.
        std::lock_guard ringLock(ringMutex_);
        ring_.reset();
    }

    std::shared_ptr<LibburnLibrary> library_;
    burn_drive_info* infos_;
    // True when infos_ came from a grab by address and is freed by this device.
    const bool owned_;
    // Whether this device holds the drive; drives taken from the scan start ungrabbed.
    bool grabbed_;
    const std::string address_;
    bool recorder_ = false;
    std::string description_;
    std::mutex speedsMutex_;
    // Guarded by speedsMutex_, not mutex_, so Speeds can answer while a job holds mutex_.
    std::vector<int> speeds_;  // the last read, for a drive at work
    std::mutex mutex_;
    std::atomic<bool> writing_{false}, erasing_{false};
    bool aborted_ = false;
    // Percent of the running erase, 0 to 100.
    std::atomic<double> progress_{0};
    int lastError_ = 0;
    std::string lastErrorText_;
    std::mutex ringMutex_;
    std::shared_ptr<SectorRing> ring_;
    std::unique_ptr<LibburnJob> job_;
    burn_write_opts* options_ = nullptr;
    std::thread watcher_;
};

std::string DriveAddress(burn_drive* drive) {
    char address[BURN_DRIVE_ADR_LEN] = {};
    // Empty when libburn gives no address; scanned drives without one get no device.
    return burn_drive_d_get_adr(drive, address) > 0 ? address : "";
}

}  // namespace

std::vector<std::shared_ptr<Device>> LibburnDevices(const std::shared_ptr<LibburnLibrary>& library,
                                                    const std::vector<std::string>& addresses, bool scan) {
    std::vector<std::shared_ptr<Device>> result;
    if (!library)
        return result;
    std::lock_guard lock(library->mutex);
    auto add = [&](const std::string& address, auto make) {
        // operator[] makes an empty slot for a new address; a live device there is reused, so one
        // drive never gets two devices, and a failed make leaves the slot empty and adds nothing.
        auto& slot = library->devices[address];
        auto device = slot.lock();
        if (!device) {
            device = make();
            slot = device;
        }
        // An address listed twice, or listed and also found by the scan, appears once.
        if (device && std::find(result.begin(), result.end(), device) == result.end())
            result.push_back(device);
    };
    // A scan refuses while drives grabbed by address live: it goes first.
    if (scan && !library->scanDone) {
        // Repeats every 10 ms while burn_drive_scan returns 0; any other result ends the loop, and
        // scanDone is set either way, so the scan is not tried again.
        while (burn_drive_scan(&library->scanned, &library->scannedCount) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        library->scanDone = true;
    }
    auto scannedAt = [&](const std::string& address) -> burn_drive_info* {
        for (unsigned i = 0; i < library->scannedCount; ++i)
            if (DriveAddress(library->scanned[i].drive) == address)
                return &library->scanned[i];
        return nullptr;
    };
    for (const std::string& address : addresses) {
        add(address, [&]() -> std::shared_ptr<Device> {
            // A listed address found in the scan reuses that borrowed info, ungrabbed.
            if (burn_drive_info* info = scannedAt(address))
                return std::make_shared<LibburnDevice>(library, info, false, false, address);
            burn_drive_info* infos = nullptr;
            std::string copy = address;
            // The copy gives libburn a writable string; the 1 loads the tray, and any result but 1
            // frees what came back and yields no device.
            if (burn_drive_scan_and_grab(&infos, copy.data(), 1) != 1) {
                if (infos)
                    burn_drive_info_free(infos);
                return nullptr;
            }
            return std::make_shared<LibburnDevice>(library, infos, true, true, address);
        });
    }
    if (scan) {
        // The scanned drives not listed are appended in scan order.
        for (unsigned i = 0; i < library->scannedCount; ++i) {
            burn_drive_info* info = &library->scanned[i];
            const std::string address = DriveAddress(info->drive);
            if (!address.empty())
                add(address, [&] { return std::make_shared<LibburnDevice>(library, info, false, false, address); });
        }
    }
    return result;
}

}  // namespace burner
