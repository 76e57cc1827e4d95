/*
 * Provides an IMemAllocator of fixed-size buffers with its own IMediaSample2 samples. Commit
 * builds cBuffers samples of cbBuffer bytes. GetBuffer hands out free samples, blocking until one
 * is free or the allocator is decommitted, and counts them as outstanding. A sample's last Release
 * calls Return, which puts it back on the free list and wakes any waiter. Each outstanding sample
 * holds a reference on the allocator, and the samples are owned by the allocator, so they go only
 * when it does.
 */
#include "platform/dshow/Allocator.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

class CMemAllocator;

// Its count is separate from the allocator's: 0 while the sample is free, and set to 1 by Reset
// when the sample is handed out.
class CMediaSample final : public IMediaSample2 {
public:
    CMediaSample(CMemAllocator* owner, LONG size) : owner_(owner), buffer_(static_cast<std::size_t>(size)) {}

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == __uuidof(IMediaSample) || iid == __uuidof(IMediaSample2)) {
            *out = static_cast<IMediaSample2*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override;

    HRESULT GetPointer(BYTE** buffer) override {
        if (!buffer) return E_POINTER;
        *buffer = buffer_.data();
        return S_OK;
    }
    LONG GetSize() override { return static_cast<LONG>(buffer_.size()); }
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
        if (!start || !end) return E_POINTER;
        if (!timeSet_) return VFW_E_SAMPLE_TIME_NOT_SET;
        *start = start_;
        *end = end_;
        return S_OK;
    }
    HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
        // Passing null for either pointer clears the time, so GetTime then reports
        // VFW_E_SAMPLE_TIME_NOT_SET.
        timeSet_ = start && end;
        if (timeSet_) {
            start_ = *start;
            end_ = *end;
        }
        return S_OK;
    }
    LONG GetActualDataLength() override { return actual_; }
    HRESULT SetActualDataLength(LONG length) override {
        // The valid range is 0 to the buffer size.
        if (length < 0 || length > GetSize()) return E_INVALIDARG;
        actual_ = length;
        return S_OK;
    }
    HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) override {
        if (!start || !end) return E_POINTER;
        if (!mediaTimeSet_) return VFW_E_SAMPLE_TIME_NOT_SET;
        *start = mediaStart_;
        *end = mediaEnd_;
        return S_OK;
    }
    HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) override {
        mediaTimeSet_ = start && end;
        if (mediaTimeSet_) {
            mediaStart_ = *start;
            mediaEnd_ = *end;
        }
        return S_OK;
    }
    DWORD GetStreamId() override { return streamId_; }
    HRESULT SetStreamId(DWORD id) override {
        streamId_ = id;
        return S_OK;
    }

    // Made ready for its next user.
    void Reset() {
        // Gives the taker one reference and clears the length, the times and the stream id, so
        // nothing from the last user carries over.
        refs_.store(1, std::memory_order_relaxed);
        actual_ = 0;
        timeSet_ = mediaTimeSet_ = false;
        streamId_ = AM_STREAM_MEDIA;
    }

private:
    // Not owned: the allocator owns this sample through samples_.
    CMemAllocator* owner_;
    std::vector<BYTE> buffer_;
    std::atomic<ULONG> refs_{0};
    LONG actual_ = 0;
    bool timeSet_ = false;
    bool mediaTimeSet_ = false;
    REFERENCE_TIME start_ = 0, end_ = 0;
    LONGLONG mediaStart_ = 0, mediaEnd_ = 0;
    DWORD streamId_ = AM_STREAM_MEDIA;
};

class CMemAllocator final : public ComObject<CMemAllocator, IMemAllocator> {
public:
    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
        if (!request || !actual) return E_POINTER;
        // Every check runs before the lock is taken, so a bad request changes nothing.
        if (request->cBuffers <= 0 || request->cbBuffer <= 0) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        // Properties cannot change while any sample is out.
        if (outstanding_ > 0) return E_UNEXPECTED;
        props_ = *request;
        // cbAlign is at least 1 and cbPrefix is at least 0. Both are only stored; the buffers are
        // sized from cbBuffer alone, at Commit.
        props_.cbAlign = std::max<LONG>(1, props_.cbAlign);
        props_.cbPrefix = std::max<LONG>(0, props_.cbPrefix);
        propsSet_ = true;
        *actual = props_;
        return S_OK;
    }
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override {
        if (!props) return E_POINTER;
        std::lock_guard lock(mutex_);
        *props = props_;
        return S_OK;
    }
    HRESULT Commit() override {
        std::lock_guard lock(mutex_);
        if (!propsSet_) return VFW_E_SIZENOTSET;
        // Existing samples are kept when the count and size still match, so a Commit after
        // Decommit reuses the same buffers.
        const bool fits = samples_.size() == static_cast<std::size_t>(props_.cBuffers) &&
                          (samples_.empty() || samples_.front()->GetSize() == props_.cbBuffer);
        if (!fits) {
            // A rebuild is refused while a sample is out, because rebuilding would destroy the
            // samples in use.
            if (outstanding_ > 0) return E_UNEXPECTED;
            // free_ holds raw pointers into samples_, so it is emptied before samples_.
            free_.clear();
            samples_.clear();
            for (LONG i = 0; i < props_.cBuffers; ++i) {
                samples_.push_back(std::make_unique<CMediaSample>(this, props_.cbBuffer));
                free_.push_back(samples_.back().get());
            }
        }
        committed_ = true;
        return S_OK;
    }
    // Buffers are kept. Any thread waiting in GetBuffer wakes and fails with VFW_E_NOT_COMMITTED.
    HRESULT Decommit() override {
        {
            std::lock_guard lock(mutex_);
            committed_ = false;
        }
        freed_.notify_all();
        return S_OK;
    }
    HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override {
        if (!sample) return E_POINTER;
        *sample = nullptr;
        std::unique_lock lock(mutex_);
        // Wakes when a sample is free or the allocator is decommitted; while committed with every
        // sample out, it blocks until a release.
        freed_.wait(lock, [&] { return !committed_ || !free_.empty(); });
        if (!committed_) return VFW_E_NOT_COMMITTED;
        // The most recently returned sample is handed out first.
        CMediaSample* s = free_.back();
        free_.pop_back();
        ++outstanding_;
        s->Reset();
        AddRef();  // the allocator outlives every sample that is out
        *sample = s;
        return S_OK;
    }

    // Runs on the sample's last Release, on whatever thread releases it.
    void Return(CMediaSample* sample) {
        {
            std::lock_guard lock(mutex_);
            free_.push_back(sample);
            --outstanding_;
        }
        freed_.notify_all();
        // Release comes after the lock is dropped, because it may delete the allocator along with
        // its mutex.
        Release();
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    ALLOCATOR_PROPERTIES props_{};
    bool propsSet_ = false;
    bool committed_ = false;
    int outstanding_ = 0;
    std::vector<std::unique_ptr<CMediaSample>> samples_;
    std::vector<CMediaSample*> free_;
};

ULONG CMediaSample::Release() {
    // acq_rel orders the user's writes before the sample is returned and reused.
    ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) owner_->Return(this);  // may destroy the allocator and this sample with it
    return left;
}

}  // namespace

HRESULT CreateMemAllocator(IMemAllocator** allocator) {
    if (!allocator) return E_POINTER;
    // Detach hands the new object's reference to the caller without releasing it.
    CComPtr<CMemAllocator> a = MakeComObject<CMemAllocator>();
    *allocator = a.Detach();
    return S_OK;
}
