// The filter graph's types and interfaces: media types, wave formats, pins, filters,
// samples and allocators, the graph and its control. Only what this program's filters
// and effect graphs use; there is no clock, seeking or automatic graph building.
#pragma once

#include <cstdint>

#include "platform/com/Com.h"
#include "platform/com/PropertyPages.h"

// Times in 100 ns units.
using REFERENCE_TIME = LONGLONG;
constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;

enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
using OAFilterState = LONG;
enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

struct AM_MEDIA_TYPE {
    GUID majortype{};
    GUID subtype{};
    BOOL bFixedSizeSamples = TRUE;
    BOOL bTemporalCompression = FALSE;
    ULONG lSampleSize = 0;
    GUID formattype{};
    IUnknown* pUnk = nullptr;  // unused, always null
    ULONG cbFormat = 0;
    BYTE* pbFormat = nullptr;  // CoTaskMemAlloc'ed
};

constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 3;
constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    WORD wValidBitsPerSample;
    DWORD dwChannelMask;
    GUID SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);

struct ALLOCATOR_PROPERTIES {
    LONG cBuffers = 0;
    LONG cbBuffer = 0;
    LONG cbAlign = 0;
    LONG cbPrefix = 0;
};

inline constexpr GUID MEDIATYPE_Audio = MakeGuid("{73647561-0000-0010-8000-00AA00389B71}");
inline constexpr GUID FORMAT_WaveFormatEx = MakeGuid("{05589F81-C356-11CE-BF01-00AA0055595A}");
inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = MakeGuid("{00000001-0000-0010-8000-00AA00389B71}");
inline constexpr GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = MakeGuid("{00000003-0000-0010-8000-00AA00389B71}");
inline constexpr CLSID CLSID_AudioRender = MakeGuid("{E30629D1-27E5-11CE-875D-00608CB78066}");
inline constexpr CLSID CLSID_FilterGraph = MakeGuid("{FD1ADAF4-AB2B-4D60-8712-FF6C76C2CD0E}");

constexpr HRESULT VFW_S_NO_MORE_ITEMS = 0x00040103;
constexpr HRESULT VFW_E_INVALIDMEDIATYPE = MakeHResult(0x80040200u);
constexpr HRESULT VFW_E_NOT_COMMITTED = MakeHResult(0x80040211u);
constexpr HRESULT VFW_E_SIZENOTSET = MakeHResult(0x80040212u);
constexpr HRESULT VFW_E_NO_ALLOCATOR = MakeHResult(0x8004020Au);
constexpr HRESULT VFW_E_NOT_CONNECTED = MakeHResult(0x80040209u);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = MakeHResult(0x80040204u);
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = MakeHResult(0x80040207u);
constexpr HRESULT VFW_E_INVALID_DIRECTION = MakeHResult(0x80040208u);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = MakeHResult(0x8004022Au);
constexpr HRESULT VFW_E_WRONG_STATE = MakeHResult(0x80040227u);
constexpr HRESULT VFW_E_NOT_STOPPED = MakeHResult(0x80040224u);
constexpr HRESULT VFW_E_NOT_IN_GRAPH = MakeHResult(0x8004025Fu);
constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = MakeHResult(0x80040249u);
constexpr HRESULT VFW_E_SAMPLE_REJECTED_EOS = MakeHResult(0x8004022Du);

// Stream id of ordinary media samples (IMediaSample2 properties).
constexpr DWORD AM_STREAM_MEDIA = 0;
// GetBuffer flags.
constexpr DWORD AM_GBF_NOTASYNCPOINT = 4;

// Completion codes the graph reports through IMediaEvent::WaitForCompletion.
constexpr LONG EC_COMPLETE = 0x01;
constexpr LONG EC_USERABORT = 0x02;
constexpr LONG EC_ERRORABORT = 0x03;

struct IReferenceClock : IUnknown {};
COM_INTERFACE_ID(IReferenceClock, "{9AE1826A-3DB9-4C9C-94AE-9CF3055A24BA}");

struct IMediaSample : IUnknown {
    virtual HRESULT GetPointer(BYTE** buffer) = 0;
    virtual LONG GetSize() = 0;
    // VFW_E_SAMPLE_TIME_NOT_SET when no time was set.
    virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
    virtual HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
    virtual LONG GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(LONG length) = 0;
    virtual HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
    virtual HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
};
COM_INTERFACE_ID(IMediaSample, "{B4E3BC08-E4A4-4096-A7AB-95A65B9AB079}");

struct IMediaSample2 : IMediaSample {
    virtual DWORD GetStreamId() = 0;
    virtual HRESULT SetStreamId(DWORD id) = 0;
};
COM_INTERFACE_ID(IMediaSample2, "{E6613122-C62D-41DE-AE31-39A0FA759488}");

struct IMemAllocator : IUnknown {
    virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) = 0;
    virtual HRESULT Commit() = 0;
    // Wakes every GetBuffer that waits; they answer VFW_E_NOT_COMMITTED.
    virtual HRESULT Decommit() = 0;
    // Waits for a free buffer while committed.
    virtual HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) = 0;
};
COM_INTERFACE_ID(IMemAllocator, "{B076BEF3-C69B-4674-ABB7-CE43883CAB83}");

struct IBaseFilter;

struct PIN_INFO {
    IBaseFilter* pFilter = nullptr;  // with a reference
    PIN_DIRECTION dir = PINDIR_INPUT;
};

struct IPin : IUnknown {
    // Called on an output pin; a null type means "negotiate".
    virtual HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ConnectedTo(IPin** pin) = 0;
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT EndOfStream() = 0;
};
COM_INTERFACE_ID(IPin, "{82251C59-58A0-48D5-BC63-42D3E5EA5626}");

// The receiving face of an input pin.
struct IMemInputPin : IUnknown {
    virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
    virtual HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) = 0;
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) = 0;
    virtual HRESULT Receive(IMediaSample* sample) = 0;
};
COM_INTERFACE_ID(IMemInputPin, "{68C2E698-5DA2-411B-B5FE-722C3DA54767}");

struct IEnumPins : IUnknown {
    virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
};
COM_INTERFACE_ID(IEnumPins, "{45D586E0-1B96-45B6-B460-56EBE6951C92}");

struct IMediaFilter : IPersist {
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run(REFERENCE_TIME start) = 0;
    virtual HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) = 0;
    // Only null (no clock) is supported by the graph.
    virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
    virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;
};
COM_INTERFACE_ID(IMediaFilter, "{AA500649-233A-4852-BFEA-166803F9852A}");

struct IFilterGraph;

struct IBaseFilter : IMediaFilter {
    virtual HRESULT EnumPins(IEnumPins** pins) = 0;
    // The graph does not hold a reference from the filter's side.
    virtual HRESULT JoinFilterGraph(IFilterGraph* graph, LPCOLESTR name) = 0;
};
COM_INTERFACE_ID(IBaseFilter, "{8D52CCB8-D35B-43B7-8704-1C927E75828C}");

struct IFilterGraph : IUnknown {
    virtual HRESULT AddFilter(IBaseFilter* filter, LPCOLESTR name) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
    // A null type negotiates (the output pin proposes its types in order).
    virtual HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT Disconnect(IPin* pin) = 0;
};
COM_INTERFACE_ID(IFilterGraph, "{81F423C2-E74E-457D-8A9C-DE42D1359A4C}");

struct IGraphBuilder : IFilterGraph {};
COM_INTERFACE_ID(IGraphBuilder, "{76F27968-BC27-4CE3-8CC1-07F8F7D3BD3C}");

struct IMediaControl : IUnknown {
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    // Stops every filter and joins their streaming threads.
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(LONG timeoutMs, OAFilterState* state) = 0;
};
COM_INTERFACE_ID(IMediaControl, "{897DD4F6-E35B-4FE5-B045-AFBE7D8697C8}");

// Completion of a run: every renderer has seen the end of its stream (EC_COMPLETE) or
// a filter gave up with an error (EC_ERRORABORT). E_ABORT when neither came in time.
struct IMediaEvent : IUnknown {
    virtual HRESULT WaitForCompletion(LONG timeoutMs, LONG* eventCode) = 0;
    // The failure an EC_ERRORABORT reported (S_OK otherwise).
    virtual HRESULT GetAbortReason(HRESULT* failure) = 0;
    // `notify(context)` runs once per run when its completion is set, on the thread that
    // set it (a streaming thread), so that a waiter need not poll; null takes it away
    // (a call already on its way still comes: a stop ends those). It must not call back
    // into the graph.
    virtual HRESULT SetCompletionNotice(void (*notify)(void*), void* context) = 0;
};
COM_INTERFACE_ID(IMediaEvent, "{38FE18E4-F183-4476-ADD5-06AEEBD6F494}");

// What filters tell their graph; p1 of EC_ERRORABORT is the failure.
struct IMediaEventSink : IUnknown {
    virtual HRESULT Notify(LONG eventCode, std::intptr_t param1, std::intptr_t param2) = 0;
};
COM_INTERFACE_ID(IMediaEventSink, "{7919A95D-4FDB-4EFF-835C-4BF2735FCB45}");
