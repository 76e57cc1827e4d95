// The editor's application object: start-up and shut-down, the engine objects the
// whole program shares, the document templates, the single-instance lock and crash
// recovery, and the services documents, views and panes reach through it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/engine/Devices.h"
#include "common/engine/ProductKey.h"
#include "common/engine/Services.h"
#include "common/engine/Wave.h"
#include "editor/AudioDocIds.h"
#include "platform/ui/App.h"
#include "processing/AnalysisViews.h"
#include "services/AppServices.h"
#include "shell/PageSetupDialog.h"

class CAudioDoc;
class CColorMap;
class CDocTemplate;
class CDocument;
class CSection;
struct SpectrumData;
class CSplashScreen;
class CView;
class CViewLink;
namespace win {
class NamedMutex;
}

// The program's name (it replaces "§APPNAME§" in every text) and where its settings live.
inline constexpr const char* kAppName = "Sonavelle Ferrow Edition";
inline constexpr const char* kRegistryKey = "Brimwick";
inline constexpr const char* kProfileName = "Sonavelle Ferrow Edition 6";
inline constexpr const char* kInstanceMutexName = "BRIMWICK_SONAVELLE";
inline constexpr const char* kHandOverMessageName = "{29B21CF1-F5A3-4bdd-88C9-423BBA7754D3}";

// Document templates (resource ids: document string, menu); IDR_WAVETYPE is the editor's.
constexpr UINT IDR_CDPROJECTTYPE = 136;
constexpr UINT IDR_COLORMAPTYPE = 133;
constexpr UINT IDR_SPECTRUMTYPE = 590;
constexpr UINT IDR_RESTORATIONTYPE = 279;
constexpr UINT IDR_BATCHTYPE = 530;
constexpr UINT IDR_MULTITRACKTYPE = 568;
constexpr UINT IDR_MAINFRAME = 128;

// Commands the application object handles or posts.
constexpr UINT ID_FILE_NEW_RECORDING = 1000;
constexpr UINT ID_FILE_NEW_CDPROJECT = 142;
constexpr UINT ID_FILE_NEW_SESSION = 33014;
constexpr UINT ID_TRANSPORT_RECORD = 1400;
constexpr UINT ID_RESTORATION_WIZARD = 32917;

// Messages.
constexpr UINT IDS_NEED_DIRECTX = 152;
constexpr UINT IDS_NEED_COLORS = 430;
constexpr UINT IDS_RECOVERED_TITLE = 604;
constexpr UINT IDS_OFFER_RECOVERY = 605;
constexpr UINT IDS_OFFER_DOCUMENT_RECOVERY = 636;
constexpr UINT IDS_OFFER_DAMAGED_RECOVERY = 637;
constexpr UINT IDS_DISCARD_LEFTOVERS = 638;
constexpr UINT IDS_OFFER_ORPHANED_AUDIO = 639;
// The shell's own messages (resources/strings/mainframe.tsv).
constexpr UINT IDS_HELP_MISSING = 64102;
constexpr UINT IDS_HELP_NOT_SHOWN = 64103;
constexpr UINT IDS_AUDIO_NOT_TAKEN = 64104;
constexpr UINT IDS_REGION_NOT_COPIED = 64105;

// What the command line asks for.
struct CCommandLineInfo {
    enum ShellCommand { FileNew, FileOpen };
    ShellCommand m_nShellCommand = FileNew;
    std::string m_strFileName;
    // The arguments after the program's name: the first one that is not an option
    // (options start with "-", unless they name a file; all after "--" are files) is
    // the file to open.
    void Parse(const std::vector<std::string>& args);
};

class CSonavelleApp : public CWinApp, public IAppServices, public IAnalysisViews {
public:
    // The templates, in the order they are added.
    enum TemplateIndex { WaveTemplate, CDProjectTemplate, ColorMapTemplate, SpectrumTemplate,
                         RestorationTemplate, BatchTemplate, MultitrackTemplate, TemplateCount };

    CSonavelleApp();
    ~CSonavelleApp() override;

    bool InitInstance() override;
    int ExitInstance() override;

    // The program's arguments after its name; given before InitInstance.
    void SetCommandLine(std::vector<std::string> args) { args_ = std::move(args); }
    // Where the display's colour depth (planes × bits per pixel) comes from; without a
    // source the display counts as true colour.
    void SetColorDepthSource(std::function<int()> source) { colorDepth_ = std::move(source); }

    // Takes the single-instance lock, which the first instance keeps for its whole run;
    // true when another instance holds it.
    bool IsAnotherInstanceRunning();
    // Offers each recording a crashed run left in the temporary folders; true when at
    // least one was restored into a document.
    bool OfferCrashRecovery();
    // From here on SIGTERM, SIGHUP and SIGINT, and the desktop session's end request
    // (where a session manager runs), end the program without a question: the storage of
    // documents without changes goes, the journals of changed ones stay.
    static void EndOnSignals();
    // A start without a file: the start dialog (when "EnableStartupDialog" is set),
    // then what was chosen there.
    void RunStartDialog();
    // The splash window while it is on screen (null before start-up and once it went).
    CSplashScreen* GetSplashWindow() const;
    // Closes the splash window at once rather than at its timer: a question asked over
    // another window would lie under it, as a window manager keeps a question above its
    // own parent only.
    void CloseSplashWindow();
    // Puts the engine's skin images in place; false (message shown) when the image
    // registry cannot be made.
    bool RegisterSkinImages();
    void SetSkinImage(IImageRegistry* registry, UINT bitmapId, LONG imageId);
    // Gives the engine's help viewer the help file; false (message shown) when it
    // cannot be made.
    bool InitHelpViewer();
    // After the stored frame state is loaded: the main frame lays itself out again.
    void LoadCustomState();
    void SaveCustomState() {}

    // The window of a finished spectrum (a copy of the values) or spectrogram and wavelet
    // analysis (the maps move into it), each a new document titled like `source`.
    bool OpenSpectrumView(const CSection& section, ITaskDocument* source, const SpectrumData& data) override;
    bool OpenColorMapView(ITaskDocument* source, const CSection& section, std::vector<std::unique_ptr<CColorMap>> maps,
                          int kind, float minLevel, float maxLevel) override;
    // Opens the audio in a new audio document (see the services below).
    bool OpenAudioData(const std::string& title, IUnknown* clip, IEditableWave* audio, DWORD channelMask) override;
    // The view last made active (views tell the application when they become active),
    // passed on to every view link in the order they were added; a view that is
    // deactivated or goes away clears it when it is that one.
    void SetActiveView(CView* view) override;
    CView* GetActiveView() const override { return activeView_; }
    void ForgetActiveView(CView* view) override {
        if (activeView_ == view) SetActiveView(nullptr);
    }
    // The panes that follow the active view; the frame adds them when it makes them
    // and removes them before they go.
    void AddViewLink(CViewLink* link);
    void RemoveViewLink(CViewLink* link) override;
    // Tells every view link that the active document's content changed.
    void RefreshViewLinks() override;
    // A CD project with one track per region of `wave` (sampler loops are no tracks);
    // false, and no project, when the wave has no region.
    bool CreateCDProjectFromRegions(IEditableWave* wave) override;

    IAudioOutputDriver* GetOutputDriver() const override { return outputDriver_; }
    IAudioEngine* GetAudioEngine() const { return engine_; }
    // What paste takes: the clipboard wave, or while OpenAudioData pastes audio handed to
    // it, that audio (the user's clipboard is not touched by it).
    IEditableWave* GetClipboardWave() const override { return pasteSource_ ? pasteSource_ : clipboard_; }
    // Copying puts a fresh wave here; dropped audio puts the dropped wave here.
    void SetClipboardWave(IEditableWave* wave) override { clipboard_ = wave; }
    DWORD GetClipboardChannelMask() const override { return pasteSource_ ? pasteSourceMask_ : clipboardMask_; }
    void SetClipboardChannelMask(DWORD mask) override { clipboardMask_ = mask; }
    CDocTemplate* GetTemplate(TemplateIndex index) const { return templates_[index]; }
    const CCommandLineInfo& GetCommandLineInfo() const { return cmdInfo_; }

    // New documents: an empty recording, CD project or multitrack session.
    void OnFileNewRecording();
    void OnFileNewCDProject();
    void OnFileNewSession();

    // Every command and update request goes to the main frame's effect-chain pane
    // first, then to the application's message map (AppCommands.cpp).
    bool OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    // ".qfc" files open with the effects, which are not there yet: a message, no
    // document. The rest go by their template.
    CDocument* OpenDocumentFile(const std::string& path) override;
    // The open dialog: appends the chosen paths; false on cancel.
    bool PromptForFiles(std::vector<std::string>& paths, bool audioOnly, const std::string& title,
                        bool multiSelect, bool mustExist);
    // The open dialog's filter string.
    std::string BuildOpenFilterString(bool audioOnly) const;
    // Rescans the plug-in folders into the plug-in lists.
    void RefreshPluginLists(bool includeDirectX);
    // Keeps the machine from sleeping while set (a recording runs).
    void SetKeepAwake(bool keepAwake) override;
    // Shows the topic as ShowHelpTopic below does.
    void ShowHelpTopic(const std::string& topic) override;
    bool GetKeepAwake() const { return keepAwake_; }
    // The shop page: the default, or an http(s) address "Affiliate.xml" names.
    std::string GetShopAddress() const;
    // Replaces the output driver with the one the device settings name; false (the old
    // one kept, a message shown) when that cannot be made.
    bool ReplaceOutputDriver();
    // The print set-up (57606): the page set-up dialog; what it chose is kept for this
    // run and offered the next time, as the printer settings of the framework are.
    void OnFilePrintSetup();
    const PageSetup& GetPageSetup() const { return pageSetup_; }

    // The start-up steps InitInstance went through, by name, in order.
    const std::vector<std::string>& StartupSteps() const { return steps_; }

protected:
    // Every engine object is made here; tests let single classes fail.
    virtual HRESULT CreateObject(REFCLSID clsid, REFIID iid, void** out);
    template <class T>
    HRESULT Create(REFCLSID clsid, CComPtr<T>& out) {
        out.Release();
        return CreateObject(clsid, __uuidof(T), reinterpret_cast<void**>(&out.p));
    }

    // Steps that have nothing to do on this platform, or that only the windowing layer
    // can do (control containment registers the controls' views); each stays in the
    // sequence under its name, so the order of start-up is the same everywhere.
    virtual void InitCommonControls() {}
    virtual void CreateFrameworkManagers() {}
    virtual bool InitOle() { return true; }
    virtual void EnableControlContainer() {}
    virtual void ConfigureOleMessageFilter() {}
    // The splash window, closed by its own timer after 1.5 s.
    virtual void ShowSplashWindow();

private:
    // The application's commands (AppCommands.cpp).
    void RegisterCommands();
    void OnOpen();
    void OnRestorationWizard();
    void OnBatch();
    void OnRefreshPlugins();
    void OnShop();
    void OnOptions();
    void OnHelp();
    void OnAppAbout();

    void Step(const char* name) { steps_.emplace_back(name); }
    int ColorDepth() const;
    void InitSignalProcessing();
    void CreateDocTemplates();
    bool CreateOutputDriver();
    bool CreateMainFrame();
    void OfferMp3Codec();
    bool ProcessShellCommand();
    // The folders crash recovery searches, each once.
    std::vector<std::string> RecoveryFolders();
    // Crash recovery's steps (CrashRecovery.cpp).
    struct LeftoverJournal;
    struct RecoveryLists;
    bool OpenRecoveredDocument(IEditableWave* wave, IWaveData* data, const std::string& title,
                               const std::string& path, RecoveryLists& lists);
    std::vector<LeftoverJournal> FindLeftoverJournals(IEditRecovery* edits, RecoveryLists& lists);
    void RemoveDeadSaves(IEditRecovery* edits, const std::vector<LeftoverJournal>& journals);
    void OfferEditedDocuments(IEditRecovery* edits, const std::vector<LeftoverJournal>& journals,
                              RecoveryLists& lists);
    bool OfferEditedDocument(IEditRecovery* edits, const LeftoverJournal& journal, RecoveryLists& lists);
    void OfferLeftoverAudio(RecoveryLists& lists);
    void DiscardLeftovers(RecoveryLists& lists);

    std::vector<std::string> args_;
    std::function<int()> colorDepth_;
    std::vector<std::string> steps_;
    CCommandLineInfo cmdInfo_;

    CComPtr<IAudioOutputDriver> outputDriver_;
    CComPtr<IAudioEngine> engine_;
    CDocTemplate* templates_[TemplateCount] = {};
    CComPtr<IEditableWave> clipboard_;
    DWORD clipboardMask_ = 0xFFFF;
    CComPtr<IEditableWave> pasteSource_;
    DWORD pasteSourceMask_ = 0xFFFF;
    CView* activeView_ = nullptr;
    std::vector<CViewLink*> viewLinks_;
    std::unique_ptr<win::NamedMutex> instanceLock_;
    bool countedSignalProcessing_ = false;
    bool keepAwake_ = false;
    int batchCounter_ = 1;
    PageSetup pageSetup_;
    std::shared_ptr<CSplashScreen> splash_;
};

// The application object, when it is a CSonavelleApp.
CSonavelleApp* GetSonavelleApp();

// The number of the registered hand-over message (0 before start-up registers it).
UINT GetHandOverMessage();
// How many start-ups initialised the signal-processing library and have not ended.
int GetSignalProcessingInitCount();

// The installation folder the installer recorded in the machine hive; "" when none.
std::string GetInstallDirectory();
// Tells every document's views that the display settings changed (hint 4).
void UpdateAllDocuments();
// The program's help file; help topic `topic` of it shown, or a message saying why not.
std::string GetHelpFilePath();
void ShowHelpTopic(const std::string& topic);
// The third field of the program's version.
WORD GetProductBuildNumber();
// The third field of a version "major.minor.build…", 0 when it has none.
WORD BuildNumberOfVersion(const std::string& version);
// True when the machine's DirectX version after its first "." is above 7.
bool CheckDirectXVersion();
