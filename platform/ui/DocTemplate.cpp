/*
 * Ties a document factory, a frame factory and a view factory to one resource id, and keeps the
 * list of documents made through them. OpenDocumentFile drives the sequence: CreateNewDocument
 * makes the document and lists it, CreateNewFrame loads a frame whose create context carries the
 * document and the view factory, the document is then emptied or read, and InitialUpdateFrame
 * shows it. Names and extensions come from the newline-separated document string, taken from
 * SetDocString or from the resource. CMultiDocTemplate screens the path before any window is made,
 * and CSingleDocTemplate reuses its one document once it has one.
 */
#include "platform/ui/DocTemplate.h"

#include <algorithm>
#include <filesystem>
#include <strings.h>

#include "platform/ui/App.h"
#include "platform/ui/Document.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiHost.h"

namespace fs = std::filesystem;

CDocTemplate::CDocTemplate(UINT resourceId, DocumentFactory document, FrameFactory frame, ViewFactory view)
    : resourceId_(resourceId), newDocument_(std::move(document)), newFrame_(std::move(frame)),
      newView_(std::move(view)) {}

// The loop runs over a copy of the list. Each document's template_ is cleared first, so its
// destructor does not call RemoveDocument on this template. Auto-delete is turned off so that no
// step of the document's teardown that checks the flag deletes it a second time.
CDocTemplate::~CDocTemplate() {
    // Documents still open when the template goes are deleted with it.
    std::vector<CDocument*> docs = documents_;
    for (CDocument* d : docs) {
        d->template_ = nullptr;
        d->m_bAutoDelete = false;
        delete d;
    }
}

// Skips `index` newlines and takes the text up to the next one. For example, with
// "Wave\nWave\n\n\n.wav" and filterExt (4), pos lands after the fourth newline and, with no
// newline after it, the part is ".wav". An index past the last part clears out and returns false.
// An empty part also returns false.
bool CDocTemplate::GetDocString(std::string& out, DocStringIndex index) const {
    std::string all = hasDocString_ ? docString_ : LoadResString(resourceId_);
    std::size_t pos = 0;
    for (int i = 0; i < index; ++i) {
        std::size_t nl = all.find('\n', pos);
        if (nl == std::string::npos) {
            out.clear();
            return false;
        }
        pos = nl + 1;
    }
    std::size_t end = all.find('\n', pos);
    out = all.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    return !out.empty();
}

// Open documents are checked first, by identical string or by fs::equivalent. The error_code form
// keeps a path that does not exist from throwing; it then counts as no match.
CDocTemplate::Confidence CDocTemplate::MatchDocType(const std::string& path, CDocument*& match) {
    match = nullptr;
    for (CDocument* d : documents_) {
        std::error_code ec;
        if (!d->GetPathName().empty() &&
            (d->GetPathName() == path || fs::equivalent(d->GetPathName(), path, ec))) {
            match = d;
            return yesAlreadyOpen;
        }
    }
    std::string ext;
    if (GetDocString(ext, filterExt) && !ext.empty()) {
        std::string fileExt = fs::path(path).extension().string();
        // The template's extension may list several: ".wav;.aif".
        std::size_t pos = 0;
        // `<=` lets an empty piece after a trailing ';' be taken and skipped. For example,
        // ".wav;*.aif" against "take.AIF": ".wav" fails, "*.aif" loses its star and matches
        // case-insensitively, so the result is yesAttemptNative.
        while (pos <= ext.size()) {
            std::size_t semi = ext.find(';', pos);
            std::string one = ext.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
            if (!one.empty() && one.front() == '*') one.erase(0, 1);
            if (!one.empty() && strcasecmp(one.c_str(), fileExt.c_str()) == 0) return yesAttemptNative;
            if (semi == std::string::npos) break;
            pos = semi + 1;
        }
    }
    return yesAttemptForeign;
}

CDocument* CDocTemplate::CreateNewDocument() {
    // Without a document factory there is no document. AddDocument lists the new one and sets its
    // template_.
    CDocument* doc = newDocument_ ? newDocument_() : nullptr;
    if (doc) AddDocument(doc);
    return doc;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* document, CFrameWnd* other) {
    if (!newFrame_) return nullptr;
    // The context reaches the frame's OnCreate, which uses the view factory to build the view and
    // attach it to `document`.
    CCreateContext context;
    context.m_pCurrentDoc = document;
    context.m_pNewDocTemplate = this;
    context.m_newView = newView_;
    context.m_pCurrentFrame = other;
    CFrameWnd* frame = newFrame_();
    if (!frame) return nullptr;
    // A frame that fails to load has deleted itself.
    if (!frame->LoadFrame(resourceId_, 0, AfxGetMainWnd(), &context)) return nullptr;
    return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* frame, CDocument* document, bool makeVisible) {
    frame->InitialUpdateFrame(document, makeVisible);
}

void CDocTemplate::SetDefaultTitle(CDocument* document) {
    std::string name;
    if (GetDocString(name, docName))
        name += std::to_string(untitledCount_ + 1);
    else
        name = LoadResString(AFX_IDS_UNTITLED);
    document->SetTitle(name);
}

CDocument* CDocTemplate::OpenDocumentFile(const std::string& path, bool makeVisible) {
    // CreateNewDocument has already listed the document, so `delete doc` below also takes it off
    // the list through ~CDocument.
    CDocument* doc = CreateNewDocument();
    if (!doc) return nullptr;
    bool autoDelete = doc->m_bAutoDelete;
    doc->m_bAutoDelete = false;  // a failing frame must not take the document along yet
    CFrameWnd* frame = CreateNewFrame(doc, nullptr);
    doc->m_bAutoDelete = autoDelete;
    if (!frame) {
        delete doc;
        return nullptr;
    }
    if (path.empty()) {
        SetDefaultTitle(doc);
        if (!doc->OnNewDocument()) {
            frame->DestroyWindow();  // takes the view and with it the document
            return nullptr;
        }
        // Counted only after OnNewDocument succeeds, so a failed New does not skip a number in the
        // next default title.
        ++untitledCount_;
    } else {
        CWaitCursor wait;
        if (!doc->OnOpenDocument(path)) {
            frame->DestroyWindow();
            return nullptr;
        }
        // The path is set only after a successful read. The title becomes the file name and the
        // file goes to the recent list.
        doc->SetPathName(path);
    }
    InitialUpdateFrame(frame, doc, makeVisible);
    return doc;
}

void CDocTemplate::AddDocument(CDocument* document) {
    documents_.push_back(document);
    document->template_ = this;
}

void CDocTemplate::RemoveDocument(CDocument* document) {
    documents_.erase(std::remove(documents_.begin(), documents_.end(), document), documents_.end());
    if (document->template_ == this) document->template_ = nullptr;
}

// Works on a copy of the list. It stops at the first document whose SaveModified returns false
// (Cancel or a failed save), leaving the rest unasked.
bool CDocTemplate::SaveAllModified() {
    std::vector<CDocument*> docs = documents_;
    for (CDocument* d : docs)
        if (!d->SaveModified()) return false;
    return true;
}

void CDocTemplate::CloseAllDocuments(bool) {
    // The loop always takes the front document. An auto-deleting document removes itself from the
    // list when it is deleted in OnCloseDocument; the check below handles one that stays.
    while (!documents_.empty()) {
        CDocument* d = documents_.front();
        d->OnCloseDocument();
        // A document that is not auto-deleting stays; take it off the list.
        if (!documents_.empty() && documents_.front() == d) RemoveDocument(d);
    }
}

CDocument* CMultiDocTemplate::OpenDocumentFile(const std::string& path, bool makeVisible) {
    // A name that is no file to open is refused before a window for it comes up: its tab
    // would stand empty behind the message.
    if (!path.empty() && !CDocument::CheckFileToOpen(path)) return nullptr;
    return CDocTemplate::OpenDocumentFile(path, makeVisible);
}

CDocument* CSingleDocTemplate::OpenDocumentFile(const std::string& path, bool makeVisible) {
    if (documents_.empty()) return CDocTemplate::OpenDocumentFile(path, makeVisible);
    // The one document is reused: asked to save, then emptied or reloaded.
    CDocument* doc = documents_.front();
    // Cancel, or a save that fails, returns null and leaves the document as it was.
    if (!doc->SaveModified()) return nullptr;
    if (path.empty()) {
        SetDefaultTitle(doc);
        if (!doc->OnNewDocument()) return nullptr;
    } else {
        CWaitCursor wait;
        if (!doc->OnOpenDocument(path)) return nullptr;
        doc->SetPathName(path);
    }
    // No new frame is made here, so each existing view is re-initialised by hand. The loop runs
    // over a copy in case a view's handler changes the list.
    for (CView* v : std::vector<CView*>(doc->GetViews())) v->OnInitialUpdate();
    return doc;
}

// One document at a time, so the title is not numbered.
void CSingleDocTemplate::SetDefaultTitle(CDocument* document) {
    document->SetTitle(LoadResString(AFX_IDS_UNTITLED));
}
