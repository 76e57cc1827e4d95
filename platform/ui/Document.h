// Documents and views with the semantics of the document/view framework: a document
// holds data and a list of views; views show it and hear of changes through
// UpdateAllViews (sender, integer hint, hint object); closing asks to save.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/CmdTarget.h"
#include "platform/ui/Object.h"
#include "platform/ui/Wnd.h"

class CDocTemplate;
class CFrameWnd;
class CView;

class CDocument : public CCmdTarget {
public:
    CDocument();
    ~CDocument() override;

    const std::string& GetTitle() const { return title_; }
    virtual void SetTitle(const std::string& title);
    const std::string& GetPathName() const { return path_; }
    // Sets the path and takes the file name as title; adds it to the recent-file list.
    virtual void SetPathName(const std::string& path, bool addToRecent = true);
    bool IsModified() const { return modified_; }
    virtual void SetModifiedFlag(bool modified = true) { modified_ = modified; }
    CDocTemplate* GetDocTemplate() const { return template_; }

    const std::vector<CView*>& GetViews() const { return views_; }
    CView* GetFirstView() const { return views_.empty() ? nullptr : views_.front(); }
    void AddView(CView* view);
    void RemoveView(CView* view);
    // Every view but `sender` gets OnUpdate(sender, hint, hintObject), in list order.
    void UpdateAllViews(CView* sender, LPARAM hint = 0, CObject* hintObject = nullptr);
    // Renumbers the frames showing this document and updates their titles.
    void UpdateFrameCounts();

    virtual bool OnNewDocument();
    // The base checks that the file can be read (message AFX_IDP_FAILED_TO_OPEN_DOC
    // otherwise) and empties the document; it reads nothing.
    virtual bool OnOpenDocument(const std::string& path);
    // The base writes nothing; documents that save override it.
    virtual bool OnSaveDocument(const std::string& path);
    // The framework's messages for a file that could not be opened or saved.
    static void ReportOpenFailure(const std::string& path);
    // True, with the user told why, when `path` is a pipe, a device or a socket: nothing
    // any open may read from (a FIFO waits for a writer for good).
    static bool RefuseSpecialFile(const std::string& path);
    // True when `path` is a file an open may read; else false with the user told why (the
    // base OnOpenDocument's messages).
    static bool CheckFileToOpen(const std::string& path);
    static void ReportSaveFailure(const std::string& path);
    // Closes every frame showing the document, then deletes it (when auto-delete).
    virtual void OnCloseDocument();
    virtual void DeleteContents() {}
    // Asks "Änderungen in %1 speichern?" when modified: Yes saves (false if that
    // fails), No goes on, Cancel returns false.
    virtual bool SaveModified();
    // True when `frame` may close: other frames still show the document, or SaveModified.
    virtual bool CanCloseFrame(CFrameWnd* frame);
    virtual void PreCloseFrame(CFrameWnd*) {}
    // Saves to `path`; an empty path asks for a name first (Save As). With `replace`
    // the document takes the new name.
    virtual bool DoSave(const std::string& path, bool replace = true);
    virtual bool DoFileSave();

    // Document commands: its own map, then its template's.
    bool OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

    bool m_bAutoDelete = true;

protected:
    void OnFileSave() { DoFileSave(); }
    void OnFileSaveAs() { DoSave(std::string(), true); }
    void OnFileClose();
    virtual void OnChangedViewList();

private:
    friend class CDocTemplate;
    std::string title_;
    std::string path_;
    bool modified_ = false;
    bool closing_ = false;
    CDocTemplate* template_ = nullptr;
    std::vector<CView*> views_;
};

// A kind of document whose files are not read or written yet: opening or saving one
// says so instead of showing an empty document or reporting a save that wrote nothing.
class CDocumentWithoutFiles : public CDocument {
public:
    bool OnOpenDocument(const std::string& path) override {
        ReportOpenFailure(path);
        return false;
    }
    bool OnSaveDocument(const std::string& path) override {
        ReportSaveFailure(path);
        return false;
    }
};

class CView : public CWnd {
public:
    CView() = default;
    ~CView() override;

    CDocument* GetDocument() const { return document_; }
    // Makes the view's window inside its frame.
    bool Create(CWnd* parent, int id, const RECT& rect = {});

    virtual void OnInitialUpdate();
    // The base repaints the whole view.
    virtual void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject);
    // activate: this view became (true) or stopped being (false) the frame's active view.
    virtual void OnActivateView(bool activate, CView* activateView, CView* deactiveView);
    virtual void OnActivateFrame(UINT, CFrameWnd*) {}
    virtual void OnDraw(CDC*) {}

    // View commands: its own map, then its document's.
    bool OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    void OnPaint(CDC* dc) override { OnDraw(dc); }
    void OnDestroy() override;
    void PostNcDestroy() override;

private:
    friend class CDocument;
    CDocument* document_ = nullptr;
};
