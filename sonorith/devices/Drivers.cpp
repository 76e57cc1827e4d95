/*
 * Builds the output and input drivers: COM objects that each own a StreamEngine and give it a
 * start function and a stall handler. DeviceChoice keeps a driver's device list, the selected
 * device and the status text behind one mutex, and it starts either the selected card's stream or
 * a clocked null stream. Whenever the engine needs a stream it calls the driver's private Start
 * through Options::start. That Start picks the fallback: playback drops to the system default
 * device and then to the null device, while recording fails outright. RecordedData maps IWaveData
 * onto the engine's capture side for both drivers, and settings from the user hive supply latency
 * and file name.
 */
#include "sonorith/devices/Drivers.h"

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/Registry.h"
#include "platform/win/System.h"
#include "sonorith/devices/SoundCard.h"
#include "sonorith/devices/StreamEngine.h"
#include "sonorith/devices/WaveFileSource.h"
#include "sonorith/devices/WaveFileTap.h"

namespace sonorith::devices {
namespace {

// Shown when no card is found, both at construction and whenever Start finds the selected device
// name empty.
const char* const kNoCardPlayback =
    "Keine Soundkarte gefunden. Die Wiedergabe läuft über das Null-Gerät (ohne Ton).";
const char* const kNoCardRecording =
    "Keine Soundkarte gefunden. Die Aufnahme läuft über das Null-Gerät (Stille).";

// Gives the settings subkey name for each kind; the return after the switch covers values outside
// the enum and falls back to the sound card's name.
const char* SettingsName(DriverKind kind) {
    switch (kind) {
    case DriverKind::SoundCard: return "Standard";
    case DriverKind::Duplex: return "Duplex";
    case DriverKind::Null: return "Null";
    case DriverKind::WaveFile: return "WaveFile";
    }
    return "Standard";
}

// The values of "<product key>\Audio Drivers\<driver>" in the user hive.
struct DriverSettings {
    // Callers apply the latency only when it is nonzero, so an absent value leaves the engine's
    // latency as it was.
    DWORD latency = 0;  // 0: not set
    std::string fileName;
};

// An empty product key, or a subkey that cannot be opened, yields the defaults (latency 0, empty
// file name). For a duplex driver the key read is "<product key>\Audio Drivers\Duplex".
DriverSettings ReadSettings(BSTR productKey, const std::string& driverName) {
    DriverSettings s;
    std::string path = BstrToUtf8(productKey);
    if (path.empty()) return s;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path + "\\Audio Drivers\\" + driverName, 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return s;
    DWORD latency = 0;
    if (RegGetDwordValue(key, "Latency", &latency) == ERROR_SUCCESS) s.latency = latency;
    // The result is not checked; callers only act on a file name that is not empty.
    RegGetStringValue(key, "FileName", &s.fileName);
    RegCloseKey(key);
    return s;
}

// Which device of a driver's list plays or records, and what the user should know.
class DeviceChoice {
public:
    // Only the sound card kinds list devices, and the list is read once here and never refreshed.
    // With an empty list, selected_ keeps its default (empty) name, which Start later treats as
    // having no card. Otherwise the first entry, the one DefaultName reports, is selected.
    DeviceChoice(DriverKind kind, bool output) : kind_(kind), output_(output) {
        if (IsSoundCard()) {
            devices_ = ListSoundDevices(kind == DriverKind::Duplex ? DeviceKind::Duplex
                                        : output                   ? DeviceKind::Output
                                                                   : DeviceKind::Input);
            if (devices_.empty())
                status_ = output ? kNoCardPlayback : kNoCardRecording;
            else
                selected_ = devices_.front();
        }
    }
    bool IsSoundCard() const { return kind_ == DriverKind::SoundCard || kind_ == DriverKind::Duplex; }

    LONG Count() {
        std::lock_guard lock(mutex_);
        // Null and WaveFile always report exactly one device, even though devices_ is empty for
        // them.
        return IsSoundCard() ? static_cast<LONG>(devices_.size()) : 1;
    }
    HRESULT Name(LONG index, BSTR* name) {
        if (!name) return E_POINTER;
        *name = nullptr;
        std::lock_guard lock(mutex_);
        // The index is checked against the same count that Count gives, so for the null and WAV
        // file kinds only index 0 gets a name.
        if (index < 0 || index >= (IsSoundCard() ? static_cast<LONG>(devices_.size()) : 1)) return E_INVALIDARG;
        switch (kind_) {
        case DriverKind::Null: return ReturnBstr(output_ ? "Null-Gerät (ohne Ton)" : "Null-Gerät (Stille)", name);
        case DriverKind::WaveFile: return ReturnBstr("WAV-Datei", name);
        case DriverKind::Duplex: return ReturnBstr(devices_[static_cast<std::size_t>(index)].name + " (Duplex)", name);
        case DriverKind::SoundCard: break;
        }
        return ReturnBstr(devices_[static_cast<std::size_t>(index)].name, name);
    }
    // S_FALSE when the index is past the end: the default device then.
    HRESULT Select(LONG index) {
        if (index < 0) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        if (!IsSoundCard()) return index == 0 ? S_OK : S_FALSE;
        if (index < static_cast<LONG>(devices_.size())) {
            selected_ = devices_[static_cast<std::size_t>(index)];
            return S_OK;
        }
        selected_ = devices_.empty() ? SoundDevice{} : devices_.front();
        return S_FALSE;
    }
    // Returns a copy, so the caller's use of the device happens outside the lock.
    SoundDevice Selected() {
        std::lock_guard lock(mutex_);
        return selected_;
    }
    // The system's default device ("" without any).
    std::string DefaultName() {
        std::lock_guard lock(mutex_);
        return devices_.empty() ? std::string() : devices_.front().name;
    }
    // Also written by the engine's stall handler, which is why the status sits behind the same
    // mutex as the selection.
    void SetStatus(std::string text) {
        std::lock_guard lock(mutex_);
        status_ = std::move(text);
    }
    std::string Status() {
        std::lock_guard lock(mutex_);
        return status_;
    }

    // The selected card's stream; without a card the null device's, the status saying
    // so. Null when the card does not start: `device` and `why` then say which and why.
    std::unique_ptr<DeviceStream> Start(const StreamConfig& config, StreamCallback* callback,
                                        const std::shared_ptr<Clock>& clock, std::string* device, std::string* why) {
        // The null and WAV file kinds get a clocked stream directly, leaving `device` and `why`
        // untouched; the card kinds write `*device`, so for them the pointer must be non-null.
        if (!IsSoundCard()) return StartClockedStream(config, callback, clock);
        *device = Selected().name;
        if (device->empty()) {
            SetStatus(output_ ? kNoCardPlayback : kNoCardRecording);
            return StartClockedStream(config, callback, clock);
        }
        auto stream = StartSoundStream(*device, config, callback, why);
        // The status is cleared only on success; on failure the earlier text stays until the
        // caller writes its own message.
        if (stream) SetStatus("");
        return stream;
    }

private:
    const DriverKind kind_;
    const bool output_;
    std::mutex mutex_;
    std::vector<SoundDevice> devices_;
    SoundDevice selected_;
    std::string status_;
};

// Returns S_FALSE for empty text, but only after the (empty) string has been handed out, so `out`
// is always set when the call succeeds.
HRESULT StatusText(const std::string& text, BSTR* out) {
    HRESULT hr = ReturnBstr(text, out);
    return FAILED(hr) ? hr : text.empty() ? S_FALSE : S_OK;
}

// IWaveData over the frames a driver records: the input's, and the duplex output's
// after ISharedInput::Open.
class RecordedData : public IWaveData {
public:
    // Every IWaveData call forwards to Engine(), which each driver supplies; seeking is not
    // implemented.
    HRESULT Read(LONGLONG cursor, SAFEARRAY* block) override { return Engine().Read(cursor, block); }
    HRESULT Seek(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    HRESULT GetFormat(LONG* rate, SHORT* channels) override {
        if (!rate || !channels) return E_POINTER;
        AudioFormat f = Engine().CaptureFormat();
        *rate = f.rate;
        *channels = static_cast<SHORT>(f.channels);
        return S_OK;
    }
    HRESULT GetLength(LONGLONG* frames) override {
        if (!frames) return E_POINTER;
        *frames = Engine().FramesRead();
        return S_OK;
    }
    HRESULT Open(LONGLONG* cursor) override { return Engine().OpenCursor(cursor); }
    HRESULT Close(LONGLONG cursor) override { return Engine().CloseCursor(cursor); }

protected:
    virtual StreamEngine& Engine() = 0;
};

// ---- output ----

class OutputDriver final
    : public ComObject<OutputDriver, IAudioOutputDriver, IWaveSink, IOutputVolume, IDriverInfo, IDriverStatus,
                       IPlaybackStatistics>,
      public ISharedInput,
      public RecordedData,
      public IOutputFile {
    using Base = ComObject<OutputDriver, IAudioOutputDriver, IWaveSink, IOutputVolume, IDriverInfo, IDriverStatus,
                           IPlaybackStatistics>;

public:
    // The lambdas capture `this`; that works because engine_ is declared last and is therefore
    // destroyed first. Only the WAV file kind gives the engine a tap, whose default path points
    // into the music folder until settings or SetFileName replace it.
    OutputDriver(DriverKind kind, std::shared_ptr<Clock> clock)
        : kind_(kind), clock_(std::move(clock)), choice_(kind, true) {
        if (kind_ == DriverKind::WaveFile) tap_.SetPath(win::GetMusicFolder() + "/Sonavelle Wiedergabe.wav", true);
        StreamEngine::Options o;
        o.playback = true;
        o.clock = clock_;
        o.tap = kind_ == DriverKind::WaveFile ? &tap_ : nullptr;
        o.start = [this](const StreamConfig& c, StreamCallback* cb, std::string* e) { return Start(c, cb, e); };
        // Names the device selected at the moment the stall is reported.
        o.onStall = [this] {
            choice_.SetStatus("Das Wiedergabegerät „" + choice_.Selected().name + "“ antwortet nicht mehr.");
        };
        engine_ = std::make_unique<StreamEngine>(std::move(o));
    }

    HRESULT QueryInterface(REFIID iid, void** out) override { return Base::QueryInterface(iid, out); }
    ULONG AddRef() override { return Base::AddRef(); }
    ULONG Release() override { return Base::Release(); }

    // IAudioOutputDriver
    HRESULT SetRegistryKey(BSTR productKey) override {
        // The latency is applied only when set, and the file name only for the WAV file kind and
        // only when it is not empty, so the default path otherwise stays.
        DriverSettings s = ReadSettings(productKey, SettingsName(kind_));
        if (s.latency) engine_->SetLatency(static_cast<int>(s.latency));
        if (kind_ == DriverKind::WaveFile && !s.fileName.empty()) tap_.SetPath(s.fileName);
        return S_OK;
    }
    HRESULT SetPlaybackFormat(LONG rate, SHORT channels, SHORT bits) override {
        if (!ValidFormat(rate, channels, bits)) return E_INVALIDARG;
        return engine_->SetPlaybackFormat({rate, channels, bits});
    }
    HRESULT GetPosition(LONGLONG* position) override {
        if (!position) return E_POINTER;
        *position = engine_->PlayPosition();
        return S_OK;
    }
    HRESULT SetStreamPosition(LONGLONG position) override {
        engine_->SetStreamPosition(position);
        return S_OK;
    }
    HRESULT GetStreamPosition(LONGLONG* position) override {
        if (!position) return E_POINTER;
        *position = engine_->StreamPosition();
        return S_OK;
    }
    // Both S_OK and S_FALSE restart the engine on the new (or default) device; E_INVALIDARG leaves
    // the engine running as it was.
    HRESULT SelectDevice(LONG index) override {
        HRESULT hr = choice_.Select(index);
        if (SUCCEEDED(hr)) engine_->Restart();
        return hr;
    }
    HRESULT SetLatency(LONG milliseconds) override { return engine_->SetLatency(milliseconds); }
    HRESULT GetUnderrunCount(LONGLONG* count) override {
        if (!count) return E_POINTER;
        *count = engine_->Underruns();
        return S_OK;
    }
    HRESULT GetLateDeviceCount(LONGLONG* count) override {
        if (!count) return E_POINTER;
        *count = engine_->LateDeviceBuffers();
        return S_OK;
    }
    HRESULT AddAnalyzer(IUnknown* analyzer) override {
        if (!analyzer) return E_POINTER;
        // The analyzer must offer IAnalyzer; an object that does not is refused with E_NOINTERFACE
        // before the engine sees it.
        CComQIPtr<IAnalyzer> a(analyzer);
        if (!a) return E_NOINTERFACE;
        return engine_->AddAnalyzer(a);
    }
    HRESULT IsPlaying(VARIANT_BOOL* playing) override {
        if (!playing) return E_POINTER;
        *playing = engine_->IsPlaying() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    // IWaveSink
    HRESULT Write(SAFEARRAY* block) override { return engine_->Write(block); }
    HRESULT Open() override { return engine_->OpenRun(); }
    HRESULT Close() override { return engine_->CloseRun(); }
    HRESULT SetFormat(LONG rate, SHORT channels) override {
        AudioFormat f = engine_->PlaybackFormat();
        // Keeps the bit depth of a format that has already been set, otherwise uses 16. Example:
        // after SetPlaybackFormat(48000, 2, 24), SetFormat(44100, 2) asks the engine for
        // 44100/2/24.
        SHORT bits = f.Valid() ? static_cast<SHORT>(f.bits) : SHORT(16);
        if (!ValidFormat(rate, channels, bits)) return E_INVALIDARG;
        return engine_->SetPlaybackFormat({rate, channels, bits});
    }

    // IOutputVolume
    HRESULT SetVolume(float gain) override {
        // NaN, infinities and negative gains are refused; gains above 1 are accepted.
        if (!std::isfinite(gain) || gain < 0.0f) return E_INVALIDARG;
        engine_->SetVolume(gain);
        return S_OK;
    }

    // IDriverInfo, IDriverStatus
    HRESULT GetDeviceCount(LONG* count) override {
        if (!count) return E_POINTER;
        *count = choice_.Count();
        return S_OK;
    }
    HRESULT GetDeviceName(LONG index, BSTR* name) override { return choice_.Name(index, name); }
    HRESULT GetStatusText(BSTR* text) override {
        // A problem reported by the WAV file tap takes precedence over the device choice's status.
        std::string problem = kind_ == DriverKind::WaveFile ? tap_.Problem() : std::string();
        return StatusText(problem.empty() ? choice_.Status() : problem, text);
    }

    // ISharedInput (duplex): records at the playback rate, else the device's own.
    HRESULT Open(SHORT channels, SHORT bits) override {
        // Only channels and bits are given here, so 44100 stands in for the rate just for
        // validation. The actual rate is 44100 when no card is selected, otherwise the selected
        // device's default rate.
        if (!ValidFormat(44100, channels, bits)) return E_INVALIDARG;
        int rate = choice_.Selected().name.empty() ? 44100 : choice_.Selected().defaultRate;
        return engine_->SetCaptureFormat({rate, channels, bits});
    }

    // IWaveData (duplex) is RecordedData's; its Open and Close stay in sight beside those above.
    using RecordedData::Close;
    using RecordedData::Open;

    // IOutputFile (WAV file device)
    HRESULT SetFileName(BSTR path) override {
        std::string p = BstrToUtf8(path);
        // An empty path is refused, and the previous path stays.
        if (p.empty()) return E_INVALIDARG;
        tap_.SetPath(std::move(p));
        return S_OK;
    }
    HRESULT GetFileName(BSTR* path) override { return ReturnBstr(tap_.Path(), path); }

protected:
    bool QueryInterfaceExtra(REFIID iid, void** out) override {
        // The interfaces outside Base's list are offered by kind only: ISharedInput and IWaveData
        // for duplex, IOutputFile for the WAV file kind. Every other iid returns false.
        if (kind_ == DriverKind::Duplex && iid == IID_ISharedInput) *out = static_cast<ISharedInput*>(this);
        else if (kind_ == DriverKind::Duplex && iid == IID_IWaveData) *out = static_cast<IWaveData*>(this);
        else if (kind_ == DriverKind::WaveFile && iid == IID_IOutputFile) *out = static_cast<IOutputFile*>(this);
        else return false;
        return true;
    }
    StreamEngine& Engine() override { return *engine_; }

private:
    // The engine's start function for playback, and for duplex capture. If the selected device
    // works, its stream is returned. If capture is wanted, the call fails. Otherwise the system
    // default device is tried and then the null device, so a playback-only request never returns
    // null. Example: "USB" refuses 96000 Hz but the default "Speakers" opens, so the status names
    // both and the stream plays on "Speakers".
    std::unique_ptr<DeviceStream> Start(const StreamConfig& config, StreamCallback* callback, std::string* error) {
        std::string device, why;
        if (auto stream = choice_.Start(config, callback, clock_, &device, &why)) return stream;
        if (config.inputChannels > 0) {
            // Recording silence in place of a card that exists would lose the take unnoticed.
            choice_.SetStatus("Das Gerät „" + device + "“ kann nicht aufnehmen (" + why + ").");
            // `error` is optional; the reason also goes into the status.
            if (error) *error = why;
            return nullptr;
        }
        // A device that refuses the format (a rate the card cannot do) may still be served
        // by the system's default device, which converts.
        std::string fallback = choice_.DefaultName();
        // The default is skipped when there is no card (empty name) or when it is the device that
        // just failed.
        if (!fallback.empty() && fallback != device)
            if (auto stream = StartSoundStream(fallback, config, callback, nullptr)) {
                choice_.SetStatus("Das Wiedergabegerät „" + device + "“ lässt sich nicht öffnen (" + why +
                                  "). Die Wiedergabe läuft über das Standardgerät „" + fallback + "“.");
                return stream;
            }
        choice_.SetStatus("Das Wiedergabegerät „" + device + "“ lässt sich nicht öffnen (" + why +
                          "). Die Wiedergabe läuft über das Null-Gerät (ohne Ton).");
        return StartClockedStream(config, callback, clock_);
    }

    const DriverKind kind_;
    std::shared_ptr<Clock> clock_;
    DeviceChoice choice_;
    WaveFileTap tap_;
    std::unique_ptr<StreamEngine> engine_;  // last: it stops before the rest goes
};

// ---- input ----

class InputDriver final
    : public ComObject<InputDriver, IAudioInputDriver, IDriverInfo, IDriverStatus, ICaptureStatus>,
      public RecordedData,
      public IRecordMonitor,
      public IInputFile {
    using Base = ComObject<InputDriver, IAudioInputDriver, IDriverInfo, IDriverStatus, ICaptureStatus>;

public:
    // No tap here: the WAV file input reads through file_, and only duplex gives the engine
    // monitorOutput.
    InputDriver(DriverKind kind, std::shared_ptr<Clock> clock)
        : kind_(kind), clock_(std::move(clock)), choice_(kind, false) {
        StreamEngine::Options o;
        o.playback = false;
        o.monitorOutput = kind_ == DriverKind::Duplex;
        o.clock = clock_;
        o.start = [this](const StreamConfig& c, StreamCallback* cb, std::string* e) { return Start(c, cb, e); };
        o.onStall = [this] {
            choice_.SetStatus("Das Aufnahmegerät „" + choice_.Selected().name + "“ antwortet nicht mehr.");
        };
        engine_ = std::make_unique<StreamEngine>(std::move(o));
    }

    HRESULT QueryInterface(REFIID iid, void** out) override { return Base::QueryInterface(iid, out); }
    ULONG AddRef() override { return Base::AddRef(); }
    ULONG Release() override { return Base::Release(); }

    // IAudioInputDriver
    HRESULT Open(LONG rate, SHORT channels, SHORT bits) override {
        // Validated before the engine sees it; an invalid format leaves the capture format as it
        // was.
        if (!ValidFormat(rate, channels, bits)) return E_INVALIDARG;
        return engine_->SetCaptureFormat({rate, channels, bits});
    }
    HRESULT SelectDevice(LONG index) override {
        // The new selection is stored before the checks below, so an E_FAIL from them keeps it
        // stored but does not restart the engine.
        HRESULT hr = choice_.Select(index);
        if (FAILED(hr)) return hr;
        SoundDevice device = choice_.Selected();
        AudioFormat f = engine_->CaptureFormat();
        // For the WAV file kind the check's answer becomes the status: an empty answer clears old
        // text, and a non-empty one fails the call.
        if (kind_ == DriverKind::WaveFile && f.Valid()) {
            std::string why = file_.Check(f.rate, f.channels);
            choice_.SetStatus(why);
            if (!why.empty()) return E_FAIL;
        }
        // A card is checked only when one is selected, a format is known and no capture is
        // running. Duplex also checks the playback side with the same channel count. Example: a
        // mono 48000 request that is refused reads "… mit 48000 Hz und 1 Kanal …".
        if (!device.name.empty() && f.Valid() && !engine_->Capturing()) {
            StreamConfig c;
            c.rate = f.rate;
            c.inputChannels = f.channels;
            c.outputChannels = kind_ == DriverKind::Duplex ? f.channels : 0;
            if (!SoundFormatSupported(device.name, c)) {
                choice_.SetStatus("Das Aufnahmegerät „" + device.name + "“ kann mit " + std::to_string(f.rate) +
                                  " Hz und " +
                                  (f.channels == 1 ? std::string("1 Kanal")
                                                   : std::to_string(f.channels) + " Kanälen") +
                                  " nicht aufnehmen.");
                return E_FAIL;
            }
        }
        // S_FALSE (index past the end, so the default device) restarts the engine too and is
        // passed back to the caller.
        engine_->Restart();
        return hr;
    }
    HRESULT LoadSettings(BSTR productKey) override {
        // The WAV file input reads "WaveFileInput", so it does not share the output's "WaveFile"
        // settings.
        DriverSettings s = ReadSettings(productKey, kind_ == DriverKind::WaveFile ? "WaveFileInput" : SettingsName(kind_));
        if (s.latency) engine_->SetLatency(static_cast<int>(s.latency));
        if (kind_ == DriverKind::WaveFile && !s.fileName.empty()) file_.SetPath(s.fileName);
        return S_OK;
    }

    // IWaveData is RecordedData's; its Open stays in sight beside the one above.
    using RecordedData::Open;

    // IDriverInfo, IDriverStatus
    HRESULT GetDeviceCount(LONG* count) override {
        if (!count) return E_POINTER;
        *count = choice_.Count();
        return S_OK;
    }
    HRESULT GetDeviceName(LONG index, BSTR* name) override { return choice_.Name(index, name); }
    HRESULT GetStatusText(BSTR* text) override {
        std::string status = choice_.Status();
        const LONGLONG dropped = engine_->FramesDropped();
        // The dropped-samples note appears only when no other status is pending.
        if (status.empty() && dropped > 0)
            status = "Bei der Aufnahme gingen " + std::to_string(dropped) +
                     " Samples verloren, weil sie nicht schnell genug gespeichert wurden.";
        return StatusText(status, text);
    }

    // ICaptureStatus
    HRESULT GetDroppedFrames(LONGLONG* frames) override {
        if (!frames) return E_POINTER;
        *frames = engine_->FramesDropped();
        return S_OK;
    }

    // IInputFile (WAV file device)
    HRESULT SetFileName(BSTR path) override {
        std::string p = BstrToUtf8(path);
        if (p.empty()) return E_INVALIDARG;
        file_.SetPath(std::move(p));
        return S_OK;
    }
    HRESULT GetFileName(BSTR* path) override { return ReturnBstr(file_.Path(), path); }
    HRESULT Restart() override { return engine_->RestartCapture(); }

    // IRecordMonitor (duplex)
    HRESULT EnableMonitoring(VARIANT_BOOL enable) override {
        // Any VARIANT_BOOL other than VARIANT_FALSE turns monitoring on.
        engine_->SetMonitoring(enable != VARIANT_FALSE);
        return S_OK;
    }

protected:
    bool QueryInterfaceExtra(REFIID iid, void** out) override {
        // Unlike the output driver, every input kind offers IWaveData; IRecordMonitor is offered
        // only for duplex, and IInputFile only for the WAV file kind.
        if (iid == IID_IWaveData) *out = static_cast<IWaveData*>(this);
        else if (kind_ == DriverKind::Duplex && iid == IID_IRecordMonitor) *out = static_cast<IRecordMonitor*>(this);
        else if (kind_ == DriverKind::WaveFile && iid == IID_IInputFile) *out = static_cast<IInputFile*>(this);
        else return false;
        return true;
    }
    StreamEngine& Engine() override { return *engine_; }

private:
    // The engine's start function for recording. There is no fallback here, because recording
    // silence in place of a device would go unnoticed. For the WAV file kind, the file source's
    // answer becomes the status (empty clears it), and without a filler the start fails. The null
    // kind gets its clocked stream from choice_.Start.
    std::unique_ptr<DeviceStream> Start(const StreamConfig& config, StreamCallback* callback, std::string* error) {
        std::string device, why;
        if (kind_ == DriverKind::WaveFile) {
            InputFiller fill = file_.Start(config.rate, config.inputChannels, &why);
            choice_.SetStatus(why);
            if (!fill) {
                if (error) *error = why;
                return nullptr;
            }
            return StartClockedStream(config, callback, clock_, std::move(fill));
        }
        if (auto stream = choice_.Start(config, callback, clock_, &device, &why)) return stream;
        choice_.SetStatus("Das Aufnahmegerät „" + device + "“ lässt sich nicht öffnen (" + why + ").");
        if (error) *error = why;
        return nullptr;
    }

    const DriverKind kind_;
    std::shared_ptr<Clock> clock_;
    DeviceChoice choice_;
    WaveFileSource file_;
    std::unique_ptr<StreamEngine> engine_;  // last: it stops before the rest goes
};

}  // namespace

CComPtr<IAudioOutputDriver> CreateOutputDriver(DriverKind kind, std::shared_ptr<Clock> clock) {
    // The same clock reaches the device choice's streams and the engine through the driver's
    // constructor.
    return CComPtr<IAudioOutputDriver>(new OutputDriver(kind, std::move(clock)));
}

CComPtr<IAudioInputDriver> CreateInputDriver(DriverKind kind, std::shared_ptr<Clock> clock) {
    return CComPtr<IAudioInputDriver>(new InputDriver(kind, std::move(clock)));
}

// Maps a device name to an ALSA mixer name. "USB Audio (hw:1,0)" yields "hw:1", taking the text
// after "(hw:" up to the first ',' or ')'. "sysdefault:CARD=PCH,DEV=0" yields "hw:PCH". A "CARD="
// with no comma after it takes the rest of the name. A "(hw:" with neither ',' nor ')' after it
// falls through to the CARD test.
std::string MixerNameForDevice(const std::string& deviceName) {
    auto hw = deviceName.find("(hw:");
    if (hw != std::string::npos) {
        auto end = deviceName.find_first_of(",)", hw + 4);
        if (end != std::string::npos) return "hw:" + deviceName.substr(hw + 4, end - hw - 4);
    }
    auto card = deviceName.find("CARD=");
    if (card != std::string::npos) {
        auto end = deviceName.find(',', card + 5);
        return "hw:" + deviceName.substr(card + 5, end == std::string::npos ? std::string::npos : end - card - 5);
    }
    return "default";
}

}  // namespace sonorith::devices
