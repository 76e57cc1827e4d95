// Copies a whole source into a sink on a thread of its own: a CD track previewed through
// the playback driver, a batch copy into storage, a preview through a joiner.
#include <algorithm>
#include <mutex>

#include "common/engine/Pipes.h"
#include "sonorith/ClassTable.h"
#include "sonorith/filters/TaskRunner.h"

namespace sonorith::pipes {
namespace {

// One block holds this many frames, so its float count is kBlockFrames times the channel count.
// With 2 channels a full block is 32768 floats.
constexpr LONGLONG kBlockFrames = 16384;

class WaveCopyTask final : public filters::RunnerTask<WaveCopyTask, IWaveCopyTask, ICoreTask, ITaskResult, ITaskHold,
                                                                   ITaskEndNotice> {
public:
    // The copy thread's lambda captured this, so the join has to finish before the members it
    // reads are destroyed.
    ~WaveCopyTask() override { runner_.Join(); }

    HRESULT Connect(IUnknown* source, IUnknown* target) override {
        CComQIPtr<IWaveData> data(source);
        CComQIPtr<IWaveSink> sink(target);
        if (!data || !sink) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        // A pair is replaced only while no copy runs, so a running copy keeps the source and
        // target it was started with.
        if (runner_.IsRunning()) return E_UNEXPECTED;
        source_ = data;
        target_ = sink;
        return S_OK;
    }

    HRESULT Start() override {
        std::lock_guard lock(mutex_);
        if (!source_ || !target_) return E_UNEXPECTED;
        // The lambda gets copies of the pointers taken under the lock, so a later Connect cannot
        // change what this run reads or writes.
        return StartRunner([this, source = source_, target = target_] { return Copy(source, target); });
    }
    HRESULT GetDescription(BSTR* description) override {
        if (!description) return E_POINTER;
        *description = SysAllocStringUtf8("");
        return S_OK;
    }
    HRESULT GetResult(HRESULT* result) override { return runner_.GetResult(result); }

private:
    // Steps run in this order: source format and length, source Open giving a cursor, target
    // SetFormat and Open, the blocks, target Close, then source Close. Once it is open, the source
    // is closed on every path. The target is closed only if its Open succeeded.
    HRESULT Copy(CComPtr<IWaveData> source, CComPtr<IWaveSink> target) {
        LONG rate = 0;
        SHORT channels = 0;
        LONGLONG length = 0, cursor = 0;
        HRESULT hr = source->GetFormat(&rate, &channels);
        if (SUCCEEDED(hr)) hr = source->GetLength(&length);
        // A zero length is accepted: no block is copied, and progress still reaches 1.
        if (SUCCEEDED(hr) && (channels < 1 || length < 0)) hr = E_INVALIDARG;
        if (FAILED(hr)) return hr;
        if (FAILED(hr = source->Open(&cursor))) return hr;
        if (SUCCEEDED(hr = target->SetFormat(rate, channels)) && SUCCEEDED(hr = target->Open())) {
            hr = CopyBlocks(source, cursor, target, channels, length);
            // A stopped or failed copy still ends the target's run.
            const HRESULT closed = target->Close();
            // An error from the blocks (including E_ABORT) wins over a close error. The close
            // error is returned only when the copy itself succeeded.
            if (SUCCEEDED(hr) && FAILED(closed)) hr = closed;
        }
        source->Close(cursor);
        return hr;
    }

    // Every block but the last is full. A shorter last block gets a new array of exactly n frames,
    // so the target never receives samples past the end. For example, 40000 stereo frames go as
    // 16384, 16384, then 7232 frames (14464 floats).
    HRESULT CopyBlocks(IWaveData* source, LONGLONG cursor, IWaveSink* target, SHORT channels, LONGLONG length) {
        HRESULT hr = source->Seek(cursor, 0);
        if (FAILED(hr)) return hr;
        CSafeArray block(VT_R4, ULONG(kBlockFrames * channels));
        if (!block.get()) return E_OUTOFMEMORY;
        for (LONGLONG done = 0; done < length;) {
            // Stop is checked once per block, so a stop request ends the copy within one block
            // with E_ABORT.
            if (runner_.ShouldStop()) return E_ABORT;
            const LONGLONG n = std::min(kBlockFrames, length - done);
            if (n < kBlockFrames) {
                CSafeArray last(VT_R4, ULONG(n * channels));
                if (!last.get()) return E_OUTOFMEMORY;
                block = std::move(last);
            }
            if (FAILED(hr = source->Read(cursor, block))) return hr;
            if (FAILED(hr = target->Write(block))) return hr;
            done += n;
            // The fraction is frames done over the total. After the first block of 40000 frames it
            // is 16384/40000 = 0.4096.
            runner_.SetProgress(float(double(done) / double(length)));
        }
        // This also covers a zero length, where the loop never runs.
        runner_.SetProgress(1.0f);
        return S_OK;
    }

    std::mutex mutex_;
    CComPtr<IWaveData> source_;
    CComPtr<IWaveSink> target_;
};

}  // namespace
}  // namespace sonorith::pipes

SONORITH_CLASS(WaveCopyTask, CLSID_WaveCopyTask, "Sonorith.WaveCopyTask", "Wave copy task",
               &CreateComInstance<sonorith::pipes::WaveCopyTask>);
