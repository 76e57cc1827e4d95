/*
 * Wraps an effect graph as a task. AddEffect collects the chain. Start sets each transform's
 * range, then builds and runs a render graph from the section into the sink. IsRunning polls the
 * graph's completion and records whether it finished or failed. GetResultSection reports the
 * section only for a run that completed unstopped and without failure.
 */
#include "processing/DXFilterTask.h"

#include <algorithm>

#include "common/engine/Transform.h"

CDXFilterTask::CDXFilterTask(std::string description, IUnknown* data, IWaveSink* sink, LONG channelMask,
                             CSection section)
    : m_data(CComQIPtr<IWaveData>(data)),
      m_sink(sink),
      m_description(std::move(description)),
      m_section(section),
      m_channelMask(channelMask) {}

CDXFilterTask::~CDXFilterTask() {
    m_graph.Stop();
    m_sink = nullptr;
    m_data = nullptr;
}

bool CDXFilterTask::Start() {
    // Given now, not when the task was made: tasks queued together share their effects,
    // and each must shape over its own section.
    for (const CComPtr<IUnknown>& effect : m_effects)
        if (CComQIPtr<IAudioTransform> transform{effect.p}) transform->SetRange(m_section.m_start, m_section.m_end);
    if (!m_data || !m_graph.BuildRenderGraph(m_section, m_data, m_sink, m_channelMask)) {
        m_stop = true;
        // Marking the task stopped and failed makes GetResultSection report nothing for a graph
        // that never ran.
        m_result = E_FAIL;
        return false;
    }
    if (m_endNotice)
        m_graph.SetCompletionNotice([](void* task) { static_cast<CDXFilterTask*>(task)->m_endNotice(); }, this);
    m_graph.Run();
    return true;
}

void CDXFilterTask::Stop() {
    // A tail being listened for holds the graph's stop until it ends.
    for (const CComPtr<IUnknown>& effect : m_effects) StopTail(effect);
    m_graph.Stop();
    m_stop = true;
}

bool CDXFilterTask::IsRunning() {
    if (!m_graph.IsRunning()) return false;
    HRESULT failure = S_OK;
    switch (m_graph.GetCompletion(&failure)) {
        case 0:
            return true;
        case EC_COMPLETE:
            m_completed = true;
            break;
        default:
            // A failed read or write: a short result must not replace the section.
            m_result = failure;
            break;
    }
    // Once the run has ended, either way, the graph is stopped and later calls report it as not
    // running.
    m_graph.Stop();
    return false;
}

float CDXFilterTask::GetProgress() {
    const LONGLONG length = m_section.GetLength();
    if (length <= 0) return 1.0f;
    // For section 1000–5000 with the source at 3000, progress is (3000 − 1000) / 4000 = 0.5.
    return static_cast<float>(static_cast<double>(m_graph.GetSourcePosition() - m_section.m_start) /
                              static_cast<double>(length));
}

bool CDXFilterTask::GetResultSection(CSection& section) {
    section = m_section;
    return m_completed && !m_stop && SUCCEEDED(m_result);
}

bool CDXFilterTask::KeepsTime() {
    // With no effects all_of is true, so an empty chain keeps time.
    return std::all_of(m_effects.begin(), m_effects.end(),
                       [](const CComPtr<IUnknown>& effect) { return ::KeepsTime(effect); });
}

bool CDXFilterTask::TailCut() {
    // With no effects any_of is false, so an empty chain reports no cut tail.
    return std::any_of(m_effects.begin(), m_effects.end(),
                       [](const CComPtr<IUnknown>& effect) { return TailWasCut(effect); });
}
