// Sample data of the engine: read cursors (IWaveData), block writers (IWaveSink),
// temporary storage (IWaveStorage), the editable wave with undo (IEditableWave),
// sampler pitch (ISamplerInfo) and the silence source.
//
// Shared rules:
// - Positions and lengths are signed 64-bit sample-frame counts.
// - Audio blocks are 1-D SAFEARRAYs of VT_R4, frames × channels floats, channels
//   interleaved. An array passed in stays the caller's (the receiver copies what it
//   keeps); an array handed back through an out-parameter becomes the caller's.
// - Every object may be called from any thread; bad arguments give E_INVALIDARG and
//   change nothing.
#pragma once

#include "platform/com/Com.h"

// Read access through independent cursors. A cursor reads the content as it was when
// the cursor was opened, so a reader on another thread sees one consistent version
// while the content is edited; open a new cursor to see later edits.
struct IWaveData : IUnknown {
    // Fills the whole array (frames = element count / channels) from the cursor and
    // advances it by those frames. Frames outside [0, length) read as 0.0. The array is
    // never resized; an element count that is not a multiple of the channels is refused.
    virtual HRESULT Read(LONGLONG cursor, SAFEARRAY* block) = 0;
    // Any position, also before 0 or past the end.
    virtual HRESULT Seek(LONGLONG cursor, LONGLONG frame) = 0;
    // Channels 0: a new wave that has no format yet.
    virtual HRESULT GetFormat(LONG* rate, SHORT* channels) = 0;
    virtual HRESULT GetLength(LONGLONG* frames) = 0;
    // A new cursor at frame 0; the cookie is never 0.
    virtual HRESULT Open(LONGLONG* cursor) = 0;
    virtual HRESULT Close(LONGLONG cursor) = 0;
};
COM_INTERFACE_ID(IWaveData, "{84330B29-0EB1-25FB-E3CE-882183B46882}");

// Takes audio block by block: SetFormat, Open, Write …, Close.
struct IWaveSink : IUnknown {
    virtual HRESULT Write(SAFEARRAY* block) = 0;
    virtual HRESULT Open() = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT SetFormat(LONG rate, SHORT channels) = 0;
};
COM_INTERFACE_ID(IWaveSink, "{E22049C4-274C-9EE6-3F3B-B30D99A8C586}");

// Dither modes of IWaveStorage::SetSampleFormat.
constexpr LONG WAVE_DITHER_NONE = 0;
constexpr LONG WAVE_DITHER_NOISE_SHAPING = 1;
constexpr LONG WAVE_DITHER_NOISE_SHAPING_AND_DITHER = 2;

// Temporary-file audio buffer (CLSID_WaveStorage); the same object answers IWaveSink.
// Every IWaveSink Open…Close run makes one wave; GetWave hands the waves out once
// each, oldest first. The waves stay valid after the storage is released.
// Opening again while a run is open drops the unfinished run and starts over.
struct IWaveStorage : IUnknown {
    // S_OK with the oldest finished wave, which leaves the storage; S_FALSE and null
    // when none is waiting.
    virtual HRESULT GetWave(IWaveData** audio) = 0;
    // From now on audio written is kept as 8, 16 or 24-bit integers or, with 32, as
    // float; dither mode: WAVE_DITHER_*.
    virtual HRESULT SetSampleFormat(SHORT bits, LONG ditherMode) = 0;
    // The format of the next Open…Close run (the same operation as IWaveSink::SetFormat).
    virtual HRESULT SetFormat(LONG rate, SHORT channels) = 0;
    // Appends an effect (IAudioTransform, already initialised by the caller) that is
    // applied, in the order added, to every block written; its tail is drained at Close.
    virtual HRESULT AddSource(IUnknown* transform) = 0;
    // Crash recovery: the audio of the last write run left in a storage file of a
    // process that ended without cleaning up. S_OK exactly when audio was restored.
    // Neither file is changed. A file still in use by a running process is refused.
    // Assigning the result into an editable wave adopts the file: it is deleted at
    // the next clean shutdown of this process.
    virtual HRESULT Recover(BSTR audioPath, BSTR peaksPath, IWaveData** audio) = 0;
};
COM_INTERFACE_ID(IWaveStorage, "{0F3611C7-1B80-C4F7-F553-E4445E6982C4}");

// Crash recovery of edited documents (CLSID_EditRecovery). From its first edit bracket
// on, an editable wave keeps what it is made of — format, resolution, sampler pitch,
// anchors and which stored audio in which order, never samples — in a small journal
// "sonavelle_edits_<pid>_<n>.tmp" in the temporary folder, brought up to date about a
// second after each change, locked while the wave lives and removed with it or at
// clean shutdown.
struct IEditRecovery : IUnknown {
    // The document a leftover journal describes, as last journalled: `wave` (an
    // editable wave, as new) takes its format, resolution, anchors and sampler pitch,
    // `audio` gets its samples. A journal is found under its own name or, when a crash
    // came between writing a newer one and putting it in place, under its temporary
    // name ("….new"); either name may be given, and the newest intact one is taken.
    // S_OK exactly when the whole document was restored. EDITS_S_DAMAGED when some audio
    // it names cannot be read back intact: `audio` holds what is intact, with silence in
    // place of what is missing (GetLastDamage tells how much and where). S_FALSE, with
    // nothing handed out and `wave` unchanged, when the journal is damaged or none of
    // its audio can be read (its audio files can then still be recovered one by one
    // through IWaveStorage::Recover). A journal in use by a running process is refused.
    // No file is changed. Assigning `audio` into an editable wave adopts the journal with
    // its audio files: deleted at the next clean shutdown.
    virtual HRESULT RecoverEdits(BSTR journalPath, IUnknown* wave, IWaveData** audio) = 0;
    // The audio files a journal names, by index from 0; S_FALSE and null past the last
    // one and for what is no intact journal.
    virtual HRESULT GetEditsFile(BSTR journalPath, LONG index, BSTR* audioPath) = 0;
    // What the journal says of its document: the name it was known by (a path, or the
    // title of a document never saved; empty in journals of older versions), when the
    // journal was last written (seconds since 1970) and whether the document held
    // changes (modified ≠ 0). S_FALSE for what is no intact journal.
    virtual HRESULT GetEditsDocument(BSTR journalPath, BSTR* name, LONGLONG* lastWritten, LONG* modified) = 0;
    // After RecoverEdits on this object gave EDITS_S_DAMAGED: how many frames are missing
    // and the first of them; 0 and -1 after a whole recovery.
    virtual HRESULT GetLastDamage(LONGLONG* missingFrames, LONGLONG* firstMissing) = 0;
    // Lets go of what RecoverEdits keeps open of a journal whose audio was not taken, so
    // that its files can be deleted; files a taken document uses stay open.
    virtual HRESULT ReleaseEdits(BSTR journalPath) = 0;
    // Removes from a folder the partial files of saves that a killed or crashed process
    // left (those no running save holds).
    virtual HRESULT RemoveDeadSaves(BSTR folder) = 0;
};
constexpr HRESULT EDITS_S_DAMAGED = 0x00040210;
COM_INTERFACE_ID(IEditRecovery, "{5C0E2B7A-41D3-4F6B-9E1A-7B3D2C8F6A15}");

// What an editable wave's journal says of the document that holds it, so that a
// recovery can name it and pass over what held no changes.
struct IEditJournalInfo : IUnknown {
    virtual HRESULT SetJournalDocument(BSTR name, LONG modified) = 0;
};
COM_INTERFACE_ID(IEditJournalInfo, "{8E3B51D2-6C07-4A9F-B2E4-19D5A7C3F061}");

// Unity note (0–127) and fine tuning (a fraction of a semitone; 0x80000000 = 50 cents).
struct ISamplerInfo : IUnknown {
    virtual HRESULT GetPitch(LONG* unityNote, ULONG* fineTune) = 0;
    virtual HRESULT SetPitch(LONG unityNote, ULONG fineTune) = 0;
};
COM_INTERFACE_ID(ISamplerInfo, "{1AA10BCE-CB40-4E0F-A758-3F20D6FAA43E}");

// The audio data object of a document (CLSID_EditableWave). Also answers IWaveData,
// IAnchorList, ISamplerInfo and IConnectionPointContainer (_IEditableWaveEvents).
//
// Content = samples, format (rate, channels, bits), anchors and sampler pitch. A new
// wave is empty with the default rate, 0 channels and 16 bits. Edits never copy
// samples: they splice references to stored audio.
struct IEditableWave : IUnknown {
    // Opens an edit; edits nest, the outermost decides. When the outermost edit was
    // opened with undoable ≠ 0, EndEdit fires FireStoreUndo (description, state) on the
    // calling thread before it returns; the state holds the content from before the edit.
    virtual HRESULT BeginEdit(LONG undoable, BSTR description) = 0;
    virtual HRESULT EndEdit() = 0;
    // Removes [start, end) from all channels; anchors stay where they are.
    virtual HRESULT Remove(LONGLONG start, LONGLONG end) = 0;
    // Inserts [sourceStart, sourceStart + length) of an IWaveData at position. An empty
    // wave takes the source's rate and channels; otherwise they must match.
    virtual HRESULT Insert(LONGLONG position, IUnknown* source, LONGLONG sourceStart, LONGLONG length) = 0;
    // Inserts the samples of another editable wave (not its anchors).
    virtual HRESULT InsertWave(LONGLONG position, IUnknown* wave) = 0;
    // Replaces all samples with the range of the source and takes its rate and
    // channels. Allowed outside an edit (no undo step then).
    virtual HRESULT Assign(IUnknown* source, LONGLONG sourceStart, LONGLONG length) = 0;
    // Removes all samples; format and anchors stay.
    virtual HRESULT Clear() = 0;
    // A new channel count empties the samples (they cannot be read with it).
    virtual HRESULT SetFormat(LONG rate, SHORT channels, SHORT bits) = 0;
    virtual HRESULT GetResolution(SHORT* bits) = 0;
    // Makes the target wave's content [start, end) of this one, with this wave's format
    // and resolution; the target's anchors are removed and none are copied.
    virtual HRESULT CopyTo(IUnknown* target, LONGLONG start, LONGLONG end) = 0;
    // Moves the whole content (samples, format, anchors, pitch) into the target wave;
    // this wave is left empty as a new one.
    virtual HRESULT TransferTo(IUnknown* target) = 0;
    // Fills the caller's array of n × channels × 2 floats with (minimum, maximum) per
    // block and channel; block i is [start + i·(end−start)/n, start + (i+1)·(end−start)/n)
    // (at least one frame). Frames outside [0, length) count as 0.0.
    virtual HRESULT GetPeaks(LONGLONG start, LONGLONG end, SAFEARRAY* peaks) = 0;
    // The playback device of this wave (IAudioOutputDriver); null clears it.
    virtual HRESULT SetOutputDriver(IUnknown* outputDriver) = 0;
    // Releases working resources (cursors, the output driver) before the last release.
    virtual HRESULT Close() = 0;
};
COM_INTERFACE_ID(IEditableWave, "{C4E545CD-1252-89B5-ED38-0689CB9D2BE0}");

// Also answered by the editable wave, for displays: the blocks of GetPeaks folded over
// the channels, n × (minimum, maximum) floats, where `start` may lie before 0. Blocks
// narrower than the stored summaries are read from the samples in one pass.
struct IWaveDisplayPeaks : IUnknown {
    virtual HRESULT GetDisplayPeaks(LONGLONG start, LONGLONG end, SAFEARRAY* peaks) = 0;
};
COM_INTERFACE_ID(IWaveDisplayPeaks, "{6C0B7E2A-93D4-4F58-A1E6-2B8F5D07C941}");

// Events of the editable wave, a dispatch interface: dispid 1 FireStoreUndo
// (BSTR description, IUnknown* state).
struct _IEditableWaveEvents : IDispatch {};
COM_INTERFACE_ID(_IEditableWaveEvents, "{9D1A0A31-5B62-448E-9381-BE64FA837515}");
inline constexpr IID DIID__IEditableWaveEvents = IID__IEditableWaveEvents;
constexpr DISPID DISPID_FIRESTOREUNDO = 1;

// CLSID_SilenceSource: answers IWaveData with `length` frames of 0.0.
struct ISilenceSource : IUnknown {
    virtual HRESULT Init(LONGLONG length, LONG rate, SHORT channels) = 0;
};
COM_INTERFACE_ID(ISilenceSource, "{E9165C9E-90EC-4D18-98D5-90583759564D}");

inline constexpr CLSID CLSID_EditableWave = MakeGuid("{C4E7143E-1B36-0B49-1887-3D5E1C078138}");
inline constexpr CLSID CLSID_WaveStorage = MakeGuid("{B2B5EC37-DB9B-DA77-CF49-FD26B563BE82}");
inline constexpr CLSID CLSID_EditRecovery = MakeGuid("{0B9D4E61-7A2C-4C85-B3F0-5E8A1D6C2B94}");
inline constexpr CLSID CLSID_SilenceSource = MakeGuid("{AEBB4D27-F3DB-4A2C-8DE2-394B26CF5FC8}");
