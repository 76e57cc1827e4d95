/*
 * Runs the editor application's life from start to end. InitInstance goes through a fixed, named
 * sequence of steps and records each name before the step runs, so the last entry in StartupSteps
 * shows where a failed start stopped. Along the way it creates the engine, the clipboard wave, the
 * skin images, the output driver and the help viewer through the overridable CreateObject, then
 * the main frame, and then decides between the command-line file, crash recovery and the start
 * dialog. ExitInstance releases those objects before the framework's own exit and the engine
 * shutdown. OpenAudioData puts audio into a new wave document either by direct insertion or by the
 * paste command. For the paste, the audio is exposed through GetClipboardWave while the paste
 * runs.
 */
#include "shell/SonavelleApp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "common/Registry.h"
#include "common/engine/Engine.h"
#include "editor/AudioDoc.h"
#include "platform/com/Bstr.h"
#include "platform/com/Stream.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Document.h"
#include "platform/ui/Frame.h"
#include "platform/win/System.h"
#include "shell/MainFrame.h"
#include "shell/AppTemplates.h"
#include "shell/EditorDocHost.h"
#include "services/FilterRegistry.h"
#include "services/HandOver.h"
#include "shell/Mp3Check.h"
#include "shell/WindowMessages.h"

namespace fs = std::filesystem;

namespace {

constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr DWORD FWS_ADDTOTITLE = 0x00008000;
// The number of recent-file entries LoadStdProfileSettings keeps.
constexpr int kRecentFiles = 8;
// The mode passed to the engine's Initialize.
constexpr LONG kEngineModeEditor = 2;

// Registered as the audio document host in the constructor and cleared in the destructor.
CEditorDocHost gDocHost;
// Stays 0 until InitInstance registers the hand-over message.
UINT gHandOverMessage = 0;
std::mutex gSignalProcessingLock;
// Raised by InitSignalProcessing and lowered by ExitInstance, both under gSignalProcessingLock.
int gSignalProcessingInits = 0;

// Example: "C:\tmp\x" becomes "C:/tmp/x".
std::string WithSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// An object without IWaveData, or a failed length query, counts as 0 frames, the same as empty
// audio.
LONGLONG FrameCount(IUnknown* wave) {
    CComQIPtr<IWaveData> data(wave);
    LONGLONG length = 0;
    if (!data || FAILED(data->GetLength(&length))) return 0;
    return length;
}

}  // namespace

// ---------------------------------------------------------------- command line

void CCommandLineInfo::Parse(const std::vector<std::string>& args) {
    // Reset first, so arguments without a file give FileNew whatever an earlier Parse left.
    m_nShellCommand = FileNew;
    m_strFileName.clear();
    bool options = true;
    for (const std::string& a : args) {
        // Only the first "--" ends the options; while options are off the check is skipped, so a
        // second "--" is taken as a file name.
        if (options && a == "--") {
            options = false;
            continue;
        }
        // A file's name may begin with "-" as well ("-x.wav").
        std::error_code ec;
        // Before "--", "-v" is skipped, while "-x.wav" is taken if it exists as a regular file.
        // After "--", any non-empty argument is taken, whether or not it exists. Only the first
        // argument taken counts.
        if (a.empty() || (options && a.front() == '-' && !std::filesystem::is_regular_file(a, ec))) continue;
        m_nShellCommand = FileOpen;
        m_strFileName = a;
        return;
    }
}

// ---------------------------------------------------------------- the application

CSonavelleApp::CSonavelleApp() : CWinApp(kAppName) {
    SetAudioDocHost(&gDocHost);
    SetAppServices(this);
    RegisterCommands();
}

CSonavelleApp::~CSonavelleApp() {
    // Clears the global registrations only while this object is the current one, so a second
    // application object does not unset the first one's.
    if (AfxGetApp() == this) SetAudioDocHost(nullptr);
    if (GetAppServices() == this) SetAppServices(nullptr);
}

CSonavelleApp* GetSonavelleApp() { return dynamic_cast<CSonavelleApp*>(AfxGetApp()); }

HRESULT CSonavelleApp::CreateObject(REFCLSID clsid, REFIID iid, void** out) {
    return ::CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, out);
}

// Without a source the depth is 32, which passes the check in InitInstance.
int CSonavelleApp::ColorDepth() const { return colorDepth_ ? colorDepth_() : 32; }

bool CSonavelleApp::InitInstance() {
    // Cleared so that a repeated start lists only its own steps.
    steps_.clear();

    Step("InitCommonControls");
    InitCommonControls();

    Step("CreateFrameworkManagers");
    CreateFrameworkManagers();

    Step("BaseInitInstance");
    if (!CWinApp::InitInstance()) return false;

    Step("CheckColorDepth");
    // Depths below 15 bits per pixel end the start.
    if (ColorDepth() < 15) {
        ShowMessageById(IDS_NEED_COLORS);
        return false;
    }

    Step("InitOle");
    if (!InitOle()) {
        AfxMessageBox(std::string("Unable to initialize OLE subsystem."));
        return false;
    }

    Step("EnableControlContainer");
    EnableControlContainer();

    Step("SetRegistryKey");
    SetRegistryKey(kRegistryKey);
    m_pszProfileName = kProfileName;

    Step("LoadStdProfileSettings");
    LoadStdProfileSettings(kRecentFiles);

    Step("SetRegistryBase");
    SetRegistryBase("Settings");

    Step("ConfigureOleMessageFilter");
    ConfigureOleMessageFilter();

    Step("InitSignalProcessing");
    InitSignalProcessing();

    Step("RegisterHandOverMessage");
    gHandOverMessage = RegisterWindowMessage(kHandOverMessageName);

    Step("ParseCommandLine");
    cmdInfo_.Parse(args_);

    Step("ShowSplashWindow");
    ShowSplashWindow();

    Step("CheckDirectXVersion");
    if (!CheckDirectXVersion()) {
        ShowMessageById(IDS_NEED_DIRECTX);
        return false;
    }

    Step("CreateAudioEngine");
    // Create releases engine_ before making the object, so a failure leaves it null.
    if (FAILED(Create(CLSID_AudioEngine, engine_))) {
        std::fprintf(stderr, "sonavelle: the audio engine cannot be created (is it registered?)\n");
        return false;
    }
    {
        // An empty application name is passed as a null BSTR. A non-empty name or key that yields
        // no string means the allocation failed.
        CComBSTR name = m_pszAppName.empty() ? CComBSTR() : CComBSTR(m_pszAppName);
        CComBSTR key(kProductKey);
        if ((!m_pszAppName.empty() && !name.m_str) || !key.m_str) throw std::bad_alloc();
        engine_->Initialize(kEngineModeEditor, name, key);
    }

    Step("CreateClipboardWave");
    if (FAILED(Create(CLSID_EditableWave, clipboard_))) {
        std::fprintf(stderr, "sonavelle: the engine's editable wave cannot be created\n");
        return false;
    }

    Step("CreateDocTemplates");
    CreateDocTemplates();

    Step("RegisterSkinImages");
    if (!RegisterSkinImages()) return false;

    Step("CreateOutputDriver");
    if (!CreateOutputDriver()) return false;

    Step("InitHelpViewer");
    if (!InitHelpViewer()) return false;

    Step("CreateMainFrame");
    if (!CreateMainFrame()) return false;

    Step("OfferMp3Codec");
    OfferMp3Codec();

    Step("SingleInstance");
    bool recovered = false;
    // True when this process took the single-instance lock.
    const bool primary = !IsAnotherInstanceRunning();
    // Every instance can be reached; the lock holder under the fixed name.
    StartHandOverChannel(primary);
    // Only the lock holder offers crash recovery, so a second instance never offers the same
    // leftovers.
    if (primary) recovered = OfferCrashRecovery();

    Step("ProcessCommandLine");
    // A file named on the command line is opened even after a recovery; only the start
    // dialog gives way to the recovered documents.
    if (cmdInfo_.m_nShellCommand != CCommandLineInfo::FileNew) {
        if (!ProcessShellCommand()) return false;
    } else if (!recovered) {
        RunStartDialog();
    }

    Step("Ready");
    return true;
}

void CSonavelleApp::InitSignalProcessing() {
    std::lock_guard lock(gSignalProcessingLock);
    // The FFT library plans under its own lock and needs no processor dispatch set up;
    // the count still pairs each start-up with its exit.
    ++gSignalProcessingInits;
    // Marks that this instance raised the count, so that ExitInstance lowers it only once.
    countedSignalProcessing_ = true;
}

UINT GetHandOverMessage() { return gHandOverMessage; }

int GetSignalProcessingInitCount() {
    std::lock_guard lock(gSignalProcessingLock);
    return gSignalProcessingInits;
}

bool CSonavelleApp::CreateOutputDriver() {
    CLSID driverClass{};
    LONG index = 0;
    // Fills in the stored driver class and device index.
    LoadAudioDeviceSetting(false, &driverClass, &index);
    CComPtr<IAudioOutputDriver> driver;
    if (FAILED(Create(driverClass, driver))) {
        // The stored driver is gone: the default driver, and the null device when the
        // default has no device at all. The program never runs without an output driver.
        index = 0;
        bool useNull = FAILED(Create(CLSID_DefaultPlaybackDriver, driver));
        if (!useNull) {
            LONG count = 0;
            CComQIPtr<IDriverInfo> info(driver.p);
            // The null driver replaces the default only when the default reports zero devices. A
            // default without IDriverInfo is kept.
            useNull = info && SUCCEEDED(info->GetDeviceCount(&count)) && count == 0;
        }
        if (useNull && FAILED(Create(CLSID_NullOutputDriver, driver))) {
            ShowMessageById(IDS_COM_CLASS_MISSING);
            return false;
        }
    }
    outputDriver_ = driver;
    CComBSTR key(kProductKey);
    if (!key.m_str) throw std::bad_alloc();
    // The driver gets the product key and then the chosen device, in that order.
    outputDriver_->SetRegistryKey(key);
    outputDriver_->SelectDevice(index);
    return true;
}

bool CSonavelleApp::CreateMainFrame() {
    auto* frame = new CMainFrame;
    m_pMainWnd = frame;
    frame->SetTitle(m_pszAppName);
    if (!frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, nullptr)) {
        m_pMainWnd = nullptr;  // a frame that failed is already gone
        return false;
    }
    LoadCustomState();  // the frame has loaded the stored layout while it was made
    frame->ShowWindow(SW_SHOW);
    frame->UpdateWindow();
    return true;
}

void CSonavelleApp::OfferMp3Codec() {
    if (!ShouldOfferMp3CodecRegistration()) return;
    CMp3CheckDialog dialog;
    dialog.DoModal();
}

bool CSonavelleApp::ProcessShellCommand() {
    switch (cmdInfo_.m_nShellCommand) {
    // The start succeeds only if a document was actually opened.
    case CCommandLineInfo::FileOpen: return OpenDocumentFile(cmdInfo_.m_strFileName) != nullptr;
    case CCommandLineInfo::FileNew: OnFileNew(); return true;
    }
    // Reached only for a command value outside the two cases.
    return false;
}

int CSonavelleApp::ExitInstance() {
    // The hand-over channel stops and the engine objects are released before the framework's exit
    // and EngineShutdown run.
    StopHandOverChannel();
    outputDriver_.Release();
    engine_.Release();
    clipboard_.Release();
    if (countedSignalProcessing_) {
        std::lock_guard lock(gSignalProcessingLock);
        // The guard keeps the shared count from going below zero.
        if (gSignalProcessingInits > 0) --gSignalProcessingInits;
        countedSignalProcessing_ = false;
    }
    int code = CWinApp::ExitInstance();
    // A clean end: the engine removes its temporary files, recovered ones included,
    // so a later start offers only what a crash leaves behind.
    EngineShutdown();
    return code;
}

void CSonavelleApp::LoadCustomState() {
    if (auto* frame = dynamic_cast<CFrameWnd*>(m_pMainWnd)) frame->RecalcLayout(true);
}

// ---------------------------------------------------------------- single instance, recovery

bool CSonavelleApp::IsAnotherInstanceRunning() {
    // The lock is created once. If it is not acquired it is dropped, so each later call tries
    // again. Once it is held, later calls return false without taking it again.
    if (!instanceLock_) {
        instanceLock_ = std::make_unique<win::NamedMutex>(kInstanceMutexName);
        if (!instanceLock_->TryAcquire()) instanceLock_.reset();
    }
    return instanceLock_ == nullptr;
}

std::vector<std::string> CSonavelleApp::RecoveryFolders() {
    // Every folder the engine may have written to: the shared setting, the editor's own
    // fall-back setting, and the system's temporary folder.
    std::vector<std::string> candidates = {GetTemporaryFolder(), GetProfileString("Directories", "Temporary"),
                                           win::GetTempPath()};
    std::vector<std::string> folders;
    std::vector<fs::path> seen;
    for (std::string folder : candidates) {
        folder = WithSlashes(folder);
        std::error_code ec;
        if (folder.empty() || !fs::is_directory(folder, ec)) continue;
        // Different spellings of one folder, such as a trailing slash or a link, compare equal
        // after canonicalising; on error the plain path is used. The first spelling is the one
        // kept.
        fs::path canonical = fs::weakly_canonical(folder, ec);
        if (ec) canonical = folder;
        if (std::find(seen.begin(), seen.end(), canonical) != seen.end()) continue;
        seen.push_back(canonical);
        folders.push_back(folder);
    }
    return folders;
}

// ---------------------------------------------------------------- start dialog and new documents

void CSonavelleApp::OnFileNewRecording() {
    // Without that template nothing opens.
    if (CDocTemplate* t = templates_[WaveTemplate]) t->OpenDocumentFile(std::string());
}

void CSonavelleApp::OnFileNewCDProject() {
    if (CDocTemplate* t = templates_[CDProjectTemplate]) t->OpenDocumentFile(std::string());
}

void CSonavelleApp::OnFileNewSession() {
    CDocTemplate* t = templates_[MultitrackTemplate];
    CDocument* doc = t ? t->OpenDocumentFile(std::string()) : nullptr;
    CView* view = doc ? doc->GetFirstView() : nullptr;
    // The session frame is maximised only when the new document has a view inside a frame.
    if (CFrameWnd* frame = view ? view->GetParentFrame() : nullptr) frame->ActivateFrame(SW_SHOWMAXIMIZED);
}

// ---------------------------------------------------------------- engine services

bool CSonavelleApp::RegisterSkinImages() {
    CComPtr<IImageRegistry> images;
    if (FAILED(Create(CLSID_ImageRegistry, images))) {
        ShowMessageById(IDS_COM_CLASS_MISSING);
        return false;
    }
    SetSkinImage(images, 369, 7);
    SetSkinImage(images, 368, 10);
    SetSkinImage(images, 372, 11);
    SetSkinImage(images, 370, 9);
    SetSkinImage(images, 371, 8);
    images->CopyImage(12, 1, 7);
    images->CopyImage(13, 1, 2);
    SetSkinImage(images, 374, 16);
    SetSkinImage(images, 375, 18);
    SetSkinImage(images, 378, 17);
    SetSkinImage(images, 375, 20);
    SetSkinImage(images, 378, 19);
    SetSkinImage(images, 377, 21);
    SetSkinImage(images, 377, 22);
    return true;
}

void CSonavelleApp::SetSkinImage(IImageRegistry* registry, UINT bitmapId, LONG imageId) {
    CAlphaBitmap bitmap;
    // A bitmap the resources lack leaves the engine's own image in place.
    if (!registry || !bitmap.Load(bitmapId)) return;
    CComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) || FAILED(bitmap.SaveToStream(stream))) return;
    // Saving left the stream position at its end, so it is rewound for SetImage to read from the
    // start.
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    registry->SetImage(imageId, 1, stream);
}

bool CSonavelleApp::InitHelpViewer() {
    CComPtr<IHelpViewer> help;
    if (FAILED(Create(CLSID_HelpViewer, help))) {
        ShowMessageById(IDS_COM_CLASS_MISSING);
        return false;
    }
    CComBSTR file(GetHelpFilePath());
    if (!file.m_str) throw std::bad_alloc();
    help->SetHelpFile(file);
    return true;
}

bool CSonavelleApp::OpenAudioData(const std::string& title, IUnknown* clip, IEditableWave* audio, DWORD channelMask) {
    if (audio) {
        CComQIPtr<IWaveData> data(audio);
        LONG rate = 0;
        SHORT channels = 0;
        // Audio with more than two channels is refused before any document is created.
        if (data && SUCCEEDED(data->GetFormat(&rate, &channels)) && channels > 2) {
            ShowMessageById(IDS_TOO_MANY_CHANNELS);
            return false;
        }
    }
    CDocTemplate* t = templates_[WaveTemplate];
    CDocument* doc = t ? t->OpenDocumentFile(std::string()) : nullptr;
    if (!doc) return false;
    if (!title.empty()) doc->SetTitle(title);
    // A document that did not get the audio would pass for it: it goes again.
    auto refuse = [doc] {
        doc->OnCloseDocument();
        ShowMessageById(IDS_AUDIO_NOT_TAKEN);
        return false;
    };
    IEditableWave* wave = GetDocumentWave(doc);
    if (audio && !wave) return refuse();
    // A mask of 0xFFFF inserts the whole audio directly. Any other mask goes through the paste
    // command.
    if (channelMask == 0xFFFF) {
        if (audio) {
            // EndEdit runs even after a failed insert, so the edit is closed before the document
            // is refused.
            if (FAILED(wave->BeginEdit(0, nullptr))) return refuse();
            const HRESULT inserted = wave->InsertWave(0, audio);
            if (FAILED(wave->EndEdit()) || FAILED(inserted)) return refuse();
        }
        // Closing the document then offers to write the edit back into the session.
        if (clip) LinkDocumentClip(doc, clip);
    } else {
        // The paste command does the channel work; it takes the audio from here for the
        // length of the call, so what the user copied stays on the clipboard.
        struct PasteSource {
            CSonavelleApp& app;
            PasteSource(CSonavelleApp& a, IEditableWave* wave, DWORD mask) : app(a) {
                // While `source` lives, GetClipboardWave and GetClipboardChannelMask return this
                // audio and mask. Its destructor restores the clipboard on every path out of this
                // block.
                app.pasteSource_ = wave;
                app.pasteSourceMask_ = mask;
            }
            ~PasteSource() { app.pasteSource_.Release(); }
        } source(*this, audio, channelMask);
        if (m_pMainWnd) m_pMainWnd->SendMessage(WM_COMMAND, ID_EDIT_PASTE);
        // Channels that do not fit go through the merge task, which fills the document later.
        auto* audioDoc = dynamic_cast<CAudioDoc*>(doc);
        const bool merging = audioDoc && audioDoc->HasTask();
        // Refused only when the audio has frames, the document stayed empty and no merge task will
        // fill it later.
        if (audio && FrameCount(audio) > 0 && FrameCount(wave) == 0 && !merging) return refuse();
    }
    // A clip's audio is still the session's: nothing to write back or save yet.
    doc->SetModifiedFlag(!clip || channelMask != 0xFFFF);
    return true;
}

// ---------------------------------------------------------------- services

std::string GetInstallDirectory() { return RegReadString(HKEY_LOCAL_MACHINE, kProductKey, "InstallDirectory"); }

void UpdateAllDocuments() {
    CWinApp* app = AfxGetApp();
    if (!app) return;
    // Each template's document list is copied before the loop, so a list that changes during an
    // update does not disturb it.
    for (CDocTemplate* t : app->GetDocTemplates())
        for (CDocument* doc : std::vector<CDocument*>(t->GetDocuments())) doc->UpdateAllViews(nullptr, 4);
}

bool CheckDirectXVersion() {
    std::string version = RegReadString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\DirectX", "Version");
    std::size_t dot = version.find('.');
    // A version that starts with "." fails the check.
    if (dot == 0) return false;
    // Without a dot the whole string is read. A missing value reads as "", which gives 0 and
    // fails.
    std::string rest = dot == std::string::npos ? version : version.substr(dot + 1);
    long number = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') break;
        // Digits are read up to the first non-digit and capped at 1000000 to stay clear of
        // overflow. Example: "4.08.01" gives 8, which passes; "4.07" gives 7, which fails.
        number = std::min(number * 10 + (c - '0'), 1000000L);
    }
    return number > 7;
}
