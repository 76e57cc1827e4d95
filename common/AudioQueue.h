#pragma once
// A growable first-in-first-out ring of float samples, with 64-bit counts of what was ever
// written and read. Safe to use from several threads.
#include <cstdint>
#include <mutex>
#include <vector>

class CAudioQueue {
public:
    CAudioQueue();
    virtual ~CAudioQueue();
    CAudioQueue(const CAudioQueue&) = delete;
    CAudioQueue& operator=(const CAudioQueue&) = delete;

    // Appends count floats; grows when unread + count reaches the capacity, or, with growth
    // turned off (grow step ≤ 0), drops everything unread first.
    void Write(const float* source, int count);
    // Takes out the count oldest floats; past the unread ones it writes 0.0.
    void Read(float* destination, int count);

    int64_t ReadCount() const;
    int64_t WriteCount() const;
    int64_t Unread() const;
    int Capacity() const;
    void SetGrowStep(int step);

protected:
    void Grow(int count);  // lock held

private:
    void CopyOut(float* destination, int count);  // lock held

    mutable std::recursive_mutex lock_;
    int64_t readCount_ = 0;
    int64_t writeCount_ = 0;
    int capacity_ = 2048;
    std::vector<float> storage_;
    int growStep_ = 2048;
};
