/*
 * Each override looks up the application object and hands the request to it when there is one.
 * Without it, the message and notice calls fall back to the base host. The status text, output
 * driver, opening and file prompt calls then do nothing and give null or false. Only the
 * interpolator is made without the application.
 */
#include "shell/EditorDocHost.h"

#include "shell/MainFrame.h"
#include "shell/SonavelleApp.h"
#include "services/WarningBox.h"

int CEditorDocHost::ShowMessageById(UINT id, UINT type) {
    CSonavelleApp* app = GetSonavelleApp();
    return app ? app->ShowMessage(id, type) : CAudioDocHost::ShowMessageById(id, type);
}

int CEditorDocHost::ShowMessageText(UINT stringId, const std::string& text, UINT type) {
    CSonavelleApp* app = GetSonavelleApp();
    // The application's call takes the arguments in a different order: text and type first, then
    // 0, then the string id last.
    return app ? app->ShowMessageText(text, type, 0, stringId) : CAudioDocHost::ShowMessageText(stringId, text, type);
}

void CEditorDocHost::ShowNotice(const std::string& key, UINT stringId) {
    CSonavelleApp* app = GetSonavelleApp();
    if (!app) return CAudioDocHost::ShowNotice(key, stringId);
    // The box gets the loaded string and the key, and is shown modally only when ShouldShow agrees
    // for that key.
    CWarningBox box(app->LoadAppString(stringId), key);
    if (box.ShouldShow()) box.DoModal();
}

void CEditorDocHost::ShowStatusText(const std::string& text) {
    CSonavelleApp* app = GetSonavelleApp();
    // The text goes to the status bar only when the main window is a CMainFrame whose bar has a
    // window; otherwise it is dropped.
    if (auto* frame = app ? dynamic_cast<CMainFrame*>(app->m_pMainWnd) : nullptr; frame && frame->m_wndStatusBar.GetSafeHwnd())
        frame->m_wndStatusBar.SetPaneText(0, text);
}

IUnknown* CEditorDocHost::GetOutputDriver() {
    CSonavelleApp* app = GetSonavelleApp();
    return app ? app->GetOutputDriver() : nullptr;
}

bool CEditorDocHost::OpenAudioData(const std::string& title, IUnknown* clip, IEditableWave* audio, DWORD channelMask) {
    CSonavelleApp* app = GetSonavelleApp();
    return app && app->OpenAudioData(title, clip, audio, channelMask);
}

std::unique_ptr<IRangeInterpolator> CEditorDocHost::CreateInterpolator(LONG rate, SHORT channels) {
    return CreateClickRemovalInterpolator(rate, channels);
}

bool CEditorDocHost::PromptForAudioFiles(std::vector<std::string>& paths, const std::string& title) {
    CSonavelleApp* app = GetSonavelleApp();
    // The title and three true flags go to the application's file prompt, which fills `paths`.
    return app && app->PromptForFiles(paths, true, title, true, true);
}
