// The application's own commands and the services other windows reach through it.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cd/CDProjectDoc.h"
#include "common/Registry.h"
#include "common/engine/Anchors.h"
#include "common/engine/Services.h"
#include "editor/AudioDoc.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Document.h"
#include "platform/ui/Frame.h"
#include "platform/win/Power.h"
#include "platform/win/Registry.h"
#include "platform/win/System.h"
#include "shell/AffiliateFile.h"
#include "shell/AppTemplates.h"
#include "shell/ExFileDialog.h"
#include "shell/FilterRegistry.h"
#include "shell/MainFrame.h"
#include "shell/SonavelleApp.h"
#include "shell/ViewLink.h"

namespace {

constexpr UINT ID_IMPORT_CD = 390;
constexpr UINT ID_OPTIONS = 332;
constexpr UINT ID_DEVICE_SETTINGS = 1405;
constexpr UINT ID_REFRESH_PLUGINS = 32949;
constexpr UINT ID_VST_FOLDERS = 32955;
constexpr UINT ID_SHOP = 1801;
constexpr UINT ID_BATCH = 33003;

constexpr UINT IDS_ALL_FILES = 311;
constexpr UINT IDS_CHAIN_FILES = 229;
constexpr UINT IDS_CDPROJECT_FILES = 588;
constexpr UINT IDS_SESSION_FILES = 579;
constexpr UINT IDS_BATCH_TITLE = 565;
constexpr UINT IDS_SHOP_ADDRESS = 431;
constexpr UINT IDS_DRIVER_MISSING = IDS_COM_CLASS_MISSING;

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
    if (text.size() < tail.size()) return false;
    return std::equal(tail.begin(), tail.end(), text.end() - static_cast<std::ptrdiff_t>(tail.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

void ShowFirstViewMaximized(CDocument* doc) {
    CView* view = doc ? doc->GetFirstView() : nullptr;
    if (CFrameWnd* frame = view ? view->GetParentFrame() : nullptr) frame->ActivateFrame(SW_SHOWMAXIMIZED);
}

}  // namespace

// ---------------------------------------------------------------- routing

bool CSonavelleApp::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (auto* frame = dynamic_cast<CMainFrame*>(m_pMainWnd); frame && frame->m_wndChainPane.GetSafeHwnd())
        if (frame->m_wndChainPane.OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return true;

    if (nCode == CN_COMMAND || nCode == CN_UPDATE_COMMAND_UI) {
        // Commands whose dialogs or documents do not exist on this platform yet stay
        // disabled: importing CD tracks, the options, the devices, the VST folders, the
        // about box, and printing.
        switch (nID) {
        case ID_IMPORT_CD:
        case ID_OPTIONS:
        case ID_DEVICE_SETTINGS:
        case ID_VST_FOLDERS:
        case ID_APP_ABOUT:
        case ID_FILE_PRINT_SETUP:
            if (nCode == CN_UPDATE_COMMAND_UI) {
                if (pHandlerInfo) return false;
                if (auto* ui = static_cast<CCmdUI*>(pExtra)) ui->Enable(false);
                return true;
            }
            return false;
        default: break;
        }
        std::function<void()> handler;
        switch (nID) {
        case ID_FILE_OPEN:
            handler = [this] {
                std::vector<std::string> paths;
                if (PromptForFiles(paths, false, std::string(), true, true))
                    for (const std::string& path : paths) OpenDocumentFile(path);
            };
            break;
        case ID_RESTORATION_WIZARD:
            handler = [this] {
                CDocTemplate* t = GetTemplate(RestorationTemplate);
                CDocument* doc = t ? t->OpenDocumentFile(std::string()) : nullptr;
                if (auto* audio = dynamic_cast<CAudioDoc*>(doc)) {
                    audio->m_bRestoration = true;
                    audio->SetTitle(std::string());
                }
                ShowFirstViewMaximized(doc);
            };
            break;
        case ID_BATCH:
            handler = [this] {
                CDocTemplate* t = GetTemplate(BatchTemplate);
                CDocument* doc = t ? t->OpenDocumentFile(std::string()) : nullptr;
                if (!doc) return;
                char title[128];
                std::snprintf(title, sizeof title, LoadAppString(IDS_BATCH_TITLE).c_str(), batchCounter_++);
                doc->SetTitle(title);
                ShowFirstViewMaximized(doc);
            };
            break;
        case ID_REFRESH_PLUGINS: handler = [this] { RefreshPluginLists(true); }; break;
        case ID_SHOP: handler = [this] { win::ShellExecute("open", GetShopAddress()); }; break;
        case ID_HELP_FINDER:
        case ID_CONTEXT_HELP:
        case ID_HELP:
        case ID_DEFAULT_HELP: handler = [] { ShowHelpTopic("Introduction"); }; break;
        default: break;
        }
        if (handler) {
            if (pHandlerInfo) {
                pHandlerInfo->pTarget = this;
                return true;
            }
            if (nCode == CN_UPDATE_COMMAND_UI) {
                if (auto* ui = static_cast<CCmdUI*>(pExtra)) ui->Enable(true);
                return true;
            }
            handler();
            return true;
        }
    }
    return CWinApp::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

CDocument* CSonavelleApp::OpenDocumentFile(const std::string& path) {
    if (EndsWithNoCase(path, ".qfc")) {
        // The chain is loaded by the effect-chain pane once it has its contents; the
        // user gets an empty recording to apply it to.
        CDocTemplate* t = GetTemplate(WaveTemplate);
        return t ? t->OpenDocumentFile(std::string()) : nullptr;
    }
    return CWinApp::OpenDocumentFile(path);
}

// ---------------------------------------------------------------- open dialog

std::string CSonavelleApp::BuildOpenFilterString(bool audioOnly) const {
    std::string filter = BuildImportFilterString();
    // An entry without patterns ("… ()||", when no import filter is registered) would
    // end the list there and hide every type behind it: it goes.
    for (std::size_t at = filter.find("||"); at != std::string::npos && at + 2 < filter.size(); at = filter.find("||")) {
        std::size_t start = filter.rfind('|', at - 1);
        start = start == std::string::npos ? 0 : start + 1;
        filter.erase(start, at + 2 - start);
    }
    if (audioOnly) return filter;
    // Document types go right behind "all files".
    const std::string all = LoadAppString(IDS_ALL_FILES);
    const std::string extra =
        LoadAppString(IDS_CHAIN_FILES) + LoadAppString(IDS_CDPROJECT_FILES) + LoadAppString(IDS_SESSION_FILES);
    std::size_t at = all.empty() ? std::string::npos : filter.find(all);
    if (at == std::string::npos) {
        // No "all files" entry: before the closing "|" of the list.
        std::size_t end = filter.size();
        if (end >= 2 && filter.compare(end - 2, 2, "||") == 0) --end;
        filter.insert(end, extra);
    } else {
        filter.insert(at + all.size(), extra);
    }
    return filter;
}

bool CSonavelleApp::PromptForFiles(std::vector<std::string>& paths, bool audioOnly, const std::string& title,
                                   bool multiSelect, bool mustExist) {
    DWORD flags = CExFileDialog::OFN_HIDEREADONLY;
    if (mustExist) flags |= CExFileDialog::OFN_FILEMUSTEXIST;
    if (multiSelect) flags |= CExFileDialog::OFN_ALLOWMULTISELECT;
    CExOpenDialog dialog(flags, BuildOpenFilterString(audioOnly), GetOutputDriver(), m_pMainWnd);
    if (!title.empty()) dialog.SetTitle(title);
    dialog.SetInitialDir(GetProfileString("General", "LastAudioDir", ""));
    dialog.SetFilterIndex(static_cast<int>(GetProfileInt("General", "LastOpenFilter", 0)));
    if (dialog.DoModal() != IDOK) return false;
    const std::vector<std::string>& chosen = dialog.GetPathNames();
    paths.insert(paths.end(), chosen.begin(), chosen.end());
    // One file: the folder it is in; several: the dialog names their folder itself.
    std::string folder = dialog.GetPathName();
    if (chosen.size() == 1) {
        std::size_t slash = folder.find_last_of('/');
        folder = slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : folder.substr(0, slash);
    }
    WriteProfileString("General", "LastAudioDir", folder);
    WriteProfileInt("General", "LastOpenFilter", dialog.GetFilterIndex());
    return true;
}

// ---------------------------------------------------------------- devices and plug-ins

bool CSonavelleApp::ReplaceOutputDriver() {
    CLSID driverClass{};
    LONG index = 0;
    LoadAudioDeviceSetting(false, &driverClass, &index);
    CComPtr<IAudioOutputDriver> driver;
    if (FAILED(Create(driverClass, driver)) || !driver) {
        // The program never runs without a driver: the old one stays.
        ShowMessageById(IDS_DRIVER_MISSING);
        return false;
    }
    CComBSTR key(kProductKey);
    driver->SetRegistryKey(key);
    driver->SelectDevice(index);
    outputDriver_ = driver;
    if (auto* frame = dynamic_cast<CMainFrame*>(m_pMainWnd)) frame->ConnectAnalyzers();
    if (CDocTemplate* t = GetTemplate(WaveTemplate))
        for (CDocument* doc : t->GetDocuments())
            if (IEditableWave* wave = GetDocumentWave(doc)) wave->SetOutputDriver(outputDriver_);
    return true;
}

void CSonavelleApp::RefreshPluginLists(bool includeDirectX) {
    CWaitCursor wait;
    const std::string pluginsKey = std::string(kProductKey) + "\\Plug Ins";
    CComBSTR key(pluginsKey);
    void* window = m_pMainWnd ? static_cast<void*>(m_pMainWnd->GetSafeHwnd()) : nullptr;
    // A scanner class that cannot be made is passed over without a word.
    if (includeDirectX) {
        CComPtr<IDirectXPluginScanner> scanner;
        if (SUCCEEDED(Create(CLSID_DirectXPluginScanner, scanner)) && scanner) scanner->Scan(key, window);
    }
    HKEY plugins = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, pluginsKey, 0, KEY_ALL_ACCESS, &plugins) == ERROR_SUCCESS) {
        SHDeleteKey(plugins, "VST");
        RegCloseKey(plugins);
    }
    // The user's folder list, when it names any, hides the machine's.
    std::vector<std::string> folders, names;
    const std::string foldersKey = std::string(kProductKey) + "\\VST Directories";
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        CRegistry list;
        if (list.Open(root, foldersKey, true) == ERROR_SUCCESS) list.EnumStringValues(folders, names);
        if (!folders.empty()) break;
    }
    std::vector<std::string> scanned;
    for (const std::string& folder : folders) {
        if (std::find(scanned.begin(), scanned.end(), folder) != scanned.end()) continue;
        scanned.push_back(folder);
        CComPtr<IVSTPluginScanner> scanner;
        if (FAILED(Create(CLSID_VSTPluginScanner, scanner)) || !scanner) continue;
        CComBSTR path(folder);
        scanner->Scan(path, key, window);
    }
}

void CSonavelleApp::SetKeepAwake(bool keepAwake) {
    if (keepAwake == keepAwake_) return;
    keepAwake_ = keepAwake;
    win::SetThreadExecutionState(keepAwake ? win::ES_CONTINUOUS | win::ES_SYSTEM_REQUIRED | win::ES_AWAYMODE_REQUIRED
                                           : win::ES_CONTINUOUS);
}

// ---------------------------------------------------------------- active view and panes

void CSonavelleApp::SetActiveView(CView* view) {
    activeView_ = view;
    for (CViewLink* link : std::vector<CViewLink*>(viewLinks_)) link->SetActiveView(view);
}

void CSonavelleApp::AddViewLink(CViewLink* link) {
    if (link && std::find(viewLinks_.begin(), viewLinks_.end(), link) == viewLinks_.end()) viewLinks_.push_back(link);
}

void CSonavelleApp::RemoveViewLink(CViewLink* link) {
    viewLinks_.erase(std::remove(viewLinks_.begin(), viewLinks_.end(), link), viewLinks_.end());
}

void CSonavelleApp::RefreshViewLinks() {
    for (CViewLink* link : std::vector<CViewLink*>(viewLinks_)) link->OnActiveDocumentChanged();
}

// ---------------------------------------------------------------- CD projects

bool CSonavelleApp::CreateCDProjectFromRegions(IEditableWave* wave) {
    CComQIPtr<IAnchorList> anchors(wave);
    if (!anchors) return false;
    CCDProjectDoc* project = nullptr;
    int number = 0;
    LONGLONG position = 0;
    for (anchors->GetHeadPosition(&position); position != 0; anchors->GetNext(&position)) {
        CComPtr<IBaseAnchor> anchor;
        if (FAILED(anchors->GetAt(position, &anchor)) || !anchor) continue;
        CComQIPtr<IRegion> region(anchor);
        CLSID kind{};
        // A sampler loop is a region to the list but marks a loop, not a piece of the disc.
        if (!region || (SUCCEEDED(anchor->GetClassID(&kind)) && kind == CLSID_SamplerLoop)) continue;
        CComPtr<IEditableWave> track;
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
        wave->CopyTo(track, start, start + length);
        project->AddAudioTrack(name.ToUtf8(), number++, track);
    }
    return project != nullptr;
}

// ---------------------------------------------------------------- shop and help

std::string CSonavelleApp::GetShopAddress() const {
    std::string address = LoadAppString(IDS_SHOP_ADDRESS);
    const std::string folder = GetInstallDirectory();
    if (folder.empty()) return address;
    std::ifstream in(folder + "/Affiliate.xml", std::ios::binary);
    if (!in) return address;
    std::stringstream text;
    text << in.rdbuf();
    std::string url = ReadAffiliateShopUrl(text.str());
    if (IsWebAddress(url)) address = url;
    return address;
}

void ShowHelpTopic(const std::string& topic) {
    CComPtr<IHelpViewer> help;
    if (FAILED(help.CoCreateInstance(CLSID_HelpViewer))) return;
    CComBSTR file(GetInstallDirectory() + "/Sonavelle.chm");
    CComBSTR name(topic);
    help->SetHelpFile(file);
    help->ShowTopic(name);
}

WORD BuildNumberOfVersion(const std::string& version) {
    const std::size_t first = version.find('.');
    const std::size_t second = first == std::string::npos ? first : version.find('.', first + 1);
    if (second == std::string::npos) return 0;
    return static_cast<WORD>(std::strtoul(version.c_str() + second + 1, nullptr, 10));
}

WORD GetProductBuildNumber() { return BuildNumberOfVersion(SONAVELLE_VERSION); }
