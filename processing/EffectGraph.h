// Effect graphs: a section of an engine wave streamed through effects (engine transforms
// wrapped in the transform wrapper, or filters of their own) into an engine sink. The
// render graph processes off line as fast as the effects go; the preview graph loops
// the section into an output driver, which paces it.
//
// All calls come from the user-interface thread. A graph is built once; Reset empties
// it for the next build (stop it first).
#pragma once

#include <vector>

#include "common/engine/Devices.h"
#include "common/engine/Wave.h"
#include "processing/Section.h"
#include "platform/dshow/DShow.h"

class CEffectGraph {
public:
    CEffectGraph();
    ~CEffectGraph();
    CEffectGraph(const CEffectGraph&) = delete;
    CEffectGraph& operator=(const CEffectGraph&) = delete;

    // Appends an effect (IAudioTransform or IBaseFilter), holding a reference.
    bool AddEffect(IUnknown* effect);
    void SetOutputBits(SHORT bits) { m_outputBits = bits; }

    bool BuildRenderGraph(const CSection& section, IWaveData* data, IWaveSink* sink, LONG channelMask);
    // False while the graph runs, changing nothing. Sets the driver's format and stream
    // position even when a later step fails.
    bool BuildPreviewGraph(const CSection& section, IWaveData* data, LONG channelMask, IAudioOutputDriver* driver);
    // The filter for an effect (one reference), or null.
    IBaseFilter* CreateEffectFilter(IUnknown* effect);
    // Connects the first output pin of `upstream` to the first input pin of `downstream`.
    bool ConnectFilters(IBaseFilter* upstream, IBaseFilter* downstream);

    // Starts at the range start of the last preview build (at the source's own range
    // start after a render build).
    void Run();
    // Runs from the pause position, if one is stored.
    void Resume();
    // Stores the position and stops, or stores −1 when the graph does not run.
    void Pause();
    void Stop();
    bool IsRunning();
    // The frame being heard (folded into the range for a looping preview), or the
    // source's position without a player.
    LONGLONG GetPosition();
    LONGLONG GetSourcePosition();
    void SetChannelMask(LONG mask);
    // A new, empty graph; the player, range, pause position and output bits stay.
    void Reset();

    // How the current run ended: EC_COMPLETE once the renderer has seen the end of
    // its stream, EC_ERRORABORT when a filter failed (`failure` says why), 0 while
    // it goes on.
    LONG GetCompletion(HRESULT* failure = nullptr);
    // `notify(context)` runs on a streaming thread when a run's completion is set (see
    // IMediaEvent); for the graph built now, until Reset.
    void SetCompletionNotice(void (*notify)(void*), void* context);

    LONGLONG GetPausePosition() const { return m_pausePosition; }
    void SetPausePosition(LONGLONG frame) { m_pausePosition = frame; }
    CSection GetRange() const { return m_range; }
    IAudioOutputDriver* GetPlayer() const { return m_player.p; }

private:
    void CreateGraph();
    void ReleaseEffects();
    // Adds the effects after `previous` (the source) and connects the last to the renderer.
    bool AddEffectChain(IBaseFilter* renderer);
    IBaseFilter* CreateSource(const CSection& section, IWaveData* data, SHORT loop);

    CComPtr<IGraphBuilder> m_graph;
    CComPtr<IMediaControl> m_control;
    CComPtr<IBaseFilter> m_source;
    CComPtr<IBaseFilter> m_render;
    CComPtr<IAudioOutputDriver> m_player;
    CSection m_range{0, 0};
    LONGLONG m_pausePosition = -1;
    std::vector<CComPtr<IUnknown>> m_effects;
    SHORT m_outputBits = 16;
};
