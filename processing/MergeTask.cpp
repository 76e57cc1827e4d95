/*
 * Merges a clip into a document on the task's thread. Run opens the writer, the clip and, except
 * for insert, the document audio seeked to the selection start. Body then reads the clip in blocks
 * and resamples them when the rates differ, and Put combines each block with the document's audio
 * through Merge before writing it. m_done and m_total are atomics, so GetProgress can be read from
 * another thread. m_complete is set only after a fully successful run that was not stopped, and it
 * decides whether OnFinished stores the result.
 */
#include "processing/MergeTask.h"

#include <algorithm>
#include <bit>

#include "common/AudioResampler.h"
#include "platform/ui/Resources.h"
#include "processing/ProcessingIds.h"

CMergeTask::CMergeTask(const CSection& selection, ITaskDocument* doc, IUnknown* clip, DWORD clipMask,
                       DWORD destinationMask, Mode mode, bool longest, float clipLevel, float selectionLevel)
    : m_selection(selection), m_doc(doc), m_clip(CComQIPtr<IWaveData>(clip)), m_mode(mode), m_longest(longest),
      m_clipLevel(clipLevel), m_selectionLevel(selectionLevel), m_clipMask(clipMask),
      m_destinationMask(destinationMask) {
    // The clip's length is read once here, and Body uses it as the upper bound on how many clip
    // frames are read.
    if (m_clip) {
        LONGLONG length = 0;
        m_clip->GetLength(&length);
        m_clipLength = length;
    }
    if (!doc) return;
    m_writer = CComQIPtr<IWaveSink>(doc->GetStorage());
    // Insert mode never reads the document's audio, so no wave interface is queried for it, and
    // Run does not require one.
    if (mode != kInsert) m_docAudio = CComQIPtr<IWaveData>(doc->GetWave());
    m_docRate = doc->GetSampleRate();
    m_docChannels = doc->GetChannelCount();
}

float CMergeTask::GetProgress() {
    const std::int64_t total = m_total.load();
    // A total of zero reports the task as finished rather than dividing by zero.
    return total > 0 ? float(double(m_done.load()) / double(total)) : 1.0f;
}

std::string CMergeTask::GetDescription() {
    switch (m_mode) {
    case kMix:
        return LoadResString(IDS_TASK_MIX);
    case kOverwrite:
        return LoadResString(IDS_TASK_OVERWRITE);
    default:
        return LoadResString(IDS_TASK_INSERT);
    }
}

int CMergeTask::SourceChannel(int channel, DWORD destinationMask, DWORD clipMask, int clipChannels) {
    // A destination channel whose bit is clear gets no clip channel.
    if (channel < 0 || channel >= 32 || !((destinationMask >> channel) & 1u)) return -1;
    const DWORD upTo = channel == 31 ? 0xFFFFFFFFu : (DWORD(2) << channel) - 1;
    // k is the rank of this channel among the set destination bits. For destinationMask 0b110 and
    // channel 2, upTo is 7 and k is 2. With clipMask 0b101, the second selected clip channel, 2,
    // is returned.
    const int k = std::popcount(destinationMask & upTo);
    int found = 0, last = 0;
    for (int c = 0; c < std::min(clipChannels, 32); ++c) {
        if (!((clipMask >> c) & 1u)) continue;
        last = c;
        if (++found == k) return c;
    }
    // When the clip has fewer selected channels than k, the last selected one is reused. An empty
    // clipMask yields channel 0.
    return last;
}

void CMergeTask::Merge(float* out, const float* clip, std::int64_t frames) const {
    const int channels = m_docChannels;
    for (int c = 0; c < channels; ++c) {
        const int source = SourceChannel(c, m_destinationMask, m_clipMask, m_clipChannels);
        if (source < 0) {
            // In insert mode, unmapped channels are silenced. In the other modes they keep the
            // document audio that Put read into out.
            if (m_mode == kInsert)
                for (std::int64_t i = 0; i < frames; ++i) out[i * channels + c] = 0.0f;
            continue;
        }
        const float* in = clip + source;
        float* o = out + c;
        if (m_mode == kMix) {
            for (std::int64_t i = 0; i < frames; ++i)
                o[i * channels] = in[i * m_clipChannels] * m_clipLevel + o[i * channels] * m_selectionLevel;
        } else {
            for (std::int64_t i = 0; i < frames; ++i) o[i * channels] = in[i * m_clipChannels];
        }
    }
}

bool CMergeTask::Put(SAFEARRAY* clipBlock, LONGLONG docCursor) {
    const std::int64_t frames = BlockFrames(clipBlock, m_clipChannels);
    // A zero-frame block is not an error, because the resampler may have nothing ready yet.
    if (frames < 0) return SetResult(E_UNEXPECTED), false;
    if (frames == 0) return true;
    CAudioBlock output(m_docChannels);
    if (!output.Resize(frames)) return SetResult(E_OUTOFMEMORY), false;
    // Mix and overwrite start from the document's audio at the cursor, so that Merge can add to it
    // or leave unmapped channels untouched.
    if (m_mode != kInsert) {
        const HRESULT hr = m_docAudio->Read(docCursor, output.Get());
        if (FAILED(hr)) return SetResult(hr), false;
    }
    Merge(output.Data(), static_cast<const float*>(clipBlock->pvData), frames);
    const HRESULT hr = m_writer->Write(output.Get());
    if (FAILED(hr)) return SetResult(hr), false;
    return true;
}

bool CMergeTask::Body(LONGLONG clipCursor, LONGLONG docCursor) {
    std::int64_t total = m_clipLength;
    // Without `longest`, the clip is cut to what the selection holds, measured in clip frames. A
    // selection of 48000 frames at 48000 Hz with a 44100 Hz clip allows 44100 clip frames.
    if (m_mode != kInsert && !m_longest) {
        const long double fits =
            (long double)std::max<std::int64_t>(m_selection.GetLength(), 0) * m_clipRate / m_docRate;
        total = std::min<std::int64_t>(total, std::int64_t(std::min<long double>(fits, (long double)total)));
    }
    m_done.store(0);
    m_total.store(total);
    const bool convert = m_clipRate != m_docRate;
    CAudioResampler resampler;
    if (convert && !resampler.Init(m_clipRate, m_docRate, m_clipChannels, m_clipChannels))
        return SetResult(E_INVALIDARG), false;
    CAudioBlock clip(m_clipChannels);
    while (!IsStopRequested() && m_done.load() < total) {
        // The last block is shortened so that m_done never passes total.
        const std::int64_t n = std::min(kTaskBlockFrames, total - m_done.load());
        if (!clip.Resize(n)) return SetResult(E_OUTOFMEMORY), false;
        const HRESULT hr = m_clip->Read(clipCursor, clip.Get());
        if (FAILED(hr)) return SetResult(hr), false;
        m_done.fetch_add(n);
        if (!convert) {
            if (!Put(clip.Get(), docCursor)) return false;
            continue;
        }
        resampler.Write(clip.Get());
        CSafeArray converted;
        resampler.Read(&converted);
        if (!Put(converted.get(), docCursor)) return false;
    }
    if (IsStopRequested()) return false;
    // Skipped when the run was stopped, because the early return above already ends it.
    if (convert) {
        // The converter's rest, so the clip keeps its whole length.
        CSafeArray rest;
        resampler.Flush(&rest);
        if (!Put(rest.get(), docCursor)) return false;
    }
    return true;
}

void CMergeTask::Run() {
    m_complete.store(false);
    // Returns before CoInitialize, so there is no matching CoUninitialize to make.
    if (!m_clip || !m_writer || (m_mode != kInsert && !m_docAudio)) return SetResult(E_POINTER);
    CoInitialize(nullptr);
    m_writer->SetFormat(m_docRate, m_docChannels);
    m_clip->GetFormat(&m_clipRate, &m_clipChannels);
    // Invalid formats are rejected before any stream is opened.
    if (m_clipRate <= 0 || m_clipChannels <= 0 || m_docRate <= 0 || m_docChannels <= 0) {
        SetResult(E_FAIL);
        CoUninitialize();
        return;
    }
    LONGLONG clipCursor = 0, docCursor = 0;
    bool ok = false;
    HRESULT hr = m_writer->Open();
    if (SUCCEEDED(hr)) {
        hr = m_clip->Open(&clipCursor);
        if (SUCCEEDED(hr)) {
            if (m_mode != kInsert) {
                hr = m_docAudio->Open(&docCursor);
                // The document cursor starts at the selection start, which aligns it with clip
                // frame 0.
                if (SUCCEEDED(hr)) hr = m_docAudio->Seek(docCursor, m_selection.m_start);
            }
            if (SUCCEEDED(hr)) ok = Body(clipCursor, docCursor);
            // Streams close in reverse order of opening, and the writer is closed whenever its
            // Open succeeded.
            if (docCursor) m_docAudio->Close(docCursor);
            m_clip->Close(clipCursor);
        }
        const HRESULT closed = m_writer->Close();
        // A failure when closing the writer is reported only if nothing failed earlier.
        if (SUCCEEDED(hr)) hr = closed;
    }
    if (FAILED(hr)) SetResult(hr);
    // A stop or any stored failure leaves m_complete false, so OnFinished puts nothing into the
    // document.
    m_complete.store(ok && SUCCEEDED(hr) && SUCCEEDED(GetResult()) && !IsStopRequested());
    CoUninitialize();
}

void CMergeTask::OnFinished() {
    // The last argument is true for mix and overwrite, the modes that replace existing audio at
    // the selection start.
    if (m_complete.load()) PutStoredResult(m_doc, m_selection.m_start, GetDescription(), m_mode != kInsert);
}
