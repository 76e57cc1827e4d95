// A single-producer single-consumer ring of float samples, free of locks and
// allocation once sized, so the audio callback can be either end.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace sonorith::devices {

class SampleRing {
public:
    // Room for at least `samples`; drops the content. Neither end may run meanwhile.
    void Reset(std::size_t samples) {
        std::size_t size = 1;
        while (size < samples) size <<= 1;
        buffer_.assign(size, 0.0f);
        mask_ = size - 1;
        limit_ = samples;
        head_.store(0, std::memory_order_relaxed);
        tail_.store(0, std::memory_order_relaxed);
    }
    std::size_t Capacity() const { return limit_; }
    std::size_t ReadAvailable() const {
        return static_cast<std::size_t>(head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire));
    }
    std::size_t WriteAvailable() const { return limit_ - std::min(limit_, ReadAvailable()); }

    // Producer side: copies up to n samples, returns how many.
    std::size_t Write(const float* data, std::size_t n) {
        std::uint64_t head = head_.load(std::memory_order_relaxed);
        std::uint64_t tail = tail_.load(std::memory_order_acquire);
        n = std::min(n, limit_ - static_cast<std::size_t>(head - tail));
        if (n == 0) return 0;
        Copy(head, data, n);
        head_.store(head + n, std::memory_order_release);
        return n;
    }
    // Consumer side: moves up to n samples out (or drops them when data is null).
    std::size_t Read(float* data, std::size_t n) {
        std::uint64_t tail = tail_.load(std::memory_order_relaxed);
        std::uint64_t head = head_.load(std::memory_order_acquire);
        n = std::min(n, static_cast<std::size_t>(head - tail));
        if (n == 0) return 0;
        if (data) {
            std::size_t at = static_cast<std::size_t>(tail) & mask_;
            std::size_t first = std::min(n, buffer_.size() - at);
            std::memcpy(data, buffer_.data() + at, first * sizeof(float));
            std::memcpy(data + first, buffer_.data(), (n - first) * sizeof(float));
        }
        tail_.store(tail + n, std::memory_order_release);
        return n;
    }

private:
    void Copy(std::uint64_t head, const float* data, std::size_t n) {
        std::size_t at = static_cast<std::size_t>(head) & mask_;
        std::size_t first = std::min(n, buffer_.size() - at);
        if (data) {
            std::memcpy(buffer_.data() + at, data, first * sizeof(float));
            std::memcpy(buffer_.data(), data + first, (n - first) * sizeof(float));
        } else {
            std::fill_n(buffer_.data() + at, first, 0.0f);
            std::fill_n(buffer_.data(), n - first, 0.0f);
        }
    }

    std::vector<float> buffer_;
    std::size_t mask_ = 0;
    std::size_t limit_ = 0;
    alignas(64) std::atomic<std::uint64_t> head_{0};
    alignas(64) std::atomic<std::uint64_t> tail_{0};
};

// A single-producer single-consumer queue of N - 1 small records, free of locks.
template <class T, std::size_t N>
class RecordQueue {
    static_assert((N & (N - 1)) == 0, "N must be a power of two");

public:
    // Neither end may run meanwhile.
    void Reset() {
        head_.store(0, std::memory_order_relaxed);
        tail_.store(0, std::memory_order_relaxed);
    }
    bool Full() const {
        return head_.load(std::memory_order_relaxed) - tail_.load(std::memory_order_acquire) >= N - 1;
    }
    bool Push(const T& item) {
        std::uint64_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) >= N - 1) return false;
        items_[head & (N - 1)] = item;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }
    bool Pop(T* item) {
        std::uint64_t tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_acquire)) return false;
        *item = items_[tail & (N - 1)];
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

private:
    T items_[N] = {};
    alignas(64) std::atomic<std::uint64_t> head_{0};
    alignas(64) std::atomic<std::uint64_t> tail_{0};
};

}  // namespace sonorith::devices
