// Counts the whole writes of a registry hive file: each is a rename onto its name, which
// an inotify watch on its folder sees also when another process made it.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <string>

namespace testcommon {

class HiveWrites {
public:
    explicit HiveWrites(const std::string& hivePath) {
        const std::size_t slash = hivePath.rfind('/');
        name_ = hivePath.substr(slash + 1);
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0 && inotify_add_watch(fd_, hivePath.substr(0, slash).c_str(), IN_MOVED_TO) < 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~HiveWrites() {
        if (fd_ >= 0) close(fd_);
    }
    HiveWrites(const HiveWrites&) = delete;
    HiveWrites& operator=(const HiveWrites&) = delete;

    bool Watching() const { return fd_ >= 0; }
    // The writes since the watch began or since the last call.
    int Since() {
        int count = 0;
        alignas(inotify_event) char buf[16384];
        for (ssize_t n; fd_ >= 0 && (n = read(fd_, buf, sizeof buf)) > 0;) {
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if ((e->mask & IN_MOVED_TO) && e->len && name_ == e->name) ++count;
                p += sizeof(inotify_event) + e->len;
            }
        }
        return count;
    }

private:
    int fd_ = -1;
    std::string name_;
};

}  // namespace testcommon
