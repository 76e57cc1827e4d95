/*
 * The main frame builds its toolbars, status bar and dockable panes in OnCreate from the ToolBars
 * and Panes tables. It then docks them in fixed rows and tab groups and hands the four analyzer
 * panes' controls to the application's output driver. Order matters: the zoom bar is made just
 * before the volume bar, every bar exists and is docked before the saved customisation loads, and
 * the analyzer panes get their control class ids before they are created. The level meter's mode
 * is read from the profile in OnCreate and written back in the destructor.
 */
#include "shell/MainFrame.h"

#include "common/engine/Devices.h"
#include "platform/controls/AnalyzerCtrls.h"
#include "platform/ui/App.h"
#include "platform/win/Registry.h"
#include "shell/SonavelleApp.h"
#include "services/ToolBarCustomize.h"
#include "shell/UndoDropDown.h"

namespace {

// Caption string ids, loaded through AppText.
constexpr UINT IDS_STANDARD_BAR = 230;
constexpr UINT IDS_TRANSPORT_BAR = 231;
constexpr UINT IDS_ZOOM_BAR = 232;
constexpr UINT IDS_VOLUME_BAR = 410;
constexpr UINT IDS_EFFECTS_BAR = 408;
constexpr UINT IDS_ENHANCEMENT_BAR = 411;
constexpr UINT IDS_CHANNELS_BAR = 521;

constexpr UINT IDS_LEVEL_METER_PANE = 179;
constexpr UINT IDS_OUTPUT_VOLUME_PANE = 522;
constexpr UINT IDS_POSITION_PANE = 241;
constexpr UINT IDS_FFT_PANE = 245;
constexpr UINT IDS_PHASE_PANE = 247;
constexpr UINT IDS_REGIONS_PANE = 177;
constexpr UINT IDS_MARKERS_PANE = 178;
constexpr UINT IDS_CHAIN_PANE = 150;
constexpr UINT IDS_BROWSER_PANE = 570;

// The layout the output volume pane is built from, passed through its PaneEntry.
constexpr UINT IDD_OUTPUT_VOLUME_PANE = 406;

std::string AppText(UINT id) {
    CWinApp* app = AfxGetApp();
    // Without an application object, the string comes straight from the resources.
    return app ? app->LoadAppString(id) : LoadResString(id);
}

}  // namespace

CMainFrame::CMainFrame() {
    // The regions pane is set up before any window exists, and commands are registered in the
    // constructor.
    m_wndRegionsPane.SetMarkerPane(false);
    RegisterCommands();
}

CMainFrame::~CMainFrame() {
    // The panes' windows are gone by now; the control lives on in the pane's reference.
    CComQIPtr<ILevelMeterCtrl> meter(m_wndLevelMeterPane.GetAnalyzer());
    LONG mode = 0;
    // The mode is saved only when there is an app, the analyzer answers ILevelMeterCtrl and
    // GetMode succeeds; otherwise the profile keeps its old value.
    if (CWinApp* app = AfxGetApp(); app && meter && SUCCEEDED(meter->GetMode(&mode))) {
        RegWriteBatch batch(RegCommit::InBackground);  // as the bars' places: the exit waits for it
        app->WriteProfileInt("General", "LevelMeterMode", int(mode));
    }
}

std::vector<CMainFrame::ToolBarEntry> CMainFrame::ToolBars() {
    // The order is the creation order in OnCreate, and the volume entry marks where the zoom bar
    // is made. The last field decides whether the bar is shown at first start.
    return {
        {&m_wndStandardBar, AFX_IDW_TOOLBAR, IDS_STANDARD_BAR, 128, 597, true},
        {&m_wndTransportBar, IDW_TRANSPORT_BAR, IDS_TRANSPORT_BAR, 214, 598, true},
        {&m_wndVolumeBar, IDW_VOLUME_BAR, IDS_VOLUME_BAR, 318, 599, false},
        {&m_wndEffectsBar, IDW_EFFECTS_BAR, IDS_EFFECTS_BAR, 315, 600, false},
        {&m_wndEnhancementBar, IDW_ENHANCEMENT_BAR, IDS_ENHANCEMENT_BAR, 320, 601, false},
        {&m_wndChannelsBar, IDW_CHANNELS_BAR, IDS_CHANNELS_BAR, 261, 603, false},
    };
}

std::vector<CMainFrame::PaneEntry> CMainFrame::Panes() {
    // The fourth field is the initial size. The last is the layout passed to Create, 0 for panes
    // without one.
    return {
        {&m_wndLevelMeterPane, IDW_LEVEL_METER_PANE, IDS_LEVEL_METER_PANE, {100, 400}, 0},
        {&m_wndOutputVolumePane, IDW_OUTPUT_VOLUME_PANE, IDS_OUTPUT_VOLUME_PANE, {0, 0}, IDD_OUTPUT_VOLUME_PANE},
        {&m_wndPositionPane, IDW_POSITION_PANE, IDS_POSITION_PANE, {100, 100}, 0},
        {&m_wndFFTPane, IDW_FFT_PANE, IDS_FFT_PANE, {400, 220}, 0},
        {&m_wndPhasePane, IDW_PHASE_PANE, IDS_PHASE_PANE, {50, 100}, 0},
        {&m_wndRegionsPane, IDW_REGIONS_PANE, IDS_REGIONS_PANE, {400, 220}, 0},
        {&m_wndMarkersPane, IDW_MARKERS_PANE, IDS_MARKERS_PANE, {400, 220}, 0},
        {&m_wndChainPane, IDW_CHAIN_PANE, IDS_CHAIN_PANE, {400, 220}, 0},
        {&m_wndBrowserPane, IDW_BROWSER_PANE, IDS_BROWSER_PANE, {0, 0}, CBrowserPane::IDD},
    };
}

void CMainFrame::CreateToolBar(CToolBar& bar, int id, UINT caption, UINT resource) {
    // Images follow the screen: the host picks the large ones above 96 pixels per inch.
    const std::string text = AppText(caption);
    // The same loaded text serves as the bar's title and its window text.
    bar.Create(this, id, resource, text);
    bar.SetWindowText(text);
}

int CMainFrame::OnCreate() {
    if (CWinApp* app = AfxGetApp()) SetTitle(app->m_pszAppName);
    // The title is set before the base class creates the frame; a -1 from the base ends creation
    // before anything else is built.
    if (CMDIFrameWnd::OnCreate() == -1) return -1;

    CWinApp* app = AfxGetApp();
    // UseSkin defaults to 1, so the own look applies unless the profile holds exactly 0.
    SetLook(app && app->GetProfileInt("General", "UseSkin", 1) == 0 ? FrameLook::Light : FrameLook::Own);

    for (const ToolBarEntry& t : ToolBars()) {
        if (t.bar == &m_wndVolumeBar) {
            // The zoom bar sits between the transport and the volume toolbars.
            m_wndZoomBar.Create(this, CZoomBar::IDD, WS_CHILD | WS_VISIBLE, IDW_ZOOM_BAR);
            m_wndZoomBar.SetWindowText(AppText(IDS_ZOOM_BAR));
        }
        CreateToolBar(*t.bar, t.id, t.caption, t.resource);
        // Each bar is reset right after it is created; the saved customisation is applied later,
        // once all bars are docked.
        ResetToolBar(*this, *t.bar);
    }

    m_wndStatusBar.Create(this, WS_CHILD | WS_VISIBLE, IDW_STATUS_BAR);
    // Pane 0, the separator, is where ShowStatusText writes; the second is the scroll-lock
    // indicator.
    m_wndStatusBar.SetIndicators({ID_SEPARATOR, ID_INDICATOR_SCRL});

    // First row: standard, transport, zoom; second: channels, volume, effects, enhancement.
    DockPane(&m_wndZoomBar);
    // Each row is built from its right end: the zoom and enhancement bars are docked first, and
    // each further bar goes to the left of the one before.
    DockPaneNextTo(&m_wndTransportBar, &m_wndZoomBar, DockSide::Left);
    DockPaneNextTo(&m_wndStandardBar, &m_wndTransportBar, DockSide::Left);
    DockPane(&m_wndEnhancementBar);
    DockPaneNextTo(&m_wndEffectsBar, &m_wndEnhancementBar, DockSide::Left);
    DockPaneNextTo(&m_wndVolumeBar, &m_wndEffectsBar, DockSide::Left);
    DockPaneNextTo(&m_wndChannelsBar, &m_wndVolumeBar, DockSide::Left);
    LoadToolBarCustomization(*this);

    m_wndLevelMeterPane.SetClassId(CLSID_LevelMeterCtrl);
    m_wndPositionPane.SetClassId(CLSID_PositionDisplayCtrl);
    m_wndFFTPane.SetClassId(CLSID_SpectrumAnalyzerCtrl);
    m_wndPhasePane.SetClassId(CLSID_PhaseScopeCtrl);
    for (const PaneEntry& p : Panes()) {
        const std::string caption = AppText(p.caption);
        p.pane->Create(caption, this, p.size, p.id, p.dialog);
        p.pane->SetWindowText(caption);
    }
    // Without an app or a meter control, no mode is set and the control keeps its own.
    if (CComQIPtr<ILevelMeterCtrl> meter(m_wndLevelMeterPane.GetAnalyzer()); meter && app)
        meter->SetMode(app->GetProfileInt("General", "LevelMeterMode", kDefaultMeterMode));

    // The marker, region and chain panes follow the active view (they leave the links themselves).
    if (CSonavelleApp* app = GetSonavelleApp()) {
        app->AddViewLink(&m_wndRegionsPane);
        app->AddViewLink(&m_wndMarkersPane);
        app->AddViewLink(&m_wndChainPane);
    }

    // Chain at the bottom, with FFT to its right and regions to its left; markers and browser
    // become tabs beside regions. The level meter sits on the right with the phase scope below it
    // and output volume as its tab.
    DockPane(&m_wndChainPane, DockSide::Bottom);
    DockPaneNextTo(&m_wndFFTPane, &m_wndChainPane, DockSide::Right);
    DockPaneNextTo(&m_wndRegionsPane, &m_wndChainPane, DockSide::Left);
    AttachToTabs(&m_wndMarkersPane, &m_wndRegionsPane, false);
    AttachToTabs(&m_wndBrowserPane, &m_wndRegionsPane, true);
    DockPane(&m_wndLevelMeterPane, DockSide::Right);
    DockPaneNextTo(&m_wndPhasePane, &m_wndLevelMeterPane, DockSide::Bottom);
    AttachToTabs(&m_wndOutputVolumePane, &m_wndLevelMeterPane, false);
    // The position pane is given a floating place but starts hidden.
    FloatPane(&m_wndPositionPane, RECT{100, 150, 260, 220});
    ShowPane(&m_wndPositionPane, false);

    // Bars not shown by default are hidden only after all of them are docked.
    for (const ToolBarEntry& t : ToolBars())
        if (!t.shownByDefault) ShowPane(t.bar, false);

    DragAcceptFiles(true);
    RecalcLayout();
    // Connection comes last, once every analyzer pane and its control exists.
    ConnectAnalyzers();
    return 0;
}

void CMainFrame::RecalcLayout(bool notify) {
    // The check lets the call pass straight to the base while either bar has no window yet.
    if (m_wndZoomBar.GetSafeHwnd() && m_wndStandardBar.GetSafeHwnd()) {
        const int height = m_wndStandardBar.GetWindowRect().Height();
        // Setting the height lays the frame out again; only a change does.
        if (height > 0 && height != m_wndZoomBar.GetBarHeight()) m_wndZoomBar.SetBarHeight(height);
    }
    CMDIFrameWnd::RecalcLayout(notify);
}

void CMainFrame::ConnectAnalyzers() {
    CSonavelleApp* app = GetSonavelleApp();
    IAudioOutputDriver* driver = app ? app->GetOutputDriver() : nullptr;
    // Without a driver nothing is connected; panes whose analyzer is null are skipped.
    if (!driver) return;
    for (CAnalyzerBar* pane : {&m_wndLevelMeterPane, &m_wndPositionPane, &m_wndFFTPane, &m_wndPhasePane})
        if (IUnknown* analyzer = pane->GetAnalyzer()) driver->AddAnalyzer(analyzer);
}

void CMainFrame::SetAnalyzerFormat(LONG rate, SHORT channels) {
    // The same four panes as ConnectAnalyzers; a control that does not answer IAnalyzer is
    // skipped.
    for (CAnalyzerBar* pane : {&m_wndLevelMeterPane, &m_wndPositionPane, &m_wndFFTPane, &m_wndPhasePane})
        if (CComQIPtr<IAnalyzer> analyzer(pane->GetAnalyzer()); analyzer) analyzer->SetFormat(rate, channels);
}

void CMainFrame::SetLook(FrameLook look) {
    // The look is recorded even when ApplyFrameLook finds no wx manager and returns without
    // change.
    look_ = look;
    ApplyFrameLook(*this, look);
}
