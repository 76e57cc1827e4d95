/*
 * Holds a document's title, path, modified flag and owning template, together with the list of
 * views showing it, and runs the open, save and close steps. Views join through AddView and leave
 * through RemoveView or their own destructor. When the list empties with auto-delete on,
 * OnChangedViewList closes the document; OnCloseDocument destroys every frame and then deletes it,
 * and closing_ stops that chain from re-entering. Saving runs DoFileSave, then DoSave, then
 * OnSaveDocument, prompting for a name when there is no usable path. A command goes to a view,
 * then to its document, then to the document's template.
 */
#include "platform/ui/Document.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ui/App.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Frame.h"
#include "platform/ui/UiHost.h"

namespace fs = std::filesystem;

CDocument::CDocument() {
    ON_COMMAND(ID_FILE_SAVE, OnFileSave);
    ON_COMMAND(ID_FILE_SAVE_AS, OnFileSaveAs);
    ON_COMMAND(ID_FILE_CLOSE, OnFileClose);
}

CDocument::~CDocument() {
    // Views outlive their document only when the document is deleted by hand.
    for (CView* v : views_) v->document_ = nullptr;
    // Keeps the template's list free of a deleted document.
    if (template_) template_->RemoveDocument(this);
}

void CDocument::SetTitle(const std::string& title) {
    title_ = title;
    UpdateFrameCounts();
}

void CDocument::SetPathName(const std::string& path, bool addToRecent) {
    path_ = path;
    // For example, "/takes/a.wav" gives the title "a.wav".
    SetTitle(fs::path(path).filename().string());
    if (addToRecent)
        if (CWinApp* app = AfxGetApp()) app->AddToRecentFileList(path);
}

void CDocument::AddView(CView* view) {
    // A null view, or one already attached here, is ignored, so a view is never listed twice.
    if (!view || view->document_ == this) return;
    views_.push_back(view);
    view->document_ = this;
    OnChangedViewList();
}

void CDocument::RemoveView(CView* view) {
    auto it = std::find(views_.begin(), views_.end(), view);
    if (it == views_.end()) return;
    views_.erase(it);
    view->document_ = nullptr;
    OnChangedViewList();
}

void CDocument::OnChangedViewList() {
    // The last view gone closes the document.
    if (views_.empty() && m_bAutoDelete && !closing_) {
        OnCloseDocument();
        return;
    }
    UpdateFrameCounts();
}

void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CObject* hintObject) {
    // A copy: a view's handler may open or close views.
    std::vector<CView*> views = views_;
    for (CView* v : views) {
        if (v == sender) continue;
        // Skips a view that an earlier handler removed from the list.
        if (std::find(views_.begin(), views_.end(), v) == views_.end()) continue;
        v->OnUpdate(sender, hint, hintObject);
    }
}

// Each frame is counted once, however many of this document's views it holds. With one frame, n is
// 0 and the frame gets m_nWindow 0. With three frames, they get 1, 2 and 3 in view order.
void CDocument::UpdateFrameCounts() {
    std::vector<CFrameWnd*> frames;
    for (CView* v : views_)
        if (CFrameWnd* f = v->GetParentFrame(); f && std::find(frames.begin(), frames.end(), f) == frames.end())
            frames.push_back(f);
    int n = frames.size() > 1 ? 1 : 0;
    for (CFrameWnd* f : frames) {
        f->m_nWindow = n ? n++ : 0;
        f->OnUpdateFrameTitle(true);
    }
}

bool CDocument::OnNewDocument() {
    // Empties the contents and the path and clears the modified flag, so a new document starts
    // unnamed and unmodified.
    DeleteContents();
    path_.clear();
    SetModifiedFlag(false);
    return true;
}

namespace {

void ReportNotAFile(const std::string& path) {
    AfxMessageBoxFormatted(AFX_IDP_NOT_A_FILE, AfxFormatString1(AFX_IDP_NOT_A_FILE, path), MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

bool CDocument::CheckFileToOpen(const std::string& path) {
    // Opened without waiting, so that a FIFO or a device is refused before anything
    // reads from it (a blocking open of a FIFO waits for a writer for good).
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info{};
    const bool regular = fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (fd >= 0) close(fd);
    // A file that opened but is not regular and not a directory gets the not-a-file message. A
    // directory, or a path that could not be opened, gets the general open-failure message.
    if (fd >= 0 && !regular && !S_ISDIR(info.st_mode)) {
        ReportNotAFile(path);
        return false;
    }
    if (!regular) {
        ReportOpenFailure(path);
        return false;
    }
    return true;
}

// The check comes before DeleteContents, so a refused file leaves the current contents in place.
bool CDocument::OnOpenDocument(const std::string& path) {
    if (!CheckFileToOpen(path)) return false;
    DeleteContents();
    SetModifiedFlag(false);
    return true;
}

// stat follows links. A path that cannot be stat'ed, a regular file and a directory all return
// false here, leaving any message to the open itself.
bool CDocument::RefuseSpecialFile(const std::string& path) {
    struct stat info{};
    if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return false;
    ReportNotAFile(path);
    return true;
}

void CDocument::ReportOpenFailure(const std::string& path) {
    AfxMessageBoxFormatted(AFX_IDP_FAILED_TO_OPEN_DOC, AfxFormatString1(AFX_IDP_FAILED_TO_OPEN_DOC, path),
                           MB_OK | MB_ICONEXCLAMATION);
}

void CDocument::ReportSaveFailure(const std::string& path) {
    AfxMessageBoxFormatted(AFX_IDP_FAILED_TO_SAVE_DOC, AfxFormatString1(AFX_IDP_FAILED_TO_SAVE_DOC, path),
                           MB_OK | MB_ICONEXCLAMATION);
}

bool CDocument::OnSaveDocument(const std::string&) {
    SetModifiedFlag(false);
    return true;
}

void CDocument::OnCloseDocument() {
    // Re-entry guard: destroying the frames below removes views, and that would otherwise call
    // back in here through OnChangedViewList.
    if (closing_) return;
    closing_ = true;
    bool autoDelete = m_bAutoDelete;
    m_bAutoDelete = false;  // not while the views go
    while (!views_.empty()) {
        CView* view = views_.front();
        CFrameWnd* frame = view->GetParentFrame();
        if (frame) {
            // The document's hook runs before each frame is destroyed. Destroying the frame takes
            // its views, and each view leaves the list in its destructor.
            PreCloseFrame(frame);
            frame->DestroyWindow();
        } else if (!view->DestroyWindow()) {
            RemoveView(view);
        }
        // A view that is still listed after its window went away is detached by hand.
        if (!views_.empty() && views_.front() == view) RemoveView(view);
    }
    m_bAutoDelete = autoDelete;
    DeleteContents();
    closing_ = false;
    // Deletion is the last step, and nothing touches members after it.
    if (m_bAutoDelete) delete this;
}

bool CDocument::SaveModified() {
    if (!IsModified()) return true;
    std::string name;
    // The name shown is the file name of the path, else the title, else the resource's "untitled"
    // string.
    if (!path_.empty()) name = fs::path(path_).filename().string();
    if (name.empty()) name = title_;
    if (name.empty()) name = LoadResString(AFX_IDS_UNTITLED);
    switch (AfxMessageBoxFormatted(AFX_IDP_ASK_TO_SAVE, AfxFormatString1(AFX_IDP_ASK_TO_SAVE, name), MB_YESNOCANCEL,
                                   AFX_IDP_ASK_TO_SAVE)) {
    case IDCANCEL:
        return false;
    case IDYES:
        return DoFileSave();
    // No, and any other answer, lets the close go on without saving.
    default:
        return true;
    }
}

bool CDocument::CanCloseFrame(CFrameWnd* frame) {
    for (CView* v : views_)
        if (v->GetParentFrame() != frame) return true;  // another frame still shows it
    return SaveModified();
}

// A file whose owner-write bit is clear is treated as read-only and goes through Save As, like a
// document with no path.
bool CDocument::DoFileSave() {
    std::error_code ec;
    bool readOnly = false;
    if (!path_.empty() && fs::exists(path_, ec)) {
        auto perms = fs::status(path_, ec).permissions();
        readOnly = (perms & fs::perms::owner_write) == fs::perms::none;
    }
    if (path_.empty() || readOnly) return DoSave(std::string(), true);
    return DoSave(path_, true);
}

bool CDocument::DoSave(const std::string& path, bool replace) {
    std::string name = path;
    bool asked = false;
    if (name.empty()) {
        CWinApp* app = AfxGetApp();
        name = path_.empty() ? title_ : path_;
        std::string ext;
        // The template's extension is added only when the name has none. For example, the title
        // "Wave1" with ".wav" offers "Wave1.wav" in the dialog.
        if (template_ && template_->GetDocString(ext, CDocTemplate::filterExt) && !ext.empty() &&
            fs::path(name).extension().empty())
            name += ext;
        // A cancelled dialog, or no application, returns false with nothing written.
        if (!app || !app->DoPromptFileName(name, std::string(), false, template_)) return false;
        asked = true;
    }
    CWaitCursor wait;
    std::error_code ec;
    // Checked before writing, so a failed save can tell a file the dialog created from one the
    // user already had.
    const bool existed = fs::exists(name, ec);
    if (!OnSaveDocument(name)) {
        // A new file the dialog had just named is not left behind half-written; a file
        // that was there before is the user's and stays.
        if (asked && !existed) fs::remove(name, ec);
        return false;
    }
    // With `replace`, the saved name becomes the path and the title, and goes on the recent list.
    if (replace) SetPathName(name);
    return true;
}

void CDocument::OnFileClose() {
    // Cancel at the save prompt keeps the document open.
    if (!SaveModified()) return;
    OnCloseDocument();
}

bool CDocument::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return true;
    // Commands this document does not handle go on to its template.
    return template_ && template_->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

CView::~CView() {
    // Takes this view off its document's list, which may close the document if it was the last
    // view.
    if (document_) document_->RemoveView(this);
}

bool CView::Create(CWnd* parent, int id, const RECT& rect) {
    WindowCreate params;
    params.kind = WindowKind::Child;
    params.parent = parent;
    params.id = id;
    params.rect = rect;
    // The view is a visible child window of `parent`; the UI host makes its window peer.
    params.style = WS_CHILD | WS_VISIBLE;
    return GetUiHost().CreateWindowPeer(*this, params);
}

// The base treats the first update like any other: the whole view is repainted.
void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void CView::OnUpdate(CView*, LPARAM, CObject*) { Invalidate(true); }

void CView::OnActivateView(bool activate, CView*, CView*) {
    // Only activation moves the focus; deactivation does nothing in the base.
    if (activate) SetFocus();
}

bool CView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return true;
    // After the view's own map, a command goes to its document and from there to the template.
    return document_ && document_->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CView::OnDestroy() {
    // The frame drops its pointer to the view before the window goes, without a deactivation
    // notice.
    if (CFrameWnd* frame = GetParentFrame(); frame && frame->GetActiveView() == this) frame->SetActiveView(nullptr, false);
    CWnd::OnDestroy();
}

// The view deletes itself once its window is gone, so a view must be allocated with new, as the
// template's factories do.
void CView::PostNcDestroy() { delete this; }
