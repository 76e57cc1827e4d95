/*
 * Moves sectors from a writer to a reader through one fixed byte buffer under one mutex and
 * condition variable, with writePos_, readPos_ and used_ counted in bytes. Reserve hands out the
 * free space at writePos_ as one or two areas, Commit publishes them, and Read drains from
 * readPos_. Each change notifies all waiters, so a blocked side wakes on room, data, end of input
 * or Stop.
 */
#include "platform/burner/SectorRing.h"

#include <algorithm>
#include <cstring>

namespace burner {

Reservation RingAreas(uint8_t* base, int ringSectors, int position, int sectors) {
    Reservation r;
    // E.g. a ring of 1024 sectors, position 1000 and 50 sectors give 24 at position 1000 and 26
    // from base.
    const int first = std::min(sectors, ringSectors - position);
    r.areas[0] = {base + size_t(position) * kSectorBytes, first};
    r.count = 1;
    if (first < sectors) {
        r.areas[1] = {base, sectors - first};
        r.count = 2;
    }
    return r;
}

SectorRing::SectorRing(int sectors)
    : sectors_(std::max(sectors, 1)), bytes_(size_t(sectors_) * kSectorBytes), buffer_(bytes_) {}

bool SectorRing::Reserve(int sectors, Reservation& out) {
    if (sectors <= 0 || sectors > sectors_)
        return false;
    const size_t need = size_t(sectors) * kSectorBytes;
    std::unique_lock lock(mutex_);
    // Reserve marks nothing used: until Commit, a second Reserve returns the same areas.
    changed_.wait(lock, [&] { return stopped_ || bytes_ - used_ >= need; });
    if (stopped_ || ended_)
        return false;
    out = RingAreas(buffer_.data(), sectors_, int(writePos_ / kSectorBytes), sectors);
    return true;
}

void SectorRing::Commit(int sectors) {
    std::lock_guard lock(mutex_);
    const size_t n = std::min(size_t(std::max(sectors, 0)) * kSectorBytes, bytes_ - used_);
    writePos_ = (writePos_ + n) % bytes_;
    used_ += n;
    changed_.notify_all();
}

void SectorRing::EndInput() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

long SectorRing::Read(uint8_t* dst, size_t bytes) {
    size_t done = 0;
    std::unique_lock lock(mutex_);
    while (done < bytes) {
        changed_.wait(lock, [&] { return stopped_ || used_ > 0 || ended_; });
        if (stopped_)
            return -1;
        if (used_ == 0)
            break;  // ended
        const size_t n = std::min({bytes - done, used_, bytes_ - readPos_});
        std::memcpy(dst + done, buffer_.data() + readPos_, n);
        readPos_ = (readPos_ + n) % bytes_;
        used_ -= n;
        done += n;
        changed_.notify_all();
    }
    return long(done);
}

void SectorRing::Stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
}


}  // namespace burner
