/*
 * Assembles DirectShow graphs that stream a section of a wave from a source filter, through a
 * chain of effect filters, into a renderer filter that feeds a sink. AddEffect only stores
 * effects. A Build call creates the source and the renderer, adds one filter per effect and
 * connects them in order. Run, Pause, Resume and Stop drive the graph through IMediaControl.
 * GetPosition reads the player for a preview and the source otherwise. m_range tells Run whether
 * to reposition the source: it holds a section after a preview build and −1 after a render build.
 */
#include "processing/EffectGraph.h"

#include "common/engine/Transform.h"
#include "filters/Filtrane.h"

namespace {

// The first pin of `filter` in `direction` (one reference), or null.
CComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction) {
    CComPtr<IEnumPins> pins;
    if (!filter || FAILED(filter->EnumPins(&pins))) return nullptr;
    // The pointer is reset each round because Next needs an empty CComPtr to fill; returning the
    // pin hands its one reference to the caller.
    for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin = nullptr) {
        PIN_DIRECTION d;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction) return pin;
    }
    return nullptr;
}

bool GraphRuns(IMediaControl* control) {
    OAFilterState state = State_Stopped;
    // A wait of −1 (INFINITE) lets GetState finish any pending transition before the state is
    // compared.
    return control && SUCCEEDED(control->GetState(-1, &state)) && state == State_Running;
}

}  // namespace

CEffectGraph::CEffectGraph() {
    CreateGraph();
}

CEffectGraph::~CEffectGraph() {
    ReleaseEffects();
    m_player = nullptr;
    m_render = nullptr;
    m_source = nullptr;
    m_control = nullptr;
    m_graph = nullptr;
}

void CEffectGraph::CreateGraph() {
    // A failed creation leaves m_graph and m_control null, and every build then returns false.
    m_graph.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER);
    m_control = CComQIPtr<IMediaControl>(m_graph.p);
}

void CEffectGraph::ReleaseEffects() {
    m_effects.clear();
}

bool CEffectGraph::AddEffect(IUnknown* effect) {
    m_effects.emplace_back(effect);
    return true;
}

IBaseFilter* CEffectGraph::CreateEffectFilter(IUnknown* effect) {
    if (!effect) return nullptr;
    // Transforms are wrapped in a new wrapper filter; anything else must itself be a filter, or
    // the result is null.
    if (CComQIPtr<IAudioTransform> transform(effect); transform) {
        CComPtr<IBaseFilter> wrapper;
        if (FAILED(wrapper.CoCreateInstance(CLSID_AudioTransformWrapper, nullptr, CLSCTX_INPROC_SERVER))) return nullptr;
        CComQIPtr<IAudioTransformWrapper> wrap(wrapper.p);
        if (!wrap || FAILED(wrap->SetTransform(transform))) return nullptr;
        return wrapper.Detach();
    }
    CComQIPtr<IBaseFilter> filter(effect);
    return filter.Detach();
}

bool CEffectGraph::ConnectFilters(IBaseFilter* upstream, IBaseFilter* downstream) {
    CComPtr<IPin> out = FirstPin(upstream, PINDIR_OUTPUT);
    if (!out) return false;
    CComPtr<IPin> in = FirstPin(downstream, PINDIR_INPUT);
    if (!in) return false;
    // Only S_OK counts, and the null media type leaves the format to the pins.
    return m_graph && m_graph->ConnectDirect(out, in, nullptr) == S_OK;
}

IBaseFilter* CEffectGraph::CreateSource(const CSection& section, IWaveData* data, SHORT loop) {
    CComPtr<IBaseFilter> source;
    if (FAILED(source.CoCreateInstance(CLSID_SonorithSourceFilter, nullptr, CLSCTX_INPROC_SERVER))) return nullptr;
    // A source without the control interface is still added to the graph, but unconfigured.
    if (CComQIPtr<ISonorithSource> control(source.p); control) {
        control->SetSource(data);
        control->SetLoop(loop);
        control->SetRange(section.m_start, section.m_end);
    }
    if (FAILED(m_graph->AddFilter(source, nullptr))) return nullptr;
    return source.Detach();
}

bool CEffectGraph::AddEffectChain(IBaseFilter* renderer) {
    CComPtr<IBaseFilter> previous = m_source;
    for (const auto& effect : m_effects) {
        CComPtr<IBaseFilter> filter;
        filter.Attach(CreateEffectFilter(effect));
        // A failure stops the build partway, and filters already added stay in the graph until
        // Reset.
        if (!filter || FAILED(m_graph->AddFilter(filter, nullptr))) return false;
        if (!ConnectFilters(previous, filter)) return false;
        previous = filter;
    }
    return ConnectFilters(previous, renderer);
}

bool CEffectGraph::BuildRenderGraph(const CSection& section, IWaveData* data, IWaveSink* sink, LONG channelMask) {
    if (!m_graph || !m_control) return false;
    CComQIPtr<IMediaFilter> clockless(m_graph.p);
    // With no reference clock set, no filter waits on sample timestamps.
    if (!clockless || FAILED(clockless->SetSyncSource(nullptr))) return false;
    m_source.Attach(CreateSource(section, data, 0));
    if (!m_source) return false;
    m_render = nullptr;
    if (FAILED(m_render.CoCreateInstance(CLSID_SonorithRenderFilter, nullptr, CLSCTX_INPROC_SERVER))) return false;
    if (CComQIPtr<ISonorithRenderer> control(m_render.p); control) {
        control->SetSink(sink);
        control->Init(data, section.m_start, section.m_end, 0);
        control->SetChannelMask(channelMask);
    }
    if (FAILED(m_graph->AddFilter(m_render, nullptr))) return false;
    if (!AddEffectChain(m_render)) return false;
    // A negative range start tells Run not to reposition the source, which keeps its own range
    // start.
    m_range = CSection(-1, -1);
    return true;
}

bool CEffectGraph::BuildPreviewGraph(const CSection& section, IWaveData* data, LONG channelMask,
                                     IAudioOutputDriver* driver) {
    if (!m_graph || !m_control || GraphRuns(m_control)) return false;
    // The range is stored before any check can fail, so a failed preview build still changes it.
    m_range = section;
    CComQIPtr<IMediaFilter> clockless(m_graph.p);
    if (!clockless || FAILED(clockless->SetSyncSource(nullptr))) return false;
    m_source.Attach(CreateSource(section, data, 1));
    if (!m_source) return false;
    m_render = nullptr;
    if (FAILED(m_render.CoCreateInstance(CLSID_SonorithRenderFilter, nullptr, CLSCTX_INPROC_SERVER))) return false;
    if (!driver || !data) return false;
    LONG rate = 0;
    SHORT channels = 0;
    data->GetFormat(&rate, &channels);
    driver->SetFormat(rate, channels, m_outputBits);
    driver->SetStreamPosition(section.m_start);
    CComQIPtr<IWaveSink> sink(driver);
    if (!sink) return false;
    if (CComQIPtr<ISonorithRenderer> control(m_render.p); control) {
        control->SetSink(sink);
        control->Init(data, section.m_start, section.m_end, 1);
        control->SetChannelMask(channelMask);
    }
    if (FAILED(m_graph->AddFilter(m_render, nullptr))) return false;
    if (!AddEffectChain(m_render)) return false;
    // The player is kept only after a complete build; GetPosition and Resume use it.
    m_player = driver;
    return true;
}

void CEffectGraph::Run() {
    // Only after a preview build is the range start non-negative.
    if (m_range.m_start >= 0 && m_source)
        if (CComQIPtr<ISonorithSource> source(m_source.p); source) source->SetPosition(m_range.m_start);
    if (m_control) m_control->Run();
}

void CEffectGraph::Resume() {
    if (m_pausePosition < 0 || !m_source) return;
    CComQIPtr<ISonorithSource> source(m_source.p);
    if (!source) return;
    source->SetPosition(m_pausePosition);
    if (m_control) m_control->Run();
    // The driver's stream position is realigned to the resumed frame after the graph runs.
    if (m_player) m_player->SetStreamPosition(m_pausePosition);
}

void CEffectGraph::Pause() {
    if (IsRunning()) {
        m_pausePosition = GetPosition();
        Stop();
    } else {
        m_pausePosition = -1;
    }
}

void CEffectGraph::Stop() {
    if (m_control) m_control->Stop();
}

bool CEffectGraph::IsRunning() {
    return GraphRuns(m_control);
}

LONGLONG CEffectGraph::GetPosition() {
    if (!m_player) return GetSourcePosition();
    LONGLONG play = 0, stream = 0;
    m_player->GetPlayPosition(&play);
    m_player->GetStreamPosition(&stream);
    // A caller that looks seldom (a busy machine) can find the player several rounds on.
    const LONGLONG length = m_range.GetLength();
    if (play >= m_range.m_end && length > 0) {
        // For range 1000–5000 (length 4000) with play at 9500, back = 8500 / 4000 × 4000 = 8000,
        // so play becomes 1500 and the stream position drops by the same 8000.
        const LONGLONG back = (play - m_range.m_start) / length * length;
        play -= back;
        stream -= back;
        m_player->SetStreamPosition(stream);
    }
    return play;
}

LONGLONG CEffectGraph::GetSourcePosition() {
    LONGLONG position = 0;
    if (CComQIPtr<ISonorithSource> source(m_source.p); source) source->GetPosition(&position);
    return position;
}

void CEffectGraph::SetChannelMask(LONG mask) {
    if (CComQIPtr<ISonorithRenderer> render(m_render.p); render) render->SetChannelMask(mask);
}

void CEffectGraph::Reset() {
    // Filters are released before the graph. The effects list is cleared after the new graph is
    // created, and m_player is kept.
    m_render = nullptr;
    m_source = nullptr;
    m_graph = nullptr;
    m_control = nullptr;
    CreateGraph();
    ReleaseEffects();
}

LONG CEffectGraph::GetCompletion(HRESULT* failure) {
    if (failure) *failure = S_OK;
    CComQIPtr<IMediaEvent> events(m_graph.p);
    LONG code = 0;
    // A zero timeout makes this a poll: anything but S_OK, such as a timeout while the run goes
    // on, reads as 0.
    if (!events || events->WaitForCompletion(0, &code) != S_OK) return 0;
    if (failure) events->GetAbortReason(failure);
    return code;
}

void CEffectGraph::SetCompletionNotice(void (*notify)(void*), void* context) {
    if (CComQIPtr<IMediaEvent> events(m_graph.p); events) events->SetCompletionNotice(notify, context);
}
