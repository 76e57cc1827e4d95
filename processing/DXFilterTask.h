// Applies a chain of effects to a section through a render graph, as a task. The run
// has finished when the renderer has received the end of the stream, so the effects'
// tails are in the sink; a stopped or failed run reports no section.
#pragma once

#include <string>
#include <vector>

#include "processing/EffectGraph.h"
#include "processing/Task.h"

class CDXFilterTask : public IAudioTask {
public:
    // Queries `data` for IWaveData; the caller keeps its own references.
    CDXFilterTask(std::string description, IUnknown* data, IWaveSink* sink, LONG channelMask, CSection section);
    ~CDXFilterTask() override;

    // In chain order, before Start. Each effect's range becomes the section when the
    // task starts.
    bool AddEffect(IUnknown* effect) {
        m_effects.emplace_back(effect);
        return m_graph.AddEffect(effect);
    }

    bool Start() override;
    void Stop() override;
    bool IsRunning() override;
    float GetProgress() override;
    std::string GetDescription() override { return m_description; }
    bool GetResultSection(CSection& section) override;
    // Unless an effect of the chain changes the time scale.
    bool KeepsTime() override;
    bool TailCut() override;
    HRESULT GetResult() override { return m_result; }
    // Told when the graph's run completes or fails.
    void SetEndNotice(std::function<void()> notice) override { m_endNotice = std::move(notice); }

private:
    CEffectGraph m_graph;
    std::vector<CComPtr<IUnknown>> m_effects;
    CComPtr<IWaveData> m_data;
    CComPtr<IWaveSink> m_sink;
    std::string m_description;
    CSection m_section;
    LONG m_channelMask;
    bool m_stop = false;
    bool m_completed = false;
    HRESULT m_result = S_OK;
    std::function<void()> m_endNotice;
};
