/*
 * Implements IStream over memory and over a POSIX file descriptor. Memory streams share a
 * MemoryBuffer and file streams share a FileHandle through shared_ptr, so clones read and write
 * the same bytes while each keeps its own position. NewPosition does the seek arithmetic of both,
 * and both CopyTo methods go through CopyStream. The factory functions hand out one reference, and
 * GetMemoryStreamData reaches a memory stream's bytes through the private IMemoryStreamData
 * interface.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/com/Errno.h"
#include "platform/com/Stream.h"

namespace {
// Lets GetMemoryStreamData recognise our memory streams through QueryInterface.
struct IMemoryStreamData : IUnknown {
    // Copies the stream's whole contents into `out`, replacing what it held.
    virtual void CopyData(std::vector<BYTE>* out) = 0;
};
}  // namespace
COM_INTERFACE_ID(IMemoryStreamData, "{5E0C1D7A-3B52-4C8E-9A41-7F2D6B0E8C13}");

namespace {
// Seek arithmetic shared by both streams: negative results are refused as on Windows.
HRESULT NewPosition(ULONGLONG current, ULONGLONG size, LONGLONG move, DWORD origin, ULONGLONG* result) {
    ULONGLONG base;
    switch (origin) {
        case STREAM_SEEK_SET: base = 0; break;
        case STREAM_SEEK_CUR: base = current; break;
        case STREAM_SEEK_END: base = size; break;
        default: return STG_E_INVALIDFUNCTION;
    }
    if (move < 0) {
        // Negating through unsigned arithmetic also handles the most negative move. Example:
        // position 10 with SEEK_CUR and move -20 needs 20 back from 10 and is refused; SEEK_END
        // with size 100 and move -30 gives 70.
        ULONGLONG back = ULONGLONG(0) - ULONGLONG(move);
        if (back > base) return STG_E_INVALIDFUNCTION;
        *result = base - back;
    } else {
        // A forward move may not take the result past INT64_MAX, so every position also fits a
        // signed file offset.
        if (ULONGLONG(move) > ULONGLONG(INT64_MAX) - base) return STG_E_INVALIDFUNCTION;
        *result = base + ULONGLONG(move);
    }
    return S_OK;
}

HRESULT CopyStream(IStream* from, IStream* to, ULONGLONG bytes, ULONGLONG* read, ULONGLONG* written) {
    if (read) *read = 0;
    if (written) *written = 0;
    if (!to) return STG_E_INVALIDPOINTER;
    // Copies in chunks of at most 64 KiB, asking for no more than is left of `bytes`.
    std::vector<BYTE> buffer(64 * 1024);
    ULONGLONG totalRead = 0, totalWritten = 0;
    HRESULT hr = S_OK;
    while (totalRead < bytes) {
        ULONG want = static_cast<ULONG>(std::min<ULONGLONG>(buffer.size(), bytes - totalRead));
        ULONG got = 0;
        hr = from->Read(buffer.data(), want, &got);
        if (FAILED(hr)) break;
        totalRead += got;
        // A read of zero bytes means the source has ended, which is a success even when the source
        // returned S_FALSE.
        if (got == 0) { hr = S_OK; break; }
        ULONG put = 0;
        hr = to->Write(buffer.data(), got, &put);
        // Written bytes count even when Write fails, so *written tells how much reached the
        // target.
        totalWritten += put;
        if (FAILED(hr)) break;
        // A write that takes fewer bytes than offered ends the copy with STG_E_MEDIUMFULL.
        if (put < got) { hr = STG_E_MEDIUMFULL; break; }
    }
    if (read) *read = totalRead;
    if (written) *written = totalWritten;
    // Any success code, S_FALSE included, becomes S_OK.
    return FAILED(hr) ? hr : S_OK;
}

// ---- memory stream --------------------------------------------------------------

// The bytes behind a memory stream; clones share them, each with its own position.
struct MemoryBuffer {
    // Guards the bytes and the position of every stream sharing this buffer.
    std::mutex mutex;
    std::vector<BYTE> bytes;
};

class MemoryStream final : public ComObject<MemoryStream, IStream, IMemoryStreamData> {
public:
    explicit MemoryStream(std::shared_ptr<MemoryBuffer> buffer, ULONGLONG position = 0)
        : buffer_(std::move(buffer)), position_(position) {}

    HRESULT Read(void* out, ULONG bytes, ULONG* read) override {
        if (read) *read = 0;
        if (!out && bytes) return STG_E_INVALIDPOINTER;
        std::lock_guard lock(buffer_->mutex);
        const auto& data = buffer_->bytes;
        ULONG n = 0;
        // A position at or past the end reads nothing and returns S_FALSE. Example: with 10 bytes
        // at position 8, asking for 5 copies 2.
        if (position_ < data.size()) n = static_cast<ULONG>(std::min<ULONGLONG>(bytes, data.size() - position_));
        if (n) std::memcpy(out, data.data() + position_, n);
        position_ += n;
        if (read) *read = n;
        return (n == 0 && bytes > 0) ? S_FALSE : S_OK;
    }

    HRESULT Write(const void* in, ULONG bytes, ULONG* written) override {
        if (written) *written = 0;
        if (!in && bytes) return STG_E_INVALIDPOINTER;
        if (bytes == 0) return S_OK;
        std::lock_guard lock(buffer_->mutex);
        auto& data = buffer_->bytes;
        // Example: writing 4 bytes at position 20 into 10 bytes grows the buffer to 24, with bytes
        // 10 to 19 zero.
        const ULONGLONG end = position_ + bytes;
        if (end > data.max_size()) return STG_E_MEDIUMFULL;
        try {
            // A position beyond the end leaves a zero-filled gap.
            if (end > data.size()) data.resize(static_cast<std::size_t>(end));
        } catch (const std::bad_alloc&) {
            // A failed resize leaves the buffer and position unchanged.
            return STG_E_MEDIUMFULL;
        } catch (const std::length_error&) {
            return STG_E_MEDIUMFULL;
        }
        std::memcpy(data.data() + position_, in, bytes);
        position_ = end;
        if (written) *written = bytes;
        return S_OK;
    }

    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override {
        // Locked because the end used by SEEK_END is the shared size, which a clone may change.
        std::lock_guard lock(buffer_->mutex);
        ULONGLONG target;
        HRESULT hr = NewPosition(position_, buffer_->bytes.size(), move, origin, &target);
        if (FAILED(hr)) return hr;
        position_ = target;
        if (newPosition) *newPosition = target;
        return S_OK;
    }

    HRESULT SetSize(ULONGLONG size) override {
        std::lock_guard lock(buffer_->mutex);
        if (size > buffer_->bytes.max_size()) return STG_E_MEDIUMFULL;
        try {
            // The position is left alone, so after a shrink it may lie past the end, where Read
            // returns S_FALSE and Write grows the buffer again.
            buffer_->bytes.resize(static_cast<std::size_t>(size));
        } catch (const std::exception&) {
            return STG_E_MEDIUMFULL;
        }
        return S_OK;
    }

    HRESULT CopyTo(IStream* target, ULONGLONG bytes, ULONGLONG* read, ULONGLONG* written) override {
        return CopyStream(this, target, bytes, read, written);
    }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        std::lock_guard lock(buffer_->mutex);
        // Only the size is filled in; the other STATSTG fields are left as the caller had them.
        stat->cbSize = buffer_->bytes.size();
        return S_OK;
    }
    HRESULT Clone(IStream** out) override {
        if (!out) return STG_E_INVALIDPOINTER;
        ULONGLONG position;
        {
            std::lock_guard lock(buffer_->mutex);
            // The position is read under the lock; the clone starts there and shares buffer_.
            position = position_;
        }
        auto* clone = new (std::nothrow) MemoryStream(buffer_, position);
        if (!clone) { *out = nullptr; return E_OUTOFMEMORY; }
        clone->AddRef();
        *out = clone;
        return S_OK;
    }
    void CopyData(std::vector<BYTE>* out) override {
        // Copied under the lock, so the caller gets the bytes as of one moment even while clones
        // write.
        std::lock_guard lock(buffer_->mutex);
        *out = buffer_->bytes;
    }

protected:
    bool QueryInterfaceExtra(REFIID iid, void** out) override {
        // Answers ISequentialStream, which the ComObject list does not name, with this same
        // object.
        if (iid != IID_ISequentialStream) return false;
        *out = static_cast<ISequentialStream*>(this);
        return true;
    }

private:
    std::shared_ptr<MemoryBuffer> buffer_;
    ULONGLONG position_;  // guarded by buffer_->mutex
};

// ---- file stream ----------------------------------------------------------------

struct FileHandle {
    explicit FileHandle(int f) : fd(f) {}
    // The descriptor closes when the last stream or clone holding the handle is released.
    ~FileHandle() { ::close(fd); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    const int fd;
};

class FileStream final : public ComObject<FileStream, IStream> {
public:
    FileStream(std::shared_ptr<FileHandle> file, bool canRead, bool canWrite, ULONGLONG position = 0)
        : file_(std::move(file)), canRead_(canRead), canWrite_(canWrite), position_(position) {}

    HRESULT Read(void* out, ULONG bytes, ULONG* read) override {
        if (read) *read = 0;
        if (!out && bytes) return STG_E_INVALIDPOINTER;
        if (!canRead_) return STG_E_ACCESSDENIED;
        std::lock_guard lock(mutex_);
        ULONG done = 0;
        while (done < bytes) {
            // pread and pwrite take an explicit offset and leave the descriptor's own offset
            // alone, so clones sharing the descriptor never disturb each other's position.
            ssize_t n = ::pread(file_->fd, static_cast<char*>(out) + done, bytes - done,
                                static_cast<off_t>(position_ + done));
            // An interrupted call is retried with the same offset.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                // On an error the bytes already read still count: position and *read advance by
                // them before the error is returned.
                position_ += done;
                if (read) *read = done;
                return HResultFromErrno(errno, STG_E_READFAULT);
            }
            // End of file ends the read early; nothing read at all gives S_FALSE.
            if (n == 0) break;
            done += static_cast<ULONG>(n);
        }
        position_ += done;
        if (read) *read = done;
        return (done == 0 && bytes > 0) ? S_FALSE : S_OK;
    }

    HRESULT Write(const void* in, ULONG bytes, ULONG* written) override {
        if (written) *written = 0;
        if (!in && bytes) return STG_E_INVALIDPOINTER;
        if (!canWrite_) return STG_E_ACCESSDENIED;
        std::lock_guard lock(mutex_);
        ULONG done = 0;
        HRESULT hr = S_OK;
        while (done < bytes) {
            ssize_t n = ::pwrite(file_->fd, static_cast<const char*>(in) + done, bytes - done,
                                 static_cast<off_t>(position_ + done));
            if (n < 0 && errno == EINTR) continue;
            // A write of zero bytes would repeat forever, so it is treated as a write fault; bytes
            // written before any failure still move the position.
            if (n <= 0) {
                hr = n == 0 ? STG_E_WRITEFAULT : HResultFromErrno(errno, STG_E_WRITEFAULT);
                break;
            }
            done += static_cast<ULONG>(n);
        }
        position_ += done;
        if (written) *written = done;
        return hr;
    }

    HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* newPosition) override {
        std::lock_guard lock(mutex_);
        ULONGLONG size = 0;
        if (origin == STREAM_SEEK_END) {
            // The file size is needed only for SEEK_END, so the other origins skip the fstat.
            HRESULT hr = Size(&size);
            if (FAILED(hr)) return hr;
        }
        ULONGLONG target;
        HRESULT hr = NewPosition(position_, size, move, origin, &target);
        if (FAILED(hr)) return hr;
        position_ = target;
        if (newPosition) *newPosition = target;
        return S_OK;
    }

    HRESULT SetSize(ULONGLONG size) override {
        if (!canWrite_) return STG_E_ACCESSDENIED;
        // The limit keeps the size within a signed file offset.
        if (size > ULONGLONG(INT64_MAX)) return STG_E_MEDIUMFULL;
        int rc;
        do {
            // The position is left alone, as in the memory stream.
            rc = ::ftruncate(file_->fd, static_cast<off_t>(size));
        } while (rc < 0 && errno == EINTR);
        return rc < 0 ? HResultFromErrno(errno, STG_E_WRITEFAULT) : S_OK;
    }

    HRESULT CopyTo(IStream* target, ULONGLONG bytes, ULONGLONG* read, ULONGLONG* written) override {
        return CopyStream(this, target, bytes, read, written);
    }
    HRESULT Commit(DWORD) override {
        // A read-only stream has nothing to flush.
        if (!canWrite_) return S_OK;
        // fdatasync reports EINVAL for descriptors that cannot be synced, and that is taken as
        // success.
        return ::fdatasync(file_->fd) < 0 && errno != EINVAL ? HResultFromErrno(errno, STG_E_WRITEFAULT) : S_OK;
    }
    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        ULONGLONG size = 0;
        HRESULT hr = Size(&size);
        if (SUCCEEDED(hr)) stat->cbSize = size;
        return hr;
    }
    HRESULT Clone(IStream** out) override {
        if (!out) return STG_E_INVALIDPOINTER;
        ULONGLONG position;
        {
            std::lock_guard lock(mutex_);
            position = position_;
        }
        // The clone shares file_ but has its own mutex and position, starting at this stream's
        // position.
        auto* clone = new (std::nothrow) FileStream(file_, canRead_, canWrite_, position);
        if (!clone) { *out = nullptr; return E_OUTOFMEMORY; }
        clone->AddRef();
        *out = clone;
        return S_OK;
    }

protected:
    bool QueryInterfaceExtra(REFIID iid, void** out) override {
        if (iid != IID_ISequentialStream) return false;
        *out = static_cast<ISequentialStream*>(this);
        return true;
    }

private:
    // Reads the current size from the file, so writes by clones or other handles are seen.
    HRESULT Size(ULONGLONG* size) const {
        struct stat st;
        if (::fstat(file_->fd, &st) < 0) return HResultFromErrno(errno, STG_E_READFAULT);
        *size = static_cast<ULONGLONG>(st.st_size);
        return S_OK;
    }

    std::shared_ptr<FileHandle> file_;
    const bool canRead_;
    const bool canWrite_;
    std::mutex mutex_;
    ULONGLONG position_;  // guarded by mutex_
};
}  // namespace

HRESULT CreateMemoryStream(IStream** out, const void* initial, std::size_t bytes) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // A null `initial` is accepted only with zero bytes.
    if (!initial && bytes) return E_INVALIDARG;
    std::shared_ptr<MemoryBuffer> buffer;
    try {
        buffer = std::make_shared<MemoryBuffer>();
        if (bytes) buffer->bytes.assign(static_cast<const BYTE*>(initial), static_cast<const BYTE*>(initial) + bytes);
    } catch (const std::exception&) {
        return E_OUTOFMEMORY;
    }
    auto* stream = new (std::nothrow) MemoryStream(std::move(buffer));
    if (!stream) return E_OUTOFMEMORY;
    stream->AddRef();
    *out = stream;
    return S_OK;
}

HRESULT CreateStreamOnHGlobal(void* hglobal, BOOL, IStream** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only a null handle is accepted, and the second argument is ignored; the result is an empty
    // memory stream.
    if (hglobal) return E_INVALIDARG;  // no global memory handles here
    return CreateMemoryStream(out);
}

HRESULT GetMemoryStreamData(IStream* stream, std::vector<BYTE>* out) {
    if (!stream || !out) return E_POINTER;
    IMemoryStreamData* data = nullptr;
    // Streams other than these memory streams do not answer IMemoryStreamData, and the call
    // returns E_INVALIDARG.
    if (FAILED(stream->QueryInterface(IID_IMemoryStreamData, reinterpret_cast<void**>(&data))) || !data)
        return E_INVALIDARG;
    try {
        data->CopyData(out);
    } catch (const std::exception&) {
        // The reference from QueryInterface is released on both paths.
        data->Release();
        return E_OUTOFMEMORY;
    }
    data->Release();
    return S_OK;
}

HRESULT SHCreateStreamOnFile(const std::string& path, DWORD mode, IStream** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only the low two bits of `mode` pick the access; the value 3 is refused.
    const DWORD access = mode & 0x3;
    if (access == 0x3) return STG_E_INVALIDFUNCTION;
    const bool canWrite = access == STGM_WRITE || access == STGM_READWRITE;
    const bool canRead = access == STGM_READ || access == STGM_READWRITE;
    const bool create = (mode & STGM_CREATE) != 0;
    if (create && !canWrite) return STG_E_INVALIDFUNCTION;
    // An empty path is refused, and so is an embedded NUL, which would cut the name that c_str
    // passes to open.
    if (path.empty() || path.find('\0') != std::string::npos) return STG_E_FILENOTFOUND;

    // Read, write or both decides the open flags; creating also truncates, and new files get mode
    // 0666 less the umask.
    int flags = O_CLOEXEC | O_NONBLOCK;  // non-blocking only so that a FIFO cannot hang the open
    flags |= canRead && canWrite ? O_RDWR : canWrite ? O_WRONLY : O_RDONLY;
    if (create) flags |= O_CREAT | O_TRUNC;
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return HResultFromErrno(errno, E_FAIL);
    // The descriptor is owned from here on, so each early return below closes it.
    auto file = std::make_shared<FileHandle>(fd);
    struct stat st;
    if (::fstat(fd, &st) < 0) return HResultFromErrno(errno, E_FAIL);
    // Directories, FIFOs and sockets are refused; for other files blocking mode is restored before
    // the stream uses them.
    if (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return STG_E_ACCESSDENIED;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto* stream = new (std::nothrow) FileStream(std::move(file), canRead, canWrite);
    if (!stream) return E_OUTOFMEMORY;
    stream->AddRef();
    *out = stream;
    return S_OK;
}

HRESULT StreamReadExact(IStream* stream, void* buffer, ULONG bytes) {
    if (!stream || (!buffer && bytes)) return E_POINTER;
    ULONG done = 0;
    while (done < bytes) {
        ULONG got = 0;
        HRESULT hr = stream->Read(static_cast<BYTE*>(buffer) + done, bytes - done, &got);
        // Anything but a full S_OK read, including S_FALSE at the end of the stream, fails the
        // whole call with E_FAIL.
        if (hr != S_OK || got == 0) return E_FAIL;
        done += got;
    }
    return S_OK;
}

HRESULT StreamWriteAll(IStream* stream, const void* buffer, ULONG bytes) {
    if (!stream || (!buffer && bytes)) return E_POINTER;
    ULONG done = 0;
    while (done < bytes) {
        ULONG put = 0;
        HRESULT hr = stream->Write(static_cast<const BYTE*>(buffer) + done, bytes - done, &put);
        if (FAILED(hr)) return hr;
        // A write that takes no bytes would loop forever, so it ends the call with
        // STG_E_WRITEFAULT.
        if (put == 0) return STG_E_WRITEFAULT;
        done += put;
    }
    return S_OK;
}
