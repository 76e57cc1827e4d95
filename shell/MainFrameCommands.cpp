// The main frame's own commands: panes and toolbars shown or hidden, the time format of
// every position display, full screen, closing every document window, dropped files.
#include <algorithm>

#include "platform/ui/App.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Document.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiHost.h"
#include "shell/MainFrame.h"
#include "shell/SonavelleApp.h"
#include "shell/UndoDropDown.h"

namespace {

// The time-format commands and the TimeString\Mode value each stores.
struct TimeFormat {
    UINT command;
    int mode;
};
constexpr TimeFormat kTimeFormats[] = {
    {ID_TIMEFORMAT_HMS, 0},
    {ID_TIMEFORMAT_SAMPLES, 4},
    {ID_TIMEFORMAT_SMPTE, 3},
    {ID_TIMEFORMAT_BARS, 2},
};

constexpr UINT IDS_STANDARD_CATEGORY = 230;
constexpr UINT IDS_TRANSPORT_CATEGORY = 231;
constexpr UINT IDR_TRANSPORT_TOOLBAR = 214;

std::vector<UINT> ResourceButtons(UINT resource) {
    std::vector<UINT> out;
    if (const ToolbarResource* res = AppResources().FindToolbar(resource))
        for (UINT id : res->buttons)
            if (id != ID_SEPARATOR) out.push_back(id);
    return out;
}

int TimeFormatMode(UINT command) {
    for (const TimeFormat& f : kTimeFormats)
        if (f.command == command) return f.mode;
    return -1;
}

}  // namespace

void CMainFrame::RegisterCommands() {
    ON_COMMAND(ID_WINDOW_CLOSE_ALL, OnCloseAll);
    for (const PaneCommand& p : PaneCommands()) {
        AddCommand(p.command, p.command, [this](UINT id) { OnTogglePane(id); });
        AddUpdate(p.command, p.command, [this](CCmdUI* ui) { OnUpdatePane(ui); });
    }
    ON_COMMAND(ID_VIEW_FULLSCREEN, OnFullScreen);
    ON_UPDATE_COMMAND_UI(ID_VIEW_FULLSCREEN, OnUpdateFullScreen);
    ON_UPDATE_COMMAND_UI(ID_VIEW_ZOOM, OnUpdateAlwaysEnabled);
    ON_UPDATE_COMMAND_UI(ID_VIEW_VERTICAL_ZOOM, OnUpdateAlwaysEnabled);
    ON_COMMAND(ID_VIEW_CUSTOMIZE, OnCustomize);
    ON_UPDATE_COMMAND_UI(ID_VIEW_CUSTOMIZE, OnUpdateCustomize);
    ON_COMMAND_RANGE(ID_TIMEFORMAT_HMS, ID_TIMEFORMAT_BARS, OnTimeFormat);
    ON_UPDATE_COMMAND_UI_RANGE(ID_TIMEFORMAT_HMS, ID_TIMEFORMAT_BARS, OnUpdateTimeFormat);
}

std::vector<CMainFrame::PaneCommand> CMainFrame::PaneCommands() {
    return {
        {ID_VIEW_LEVEL_METER, &m_wndLevelMeterPane, true},
        {ID_VIEW_FFT, &m_wndFFTPane, true},
        {ID_VIEW_PHASE, &m_wndPhasePane, true},
        {ID_VIEW_POSITION, &m_wndPositionPane, true},
        {ID_VIEW_STANDARD_BAR, &m_wndStandardBar, false},
        {ID_VIEW_TRANSPORT_BAR, &m_wndTransportBar, false},
        {ID_VIEW_ZOOM_BAR, &m_wndZoomBar, false},
        {ID_VIEW_VOLUME_BAR, &m_wndVolumeBar, false},
        {ID_VIEW_EFFECTS_BAR, &m_wndEffectsBar, false},
        {ID_VIEW_ENHANCEMENT_BAR, &m_wndEnhancementBar, false},
        {ID_VIEW_CHANNELS_BAR, &m_wndChannelsBar, false},
        {ID_VIEW_BROWSER, &m_wndBrowserPane, false},
        {ID_VIEW_MARKERS, &m_wndMarkersPane, false},
        {ID_VIEW_REGIONS, &m_wndRegionsPane, false},
        {ID_VIEW_CHAIN, &m_wndChainPane, false},
        {ID_VIEW_OUTPUT_VOLUME, &m_wndOutputVolumePane, false},
    };
}

bool CMainFrame::IsPaneCommandChecked(const PaneCommand& entry) {
    // A pane that was never made (or is gone) counts as hidden; showing it does nothing.
    if (!entry.pane->GetSafeHwnd()) return false;
    // "Window visible" also asks the docking manager: a hidden floating pane's window may
    // still count as shown to the toolkit while nothing of it is on the screen.
    if (entry.windowVisible) return IsPaneVisible(entry.pane) && entry.pane->IsWindowVisible();
    return IsPaneVisible(entry.pane);
}

void CMainFrame::OnTogglePane(UINT id) {
    for (const PaneCommand& p : PaneCommands())
        if (p.command == id) ShowPane(p.pane, !IsPaneCommandChecked(p));
}

void CMainFrame::OnUpdatePane(CCmdUI* ui) {
    for (const PaneCommand& p : PaneCommands())
        if (p.command == ui->m_nID) ui->SetCheck(IsPaneCommandChecked(p) ? 1 : 0);
}

void CMainFrame::OnTimeFormat(UINT id) {
    const int mode = TimeFormatMode(id);
    CWinApp* app = AfxGetApp();
    if (mode < 0 || !app) return;
    app->WriteProfileInt("TimeString", "Mode", mode);
    UpdateAllDocuments();
}

void CMainFrame::OnUpdateTimeFormat(CCmdUI* ui) {
    // Read afresh each time, so a change made elsewhere shows at once.
    CWinApp* app = AfxGetApp();
    const int stored = app ? static_cast<int>(app->GetProfileInt("TimeString", "Mode", 0)) : 0;
    ui->SetRadio(stored == TimeFormatMode(ui->m_nID));
}

void CMainFrame::OnFullScreen() { ShowFullScreen(!IsFullScreen()); }

void CMainFrame::OnUpdateFullScreen(CCmdUI* ui) { ui->SetCheck(IsFullScreen() ? 1 : 0); }

void CMainFrame::OnUpdateAlwaysEnabled(CCmdUI* ui) { ui->Enable(true); }

void CMainFrame::OnUpdateCustomize(CCmdUI* ui) { ui->Enable(true); }

void CMainFrame::OnCustomize() { ShowCustomizeDialog(*this); }

std::vector<CToolBar*> CMainFrame::BuiltInToolBars() {
    std::vector<CToolBar*> bars;
    for (const ToolBarEntry& t : ToolBars()) bars.push_back(t.bar);
    return bars;
}

std::vector<CommandCategory> CMainFrame::MoreCategories() const {
    return {{LoadResString(IDS_STANDARD_CATEGORY), ResourceButtons(IDR_STANDARD_TOOLBAR)},
            {LoadResString(IDS_TRANSPORT_CATEGORY), ResourceButtons(IDR_TRANSPORT_TOOLBAR)}};
}

void CMainFrame::ToolBarButtonsSet(CToolBar& bar) { ResetToolBar(*this, bar); }

void CMainFrame::CustomizingToolBars(bool on) { SetCustomizingToolBars(on); }

void CMainFrame::OnCloseAll() {
    CWinApp* app = AfxGetApp();
    if (!app) return;
    // Each window once, so a window with two views does not ask twice.
    std::vector<std::pair<CFrameWnd*, std::weak_ptr<int>>> frames;
    for (CDocTemplate* t : app->GetDocTemplates())
        for (CDocument* doc : t->GetDocuments())
            for (CView* view : doc->GetViews())
                if (CFrameWnd* frame = view->GetParentFrame(); frame && frame != this &&
                    std::none_of(frames.begin(), frames.end(), [&](const auto& f) { return f.first == frame; }))
                    frames.emplace_back(frame, frame->AliveToken());
    CloseFramesInTurn(std::move(frames));
}

// Posted, so the command never waits for a save question; one window after the other
// (each posted on its own, a window's close ran inside the question of the one before,
// and every question was on screen at once).
void CMainFrame::CloseFramesInTurn(std::vector<std::pair<CFrameWnd*, std::weak_ptr<int>>> frames) {
    GetUiHost().Post([frames = std::move(frames)] {
        for (const auto& [frame, alive] : frames)
            if (!alive.expired()) frame->SendMessage(WM_CLOSE);
    });
}

void CMainFrame::OnDropFiles(const std::vector<std::string>& dropped, POINT) {
    BringToTop();
    CWinApp* app = AfxGetApp();
    if (!app) return;
    const std::vector<std::string> paths = dropped;
    std::weak_ptr<int> alive = AliveToken();
    // A file that cannot be opened says so and the others still open.
    for (const std::string& path : paths) {
        app->OpenDocumentFile(path);
        if (alive.expired()) return;
    }
}
