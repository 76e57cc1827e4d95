// Fakes of the pipe tests: a decoder and an encoder that run on threads of their own
// and fail where a test asks, and an effect with a tail.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "common/engine/Filters.h"
#include "common/engine/Pipes.h"
#include "common/engine/Transform.h"
#include "tests/filters/FilterTestUtil.h"
#include "tests/common/ThreadWait.h"
#include "tests/common/WavFiles.h"

namespace pipetest {

using namespace filtertest;

using testcommon::WaitFor;

// Runs `work` on a thread; its result is the task's.
template <class Derived, class... Interfaces>
class FakeTask : public ComObject<Derived, ICoreTask, ITaskResult, Interfaces...> {
public:
    // Joining here keeps the worker thread from outliving the members it writes. A std::thread
    // destroyed while still joinable would call std::terminate.
    ~FakeTask() override { Join(); }
    HRESULT Start() override {
        // Joining an earlier run first means a second Start begins only after the previous Work
        // has returned. running_ is set before the thread exists, so IsRunning reports true as
        // soon as Start returns.
        Join();
        running_ = true;
        thread_ = std::thread([this] {
            // Work is reached through the CRTP Derived type. result_ is stored before running_
            // drops, so a caller that sees the task stopped reads the final result.
            result_ = static_cast<Derived*>(this)->Work();
            running_ = false;
        });
        return S_OK;
    }
    // Stop only raises a flag and does not wait. Each Work polls stop_ before each block, so a run
    // ends after its current block rather than at once.
    HRESULT Stop() override {
        stop_ = true;
        return S_OK;
    }
    HRESULT IsRunning(VARIANT_BOOL* running) override {
        *running = running_ ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT GetProgress(float* p) override {
        *p = 0;
        return S_OK;
    }
    HRESULT GetDescription(BSTR* d) override {
        *d = SysAllocStringUtf8("");
        return S_OK;
    }
    // While the thread runs, the answer is E_UNEXPECTED with S_FALSE. Afterwards it is Work's
    // result with S_OK. Before any Start, the answer is S_OK carrying the initial E_UNEXPECTED.
    HRESULT GetResult(HRESULT* result) override {
        *result = running_ ? E_UNEXPECTED : result_.load();
        return running_ ? S_FALSE : S_OK;
    }
    // The object as the callers pass it.
    IUnknown* Unknown() { return static_cast<ICoreTask*>(this); }

protected:
    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    // Protected so Derived's Work can poll it, and atomic because Stop comes from another thread
    // than Work.
    std::atomic<bool> stop_{false};

private:
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<HRESULT> result_{E_UNEXPECTED};
};

// A decoder of `frames` frames of a ramp that fails after `failAfter` blocks (never when < 0).
class FakeDecoder : public FakeTask<FakeDecoder, IImportFilter, IFormatInfo> {
public:
    FakeDecoder(LONG rate, SHORT channels, LONGLONG frames, int failAfter)
        : rate_(rate), channels_(channels), frames_(frames), failAfter_(failAfter) {}
    HRESULT CanOpen(BSTR) override { return S_OK; }
    // The target is kept only as an IWaveSink; one without that interface leaves sink_ null and
    // gives E_INVALIDARG, and Work then must not be started.
    HRESULT Open(BSTR, IUnknown* target) override {
        sink_ = CComQIPtr<IWaveSink>(target);
        return sink_ ? S_OK : E_INVALIDARG;
    }
    HRESULT GetFileTypes(BSTR*, BSTR*) override { return E_NOTIMPL; }
    HRESULT GetLength(LONGLONG* frames) override {
        *frames = announced >= 0 ? announced : frames_;
        return S_OK;
    }
    HRESULT GetPriority(SHORT*) override { return E_NOTIMPL; }
    // When set to zero or more, GetLength reports this value while Work still delivers frames_, so
    // a test can announce a length that differs from the data.
    LONGLONG announced = -1;  // a length other than what is delivered
    HRESULT GetFormat(LONG* rate, SHORT* channels) override {
        *rate = rate_;
        *channels = channels_;
        return S_OK;
    }
    HRESULT GetResolution(SHORT* bits) override {
        *bits = 16;
        return S_OK;
    }
    // Work calls SetFormat, then Open, then writes 4096-frame blocks, then Close. A stop, a
    // planned fault or a failing call returns early without Close. Example: 10000 stereo frames go
    // out as blocks of 4096, 4096 and 1808 frames, that is 8192, 8192 and 3616 floats.
    HRESULT Work() {
        HRESULT hr = sink_->SetFormat(rate_, channels_);
        if (FAILED(hr) || FAILED(hr = sink_->Open())) return hr;
        const LONGLONG block = 4096;
        int blocks = 0;
        for (LONGLONG done = 0; done < frames_; done += block, ++blocks) {
            if (stop_) return E_ABORT;
            // failAfter_ 0 fails before any Write; 2 delivers two blocks and then fails. A value
            // at or past the block count never fires.
            if (failAfter_ >= 0 && blocks == failAfter_) return STG_E_READFAULT;
            const LONGLONG n = std::min(block, frames_ - done);
            CSafeArray a(VT_R4, ULONG(n * channels_));
            // Each value is the interleaved sample index across the whole stream mod 1000, over
            // 1000. For stereo, the second block starts at index 8192, giving 0.192.
            for (ULONG i = 0; i < a.size(); ++i) a.data<float>()[i] = float((done * channels_ + i) % 1000) / 1000.0f;
            if (FAILED(hr = sink_->Write(a))) return hr;
        }
        return sink_->Close();
    }

private:
    LONG rate_;
    SHORT channels_;
    LONGLONG frames_;
    int failAfter_;
    CComPtr<IWaveSink> sink_;
};

// An encoder that reads its source in blocks, `delayMs` apart, and fails after
// `failAfter` blocks (never when < 0).
class FakeEncoder : public FakeTask<FakeEncoder, IExportFilter> {
public:
    explicit FakeEncoder(int failAfter, int delayMs = 0) : failAfter_(failAfter), delayMs_(delayMs) {}
    HRESULT SupportsExtension(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    // Open takes the format, the length and a cursor from the source, in that order. The first
    // failing step's HRESULT is returned and the later steps are skipped.
    HRESULT Open(BSTR, IUnknown* source) override {
        source_ = CComQIPtr<IWaveData>(source);
        if (!source_) return E_INVALIDARG;
        HRESULT hr = source_->GetFormat(&rate_, &channels_);
        if (SUCCEEDED(hr)) hr = source_->GetLength(&length_);
        if (SUCCEEDED(hr)) hr = source_->Open(&cursor_);
        return hr;
    }
    HRESULT SetResolution(SHORT) override { return S_OK; }
    HRESULT GetFileTypes(BSTR*, BSTR*) override { return E_NOTIMPL; }
    HRESULT HasSettings(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT ShowSettings(BSTR, HWND) override { return E_NOTIMPL; }
    HRESULT GetPriority(SHORT*) override { return E_NOTIMPL; }
    HRESULT IsLossy(VARIANT_BOOL*) override { return E_NOTIMPL; }
    // Work reads up to the length_ taken at Open, in 8192-frame requests of min(block, remaining)
    // frames. It sleeps delayMs_ before each read, including the first. It ends with S_OK once
    // length_ is covered.
    HRESULT Work() {
        const LONGLONG block = 8192;
        int blocks = 0;
        for (LONGLONG done = 0; done < length_; done += block, ++blocks) {
            if (stop_) return E_ABORT;
            if (failAfter_ >= 0 && blocks == failAfter_) return STG_E_MEDIUMFULL;
            if (delayMs_) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
            CSafeArray a(VT_R4, ULONG(std::min(block, length_ - done) * channels_));
            const HRESULT hr = source_->Read(cursor_, a);
            if (FAILED(hr)) return hr;
            // read counts the frames in the array as Read left it. It is atomic so the test thread
            // can watch progress while Work runs.
            read += LONGLONG(a.size() / ULONG(channels_));
        }
        return S_OK;
    }
    std::atomic<LONGLONG> read{0};

private:
    int failAfter_, delayMs_;
    CComPtr<IWaveData> source_;
    LONG rate_ = 0;
    SHORT channels_ = 0;
    // cursor_ comes from source_->Open and is passed to every Read.
    LONGLONG length_ = 0, cursor_ = 0;
};

// A folder of the test's own, removed with what the test made in it.
class FolderTest : public ::testing::Test {
protected:
    // Classes are registered before any test creates engine objects, and each test gets a fresh
    // temporary folder.
    void SetUp() override {
        RegisterClasses();
        folder = MakeTempDir();
    }
    void TearDown() override {
        // ::rmdir removes only an empty directory, so the folder goes only once every entry
        // FilesIn lists has been unlinked.
        for (const auto& f : FilesIn(folder)) ::unlink((folder + "/" + f).c_str());
        ::rmdir(folder.c_str());
    }
    std::string folder;
};

}  // namespace pipetest
