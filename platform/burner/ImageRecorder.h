#pragma once
// The image recorder: a simulated CD recorder that writes each disc as `<name>.bin` (raw
// 2352-byte sectors, little-endian samples, as committed) and `<name>.cue` in its folder,
// with INDEX 00 at a track's start when it has a pause, INDEX 01 at its audio start and
// INDEX 02.. at its further indexes, and the layout's CD-Text (ISO-8859-1) when it has any.
// It simulates the medium (blank or closed CD-R/CD-RW, or none), its capacity and free
// blocks, busy, a speed list, the two-area ring, an erase that takes time, and faults.
//
// There is one recorder per folder in the process (ImageRecorderAt), the same object every
// engine lists, so a test sets up the medium and faults before the code under test looks.
#include "platform/burner/Burner.h"

#include <chrono>

namespace burner {

enum class Medium { None, BlankCdR, BlankCdRw, ClosedCdR, ClosedCdRw };

class ImageRecorder : public Device {
public:
    virtual std::string Folder() = 0;

    // The disc in the drive: blank ones get `capacity` free sectors. A blank CD-R is in
    // the drive at first. Changing the medium during a write makes the write fail.
    virtual void InsertMedium(Medium medium, int32_t capacity = kDefaultCapacity) = 0;
    virtual Medium CurrentMedium() = 0;
    // After a disc was closed, a blank disc of the same kind takes its place (a stack of
    // blanks for several copies). Off at first.
    virtual void SetReloadAfterClose(bool reload) = 0;

    // Base name of the next images: the first disc written is `<name>.cue`, later ones
    // `<name>-2.cue`, `<name>-3.cue` … Setting it starts the count again. Default "disc".
    // A number whose image files exist already (an earlier run's) is passed over.
    virtual void SetImageName(const std::string& name) = 0;
    // Cue sheets written (closed discs), oldest first.
    virtual std::vector<std::string> WrittenImages() = 0;

    virtual void SetIsRecorder(bool recorder) = 0;       // false: a reader, not listed
    virtual void SetDescription(const std::string& text) = 0;
    virtual void SetSpeeds(const std::vector<int>& kBps) = 0;
    virtual int WriteSpeed() = 0;                        // the speed last set
    virtual void SetRingSectors(int sectors) = 0;        // default 64
    virtual void SetBusyPolls(int polls) = 0;            // IsBusy answers true this many times
    virtual void SetEraseTime(std::chrono::milliseconds quick, std::chrono::milliseconds full) = 0;
    // While held, an erase does not end, its progress short of 100, so a test sees it
    // running however late its threads get their turn. Off at first.
    virtual void HoldErase(bool hold) = 0;

    // Faults, each for the next write only: StartWriting refused with `error`; Reserve fails
    // once `sectors` sectors were committed.
    virtual void FailNextStart(int error) = 0;
    virtual void FailReserveAfter(int32_t sectors) = 0;
};

// The recorder for `folder` (created on first use; the folder must exist when writing).
std::shared_ptr<ImageRecorder> ImageRecorderAt(const std::string& folder);

}  // namespace burner
