// The file renderer: writes the bare bytes of every sample into a file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "filters/FilterClasses.h"
#include "filters/Filtrane.h"
#include "platform/com/Bstr.h"
#include "platform/com/Errno.h"
#include "platform/dshow/Renderer.h"

namespace {

// Accepts any media type and writes each sample's bytes to the file named through SetFileName. The
// file is opened when streaming starts and closed when it stops or when the filter is destroyed.
class CFileRenderFilter final : public CBaseRenderer, public IFileRenderer {
public:
    DSHOW_DECLARE_IUNKNOWN
    CFileRenderFilter() : CBaseRenderer(CLSID_AudioRender) {}
    ~CFileRenderFilter() override { CloseFile(); }

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
        if (iid == __uuidof(IFileRenderer)) return GetInterface(static_cast<IFileRenderer*>(this), out);
        return CBaseRenderer::NonDelegatingQueryInterface(iid, out);
    }

    HRESULT SetFileName(LPCOLESTR path) override {
        // The lock guards path_ between SetFileName and OnStartStreaming, which read and write it
        // under the same mutex.
        std::lock_guard lock(nameLock_);
        // A null path clears the name, so the next start fails.
        path_ = path ? win::Utf16ToUtf8(path) : std::string();
        return S_OK;
    }

    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }

    HRESULT OnStartStreaming() override {
        std::string path;
        {
            std::lock_guard lock(nameLock_);
            path = path_;
        }
        if (path.empty()) return E_FAIL;
        // O_TRUNC empties an existing file on every start, so each run replaces what the one
        // before it wrote.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) return E_FAIL;
        // A new run clears any write failure left from the last one.
        failure_ = S_OK;
        return S_OK;
    }

    HRESULT DoRenderSample(IMediaSample* sample) override {
        // After one failed write, every later sample returns the same error without writing
        // anything.
        if (FAILED(failure_)) return failure_;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::size_t left = static_cast<std::size_t>(sample->GetActualDataLength());
        while (left > 0) {
            ssize_t n = ::write(fd_, data, left);
            // A write that a signal interrupts before any bytes go out is retried.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A write that returns zero sets no errno, so it is recorded as ENOSPC.
                failure_ = HResultFromErrno(n < 0 ? errno : ENOSPC, STG_E_WRITEFAULT);
                return failure_;
            }
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        return S_OK;
    }

    HRESULT OnStopStreaming() override {
        // A failure to close is reported only when no write failure came first.
        if (!CloseFile() && SUCCEEDED(failure_)) failure_ = HResultFromErrno(errno, STG_E_WRITEFAULT);
        return failure_;
    }

private:
    // Returns true when no file is open or when close succeeds. fd_ becomes −1 either way, so the
    // destructor never closes a descriptor twice.
    bool CloseFile() {
        if (fd_ < 0) return true;
        const bool ok = ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }

    std::mutex nameLock_;
    std::string path_;
    int fd_ = -1;
    HRESULT failure_ = S_OK;
};

}  // namespace

HRESULT CreateFileRenderFilter(REFIID iid, void** out) {
    return CreateFilterInstance<CFileRenderFilter>(iid, out);
}
