#pragma once
// The ring between a disc writer (Reserve/Commit, whole sectors) and the drive's reader
// (Read, any number of bytes). Reserve waits while the ring is full; Stop wakes both sides
// for good (a cancel, or a reader that has gone).
#include "platform/burner/Burner.h"

#include <condition_variable>
#include <mutex>

namespace burner {

// The areas of `sectors` sectors from sector `position` of a ring of `ringSectors` sectors
// at `base`: one area, or two when they run over the ring's end.
Reservation RingAreas(uint8_t* base, int ringSectors, int position, int sectors);

class SectorRing {
public:
    explicit SectorRing(int sectors);
    SectorRing(const SectorRing&) = delete;
    SectorRing& operator=(const SectorRing&) = delete;

    int Sectors() const { return sectors_; }

    // Writer side.
    bool Reserve(int sectors, Reservation& out);
    void Commit(int sectors);
    void EndInput();  // no more sectors come: Read gives the rest, then 0

    // Reader side: fills `bytes` bytes; fewer only at the end of input; -1 once stopped.
    long Read(uint8_t* dst, size_t bytes);

    void Stop();

private:
    const int sectors_;
    const size_t bytes_;
    std::vector<uint8_t> buffer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t writePos_ = 0, readPos_ = 0, used_ = 0;  // bytes
    bool ended_ = false, stopped_ = false;
};

}  // namespace burner
