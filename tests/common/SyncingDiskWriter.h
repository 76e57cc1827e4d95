// Another program on the same disk: it fills a file of its own and syncs it, again and
// again while it lives, the disk load under which whatever waits for the disk falls behind.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace testcommon {

class SyncingDiskWriter {
public:
    // A sync every `syncEveryMb` MB, written at about `mbPerSecond` (0: as fast as the
    // disk takes it).
    SyncingDiskWriter(std::string path, int syncEveryMb, int mbPerSecond)
        : path_(std::move(path)), syncEvery_(syncEveryMb), perSecond_(mbPerSecond), thread_([this] { Run(); }) {}
    ~SyncingDiskWriter() {
        stop_ = true;
        thread_.join();
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    SyncingDiskWriter(const SyncingDiskWriter&) = delete;
    SyncingDiskWriter& operator=(const SyncingDiskWriter&) = delete;

private:
    void Run() {
        const std::vector<char> block(1 << 20, 'x');
        const auto pace = std::chrono::microseconds(perSecond_ > 0 ? 1'000'000 / perSecond_ : 0);
        while (!stop_) {
            const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0) return;
            for (int i = 0; i < syncEvery_ && !stop_; ++i) {
                const auto next = std::chrono::steady_clock::now() + pace;
                if (write(fd, block.data(), block.size()) != ssize_t(block.size())) break;
                std::this_thread::sleep_until(next);
            }
            fdatasync(fd);
            close(fd);
        }
    }
    std::string path_;
    int syncEvery_, perSecond_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace testcommon
