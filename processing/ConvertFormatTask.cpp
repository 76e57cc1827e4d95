/*
 * Converts the whole document. The constructor sets the storage's sample and channel format. Run
 * opens the source wave and the storage sink and streams the audio through a resampler in blocks.
 * Once a run has completed, OnFinished replaces the wave's format and audio with the storage's
 * result. Progress and the result section come from the atomic frame counters that Run updates.
 */
#include "processing/ConvertFormatTask.h"

#include <algorithm>

#include "common/AudioResampler.h"
#include "platform/ui/Resources.h"
#include "processing/ProcessingIds.h"

CConvertFormatTask::CConvertFormatTask(IEditableWave* wave, IWaveStorage* storage, LONG rate, SHORT channels,
                                       SHORT bits, LONG ditherMode)
    : m_wave(wave), m_storage(storage), m_rate(rate), m_channels(channels), m_bits(bits) {
    // Without storage nothing is configured, and Run then fails its interface query with
    // E_POINTER.
    if (!storage) return;
    storage->SetSampleFormat(bits, ditherMode);
    storage->SetFormat(rate, channels);
}

float CConvertFormatTask::GetProgress() {
    const std::int64_t total = m_total.load();
    // m_total starts at 1, so progress reads 0 before a run; a zero-length source reads 1.
    return total > 0 ? float(double(m_done.load()) / double(total)) : 1.0f;
}

std::string CConvertFormatTask::GetDescription() { return LoadResString(IDS_TASK_CONVERT_FORMAT); }

bool CConvertFormatTask::GetResultSection(CSection& section) {
    if (!m_complete.load() || m_total.load() <= 0) return false;
    section = CSection(0, m_total.load());
    return true;
}

bool CConvertFormatTask::Body(IWaveData* source, LONGLONG cursor, LONG sourceRate, SHORT sourceChannels) {
    CAudioResampler resampler;
    if (!resampler.Init(sourceRate, m_rate, sourceChannels, m_channels)) return SetResult(E_INVALIDARG), false;
    CComQIPtr<IWaveSink> sink(m_storage);
    auto put = [&](CSafeArray& block) {
        // Empty converted blocks are skipped rather than written to the sink.
        if (SafeArrayElementCount(block.get()) == 0) return true;
        const HRESULT hr = sink->Write(block.get());
        if (FAILED(hr)) SetResult(hr);
        return SUCCEEDED(hr);
    };
    CAudioBlock input(sourceChannels);
    const std::int64_t total = m_total.load();
    while (!IsStopRequested() && m_done.load() < total) {
        // The last block is the remainder: with 300 frames left and a larger block size, 300
        // frames are read.
        const std::int64_t n = std::min(kTaskBlockFrames, total - m_done.load());
        if (!input.Resize(n)) return SetResult(E_OUTOFMEMORY), false;
        const HRESULT hr = source->Read(cursor, input.Get());
        if (FAILED(hr)) return SetResult(hr), false;
        resampler.Write(input.Get());
        CSafeArray converted;
        resampler.Read(&converted);
        if (!put(converted)) return false;
        // Counts source frames, so progress and the result section are measured in the source's
        // length.
        m_done.fetch_add(n);
    }
    // A stopped run returns without flushing, so its output is short and Run marks it incomplete.
    if (IsStopRequested()) return false;
    // The converter's rest: the audio keeps its whole length.
    CSafeArray rest;
    resampler.Flush(&rest);
    return put(rest);
}

void CConvertFormatTask::Run() {
    m_complete.store(false);
    CComQIPtr<IWaveData> source(m_wave);
    CComQIPtr<IWaveSink> sink(m_storage);
    // This return comes before CoInitialize, so no CoUninitialize is owed.
    if (!source || !sink) return SetResult(E_POINTER);
    CoInitialize(nullptr);
    LONG sourceRate = 0;
    SHORT sourceChannels = 0;
    source->GetFormat(&sourceRate, &sourceChannels);
    sink->SetFormat(m_rate, m_channels);
    LONGLONG length = 0;
    source->GetLength(&length);
    m_done.store(0);
    m_total.store(length);
    bool ok = false;
    HRESULT hr = sink->Open();
    if (SUCCEEDED(hr)) {
        LONGLONG cursor = 0;
        hr = source->Open(&cursor);
        if (SUCCEEDED(hr)) {
            ok = Body(source, cursor, sourceRate, sourceChannels);
            source->Close(cursor);
        }
        const HRESULT closed = sink->Close();
        // The first failure wins: the sink's close result is kept only when the earlier steps
        // succeeded.
        if (SUCCEEDED(hr)) hr = closed;
    }
    if (FAILED(hr)) SetResult(hr);
    // A run counts as complete only if Body finished, no open, close or write failed, and no stop
    // was requested.
    m_complete.store(ok && SUCCEEDED(hr) && SUCCEEDED(GetResult()) && !IsStopRequested());
    CoUninitialize();
}

void CConvertFormatTask::OnFinished() {
    if (!m_storage) return;
    CComPtr<IWaveData> result;
    // The document is replaced only when GetWave returns exactly S_OK with a non-null wave.
    if (m_complete.load() && m_wave && m_storage->GetWave(&result) == S_OK && result) {
        LONGLONG length = 0;
        result->GetLength(&length);
        CComBSTR description(GetDescription());
        m_wave->BeginEdit(1, description);
        m_wave->SetFormat(m_rate, m_channels, m_bits);
        m_wave->Clear();
        m_wave->Assign(result, 0, length);
        m_wave->EndEdit();
    }
    // A stopped or failed run too: the next task's output must not be quantised.
    m_storage->SetSampleFormat(32, WAVE_DITHER_NONE);
}
