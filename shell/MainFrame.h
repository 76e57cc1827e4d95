// CMainFrame: the program's one main window. Document windows live in its client area
// as tabs; around them a menu bar, six toolbars, the vertical-zoom bar, a status bar
// and nine docking panes.
//
// Panes and toolbars are told apart by object, never by child id: the transport
// toolbar shares its id with the status bar, the channels toolbar with the menu bar.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/engine/Services.h"
#include "editor/ZoomBar.h"
#include "platform/ui/Frame.h"
#include "editor/ChainerBar.h"
#include "shell/AnalyzerBar.h"
#include "shell/AnchorBar.h"
#include "shell/BrowserPane.h"
#include "services/ToolBarCustomize.h"

// Ids of the frame's bars and panes.
constexpr int IDW_TRANSPORT_BAR = 59393;
constexpr int IDW_ZOOM_BAR = 59394;
constexpr int IDW_VOLUME_BAR = 59395;
constexpr int IDW_EFFECTS_BAR = 59396;
constexpr int IDW_ENHANCEMENT_BAR = 59397;
constexpr int IDW_CHANNELS_BAR = 59398;
constexpr int IDW_MENU_BAR = 59398;
constexpr int IDW_STATUS_BAR = 59393;
constexpr int IDW_LEVEL_METER_PANE = 59424;
constexpr int IDW_POSITION_PANE = 59425;
constexpr int IDW_FFT_PANE = 59426;
constexpr int IDW_PHASE_PANE = 59427;
constexpr int IDW_REGIONS_PANE = 59428;
constexpr int IDW_MARKERS_PANE = 59429;
constexpr int IDW_CHAIN_PANE = 59430;
constexpr int IDW_OUTPUT_VOLUME_PANE = 59431;
constexpr int IDW_BROWSER_PANE = 59433;

// The command of the toolbars' customise button.
constexpr UINT ID_VIEW_CUSTOMIZE = 32945;

// The frame's own commands.
constexpr UINT ID_WINDOW_CLOSE_ALL = 503;
constexpr UINT ID_VIEW_FULLSCREEN = 32923;
constexpr UINT ID_VIEW_ZOOM = 32926;
constexpr UINT ID_VIEW_VERTICAL_ZOOM = 32928;
// Time formats of every position display: hours to milliseconds, sample index, SMPTE,
// bar and beat.
constexpr UINT ID_TIMEFORMAT_HMS = 32907;
constexpr UINT ID_TIMEFORMAT_SAMPLES = 32908;
constexpr UINT ID_TIMEFORMAT_SMPTE = 32909;
constexpr UINT ID_TIMEFORMAT_BARS = 32910;
// Each shows or hides one pane or toolbar.
constexpr UINT ID_VIEW_LEVEL_METER = 32973;
constexpr UINT ID_VIEW_FFT = 32970;
constexpr UINT ID_VIEW_PHASE = 32971;
constexpr UINT ID_VIEW_POSITION = 32972;
constexpr UINT ID_VIEW_STANDARD_BAR = 32980;
constexpr UINT ID_VIEW_TRANSPORT_BAR = 32981;
constexpr UINT ID_VIEW_ZOOM_BAR = 32982;
constexpr UINT ID_VIEW_VOLUME_BAR = 32991;
constexpr UINT ID_VIEW_EFFECTS_BAR = 32989;
constexpr UINT ID_VIEW_ENHANCEMENT_BAR = 32990;
constexpr UINT ID_VIEW_CHANNELS_BAR = 32999;
constexpr UINT ID_VIEW_BROWSER = 33030;
constexpr UINT ID_VIEW_MARKERS = 32866;
constexpr UINT ID_VIEW_REGIONS = 32867;
constexpr UINT ID_VIEW_CHAIN = 32892;
constexpr UINT ID_VIEW_OUTPUT_VOLUME = 33000;

// How the frame looks: the program's own colours, or a light plain look.
enum class FrameLook { Light, Own };

class CMainFrame : public CMDIFrameWnd, public IToolBarCustomizeHost {
public:
    CMainFrame();
    ~CMainFrame() override;

    int OnCreate() override;
    // The zoom bar is always exactly as high as the standard toolbar.
    void RecalcLayout(bool notify = true) override;

    // Hands the four analyzer panes' analyzers to the application's output driver, in
    // the order level meter, position, FFT, phase.
    void ConnectAnalyzers();
    // Tells the four analyzers the format of the active wave.
    void SetAnalyzerFormat(LONG rate, SHORT channels);
    void SetLook(FrameLook look);
    FrameLook GetLook() const { return look_; }

    // One toolbar as created: its object, id, caption string, toolbar resource and
    // large-image bitmap.
    struct ToolBarEntry {
        CToolBar* bar;
        int id;
        UINT caption;
        UINT resource;
        UINT largeImages;
        bool shownByDefault;
    };
    std::vector<ToolBarEntry> ToolBars();
    struct PaneEntry {
        CDockablePane* pane;
        int id;
        UINT caption;
        SIZE size;        // {0, 0}: from the dialog template
        UINT dialog;      // 0: none
    };
    // In the order of creation.
    std::vector<PaneEntry> Panes();

    // The commands that show or hide a pane or toolbar. The analyzer panes count as
    // shown when their own window is on screen (a tab behind another is hidden, and its
    // command brings it to the front); the others when the frame shows them as a pane,
    // also as a tab behind another.
    struct PaneCommand {
        UINT command;
        CWnd* pane;
        bool windowVisible;
    };
    std::vector<PaneCommand> PaneCommands();
    bool IsPaneCommandChecked(const PaneCommand& entry);

    // Toolbar customisation (MainFrameCommands.cpp): the six toolbars, the commands of
    // the main and the document menus, then "Standard" and "Transport" with the buttons
    // of toolbars 128 and 214.
    CFrameWnd& CustomizedFrame() override { return *this; }
    std::vector<CToolBar*> BuiltInToolBars() override;
    std::vector<std::unique_ptr<CToolBar>>& UserToolBars() override { return m_userToolBars; }
    std::vector<UINT> CommandMenus() const override { return {128, 129}; }
    std::vector<CommandCategory> MoreCategories() const override;
    void ToolBarButtonsSet(CToolBar& bar) override;
    void CustomizingToolBars(bool on) override;

    // Popups show the program's name for "§APPNAME§" (MainFramePopups.cpp).
    bool OnShowPopupMenu(MenuItem& popup) override;

    // Dropped files open one after the other, in the order of the drop.
    void OnDropFiles(const std::vector<std::string>& paths, POINT point) override;

    CStatusBar m_wndStatusBar;
    CToolBar m_wndStandardBar;
    CToolBar m_wndTransportBar;
    CToolBar m_wndVolumeBar;
    CToolBar m_wndEffectsBar;
    CToolBar m_wndEnhancementBar;
    CToolBar m_wndChannelsBar;
    std::vector<std::unique_ptr<CToolBar>> m_userToolBars;  // made in the customise dialog
    CAnchorBar m_wndRegionsPane;
    CAnchorBar m_wndMarkersPane;
    CBrowserPane m_wndBrowserPane;
    COutLevelBar m_wndOutputVolumePane;
    CChainerBar m_wndChainPane;
    CZoomBar m_wndZoomBar;
    CAnalyzerBar m_wndLevelMeterPane;
    CAnalyzerBar m_wndPositionPane;
    CAnalyzerBar m_wndFFTPane;
    CAnalyzerBar m_wndPhasePane;

private:
    void CreateToolBar(CToolBar& bar, int id, UINT caption, UINT resource);
    void RegisterCommands();
    void OnTogglePane(UINT id);
    void OnUpdatePane(CCmdUI* ui);
    void OnTimeFormat(UINT id);
    void OnUpdateTimeFormat(CCmdUI* ui);
    void OnFullScreen();
    void OnUpdateFullScreen(CCmdUI* ui);
    void OnCloseAll();
    void CloseFramesInTurn(std::vector<std::pair<CFrameWnd*, std::weak_ptr<int>>> frames);
    void OnUpdateAlwaysEnabled(CCmdUI* ui);
    void OnUpdateCustomize(CCmdUI* ui);
    void OnCustomize();
    FrameLook look_ = FrameLook::Own;
};

// Gives the frame's window the look (no-op without a window on screen).
void ApplyFrameLook(CFrameWnd& frame, FrameLook look);
