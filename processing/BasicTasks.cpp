/*
 * Four section tasks that change the selected channels of a section: normalisation, DC-offset
 * removal, reversal and muting. Each Work gets an open cursor and reads the source in blocks of at
 * most kTaskBlockFrames frames. Normalisation and DC removal first measure, then seek back to the
 * section start and stream the blocks through a lambda that edits each block in place. Muting
 * streams straight away. Reversal walks the section from its end backward and writes each block
 * itself. Normalisation and reversal report progress from m_position.
 */
#include "processing/BasicTasks.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/ui/Resources.h"
#include "processing/ProcessingIds.h"

// ---- normalize -------------------------------------------------------------------------

CNormalizeTask::CNormalizeTask(IUnknown* source, IWaveSink* sink, std::int64_t start, std::int64_t end, DWORD mask,
                               float target, bool rms)
    : CSectionTask(source, sink, CSection(start, end), mask), m_target(target), m_rms(rms) {}

float CNormalizeTask::GetProgress() {
    const std::int64_t length = m_section.GetLength();
    if (length <= 0) return 1.0f;
    // Each pass covers half of the bar: with a length of 1000 and the position at start + 500 in
    // pass 0, this gives 0.25.
    return float(double(m_position.load() - m_section.m_start) / (2.0 * double(length)) + m_pass.load() * 0.5);
}

std::string CNormalizeTask::GetDescription() { return LoadResString(IDS_TASK_NORMALIZE); }

bool CNormalizeTask::Work(LONGLONG cursor) {
    const int channels = m_channels;
    std::int64_t selected = 0;
    // Number of selected channels, used as the divisor of the RMS.
    for (int c = 0; c < channels; ++c) selected += Selected(c) ? 1 : 0;

    // Measuring pass: nothing is written. The square sum is kept in double and taken
    // over the selected samples, so the level is that of those samples.
    m_pass.store(0);
    m_peak = 0;
    double squares = 0;
    CAudioBlock block(channels);
    if (!Seek(cursor, m_section.m_start)) return false;
    m_position.store(m_section.m_start);
    while (m_position.load() < m_section.m_end) {
        if (IsStopRequested()) return false;
        const std::int64_t frames = std::min(kTaskBlockFrames, m_section.m_end - m_position.load());
        if (!block.Resize(frames)) return SetResult(E_OUTOFMEMORY), false;
        if (!Read(cursor, block)) return false;
        const float* x = block.Data();
        for (int c = 0; c < channels; ++c) {
            if (!Selected(c)) continue;
            // The peak carries across channels and blocks, so one peak covers all selected
            // channels.
            float peak = m_peak;
            double sum = 0;
            for (std::int64_t i = 0; i < frames; ++i) {
                const float v = x[i * channels + c];
                peak = std::max(peak, std::fabs(v));
                sum += double(v) * double(v);
            }
            m_peak = peak;
            squares += sum;
        }
        m_position.fetch_add(frames);
    }
    // The RMS is taken over length × selected samples.
    const std::int64_t samples = m_section.GetLength() * selected;
    m_measuredRms = samples > 0 ? std::sqrt(squares / double(samples)) : 0.0;
    const float level = m_rms ? float(m_measuredRms) : m_peak;
    // For example, a peak of 0.5 with a target of 0.9 gives a gain of 1.8. Silence keeps a gain of
    // 1 and is left unchanged.
    const float gain = level == 0.0f ? 1.0f : m_target / level;

    if (!Seek(cursor, m_section.m_start)) return false;
    // Setting pass 1 moves the progress into its second half.
    m_pass.store(1);
    return StreamBlocks(cursor, [&](CAudioBlock& b) {
        float* y = b.Data();
        const std::int64_t n = b.Frames();
        for (int c = 0; c < channels; ++c)
            if (Selected(c))
                for (std::int64_t i = 0; i < n; ++i) y[i * channels + c] *= gain;
    });
}

// ---- DC offset -------------------------------------------------------------------------

CDCOffsetTask::CDCOffsetTask(IUnknown* source, IWaveSink* sink, std::int64_t start, std::int64_t end, DWORD mask)
    : CSectionTask(source, sink, CSection(start, end), mask) {}

std::string CDCOffsetTask::GetDescription() { return LoadResString(IDS_TASK_DC_OFFSET); }

bool CDCOffsetTask::Work(LONGLONG cursor) {
    const int channels = m_channels;
    // The first five seconds (or the whole section) decide the offset of every channel.
    const std::int64_t measured = std::min<std::int64_t>(std::int64_t(m_rate) * 5, m_section.GetLength());
    std::vector<double> mean(std::size_t(channels), 0.0);
    {
        CAudioBlock head(channels);
        if (!head.Resize(measured)) return SetResult(E_OUTOFMEMORY), false;
        if (!Seek(cursor, m_section.m_start) || !Read(cursor, head)) return false;
        const float* x = head.Data();
        for (int c = 0; c < channels; ++c) {
            double sum = 0;
            for (std::int64_t i = 0; i < measured; ++i) sum += x[i * channels + c];
            // A mean is taken for every channel, but it is subtracted only from the selected ones.
            mean[std::size_t(c)] = sum / double(measured);
        }
    }
    if (IsStopRequested() || !Seek(cursor, m_section.m_start)) return false;
    return StreamBlocks(cursor, [&](CAudioBlock& b) {
        float* y = b.Data();
        const std::int64_t n = b.Frames();
        for (int c = 0; c < channels; ++c) {
            if (!Selected(c)) continue;
            const float offset = float(mean[std::size_t(c)]);
            for (std::int64_t i = 0; i < n; ++i) y[i * channels + c] -= offset;
        }
    });
}

// ---- reverse ---------------------------------------------------------------------------

CReverseTask::CReverseTask(IUnknown* source, IWaveSink* sink, std::int64_t start, std::int64_t end, DWORD mask)
    : CSectionTask(source, sink, CSection(start, end), mask) {}

float CReverseTask::GetProgress() {
    // The progress is the share already walked back from the end.
    return float(Fraction(m_section.m_end - m_position.load(), m_section.GetLength()));
}

std::string CReverseTask::GetDescription() { return LoadResString(IDS_TASK_REVERSE); }

bool CReverseTask::Work(LONGLONG cursor) {
    const int channels = m_channels;
    // When every channel is selected, the second read per block is skipped.
    const bool partial = !MaskCoversAll(m_mask, channels);
    CAudioBlock block(channels), unreversed(channels);
    m_position.store(m_section.m_end);
    while (m_position.load() > m_section.m_start) {
        if (IsStopRequested()) return false;
        const std::int64_t position = m_position.load();
        const std::int64_t count = std::min(kTaskBlockFrames, position - m_section.m_start);
        if (!block.Resize(count)) return SetResult(E_OUTOFMEMORY), false;
        if (!Seek(cursor, position - count) || !Read(cursor, block)) return false;
        float* x = block.Data();
        // Whole frames swap end for end; the middle frame of an odd count stays where it is.
        for (std::int64_t i = 0; i < count / 2; ++i)
            std::swap_ranges(x + i * channels, x + (i + 1) * channels, x + (count - 1 - i) * channels);
        if (partial) {
            // Unselected channels keep the samples that are at the block's new place.
            if (!unreversed.Resize(count)) return SetResult(E_OUTOFMEMORY), false;
            // The block lands at the mirror of its source. Example: in section 0 to 100, frames 80
            // to 100 become 0 to 20, and this read starts at 0 + 100 − 100 = 0.
            if (!Seek(cursor, m_section.m_start + m_section.m_end - position) || !Read(cursor, unreversed))
                return false;
            const float* keep = unreversed.Data();
            for (int c = 0; c < channels; ++c)
                if (!Selected(c))
                    for (std::int64_t i = 0; i < count; ++i) x[i * channels + c] = keep[i * channels + c];
        }
        // Blocks are written in the order they are taken, so the last source block is written
        // first.
        if (!Write(block.Get())) return false;
        m_position.store(position - count);
    }
    // A stop on the final block still reports failure.
    return !IsStopRequested();
}

// ---- mute ------------------------------------------------------------------------------

CMuteTask::CMuteTask(ITaskDocument* doc, const CSection& section, DWORD mask)
    : CSectionTask(doc ? doc->GetWave() : nullptr, nullptr, section, mask), m_doc(doc) {
    // Without a document there is no sink, rate or channel count to take.
    if (!doc) return;
    // The sink is the document's storage queried for IWaveSink; it stays null if the storage lacks
    // that interface.
    m_sink = CComQIPtr<IWaveSink>(doc->GetStorage());
    m_rate = doc->GetSampleRate();
    m_channels = doc->GetChannelCount();
}

std::string CMuteTask::GetDescription() { return LoadResString(IDS_TASK_MUTE); }

bool CMuteTask::Work(LONGLONG cursor) {
    const int channels = m_channels;
    if (!Seek(cursor, m_section.m_start)) return false;
    return StreamBlocks(cursor, [&](CAudioBlock& b) {
        float* y = b.Data();
        const std::int64_t n = b.Frames();
        for (int c = 0; c < channels; ++c)
            if (Selected(c))
                for (std::int64_t i = 0; i < n; ++i) y[i * channels + c] = 0.0f;
    });
}

void CMuteTask::OnFinished() {
    CSection section;
    // Stores the result with the description only when a finished result section is available.
    if (m_doc && CSectionTask::GetResultSection(section)) PutStoredResult(m_doc, section.m_start, GetDescription(), true);
}
