#include "sonorith/filters/SafeSave.h"

#include <atomic>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sys/file.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/com/Errno.h"
#include "platform/win/Text.h"

namespace sonorith::filters {

HRESULT ErrnoResult(int error) { return HResultFromErrno(error, HRESULT_FROM_WIN32(29)); }  // ERROR_WRITE_FAULT

namespace {
std::atomic<int> commitFault{0};

// After a failed access(): a read-only file system is said as such, since making the
// folder or file writable would not help there.
HRESULT NotWritable() { return errno == EROFS ? STG_E_DISKISWRITEPROTECTED : E_ACCESSDENIED; }
}  // namespace

void SafeSave::SetCommitFault(int error) { commitFault = error; }

namespace {
// A symbolic link is saved through: the file it names is replaced, the link stays.
std::string ThroughLinks(const std::string& path) {
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string out = real;
    free(real);
    return out;
}

// "." + name + "." + 8 hex digits + ".part"; any name when `name` is empty.
bool IsPartName(const std::string& entry, const std::string& name) {
    if (entry.size() < name.size() + 15 + (name.empty() ? 1 : 0)) return false;
    const std::size_t n = entry.size() - 15;
    if ((!name.empty() && entry.size() != name.size() + 15) || entry[0] != '.' ||
        entry.compare(1, name.size(), name) != 0 || entry[n + 1] != '.' || entry.compare(n + 10, 5, ".part") != 0)
        return false;
    for (std::size_t i = n + 2; i < n + 10; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(entry[i]))) return false;
    return true;
}

// Partial files of earlier saves of `name` (of any name when it is empty) whose writer
// is gone (killed, crashed): a writer holds a lock on its file for as long as it writes.
void RemoveStaleParts(const std::string& folder, const std::string& name) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* e = readdir(dir)) {
        const std::string entry = e->d_name;
        if (!IsPartName(entry, name)) continue;
        const int fd = openat(dirfd(dir), entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st{};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(dirfd(dir), entry.c_str(), 0);
        close(fd);
    }
    closedir(dir);
}
}  // namespace

void SafeSave::RemoveDeadParts(const std::string& folder) {
    if (!folder.empty()) RemoveStaleParts(folder, std::string());
}

HRESULT SafeSave::Begin(const std::string& givenTarget) {
    Discard();
    if (givenTarget.empty() || givenTarget.back() == '/') return E_INVALIDARG;
    const std::string target = ThroughLinks(givenTarget);
    const std::size_t slash = target.rfind('/');
    const std::string folder = win::ParentFolder(target);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);

    struct stat dir{};
    if (stat(folder.c_str(), &dir) != 0) return STG_E_FILENOTFOUND;
    if (!S_ISDIR(dir.st_mode)) return STG_E_FILENOTFOUND;
    if (access(folder.c_str(), W_OK | X_OK) != 0) return NotWritable();

    mode_t keepMode = 0;
    struct stat old{};
    if (stat(target.c_str(), &old) == 0) {
        if (!S_ISREG(old.st_mode)) return E_ACCESSDENIED;
        if (access(target.c_str(), W_OK) != 0) return NotWritable();
        keepMode = old.st_mode & 07777;
    }

    RemoveStaleParts(folder, name);
    std::random_device seed;
    std::mt19937_64 rng(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%08llx.part", static_cast<unsigned long long>(rng() & 0xFFFFFFFFull));
        std::string temp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + "." + name + suffix;
        // 0666 and the umask, as any new file; an existing target's mode below.
        int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return ErrnoResult(errno);
        }
        // Held until the file is renamed or removed: it tells a live save from a stale one.
        flock(fd, LOCK_EX);
        if (keepMode) fchmod(fd, keepMode);
        fd_ = fd;
        target_ = target;
        temp_ = std::move(temp);
        return S_OK;
    }
    return E_FAIL;
}

HRESULT SafeSave::Restart() {
    if (fd_ < 0) return E_UNEXPECTED;
    if (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0) return ErrnoResult(errno);
    return S_OK;
}

HRESULT SafeSave::Commit() {
    if (fd_ < 0) return E_UNEXPECTED;
    HRESULT hr = S_OK;
    if (const int fault = commitFault.load(); fault != 0)
        hr = ErrnoResult(fault);
    else if (fsync(fd_) != 0)
        hr = ErrnoResult(errno);
    if (close(fd_) != 0 && SUCCEEDED(hr)) hr = ErrnoResult(errno);
    fd_ = -1;
    if (SUCCEEDED(hr) && rename(temp_.c_str(), target_.c_str()) != 0) hr = ErrnoResult(errno);
    if (FAILED(hr)) {
        unlink(temp_.c_str());
        temp_.clear();
        return hr;
    }
    temp_.clear();
    // The rename itself reaches the disk with the folder.
    const std::string folder = win::ParentFolder(target_);
    int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return S_OK;
}

void SafeSave::Discard() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        temp_.clear();
    }
}

}  // namespace sonorith::filters
