/*
 * Runs a recording on its own thread. The thread opens the input driver and the writer, then reads
 * blocks of a 25th of a second. It applies gain, RIAA and DC filters, feeds the level meter, time
 * display and monitor, and starts or stops the take by threshold, time, silence or length.
 * `CaptureContext` is shared with the caller, which reads its counters and flags while the thread
 * runs. `CCaptureThread::Start` builds the per-channel filters before launching the thread, and
 * `Stop` asks it to end and joins it. `CaptureSession` holds what the thread opened and closes it
 * on failure and at the end.
 */
#include "editor/CaptureThread.h"

#include <algorithm>
#include <cmath>

#include "common/engine/DurableSink.h"
#include "common/engine/ProductKey.h"

namespace {

// Raises `target` only to a larger value. A failed `compare_exchange_weak`, spurious or not,
// reloads `seen`, and the loop ends once the value is stored or another thread has stored one at
// least as large.
void StoreMax(std::atomic<float>& target, float value) {
    float seen = target.load();
    while (value > seen && !target.compare_exchange_weak(seen, value)) {
    }
}

// The thread's interfaces, released on every way out.
struct CaptureSession {
    explicit CaptureSession(CaptureContext& c) : context(c) {}
    CaptureContext& context;
    CComPtr<IAudioInputDriver> driver;
    CComPtr<IWaveData> data;
    // Zero means no read cursor is open; `Close` tests it.
    LONGLONG cursor = 0;
    bool writerOpen = false;
    CComPtr<IWaveSink> monitor;
    bool monitorOpen = false;
    // Set once creating the monitor output fails, so it is not tried again on each block.
    bool monitorFailed = false;

    // The driver's own words on what went wrong.
    void TakeDriverText() {
        CComQIPtr<IDriverStatus> status(driver.p);
        CComBSTR text;
        if (status && status->GetStatusText(&text) == S_OK) context.SetDriverText(text.ToUtf8());
    }
    // Ends the thread after a failure; a writer that was opened is closed, so what it
    // took stays as a finished recording.
    int Fail(HRESULT hr) {
        TakeDriverText();
        Close();
        // A success code passed in still ends as E_FAIL, so a failed run never reports success.
        context.result = FAILED(hr) ? hr : E_FAIL;
        return -1;
    }
    void Close() {
        // Undoes the publication made once the thread started; the reset flags make a second
        // `Close` do nothing.
        context.SetFileInput(nullptr);
        if (cursor) data->Close(cursor);
        cursor = 0;
        if (writerOpen) context.writer->Close();
        writerOpen = false;
        if (monitorOpen) monitor->Close();
        monitorOpen = false;
    }
    // The monitor output of the playback settings, made when monitoring is first asked for.
    void Monitor(SAFEARRAY* block) {
        if (!monitor && !monitorFailed) {
            CComPtr<IAudioOutputDriver> output;
            if (FAILED(output.CoCreateInstance(context.monitorDriver)) || !output) {
                monitorFailed = true;
                return;
            }
            output->SelectDevice(context.monitorDevice);
            output->SetLatency(40);
            monitor = CComQIPtr<IWaveSink>(output.p);
            if (!monitor) {
                monitorFailed = true;
                return;
            }
            monitor->SetFormat(context.sampleRate, context.channels);
        }
        if (!monitor) return;
        if (!monitorOpen) {
            // Open must give exactly S_OK; otherwise the next block tries again.
            monitorOpen = monitor->Open() == S_OK;  // this block is not played
            return;
        }
        monitor->Write(block);
    }
};

}  // namespace

// Returns the run's counters and flags to their start values; settings, modes and filters are left
// as they are.
void CaptureContext::ResetProgress() {
    heldPeak = 0.0f;
    blockPeak = 0.0f;
    ended = false;
    started = false;
    stopRequest = false;
    recording = false;
    framesWritten = 0;
    framesCaptured = 0;
    framesDropped = 0;
    readTimeouts = 0;
    startPosition = 0;
    result = S_OK;
    SetDriverText({});
}

void ProcessInputBlock(SAFEARRAY* block, CaptureContext& context) {
    const std::size_t count = SafeArrayElementCount(block);
    // Samples are interleaved, so `i % channels` is the sample's channel; the clamp matches the
    // eight filter slots.
    const int channels = std::clamp<int>(context.channels, 1, 8);
    auto* samples = static_cast<float*>(block->pvData);
    // Read once per block, so a change takes effect from the next block.
    const float gain = context.gain.load();
    const bool riaa = context.riaa.load(), dc = context.dcCorrection.load();
    float peak = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t c = i % std::size_t(channels);
        float v = samples[i] * gain;
        // Order is gain, then RIAA, then DC; a channel with an empty slot skips that filter.
        if (riaa && context.riaaFilters[c]) v = context.riaaFilters[c]->Process(v, 0, 0);
        if (dc && context.dcFilters[c]) v = context.dcFilters[c]->Process(v, 0, 0);
        samples[i] = v;
        peak = std::max(peak, std::fabs(v));
    }
    context.blockPeak = peak;
    // `blockPeak` is this block's alone, while `heldPeak` only rises until `ResetProgress` sets it
    // to 0.
    StoreMax(context.heldPeak, peak);
}

int CaptureThread(CaptureContext* context) {
    CaptureContext& ctx = *context;
    CaptureSession s(ctx);
    HRESULT hr = s.driver.CoCreateInstance(ctx.inputDriver);
    // A call that succeeded yet gave no driver is reported as E_NOINTERFACE.
    if (FAILED(hr) || !s.driver) return s.Fail(hr == S_OK ? E_NOINTERFACE : hr);
    s.driver->LoadSettings(CComBSTR(kProductKey));
    for (IAnalyzer* a : {ctx.timeDisplay.p, ctx.levelMeter.p})
        if (a) a->SetFormat(ctx.sampleRate, ctx.channels);
    if (FAILED(hr = s.driver->Open(ctx.sampleRate, ctx.channels, ctx.bits))) return s.Fail(hr);
    if (FAILED(hr = s.driver->SelectDevice(ctx.inputDevice))) return s.Fail(hr);
    CComQIPtr<IRecordMonitor> driverMonitor(s.driver.p);
    CComQIPtr<ICaptureStatus> captureStatus(s.driver.p);
    s.data = CComQIPtr<IWaveData>(s.driver.p);
    if (!s.data) return s.Fail(E_NOINTERFACE);

    // E.g. 44100 Hz gives 1764 frames, and stereo a buffer of 3528 floats.
    const ULONG block = ULONG(std::max<LONG>(1, ctx.sampleRate / 25));
    const ULONG channels = ULONG(ctx.channels);
    CSafeArray array(VT_R4, block * channels);
    if (!array.get()) return s.Fail(E_OUTOFMEMORY);
    if (FAILED(hr = ctx.writer->SetFormat(ctx.sampleRate, ctx.channels))) return s.Fail(hr);
    // Zeroed so `Close` does not close a cursor that was never opened.
    if (FAILED(hr = s.data->Open(&s.cursor))) {
        s.cursor = 0;
        return s.Fail(hr);
    }
    // A take must outlive a crash of the machine, not only of the program.
    if (CComQIPtr<IDurableSink> durable(ctx.writer.p); durable) durable->SetDurable(TRUE);
    if (FAILED(hr = ctx.writer->Open())) return s.Fail(hr);
    s.writerOpen = true;
    ctx.SetFileInput(CComQIPtr<IInputFile>(s.driver.p));
    // Set only once the driver cursor and the writer are both open.
    ctx.started = true;

    std::int64_t silence = 0;
    while (!ctx.stopRequest) {
        // A timed recording's last block is cut to what the length still allows.
        ULONG frames = block;
        if (ctx.stopMode == 2 && ctx.recording) {
            const std::int64_t recorded = ctx.framesWritten - ctx.startPosition, limit = ctx.lengthLimit;
            // E.g. limit 100000 and block 1764: at 99000 recorded the block shrinks to 1000
            // frames, so the take ends exactly on the limit.
            if (recorded >= limit - std::int64_t(block) && recorded < limit) frames = ULONG(limit - recorded);
        }
        // Reallocated only when the size changes, i.e. for the shortened last block.
        if (array.size() != frames * channels) {
            array = CSafeArray(VT_R4, frames * channels);
            if (!array.get()) return s.Fail(E_OUTOFMEMORY);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        hr = s.data->Read(s.cursor, array);
        if (FAILED(hr)) return s.Fail(hr);
        if (hr == S_FALSE) {
            // The block stands for time that passed: the take keeps its timing.
            ++ctx.readTimeouts;
            s.TakeDriverText();
        }
        LONGLONG dropped = 0;
        // Takes the driver's figure as it stands; it is not summed here.
        if (captureStatus && SUCCEEDED(captureStatus->GetDroppedFrames(&dropped))) ctx.framesDropped = dropped;
        ProcessInputBlock(array, ctx);
        // The time display counts what is recorded: before the first block is taken it
        // showed one block's length (00:00:00:040) as if recorded.
        if (ctx.levelMeter) ctx.levelMeter->Process(ctx.framesWritten, array);
        if (ctx.timeDisplay && ctx.recording) ctx.timeDisplay->Process(ctx.framesWritten, array);
        // A driver with its own monitoring is switched on or off each block; otherwise the block
        // goes to the separate monitor output.
        if (driverMonitor)
            driverMonitor->EnableMonitoring(ctx.monitor ? VARIANT_TRUE : VARIANT_FALSE);
        else if (ctx.monitor)
            s.Monitor(array);

        const float peak = ctx.blockPeak;
        bool write = ctx.recording;
        if (!write) {
            silence = 0;
            const int mode = ctx.startMode;
            // The block that reaches the threshold holds the onset: it is written.
            bool start = mode == 1 && peak >= ctx.threshold;
            if (mode == 2 && ctx.startTimeValid) {
                const auto now = ctx.now().time_since_epoch();
                start = now + std::chrono::milliseconds(500) >= std::chrono::nanoseconds(ctx.startTime.load());
            }
            if (start) {
                // Cleared so the trigger fires only once.
                ctx.startMode = 0;
                ctx.startPosition = ctx.framesWritten.load();
                ctx.recording = true;
                // A timed start does not write the triggering block; the take begins with the next
                // one.
                write = mode == 1;
            }
        }
        if (write) {
            // `silence` counts frames of consecutive blocks at or below the threshold, and a
            // louder block resets it.
            if (peak > ctx.threshold)
                silence = 0;
            else
                silence += frames;
            // The block that reaches the limit is still written; recording stops from the next
            // block.
            if (ctx.stopMode == 1 && silence >= ctx.silenceLimit) ctx.recording = false;
            if (FAILED(hr = ctx.writer->Write(array))) return s.Fail(hr);
            ctx.framesWritten += frames;
            // Counted from the first written frame, `startPosition`.
            if (ctx.stopMode == 2 && ctx.framesWritten - ctx.startPosition >= ctx.lengthLimit) ctx.recording = false;
        }
        // Counted last: whoever sees a block captured sees it wholly handled.
        ctx.framesCaptured += frames;
    }
    s.Close();
    ctx.ended = true;
    return 0;
}

void CCaptureThread::Start(CaptureContext& context) {
    // Joins any earlier thread before its filters are replaced.
    Stop();
    const int channels = std::clamp<int>(context.channels, 1, 8);
    for (int c = 0; c < 8; ++c) {
        context.dcFilters[std::size_t(c)].reset();
        context.riaaFilters[std::size_t(c)].reset();
        // Slots past the channel count stay empty, and `ProcessInputBlock` skips them.
        if (c >= channels) continue;
        auto dc = std::make_unique<CIIR2Filter>();
        dc->SetSampleRate(context.sampleRate);
        dc->DesignHighPass(1.0f);
        auto riaa = std::make_unique<CIIR2Filter>();
        riaa->SetSampleRate(context.sampleRate);
        riaa->DesignRIAA(50.05f, 500.5f, 2122.0f);
        context.dcFilters[std::size_t(c)] = std::move(dc);
        context.riaaFilters[std::size_t(c)] = std::move(riaa);
    }
    // Cleared here, as an earlier `Stop` left it set and the loop would end at once.
    context.stopRequest = false;
    m_pContext = &context;
    // `context` is captured by reference and must live until `Stop` joins. The thread's return
    // value is dropped; its outcome is in `context.result`.
    m_thread = std::thread([&context] { CaptureThread(&context); });
}

void CCaptureThread::Stop() {
    // `m_pContext` is kept, so it names the last context even after the thread has ended.
    if (m_pContext) m_pContext->stopRequest = true;
    // Joined whatever way the thread ended, so nothing it uses goes away under it.
    if (m_thread.joinable()) m_thread.join();
}
