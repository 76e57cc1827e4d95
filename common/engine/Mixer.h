// The multitrack mixer: a session of tracks holding clips, each clip playing a source;
// every setting a GUID-keyed binary value (IKeyedValues). The session player plays it,
// the mixdown renders it offline, and the chunk writer and reader store sessions.
//
// Shared rules:
// - Positions, lengths and clip keys are signed 64-bit frame counts (keys: never 0).
// - Every object may be called from any thread. Edits publish a new immutable version
//   of the session; playback and mixdown read one version per block without locks.
// - Objects handed in are held as counted references until replaced or released.
#pragma once

#include "platform/com/Com.h"
#include "common/engine/Transform.h"

struct IChunkWriter;
struct IChunkReader;
struct ITrack;

// GUID-keyed binary values of the mixer, a track and a clip source.
struct IKeyedValues : IUnknown {
    // Stores a copy of `size` bytes; size 0 removes the value. The effect-list key
    // takes over the one reference per entry the caller added.
    virtual HRESULT SetValue(REFGUID key, const void* data, ULONG size) = 0;
    // Copies at most `size` bytes; S_FALSE (nothing copied) when the value is absent.
    virtual HRESULT GetValue(REFGUID key, void* data, ULONG size) = 0;
    // 0 when absent.
    virtual HRESULT GetValueSize(REFGUID key, ULONG* size) = 0;
    // Writes the value (an absent one as 0 bytes) into the writer's current chunk.
    virtual HRESULT SaveValue(REFGUID key, IChunkWriter* writer) = 0;
    // Reads the value back from the reader's current chunk: 0 bytes remove it, a value
    // missing from the chunk fails. The effect-list key is refused (no pointers from files).
    virtual HRESULT LoadValue(REFGUID key, IChunkReader* reader) = 0;
};
COM_INTERFACE_ID(IKeyedValues, "{75DBEFCC-DCB5-D51C-6AED-FF604CB5B958}");

// The session (CLSID_Mixer). Also answers IKeyedValues, IAnchorList (the markers) and
// IConnectionPointContainer (_IMixerEvents).
struct IMixer : IUnknown {
    // Opens an edit bracket. undoable −1 or 1: event 2 is raised at once, on the calling
    // thread and before anything changes, with an object answering IMixer whose
    // GetEditDescription gives `description`. undoable 0: nothing is raised, and event 2
    // stays suppressed until the matching EndEdit. Brackets do not nest: a BeginEdit
    // while one is open ends the open one first.
    virtual HRESULT BeginEdit(LONG undoable, BSTR description) = 0;
    virtual HRESULT Reserved8(void*) { return E_NOTIMPL; }
    // S_FALSE, changing nothing, when no bracket is open.
    virtual HRESULT EndEdit() = 0;
    virtual HRESULT Reserved10(void*) { return E_NOTIMPL; }
    virtual HRESULT GetEditDescription(BSTR* description) = 0;
    // index −1 or past the end appends. A track belongs to one mixer at a time.
    virtual HRESULT InsertTrack(LONG index, IUnknown* track) = 0;
    virtual HRESULT RemoveTrack(LONG index) = 0;
    virtual HRESULT GetTrackCount(LONG* count) = 0;
    virtual HRESULT GetTrack(LONG index, ITrack** track) = 0;
    // S_OK with the track's index exactly when a track holds the key; S_FALSE otherwise.
    virtual HRESULT FindClip(LONGLONG key, LONG* trackIndex) = 0;
    virtual HRESULT Reserved17(void*) { return E_NOTIMPL; }
    virtual HRESULT Reserved18(void*) { return E_NOTIMPL; }
    // Raises event (code, object) to every connected _IMixerEvents sink.
    virtual HRESULT FireEvent(LONG code, IUnknown* object) = 0;
    // Removes every track, value and anchor.
    virtual HRESULT Clear() = 0;
    // Replaces the target's content by a copy of this one: tracks, clips, every keyed
    // value, cloned anchors; audio stays shared. Objects the target holds (or held and
    // are still alive) with the same identity are reused and reset from the copy.
    virtual HRESULT TransferTo(IMixer* target) = 0;
    // The end of the last clip; 0 when there is none.
    virtual HRESULT GetLength(LONGLONG* length) = 0;
    virtual HRESULT Reserved23(void*) { return E_NOTIMPL; }
    virtual HRESULT Reserved24(void*) { return E_NOTIMPL; }
    // Stops the player.
    virtual HRESULT Stop() = 0;
    virtual HRESULT Reserved26(void*) { return E_NOTIMPL; }
    // The session player (ISessionPlayer) that plays this mixer; null detaches it.
    virtual HRESULT SetPlayer(IUnknown* player) = 0;
    // Only CLSID_TrackProcessor is known; anything else is E_INVALIDARG.
    virtual HRESULT SetProcessorClass(REFCLSID processor) = 0;
};
COM_INTERFACE_ID(IMixer, "{70496C42-F3B4-EF54-F1A7-0879D190E4D7}");

// Events of the mixer, a dispatch interface: dispid 1 (LONG code, IUnknown* object).
struct _IMixerEvents : IDispatch {};
COM_INTERFACE_ID(_IMixerEvents, "{6A0F7C52-8E19-4B3D-A64E-2C5D9B1E7F30}");
inline constexpr IID DIID__IMixerEvents = IID__IMixerEvents;
constexpr DISPID DISPID_MIXEREVENT = 1;
// Event code of an edit about to happen (BeginEdit with −1 or 1).
constexpr LONG MIXER_EVENT_STORE_UNDO = 2;

// A track (CLSID_Track). Also answers IKeyedValues.
struct ITrack : IUnknown {
    // Adds a clip playing `source` from `position` for the source's length; *key (may
    // be null) gets a new key: never 0, unique in the mixer, never reused in this run.
    virtual HRESULT InsertClip(LONGLONG position, IUnknown* source, LONGLONG* key) = 0;
    virtual HRESULT RemoveClip(LONGLONG key) = 0;
    virtual HRESULT Reserved9(void*) { return E_NOTIMPL; }
    // The clips in order of start (then key); 0 ends the walk.
    virtual HRESULT GetFirstClipPosition(LONGLONG* key) = 0;
    virtual HRESULT GetNextClipPosition(LONGLONG* key) = 0;
    virtual HRESULT GetClipStart(LONGLONG key, LONGLONG* start, LONGLONG* end) = 0;
    // E_INVALIDARG for end < start.
    virtual HRESULT SetClipTimes(LONGLONG key, LONGLONG start, LONGLONG end) = 0;
    // The clip's offset into its source, in frames (so a left-trimmed clip survives a save).
    virtual HRESULT GetClipLength(LONGLONG key, LONGLONG* offset) = 0;
    virtual HRESULT SetClipLength(LONGLONG key, LONGLONG offset) = 0;
    // The clip's source object (IWaveSource).
    virtual HRESULT GetClipAt(LONGLONG key, IUnknown** source) = 0;
    virtual HRESULT SetTrackType(REFGUID type) = 0;
    virtual HRESULT GetTrackType(GUID* type) = 0;
    virtual HRESULT Reserved19(void*) { return E_NOTIMPL; }
    virtual HRESULT Reserved20(void*) { return E_NOTIMPL; }
    virtual HRESULT Reserved21(void*) { return E_NOTIMPL; }
    // Only CLSID_TrackProcessor is known.
    virtual HRESULT SetProcessorClass(REFCLSID processor) = 0;
    virtual HRESULT Reserved23(void*) { return E_NOTIMPL; }
    virtual HRESULT Reserved24(void*) { return E_NOTIMPL; }
    virtual HRESULT Reserved25(void*) { return E_NOTIMPL; }
    virtual HRESULT Reserved26(void*) { return E_NOTIMPL; }
    virtual HRESULT Reserved27(void*) { return E_NOTIMPL; }
    // A clip under a key read from a file; fails on 0 or a key already in the mixer.
    virtual HRESULT AddClip(LONGLONG start, IUnknown* source, LONGLONG key) = 0;
    // The mixer holding the track; S_FALSE and null outside one.
    virtual HRESULT GetMixer(IMixer** mixer) = 0;
};
COM_INTERFACE_ID(ITrack, "{EC9DA581-5B95-5746-FBB0-920694967CA8}");

// A clip's audio (CLSID_FileWaveSource). Also answers IFileSource and IKeyedValues.
struct IWaveSource : IUnknown {
    // The track whose clip plays this source; S_FALSE and null when none.
    virtual HRESULT GetTrack(ITrack** track) = 0;
    // In frames of the session's rate.
    virtual HRESULT GetLength(LONGLONG* length) = 0;
    // A new source with copied settings, sharing the same audio.
    virtual HRESULT Clone(IWaveSource** copy) = 0;
    virtual HRESULT Reserved10(void*) { return E_NOTIMPL; }
    virtual HRESULT Reserved11(void*) { return E_NOTIMPL; }
    virtual HRESULT Reserved12(void*) { return E_NOTIMPL; }
    virtual HRESULT Reserved13(void*) { return E_NOTIMPL; }
    virtual HRESULT Reserved14(void*) { return E_NOTIMPL; }
    virtual HRESULT Reserved15(void*) { return E_NOTIMPL; }
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
    // Writes every keyed value the source holds but the crossfade shape.
    virtual HRESULT Save(IChunkWriter* writer) = 0;
    virtual HRESULT Reserved18(void*) { return E_NOTIMPL; }
    // An IEditableWave over the source's audio.
    virtual HRESULT GetWave(IUnknown** wave) = 0;
    // The session's rate and channels; bits 32 = float.
    virtual HRESULT SetFormat(LONG rate, SHORT channels, SHORT bits) = 0;
    // The clip now plays this audio (IWaveData or IEditableWave); HasFile becomes false.
    virtual HRESULT SetData(IUnknown* audio) = 0;
    virtual HRESULT Reserved22(void*) { return E_NOTIMPL; }
    // VARIANT_TRUE once the decoding of OpenFile has ended (done, failed or stopped),
    // and for a source that never decoded.
    virtual HRESULT IsReleased(VARIANT_BOOL* released) = 0;
    virtual HRESULT Reserved24(void*) { return E_NOTIMPL; }
    // The registry key listing the import filters (machine hive).
    virtual HRESULT SetFiltersKey(BSTR key) = 0;
    // VARIANT_TRUE when the audio is the content of the file named by the path value.
    virtual HRESULT HasFile(VARIANT_BOOL* hasFile) = 0;
    // An empty in-memory source, length 0.
    virtual HRESULT Prepare() = 0;

    HRESULT SetWave(IUnknown* wave) { return SetData(wave); }
};
COM_INTERFACE_ID(IWaveSource, "{879BC28F-B264-A705-7B9E-AAC9F3990E8A}");

struct IFileSource : IUnknown {
    // Opens an audio file through the import filters (highest priority that accepts it):
    // S_OK when it opened; the length is known when this returns, decoding runs on.
    // A file that cannot be opened keeps path and name and plays silence (IsMissing).
    virtual HRESULT OpenFile(BSTR path) = 0;
    // VARIANT_TRUE after an OpenFile that failed.
    virtual HRESULT IsMissing(VARIANT_BOOL* missing) = 0;
    // The current audio is that file's content: sets the path, HasFile becomes true,
    // nothing is read.
    virtual HRESULT AttachFile(BSTR path) = 0;
};
COM_INTERFACE_ID(IFileSource, "{BAE44EEF-E09D-D310-5C92-55D4E24E3426}");

// Plays a mixer (CLSID_SessionPlayer) into an output driver's IWaveSink, 2048 frames a
// block, with the driver's play position on the timeline. Calls nothing of the caller's
// from its thread: the display polls GetState, GetPosition and the end counter.
struct ISessionPlayer : IUnknown {
    virtual HRESULT Play(LONGLONG start, VARIANT_BOOL runOn) = 0;
    virtual HRESULT Stop() = 0;
    // Stops where it is; Resume (Play with runOn as before from the paused position) goes on.
    virtual HRESULT Pause() = 0;
    // playing: VARIANT_TRUE (−1) while playing; paused; a third value, always false.
    virtual HRESULT GetState(VARIANT_BOOL* playing, VARIANT_BOOL* paused, VARIANT_BOOL* reserved) = 0;
    // Any time, also while playing: the next block goes to the new driver.
    virtual HRESULT SetOutputDriver(IUnknown* driver) = 0;
    virtual HRESULT SetFormat(LONG rate, SHORT channels) = 0;
    // The timeline frame being heard.
    virtual HRESULT GetPosition(LONGLONG* position) = 0;
    // Counts the playbacks that reached the end of the session (not those stopped).
    virtual HRESULT GetEndCount(LONG* count) = 0;
    virtual HRESULT Resume() = 0;
};
COM_INTERFACE_ID(ISessionPlayer, "{72C539E8-BE68-85FB-E3B2-E0F5CD596B3B}");

// The tracks mixed offline (CLSID_MixdownSource), before the master stage; answers
// IWaveData of length IMixer::GetLength. Each cursor has its own copies of the effects.
struct IMixdownSource : IUnknown {
    virtual HRESULT SetMixer(IUnknown* mixer) = 0;
    virtual HRESULT SetFormat(LONG rate, SHORT channels) = 0;
};
COM_INTERFACE_ID(IMixdownSource, "{1960B80A-3699-E762-6E5E-9791BA81DF86}");

// The master stage over a source (CLSID_MasterProcessor): master effects, balance and
// gain; answers IWaveData.
struct IMasterProcessor : IUnknown {
    virtual HRESULT SetMixer(IUnknown* mixer) = 0;
    virtual HRESULT SetSource(IUnknown* source) = 0;
};
COM_INTERFACE_ID(IMasterProcessor, "{5CFF6085-26B3-B8DD-A2D3-67FC9A94CEE8}");

// Writes a session file: a tree of GUID-tagged chunks and values (CLSID_ChunkWriter).
// The file appears only at Close; until then the old one stays as it was.
struct IChunkWriter : IUnknown {
    // Creates a temporary file beside `path`.
    virtual HRESULT Open(BSTR path) = 0;
    // All chunks ended, data made durable, renamed over the target. Any failure since
    // Open makes Close fail and leaves the old file untouched. Released without Close,
    // the temporary file is removed.
    virtual HRESULT Close() = 0;
    virtual HRESULT Reserved9(void*) { return E_NOTIMPL; }
    virtual HRESULT BeginChunk(REFGUID tag) = 0;
    virtual HRESULT EndChunk() = 0;
    virtual HRESULT Reserved12(void*) { return E_NOTIMPL; }
    // Any size, 0 included.
    virtual HRESULT WriteValue(REFGUID tag, const void* data, ULONG size) = 0;
};
COM_INTERFACE_ID(IChunkWriter, "{CD521934-4B56-9E4D-9E67-11C17DE22BC3}");

// Reads a session file (CLSID_ChunkReader). Every size is checked against its parent and
// the file; a damaged file fails Open. Values are found by tag in the current chunk in
// any order; index −1 (or 0) is the first of that tag, n the n-th.
struct IChunkReader : IUnknown {
    virtual HRESULT Open(BSTR path) = 0;
    // S_OK with the stored size, or S_FALSE with found false; then ReadData and EndValue.
    virtual HRESULT FindValue(REFGUID tag, LONG index, ULONG* size, VARIANT_BOOL* found) = 0;
    virtual HRESULT EndValue() = 0;
    // index −1: enters the first chunk of the tag and counts the chunks in it; index 0:
    // enters the next chunk of the tag after the last one left at this level.
    virtual HRESULT EnterChunk(REFGUID tag, LONG index, LONG* count) = 0;
    virtual HRESULT LeaveChunk() = 0;
    // Reads on in the value FindValue found; never more than is left of it.
    virtual HRESULT ReadData(void* buffer, ULONG size) = 0;
    // Fails when the value is missing or its stored size differs from `size`.
    virtual HRESULT ReadValue(REFGUID tag, LONG index, void* buffer, ULONG size) = 0;
};
COM_INTERFACE_ID(IChunkReader, "{3B6B555C-D9DE-0431-0FA8-9E80166B529D}");

// One entry of an effect list value (key kEffectsKey): each stored entry holds one
// reference to its transform.
struct EffectEntry {
    CLSID clsid;
    IAudioTransform* transform;
};

// The 16-byte engine value of a track (kTrackMixKey) and the master's 8-byte one
// (kMasterMixKey); any other size or version counts as the defaults.
struct TrackMixValue {
    LONG version;  // 1
    LONG flags;    // TRACK_MUTE, TRACK_SOLO
    float gainDb;
    LONG reserved;
};
struct MasterMixValue {
    LONG version;  // 1
    float gainDb;
};
constexpr LONG TRACK_MUTE = 1;
constexpr LONG TRACK_SOLO = 2;

inline constexpr GUID kRenderFormatKey = MakeGuid("{A95AF279-3864-4AC1-9A39-D1B36593A969}");
inline constexpr GUID kRecordChannelsKey = MakeGuid("{AB7EFFDD-5D0D-4844-8EB3-3E8D301D1A3F}");
inline constexpr GUID kNameKey = MakeGuid("{F2A8236D-DC81-4569-A539-922FC0FACBDC}");
inline constexpr GUID kColourKey = MakeGuid("{D0D8FE8B-E68E-4EA3-AA40-06E79682C28B}");
inline constexpr GUID kDisplayKey = MakeGuid("{6F2888B1-1EF9-49BA-80C8-D69E62240836}");
inline constexpr GUID kPanningKey = MakeGuid("{5488D764-4110-423B-B18B-D0E2F81DA5FF}");
inline constexpr GUID kEffectsKey = MakeGuid("{95155D15-F7BB-4BB9-8D33-30DA4A2DD205}");
inline constexpr GUID kVolumeCurveKey = MakeGuid("{A85E1DD9-6F7C-46C9-9651-C3D1D4C47795}");
inline constexpr GUID kPanCurveKey = MakeGuid("{4D6A9DFE-1B57-4770-A5D6-894B616E6913}");
inline constexpr GUID kDepthCurveKey = MakeGuid("{015ADD35-F525-432B-ABF9-C6237A70E80B}");
inline constexpr GUID kPathKey = MakeGuid("{F297CFE5-79D1-4208-A596-F8948E53E2CF}");
inline constexpr GUID kCrossfadeKey = MakeGuid("{FFE22D91-9E14-4F38-85FF-F38C8BB42E2A}");
inline constexpr GUID kMasterMixKey = MakeGuid("{9399F4D9-8CF7-44B6-ADC3-30B576178B81}");
inline constexpr GUID kTrackMixKey = MakeGuid("{8A455339-D0F1-4A1D-A5E6-05143994FB4D}");
inline constexpr GUID kRecordingFlagKey = MakeGuid("{2720D54B-89B5-4BA1-80A9-3FB7DB8064E8}");
inline constexpr GUID kRecordingLevelKey = MakeGuid("{32359C82-3F2A-46CE-A12E-83C95AA8D60C}");

// Crossfade shapes (kCrossfadeKey, int16); an unknown value counts as constant power.
constexpr SHORT CROSSFADE_CONSTANT_POWER = 0;
constexpr SHORT CROSSFADE_SINE = 1;
constexpr SHORT CROSSFADE_LINEAR = 2;
constexpr SHORT CROSSFADE_EXPONENTIAL = 3;
constexpr SHORT CROSSFADE_LOGARITHMIC = 4;

inline constexpr GUID TRACKTYPE_Audio = MakeGuid("{5F0B6C1E-3A42-4E8D-9C27-81D4A6E0B953}");

inline constexpr CLSID CLSID_Mixer = MakeGuid("{3E992729-6CC0-481E-F282-78F923D632B9}");
inline constexpr CLSID CLSID_SessionPlayer = MakeGuid("{1F4D7384-EA48-1E27-041E-26BDCCD13821}");
inline constexpr CLSID CLSID_Track = MakeGuid("{0AB0366C-34D0-13D0-8A30-35B91E070B9B}");
inline constexpr CLSID CLSID_TrackProcessor = MakeGuid("{80647420-8073-040E-2AC3-D4C203FA8BE4}");
inline constexpr CLSID CLSID_FileWaveSource = MakeGuid("{AB9A6453-CD25-E8B3-E32A-E522B7FB9ADE}");
inline constexpr CLSID CLSID_MixdownSource = MakeGuid("{1C5F3D89-304E-13D2-B5AF-EDC9103B4A7D}");
inline constexpr CLSID CLSID_MasterProcessor = MakeGuid("{11BE641E-EE63-59DB-61F9-ACC9CC865D53}");
inline constexpr CLSID CLSID_ChunkWriter = MakeGuid("{AA62E7B7-CB2B-8C4E-C301-8069FC3650FA}");
inline constexpr CLSID CLSID_ChunkReader = MakeGuid("{B8C98F5F-35C8-892E-E4B5-9459FD0094B8}");
