/*
 * Runs the dialog family on top of CWnd: plain dialogs made from layouts, property pages inside a
 * sheet, and file and folder choosers. Every dialog window comes from MakeWindow, which resets the
 * end state and asks the UI host for a peer. DoModal goes through the user prompt, which calls
 * back into RunModalWindow or RunModalWindowAs. EndDialog records the result and either stops the
 * peer's modal loop or hides a modeless window. A sheet tracks the active page and which pages
 * have windows, and it applies only pages that were created. File dialogs fill a FileDialogRequest
 * and read the chosen paths back from it.
 */
#include "platform/ui/Dialog.h"

#include <algorithm>
#include <filesystem>

#include "platform/ui/App.h"
#include "platform/ui/UiHost.h"
#include "platform/win/Registry.h"

namespace fs = std::filesystem;

CDialog::CDialog(UINT templateId, CWnd* parent) : templateId_(templateId), parent_(parent) {
    ON_COMMAND(IDOK, OnOK);
    ON_COMMAND(IDCANCEL, OnCancel);
}

const DialogTemplate* CDialog::GetTemplate() const {
    return layout_ ? layout_ : AppResources().FindDialog(templateId_);
}

int CDialog::DoModal() { return GetUserPrompt().RunModal(*this); }

bool CDialog::MakeWindow(UINT templateId, CWnd* parent, bool modal, bool child) {
    if (GetPeer()) return false;
    templateId_ = templateId;
    parent_ = parent;
    const DialogTemplate* layout = GetTemplate();
    // A property sheet may have no layout because its pages supply the content; any other dialog
    // needs one.
    if (!layout && !dynamic_cast<CPropertySheet*>(this)) return false;
    WindowCreate params;
    params.kind = child ? WindowKind::DialogChild : WindowKind::Dialog;
    // Only top-level dialogs fall back to the main window as parent; a child without a parent gets
    // none.
    params.parent = parent ? parent : (child ? nullptr : AfxGetMainWnd());
    params.text = layout ? layout->caption : std::string();
    params.id = static_cast<int>(templateId);
    params.layout = layout;
    params.modal = modal;
    params.scrolls = child && scrollsAsChild_;
    params.style = child ? WS_CHILD | WS_VISIBLE : 0;
    // Reset on every creation, so a dialog shown again does not keep the previous run's result or
    // ended state.
    modal_ = modal;
    ended_ = false;
    result_ = IDCANCEL;
    return GetUiHost().CreateWindowPeer(*this, params);
}

bool CDialog::Create(UINT templateId, CWnd* parent) {
    if (!MakeWindow(templateId, parent, false, false)) return false;
    OnInitDialog();
    const DialogTemplate* layout = GetTemplate();
    if (GetPeer() && layout && layout->HasStyle("VISIBLE")) ShowWindow(SW_SHOW);
    return GetPeer() != nullptr;
}

bool CDialog::CreateAsChild(UINT templateId, CWnd* parent) {
    if (!MakeWindow(templateId, parent, false, true)) return false;
    OnInitDialog();
    return GetPeer() != nullptr;
}

int CDialog::RunModalWindow() {
    if (!MakeWindow(templateId_, parent_, true, false)) return -1;
    // OnInitDialog, OnBeforeModalLoop or the loop may destroy this object; after each one the
    // token is checked, and once it has expired no member is touched and IDCANCEL is returned.
    std::weak_ptr<int> alive = AliveToken();
    OnInitDialog();
    if (alive.expired()) return IDCANCEL;
    // A dialog that already ended in OnInitDialog skips both the pre-loop hook and the loop, yet
    // still returns the result it gave.
    if (!ended_) OnBeforeModalLoop();
    if (alive.expired()) return IDCANCEL;
    if (!ended_)
        if (auto* peer = dynamic_cast<IDialogPeer*>(GetPeer())) peer->RunModalLoop();
    if (alive.expired()) return IDCANCEL;
    int result = result_;
    DestroyWindow();
    modal_ = false;
    return result;
}

int CDialog::RunModalWindowAs(const std::function<void(CDialog&)>& user) {
    if (!MakeWindow(templateId_, parent_, true, false)) return -1;
    std::weak_ptr<int> alive = AliveToken();
    OnInitDialog();
    if (alive.expired()) return IDCANCEL;
    if (!ended_ && user) user(*this);
    if (alive.expired()) return IDCANCEL;
    // Without a loop, the result counts only if EndDialog ran; otherwise it is IDCANCEL.
    int result = ended_ ? result_ : IDCANCEL;
    DestroyWindow();
    modal_ = false;
    return result;
}

bool CDialog::OnInitDialog() { return true; }

void CDialog::OnOK() { EndDialog(IDOK); }

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::OnClose() { OnCancel(); }

void CDialog::EndDialog(int result) {
    result_ = result;
    ended_ = true;
    // A modeless dialog is only hidden here; its window stays until it is destroyed.
    if (modal_) {
        if (auto* peer = dynamic_cast<IDialogPeer*>(GetPeer())) peer->EndModalLoop(result);
    } else {
        ShowWindow(SW_HIDE);
    }
}

bool CDialog::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return true;
    // Only commands and update-UI queries go on to the application; other notification codes stop
    // at the dialog.
    if (nCode != CN_COMMAND && nCode != CN_UPDATE_COMMAND_UI) return false;
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

CPropertyPage::CPropertyPage(UINT templateId, UINT captionId) : CDialog(templateId), captionId_(captionId) {}

std::string CPropertyPage::GetPageTitle() const {
    // A caption string id wins over the layout caption; the application loads it when one exists,
    // else the resource loader.
    if (captionId_) {
        CWinApp* app = AfxGetApp();
        return app ? app->LoadAppString(captionId_) : LoadResString(captionId_);
    }
    const DialogTemplate* layout = GetTemplate();
    return layout ? layout->caption : std::string();
}

void CPropertyPage::SetModified(bool changed) { modified_ = changed; }

bool CPropertyPage::OnApply() {
    OnOK();
    // The page counts as unmodified only after its own OnOK has run.
    modified_ = false;
    return true;
}

CPropertySheet::CPropertySheet(const std::string& caption, CWnd* parent) : CDialog(0, parent), caption_(caption) {}

CPropertySheet::CPropertySheet(UINT captionId, CWnd* parent) : CDialog(0, parent) {
    CWinApp* app = AfxGetApp();
    caption_ = app ? app->LoadAppString(captionId) : LoadResString(captionId);
}

void CPropertySheet::AddPage(CPropertyPage* page) {
    if (!page) return;
    page->sheet_ = this;
    pages_.push_back(page);
}

CPropertyPage* CPropertySheet::GetActivePage() const {
    return active_ >= 0 && active_ < static_cast<int>(pages_.size()) ? pages_[active_] : nullptr;
}

bool CPropertySheet::SetActivePage(int index) {
    if (index < 0 || index >= static_cast<int>(pages_.size())) return false;
    // Reselecting the shown page does nothing, and OnSetActive is not repeated.
    if (index == active_ && pages_[index]->created_) return true;
    // The kill check runs only when switching to another index; a first activation of a page
    // without a window skips it.
    if (index != active_ && !CanLeaveActivePage()) return false;
    PageShown(index);
    return true;
}

bool CPropertySheet::CanLeaveActivePage() {
    CPropertyPage* current = GetActivePage();
    // A missing page or one never given a window cannot refuse.
    return !current || !current->created_ || current->OnKillActive();
}

void CPropertySheet::PageShown(int index) {
    if (index < 0 || index >= static_cast<int>(pages_.size())) return;
    active_ = index;
    pages_[index]->OnSetActive();
}

bool CPropertySheet::EnsurePageCreated(int index, CWnd* parent) {
    if (index < 0 || index >= static_cast<int>(pages_.size())) return false;
    CPropertyPage* page = pages_[index];
    if (page->created_) return true;
    // Failure is remembered as not created, so a later call tries again.
    page->created_ = page->CreateAsChild(page->GetTemplateId(), parent);
    return page->created_;
}

bool CPropertySheet::ApplyAll() {
    CPropertyPage* current = GetActivePage();
    if (current && current->created_ && !current->OnKillActive()) return false;
    // The pages' settings reach the hive together, once.
    RegWriteBatch batch;
    // Pages never shown have no window and are neither checked nor applied.
    for (CPropertyPage* page : pages_)
        if (page->created_) page->OnApply();
    return true;
}

bool CPropertySheet::Apply() {
    if (!ApplyAll()) return false;
    if (applyHandler_) applyHandler_();
    return true;
}

bool CPropertySheet::AnyPageModified() const {
    // Only pages with windows count, so a flag set on an unshown page does not enable "Anwenden".
    return std::any_of(pages_.begin(), pages_.end(), [](const CPropertyPage* p) { return p->created_ && p->modified_; });
}

void CPropertySheet::OnOK() {
    if (ApplyAll()) EndDialog(IDOK);
}

CFileDialog::CFileDialog(bool open, const std::string& defaultExt, const std::string& fileName, DWORD flags,
                         const std::string& filter, CWnd*) {
    request_.mode = open ? FileDialogRequest::Mode::Open : FileDialogRequest::Mode::Save;
    // A leading dot is dropped: ".wav" becomes "wav"; an empty extension stays empty.
    request_.defaultExt = !defaultExt.empty() && defaultExt.front() == '.' ? defaultExt.substr(1) : defaultExt;
    request_.fileName = fileName;
    request_.filter = filter;
    request_.multiSelect = (flags & OFN_ALLOWMULTISELECT) != 0;
    request_.mustExist = (flags & OFN_FILEMUSTEXIST) != 0;
    request_.overwritePrompt = (flags & OFN_OVERWRITEPROMPT) != 0;
}

int CFileDialog::DoModal() {
    // Cleared first so paths from an earlier run cannot make a cancelled dialog look accepted;
    // IDOK also needs at least one path.
    request_.paths.clear();
    return GetUserPrompt().ShowFileDialog(request_) && !request_.paths.empty() ? IDOK : IDCANCEL;
}

std::string CFileDialog::GetPathName() const {
    if (request_.paths.empty()) return {};
    if (request_.paths.size() == 1) return request_.paths.front();
    // With several paths, the folder of the first one is returned: "/a/b/x.wav" and "/a/b/y.wav"
    // give "/a/b".
    return fs::path(request_.paths.front()).parent_path().string();
}

std::string BrowseForFolder(const std::string& title, const std::string& initialDir) {
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Folder;
    request.title = title;
    request.initialDir = initialDir;
    if (!GetUserPrompt().ShowFileDialog(request) || request.paths.empty()) return {};
    return request.paths.front();
}
