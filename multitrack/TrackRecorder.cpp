/*
 * Records one take at a time from the configured input into a wave file and the wave storage.
 * Start opens a capture source, chains a wave file writer in front of the storage, starts
 * CaptureThread and waits until that thread has either begun capturing or ended. The thread reads
 * float blocks until stopRequest_ is set, keeps per-channel peaks in peak0_ and peak1_ and writes
 * each block; EndCapture then releases the capture objects and sets finished_. Stop sets the flag
 * and joins the thread, while status_, driverText_ and startText_ keep how the last take went.
 */
#include "multitrack/TrackRecorder.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "common/engine/DurableSink.h"
#include "common/engine/ProductKey.h"
#include "platform/com/Variant.h"
#include "services/AppServices.h"

CTrackRecorder::CTrackRecorder() { storage_.CoCreateInstance(CLSID_WaveStorage); }

CTrackRecorder::~CTrackRecorder() { Shutdown(); }

HRESULT CTrackRecorder::OpenCaptureSource(IUnknown* playback, CComPtr<IWaveData>& source) {
    CLSID recordDriver{}, playDriver{};
    LONG recordDevice = 0, playDevice = 0;
    LoadAudioDeviceSetting(true, &recordDriver, &recordDevice);
    LoadAudioDeviceSetting(false, &playDriver, &playDevice);
    // Shared input is used only when both settings name the duplex drivers and the same device
    // number.
    if (recordDriver == CLSID_DuplexInputDriver && playDriver == CLSID_DuplexOutputDriver && recordDevice == playDevice) {
        // One device plays and records: its input is the playback driver's.
        CComQIPtr<ISharedInput> shared(playback);
        if (!shared) return E_NOINTERFACE;
        HRESULT hr = shared->Open(m_nChannels, m_nBitsPerSample);
        if (FAILED(hr)) return hr;
        source = CComQIPtr<IWaveData>(playback);
        return source ? S_OK : E_NOINTERFACE;
    }
    CComPtr<IAudioInputDriver> driver;
    HRESULT hr = driver.CoCreateInstance(recordDriver);
    if (FAILED(hr) || !driver) return FAILED(hr) ? hr : E_NOINTERFACE;
    // Kept before Open so that a failed open can still be explained through DriverStatusText.
    driverStatus_ = CComQIPtr<IDriverStatus>(driver.p);
    // The driver's own settings, such as the WAV-file input's file name.
    driver->LoadSettings(CComBSTR(kProductKey));
    if (FAILED(hr = driver->Open(m_nSampleRate, m_nChannels, m_nBitsPerSample))) return hr;
    if (FAILED(hr = driver->SelectDevice(recordDevice))) return hr;
    source = CComQIPtr<IWaveData>(driver);
    return source ? S_OK : E_NOINTERFACE;
}

bool CTrackRecorder::Start(int fd, IUnknown* playback) {
    // The file is ours from here on, whatever happens.
    auto closeFile = [&fd] {
        if (fd >= 0) ::close(fd);
        fd = -1;
    };
    // One capture at a time: one still running ends here.
    Stop();
    if (!storage_) {
        closeFile();
        return false;
    }
    CComPtr<IWaveData> source;
    driverStatus_.Release();
    driverText_.clear();
    startText_.clear();
    if (FAILED(OpenCaptureSource(playback, source))) {
        TakeDriverText();
        driverStatus_.Release();
        closeFile();
        return false;
    }
    // The driver's message at start is kept apart from driverText_, which takes only messages from
    // failures.
    startText_ = DriverStatusText();
    // The shared flags and peaks are reset before the thread starts, so nothing from the previous
    // take is read.
    stopRequest_ = false;
    finished_ = false;
    running_ = false;
    started_ = 0;
    status_ = S_OK;
    peak0_ = 0.0f;
    peak1_ = 0.0f;

    storage_->SetFormat(m_nSampleRate, m_nChannels);
    storage_->SetSampleFormat(m_nBitsPerSample, WAVE_DITHER_NONE);
    if (CComQIPtr<IDurableSink> durable(storage_); durable) durable->SetDurable(TRUE);
    CComQIPtr<IWaveSink> storageSink(storage_);
    CComPtr<IWaveFileWriter> writer;
    if (!storageSink || FAILED(writer.CoCreateInstance(CLSID_WaveFileWriter)) || !writer) {
        finished_ = true;
        closeFile();
        return false;
    }
    writer->SetBits(m_nBitsPerSample);
    if (fd >= 0) {
        writer->SetFileDescriptor(fd);
        // The writer now owns the descriptor; clearing fd stops closeFile from closing it on a
        // later failure.
        fd = -1;
    }
    writer->SetNextSink(storageSink);
    writer_ = CComQIPtr<IWaveSink>(writer);
    source_ = source;
    if (!writer_) {
        source_.Release();
        finished_ = true;
        return false;
    }
    thread_ = std::thread([this] { CaptureThread(); });
    // Whether the capture ran, not how it is going by now: a take that failed at once
    // is reported after its stop.
    while (started_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return started_ > 0;
}

std::string CTrackRecorder::DriverStatusText() const {
    CComBSTR text;
    return driverStatus_ && driverStatus_->GetStatusText(&text) == S_OK ? BstrToUtf8(text) : std::string();
}

void CTrackRecorder::TakeDriverText() {
    // An empty status text keeps the earlier message.
    if (std::string text = DriverStatusText(); !text.empty()) driverText_ = std::move(text);
}

int CTrackRecorder::EndCapture(int result) {
    // The driver text is taken before driverStatus_ is released, and only for a failed take.
    if (status_ != S_OK) TakeDriverText();
    driverStatus_.Release();
    writer_.Release();
    source_.Release();
    if (started_ == 0) started_ = -1;
    // Last: the stop waits for this flag only.
    finished_ = true;
    return result;
}

int CTrackRecorder::CaptureThread() {
    CSafeArray block(VT_R4, kBlockElements);
    // Peaks are measured over at least one channel even when m_nChannels is 0 or negative.
    const int channels = std::max<int>(1, m_nChannels);
    if (!block.get()) {
        status_ = E_OUTOFMEMORY;
        return EndCapture(-1);
    }
    writer_->SetFormat(m_nSampleRate, m_nChannels);
    LONGLONG cookie = 0;
    HRESULT hr = source_->Open(&cookie);
    status_ = hr;
    // Any result other than S_OK, including S_FALSE, counts as a failed open.
    if (hr != S_OK) return EndCapture(-1);
    hr = writer_->Open();
    status_ = hr;
    if (hr != S_OK) {
        source_->Close(cookie);
        return EndCapture(-1);
    }
    running_ = true;
    started_ = 1;
    int result = 0;
    while (!stopRequest_) {
        const HRESULT r = source_->Read(cookie, block);
        if (r == S_OK) {
            const float p0 = GetChannelPeak(0, channels, block);
            peak0_ = p0;
            // For mono, the second meter mirrors the first.
            peak1_ = channels > 1 ? GetChannelPeak(1, channels, block) : p0;
            hr = writer_->Write(block);
            if (hr != S_OK) {
                status_ = hr;
                result = -1;
                break;
            }
        } else if (r == S_FALSE) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else {
            // Any other read result ends the take with that status, though the thread still
            // returns result 0.
            status_ = r;
            break;
        }
    }
    source_->Close(cookie);
    // Closing finishes the file and hands what was written on to the storage, also
    // after a failed write: the clip keeps what was recorded.
    writer_->Close();
    return EndCapture(result);
}

float CTrackRecorder::GetChannelPeak(int channel, int channels, SAFEARRAY* block) {
    if (!block || channels < 1 || channel < 0 || channel >= channels) return 0.0f;
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(block, 1, &lower);
    SafeArrayGetUBound(block, 1, &upper);
    // Blocks are interleaved: with 1024 elements and 2 channels there are 512 frames, and channel
    // 1 reads elements 1, 3, 5 and so on; leftover elements after the last whole frame are
    // skipped.
    const LONG frames = (upper - lower + 1) / channels;
    void* raw = nullptr;
    if (FAILED(SafeArrayAccessData(block, &raw)) || !raw) return 0.0f;
    const float* data = static_cast<const float*>(raw);
    float peak = 0.0f;
    for (LONG i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(data[channel + std::ptrdiff_t(channels) * i]));
    SafeArrayUnaccessData(block);
    return peak;
}

void CTrackRecorder::Join() {
    if (thread_.joinable()) thread_.join();
}

void CTrackRecorder::Stop() {
    if (thread_.joinable()) {
        stopRequest_ = true;
        // The thread sets finished on every way out; a read waits a few block periods
        // at most, so this is short.
        Join();
    }
}

void CTrackRecorder::Shutdown() {
    Stop();
    // The storage is released only after the thread has stopped feeding it through the writer; a
    // later Start then returns false.
    storage_.Release();
}
