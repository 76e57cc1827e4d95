/*
 * Keeps floats in a ring indexed by the 64-bit write and read counts modulo the capacity, all
 * under one recursive lock. Write makes room first. It either grows the ring, unrolling the unread
 * floats to the front of a larger buffer and restarting the counts, or, without growth, drops what
 * is unread. Read copies out and zero-fills the rest.
 */
#include "common/AudioQueue.h"

#include <algorithm>
#include <cstring>

CAudioQueue::CAudioQueue() : storage_(2048, 0.0f) {}
CAudioQueue::~CAudioQueue() = default;

void CAudioQueue::Write(const float* source, int count) {
    if (count <= 0 || !source) return;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Full means unread + count reaches the capacity: capacity 2048 with 2000 unread and 100 new
    // grows by max(2048, 100) to 4096.
    if (static_cast<int32_t>(writeCount_ - readCount_) + static_cast<int64_t>(count) >= capacity_) {
        if (growStep_ <= 0) {
            readCount_ = writeCount_ = 0;
            // Without growth a block larger than the ring keeps only its newest floats.
            if (count >= capacity_) {
                // E.g. capacity 2048 and 5000 floats keep the last 2047, so unread stays below the
                // capacity as after growth.
                source += count - (capacity_ - 1);
                count = capacity_ - 1;
            }
        } else {
            Grow(count);
        }
    }
    const int p = static_cast<int>(writeCount_ % capacity_);
    // A block reaching the ring's end is split between the tail of storage_ and its start.
    if (p + count < capacity_) {
        std::memcpy(storage_.data() + p, source, sizeof(float) * count);
    } else {
        const int first = capacity_ - p;
        std::memcpy(storage_.data() + p, source, sizeof(float) * first);
        std::memcpy(storage_.data(), source + first, sizeof(float) * (count - first));
    }
    writeCount_ += count;
}

void CAudioQueue::CopyOut(float* destination, int count) {
    const int p = static_cast<int>(readCount_ % capacity_);
    if (p + count < capacity_) {
        std::memcpy(destination, storage_.data() + p, sizeof(float) * count);
    } else {
        const int first = capacity_ - p;
        std::memcpy(destination, storage_.data() + p, sizeof(float) * first);
        std::memcpy(destination + first, storage_.data(), sizeof(float) * (count - first));
    }
    readCount_ += count;
}

void CAudioQueue::Read(float* destination, int count) {
    if (count <= 0 || !destination) return;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const int unread = static_cast<int>(std::max<int64_t>(0, writeCount_ - readCount_));
    const int taken = std::min(count, unread);
    if (taken > 0) CopyOut(destination, taken);
    std::fill(destination + taken, destination + count, 0.0f);
}

void CAudioQueue::Grow(int count) {
    const int newCapacity = capacity_ + std::max(growStep_, count);
    std::vector<float> grown(static_cast<size_t>(newCapacity), 0.0f);
    const int unread = static_cast<int>(writeCount_ - readCount_);
    // CopyOut advances readCount_, reset right after, so the unread floats start at 0 and
    // writeCount_ equals their number.
    if (unread > 0) CopyOut(grown.data(), unread);
    storage_.swap(grown);
    capacity_ = newCapacity;
    readCount_ = 0;
    writeCount_ = std::max(unread, 0);
}

int64_t CAudioQueue::ReadCount() const { std::lock_guard<std::recursive_mutex> hold(lock_); return readCount_; }
int64_t CAudioQueue::WriteCount() const { std::lock_guard<std::recursive_mutex> hold(lock_); return writeCount_; }
int64_t CAudioQueue::Unread() const { std::lock_guard<std::recursive_mutex> hold(lock_); return writeCount_ - readCount_; }
int CAudioQueue::Capacity() const { std::lock_guard<std::recursive_mutex> hold(lock_); return capacity_; }
void CAudioQueue::SetGrowStep(int step) { std::lock_guard<std::recursive_mutex> hold(lock_); growStep_ = step; }
