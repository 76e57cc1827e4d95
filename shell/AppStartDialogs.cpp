// The application's start dialog, splash window and about box.
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Document.h"
#include "platform/ui/Frame.h"
#include "shell/SonavelleApp.h"
#include "shell/SplashScreen.h"
#include "shell/StartDialog.h"

void CSonavelleApp::RunStartDialog() {
    // When the start dialog is turned off, result stays 100 and a new recording is opened, as if
    // the user had picked that choice.
    int result = 100;
    if (GetProfileInt("General", "EnableStartupDialog", 1) != 0) {
        CStartDialog dialog(GetRecentFileList(), m_pMainWnd);
        result = dialog.DoModal();
    }
    // Posting queues the command, so it runs after this function has returned and any new document
    // exists. Without a main window nothing is posted.
    auto post = [this](UINT command) {
        if (m_pMainWnd) m_pMainWnd->PostMessage(WM_COMMAND, command, 0);
    };
    switch (result) {
    case IDCANCEL:
        break;
    case 100:
        OnFileNewRecording();
        break;
    case 101:
        OnOpen();
        break;
    case 102:
        OnFileNewRecording();
        // The new recording is made first, so the posted record command finds it as the active
        // document.
        post(ID_TRANSPORT_RECORD);
        break;
    case 103:
        post(ID_RESTORATION_WIZARD);
        break;
    case 104:
        OnFileNewCDProject();
        break;
    case 105:
        OnFileNewSession();
        break;
    default:
        // Any other result from the dialog is sent on as a command ID.
        post(UINT(result));
        break;
    }
    CDocTemplate* wave = templates_[WaveTemplate];
    // Only after the start dialog is the first wave document's frame maximised.
    if (GetProfileInt("General", "EnableStartupDialog", 1) != 0 && wave && !wave->GetDocuments().empty()) {
        CView* view = wave->GetDocuments().front()->GetFirstView();
        if (CFrameWnd* frame = view ? view->GetParentFrame() : nullptr) frame->ActivateFrame(SW_SHOWMAXIMIZED);
    }
}

void CSonavelleApp::ShowSplashWindow() {
    splash_ = std::make_shared<CSplashScreen>(IDD_SPLASH);
    // On failure the pointer is reset, so GetSplashWindow returns null and CloseSplashWindow does
    // nothing.
    if (!splash_->Create(IDD_SPLASH, nullptr)) {
        splash_.reset();
        return;
    }
    splash_->ShowPainted();
    splash_->SetTimer(kSplashTimer, kSplashMs);
}

CSplashScreen* CSonavelleApp::GetSplashWindow() const {
    // Null once the splash window has been destroyed, even while the object is still held.
    return splash_ && splash_->GetSafeHwnd() ? splash_.get() : nullptr;
}

void CSonavelleApp::CloseSplashWindow() {
    if (CSplashScreen* splash = GetSplashWindow()) {
        // The timer is killed before the window closes.
        splash->KillTimer(kSplashTimer);
        splash->OnCancel();
    }
}

void CSonavelleApp::OnAppAbout() {
    // The about box reuses the splash class, run as a modal dialog.
    CSplashScreen about(IDD_ABOUTBOX, m_pMainWnd);
    about.DoModal();
}
