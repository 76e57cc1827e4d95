/*
 * Runs a section of audio through the task's effects in order and writes the result to the sink.
 * Work initialises and resets every effect, then reads the section in blocks of at most
 * kTaskBlockFrames. Each block goes to PassOn, which feeds it through the effects from a given
 * index and hands the result to Emit. After the last block, each effect's Drain output passes only
 * through the effects after it. When the mask leaves channels out, a second cursor on the source
 * reads the unprocessed audio at the output position. m_writePosition follows what was written and
 * m_position what was read.
 */
#include "processing/TransformTask.h"

#include <algorithm>

#include "platform/ui/Resources.h"
#include "processing/ProcessingIds.h"

CTransformTask::CTransformTask(IUnknown* data, IWaveSink* sink, IAudioTransform* effect, const CSection& section,
                               DWORD mask)
    : CSectionTask(data, sink, section, mask) {
    // AddEffect ignores null, so a null first effect leaves the list empty and Work fails with
    // E_POINTER.
    AddEffect(effect);
}

CTransformTask::~CTransformTask() = default;

void CTransformTask::AddEffect(IAudioTransform* effect) {
    if (effect) m_effects.emplace_back(effect);
}

std::string CTransformTask::GetDescription() {
    // Two or more effects give a fixed resource text, one effect its own name, and none an empty
    // string.
    if (m_effects.size() > 1) return LoadResString(IDS_TASK_PROCESSED);
    if (m_effects.empty()) return {};
    BSTR name = nullptr;
    std::string text;
    if (SUCCEEDED(m_effects.front()->GetName(&name)) && name) text = BstrToUtf8(name);
    // Runs also when GetName failed; SysFreeString does nothing on null.
    SysFreeString(name);
    return text;
}

bool CTransformTask::KeepsTime() {
    // An empty list counts as keeping time, since all_of over nothing is true.
    return std::all_of(m_effects.begin(), m_effects.end(),
                       [](const CComPtr<IAudioTransform>& effect) { return ::KeepsTime(effect); });
}

void CTransformTask::Stop() {
    CSectionTask::Stop();
    StopTails();
}

void CTransformTask::StopTails() {
    for (const CComPtr<IAudioTransform>& effect : m_effects) ::StopTail(effect);
}

bool CTransformTask::TailCut() {
    // An empty list gives false.
    return std::any_of(m_effects.begin(), m_effects.end(),
                       [](const CComPtr<IAudioTransform>& effect) { return TailWasCut(effect); });
}

void CTransformTask::RestoreUnselectedChannels(float* block, std::int64_t frames, const float* unprocessed,
                                               std::int64_t unprocessedFrames, int channels, DWORD mask) {
    for (int c = 0; c < channels; ++c) {
        // Channels 32 and above have no bit in the DWORD and are always restored. For example,
        // mask 0b01 with 2 channels leaves channel 0 processed and puts channel 1 back.
        if (c < 32 && ((mask >> c) & 1u)) continue;
        // Samples are interleaved, so sample i of channel c sits at i*channels+c. Frames past
        // unprocessedFrames get silence, e.g. when an effect made the block longer than what is
        // left of the section.
        for (std::int64_t i = 0; i < frames; ++i)
            block[i * channels + c] = i < unprocessedFrames ? unprocessed[i * channels + c] : 0.0f;
    }
}

bool CTransformTask::Emit(SAFEARRAY* block, LONGLONG unprocessedCursor) {
    const std::int64_t frames = BlockFrames(block, m_channels);
    // A negative frame count from BlockFrames is treated as a block that does not fit the channel
    // count.
    if (frames < 0) {
        SetResult(E_UNEXPECTED);
        return false;
    }
    if (frames == 0) return true;
    if (!MaskCoversAll(m_mask, m_channels)) {
        // The unprocessed audio where this block lands, read through a cursor of its own
        // so the input keeps its place.
        const std::int64_t keep = std::clamp<std::int64_t>(m_section.m_end - m_writePosition, 0, frames);
        // Example: section end 1000, write position 900, 256 output frames gives keep = 100.
        // Frames 100 to 255 of the unselected channels then become 0. Past the end, keep is 0 and
        // nothing is read.
        if (!m_unprocessed.Resize(keep)) return SetResult(E_OUTOFMEMORY), false;
        // The unprocessed cursor seeks to the write position and not the read position. An effect
        // that delays or changes the length makes the two differ.
        if (keep > 0 && (!Seek(unprocessedCursor, m_writePosition) || !Read(unprocessedCursor, m_unprocessed)))
            return false;
        RestoreUnselectedChannels(static_cast<float*>(block->pvData), frames, m_unprocessed.Data(), keep, m_channels, m_mask);
    }
    if (!Write(block)) return false;
    // Advances by the frames written, which may differ from the frames read.
    m_writePosition += frames;
    return true;
}

bool CTransformTask::PassOn(SAFEARRAY* block, std::size_t first, LONGLONG unprocessedCursor) {
    CSafeArray produced;
    SAFEARRAY* current = block;
    for (std::size_t i = first; i < m_effects.size(); ++i) {
        SAFEARRAY* out = nullptr;
        // A non-null out becomes the next effect's input and is taken by produced. A null out
        // means the effect worked on current in place.
        const HRESULT hr = m_effects[i]->Process(current, &out);
        if (out) {
            produced.Attach(out);
            current = out;
        }
        // Checked only after out was attached, so an array returned together with a failure is
        // still taken by produced.
        if (FAILED(hr)) {
            SetResult(hr);
            return false;
        }
    }
    return Emit(current, unprocessedCursor);
}

bool CTransformTask::Work(LONGLONG cursor) {
    if (m_effects.empty()) return SetResult(E_POINTER), false;
    const bool partial = !MaskCoversAll(m_mask, m_channels);
    // The buffer is reset each run; Emit sizes it per block.
    m_unprocessed = CAudioBlock(m_channels);
    LONGLONG unprocessedCursor = 0;
    // The second cursor is opened only when some channel must be restored, and it is closed at the
    // end.
    if (partial) {
        const HRESULT hr = m_source->Open(&unprocessedCursor);
        if (FAILED(hr)) return SetResult(hr), false;
    }
    bool ok = true;
    for (auto& effect : m_effects) {
        // The first effect that fails Init or Reset sets the result. The block loop and the drain
        // loop then do not run.
        HRESULT hr = effect->Init(m_rate, m_channels);
        if (SUCCEEDED(hr)) hr = effect->Reset();
        if (FAILED(hr)) {
            SetResult(hr);
            ok = false;
            break;
        }
    }
    // Both positions start at the section start. They part only when an effect changes the length.
    m_writePosition = m_section.m_start;
    m_position.store(m_section.m_start);
    ok = ok && Seek(cursor, m_section.m_start);
    CAudioBlock input(m_channels);
    while (ok && !IsStopRequested() && m_position.load() < m_section.m_end) {
        // The last block takes only what remains of the section.
        const std::int64_t frames = std::min(kTaskBlockFrames, m_section.m_end - m_position.load());
        if (!input.Resize(frames)) {
            SetResult(E_OUTOFMEMORY);
            break;
        }
        // A failed Read leaves the loop without clearing ok. The check of GetResult after the loop
        // decides the outcome.
        if (!Read(cursor, input)) break;
        // Advanced before processing, so progress follows the input read.
        m_position.fetch_add(frames);
        ok = PassOn(input.Get(), 0, unprocessedCursor);
    }
    ok = ok && SUCCEEDED(GetResult());
    // A stop that came before the effects were reset reaches their tails only now.
    if (IsStopRequested()) StopTails();
    // Every effect's rest passes the effects after it; also after a stop, so the
    // effects end their stream.
    for (std::size_t i = 0; ok && i < m_effects.size(); ++i) {
        SAFEARRAY* tail = nullptr;
        // The tail is taken by owned whether or not Drain failed.
        const HRESULT hr = m_effects[i]->Drain(&tail);
        CSafeArray owned;
        owned.Attach(tail);
        if (FAILED(hr)) {
            SetResult(hr);
            ok = false;
        } else if (owned.get()) {
            // Starts at i + 1, so effect i does not process its own tail again.
            ok = PassOn(owned.get(), i + 1, unprocessedCursor);
        }
    }
    if (partial) m_source->Close(unprocessedCursor);
    // A stop makes the run count as failed even though the tails were drained.
    return ok && !IsStopRequested();
}
