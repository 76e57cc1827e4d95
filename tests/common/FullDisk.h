// A full disk for a test: files of this process may not grow past a size (a write beyond
// fails with EFBIG, which the storage takes for a full disk), and what the process's own
// storage files take on the disk.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace testcommon {

// Files bigger than `bytes` cannot be written while it lives (EFBIG instead of SIGXFSZ).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &oldAction_);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        sigaction(SIGXFSZ, &oldAction_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    struct sigaction oldAction_{};
};

// The bytes this process's storage files in `folder` take on the disk (holes not counted).
inline std::int64_t OwnStorageBytes(const std::string& folder) {
    const std::string own = "sonavelle_audio_" + std::to_string(getpid()) + "_";
    std::int64_t bytes = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        struct stat st{};
        if (entry.path().filename().string().starts_with(own) && stat(entry.path().c_str(), &st) == 0)
            bytes += std::int64_t(st.st_blocks) * 512;
    }
    return bytes;
}

}  // namespace testcommon
