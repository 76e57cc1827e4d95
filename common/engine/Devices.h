// Playback and recording devices of the engine: output drivers (IAudioOutputDriver,
// which also answers IWaveSink), input drivers (IAudioInputDriver, which also answers
// IWaveData), their companions, and the analyzers the playback feeds.
//
// Shared rules:
// - Blocks are 1-D SAFEARRAYs of VT_R4, frames × channels floats, interleaved (Wave.h).
// - Positions are signed 64-bit frame counts.
// - Every object may be called from any thread. Bad arguments give E_INVALIDARG and
//   change nothing.
// - A driver whose devices are gone (no sound card, device unplugged, device busy for
//   playback) does not fail: it plays into the null device (nothing is heard) or, for
//   the default recording driver without any device, records silence; IDriverStatus
//   then says so in a text for the user.
#pragma once

#include "platform/com/Com.h"
#include "common/engine/Wave.h"

struct WindowHandleTag;
using HWND = WindowHandleTag*;

// The playback driver. The program holds one for the whole run; every playback goes
// through its IWaveSink: SetFormat, Open, Write …, Close. Write accepts blocks no faster
// than they play (it waits while the device's buffer is full), so a producer writing
// in a loop plays in real time. Close lets the queued audio play out. Open while an
// earlier playback is still queued drops that audio and starts over.
//
// Positions: the stream position is the position of the next frame written; the play
// position is the position of the frame being heard. After SetStreamPosition (p) the
// play position counts on from p as blocks are played (not as they are written):
// play position = stream position − frames written but not yet played. So moving the
// stream position back by n moves later play positions back by n.
struct IAudioOutputDriver : IUnknown {
    // The settings key under the user hive ("Software\Brimwick\…"); the driver reads its
    // own values below it ("Audio Drivers\<driver>": Latency in ms, FileName).
    virtual HRESULT SetRegistryKey(BSTR productKey) = 0;
    // Prepares the playback stream: rate 1000–768000 Hz, 1–8 channels, bits 8, 16, 24 or
    // 32 (float). A changed format drops audio still queued.
    virtual HRESULT SetPlaybackFormat(LONG rate, SHORT channels, SHORT bits) = 0;
    // The play position (frames played, see above).
    virtual HRESULT GetPosition(LONGLONG* position) = 0;
    virtual HRESULT SetStreamPosition(LONGLONG position) = 0;
    virtual HRESULT GetStreamPosition(LONGLONG* position) = 0;
    // Index within this driver's device list (IDriverInfo). An index past the end (a
    // device that is gone) gives S_FALSE and plays on the system's default device.
    virtual HRESULT SelectDevice(LONG index) = 0;
    // Buffering ahead of the device, 10–2000 ms (40 for a monitor output).
    virtual HRESULT SetLatency(LONG milliseconds) = 0;
    // An IAnalyzer to feed with every played block (IAnalyzer::Process with the play
    // position of the block's first frame), from a thread of the driver's own, never
    // from the audio callback; it is told the stream format (IAnalyzer::SetFormat) at
    // once and whenever the format changes. S_FALSE when it is already registered.
    virtual HRESULT AddAnalyzer(IUnknown* analyzer) = 0;
    // VARIANT_TRUE while any playback runs: a sink run is open or its audio is still
    // playing. A run that stays open without any audio for a second is taken as ended
    // (a producer that stopped without Close does not block playback for ever).
    virtual HRESULT IsPlaying(VARIANT_BOOL* playing) = 0;

    // The names some callers use for the same operations.
    HRESULT SetFormat(LONG rate, SHORT channels, SHORT bits) { return SetPlaybackFormat(rate, channels, bits); }
    HRESULT GetPlayPosition(LONGLONG* position) { return GetPosition(position); }
};
COM_INTERFACE_ID(IAudioOutputDriver, "{CCE351F9-19AF-6279-E869-D4A63655778A}");

// A wave that names its playback device: the one the program set on it last
// (IEditableWave::SetOutputDriver). A display asks it each time it starts playing, so a
// device change reaches the open displays; it falls back to a driver of its own only
// when the wave names none.
struct IWaveOutputDriverSource : IUnknown {
    virtual HRESULT GetOutputDriver(IUnknown** driver) = 0;
};
COM_INTERFACE_ID(IWaveOutputDriverSource, "{A3D9E2F7-4B61-4C0E-8D7A-91F25C6B0E48}");

// Blocks an output driver had to fill with silence because a playback run had written
// too little (counted from the run's first write on, never before).
struct IPlaybackStatistics : IUnknown {
    // Buffers the device filled with silence while an open run had nothing ready.
    virtual HRESULT GetUnderrunCount(LONGLONG* count) = 0;
    // Of such buffers, those a device paced by a clock owes to its own thread waking
    // later than a full buffer lasts: no writer could have filled them.
    virtual HRESULT GetLateDeviceCount(LONGLONG* count) = 0;
};
COM_INTERFACE_ID(IPlaybackStatistics, "{C1E8A4D2-5B37-4F96-8E0A-3D7B26F1C594}");

// The recording driver. It also answers IWaveData, the captured stream, which keeps the
// driver alive after the driver interface is released. Capture runs while a cursor is
// open (IWaveData::Open … Close); one cursor at a time. IWaveData::Read waits until the
// whole array is filled and returns S_OK, or after a timeout of a few block periods
// returns S_FALSE with the array set to zeros (the audio is then still to come).
// IWaveData::GetLength is the number of frames read so far; Seek is E_NOTIMPL.
struct IAudioInputDriver : IUnknown {
    // The capture format: rate 1000–768000 Hz, 1–8 channels, bits 8, 16, 24 or 32.
    virtual HRESULT Open(LONG rate, SHORT channels, SHORT bits) = 0;
    // Index within this driver's device list. Past the end: S_FALSE and the system's
    // default device. A device that cannot capture the format fails.
    virtual HRESULT SelectDevice(LONG index) = 0;
    // The settings key under the user hive, as IAudioOutputDriver::SetRegistryKey.
    virtual HRESULT LoadSettings(BSTR productKey) = 0;
};
COM_INTERFACE_ID(IAudioInputDriver, "{2EA8C83E-C5ED-3A86-8DF5-7D0CED506BFD}");

// The input side of an output driver that plays and records on one device (the duplex
// output driver). After Open the driver answers IWaveData as the capture source,
// recording at the playback rate (the device's default rate before any format is set).
struct ISharedInput : IUnknown {
    virtual HRESULT Open(SHORT channels, SHORT bits) = 0;
};
COM_INTERFACE_ID(ISharedInput, "{26137F4F-9F13-48E0-ADB3-40ADAB9B1DA8}");

// The devices of a driver, in the order SelectDevice indexes them; index 0 is the
// system's default device. A driver without any device reports 0.
struct IDriverInfo : IUnknown {
    virtual HRESULT GetDeviceCount(LONG* count) = 0;
    virtual HRESULT GetDeviceName(LONG index, BSTR* name) = 0;
};
COM_INTERFACE_ID(IDriverInfo, "{5A2CEE9F-D212-4CCE-8F3A-5FAAF744F9E4}");

// A driver's own settings dialog (optional; the engine's drivers have none).
struct IDriverSettings : IUnknown {
    virtual HRESULT ShowSettings(BSTR productKey, HWND parent) = 0;
};
COM_INTERFACE_ID(IDriverSettings, "{639E07DC-3141-4CAF-97DB-E5FAF2345EFA}");

// What a driver has to tell the user about its state: S_OK with a German text when it
// runs on a fallback (no sound card, a device that could not be opened, a file that
// could not be written); S_FALSE and an empty text when all is well.
struct IDriverStatus : IUnknown {
    virtual HRESULT GetStatusText(BSTR* text) = 0;
};
COM_INTERFACE_ID(IDriverStatus, "{980D6466-4AB2-45AE-8463-FA7B155D6D07}");

// Playback volume of an output driver: linear gain, 0 = silence, may exceed 1.
struct IOutputVolume : IUnknown {
    virtual HRESULT SetVolume(float gain) = 0;
};
COM_INTERFACE_ID(IOutputVolume, "{4F5007E1-45ED-447A-A06F-85B021B6A16E}");

// An input driver that plays its input through the same device by itself (the duplex
// input driver). Called for every captured block with the page's monitor flag.
struct IRecordMonitor : IUnknown {
    virtual HRESULT EnableMonitoring(VARIANT_BOOL enable) = 0;
};
COM_INTERFACE_ID(IRecordMonitor, "{91B93879-1BE7-4912-B7BA-E21519628061}");

// Implemented by the analyzer controls (level meter, position, FFT, phase); called by
// the output driver and by the recording page's capture thread.
struct IAnalyzer : IUnknown {
    virtual HRESULT SetFormat(LONG rate, SHORT channels) = 0;
    // position: the play position (output driver) or the frames recorded so far
    // (capture). The block stays the caller's.
    virtual HRESULT Process(LONGLONG position, SAFEARRAY* block) = 0;
    // The control's preferred size in pixels.
    virtual HRESULT GetSize(LONG* cx, LONG* cy) = 0;
};
COM_INTERFACE_ID(IAnalyzer, "{2F66D566-5761-4E93-9850-D86968D6F023}");

// The file of the WAV-writing output driver. Every playback run (sink Open … the end of
// its audio) replaces the file with exactly the frames played, at the run's rate,
// channels and bits (32 = float). A file that cannot be created makes IWaveSink::Open
// fail.
struct IOutputFile : IUnknown {
    virtual HRESULT SetFileName(BSTR path) = 0;
    virtual HRESULT GetFileName(BSTR* path) = 0;
};
COM_INTERFACE_ID(IOutputFile, "{29BBEECF-8507-4C97-84C4-AAD41C4AEBD5}");

// The file of the WAV-file input driver: it records the file's frames, paced by the
// clock like the null input, and silence after the file's end. The name comes from the
// value "FileName" under "<product key>\Audio Drivers\WaveFileInput" (LoadSettings) or
// from SetFileName. A file that cannot be read, or whose rate or channel count differs
// from the capture format, makes SelectDevice fail with a status text.
struct IInputFile : IUnknown {
    virtual HRESULT SetFileName(BSTR path) = 0;
    virtual HRESULT GetFileName(BSTR* path) = 0;
    // While capturing: the file plays again from its first frame; frames captured but
    // not yet read are dropped. S_FALSE when no capture runs.
    virtual HRESULT Restart() = 0;
};
COM_INTERFACE_ID(IInputFile, "{6B0E3F52-91C4-4D7A-B2E8-5C1A7D94F306}");

// Frames an input driver had to drop since the capture cursor was opened because the
// reader fell behind by more than its buffer holds (the newest frames are dropped).
struct ICaptureStatus : IUnknown {
    virtual HRESULT GetDroppedFrames(LONGLONG* frames) = 0;
};
COM_INTERFACE_ID(ICaptureStatus, "{E47C2A19-3D86-4B05-A1F3-8E6D20C95B71}");

// The recording sources and their levels of the input line of the default recording
// driver's devices (CLSID_InputLineMixer, over the sound card's mixer). Without a mixer
// (no card, a device without controls) Open fails and every other call returns
// E_UNEXPECTED and changes nothing.
struct IInputLineMixer : IUnknown {
    // The mixer of device `index` of CLSID_DefaultRecordingDriver's list.
    virtual HRESULT Open(LONG deviceIndex) = 0;
    virtual HRESULT GetSourceCount(LONG* count) = 0;
    virtual HRESULT GetSourceName(LONG index, BSTR* name) = 0;
    // S_FALSE and an empty name when none is selected.
    virtual HRESULT GetSelectedSource(BSTR* name) = 0;
    // Selects the source whose name equals `name` exactly and deselects the others; an
    // unknown name gives E_INVALIDARG and changes nothing.
    virtual HRESULT SelectSource(BSTR name) = 0;
    // The source's capture level as a fraction 0–1 of its range.
    virtual HRESULT GetVolume(LONG index, float* fraction) = 0;
    virtual HRESULT SetVolume(LONG index, float fraction) = 0;
};
COM_INTERFACE_ID(IInputLineMixer, "{D9B7A3EF-CE70-411D-8282-DD6F2B67C15C}");

// The system's sound card through PortAudio (ALSA); the classes the settings fall back to.
inline constexpr CLSID CLSID_DefaultPlaybackDriver = MakeGuid("{825FA7C4-E667-4097-B650-3526BF2B42DD}");
inline constexpr CLSID CLSID_DefaultRecordingDriver = MakeGuid("{E9CE4FA0-D04D-4593-898B-7C2AB1A0B143}");
// Devices that play and record at once; the output driver answers ISharedInput, the
// input driver IRecordMonitor.
inline constexpr CLSID CLSID_DuplexOutputDriver = MakeGuid("{C83BD25C-F792-7A35-7096-AA4BCF8D128F}");
inline constexpr CLSID CLSID_DuplexInputDriver = MakeGuid("{75CFF392-8BA9-2ED8-3A4C-9B564598144F}");
// Paced by the clock: the output plays nothing, the input records silence.
inline constexpr CLSID CLSID_NullOutputDriver = MakeGuid("{3A02A153-D67C-4281-8A13-576509953A0A}");
inline constexpr CLSID CLSID_NullInputDriver = MakeGuid("{41B43C42-D9DF-4122-931A-EA65CF9C96D7}");
// Paced like the null output; writes what it plays into a WAV file (IOutputFile).
inline constexpr CLSID CLSID_WaveFileOutputDriver = MakeGuid("{C4DC491B-7B77-4AD7-977F-5A8BB1EFD211}");
// Paced like the null input; records the frames of a WAV file (IInputFile).
inline constexpr CLSID CLSID_WaveFileInputDriver = MakeGuid("{8D3F6A21-4C0B-4E97-B5D2-1F7E9A36C084}");
inline constexpr CLSID CLSID_InputLineMixer = MakeGuid("{DC0568B5-6512-4DED-BB6E-B8012B6F2D2B}");
