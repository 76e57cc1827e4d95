/*
 * Shows the imported recording, lets the user tune its cleaning with live playback, and keeps its
 * regions as tracks before export. The constructor wires the control events, OnInitDialog creates
 * the track list and the effect tree, and the first activation loads settings that match the
 * source kind. Four built-in tools are driven by switches and faders through m_settings and
 * m_tools.Apply. Further effects live in m_further, which the effect tree mirrors index by index.
 * Playback builds m_graph over m_previewRange from ProcessingOrder, and a timer follows it; any
 * change to the effects rebuilds the graph at the current position. Tracks are the wave's regions,
 * edited through the RestorationTracks helpers and re-listed on each kHintInfo update.
 */
#include "wizards/RestorationPage.h"

#include <algorithm>

#include "common/engine/Devices.h"
#include "common/engine/Effects.h"
#include "editor/AudioDocHost.h"
#include "editor/TransformInfoSettings.h"
#include "common/TimeString.h"
#include "platform/ui/ControlInterfaces.h"
#include "platform/ui/App.h"
#include "platform/ui/ControlHost.h"
#include "platform/ui/Resources.h"
#include "editor/ApplyTransformDlg.h"
#include "processing/NoiseAnalysisTask.h"
#include "processing/ProgressDlg.h"
#include "processing/TransformBrowser.h"
#include "wizards/CleaningWizDoc.h"
#include "wizards/RestorationIds.h"
#include "wizards/RestorationTracks.h"
#include "services/WizardMgr.h"
#include "wizards/WizardIds.h"

namespace {

// String ids for the track list's two column captions.
constexpr UINT IDS_COLUMN_TITLE = 238, IDS_COLUMN_LENGTH = 256;
constexpr UINT IDB_PLAY_CURSOR = 289, IDB_PLAY_ALL = 290, IDB_ZOOM_IN = 291, IDB_ZOOM_OUT = 292,
               IDB_DETECT = 302, IDB_INTERPOLATE = 303,
               IDB_NOISE = 362;
using namespace restoration;

// Runs the task in the modal progress dialog. A run that doesn't end with IDOK lets MeasureNoise
// skip applying the profile.
bool RestorationRanToEnd(IAudioTask& task) {
    CProgressDlg dialog(&task, AfxGetMainWnd());
    return dialog.DoModal() == IDOK;
}

}  // namespace

// m_pWave is taken from the document once, here; OnUpdate hands that same pointer back to the
// display when new audio arrives.
CRestorationPage::CRestorationPage(CCleaningWizDoc* document, CWizardMgr* manager, RestorationTools tools)
    : CWizardPage(IDD, document, manager), m_pWizDoc(document), m_pWave(document->GetWave()),
      m_tools(std::move(tools)) {
    SetMinSize(SIZE{600, 320});
    ON_MESSAGE(WM_NOTIFY, OnNotify);
    // WM_USER carries the effect list's drag-and-drop moves, which OnEffectDrop only accepts with
    // kDropNotify.
    ON_MESSAGE(WM_USER, OnEffectDrop);
    // OnNotify posts this after a click on the effect tree, so the check states are read once the
    // click has been handled.
    AddMessage(kSyncChecksMessage, [this](WPARAM, LPARAM) {
        SyncEffectChecks();
        return LRESULT(0);
    });
    for (int id : {int(kClickSwitch), int(kCrackleSwitch), int(kClipSwitch), int(kNoiseSwitch)})
        AddEventSink(id, DISPID_SWITCH_EVENT_CHANGED, [this, id](const ControlEvent& e) { OnSwitch(id, e.Bool(0)); });
    for (int id : {int(kClickFader), int(kCrackleFader), int(kClipFader), int(kNoiseFader)})
        AddEventSink(id, DISPID_FADER_EVENT_CHANGED, [this, id](const ControlEvent& e) { OnFader(id, e.Long(0)); });
    // The event's start and end are read from argument slots 0 and 2.
    AddEventSink(kDisplay, DISPID_WAVE_EVENT_SELECTIONCHANGED,
                 [this](const ControlEvent& e) { OnSelectionChanged(e.LongLong(0), e.LongLong(2)); });
    AddEventSink(kDisplay, DISPID_WAVE_EVENT_VIEWCHANGED,
                 [this](const ControlEvent& e) { OnVisibleChanged(e.LongLong(0), e.LongLong(2)); });
    // A kHintInfo broadcast leads OnUpdate to refill the track list, so regions changed in the
    // display show up there.
    AddEventSink(kDisplay, DISPID_WAVE_EVENT_ANCHORSCHANGED,
                 [this](const ControlEvent&) { m_pWizDoc->UpdateAllViews(nullptr, CAudioDoc::kHintInfo); });
    const std::pair<int, void (CRestorationPage::*)()> buttons[] = {
        {kPlayFromCursor, &CRestorationPage::OnPlayFromCursor},
        {kPlayAll, &CRestorationPage::OnPlayAll},
        {kStop, &CRestorationPage::StopPreview},
        {kInterpolate, &CRestorationPage::OnInterpolate},
        {kDetectTracks, &CRestorationPage::OnDetectTracks},
        {kNoiseAnalysis, &CRestorationPage::OnNoiseAnalysis},
        {kAddTrack, &CRestorationPage::OnAddTrack},
        {kRemoveTrack, &CRestorationPage::OnRemoveTrack},
        {kRenameTrack, &CRestorationPage::OnRenameTrack},
        {kAddEffect, &CRestorationPage::OnAddEffect},
        {kRemoveEffect, &CRestorationPage::OnRemoveEffect},
        {kEditEffect, &CRestorationPage::OnEditEffect},
    };
    // The handler is a member-function pointer copied into the closure and called on this page.
    for (const auto& [id, handler] : buttons)
        AddEventSink(id, DISPID_BUTTON_EVENT_CLICK, [this, handler = handler](const ControlEvent&) { (this->*handler)(); });
    // The zoom buttons do nothing unless OnInitDialog found the display control.
    AddEventSink(kZoomIn, DISPID_BUTTON_EVENT_CLICK, [this](const ControlEvent&) {
        if (m_pDisplay) m_pDisplay->ZoomIn();
    });
    AddEventSink(kZoomOut, DISPID_BUTTON_EVENT_CLICK, [this](const ControlEvent&) {
        if (m_pDisplay) m_pDisplay->ZoomOut();
    });
    for (int id : {int(kClickSettings), int(kCrackleSettings), int(kClipSettings), int(kNoiseSettings)})
        AddEventSink(id, DISPID_BUTTON_EVENT_CLICK, [this, id](const ControlEvent&) { ShowToolSettings(id); });
}

// The graph is stopped and reset again here, for a page that is destroyed without OnDestroy
// running.
CRestorationPage::~CRestorationPage() {
    m_graph.Stop();
    m_graph.Reset();
}

void CRestorationPage::OnDestroy() {
    // The timer goes first, so OnTimer doesn't poll a graph that has been stopped.
    KillTimer(kPreviewTimer);
    m_graph.Stop();
    m_graph.Reset();
    CWizardPage::OnDestroy();
}

// Example with gap 3, a label height of 16 and the add-track button at top 200: the track caption
// spans y 3 to 19 and the track list 22 to 197. The effects caption starts 6 below that button's
// bottom edge.
void CRestorationPage::OnSize(UINT type, int cx, int cy) {
    CWizardPage::OnSize(type, cx, cy);
    // The two lists and their captions fill the right column between the button rows,
    // which the anchors place (the lists' own window rectangles are not where they draw).
    CWnd* trackLabel = GetDlgItem(kTrackLabel);
    CWnd* effectsLabel = GetDlgItem(kEffectsLabel);
    CWnd* trackButton = GetDlgItem(kAddTrack);
    CWnd* effectButton = GetDlgItem(kAddEffect);
    CWnd* lastButton = GetDlgItem(kRenameTrack);
    // Before OnInitDialog has created the lists and their buttons, resizing changes nothing here.
    if (!trackLabel || !effectsLabel || !trackButton || !effectButton || !lastButton || !m_tracks.GetSafeHwnd() ||
        !m_effects.GetSafeHwnd())
        return;
    auto rectOf = [this](CWnd* w) {
        RECT r = w->GetWindowRect();
        ScreenToClient(r);
        return r;
    };
    const RECT tracks = rectOf(trackButton), effects = rectOf(effectButton), last = rectOf(lastButton);
    // The left edge comes from the add-track button and the right edge from the rename button, so
    // both lists span the row of buttons.
    const LONG left = tracks.left, right = last.right, labelHeight = m_labelHeight, gap = 3;
    const RECT trackCaption{left, gap, right, gap + labelHeight};
    const RECT trackList{left, trackCaption.bottom + gap, right, tracks.top - gap};
    const RECT effectsCaption{left, tracks.bottom + 2 * gap, right, tracks.bottom + 2 * gap + labelHeight};
    const RECT effectList{left, effectsCaption.bottom + gap, right, effects.top - gap};
    trackLabel->MoveWindow(trackCaption, true);
    effectsLabel->MoveWindow(effectsCaption, true);
    m_tracks.MoveWindow(trackList, true);
    m_effects.MoveWindow(effectList, true);
}

bool CRestorationPage::OnInitDialog() {
    CWizardPage::OnInitDialog();
    // The list allows one selection and editable names; its notifications are reflected to
    // OnTrackNotify.
    m_tracks.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_EDITLABELS, TakePlaceholder(kTrackList), this,
                    kTrackList);
    m_tracks.SetReflect([this](NMLISTVIEW& nm, LRESULT& result) { return OnTrackNotify(nm, result); });
    // The tree's check boxes show each further effect's enabled state.
    m_effects.Create(WS_CHILD | WS_VISIBLE | TVS_CHECKBOXES, TakePlaceholder(kEffects), this, kEffects);
    TakePlaceholderTabPlace(m_tracks, kTrackList);
    TakePlaceholderTabPlace(m_effects, kEffects);
    // Not the page's white on blue.
    for (CWnd* list : {static_cast<CWnd*>(&m_tracks), static_cast<CWnd*>(&m_effects)})
        list->SetColors(RGB(255, 255, 255), RGB(0, 0, 0));

    // The caption's height is measured once, from its layout size, and OnSize uses it for both
    // captions.
    if (CWnd* label = GetDlgItem(kTrackLabel)) m_labelHeight = label->GetWindowRect().Height();
    AddAnchor(kDisplay, 15);
    AddAnchor(kRuler, 7);
    for (int id : {int(kNoiseSwitch), int(kClickSwitch), int(kClipSwitch), int(kCrackleSwitch)}) AddAnchor(id, 9);
    for (int id : {int(kClickFader), int(kCrackleFader), int(kNoiseFader), int(kClipFader)}) AddAnchor(id, 13);
    // The hidden buttons stay unanchored: a relayout shows every anchored control that fits.
    for (int id : {int(kPlayFromCursor), int(kPlayAll), int(kStop), int(kZoomIn), int(kZoomOut), int(kInterpolate),
                   int(kDetectTracks)})
        AddAnchor(id, 9);
    for (int id : {int(kAddTrack), int(kRemoveTrack), int(kRenameTrack), int(kAddEffect), int(kRemoveEffect),
                   int(kEditEffect)})
        AddAnchor(id, 12);

    // The display and the ruler are COM controls; when a query fails, the pointer stays null and
    // every later use checks it first.
    if (CWnd* display = GetDlgItem(kDisplay)) m_pDisplay = CComQIPtr<IWaveDisplayCtrl>(display->GetControlUnknown());
    if (m_pDisplay) {
        m_pDisplay->AllowChannelSelection(0);
        m_pDisplay->EnableDragAndDrop(0);
    }
    if (CWnd* ruler = GetDlgItem(kRuler)) m_pRuler = CComQIPtr<ITimeRulerCtrl>(ruler->GetControlUnknown());

    // The length column fits the widest length, "00m 00s:000"; the title has the rest.
    const int lengthWidth = std::max(80, m_tracks.GetStringWidth("00m 00s:000") + 16);
    // Example: a string width of 70 gives a length column of 86 and a title column of 164. A width
    // of 40 gives 80 and 170.
    m_tracks.InsertColumn(0, LoadResString(IDS_COLUMN_TITLE), std::max(80, 250 - lengthWidth));
    m_tracks.InsertColumn(1, LoadResString(IDS_COLUMN_LENGTH), lengthWidth);
    m_tracks.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);

    const std::pair<int, UINT> images[] = {
        {kPlayFromCursor, IDB_PLAY_CURSOR}, {kPlayAll, IDB_PLAY_ALL}, {kStop, IDB_STOP},
        {kZoomIn, IDB_ZOOM_IN},           {kZoomOut, IDB_ZOOM_OUT}, {kInterpolate, IDB_INTERPOLATE},
        {kDetectTracks, IDB_DETECT},      {kNoiseAnalysis, IDB_NOISE}, {kAddTrack, IDB_ADD},
        {kRemoveTrack, IDB_REMOVE},       {kRenameTrack, IDB_EDIT}, {kAddEffect, IDB_ADD},
        {kRemoveEffect, IDB_REMOVE},      {kEditEffect, IDB_EDIT},  {kClickSettings, IDB_EDIT},
        {kCrackleSettings, IDB_EDIT},     {kClipSettings, IDB_EDIT}, {kNoiseSettings, IDB_EDIT},
    };
    for (const auto& [id, image] : images) SetButtonImage(id, image);
    // The list buttons are narrow: their images go above the captions.
    for (int id : {int(kAddTrack), int(kRemoveTrack), int(kRenameTrack), int(kAddEffect), int(kRemoveEffect),
                   int(kEditEffect)})
        if (CWnd* item = GetDlgItem(id))
            if (CComQIPtr<IButtonCtrl> button{item->GetControlUnknown()}) button->SetImagePosition(1);

    EnableBack(true);
    RefreshControls();
    FillTrackList();

    // Settings records exist for the click, clip and noise tools. Each record's settings dialog is
    // requested here, before ApplySettings and the settings buttons ask for it again.
    m_clickSettings = std::make_unique<CTransformInfo>(m_tools.m_pClickTool, CLSID_Snapstil);
    m_clipSettings = std::make_unique<CTransformInfo>(m_tools.m_pClipTool, CLSID_Peakmend);
    m_noiseSettings = std::make_unique<CTransformInfo>(m_tools.m_pNoiseTool, CLSID_Quietra);
    for (CTransformInfo* record : {m_clickSettings.get(), m_clipSettings.get(), m_noiseSettings.get()})
        GetSettingsDialog(*record);

    // The settings buttons and noise analysis are hidden. Interpolate, noise analysis and add
    // track stay disabled until OnSelectionChanged sees a selection.
    for (int id : {int(kClickSettings), int(kCrackleSettings), int(kClipSettings), int(kNoiseSettings),
                   int(kNoiseAnalysis)})
        if (CWnd* item = GetDlgItem(id)) item->ShowWindow(SW_HIDE);
    for (int id : {int(kInterpolate), int(kNoiseAnalysis), int(kAddTrack)})
        if (CWnd* item = GetDlgItem(id)) item->EnableWindow(false);
    return true;
}

// ---- activation -----------------------------------------------------------------------------

void CRestorationPage::OnSetActive() {
    // Settings are taken from the source kind only on the first showing, so the import and
    // connection pages must have set it by then. Later showings keep the user's changes.
    if (m_bFirstActivation) {
        m_settings = RestorationSettings::ForSource(m_pWizDoc->GetRestorationData().m_nSourceKind);
        m_bFirstActivation = false;
        if (m_pDisplay) m_pDisplay->SetWave(m_pWave);
        RefreshControls();
    }
    // On every showing the selection is cleared, the view goes back to the start, and the tools
    // are set up again for the current rate and channels, which an import can change.
    const LONG rate = m_pWizDoc->GetSampleRate();
    const SHORT channels = m_pWizDoc->GetChannelCount();
    LONGLONG length = 0;
    if (m_pDisplay) {
        m_pDisplay->GetLength(&length);
        m_pDisplay->SetSelectionStart(0);
        m_pDisplay->SetSelectionEnd(0);
        m_pDisplay->SetViewStart(0);
        m_pDisplay->SetViewEnd(FirstVisibleEnd(length, rate));
    }
    // An empty selection, which disables the buttons that need one.
    OnSelectionChanged(0, 0);
    if (m_pRuler) m_pRuler->SetSampleRate(rate);
    m_tools.Init(rate, channels);
    ApplySettings();
    FillTrackList();
    RefreshControls();
    // The whole recording is measured for noise on each showing that has audio; the progress
    // dialog is modal.
    if (length > 0) MeasureNoise(CSection(0, length), true);
}

void CRestorationPage::OnKillActive() {
    // Playback stops so that it doesn't go on under another page.
    if (IsPreviewing()) StopPreview();
}

void CRestorationPage::OnBack() { m_pManager->SetActivePage(kImportPage); }

void CRestorationPage::OnNext() {
    // The transforms are handed to the document before the export page can read them.
    m_pWizDoc->HandOverTransforms();
    m_pManager->SetActivePage(kExportPage);
}

void CRestorationPage::OnUpdate(CView*, LPARAM hint, CObject*) {
    // On new audio the display gets the wave again. The three hints below also refill the track
    // list.
    if (hint == CAudioDoc::kHintNewAudio && m_pDisplay) m_pDisplay->SetWave(m_pWave);
    // Imports and finished tasks tell everything at once; their regions belong in the list too.
    if (hint == CAudioDoc::kHintInfo || hint == CAudioDoc::kHintAll || hint == CAudioDoc::kHintNewAudio) {
        FillTrackList();
        RefreshControls();
    }
}

// The noise profile reaches the noise tool only when the analysis ran to its end.
void CRestorationPage::MeasureNoise(const CSection& section, bool wholeRecording) {
    CNoiseAnalysisTask task(m_pWave, section, wholeRecording);
    if (RestorationRanToEnd(task)) task.ApplyProfile(m_tools.m_pNoiseTool);
}

// ---- tools ----------------------------------------------------------------------------------

void CRestorationPage::RefreshControls() {
    // The controls are filled from m_settings, which makes them follow the settings chosen for the
    // source kind.
    SetFaderValue(kClickFader, FaderPosition(m_settings.clickAmount));
    SetFaderValue(kCrackleFader, FaderPosition(m_settings.crackleAmount));
    SetFaderValue(kClipFader, FaderPosition(m_settings.clipAmount));
    SetFaderValue(kNoiseFader, FaderPosition(m_settings.noiseAmount));
    SetCheckBoxValue(kClickSwitch, m_settings.clickOn);
    SetCheckBoxValue(kCrackleSwitch, m_settings.crackleOn);
    SetCheckBoxValue(kClipSwitch, m_settings.clipOn);
    SetCheckBoxValue(kNoiseSwitch, m_settings.noiseOn);
    const bool playing = IsPreviewing();
    // Both play buttons are enabled while nothing plays and Stop only while playing; each is
    // repainted.
    for (const auto& [id, on] : {std::pair{int(kPlayFromCursor), !playing}, {int(kPlayAll), !playing}, {int(kStop), playing}})
        if (CWnd* item = GetDlgItem(id)) {
            item->EnableWindow(on);
            item->Invalidate(true);
        }
    // Next needs at least one anchor in the wave.
    EnableNext(HasAnchors(m_pWave));
}

void CRestorationPage::OnSwitch(int id, bool on) {
    switch (id) {
    case kClickSwitch: m_settings.clickOn = on; break;
    case kCrackleSwitch: m_settings.crackleOn = on; break;
    case kClipSwitch: m_settings.clipOn = on; break;
    case kNoiseSwitch: m_settings.noiseOn = on; break;
    // An unknown id changes nothing and applies nothing.
    default: return;
    }
    ApplySettings();
}

void CRestorationPage::OnFader(int id, LONG value) {
    // Example: a fader value of 750 gives an amount of 0.75.
    const float amount = float(value) / 1000.0f;
    switch (id) {
    case kClickFader: m_settings.clickAmount = amount; break;
    case kCrackleFader: m_settings.crackleAmount = amount; break;
    case kClipFader: m_settings.clipAmount = amount; break;
    case kNoiseFader: m_settings.noiseAmount = amount; break;
    default: return;
    }
    ApplySettings();
}

void CRestorationPage::ApplySettings() {
    // When Apply fails, the settings dialogs are not refreshed.
    if (FAILED(m_tools.Apply(m_settings))) return;
    for (CTransformInfo* record : {m_clickSettings.get(), m_clipSettings.get(), m_noiseSettings.get()})
        if (CApplyTransformDlg* settings = record ? GetSettingsDialog(*record) : nullptr) settings->ShowPages();
}

void CRestorationPage::ShowToolSettings(int id) {
    // Any id other than clip or noise, kCrackleSettings included, opens the click record.
    CTransformInfo* record = id == kClipSettings    ? m_clipSettings.get()
                             : id == kNoiseSettings ? m_noiseSettings.get()
                                                    : m_clickSettings.get();
    if (CApplyTransformDlg* settings = record ? GetSettingsDialog(*record) : nullptr) {
        settings->ShowWindow(SW_SHOW);
        settings->ShowPages();
    }
}

// ---- display --------------------------------------------------------------------------------

CSection CRestorationPage::GetSelection() const {
    // Without a display this gives the empty section 0 to 0, which callers treat as no selection.
    LONGLONG start = 0, end = 0;
    if (m_pDisplay) {
        m_pDisplay->GetSelectionStart(&start);
        m_pDisplay->GetSelectionEnd(&end);
    }
    return CSection(start, end);
}

void CRestorationPage::OnSelectionChanged(LONGLONG start, LONGLONG end) {
    const LONGLONG d = end - start;
    // Interpolation depends on the selection's length and the sample rate, as CanInterpolate
    // judges them.
    if (CWnd* item = GetDlgItem(kInterpolate)) item->EnableWindow(CanInterpolate(d, m_pWizDoc->GetSampleRate()));
    if (CWnd* item = GetDlgItem(kNoiseAnalysis)) item->EnableWindow(d > 0);
    // A track needs a length.
    if (CWnd* item = GetDlgItem(kAddTrack)) item->EnableWindow(d > 0);
}

void CRestorationPage::OnVisibleChanged(LONGLONG start, LONGLONG end) {
    // The ruler follows the display's visible range.
    if (!m_pRuler) return;
    m_pRuler->SetViewStart(start);
    m_pRuler->SetViewEnd(end);
}

void CRestorationPage::OnInterpolate() {
    const CSection selection = GetSelection();
    // Checked again against the display's current selection before the document interpolates.
    if (!CanInterpolate(selection.GetLength(), m_pWizDoc->GetSampleRate())) return;
    m_pWizDoc->InterpolateSelection(selection, DWORD(-1));
}

void CRestorationPage::OnDetectTracks() { m_pWizDoc->SplitIntoTracks(true); }

void CRestorationPage::OnNoiseAnalysis() {
    const CSection selection = GetSelection();
    if (selection.GetLength() > 0) MeasureNoise(selection, false);
}

// ---- preview --------------------------------------------------------------------------------

void CRestorationPage::BuildPreview() {
    // Effects that are IAudioTransform get the preview range first; the others are added without a
    // range.
    for (IUnknown* effect : ProcessingOrder()) {
        if (CComQIPtr<IAudioTransform> transform{effect}) transform->SetRange(m_previewRange.m_start, m_previewRange.m_end);
        m_graph.AddEffect(effect);
    }
    CComQIPtr<IWaveData> audio(m_pWave);
    CComQIPtr<IAudioOutputDriver> driver(GetAudioDocHost().GetOutputDriver());
    // Without a playback device the preview stays silent.
    if (audio && driver) m_graph.BuildPreviewGraph(m_previewRange, audio, -1, driver);
}

void CRestorationPage::StartPreview(const CSection& range) {
    // An empty range starts nothing. Otherwise the graph is built and run before RefreshControls
    // and the timer, so the controls already see playback.
    if (range.GetLength() <= 0) return;
    if (IsPreviewing()) StopPreview();
    m_graph.Reset();
    m_previewRange = range;
    BuildPreview();
    m_graph.Run();
    RefreshControls();
    SetTimer(kPreviewTimer, kPreviewPeriodMs);
}

void CRestorationPage::OnPlayFromCursor() {
    CSection range = GetSelection();
    // With no selection, playback runs from the cursor to the end. For example, cursor 44100 and
    // length 441000 give the range [44100, 441000).
    if (range.GetLength() <= 0 && m_pDisplay) {
        LONGLONG cursor = 0, length = 0;
        m_pDisplay->GetCursor(&cursor);
        m_pDisplay->GetLength(&length);
        range = CSection(cursor, length);
    }
    StartPreview(range);
}

void CRestorationPage::OnPlayAll() {
    LONGLONG length = 0;
    if (m_pDisplay) m_pDisplay->GetLength(&length);
    StartPreview(CSection(0, length));
}

void CRestorationPage::StopPreview() {
    m_graph.Stop();
    const CSection selection = GetSelection();
    // With a selection, the cursor goes back to the selection's start.
    if (selection.GetLength() > 0 && m_pDisplay) m_pDisplay->SetCursor(selection.m_start);
    RefreshControls();
    KillTimer(kPreviewTimer);
}

void CRestorationPage::RebuildPreviewIfPlaying() {
    if (!IsPreviewing()) return;
    // The position is kept across the rebuild: it is saved as the pause position, the graph is
    // stopped, reset and rebuilt with the current effects, and then resumed there.
    m_graph.SetPausePosition(m_graph.GetPosition());
    m_graph.Stop();
    m_graph.Reset();
    BuildPreview();
    m_graph.Resume();
}

void CRestorationPage::OnTimer(UINT_PTR id) {
    // Other timers are passed to the base class.
    if (id != kPreviewTimer) return CWizardPage::OnTimer(id);
    const LONGLONG position = m_graph.GetPosition();
    if (m_pDisplay) m_pDisplay->SetCursor(position);
    const CSection selection = GetSelection();
    // Example: with the selection [1000, 5000), a position of 5200 stops playback. So does a graph
    // that has stopped by itself.
    if ((selection.GetLength() > 0 && position >= selection.m_end) || !IsPreviewing()) StopPreview();
}

bool CRestorationPage::PreTranslateMessage(MSG* msg) {
    // Space plays and stops, except in a track name being edited.
    if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_SPACE && !m_bEditingLabel) {
        if (IsPreviewing())
            StopPreview();
        else
            OnPlayFromCursor();
        // The space key is used up here, so it doesn't also press the focused control.
        return true;
    }
    return CWizardPage::PreTranslateMessage(msg);
}

// ---- tracks ---------------------------------------------------------------------------------

void CRestorationPage::FillTrackList() {
    // Before OnInitDialog there is no list to fill.
    if (!m_tracks.GetSafeHwnd()) return;
    m_tracks.DeleteAllItems();
    CTimeString text;
    text.m_mode = CTimeString::kMinutesSeconds;
    // The rate is at least 1, so a zero rate never reaches the formatter.
    text.m_sampleRate = std::max<LONG>(1, m_pWizDoc->GetSampleRate());
    for (const TrackRow& track : ListTracks(m_pWave)) {
        const int row = m_tracks.InsertItem(m_tracks.GetItemCount(), track.name);
        text.Format(track.length);
        m_tracks.SetItemText(row, 1, text);
        // Each row keeps its region's key, not its index, so it still finds the region after the
        // list is filled again.
        m_tracks.SetItemData(row, std::intptr_t(track.key));
    }
}

void CRestorationPage::ShowTrack(int row) {
    if (row < 0 || row >= m_tracks.GetItemCount() || !m_pDisplay) return;
    // The row's key is looked up among the current regions. A key that is no longer there changes
    // nothing.
    const LONGLONG key = LONGLONG(m_tracks.GetItemData(row));
    for (const TrackRow& track : ListTracks(m_pWave)) {
        if (track.key != key) continue;
        m_pDisplay->SetSelectionStart(track.position);
        m_pDisplay->SetSelectionEnd(track.position + track.length);
        m_pDisplay->SetCursor(track.position);
        LONGLONG visibleStart = 0, visibleEnd = 0, length = 0;
        m_pDisplay->GetViewStart(&visibleStart);
        m_pDisplay->GetViewEnd(&visibleEnd);
        m_pDisplay->GetLength(&length);
        // Both ends move by the same shift, so the zoom stays as it was.
        const LONGLONG shift = VisibleShift(track.position, visibleStart, visibleEnd, length);
        m_pDisplay->SetViewStart(visibleStart + shift);
        m_pDisplay->SetViewEnd(visibleEnd + shift);
        // Called directly, so the buttons follow the selection set here.
        OnSelectionChanged(track.position, track.position + track.length);
        return;
    }
}

bool CRestorationPage::OnTrackNotify(NMLISTVIEW& nm, LRESULT& result) {
    switch (nm.hdr.code) {
    case LVN_ITEMCHANGED: ShowTrack(nm.iItem); return true;
    case LVN_KEYDOWN:
        if (nm.wVKey == VK_DELETE) OnRemoveTrack();
        if (nm.wVKey == VK_F2) OnRenameTrack();
        return true;
    case LVN_BEGINLABELEDIT:
        // While a name is being edited, space goes to the edit and doesn't start playback.
        m_bEditingLabel = true;
        result = 0;
        return true;
    case LVN_ENDLABELEDIT:
        m_bEditingLabel = false;
        result = 0;
        // Returning 1 accepts the new name only when RenameTrack succeeds; a cancelled edit, with
        // no text, or a failed rename leaves the old name.
        if (nm.text && RenameTrack(m_pWave, LONGLONG(m_tracks.GetItemData(nm.iItem)), *nm.text)) result = 1;
        return true;
    default: return false;
    }
}

void CRestorationPage::OnAddTrack() {
    const CSection selection = GetSelection();
    // On success, the kHintInfo broadcast leads OnUpdate to refill the list.
    if (!AddTrack(m_pWave, selection.m_start, selection.m_end)) return;
    m_pWizDoc->UpdateAllViews(nullptr, CAudioDoc::kHintInfo);
}

void CRestorationPage::OnRemoveTrack() {
    const int row = m_tracks.GetSelectionMark();
    if (row < 0 || row >= m_tracks.GetItemCount()) return;
    // The region is found through the key stored in the selection mark's row.
    if (!RemoveTrack(m_pWave, LONGLONG(m_tracks.GetItemData(row)))) return;
    m_pWizDoc->UpdateAllViews(nullptr, CAudioDoc::kHintInfo);
}

void CRestorationPage::OnRenameTrack() {
    const int row = m_tracks.GetSelectionMark();
    if (row < 0 || row >= m_tracks.GetItemCount()) return;
    // The list takes the focus before the editing starts.
    m_tracks.SetFocus();
    m_tracks.EditLabel(row);
}

// ---- further effects ------------------------------------------------------------------------

void CRestorationPage::FillEffectTree() {
    m_effects.DeleteAllItems();
    // Tree items follow m_further's order, which SyncEffectChecks and the index-based handlers
    // rely on.
    for (std::size_t i = 0; i < m_further.GetCount(); ++i) {
        const CTransformInfo* record = m_further.GetAt(i);
        HTREEITEM item = m_effects.InsertItem(record->GetName(), -1, -1);
        m_effects.SetCheck(item, record->m_nEnabled != 0);
    }
}

void CRestorationPage::SyncEffectChecks() {
    bool changed = false;
    std::size_t i = 0;
    // Walks the tree and the list in step and stops at the end of the shorter one.
    for (HTREEITEM item = m_effects.GetRootItem(); item && i < m_further.GetCount();
         item = m_effects.GetNextSiblingItem(item), ++i) {
        CTransformInfo* record = m_further.GetAt(i);
        const int checked = m_effects.GetCheck(item) ? 1 : 0;
        if (checked != record->m_nEnabled) {
            record->m_nEnabled = checked;
            changed = true;
        }
    }
    // The graph is rebuilt only when some enabled state changed.
    if (changed) RebuildPreviewIfPlaying();
}

void CRestorationPage::OnAddEffect() {
    CTransformBrowser browser(AfxGetMainWnd());
    if (browser.DoModal() != IDOK) return;
    auto record = std::make_unique<CTransformInfo>(browser.GetSelectedId());
    // A browser choice that gives no effect adds nothing.
    if (!record->HasEffect()) return;
    // The new effect goes before the selected one, or at the end when none is selected.
    const int p = m_effects.GetSelectedIndex();
    if (p >= 0 && std::size_t(p) < m_further.GetCount())
        m_further.InsertBefore(std::size_t(p), std::move(record));
    else
        m_further.AddTail(std::move(record));
    FillEffectTree();
    RebuildPreviewIfPlaying();
}

void CRestorationPage::OnRemoveEffect() {
    const int p = m_effects.GetSelectedIndex();
    if (p < 0 || std::size_t(p) >= m_further.GetCount()) return;
    // The graph must let go of the effect before its record goes.
    const bool playing = IsPreviewing();
    if (playing) {
        m_graph.SetPausePosition(m_graph.GetPosition());
        m_graph.Stop();
        m_graph.Reset();
    }
    // The tree is refilled after the removal, so its indexes match m_further again.
    m_further.RemoveAt(std::size_t(p));
    FillEffectTree();
    if (playing) {
        BuildPreview();
        m_graph.Resume();
    }
}

void CRestorationPage::OnEditEffect() {
    const int p = m_effects.GetSelectedIndex();
    if (p < 0 || std::size_t(p) >= m_further.GetCount()) return;
    if (CApplyTransformDlg* settings = GetSettingsDialog(*m_further.GetAt(std::size_t(p)))) {
        settings->ShowWindow(SW_SHOW);
        settings->ShowPages();
    }
}

LRESULT CRestorationPage::OnEffectDrop(WPARAM wParam, LPARAM lParam) {
    if (wParam != CEffectList::kDropNotify) return 0;
    // lParam holds source × kDropFactor + target. For example, moving 1 onto 3 detaches 1, so the
    // old 3 is now at 2, and inserting before 2 puts the effect in front of the one it was dropped
    // on.
    const std::size_t source = std::size_t(lParam / CEffectList::kDropFactor);
    const std::size_t target = std::size_t(lParam % CEffectList::kDropFactor);
    if (source >= m_further.GetCount() || target >= m_further.GetCount() || source == target) return 0;
    // In front of the effect it was dropped on.
    m_further.InsertBefore(target > source ? target - 1 : target, m_further.Detach(source));
    FillEffectTree();
    RebuildPreviewIfPlaying();
    return 0;
}

LRESULT CRestorationPage::OnNotify(WPARAM, LPARAM lParam) {
    const auto* nm = reinterpret_cast<const NMTREEVIEW*>(lParam);
    // Only notifications from the effect tree are handled here.
    if (!nm || nm->hdr.idFrom != UINT_PTR(kEffects)) return 0;
    if (nm->hdr.code == NM_CLICK) {
        // The box has toggled already; the states are read once the click is through.
        if (nm->itemNew) m_effects.SelectItem(nm->itemNew);
        PostMessage(kSyncChecksMessage);
    } else if (nm->hdr.code == NM_DBLCLK) {
        // A double click opens the effect's settings, as the edit button does.
        OnEditEffect();
    }
    return 0;
}
