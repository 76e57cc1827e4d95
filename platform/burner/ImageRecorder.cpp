/*
 * Simulates a CD recorder that writes each disc as a raw .bin image plus a .cue sheet in one
 * folder. One instance exists per normalised folder and is shared process-wide. All state sits
 * behind one mutex; the erase progress and the hold flag are atomics so that they can be read
 * while an erase waits without the lock. A write goes StartWriting, then Reserve/Commit pairs that
 * put sectors straight into the file, then FinishWriting or Close. These end in EndWrite, which
 * pads the image, writes the cue sheet and closes the medium. Test setters arm the medium, timing
 * and one-shot faults.
 */
#include "platform/burner/ImageRecorder.h"

#include "platform/burner/CueSheet.h"
#include "platform/burner/SectorRing.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace burner {
namespace {

// The recorder's own error numbers (an injected start fault reports its own number).
enum ImageError {
    // StartWriting may report errno in place of kImageFileError, and an armed start fault reports
    // the number it was given.
    kImageNoError = 0,
    kImageNotRecorder = 1,
    kImageBusy = 2,
    kImageNoBlankMedium = 3,
    kImageBadLayout = 4,
    kImageNoSpace = 5,
    kImageFileError = 6,
    kImageMediumChanged = 7,
    kImageReserveFault = 8,
    kImageNotErasable = 9,
};

bool IsBlank(Medium m) { return m == Medium::BlankCdR || m == Medium::BlankCdRw; }
bool IsRewritable(Medium m) { return m == Medium::BlankCdRw || m == Medium::ClosedCdRw; }

// A layout the recorder can write: tracks back to back from sector 0, each with its pause,
// audio and indexes in order, at most 99 tracks and index 99.
bool ValidLayout(const DiscLayout& layout) {
    if (layout.tracks.empty() || layout.tracks.size() > 99)
        return false;
    int32_t position = 0;
    for (const LayoutTrack& t : layout.tracks) {
        // At most 98 extra indexes, because they are numbered from 02 up to 99. A track with no
        // pause has audioStart equal to start.
        if (t.start != position || t.audioStart < t.start || t.end <= t.audioStart || t.indexes.size() > 98)
            return false;
        int32_t last = t.audioStart;
        for (int32_t index : t.indexes) {
            // Indexes must rise strictly after index 1 and stay inside the track.
            if (index <= last || index >= t.end)
                return false;
            last = index;
        }
        position = t.end;
    }
    return true;
}

class ImageRecorderImpl final : public ImageRecorder {
public:
    explicit ImageRecorderImpl(std::string folder) : folder_(std::move(folder)) {
        description_ = "Abbild-Rekorder (" + folder_ + ")";
    }
    // Closes an image still open from a write that was never ended.
    ~ImageRecorderImpl() override {
        std::lock_guard lock(mutex_);
        if (bin_)
            std::fclose(bin_);
    }

    // Device.
    bool IsRecorder() override { return Locked([&] { return recorder_; }); }
    std::string Description() override { return Locked([&] { return description_; }); }
    std::vector<int> Speeds() override { return Locked([&] { return speeds_; }); }
    bool IsBusy() override {
        std::lock_guard lock(mutex_);
        // Answers true a set number of times to simulate a drive that needs polling.
        if (busyPolls_ > 0) {
            --busyPolls_;
            return true;
        }
        return writing_ || erasing_;
    }
    int32_t FreeBlocks() override { return Locked([&] { return IsBlank(medium_) ? capacity_ : 0; }); }
    void SetWriteSpeed(int kBps) override { Locked([&] { writeSpeed_ = kBps; }); }
    // There is no tray or write mode to simulate.
    void MediumControl(int) override {}
    void SetWriteMode(bool) override {}

    bool StartWriting(const DiscLayout& layout) override {
        std::lock_guard lock(mutex_);
        if (!recorder_)
            return Refuse(kImageNotRecorder, "the device cannot write");
        if (writing_ || erasing_)
            return Refuse(kImageBusy, "the recorder is busy");
        // The armed fault is used up only when this check is reached, meaning the recorder is able
        // to write and is not busy.
        if (failStart_) {
            const int error = *failStart_;
            failStart_.reset();
            return Refuse(error, "the recorder refused to start");
        }
        if (!IsBlank(medium_))
            return Refuse(kImageNoBlankMedium, "no blank disc in the recorder");
        if (!ValidLayout(layout))
            return Refuse(kImageBadLayout, "the layout is not a valid disc");
        if (layout.Sectors() > capacity_)
            return Refuse(kImageNoSpace, "the disc is too small for the layout");
        // Never over an image already there: one of an earlier run stays the user's.
        int number = int(written_.size() - writtenBeforeName_) + 1;
        for (;; ++number) {
            base_ = imageName_ + (number > 1 ? "-" + std::to_string(number) : std::string());
            std::error_code ec;
            if (!std::filesystem::exists(BinPath(), ec) && !std::filesystem::exists(CuePath(), ec))
                break;
        }
        const std::string bin = BinPath();
        bin_ = std::fopen(bin.c_str(), "wb");
        // The C library's error number is reported when it is set.
        if (!bin_)
            return Refuse(errno ? errno : kImageFileError, "cannot create " + bin + ": " + std::strerror(errno));
        layout_ = layout;
        // The ring is rebuilt for each write at the size set at that moment.
        ring_.assign(size_t(ringSectors_) * kSectorBytes, 0);
        ringPosition_ = 0;
        reserved_ = 0;
        committed_ = 0;
        writing_ = true;
        failed_ = aborted_ = cancelled_ = overrun_ = mediumGone_ = false;
        // The reserve fault is moved into this write and disarmed, so the next write does not
        // inherit it.
        failReserveAt_ = failReserveAfter_;
        failReserveAfter_ = -1;
        lastError_ = kImageNoError;
        lastErrorText_.clear();
        return true;
    }
    int LastError() override { return Locked([&] { return lastError_; }); }
    std::string LastErrorText() override { return Locked([&] { return lastErrorText_; }); }

    bool Reserve(int sectors, Reservation& out) override {
        std::lock_guard lock(mutex_);
        // Nothing ever waits here: Commit writes to the file at once, so the ring is never full.
        if (!writing_ || failed_ || cancelled_ || sectors <= 0 || sectors > ringSectors_)
            return false;
        // Example: with FailReserveAfter(20) and chunks of 10, the Reserves at 0 and at 10
        // committed sectors succeed, and the next one fails.
        if (failReserveAt_ >= 0 && committed_ >= failReserveAt_) {
            failReserveAt_ = -1;
            failed_ = true;
            Refuse(kImageReserveFault, "the recorder's buffer could not be reserved");
            return false;
        }
        out = RingAreas(ring_.data(), ringSectors_, ringPosition_, sectors);
        // Commit may hand on only what is remembered here.
        reserved_ = sectors;
        return true;
    }

    void Commit(int sectors) override {
        std::lock_guard lock(mutex_);
        if (!writing_ || failed_)
            return;
        // A Commit larger than the reservation is cut down to it, and a second Commit with no new
        // Reserve writes nothing.
        sectors = std::clamp(sectors, 0, reserved_);
        reserved_ = 0;
        // The position has not moved since Reserve, so these are the same areas that were handed
        // out.
        const Reservation areas = RingAreas(ring_.data(), ringSectors_, ringPosition_, sectors);
        // Example: in a ring of 64, position 60 plus 10 committed gives 6.
        ringPosition_ = (ringPosition_ + sectors) % ringSectors_;
        for (int i = 0; i < areas.count; ++i) {
            const int room = layout_.Sectors() - committed_;
            const int n = std::min(areas.areas[i].sectors, room);
            // Sectors past the layout's end are dropped and mark an overrun, which makes the write
            // fail when it ends.
            if (n < areas.areas[i].sectors)
                overrun_ = true;
            if (n > 0 && std::fwrite(areas.areas[i].data, kSectorBytes, size_t(n), bin_) != size_t(n)) {
                // After this, Commit does nothing and Reserve refuses.
                failed_ = true;
                Refuse(kImageFileError, "cannot write the image");
                return;
            }
            committed_ += n;
        }
    }

    // Only later Reserves fail; the write itself stays open until FinishWriting or Close.
    void CancelWriting() override { Locked([&] { cancelled_ = true; }); }

    bool FinishWriting() override {
        std::lock_guard lock(mutex_);
        return EndWrite();
    }

    // The write is only marked. EndWrite still pads the image and writes the cue sheet, but then
    // reports failure.
    void Repair() override { Locked([&] { aborted_ = true; }); }

    void Close() override {
        std::lock_guard lock(mutex_);
        // After FinishWriting, `writing_` is already false and nothing happens here.
        if (writing_)
            EndWrite();
    }

    bool IsErasable() override { return Locked([&] { return IsRewritable(medium_); }); }

    bool Erase(bool quick) override {
        std::chrono::milliseconds duration;
        int generation;
        {
            std::lock_guard lock(mutex_);
            if (writing_ || erasing_)
                return Refuse(kImageBusy, "the recorder is busy");
            if (!IsRewritable(medium_))
                return Refuse(kImageNotErasable, "the disc cannot be erased");
            erasing_ = true;
            progress_ = 0;
            duration = quick ? quickErase_ : fullErase_;
            generation = generation_;
        }
        const auto begin = std::chrono::steady_clock::now();
        for (;;) {
            const auto elapsed = std::chrono::steady_clock::now() - begin;
            // While the hold is set the loop runs on past the duration, with the progress held at
            // 99.
            if (elapsed >= duration && !eraseHeld_)
                break;
            // Example: a quick erase of 200 ms shows 50 after 100 ms.
            progress_ = std::min(99.0, 100.0 * std::chrono::duration<double>(elapsed).count() /
                                           std::chrono::duration<double>(duration).count());
            // Sleeps for the time left, kept between 1 and 5 ms.
            std::this_thread::sleep_for(std::clamp<std::chrono::steady_clock::duration>(
                duration - elapsed, std::chrono::milliseconds(1), std::chrono::milliseconds(5)));
        }
        std::lock_guard lock(mutex_);
        erasing_ = false;
        progress_ = 100;
        // Any InsertMedium during the wait raised the generation. The erase then fails and leaves
        // the new medium as it is.
        if (generation != generation_)
            return Refuse(kImageMediumChanged, "the disc was removed during the erase");
        medium_ = Medium::BlankCdRw;
        return true;
    }

    // Atomic, so it is read without the lock.
    double EraseProgress() override { return progress_; }

    // ImageRecorder.
    std::string Folder() override { return folder_; }
    void InsertMedium(Medium medium, int32_t capacity) override {
        std::lock_guard lock(mutex_);
        medium_ = medium;
        // A negative capacity becomes 0.
        capacity_ = std::max<int32_t>(capacity, 0);
        ++generation_;
        if (writing_) {
            // Setting `mediumGone_` makes EndWrite delete the partial image and write no cue
            // sheet.
            failed_ = mediumGone_ = true;
            Refuse(kImageMediumChanged, "the disc was removed during the write");
        }
    }
    Medium CurrentMedium() override { return Locked([&] { return medium_; }); }
    void SetReloadAfterClose(bool reload) override { Locked([&] { reload_ = reload; }); }
    void SetImageName(const std::string& name) override {
        Locked([&] {
            imageName_ = name;
            // Restarts the count: the next image is "<name>", and after it "<name>-2".
            writtenBeforeName_ = written_.size();
        });
    }
    std::vector<std::string> WrittenImages() override { return Locked([&] { return written_; }); }
    void SetIsRecorder(bool recorder) override { Locked([&] { recorder_ = recorder; }); }
    void SetDescription(const std::string& text) override { Locked([&] { description_ = text; }); }
    void SetSpeeds(const std::vector<int>& kBps) override { Locked([&] { speeds_ = kBps; }); }
    int WriteSpeed() override { return Locked([&] { return writeSpeed_; }); }
    void SetRingSectors(int sectors) override { Locked([&] { ringSectors_ = std::max(sectors, 1); }); }
    void SetBusyPolls(int polls) override { Locked([&] { busyPolls_ = polls; }); }
    void SetEraseTime(std::chrono::milliseconds quick, std::chrono::milliseconds full) override {
        Locked([&] {
            quickErase_ = quick;
            fullErase_ = full;
        });
    }
    // Set without the lock so that it reaches an erase loop, which checks it without the lock.
    void HoldErase(bool hold) override { eraseHeld_ = hold; }
    void FailNextStart(int error) override { Locked([&] { failStart_ = error; }); }
    void FailReserveAfter(int32_t sectors) override { Locked([&] { failReserveAfter_ = sectors; }); }

private:
    template <class F>
    auto Locked(F f) -> decltype(f()) {
        std::lock_guard lock(mutex_);
        return f();
    }

    // Always returns false, so callers can return it directly.
    bool Refuse(int error, std::string text) {
        lastError_ = error;
        lastErrorText_ = std::move(text);
        return false;
    }

    std::string BinPath() const { return (std::filesystem::path(folder_) / (base_ + ".bin")).string(); }
    std::string CuePath() const { return (std::filesystem::path(folder_) / (base_ + ".cue")).string(); }

    // Closes the disc: what was not written is silence (a repaired or short disc still
    // reads back as its layout), the cue sheet goes beside the image. A disc pulled out
    // during the write leaves nothing.
    bool EndWrite() {
        if (!writing_)
            return false;
        writing_ = false;
        // Judged before the padding: a short or aborted write reports failure even though the
        // image is padded to full length.
        bool ok = !failed_ && !aborted_ && !overrun_ && committed_ == layout_.Sectors();
        if (mediumGone_) {
            std::fclose(bin_);
            bin_ = nullptr;
            // The image is not listed and the medium is left as InsertMedium set it.
            std::remove(BinPath().c_str());
            return false;
        }
        const std::vector<uint8_t> silence(kSectorBytes, 0);
        // Each missing sector is written as a zero sector.
        for (; committed_ < layout_.Sectors(); ++committed_)
            if (std::fwrite(silence.data(), kSectorBytes, 1, bin_) != 1)
                break;
        // Fails when closing the file fails or the padding stopped short.
        bool written = std::fclose(bin_) == 0 && committed_ == layout_.Sectors();
        bin_ = nullptr;
        if (FILE* cue = std::fopen(CuePath().c_str(), "wb")) {
            const std::string text = CueSheetText(layout_, base_ + ".bin");
            written = std::fwrite(text.data(), 1, text.size(), cue) == text.size() && written;
            written = std::fclose(cue) == 0 && written;
        } else {
            written = false;
        }
        if (!written) {
            Refuse(kImageFileError, "cannot write the image files");
            ok = false;
        }
        // The cue path is listed even when writing the files failed.
        written_.push_back(CuePath());
        // The disc keeps its kind: a blank CD-RW closes as ClosedCdRw, and any other medium as
        // ClosedCdR.
        if (!reload_)
            medium_ = medium_ == Medium::BlankCdRw ? Medium::ClosedCdRw : Medium::ClosedCdR;
        ++generation_;
        return ok;
    }

    const std::string folder_;
    std::mutex mutex_;
    std::string description_;
    bool recorder_ = true;
    // In kB/s, fastest first: 40x, 20x, 10x and 4x at 176.4 kB/s.
    std::vector<int> speeds_{7056, 3528, 1764, 706};
    int writeSpeed_ = 0;
    int ringSectors_ = 64;
    int busyPolls_ = 0;
    std::chrono::milliseconds quickErase_{200}, fullErase_{600};
    Medium medium_ = Medium::BlankCdR;
    int32_t capacity_ = kDefaultCapacity;
    int generation_ = 0;
    bool reload_ = false;
    std::string imageName_ = "disc";
    size_t writtenBeforeName_ = 0;
    std::vector<std::string> written_;
    std::optional<int> failStart_;
    int32_t failReserveAfter_ = -1;

    // The current write.
    bool writing_ = false, erasing_ = false;
    bool failed_ = false, aborted_ = false, cancelled_ = false, overrun_ = false, mediumGone_ = false;
    int32_t failReserveAt_ = -1;
    DiscLayout layout_;
    std::string base_;
    FILE* bin_ = nullptr;
    std::vector<uint8_t> ring_;
    int ringPosition_ = 0, reserved_ = 0;
    int32_t committed_ = 0;
    int lastError_ = kImageNoError;
    std::string lastErrorText_;
    std::atomic<double> progress_{0};
    std::atomic<bool> eraseHeld_{false};
};

}  // namespace

std::shared_ptr<ImageRecorder> ImageRecorderAt(const std::string& folder) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<ImageRecorderImpl>> recorders;
    // Spellings that normalise the same, such as "d/./x" and "d/y/../x", share one recorder, which
    // keeps the folder text of its first caller.
    const std::string key = std::filesystem::path(folder).lexically_normal().string();
    std::lock_guard lock(mutex);
    // The static map holds each recorder until the process ends, so a recorder keeps its medium
    // and images across engines.
    auto& recorder = recorders[key];
    if (!recorder)
        recorder = std::make_shared<ImageRecorderImpl>(folder);
    return recorder;
}

}  // namespace burner
