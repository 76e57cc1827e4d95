/*
 * Runs the record page. While it is active, it keeps a capture running on the chosen input driver
 * and shares a capture context with it. The flags recording, startMode, stopMode and stopRequest
 * steer the capture, and the page's 400 ms timer reads the counters framesWritten, framesDropped,
 * readTimeouts, heldPeak and result back into the status, level text and warnings. The buttons
 * only change that context or restart the capture; the take is written through the document
 * storage's sink and leaves the storage through GetWave. For the default recording driver, the
 * source box and fader act on an input line mixer.
 */
#include "editor/RecordPage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/engine/ProductKey.h"
#include "editor/AudioDoc.h"
#include "editor/AudioDocHost.h"
#include "editor/AudioDocIds.h"
#include "editor/RecordDlg.h"
#include "platform/controls/AnalyzerCtrls.h"
#include "platform/ui/ControlInterfaces.h"
#include "platform/ui/ControlHost.h"
#include "platform/ui/Resources.h"
#include "services/AppServices.h"
#include "services/WizardMgr.h"

namespace {

constexpr UINT IDS_RECORD_HINT = 217;
constexpr UINT IDS_STATUS_TIMED = 281;
constexpr UINT IDS_STATUS_WAITING = 282;
constexpr UINT IDS_STATUS_RECORDING = 283;
constexpr UINT IDS_STATUS_PAUSED = 284;
constexpr UINT IDS_OVERLOAD = 504;
constexpr UINT IDS_NO_SOURCES = 528;
constexpr UINT IDS_DISK_FULL = 29901;
constexpr UINT IDS_FRAMES_LOST = 29903;
constexpr UINT IDS_NO_INPUT = 29911;

constexpr UINT IDB_RECORD = 281, IDB_PAUSE = 282, IDB_DISCARD = 283, IDB_MARKER = 284, IDB_TIMED = 285;
// Page ids passed to the wizard manager for Next and Back.
constexpr int kNextPage = 243;
constexpr int kPreviousPage = 109;
// Peaks at or below this level show as -100 dB, since 20·log10(1e-5) = -100.
constexpr float kNoLevel = 1e-5f;
constexpr COLORREF kActiveColour = RGB(255, 128, 64);
constexpr COLORREF kPausedColour = RGB(255, 255, 255);

// Null when the child is missing, has no control object or lacks the interface; every caller tests
// the result before using it.
template <class Interface>
CComQIPtr<Interface> ControlOf(CWnd& host, int id) {
    CWnd* item = host.GetDlgItem(id);
    return CComQIPtr<Interface>(item ? item->GetControlUnknown() : nullptr);
}

// A sound card driver without a card lists no device and would record silence.
bool ListsNoDevice(const CLSID& driver) {
    CComPtr<IUnknown> object;
    if (FAILED(object.CoCreateInstance(driver)) || !object) return false;  // the capture names that failure
    CComQIPtr<IDriverInfo> info(object.p);
    // Only a count of exactly zero means no device; a missing info interface or a failed query
    // lets recording go ahead.
    LONG count = -1;
    return info && SUCCEEDED(info->GetDeviceCount(&count)) && count == 0;
}

}  // namespace

// ---------------------------------------------------------------- page

CRecordPage::CRecordPage(CAudioDoc* document, CWizardMgr* manager)
    : CWizardPage(IDD, document, manager), m_mixer(nullptr), m_pAudioDoc(document) {
    // Opened for the page's whole life and closed in the destructor.
    m_registry.Open(HKEY_CURRENT_USER, std::string(kProductKey) + "\\Recording", false);
    if (document) {
        m_context.writer = CComQIPtr<IWaveSink>(document->GetStorage());
        m_context.sampleRate = document->GetSampleRate();
        // An empty document with 0 channels is captured as mono, and more than 8 channels are cut
        // to 8.
        m_context.channels = std::clamp<SHORT>(document->GetChannelCount(), 1, 8);
        m_context.bits = document->GetResolution();
    }
    // The stored recording choice selects the driver. For the default driver, the mixer of device
    // 0 is opened here, and FillSources reopens it for the chosen device.
    LoadAudioDeviceSetting(true, &m_context.inputDriver, &m_context.inputDevice);
    if (UsesDefaultDriver()) m_mixer.Open(0);

    for (int id : {int(kRecord), int(kPause), int(kDiscard), int(kTimed), int(kMarker), int(kResetPeak)})
        ON_EVENT(id, DISPID_BUTTON_EVENT_CLICK, OnControlClick);
    for (int id : {int(kCorrectDC), int(kRIAA), int(kMonitor)}) ON_EVENT(id, DISPID_LINK_EVENT_CLICK, OnControlClick);
    // The fader's new value arrives as the event's first argument.
    AddEventSink(kFader, DISPID_FADER_EVENT_CHANGED, [this](const ControlEvent& e) { OnInputLevel(e.Long(0)); });
    ON_CBN_SELCHANGE(kSource, OnInputSourceChange);
}

// Stops the capture before closing the registry key, so nothing keeps running after the page is
// gone.
CRecordPage::~CRecordPage() {
    StopCapture();
    m_registry.Close();
}

std::string CRecordPage::GetHintText() const { return LoadResString(IDS_RECORD_HINT); }

bool CRecordPage::UsesDefaultDriver() const { return m_context.inputDriver == CLSID_DefaultRecordingDriver; }

void CRecordPage::OnControlClick(const ControlEvent& event) {
    switch (event.childId) {
    case kRecord: OnRecord(); break;
    case kPause: OnPause(); break;
    case kDiscard: OnDiscard(); break;
    case kTimed: OnTimerRecording(); break;
    case kMarker: OnSetMarker(); break;
    case kResetPeak: OnResetPeak(); break;
    case kCorrectDC: OnToggleCorrectDC(); break;
    case kRIAA: OnToggleRIAA(); break;
    case kMonitor: OnToggleMonitor(); break;
    default: break;
    }
}

bool CRecordPage::OnInitDialog() {
    CWizardPage::OnInitDialog();
    SetColors(m_backgroundColor, RGB(255, 255, 255));
    // Sources are filled first so that the fader receives the mixer's volume. The options then
    // default to monitor off, DC correction on and RIAA off.
    FillSources();
    m_context.ResetProgress();
    m_context.levelMeter = ControlOf<IAnalyzer>(*this, kLevelMeter);
    m_context.timeDisplay = ControlOf<IAnalyzer>(*this, kTimeDisplay);

    m_context.monitor = m_registry.GetDword("Monitor", 0) != 0;
    m_context.dcCorrection = m_registry.GetDword("CorrectDC", 1) != 0;
    m_context.riaa = m_registry.GetDword("RIAA", 0) != 0;

    SetOptionValue(kMonitor, m_context.monitor);
    SetOptionValue(kCorrectDC, m_context.dcCorrection);
    SetOptionValue(kRIAA, m_context.riaa);
    SetButtonImage(kRecord, IDB_RECORD);
    SetButtonImage(kPause, IDB_PAUSE);
    SetButtonImage(kDiscard, IDB_DISCARD);
    SetButtonImage(kTimed, IDB_TIMED);
    SetButtonImage(kMarker, IDB_MARKER);
    for (int id : {int(kRecord), int(kPause), int(kDiscard), int(kTimed), int(kMarker)})
        if (auto button = ControlOf<IButtonCtrl>(*this, id)) button->SetImagePosition(1);
    ShowRecordState(false);
    // RIAA widens the fader to 2000; the range above 1000 becomes digital gain in OnInputLevel.
    if (m_context.riaa) SetFaderMaximum(2000);
    m_levelMeterMode = GetDocProfileInt("General", "RecordLevelMeterMode", kDefaultMeterMode);
    if (auto meter = ControlOf<ILevelMeterCtrl>(*this, kLevelMeter)) meter->SetMode(m_levelMeterMode);
    if (auto time = ControlOf<IPositionDisplayCtrl>(*this, kTimeDisplay)) time->SetBackColor(m_backgroundColor);
    EnableBack(true);
    return true;
}

// Only the default driver has a mixer; other drivers get no sources and a disabled fader. The
// selected item is the last source whose name equals the mixer's selected one, or item 0 when none
// does. With no sources, item 0 is the no-sources text and the box is disabled.
void CRecordPage::FillSources() {
    CWnd* combo = GetDlgItem(kSource);
    if (combo) combo->ResetContent();
    std::vector<std::string> sources;
    if (UsesDefaultDriver()) {
        m_mixer.Open(m_context.inputDevice);
        m_mixer.ListSources(sources);
    } else if (CWnd* fader = GetDlgItem(kFader)) {
        fader->EnableWindow(false);
    }
    if (combo) {
        for (const std::string& name : sources) combo->AddString(name);
        // A box without a line to choose says so instead of standing empty.
        if (sources.empty()) combo->AddString(LoadResString(IDS_NO_SOURCES));
        const std::string selected = m_mixer.GetSelectedSource();
        int index = 0;
        for (int i = 0; i < int(sources.size()); ++i)
            if (sources[std::size_t(i)] == selected) index = i;
        combo->SetCurSel(index);
        combo->EnableWindow(!sources.empty());
    }
    // Pushes the chosen source back to the mixer and loads its volume into the fader.
    if (!sources.empty()) OnInputSourceChange();
}

// Record and timed start stay disabled while there is no input or after a failure has been shown.
// The warning is only set here, never cleared.
void CRecordPage::ShowInputState() {
    for (int id : {int(kRecord), int(kTimed)})
        if (CWnd* button = GetDlgItem(id)) button->EnableWindow(!m_bNoInput && !m_bFailureShown);
    if (m_bNoInput) SetDlgItemText(kWarning, LoadResString(IDS_NO_INPUT));
}

// Only a restoration document carries a connection in its wizard data; RIAA is wanted for a
// turntable without a phono preamplifier.
bool CRecordPage::HasWizardConnection(bool* riaaWanted) const {
    const auto* connection =
        m_pAudioDoc && m_pAudioDoc->m_bRestoration ? static_cast<const RecordingConnection*>(m_pAudioDoc->m_pWizardData) : nullptr;
    if (!connection) return false;
    if (riaaWanted) *riaaWanted = connection->turntable && !connection->phonoPreamplifier;
    return true;
}

void CRecordPage::OnSetActive() {
    bool riaa = false;
    // The wizard's connection overrides the stored RIAA option and sets the fader range to match:
    // 2000 with RIAA, 1000 without.
    if (HasWizardConnection(&riaa)) {
        m_context.riaa = riaa;
        SetFaderMaximum(riaa ? 2000 : 1000);
        SetOptionValue(kRIAA, riaa);
    }
    // Any running capture is stopped before progress is reset and a new capture is started, and
    // the extra RIAA gain starts at 1.
    StopCapture();
    m_context.ResetProgress();
    m_context.gain = 1.0f;
    m_bFailureShown = false;
    m_bNoInput = ListsNoDevice(m_context.inputDriver);
    m_bActive = true;
    ShowRecordState(false);
    ShowInputState();
    StartCapture();
    SetTimer(kTimerId, 400);
}

void CRecordPage::OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) {
    // Device changes are handled before the base update runs.
    if (hint == CAudioDoc::kHintDevices) OnDevicesChanged();
    CWizardPage::OnUpdate(sender, hint, hintObject);
}

void CRecordPage::OnDevicesChanged() {
    // A take stays with the input it came from until it is kept or started over.
    if (!m_bActive || !GetSafeHwnd() || m_context.framesWritten > 0) return;
    // Rereads the stored recording choice, refills the sources for it and restarts the capture.
    LoadAudioDeviceSetting(true, &m_context.inputDriver, &m_context.inputDevice);
    FillSources();
    StartOver();
}

void CRecordPage::StartOver() {
    StopCapture();
    // The finished take leaves the storage; the new thread's writer starts it over.
    if (m_pAudioDoc) {
        CComPtr<IWaveData> dropped;
        m_pAudioDoc->GetStorage()->GetWave(&dropped);
    }
    m_context.ResetProgress();
    // Markers go with the dropped take. The warning is cleared before ShowInputState may set the
    // no-input text again.
    m_markers.clear();
    m_bFailureShown = false;
    m_bNoInput = ListsNoDevice(m_context.inputDriver);
    SetDlgItemText(kWarning, {});
    ShowInputState();
    ShowRecordState(false);
    StartCapture();
    SetTimer(kTimerId, 400);
}

void CRecordPage::StartCapture() {
    // Without an input nothing can be recorded: a capture would only read the driver's
    // silence, waking the program hundreds of times a second and keeping the machine awake.
    if (auto* app = GetAppServices()) app->SetKeepAwake(!m_bNoInput);
    if (m_bNoInput) return;
    // The monitor output is the stored playback choice, read on every start, so a change made in
    // the device dialog applies to the next capture.
    LoadAudioDeviceSetting(false, &m_context.monitorDriver, &m_context.monitorDevice);
    m_capture.Start(m_context);
}

void CRecordPage::StopCapture() {
    // Sets the shared stop request, then stops the capture object; this runs before every restart
    // and when the page is left.
    m_context.stopRequest = true;
    m_capture.Stop();
}

void CRecordPage::OnKillActive() {
    m_bActive = false;
    KillTimer(kTimerId);
    StopCapture();
    if (auto* app = GetAppServices()) app->SetKeepAwake(false);
    m_registry.SetDword("CorrectDC", m_context.dcCorrection ? 1 : 0);
    // While a wizard connection decides RIAA, the registry keeps the user's own choice untouched.
    if (!HasWizardConnection(nullptr)) m_registry.SetDword("RIAA", m_context.riaa ? 1 : 0);
    m_registry.SetDword("Monitor", m_context.monitor ? 1 : 0);
    if (auto meter = ControlOf<ILevelMeterCtrl>(*this, kLevelMeter)) {
        LONG mode = m_levelMeterMode;
        // The meter's current mode is kept, so a mode changed on the meter itself is remembered.
        if (SUCCEEDED(meter->GetMode(&mode))) m_levelMeterMode = int(mode);
        WriteDocProfileInt("General", "RecordLevelMeterMode", m_levelMeterMode);
    }
}

// Replaces the document's whole wave with the take as edit kind 0 with no undo name. It then
// detects tracks on the result and sets them as track regions before going on. With no take in
// storage, tracks are detected on the wave as it was.
void CRecordPage::OnNext() {
    m_bActive = false;
    KillTimer(kTimerId);
    StopCapture();
    if (auto* app = GetAppServices()) app->SetKeepAwake(false);
    if (!m_pAudioDoc) return;
    CComPtr<IWaveData> recorded;
    if (m_pAudioDoc->GetStorage()->GetWave(&recorded) == S_OK && recorded) {
        IEditableWave* wave = m_pAudioDoc->GetWave();
        LONGLONG length = 0;
        recorded->GetLength(&length);
        wave->BeginEdit(0, nullptr);
        wave->Assign(recorded, 0, length);
        wave->EndEdit();
    }
    std::vector<CSection> tracks;
    m_pAudioDoc->DetectTracks(tracks, 2.0, 30.0, 0.1f);
    m_pAudioDoc->SetTrackRegions(tracks);
    if (m_pManager) m_pManager->SetActivePage(kNextPage);
}

void CRecordPage::OnBack() {
    if (m_pManager) m_pManager->SetActivePage(kPreviousPage);
}

// R starts recording and S pauses; both keys are consumed here.
bool CRecordPage::PreTranslateMessage(MSG* msg) {
    if (msg && msg->message == WM_KEYDOWN) {
        if (msg->wParam == 'R') {
            OnRecord();
            return true;
        }
        if (msg->wParam == 'S') {
            OnPause();
            return true;
        }
    }
    return CWizardPage::PreTranslateMessage(msg);
}

// ---------------------------------------------------------------- handlers

void CRecordPage::ShowRecordState(bool recording) {
    // The two image buttons work as a pair: exactly one of record and pause shows pressed.
    SetImageButtonPressed(kRecord, recording);
    SetImageButtonPressed(kPause, !recording);
}

void CRecordPage::OnRecord() {
    // Refuses after a failure (a negative result) or without an input.
    if (m_context.result < 0 || m_bNoInput) return;
    ArmFileInput();
    // startPosition marks where this take begins among the frames already written. Clearing both
    // modes lets a manual start override a pending timed start or stop.
    m_context.startPosition = m_context.framesWritten.load();
    m_context.startMode = 0;
    m_context.stopMode = 0;
    m_context.recording = true;
    ShowRecordState(true);
    EnableNext(true);
    // The timer handler runs at once, so status and colour change without waiting up to 400 ms.
    OnTimer(kTimerId);
}

void CRecordPage::ArmFileInput() {
    // A file input has played since the page opened: the first take starts at its
    // first frame, not seconds into it.
    if (m_context.framesWritten == 0) m_context.RestartFileInput();
}

// Pausing also cancels a pending timed start or stop; the frames written so far stay.
void CRecordPage::OnPause() {
    m_context.recording = false;
    m_context.startMode = 0;
    m_context.stopMode = 0;
    OnTimer(kTimerId);
    ShowRecordState(false);
}

void CRecordPage::OnDiscard() {
    // Only a take is worth the question; without one the capture just starts over.
    if (m_context.framesWritten > 0 &&
        GetAudioDocHost().ShowMessageById(IDS_DISCARD_RECORDING, MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
    StartOver();
}

void CRecordPage::OnTimerRecording() {
    if (m_context.result < 0 || m_bNoInput) return;
    // On OK, the dialog fills the context's start and stop settings and its limits.
    CTimerRecordDlg dialog(&m_context, this);
    if (dialog.DoModal() != IDOK) return;
    // The file input is rewound now unless the start waits for a set time. Only start mode 0
    // switches recording on at once; the other modes leave the flag off.
    if (m_context.startMode != 2) ArmFileInput();
    if (m_context.startMode == 0) m_context.recording = true;
    m_context.startPosition = m_context.framesWritten.load();
    EnableNext(true);
    ShowRecordState(true);
}

// A marker is the frame count at the click; the record command adds the cursor position to it when
// it inserts the take.
void CRecordPage::OnSetMarker() { m_markers.push_back(m_context.framesWritten.load()); }

// With the held peak at zero, the level text shows -oo dB until a new peak arrives.
void CRecordPage::OnResetPeak() { m_context.heldPeak = 0.0f; }

// The options are kept as the user sets them: an end by a signal never passes OnKillActive.
void CRecordPage::OnToggleCorrectDC() {
    m_context.dcCorrection = !m_context.dcCorrection;
    SetOptionValue(kCorrectDC, m_context.dcCorrection);
    m_registry.SetDword("CorrectDC", m_context.dcCorrection ? 1 : 0);
}

void CRecordPage::OnToggleMonitor() {
    m_context.monitor = !m_context.monitor;
    SetOptionValue(kMonitor, m_context.monitor);
    m_registry.SetDword("Monitor", m_context.monitor ? 1 : 0);
}

void CRecordPage::OnToggleRIAA() {
    m_context.riaa = !m_context.riaa;
    if (m_context.riaa) {
        SetFaderMaximum(2000);
    } else {
        SetFaderMaximum(1000);
        if (GetFaderValue() > 1000) SetFaderValue(1000);
        m_context.gain = 1.0f;
    }
    SetOptionValue(kRIAA, m_context.riaa);
    if (!HasWizardConnection(nullptr)) m_registry.SetDword("RIAA", m_context.riaa ? 1 : 0);
}

// Fader values 0 to 1000 are the mixer volume as a fraction. Above 1000, the mixer stays at full
// and each step adds 0.04 dB of digital gain: 1500 gives (60000 − 40000)/1000 = 20 dB, a gain of
// 10, and 2000 gives 40 dB, a gain of 100.
void CRecordPage::OnInputLevel(LONG value) {
    if (!UsesDefaultDriver()) return;
    CWnd* combo = GetDlgItem(kSource);
    // The selected combo item is used as the mixer's source index, and it is -1 without the box.
    const int source = combo ? combo->GetCurSel() : -1;
    m_mixer.SetVolume(source, float(std::min<LONG>(value, 1000)) / 1000.0f);
    m_context.gain = value <= 1000 ? 1.0f : float(std::pow(10.0, (double(value) * 40.0 - 40000.0) / 1000.0 / 20.0));
}

void CRecordPage::OnInputSourceChange() {
    if (!UsesDefaultDriver()) return;
    CWnd* combo = GetDlgItem(kSource);
    if (!combo) return;
    // Selects the mixer source by the item's text and loads that source's volume into the fader,
    // scaling 0 to 1 into 0 to 1000; for example, 0.75 becomes 750.
    const int index = combo->GetCurSel();
    m_mixer.SelectSource(index >= 0 ? combo->GetLBText(index) : std::string());
    float volume = 0.0f;
    if (m_mixer.GetVolume(index, &volume)) SetFaderValue(LONG(std::lround(volume * 1000.0f)));
}

void CRecordPage::SetFaderMaximum(LONG maximum) {
    if (auto fader = ControlOf<IFaderCtrl>(*this, kFader)) fader->SetMaximum(maximum);
}

LONG CRecordPage::GetFaderValue() {
    LONG value = 0;
    if (auto fader = ControlOf<IFaderCtrl>(*this, kFader)) fader->GetValue(&value);
    return value;
}

void CRecordPage::SetFaderValue(LONG value) { CBaseDialog::SetFaderValue(kFader, value); }

// ---------------------------------------------------------------- timer

std::string CRecordPage::LevelText(float heldPeak, int meterMode) {
    if (heldPeak >= 1.0f) return LoadResString(IDS_OVERLOAD);
    if (heldPeak == 0.0f) return "-oo dB";
    const double level = heldPeak > kNoLevel ? 20.0 * std::log10(double(heldPeak)) : -100.0;
    const double offset = meterMode == 1 ? -20.0 : meterMode == 2 ? -14.0 : meterMode == 3 ? -12.0 : 0.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dB", level - offset);
    return text;
}

void CRecordPage::ShowFailure() {
    // Set first so the timer does not show the failure again and the record buttons stay disabled.
    m_bFailureShown = true;
    KillTimer(kTimerId);
    StopCapture();
    m_context.recording = false;
    ShowRecordState(false);
    ShowInputState();
    const HRESULT result = m_context.result;
    const std::string driverText = m_context.DriverText();
    CAudioDocHost& host = GetAudioDocHost();
    // A full disk gets its own message; otherwise the driver's text, when there is any, goes into
    // the stopped message, and failing that a general write failure is shown.
    if (result == STG_E_MEDIUMFULL)
        host.ShowMessageById(IDS_DISK_FULL, MB_OK | MB_ICONWARNING);
    else if (!driverText.empty())
        host.ShowMessageText(IDS_RECORDING_STOPPED, FormatText(LoadResString(IDS_RECORDING_STOPPED), {driverText}),
                             MB_OK | MB_ICONWARNING);
    else
        host.ShowMessageById(IDS_WRITE_FAILED, MB_OK);
}

void CRecordPage::OnTimer(UINT_PTR id) {
    // Other timer ids go to the base class.
    if (id != kTimerId) {
        CWizardPage::OnTimer(id);
        return;
    }
    // A negative result is reported once, on the first tick that sees it.
    if (m_context.result < 0 && !m_bFailureShown) ShowFailure();

    auto meter = ControlOf<ILevelMeterCtrl>(*this, kLevelMeter);
    LONG mode = m_levelMeterMode;
    // The meter mode is read again on every tick, so the level text follows a mode change made on
    // the meter itself.
    if (meter && SUCCEEDED(meter->GetMode(&mode))) m_levelMeterMode = int(mode);
    SetDlgItemText(kLevelText, LevelText(m_context.heldPeak, m_levelMeterMode));

    UINT status = IDS_STATUS_PAUSED;
    COLORREF colour = kPausedColour;
    // Recording wins over a pending timed start, and with neither the status reads paused.
    if (m_context.recording) {
        status = IDS_STATUS_RECORDING;
        colour = kActiveColour;
    } else if (m_context.startMode != 0) {
        // Waiting blinks between the active colour and the page's own.
        status = m_context.startMode == 1 ? IDS_STATUS_WAITING : IDS_STATUS_TIMED;
        colour = m_bBlink ? kActiveColour : kBackgroundColor;
    }
    SetDlgItemText(kStatus, LoadResString(status));
    if (auto time = ControlOf<IPositionDisplayCtrl>(*this, kTimeDisplay)) time->SetColor(colour);
    // The flag flips every tick, so a waiting display alternates colour every 400 ms.
    m_bBlink = !m_bBlink;

    // What the driver had to tell stays in sight: lost frames above all.
    std::string warning;
    // Dropped frames outrank read timeouts, which outrank the no-input note; an empty warning
    // clears the field.
    if (const std::int64_t dropped = m_context.framesDropped; dropped > 0)
        warning = FormatText(LoadResString(IDS_FRAMES_LOST), {std::to_string(dropped)});
    else if (m_context.readTimeouts > 0)
        warning = m_context.DriverText();
    else if (m_bNoInput)
        warning = LoadResString(IDS_NO_INPUT);
    // Set only on a change, so an unchanged warning is not written again on every tick.
    if (GetDlgItemText(kWarning) != warning) SetDlgItemText(kWarning, warning);
}
