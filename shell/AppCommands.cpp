// The application's own commands and the services other windows reach through it.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "cd/CDProjectDoc.h"
#include "cd/ExtractionImport.h"
#include "common/Registry.h"
#include "common/engine/Anchors.h"
#include "common/engine/Services.h"
#include "editor/AudioDoc.h"
#include "editor/RecordDeviceDlg.h"
#include "editor/WaveView.h"
#include "multitrack/MultitrackDoc.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Document.h"
#include "platform/ui/Frame.h"
#include "platform/win/Power.h"
#include "processing/ProgressDlg.h"
#include "platform/win/Registry.h"
#include "platform/win/System.h"
#include "platform/win/Text.h"
#include "shell/AffiliateFile.h"
#include "shell/AppTemplates.h"
#include "services/ExFileDialog.h"
#include "services/FilterRegistry.h"
#include "shell/MainFrame.h"
#include "shell/OptionsPages.h"
#include "shell/PluginListRefresh.h"
#include "shell/HelpBook.h"
#include "shell/SonavelleApp.h"
#include "shell/VSTDirectoriesDlg.h"
#include "services/ViewLink.h"

namespace {

// Command IDs wired up in RegisterCommands. A menu or button reaches its handler only when it
// sends the same value.
constexpr UINT ID_IMPORT_CD = 390;
constexpr UINT ID_OPTIONS = 332;
constexpr UINT ID_DEVICE_SETTINGS = 1405;
constexpr UINT ID_REFRESH_PLUGINS = 32949;
constexpr UINT ID_VST_FOLDERS = 32955;
constexpr UINT ID_SHOP = 1801;
constexpr UINT ID_BATCH = 33003;

// String resource IDs read through LoadAppString and AfxFormatString1.
constexpr UINT IDS_ALL_FILES = 311;
constexpr UINT IDS_CHAIN_FILES = 229;
constexpr UINT IDS_CDPROJECT_FILES = 588;
constexpr UINT IDS_SESSION_FILES = 579;
constexpr UINT IDS_BATCH_TITLE = 565;
constexpr UINT IDS_SHOP_ADDRESS = 431;

// Maximises the frame of the document's first view. Does nothing for a null document, a document
// without views, or a view without a parent frame.
void ShowFirstViewMaximized(CDocument* doc) {
    CView* view = doc ? doc->GetFirstView() : nullptr;
    if (CFrameWnd* frame = view ? view->GetParentFrame() : nullptr) frame->ActivateFrame(SW_SHOWMAXIMIZED);
}

}  // namespace

// ---------------------------------------------------------------- commands

void CSonavelleApp::RegisterCommands() {
    // Fixed handlers go through ON_COMMAND. The lambdas below go through AddCommand, which takes a
    // first and last ID; the same ID twice covers one command.
    ON_COMMAND(ID_FILE_NEW_RECORDING, OnFileNewRecording);
    ON_COMMAND(ID_FILE_NEW_CDPROJECT, OnFileNewCDProject);
    ON_COMMAND(ID_FILE_NEW_SESSION, OnFileNewSession);
    ON_COMMAND(ID_FILE_OPEN, OnOpen);
    ON_COMMAND(ID_RESTORATION_WIZARD, OnRestorationWizard);
    ON_COMMAND(ID_BATCH, OnBatch);
    ON_COMMAND(ID_REFRESH_PLUGINS, OnRefreshPlugins);
    ON_COMMAND(ID_SHOP, OnShop);
    ON_COMMAND(ID_OPTIONS, OnOptions);
    ON_COMMAND(ID_FILE_PRINT_SETUP, OnFilePrintSetup);
    // All four help commands share OnHelp, which picks the page from the window that has the
    // focus.
    ON_COMMAND(ID_HELP_FINDER, OnHelp);
    ON_COMMAND(ID_CONTEXT_HELP, OnHelp);
    ON_COMMAND(ID_HELP, OnHelp);
    ON_COMMAND(ID_DEFAULT_HELP, OnHelp);
    ON_COMMAND(ID_APP_ABOUT, OnAppAbout);
    // The VST folders; a changed list is scanned at once.
    AddCommand(ID_VST_FOLDERS, ID_VST_FOLDERS, [this](UINT) {
        CVSTDirectoriesDlg dialog(m_pMainWnd);
        // Passing false rescans only the VST folders. The DirectX scan runs only from the menu's
        // refresh command.
        if (dialog.DoModal() == IDOK) RefreshPluginLists(false);
    });
    AddCommand(ID_IMPORT_CD, ID_IMPORT_CD, [this](UINT) { ImportAudioCD(m_pMainWnd, GetTemplate(WaveTemplate)); });
    // The devices; the output driver is replaced after OK, and the restoration wizards'
    // record pages take the new input.
    AddCommand(ID_DEVICE_SETTINGS, ID_DEVICE_SETTINGS, [this](UINT) {
        CDeviceDlg dialog(m_pMainWnd);
        if (dialog.DoModal() != IDOK) return;
        // The output driver is replaced first, so the restoration documents' views already find
        // the new devices when kHintDevices reaches them.
        ReplaceOutputDriver();
        if (CDocTemplate* wizards = GetTemplate(RestorationTemplate))
            for (CDocument* doc : wizards->GetDocuments()) doc->UpdateAllViews(nullptr, CAudioDoc::kHintDevices);
    });
}

// The effect-chain pane gets the first chance at every command, but only while its window exists.
// Commands it does not handle fall through to the normal application routing.
bool CSonavelleApp::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (auto* frame = dynamic_cast<CMainFrame*>(m_pMainWnd); frame && frame->m_wndChainPane.GetSafeHwnd())
        if (frame->m_wndChainPane.OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return true;
    return CWinApp::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// Asks for any number of existing files of any type. Each path goes through OpenDocumentFile, so a
// chain file lands in the chain pane rather than the base open.
void CSonavelleApp::OnOpen() {
    std::vector<std::string> paths;
    if (PromptForFiles(paths, false, std::string(), true, true))
        for (const std::string& path : paths) OpenDocumentFile(path);
}

// An empty path makes the template create a new, untitled document. A missing template or failed
// creation leaves doc null, and nothing is shown.
void CSonavelleApp::OnRestorationWizard() {
    CDocTemplate* t = GetTemplate(RestorationTemplate);
    CDocument* doc = t ? t->OpenDocumentFile(std::string()) : nullptr;
    if (auto* audio = dynamic_cast<CAudioDoc*>(doc)) {
        audio->m_bRestoration = true;
        audio->SetTitle(std::string());
    }
    ShowFirstViewMaximized(doc);
}

void CSonavelleApp::OnBatch() {
    CDocTemplate* t = GetTemplate(BatchTemplate);
    CDocument* doc = t ? t->OpenDocumentFile(std::string()) : nullptr;
    if (!doc) return;
    // The counter is post-incremented: the first batch window takes the counter's starting value
    // and each later one the next number.
    doc->SetTitle(AfxFormatString1(IDS_BATCH_TITLE, std::to_string(batchCounter_++)));
    ShowFirstViewMaximized(doc);
}

void CSonavelleApp::OnRefreshPlugins() { RefreshPluginLists(true); }

void CSonavelleApp::OnOptions() { RunOptionsSheet(m_pMainWnd); }

// Hands the address to the shell with the "open" verb. Which address is used is decided by
// GetShopAddress.
void CSonavelleApp::OnShop() { win::ShellExecute("open", GetShopAddress()); }

// When no page can be shown, a message tells the user the path of the help book that was looked
// for.
void CSonavelleApp::OnHelp() {
    // The page of the window or dialog the user works in.
    if (!ShowHelpPage(HelpPageOfFocus()))
        AfxMessageBoxFormatted(IDS_HELP_MISSING, AfxFormatString1(IDS_HELP_MISSING, HelpBookPath()), MB_OK | MB_ICONINFORMATION);
}

void CSonavelleApp::OnFilePrintSetup() {
    CPageSetupDialog dialog(pageSetup_, m_pMainWnd);
    // The stored page setup is replaced only on OK. Cancel keeps the earlier one.
    if (dialog.DoModal() == IDOK) pageSetup_ = dialog.m_setup;
}

CDocument* CSonavelleApp::OpenDocumentFile(const std::string& path) {
    // The extension match ignores case.
    if (win::EndsWithNoCase(path, ".qfc")) {
        // The chain goes into the effect-chain pane; a new recording is what it works on.
        if (auto* frame = dynamic_cast<CMainFrame*>(m_pMainWnd); frame && frame->m_wndChainPane.GetSafeHwnd())
            frame->m_wndChainPane.OpenChainFile(path);
        // A new empty recording is opened and returned even when the chain pane is not there to
        // take the chain.
        CDocTemplate* wave = GetTemplate(WaveTemplate);
        return wave ? wave->OpenDocumentFile(std::string()) : nullptr;
    }
    // Every other file type goes through the framework's normal open.
    return CWinApp::OpenDocumentFile(path);
}

// ---------------------------------------------------------------- open dialog

std::string CSonavelleApp::BuildOpenFilterString(bool audioOnly) const {
    std::string filter = BuildImportFilterString();
    // An entry without patterns ("… ()||", when no import filter is registered) would
    // end the list there and hide every type behind it: it goes.
    for (std::size_t at = filter.find("||"); at != std::string::npos && at + 2 < filter.size(); at = filter.find("||")) {
        // Cuts from just after the '|' before the empty entry up to and including its "||".
        // Example: "W (*.wav)|*.wav|X ()||M (*.mp3)|*.mp3||" becomes "W (*.wav)|*.wav|M
        // (*.mp3)|*.mp3||". The search then finds only the closing "||", where at + 2 equals the
        // size and the loop stops.
        std::size_t start = filter.rfind('|', at - 1);
        start = start == std::string::npos ? 0 : start + 1;
        filter.erase(start, at + 2 - start);
    }
    // The audio-only list stops here, without chain, CD project or session files.
    if (audioOnly) return filter;
    // Document types go right behind "all files".
    const std::string all = LoadAppString(IDS_ALL_FILES);
    const std::string extra =
        LoadAppString(IDS_CHAIN_FILES) + LoadAppString(IDS_CDPROJECT_FILES) + LoadAppString(IDS_SESSION_FILES);
    // An empty "all files" string is never searched for, so the extra types go at the end instead.
    std::size_t at = all.empty() ? std::string::npos : filter.find(all);
    if (at == std::string::npos) {
        // No "all files" entry: before the closing "|" of the list.
        std::size_t end = filter.size();
        // If the list ends in "||", the extra text goes in front of its last '|', leaving that
        // closing '|' in place. Otherwise the extra text is appended.
        if (end >= 2 && filter.compare(end - 2, 2, "||") == 0) --end;
        filter.insert(end, extra);
    } else {
        // The first match of the "all files" text is taken, and the extra types follow it
        // directly.
        filter.insert(at + all.size(), extra);
    }
    return filter;
}

// Chosen paths are appended to `paths`, which is not cleared first. On cancel the function returns
// false and `paths` is untouched.
bool CSonavelleApp::PromptForFiles(std::vector<std::string>& paths, bool audioOnly, const std::string& title,
                                   bool multiSelect, bool mustExist) {
    DWORD flags = CExFileDialog::OFN_HIDEREADONLY;
    if (mustExist) flags |= CExFileDialog::OFN_FILEMUSTEXIST;
    if (multiSelect) flags |= CExFileDialog::OFN_ALLOWMULTISELECT;
    CExOpenDialog dialog(flags, BuildOpenFilterString(audioOnly), GetOutputDriver(), m_pMainWnd);
    if (!title.empty()) dialog.SetTitle(title);
    // The dialog starts in the last folder and filter stored under "General". Filter index 0 is
    // used when none is stored.
    dialog.SetInitialDir(GetProfileString("General", "LastAudioDir", ""));
    dialog.SetFilterIndex(static_cast<int>(GetProfileInt("General", "LastOpenFilter", 0)));
    if (dialog.DoModal() != IDOK) return false;
    const std::vector<std::string>& chosen = dialog.GetPathNames();
    paths.insert(paths.end(), chosen.begin(), chosen.end());
    // One file: the folder it is in; several: the dialog names their folder itself.
    std::string folder = dialog.GetPathName();
    if (chosen.size() == 1) folder = win::ParentFolder(folder);
    // Both profile writes are gathered in one batch that is committed in the background.
    RegWriteBatch batch(RegCommit::InBackground);
    WriteProfileString("General", "LastAudioDir", folder);
    WriteProfileInt("General", "LastOpenFilter", dialog.GetFilterIndex());
    return true;
}

// ---------------------------------------------------------------- devices and plug-ins

bool CSonavelleApp::ReplaceOutputDriver() {
    // A driver that cannot be made falls back as at start-up; only when not even the null
    // device can be made does the old one stay (the program never runs without one).
    if (!CreateOutputDriver()) return false;
    // The analyzers are reconnected before any document sees the new driver.
    if (auto* frame = dynamic_cast<CMainFrame*>(m_pMainWnd)) frame->ConnectAnalyzers();
    // Every open wave document and every multitrack session is switched to outputDriver_, the one
    // CreateOutputDriver just set up. Documents of other templates are left as they are.
    if (CDocTemplate* t = GetTemplate(WaveTemplate))
        for (CDocument* doc : t->GetDocuments())
            if (IEditableWave* wave = GetDocumentWave(doc)) wave->SetOutputDriver(outputDriver_);
    if (CDocTemplate* t = GetTemplate(MultitrackTemplate))
        for (CDocument* doc : t->GetDocuments())
            if (auto* session = dynamic_cast<CMultitrackDoc*>(doc)) session->SetOutputDriver(outputDriver_);
    return true;
}

void CSonavelleApp::RefreshPluginLists(bool includeDirectX) {
    // Plug-in lists live under the product key's "Plug Ins" subkey.
    const std::string pluginsKey = std::string(kProductKey) + "\\Plug Ins";
    // A scanner class that cannot be made is passed over without a word.
    CComPtr<IDirectXPluginScanner> directX;
    if (includeDirectX && FAILED(Create(CLSID_DirectXPluginScanner, directX))) directX = nullptr;
    // The user's folder list, when it names any, hides the machine's.
    std::vector<std::string> folders, names;
    const std::string foldersKey = std::string(kProductKey) + "\\VST Directories";
    // The user's folder list is read first. The machine's list is read only when the user's key
    // gives no folder.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        CRegistry list;
        if (list.Open(root, foldersKey, true) == ERROR_SUCCESS) list.EnumStringValues(folders, names);
        if (!folders.empty()) break;
    }
    std::vector<std::pair<std::string, CComPtr<IVSTPluginScanner>>> vstFolders;
    for (const std::string& folder : folders) {
        // A folder already queued is skipped. The comparison is exact, so spellings that differ
        // only in case are both scanned.
        if (std::any_of(vstFolders.begin(), vstFolders.end(), [&](const auto& f) { return f.first == folder; })) continue;
        CComPtr<IVSTPluginScanner> scanner;
        // Each folder gets its own scanner. A folder whose scanner cannot be created is dropped
        // without a message.
        if (SUCCEEDED(Create(CLSID_VSTPluginScanner, scanner)) && scanner) vstFolders.emplace_back(folder, scanner);
    }
    // A scan takes a while (each library is probed in a child): the window shows how far
    // it is and may cancel it.
    CPluginListRefresh refresh(pluginsKey, directX, std::move(vstFolders));
    // DoModal returns when the scan ends or is cancelled.
    CProgressDlg progress(&refresh, m_pMainWnd);
    progress.DoModal();
    // The refresh object lives on this stack frame, so the worker is stopped and polled every 5 ms
    // until it has ended before the object is destroyed.
    refresh.Stop();
    while (refresh.IsRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void CSonavelleApp::SetKeepAwake(bool keepAwake) {
    // Repeated calls with the same value change nothing.
    if (keepAwake == keepAwake_) return;
    keepAwake_ = keepAwake;
    // True asks Windows to keep the system and away mode awake until further notice. ES_CONTINUOUS
    // alone clears that request again.
    win::SetThreadExecutionState(keepAwake ? win::ES_CONTINUOUS | win::ES_SYSTEM_REQUIRED | win::ES_AWAYMODE_REQUIRED
                                           : win::ES_CONTINUOUS);
}

// ---------------------------------------------------------------- active view and panes

void CSonavelleApp::SetActiveView(CView* view) {
    activeView_ = view;
    // Iterates over a copy, so a link may add or remove itself during the call without breaking
    // the loop.
    for (CViewLink* link : std::vector<CViewLink*>(viewLinks_)) link->SetActiveView(view);
    // The analyzers show the active wave's format until a playback tells them its own.
    if (auto* wave = dynamic_cast<CWaveView*>(view))
        if (CAudioDoc* doc = wave->GetAudioDoc(); doc && doc->GetChannelCount() > 0)
            if (auto* frame = dynamic_cast<CMainFrame*>(m_pMainWnd))
                frame->SetAnalyzerFormat(doc->GetSampleRate(), doc->GetChannelCount());
}

void CSonavelleApp::AddViewLink(CViewLink* link) {
    // Null links and links already present are ignored, so each link is notified at most once per
    // change.
    if (link && std::find(viewLinks_.begin(), viewLinks_.end(), link) == viewLinks_.end()) viewLinks_.push_back(link);
}

void CSonavelleApp::RemoveViewLink(CViewLink* link) {
    // Removes every occurrence of the link. An unknown link is a no-op.
    viewLinks_.erase(std::remove(viewLinks_.begin(), viewLinks_.end(), link), viewLinks_.end());
}

void CSonavelleApp::RefreshViewLinks() {
    // Same copy as in SetActiveView, so a link may remove itself during its notification.
    for (CViewLink* link : std::vector<CViewLink*>(viewLinks_)) link->OnActiveDocumentChanged();
}

// ---------------------------------------------------------------- CD projects

bool CSonavelleApp::CreateCDProjectFromRegions(IEditableWave* wave) {
    // Only a wave that exposes an anchor list can give a project. Otherwise the function returns
    // false.
    CComQIPtr<IAnchorList> anchors(wave);
    if (!anchors) return false;
    CCDProjectDoc* project = nullptr;
    int number = 0;
    LONGLONG position = 0;
    // The project is created only when the first usable region is reached. A wave without regions
    // opens nothing and returns false.
    for (anchors->GetHeadPosition(&position); position != 0; anchors->GetNext(&position)) {
        CComPtr<IBaseAnchor> anchor;
        if (FAILED(anchors->GetAt(position, &anchor)) || !anchor) continue;
        CComQIPtr<IRegion> region(anchor);
        CLSID kind{};
        // A sampler loop is a region to the list but marks a loop, not a piece of the disc.
        if (!region || (SUCCEEDED(anchor->GetClassID(&kind)) && kind == CLSID_SamplerLoop)) continue;
        CComPtr<IEditableWave> track;
        // A region whose track wave cannot be created is skipped, and the others still go in.
        if (FAILED(Create(CLSID_EditableWave, track)) || !track) continue;
        if (!project) {
            CDocTemplate* t = GetTemplate(CDProjectTemplate);
            project = t ? dynamic_cast<CCDProjectDoc*>(t->OpenDocumentFile(std::string())) : nullptr;
            if (!project) return false;
        }
        LONGLONG start = 0, length = 0;
        region->GetPosition(&start);
        region->GetLength(&length);
        CComBSTR name;
        region->GetName(&name);
        // Copies the region's span [start, start + length). Example: start 44100 and length 88200
        // copy samples 44100 up to 132300.
        if (FAILED(wave->CopyTo(track, start, start + length))) {
            // A project missing a track would pass for the whole: none is left.
            project->OnCloseDocument();
            AfxMessageBoxFormatted(IDS_REGION_NOT_COPIED, AfxFormatString1(IDS_REGION_NOT_COPIED, name.ToUtf8()),
                                   MB_OK | MB_ICONERROR);
            return false;
        }
        // Tracks are numbered 0, 1, 2 … in anchor-list order, counting only regions that were
        // copied.
        project->AddAudioTrack(name.ToUtf8(), number++, track);
    }
    return project != nullptr;
}

// ---------------------------------------------------------------- shop and help

std::string CSonavelleApp::GetShopAddress() const {
    // The string resource is the default. An install folder, an Affiliate.xml in it and a URL that
    // IsWebAddress accepts are all needed to replace it.
    std::string address = LoadAppString(IDS_SHOP_ADDRESS);
    const std::string folder = GetInstallDirectory();
    if (folder.empty()) return address;
    const std::optional<std::string> text = win::ReadWholeFile(win::JoinPath(folder, "Affiliate.xml"));
    if (!text) return address;
    std::string url = ReadAffiliateShopUrl(*text);
    if (IsWebAddress(url)) address = url;
    return address;
}

// The help file sits directly in the install folder.
std::string GetHelpFilePath() { return win::JoinPath(GetInstallDirectory(), "Sonavelle.chm"); }

void ShowHelpTopic(const std::string& topic) {
    // A topic name becomes a page by adding ".html". The same message as in OnHelp appears when
    // the page cannot be shown.
    if (!ShowHelpPage(topic + ".html"))
        AfxMessageBoxFormatted(IDS_HELP_MISSING, AfxFormatString1(IDS_HELP_MISSING, HelpBookPath()), MB_OK | MB_ICONINFORMATION);
}

// The :: qualifier reaches the free function. Unqualified, the call would name this member and
// call itself.
void CSonavelleApp::ShowHelpTopic(const std::string& topic) { ::ShowHelpTopic(topic); }

WORD BuildNumberOfVersion(const std::string& version) {
    const std::size_t first = version.find('.');
    const std::size_t second = first == std::string::npos ? first : version.find('.', first + 1);
    if (second == std::string::npos) return 0;
    return static_cast<WORD>(std::strtoul(version.c_str() + second + 1, nullptr, 10));
}

// Reads the build number from the version string compiled into the program.
WORD GetProductBuildNumber() { return BuildNumberOfVersion(SONAVELLE_VERSION); }
