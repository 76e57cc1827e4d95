/*
 * Lets the user pick where the restoration wizard's audio comes from, over three pages. The import
 * page's turntable and tape buttons write a source kind into the document's restoration data and
 * go straight to the record page. Its file and help buttons only switch to the file-open page or
 * the connection page. On the connection page the user names the connection; Next saves it as the
 * source kind and as the "LPDirect" profile value that the turntable button reads later. The
 * file-open page keeps a folder combo and a file list in step through WM_NOTIFY, and its Next
 * appends the chosen file to the document.
 */
#include "wizards/ImportPages.h"

#include "editor/AudioDocHost.h"
#include "platform/ui/ControlInterfaces.h"
#include "platform/ui/ControlHost.h"
#include "platform/win/System.h"
#include "services/FilterRegistry.h"
#include "services/AppServices.h"
#include "wizards/CleaningWizDoc.h"
#include "wizards/RestorationIds.h"
#include "services/WizardMgr.h"
#include "wizards/WizardIds.h"

namespace {

// Image ids for the import page's four buttons, passed to SetButtonImage in OnInitDialog.
constexpr UINT IDB_IMPORT_FILE = 293, IDB_TURNTABLE = 294, IDB_TAPE = 295, IDB_HELP = 296;
using namespace restoration;

// Runs `action` on each click of control `id`; the closure takes ownership of the action, so the
// caller's lambda need not outlive this call.
void OnImportButton(CWnd& page, int id, std::function<void()> action) {
    page.AddEventSink(id, DISPID_BUTTON_EVENT_CLICK, [action = std::move(action)](const ControlEvent&) { action(); });
}

}  // namespace

// ---- import ---------------------------------------------------------------------------------

CImportPage::CImportPage(CCleaningWizDoc* document, CWizardMgr* manager)
    : CWizardPage(IDD, document, manager), m_pWizDoc(document) {
    // Only the turntable and tape buttons set a source kind; the file and help buttons just change
    // pages.
    OnImportButton(*this, kTurntable, [this] { OnTurntable(); });
    OnImportButton(*this, kTape, [this] { OnTape(); });
    OnImportButton(*this, kFile, [this] { m_pManager->SetActivePage(kFilePage); });
    // The help button leads to the connection page, where the connection is chosen explicitly
    // instead of taken from the profile.
    OnImportButton(*this, kHelp, [this] { m_pManager->SetActivePage(kConnectionPage); });
}

bool CImportPage::OnInitDialog() {
    CWizardPage::OnInitDialog();
    SetButtonImage(kTurntable, IDB_TURNTABLE);
    SetButtonImage(kTape, IDB_TAPE);
    SetButtonImage(kFile, IDB_IMPORT_FILE);
    SetButtonImage(kHelp, IDB_HELP);
    SetHeading(kHeading);
    return true;
}

void CImportPage::OnTurntable() {
    // The "LPDirect" value that CConnectionPage::OnNext writes picks direct or amplified, and 1 is
    // the default when none is stored. For example, after Amplified or Cassette was chosen there,
    // 0 is stored, so this button then gives kSourceTurntableAmplified.
    m_pWizDoc->GetRestorationData().SetSourceKind(GetDocProfileInt("Wizard", "LPDirect", 1) != 0
                                                      ? kSourceTurntableDirect
                                                      : kSourceTurntableAmplified);
    m_pManager->SetActivePage(kRecordPage);
}

void CImportPage::OnTape() {
    // Tape skips the connection question and the profile value.
    m_pWizDoc->GetRestorationData().SetSourceKind(kSourceTape);
    m_pManager->SetActivePage(kRecordPage);
}

// ---- connection -----------------------------------------------------------------------------

CConnectionPage::CConnectionPage(CCleaningWizDoc* document, CWizardMgr* manager)
    : CWizardPage(IDD, document, manager), m_showHelp([](const std::string& topic) {
          // Opens the topic through the application services; when GetAppServices returns null,
          // nothing is shown.
          if (IAppServices* app = GetAppServices()) app->ShowHelpTopic(topic);
      }), m_pWizDoc(document) {
    // Options 0, 1 and 2 match kSourceTurntableDirect, kSourceTurntableAmplified and kSourceTape,
    // so OnNext passes m_nOption to SetSourceKind as it is.
    OnImportButton(*this, kDirect, [this] { Choose(0); });
    OnImportButton(*this, kAmplified, [this] { Choose(1); });
    OnImportButton(*this, kCassette, [this] { Choose(2); });
}

bool CConnectionPage::OnInitDialog() {
    CWizardPage::OnInitDialog();
    SetHeading(kHeading);
    EnableBack(true);
    return true;
}

void CConnectionPage::OnShown() {
    // Runs on each showing of the page. An empty m_showHelp skips the help.
    if (m_showHelp) m_showHelp("Connecting_Equipment");
}

// Every one of the three option controls is set on each choice, so only the chosen one stays on.
// Next is enabled here, once a choice has been made.
void CConnectionPage::Choose(int option) {
    m_nOption = option;
    SetOptionValue(kDirect, option == 0);
    SetOptionValue(kAmplified, option == 1);
    SetOptionValue(kCassette, option == 2);
    EnableNext(true);
}

void CConnectionPage::OnNext() {
    m_pWizDoc->GetRestorationData().SetSourceKind(m_nOption);
    // Only Direct stores 1. Cassette stores 0 like Amplified, so a later turntable click on the
    // import page gives the amplified kind.
    WriteDocProfileInt("Wizard", "LPDirect", m_nOption == 0 ? 1 : 0);
    m_pManager->SetActivePage(kRecordPage);
}

void CConnectionPage::OnBack() { m_pManager->SetActivePage(kImportPage); }

// ---- file open ------------------------------------------------------------------------------

CFileOpenPage::CFileOpenPage(CCleaningWizDoc* document, CWizardMgr* manager)
    : CWizardPage(IDD, document, manager), m_pWizDoc(document) {
    SetMinSize(SIZE{600, 320});
    // Notifications from the two shell controls arrive here and are handled by OnNotify.
    ON_MESSAGE(WM_NOTIFY, OnNotify);
    OnImportButton(*this, kUp, [this] { m_files.GoUp(); });
}

bool CFileOpenPage::OnInitDialog() {
    CWizardPage::OnInitDialog();
    // The folder combo and the file list take over the placeholder controls kFolders and kFiles.
    m_folders.Create(WS_CHILD | WS_VISIBLE, TakePlaceholder(kFolders), this, kFolders);
    m_files.Create(WS_CHILD | WS_VISIBLE | LVS_LIST, TakePlaceholder(kFiles), this, kFiles);
    TakePlaceholderTabPlace(m_folders, kFolders);
    TakePlaceholderTabPlace(m_files, kFiles);
    // Not the page's white on blue.
    for (CWnd* list : {static_cast<CWnd*>(&m_folders), static_cast<CWnd*>(&m_files)})
        list->SetColors(RGB(255, 255, 255), RGB(0, 0, 0));
    // The file list grows in both directions, the folder combo only in width, and the Up button
    // stays at the top right.
    AddAnchor(kFiles, ANCHOR_LEFT | ANCHOR_TOP | ANCHOR_RIGHT | ANCHOR_BOTTOM);
    AddAnchor(kFolders, ANCHOR_LEFT | ANCHOR_TOP | ANCHOR_RIGHT);
    AddAnchor(kUp, ANCHOR_TOP | ANCHOR_RIGHT);
    // Only files that match the import patterns are listed.
    GetImportPatterns(m_patterns);
    m_files.SetExtensions(m_patterns);
    CNameSpaceItem music;
    // When the music folder cannot be made into a namespace item, a default-constructed item is
    // used instead.
    if (!CNameSpaceItem::FromPath(win::GetMusicFolder(), music)) music = CNameSpaceItem();
    m_files.SetFolder(music.Get());
    m_folders.SetFolder(music.Get());
    SetButtonImage(kUp, IDB_FOLDER_UP);
    EnableBack(true);
    return true;
}

// Here wParam carries the shell control's notification code, not a control id. A file that is
// chosen acts like Next, a click enables Next only when a path is selected, and a folder change in
// the list is copied to the combo. A choice in the combo moves the list.
LRESULT CFileOpenPage::OnNotify(WPARAM wParam, LPARAM lParam) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (!header) return 0;
    if (header->hwndFrom == m_files.GetSafeHwnd()) {
        if (wParam == kShellNotifyChosen) {
            OnNext();
        } else if (wParam == kShellNotifyClicked) {
            EnableNext(!m_files.m_strSelectedPath.empty());
        } else if (wParam == kShellNotifyFolder) {
            m_folders.SetFolder(m_files.GetFolder().Get());
        }
    } else if (header->hwndFrom == m_folders.GetSafeHwnd() && wParam == kShellNotifyChosen) {
        m_files.SetFolder(m_folders.GetFolder().Get());
    }
    return 0;
}

bool CFileOpenPage::PreTranslateMessage(MSG* msg) {
    // Backspace goes up a folder and still reaches the focused control.
    if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_BACK) m_files.GoUp();
    return CWizardPage::PreTranslateMessage(msg);
}

void CFileOpenPage::OnNext() {
    // The path is copied: the import may show a message while the list changes. The
    // wizard's format was set for a recording; a first file keeps its own rate, channels
    // and resolution.
    const std::string path = m_files.m_strSelectedPath;
    if (!path.empty()) m_pWizDoc->InsertAudioFile(path, m_pWizDoc->GetLength(), true, true);
    m_pManager->SetActivePage(kRestorationPage);
}

// Back returns to the import page, not the connection page.
void CFileOpenPage::OnBack() { m_pManager->SetActivePage(kImportPage); }
